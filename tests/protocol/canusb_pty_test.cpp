// The link core through the real CANUSB backend: devsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include "World.h"
#include "link/SerialCanusbPort.h"
#include "tests/support/DevsimProcess.h"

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
    for (int i = 0; i < 200 && !(P.Img.Image_Param[15].Received && P.Img.Image_Memoire[0x51].Received); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        P.AskCANBufferTimer_Timer();
    }
    std::string ident;
    for (int i = 0; i < 8; ++i) ident += static_cast<char>(P.Img.Image_Param[i].Value);
    EXPECT_EQ(ident, "MiniKRM1");
    EXPECT_EQ(P.Img.Image_Param[13].Value, 7);
    EXPECT_TRUE(P.Img.Image_Memoire[0x51].Received);
    // The device's node appeared and its user name was read.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        P.AskCANBufferTimer_Timer();
    }
    ui::Node* node = w.toolbox.tvwCANbus_.Nodes.Find("ID458757");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->Text), "KRM - SN: 5 / Bench 1 ");
    can.Lawicel.canusb_Close(can.Handle_CANUSB);
    EXPECT_EQ(sim.Terminate(std::chrono::milliseconds(3000)), 0);
}

}  // namespace
}  // namespace vrx::testing
