// Form_VCU rendered by the Qt host, offscreen, filled from a simulated input
// module and from a simulated vehicle control unit. The pictures go to the test
// output folder for the eye; the tests check that the host built the page.
#include <array>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "VcuWorld.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtShellWorld.h"

namespace vrx::testing {
namespace {

void Shoot(uint8_t kind, const char* file) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o = With_Qt_Host(host, o);
    VcuWorld x(o);
    auto& dev = x.w.sim.add(kind, 4);
    const char* names[] = {"Throttle", "Brake press", "Oil temp", "Fuel level", "Speed", "Rpm", "Coolant", "Boost"};
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 16; ++c) {
            const char ch = names[i][c] ? names[i][c] : ' ';
            dev.setParam(static_cast<size_t>(0x100 + 32 * i + c), static_cast<uint8_t>(ch));
            if (!names[i][c]) {
                for (int r = c + 1; r < 16; ++r) dev.setParam(static_cast<size_t>(0x100 + 32 * i + r), ' ');
                break;
            }
        }
    const char* keys[] = {"Start", "Stop", "Horn", "Light", "Left", "Right", "Wiper", "Pump"};
    for (size_t d = 0; d < 32; ++d)
        for (size_t c = 0; c < 8; ++c) {
            const char* k = keys[d % 8];
            const size_t at = (d < 16 ? 0x200 + 8 * d : 0x80 + 8 * (d - 16)) + c;
            if (kind != 16) dev.setParam(at, static_cast<uint8_t>(c < std::strlen(k) ? k[c] : ' '));
        }
    // A unit sends its live frames from a configured base (0x0018FF00, 29 bits), never from a blank one.
    if (kind == 16)
        for (size_t i = 0; i < 4; ++i) dev.setParam(0x40 + i, std::array<uint8_t, 4>{0x80, 0x18, 0xFF, 0x00}[i]);
    dev.setMem(0x808, 1);
    dev.setMem(0x809, 4);
    for (int m = 0; m < 8; ++m) {
        dev.setParam(static_cast<size_t>(0x48 + m), 0x08);
        dev.setParam(static_cast<size_t>(0x22 + 4 * m), 0x03);
        dev.setParam(static_cast<size_t>(0x23 + 4 * m), static_cast<uint8_t>(0x10 + m));
        dev.setParam(static_cast<size_t>(0x71 + 2 * m), 100);
    }
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    for (int t = 0; t < 6; ++t) {
        x.w.sim.live(3000 + 100 * static_cast<uint64_t>(t));
        x.w.run(100);
    }
    Form_VCU& p = x.page();
    host->flush();
    QApplication::processEvents();
    QWidget* window = host->windowFor(p);
    ASSERT_NE(window, nullptr);
    window->resize(window->sizeHint().expandedTo(QSize(p.Width / 15, p.Height / 15)));
    QApplication::processEvents();
    QWidget* grid = host->widgetFor(kind == 16 ? static_cast<ui::Control&>(p.Frame_VCUsetup) : p.MSFG_SetupQIX);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisibleTo(window));
    const QString dir = OutputDir();
    QDir().mkpath(dir);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/" + file));
}

TEST(VcuScreenshot, InputModulePage) { Shoot(18, "Form_VCU.png"); }
TEST(VcuScreenshot, VehicleControlUnitPage) { Shoot(16, "Form_VCU_kind16.png"); }

}  // namespace
}  // namespace vrx::testing
