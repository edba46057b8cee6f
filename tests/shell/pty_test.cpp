// The shell through the real CANUSB serial backend: the simulator's adapter on
// a pseudo-terminal, served on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ShellWorld.h"
#include "link/SerialCanusbPort.h"
#include "tools/devsim/PtyServer.h"

namespace vrx::testing {
namespace {

TEST(SerialAdapter, OpenIdentifyAndReadAll) {
    devsim::PtyServer server;
    std::string error;
    ASSERT_TRUE(server.open(error)) << error;
    devsim::SimDevice& krm = server.sim().add(7, 1);
    krm.setUserName("Serial");
    for (int i = 0; i < 32; ++i) krm.setParam(0x20 + i, static_cast<uint8_t>(0x60 + i));
    server.start();

    ShellWorldOptions o;
    o.backends = [&server](VirtualBus& bus) {
        AdapterBackends b = AdapterBackends::Virtual(bus);
        b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), std::chrono::milliseconds(1000));
        return b;
    };
    ShellWorld w(o);
    Form_MainToolBox& tb = w.tb();
    w.openBus();
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    EXPECT_EQ(std::string(tb.lblVersion.Caption).rfind("HW ", 0), 0u) << std::string(tb.lblVersion.Caption);

    // The device speaks once; the program does the rest. Virtual time advances in
    // receive ticks while the serial line carries the frames.
    server.locked([&] { w.announce(krm); });
    auto until = [&](auto done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            w.run(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return w.P().Device_Identified() && tb.ReadAll_.Enabled && tb.ReadAll_.BackColor == ui::colors::ButtonFace &&
                                   w.P().Img.Image_Param[0x3F].Received; }));
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:1");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(w.P().Img.Image_Param[0x20 + i].Value, 0x60 + i) << i;
    EXPECT_EQ(std::string(w.node(0x070001)->Text), "KRM - SN: 1 / Serial  ");

    tb.cmdOpen.userClick();
    EXPECT_FALSE(w.P().BusOpen);
    server.stop();
}

}  // namespace
}  // namespace vrx::testing
