// The lambda page rendered by the Qt host, offscreen, filled from a simulated
// controller (its settings read, its live frames received). The picture goes to
// the test output folder for the eye; the test checks the host built the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

#include "LambdaWorld.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtShellWorld.h"
#include "tests/support/QtTestApp.h"

namespace vrx::testing {
namespace {

TEST(LambdaScreenshot, PageFilledFromASimulatedController) {
    App();
    ui::QtHost* qt = nullptr;
    LambdaWorld x(Seeded_Lambda(), With_Qt_Host(qt));
    x.w.sim.live(20000);
    x.w.run(300);
    Form_LSU49& p = x.page;
    ASSERT_TRUE(p.TextLSU_Stoichiometrie.userType("14,7"));  // one field in the edit colour

    qt->render(p);
    qt->flush();
    QApplication::processEvents();
    QWidget* window = qt->windowFor(p);
    ASSERT_NE(window, nullptr);
    window->resize(window->sizeHint().expandedTo(QSize(p.Width / 15, p.Height / 15)));
    QApplication::processEvents();
    auto* richness = qobject_cast<QLineEdit*>(qt->widgetFor(p.TextLSU_Richesse));
    ASSERT_NE(richness, nullptr);
    EXPECT_EQ(richness->text().toStdString(), std::string(p.TextLSU_Richesse.Text));
    EXPECT_FALSE(richness->text().isEmpty());

    const QString dir = OutputDir();
    QDir().mkpath(dir);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/Form_LSU49.png"));
}

}  // namespace
}  // namespace vrx::testing
