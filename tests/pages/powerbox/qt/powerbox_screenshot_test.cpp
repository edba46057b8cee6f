// The power-box page rendered by the Qt host, offscreen, filled from a simulated
// kind-7 box (settings read, live frames flowing). The picture goes to the test
// output folder for the eye; the test checks that the host built the page from the model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

#include "KrmWorld.h"
#include "pages/powerbox/Form_PKP2600.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtTestApp.h"

namespace vrx::testing {
namespace {

// The form shown in its window at the form's own size, painted (nullptr: no window).
QWidget* Shown_At_Its_Size(ui::QtHost& host, ui::Form& f) {
    f.Show();
    host.render(f);
    host.flush();
    QApplication::processEvents();
    QWidget* window = host.windowFor(f);
    if (!window) return nullptr;
    window->resize(QSize(f.Width / 15, f.Height / 15));
    QApplication::processEvents();
    return window;
}

TEST(PowerBoxScreenshot, PageOfASimulatedBox) {
    App();
    KrmWorld x(7);
    ui::QtHost host(x.w.forms);
    Form_KRM& p = x.page();
    x.live(1000);
    QWidget* window = Shown_At_Its_Size(host, p);
    ASSERT_NE(window, nullptr);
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

// The keypad window as the user first sees it: each setting list shows a value
// (the keypad's factory setting), and the line under the buttons says that
// nothing was sent yet.
TEST(PowerBoxScreenshot, KeypadWindowListsShowTheirSettings) {
    App();
    KrmWorld x(7);
    ui::QtHost host(x.w.forms);
    Form_PKP2600 win(x.w.V());
    QWidget* window = Shown_At_Its_Size(host, win);
    ASSERT_NE(window, nullptr);
    struct Case {
        ui::ComboBox& list;
        const char* shown;
    } cases[] = {{win.ComboPKP2600_CANbaudrate, "125k"},
                 {win.ComboPKP2600_StUpLED, "Complete LED Show"},
                 {win.ComboPKP2600_BckLColor, "Amber/Orange"},
                 {win.Combo_PKP_Index, "0x15"}};
    for (const Case& c : cases) {
        auto* box = qobject_cast<QComboBox*>(host.widgetFor(c.list));
        ASSERT_NE(box, nullptr) << c.list.Name;
        EXPECT_EQ(box->currentText().toStdString(), c.shown) << c.list.Name;
        EXPECT_EQ(box->count(), c.list.ListCount()) << c.list.Name;
    }
    auto* sent = qobject_cast<QLabel*>(host.widgetFor(win.Label_LastSent));
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->isVisible());
    EXPECT_EQ(sent->text(), QString("Nothing sent yet: the lists show the keypad's factory settings."));
    const QString dir = OutputDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().toImage().save(dir + "/Form_PKP2600.png"));
}

}  // namespace
}  // namespace vrx::testing
