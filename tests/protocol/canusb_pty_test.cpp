// The link core through the real CANUSB backend: devsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include "World.h"
#include "link/SerialCanusbPort.h"
#include "tests/link/AdapterTestSupport.h"
#include "tests/support/DevsimProcess.h"
#include "tools/devsim/PtyServer.h"

namespace vrx::testing {
namespace {

TEST(CanusbPty, IdentificationThroughTheRealBackend) {
    test::Devsim sim({"--pty", "--kind", "7", "--serial", "5", "--name", "Bench 1"});
    const std::string tty = sim.FirstLine(std::chrono::milliseconds(5000));
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;

    World w;
    // The program's adapter layer with its LAWICEL channel on the pseudo-terminal.
    AdapterBackends backends = AdapterBackends::Virtual(w.bus);
    backends.lawicel = std::make_unique<SerialCanusbPort>(tty, std::chrono::milliseconds(1000));
    CanAdapters can{std::move(backends)};
    Protocol P{can, ui::Services{&w.msg, &w.files, &w.beep, &w.clock}, w.toolbox, w.errors, w.link};
    can.TypeCable = CanAdapters::LAWICEL;
    can.Handle_CANUSB = can.Lawicel.canusb_Open("", "1000", 0, 0xFFFFFFFF, 1);
    ASSERT_TRUE(LawicelApi::Handle_Valid(can.Handle_CANUSB)) << can.lastError();
    P.BusOpen = true;
    P.Adresse_Module = 0x070005;
    P.DeviceKind = 7;

    P.Demande_Identification();
    test::Eventually([&] { return P.Img.Image_Param[15].Received && P.Img.Image_Memoire[0x51].Received; },
                     [&] { P.AskCANBufferTimer_Timer(); }, std::chrono::milliseconds(10));
    std::string ident;
    for (int i = 0; i < 8; ++i) ident += static_cast<char>(P.Img.Image_Param[i].Value);
    EXPECT_EQ(ident, "MiniKRM1");
    EXPECT_EQ(P.Img.Image_Param[13].Value, 7);
    EXPECT_TRUE(P.Img.Image_Memoire[0x51].Received);
    // The device's node appeared and its user name was read.
    auto node_text = [&] {
        ui::Node* n = w.toolbox.tvwCANbus_.Nodes.Find("ID458757");
        return n ? std::string(n->Text) : std::string();
    };
    test::Eventually([&] { return node_text() == "KRM - SN: 5 / Bench 1 "; }, [&] { P.AskCANBufferTimer_Timer(); },
                     std::chrono::milliseconds(5));
    ui::Node* node = w.toolbox.tvwCANbus_.Nodes.Find("ID458757");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->Text), "KRM - SN: 5 / Bench 1 ");
    can.Lawicel.canusb_Close(can.Handle_CANUSB);
    EXPECT_EQ(sim.Terminate(std::chrono::milliseconds(3000)), 0);
}

// A long block through the serial backend while the adapter does not read its
// line: the send ring puts as many frames on their way as the adapter holds and
// gives the event loop back instead of waiting for its acknowledgements, with
// the block still on its way and nothing reported failed. Once the adapter reads
// again, the block goes on as they arrive, and the device holds every byte.
TEST(CanusbPty, LongBlockGoesOnAsTheAdapterAcknowledges) {
    devsim::PtyServer server;
    std::string error;
    ASSERT_TRUE(server.open(error)) << error;
    server.setLive(false);
    devsim::SimDevice& dev = server.sim().add(7, 5);
    server.start();
    World w([&](VirtualBus& bus) {
        AdapterBackends b = AdapterBackends::Virtual(bus);
        b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), std::chrono::milliseconds(1000));
        return b;
    });
    w.openBus();
    ASSERT_TRUE(LawicelApi::Handle_Valid(w.can.Handle_CANUSB)) << w.can.lastError();
    w.select(0x070005);
    server.stop();  // the adapter stops reading its line

    Data_Buffer data;
    for (int i = 1; i <= 128; ++i) data(i) = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(w.P.Send_Upgrade_Write(0xF00100, 128, data));
    for (int ms = 0; ms < 20; ++ms) w.timers.advance(1);
    EXPECT_TRUE(w.P.Block_On_Its_Way());
    EXPECT_EQ(w.can.CAN_Result, 1) << w.can.lastError();
    EXPECT_FALSE(w.can.Send_Ready()) << "the adapter holds as many as it takes";

    server.start();
    for (int ms = 0; ms < 3000 && (w.P.Block_On_Its_Way() || w.P.Wait_Answer); ++ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w.timers.advance(1);
    }
    EXPECT_FALSE(w.P.Block_On_Its_Way());
    server.locked([&] {
        for (int i = 1; i <= 128; ++i) EXPECT_EQ(dev.param(0xFF + static_cast<size_t>(i)), data(i)) << i;
        return 0;
    });
    server.stop();
}

}  // namespace
}  // namespace vrx::testing
