// The module page and the canopy page rendered by the Qt host, offscreen,
// filled from a simulated module. The pictures go to the test output folder
// for the eye; the test checks that the host built the windows from the model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTableWidget>
#include <QWidget>
#include <cstdlib>

#include "DsxWorld.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtTestApp.h"

namespace vrx::testing {
namespace {

QImage Shot(ui::QtHost& host, ui::Form& f, const char* file) {
    host.render(f);
    host.flush();
    QApplication::processEvents();
    QWidget* window = host.windowFor(f);
    if (!window) return {};
    window->resize(QSize(f.Width / 15, f.Height / 15));
    QApplication::processEvents();
    const QString dir = OutputDir();
    QDir().mkpath(dir);
    QImage shot = window->grab().toImage();
    shot.save(dir + "/" + file);
    return shot;
}

TEST(DistributionScreenshot, ModulePageAndCanopyPage) {
    App();
    ui::QtHost* h = nullptr;
    DsxWorld x("", [&h](ui::FormRegistry& forms) {
        auto q = std::make_shared<ui::QtHost>(forms);
        q->setQuitOnMainUnload(false);
        h = q.get();
        return std::shared_ptr<void>(q);
    });
    ui::QtHost& host = *h;
    x.dev.setUserName("ZUVIVU");
    x.connect();
    Form_DSX4810& p = x.page();
    p.Press_Output(3);
    p.CheckDSX4810_SetOutputON.userClick();
    p.CheckDSX4810_CdeMSG.userClick();
    x.run(500);
    ASSERT_TRUE(x.P().Device_Identified());
    EXPECT_EQ(p.MSFG_Output.TextMatrix(3, 1), "1.8") << "output 3 on, its current shown";

    const QImage page = Shot(host, p, "Form_DSX4810.png");
    EXPECT_FALSE(page.isNull());
    auto* outputs = qobject_cast<QTableWidget*>(host.widgetFor(p.MSFG_Output));
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->rowCount(), 41);
    EXPECT_EQ(outputs->item(3, 0)->text(), "HS3");
    EXPECT_TRUE(host.widgetFor(p.Frame_DSX4810_OUTSetup)->isVisible());

    const QImage canopy = Shot(host, x.v12(), "Form_V12.png");
    EXPECT_FALSE(canopy.isNull());
}

}  // namespace
}  // namespace vrx::testing
