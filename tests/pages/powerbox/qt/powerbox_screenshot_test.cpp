// The power-box page rendered by the Qt host, offscreen, filled from a simulated
// kind-7 box (settings read, live frames flowing). The picture goes to the test
// output folder for the eye; the test checks that the host built the page from the model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

#include "KrmWorld.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtTestApp.h"

namespace vrx::testing {
namespace {

TEST(PowerBoxScreenshot, PageOfASimulatedBox) {
    App();
    KrmWorld x(7);
    ui::QtHost host(x.w.forms);
    Form_KRM& p = x.page();
    x.live(1000);
    p.Show();
    host.render(p);
    host.flush();
    QApplication::processEvents();

    QWidget* window = host.windowFor(p);
    ASSERT_NE(window, nullptr);
    window->resize(QSize(p.Width / 15, p.Height / 15));
    QApplication::processEvents();
    auto* iout = qobject_cast<QLineEdit*>(host.widgetFor(p.Iout_A(0)));
    ASSERT_NE(iout, nullptr);
    EXPECT_EQ(iout->text().toStdString(), std::string(p.Iout_A(0).Text));
    auto* name = qobject_cast<QLineEdit*>(host.widgetFor(p.OutName(0)));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString("Out1"));

    const QString dir = OutputDir();
    QDir().mkpath(dir);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/powerbox.png"));
}

}  // namespace
}  // namespace vrx::testing
