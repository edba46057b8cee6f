// The windows of the simulated bus's keypad, DC/DC converter and canopy module
// rendered by the Qt host, offscreen, in a 1366x768 main window, while the
// program talks to "run.sh --simulate"'s bus through the serial adapter. The
// pictures go to the test output folder for the eye; the test checks that the
// host shows the live values the windows hold.
#include "SimulatedBench.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QWidget>

#include "pages/distribution/Form_DCDC_BL.h"
#include "pages/distribution/Form_V12.h"
#include "tests/support/QtShellWorld.h"
#include "tests/support/QtTestApp.h"
#include "ui/qt/QtHost.h"

namespace vrx::testing {
namespace {

QString Shown(ui::QtHost& host, ui::Control& c) {
    if (auto* edit = qobject_cast<QLineEdit*>(host.widgetFor(c))) return edit->text();
    return "(no line edit)";
}

TEST(SimulatedBusScreenshot, KeypadConverterAndCanopyWindowsLive) {
    App();
    ui::QtHost* h = nullptr;
    SimulatedBench b([&h](ui::FormRegistry& forms) {
        auto q = std::make_shared<ui::QtHost>(forms);
        q->setQuitOnMainUnload(false);
        h = q.get();
        return std::shared_ptr<void>(q);
    });
    ui::QtHost& host = *h;
    ShellWorld& w = *b.w;
    w.openBus();
    const uint32_t canopy = 0x140009;
    ASSERT_TRUE(b.until([&] { return b.node("ID1813") && w.node(canopy); }, 20));
    ASSERT_TRUE(w.tb().tvwCANbus_.userClickNode(*b.node("ID1813")));
    ASSERT_TRUE(w.tb().tvwCANbus_.userClickNode(*w.node(canopy)));
    auto* page = w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(b.selected_and_read(canopy, 20));
    ASSERT_TRUE(page->ProjetV12);
    Form_V12& v = page->V12();
    v.Command_DSX4810_V12_CdeCANOPY(0).userClick();
    ASSERT_TRUE(b.until([&] { return v.Check_DSX4810_V12_CanopyState(2).Value == ui::vbChecked; }, 5));

    QMainWindow* main = Show_Main_Window(host, 1366, 768);
    ASSERT_NE(main, nullptr);
    auto* dcdc = w.V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC);
    auto* keypad = w.V().Pages.Get_As<Form_PKP2600>(WINDOW_PKP2600);
    ASSERT_NE(dcdc, nullptr);
    ASSERT_NE(keypad, nullptr);
    for (ui::Form* f : std::initializer_list<ui::Form*>{dcdc, keypad, page, &v}) {
        QWidget* window = host.windowFor(*f);
        ASSERT_NE(window, nullptr) << f->Name;
        EXPECT_TRUE(window->isVisible()) << f->Name;
    }
    // What the host shows is what the windows hold, and it moves.
    const QString before = Shown(host, dcdc->Text_Status(4));
    EXPECT_EQ(before.toStdString(), std::string(dcdc->Text_Status(4).Text));
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(Shown(host, v.Text_DSX4810_V12_PosVerin(0)).toStdString(), std::string(v.Text_DSX4810_V12_PosVerin(0).Text));
    EXPECT_EQ(Shown(host, keypad->PKP2600_CANindex()).toStdString(), "0x15");
    auto* opening = qobject_cast<QCheckBox*>(host.widgetFor(v.Check_DSX4810_V12_CanopyState(2)));
    ASSERT_NE(opening, nullptr);
    EXPECT_TRUE(opening->isChecked());
    b.until([] { return false; }, 1);
    host.flush();
    QApplication::processEvents();
    EXPECT_NE(Shown(host, dcdc->Text_Status(4)), before) << "the converter's life counter moves";

    const QString dir = OutputDir();
    EXPECT_TRUE(main->grab().toImage().save(dir + "/simulated_bus_1366x768.png"));
    for (ui::Form* f : std::initializer_list<ui::Form*>{dcdc, keypad, &v})
        EXPECT_TRUE(host.windowFor(*f)->grab().toImage().save(dir + "/simulated_bus_" + QString::fromStdString(f->Name) + ".png"));
    w.tb().cmdOpen.userClick();
}

}  // namespace
}  // namespace vrx::testing
