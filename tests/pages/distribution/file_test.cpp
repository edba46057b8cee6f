// Configuration files of the power-distribution module through the File menu:
// a save holds what the page shows, opening a file repaints every panel from
// its memory image, Save As writes the same image again, and "Open and Write"
// puts it into another module. Checked on the file's bytes, on the panels and
// on what the simulated modules hold.
#include <gtest/gtest.h>

#include <random>

#include "../../files/FileTestSupport.h"
#include "DsxWorld.h"
#include "shell/MDIForm1.h"

namespace vrx::testing {
namespace {

using namespace dsx;
using vrx::test::Read_All;
using vrx::test::TempDir;

constexpr uint32_t READ_COLOUR = 0xC8FFC8, FILE_COLOUR = 0xFFC0C0, EDITED_COLOUR = 0xC0C0FF;

void Seed_Setup(devsim::SimDevice& d, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> b(0, 255);
    for (size_t a = 0xE000; a < 0xED00; ++a) d.setMem(a, uint8_t(b(rng)));
}

struct Files : DsxWorld {
    TempDir dir;
    Files() { live = false; }  // the modules keep the setup given here
    Form_DSX4810& p() { return page(); }
    void type(ui::TextBox& box, const std::string& text, bool enter = true) {
        ASSERT_TRUE(box.userType(text)) << box.Name;
        if (enter) {
            ASSERT_TRUE(box.userEnter()) << box.Name;
        }
    }
    std::string saveAs(const std::string& name) {
        const std::string path = (dir / name).string();
        w.files.push(path);
        w.V().MDIForm1.FileSaveAs.userClick();
        return path;
    }
    void select(devsim::SimDevice& d) {
        w.announce(d);
        run(300);
        ASSERT_TRUE(w.click(d));
        run(3000);
        ASSERT_TRUE(P().Device_Identified());
    }
};

TEST(DsxFiles, SavedEditsComeBackInEveryPanelAndGoIntoABlankModule) {
    Files x;
    x.dev.setUserName("Front");
    x.dev.setParam(0x17, 1);
    Seed_Setup(x.dev, 1);
    x.connect();
    Form_DSX4810& p = x.p();

    // A panel opened on what was read is shown as read, not as edited.
    ASSERT_TRUE(p.MSFG_Output.userClickCell(3, 0));
    EXPECT_EQ(p.Text_DSX4810_TripLevel.BackColor, READ_COLOUR);
    EXPECT_EQ(p.Text_DSX4810_VbatMax.BackColor, READ_COLOUR);
    x.type(p.Text_DSX4810_TripLevel, "12.5");
    EXPECT_EQ(p.Text_DSX4810_TripLevel.BackColor, EDITED_COLOUR);
    ASSERT_TRUE(p.MSFG_Input.userClickCell(2, 0));
    EXPECT_EQ(p.Text_DSX4810_CoefLin(0).BackColor, READ_COLOUR);
    x.type(p.Text_DSX4810_CoefLin(0), "-300");
    x.type(p.Text_DSX4810_InName, "Pedal");
    ASSERT_TRUE(p.TabStrip_DSX4810.userSelectTab(2));
    ASSERT_TRUE(p.MSFG_CANIDs.userClickCell(5, 0));
    x.type(p.Text_DSX4810_CAN_ID, "18fe1234");
    x.type(p.Text_DSX4810_InName, "Dash2");
    ASSERT_TRUE(p.TabStrip_DSX4810.userSelectTab(1));
    // Typed, Enter not pressed: the save still writes what the page shows.
    ASSERT_TRUE(p.MSFG_Output.userClickCell(4, 0));
    x.type(p.Text_DSX4810_VbatMin, "8.4", false);

    x.w.msg.clear();
    const std::string first = x.saveAs("front.DSX");
    EXPECT_EQ(x.w.msg.count(), 0u) << (x.w.msg.count() ? x.w.msg.last().text : "");
    const std::string saved = Read_All(first);
    ASSERT_EQ(saved.size(), size_t(PARAM_SIZE + MEM_SIZE));
    auto fileMem = [&](const std::string& bytes, uint32_t a) { return uint8_t(bytes[PARAM_SIZE + a]); };
    EXPECT_EQ(fileMem(saved, 0xE010), 125);
    EXPECT_EQ(fileMem(saved, 0xE01B), 84) << "the typed Vbat Min";
    EXPECT_EQ((std::vector<uint8_t>{fileMem(saved, 0xE188), fileMem(saved, 0xE189)}), (std::vector<uint8_t>{0xFE, 0xD4}));
    EXPECT_EQ((std::vector<uint8_t>{fileMem(saved, 0xE110), fileMem(saved, 0xE111), fileMem(saved, 0xE112), fileMem(saved, 0xE113)}),
              (std::vector<uint8_t>{0x98, 0xFE, 0x12, 0x34}));
    EXPECT_EQ(saved.substr(PARAM_SIZE + 0xEB08, 8), "Pedal   ");
    EXPECT_EQ(saved.substr(PARAM_SIZE + 0xEC20, 8), "Dash2   ");
    EXPECT_EQ(saved.substr(0x18, 8), "Front   ");
    EXPECT_EQ(uint8_t(saved[0x17]), 1);
    // Every other byte read from the module is the module's own.
    for (const Piece& piece : Read_Plan()) {
        if (piece.address >= 0xF00000) continue;
        for (uint32_t a = piece.address; a < piece.address + uint32_t(piece.count); ++a) {
            const bool edited = a == 0xE010 || a == 0xE01B || (a >= 0xE188 && a <= 0xE189) || (a >= 0xE110 && a <= 0xE113) ||
                                (a >= 0xEB08 && a < 0xEB10) || (a >= 0xEC20 && a < 0xEC28);
            if (!edited) {
                ASSERT_EQ(fileMem(saved, a), x.dev.mem(a)) << std::hex << a;
            }
        }
    }

    // Another module, read, with its output panel open.
    devsim::SimDevice& rear = x.w.sim.add(20, 9);
    rear.setUserName("Rear");
    Seed_Setup(rear, 2);
    x.select(rear);
    ASSERT_TRUE(p.MSFG_Output.userClickCell(3, 0));
    EXPECT_NE(std::string(p.Text_DSX4810_TripLevel.Text), "12.5");

    // The file opened: the open panel, the other panels and the grids show the file.
    x.w.files.push(first);
    x.w.V().MDIForm1.FileOpen.userClick();
    x.run(300);
    EXPECT_EQ(x.w.msg.count(), 0u) << (x.w.msg.count() ? x.w.msg.last().text : "");
    ASSERT_TRUE(p.Frame_DSX4810_OUTSetup.Visible);
    EXPECT_EQ(std::string(p.Text_DSX4810_TripLevel.Text), "12.5");
    EXPECT_EQ(p.Text_DSX4810_TripLevel.BackColor, FILE_COLOUR) << "loaded, not edited";
    ASSERT_TRUE(p.MSFG_Output.userClickCell(4, 0));
    EXPECT_EQ(std::string(p.Text_DSX4810_VbatMin.Text), "8.4");
    ASSERT_TRUE(p.MSFG_Input.userClickCell(2, 0));
    EXPECT_EQ(std::string(p.Text_DSX4810_CoefLin(0).Text), "-300");
    EXPECT_EQ(std::string(p.Text_DSX4810_InName.Text), "Pedal");
    EXPECT_EQ(p.MSFG_Input.TextMatrix(2, 1), "Pedal   ");
    ASSERT_TRUE(p.TabStrip_DSX4810.userSelectTab(2));
    EXPECT_EQ(p.MSFG_CANIDs.TextMatrix(5, 1), "0x18FE1234");
    EXPECT_EQ(p.MSFG_CANIDs.TextMatrix(5, 2), "Dash2");
    ASSERT_TRUE(p.MSFG_CANIDs.userClickCell(5, 0));
    EXPECT_EQ(std::string(p.Text_DSX4810_CAN_ID.Text), "0x18FE1234");
    EXPECT_EQ(std::string(x.w.tb().DeviceName.Text), "Front");

    // Save As writes the same image again.
    const std::string again = Read_All(x.saveAs("again.DSX"));
    ASSERT_EQ(again.size(), saved.size());
    EXPECT_TRUE(again.compare(PARAM_SIZE, MEM_SIZE, saved, PARAM_SIZE, MEM_SIZE) == 0) << "memory image";
    EXPECT_TRUE(again.compare(16, PARAM_SIZE - 16, saved, 16, PARAM_SIZE - 16) == 0) << "settings cells";

    // "Open and Write" into a blank module: it holds the first module's setup as edited.
    devsim::SimDevice& blank = x.w.sim.add(20, 11);
    x.w.msg.push(ui::vbYes);  // "Read data from device?" while a file is open
    x.select(blank);
    ASSERT_EQ(blank.mem(0xE010), 0xFF);
    x.w.msg.clear();
    x.w.files.push(first);
    x.w.V().MDIForm1.FileOpenWrite.userClick();
    x.run(5000);
    EXPECT_EQ(x.w.msg.count(), 0u) << (x.w.msg.count() ? x.w.msg.last().text : "");
    for (const Piece& piece : Memory_Write_Plan())
        for (uint32_t a = piece.address; a < piece.address + uint32_t(piece.count); ++a)
            ASSERT_EQ(blank.mem(a), fileMem(saved, a)) << std::hex << a;
    EXPECT_EQ(blank.userName(), "Front   ");
    EXPECT_EQ(blank.param(0x17), 1);
    EXPECT_EQ(rear.countRequests(1), 0u) << "the module selected before is not written";
    EXPECT_EQ(rear.userName(), "Rear    ");
}

}  // namespace
}  // namespace vrx::testing
