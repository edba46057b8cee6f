// What the rest of the program reaches of the real page: an old text file's
// values, the factory page's output test start, the channel editor's button.
#include <gtest/gtest.h>

#include "../files/FileTestSupport.h"
#include "KrmWorld.h"

namespace vrx::testing {
namespace {

TEST(KrmShellLinks, OldTextFileFillsThePageInFileColourAndOnlyWriteAllSendsIt) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    vrx::test::TempDir dir;
    const std::string path = (dir / "old.KRC").string();
    vrx::test::Write_All(path,
                         "[CAN]:1000;0x100;0x101;0x102;0x103\r\n[REC]:100;200;300\r\n[TPWM]:50\r\n"
                         "[OUT]:1;10;2;9;16;30;YES;NO;YES;NO;NO\r\n[NAMES]:Phare;Klaxon;Entr\xE9" "e;Ventil;Feux;Essuie\r\n"
                         "[MODE]:0\r\n[KRMi]:1\r\n[SEL_STRAT]:1;0;1;0;1;5\r\n[KeyPad]:1;2\r\n");
    // Cleared here so that writes() afterwards holds only what loading the file sends, which must
    // be nothing.
    x.dev.clearRequests();
    x.w.files.push(path);
    x.V().MDIForm1.FileOpen.userClick();
    x.w.run(600);
    EXPECT_TRUE(x.writes().empty());
    EXPECT_EQ(std::string(p.ID(1).Text), "0x101");
    // Each value taken from the file is painted in the file colour, marking it as not yet on the
    // box.
    EXPECT_EQ(p.ID(1).BackColor, COLOR_FROM_FILE);
    EXPECT_EQ(std::string(p.Iovl(0).Text), "10");
    // The file's single byte 0xE9 is shown as its two-byte UTF-8 form.
    EXPECT_EQ(std::string(p.OutName(2).Text), "Entr\xC3\xA9" "e");
    EXPECT_EQ(p.VmaxCheck(0).Value, ui::vbUnchecked);
    EXPECT_EQ(p.Combo_KRMindex.ListIndex, 1);
    EXPECT_EQ(p.Combo_KeyPad.ListIndex, 1);

    // Only Write All sends the loaded values; the run is long enough for every block to go out.
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_EQ(x.dev.param(0x90), 100);
    EXPECT_EQ(x.dev.param(0x95), 0x05);
    // Output 3's name (index 2) starts at 0x50 + 2 × 8 = 0x60 and is written back as eight bytes:
    // 0xE9 as one byte, then padded with spaces.
    EXPECT_EQ(x.params(0x60, 8), (std::vector<uint8_t>{'E', 'n', 't', 'r', 0xE9, 'e', ' ', ' '}));
    // CAN ID 2 sits at 0x20 + 1 × 4 = 0x24; 0x101 is stored in four bytes, most significant first:
    // 00 00 01 01.
    EXPECT_EQ(x.params(0x24, 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(x.dev.param(0x3A), 1);
    EXPECT_EQ(x.dev.param(0xF0), 1);
}

TEST(KrmShellLinks, FactoryPageStartsTheOutputTestOnTheRealPage) {
    KrmWorld x(7, true, true, true);
    x.page().Show();
    x.live(400);
    Form_SuperUser& su = *x.factory();
    su.Command1_.userClick();
    // The factory page's button drives the real page: auto test on, Timer3_ at 1000 ms and CAN
    // frame sending checked.
    EXPECT_TRUE(x.V().AutoTest_Active);
    EXPECT_EQ(x.page().Timer3_.Interval, 1000);
    EXPECT_EQ(x.page().Check_SendTrameCAN_.Value, ui::vbChecked);
    // Offsets come from the page's current frame.
    x.page().Check_On_(0).Value = ui::vbChecked;
    x.dev.clearRequests();
    su.Calibration_Offset.userClick();
    x.w.run(600);
    EXPECT_EQ(x.dev.param(0x42), x.page().MSG1().Data[0]);
    // A nonzero value shows the offset really came from the frame rather than from an untouched
    // zero cell.
    EXPECT_NE(x.dev.param(0x42), 0);
}

TEST(KrmShellLinks, ChannelEditorButtonWarnsAndOpensOrRefusesForTheLedDriver) {
    for (uint8_t kind : {uint8_t(7), uint8_t(8)}) {
        SCOPED_TRACE(int(kind));
        KrmWorld x(kind);
        Form_KRM& p = x.page();
        p.Show();
        // Cleared so that only this click's messages are compared.
        x.w.msg.clear();
        p.StdAlone_Toolbox.userClick();
        std::vector<std::string> texts;
        for (const auto& c : x.w.msg.calls()) texts.push_back(c.text);
        if (kind == 7) {
            EXPECT_EQ(texts, std::vector<std::string>{"In slave mode, CAN channels are not received by the CPU"});
            EXPECT_TRUE(x.editor().Visible.get());
        } else {
            EXPECT_EQ(texts, (std::vector<std::string>{"In slave mode, CAN channels are not received by the CPU",
                                                       "LED driver work only on mode slave"}));
            EXPECT_FALSE(x.editor().Visible.get());
            // The LED driver refuses the editor and leaves the mode list at index 0.
            EXPECT_EQ(p.Combo_Mode_.ListIndex, 0);
        }
    }
}

TEST(KrmShellLinks, CanDriveIsOfferedOnlyFromTheReceivedFirmware) {
    for (uint8_t major : {uint8_t(2), uint8_t(3)}) {
        KrmWorld x(7, true, false);
        x.dev.setFirmware(major, 0, 0);
        // The firmware reaches the page only through identification, so the bus is opened and the
        // device announced after setFirmware.
        x.w.openBus();
        x.w.announce(x.dev);
        x.w.run(4000);
        // Major 3 offers one drive choice more than major 2: 7 against 6.
        EXPECT_EQ(x.page().Combo_Drive(0).ListCount(), major > 2 ? 7 : 6);
    }
}

}  // namespace
}  // namespace vrx::testing
