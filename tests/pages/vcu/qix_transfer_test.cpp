// Read All and Write All of the input modules against simulated modules, and
// the LIN block's controls and presets.
#include <gtest/gtest.h>

#include "../../files/FileTestSupport.h"
#include "VcuWorld.h"
#include "files/ConfigFile.h"

namespace vrx::testing {
namespace {

using vcu::Read_Request;
using vrx::test::Read_All;
using vrx::test::TempDir;
using vrx::test::Write_All;

// The page's reads: the identification poll's checksum reads left aside.
std::vector<Read_Request> Page_Reads(const devsim::SimDevice& d) {
    std::vector<Read_Request> out;
    for (const Read_Request& r : Reads(d))
        if (r.address != 0xF00014) out.push_back(r);
    return out;
}

void Set_Text(devsim::SimDevice& d, size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) d.setParam(at + i, static_cast<uint8_t>(s[i]));
}

TEST(QixTransfer, ReadPlansByKind) {
    struct Case {
        uint8_t kind;
        std::vector<Read_Request> plan;
    };
    const std::vector<Read_Request> small{{0xF00016, 58}, {0xF00050, 112}, {0xF00100, 128}};
    std::vector<Read_Request> tck = small;
    tck.push_back({0xF001E0, 32});
    const std::vector<Read_Request> large{{0xF00016, 58},  {0xF00050, 176}, {0xF00100, 128},
                                          {0xF00180, 128}, {0xF00200, 128}, {0xF00280, 12}};
    for (const Case& c : {Case{2, small}, Case{3, tck}, Case{19, large}}) {
        VcuWorld x;
        auto& dev = x.w.sim.add(c.kind, 5);
        x.connect(dev);
        ASSERT_TRUE(x.P().Device_Identified()) << int(c.kind);
        dev.clearRequests();
        x.w.tb().ReadAll_Click();
        x.w.run(2000);
        EXPECT_EQ(Page_Reads(dev), c.plan) << int(c.kind);
    }
}

// A large module read, edited (a digital-input name, a LIN preset) and written
// back: every block with its bytes, in order, then everything read again.
TEST(QixTransfer, WriteAllOfALargeModule) {
    VcuWorld x;
    auto& dev = x.w.sim.add(18, 5);
    Set_Text(dev, 0x180, "Pressure        ");
    Set_Text(dev, 0x200, "Start   ");
    for (size_t i = 0; i < 12; ++i) dev.setParam(0x280 + i, static_cast<uint8_t>(0x10 + i));
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    Form_VCU& p = x.page();
    EXPECT_EQ(p.MSFG_SetupQIX.TextMatrix(5, 1), "Pressure");
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(1, 0), "Start");

    p.Show();
    ASSERT_TRUE(p.MSFG_DIN.userDblClickCell(2, 0));
    ASSERT_TRUE(p.TextVCU_GridEdit.userType("Stop"));
    p.TextVCU_GridEdit.userKeyPress(13);
    ASSERT_TRUE(p.TabStripVCU_Setup.userSelectTab(3));
    ASSERT_TRUE(p.Combo_LINpreset.userSelect(1));

    std::vector<uint8_t> before(1024);
    for (size_t i = 0; i < 1024; ++i) before[i] = dev.param(i);
    dev.clearRequests();
    x.w.tb().WriteAll_Click();
    x.w.run(4000);

    const std::vector<std::pair<uint32_t, int>> blocks{
        {0xF00017, 1},  {0xF00020, 32}, {0xF00048, 8},  {0xF00070, 16}, {0xF00050, 32}, {0xF00100, 32},
        {0xF00120, 32}, {0xF00140, 32}, {0xF00160, 32}, {0xF00080, 64}, {0xF00180, 32}, {0xF001A0, 32},
        {0xF001C0, 32}, {0xF001E0, 32}, {0xF00200, 64}, {0xF00240, 64}, {0xF000C0, 64}, {0xF00280, 12}};
    const std::vector<Written> writes = Writes(dev);
    ASSERT_EQ(writes.size(), blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_EQ(writes[b].address, blocks[b].first) << b;
        std::vector<uint8_t> expected;
        for (int i = 0; i < blocks[b].second; ++i) expected.push_back(before[(blocks[b].first & 0x3FF) + static_cast<size_t>(i)]);
        if (blocks[b].first == 0xF00200) for (size_t i = 0; i < 8; ++i) expected[8 + i] = static_cast<uint8_t>("Stop    "[i]);
        if (blocks[b].first == 0xF00280)
            expected = {0x03, 0x40, static_cast<uint8_t>((0x12 | 0x81) & ~0x02), 0x13, 0x15, 0x07, 0x29, 0x07, 0x8C, 0xFA, 0xFC, 0x79};
        EXPECT_EQ(writes[b].bytes, expected) << std::hex << blocks[b].first;
    }
    EXPECT_EQ(dev.param(0x208), 'S');
    EXPECT_EQ(dev.param(0x28B), 0x79);
    EXPECT_EQ(dev.param(0x28C), before[0x28C]);  // nothing beyond the block
    EXPECT_EQ(Page_Reads(dev), vcu::QIX_Read_Plan(18));  // read back
}

// A "QIX Tck" module: its blocks, each with the bytes the module holds; the
// record of input 8 is read but never written.
TEST(QixTransfer, SmallModuleWritesItsInputsOnly) {
    VcuWorld x;
    auto& dev = x.w.sim.add(3, 5);
    for (size_t i = 0x17; i < 0x200; ++i) dev.setParam(i, static_cast<uint8_t>(i * 7 + 3));
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    dev.clearRequests();
    x.w.tb().WriteAll_Click();
    x.w.run(3000);
    const std::vector<std::pair<uint32_t, int>> blocks{{0xF00017, 1},  {0xF00020, 32}, {0xF00048, 8},
                                                       {0xF00070, 16}, {0xF00050, 32}, {0xF00100, 32},
                                                       {0xF00120, 32}, {0xF00140, 32}, {0xF00160, 32},
                                                       {0xF00080, 64}};
    std::vector<Written> expected;
    for (const auto& [address, count] : blocks) {
        Written w{address, {}};
        for (int i = 0; i < count; ++i) w.bytes.push_back(static_cast<uint8_t>(((address & 0x3FF) + i) * 7 + 3));
        expected.push_back(w);
    }
    EXPECT_EQ(Writes(dev), expected);
    for (size_t i = 0x17; i < 0x200; ++i) EXPECT_EQ(dev.param(i), static_cast<uint8_t>(i * 7 + 3)) << std::hex << i;
}

// An area never read refuses the whole write, naming the area; nothing is sent.
TEST(QixTransfer, BlankAreaRefusesWriteAll) {
    VcuWorld x;
    auto& dev = x.w.sim.add(18, 5);
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    x.P().Img.Init_Image_Param(false);  // another device's page, not read yet
    x.page().Select_Form(18, false);
    dev.clearRequests();
    x.w.msg.clear();
    x.w.tb().WriteAll_Click();
    x.w.run(1000);
    EXPECT_TRUE(Writes(dev).empty());
    ASSERT_GE(x.w.msg.count(), 1u);
    EXPECT_NE(x.w.msg.calls().front().text.find("the CAN settings"), std::string::npos);
}

TEST(QixTransfer, WithoutDeviceOrBus) {
    VcuWorld x;
    x.P().DeviceKind = 2;
    x.page().ReadAll_QIX();
    EXPECT_EQ(x.w.msg.last().text, "Bus not open");
    EXPECT_EQ(x.w.msg.last().title, "Cde not valid");
    x.page().WriteAll_QIX(false);
    EXPECT_EQ(x.w.msg.last().text, "Bus not open or Device not identified");
    EXPECT_EQ(x.P().File_Envoi_Level(), 0);
}

// A configuration file of a large module opened without any device, one
// digital-input name edited, saved under another name: the new file holds the
// opened file's bytes, and the edit.
TEST(QixTransfer, SaveFileWithoutDevice) {
    VcuWorld x;
    TempDir dir;
    Images source;
    for (size_t i = 0; i < PARAM_SIZE; ++i) source.Param_Copy[i] = static_cast<int16_t>((i * 13 + 5) & 0xFF);
    for (size_t i = 0; i < 8; ++i) source.Param_Copy[0x200 + i] = static_cast<int16_t>("Start   "[i]);
    const std::string opened = (dir / ("module." + Get_Config_Extension(19))).string();
    Write_All(opened, Config_File_Bytes(source, 19));
    Shell& V = x.w.V();
    x.w.files.push(opened);
    ASSERT_TRUE(V.MDIForm1.FileOpen_Click());
    ASSERT_EQ(V.FileDeviceKind, 19);
    Form_VCU& p = x.page();
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(1, 0), "Start");
    p.Show();
    ASSERT_TRUE(p.MSFG_DIN.userDblClickCell(2, 0));
    ASSERT_TRUE(p.TextVCU_GridEdit.userType("Stop"));
    p.TextVCU_GridEdit.userKeyPress(13);

    const std::string saved = (dir / ("copy." + Get_Config_Extension(19))).string();
    x.w.files.push(saved);
    x.w.msg.clear();
    V.MDIForm1.FileSaveAs.userClick();
    EXPECT_EQ(x.w.msg.count(), 0u);
    std::string expected = Read_All(opened);
    expected.replace(0x208, 8, "Stop    ");
    const std::string bytes = Read_All(saved);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(uint8_t(bytes[13]), 19);
    for (size_t i = 16; i < PARAM_SIZE; ++i) EXPECT_EQ(uint8_t(bytes[i]), uint8_t(expected[i])) << std::hex << i;
    EXPECT_EQ(x.P().File_Envoi_Level(), 0);
}

// ---- LIN block ----

struct LinWorld : VcuWorld {
    LinWorld(std::vector<uint8_t> block) {
        P().DeviceKind = 18;
        w.V().FileDeviceKind = 18;
        page().Select_Form(18, false);
        page().Show();
        page().TabStripVCU_Setup.SelectedItem = 3;
        received(0x280, block);
        received(0x28C, {0xEE});
        bool fromFile = true;
        page().Refresh_Value(18, fromFile);
    }
};

TEST(QixLin, PresetsStoreTheBlock) {
    struct Case {
        int item;
        std::vector<uint8_t> read;   // the block as the module holds it
        std::vector<uint8_t> block;  // the block after the preset
    };
    const std::vector<uint8_t> read{0x06, 0x82, 0x7E, 0x5A, 0x01, 0x04, 0x02, 0x05, 0x0A, 0x0B, 0x0C, 0x0D};
    for (const Case& c : {Case{1, read, {0x03, 0x40, 0xFD, 0x5A, 0x15, 0x07, 0x29, 0x07, 0x8C, 0xFA, 0xFC, 0x79}},
                          Case{2, read, {0x06, 0x82, 0xFD, 0x5A, 0x11, 0x05, 0x29, 0x07, 0x2C, 0x85, 0x1F, 0x00}},
                          // "Disable" clears the enable bit, and changes nothing else: a baud-rate code and
                          // byte counts the lists cannot show keep their bytes.
                          Case{0, {0x12, 0x34, 0xFE, 0x5A, 0x01, 0x02, 0x02, 0x09, 0x0A, 0x0B, 0x0C, 0x0D},
                               {0x12, 0x34, 0x7E, 0x5A, 0x01, 0x02, 0x02, 0x09, 0x0A, 0x0B, 0x0C, 0x0D}}}) {
        LinWorld x(c.read);
        Form_VCU& p = x.page();
        ASSERT_TRUE(p.Combo_LINpreset.userSelect(c.item));
        EXPECT_EQ(x.cells(0x280, 12), c.block) << c.item;
        EXPECT_EQ(x.cell(0x28C), 0xEE);
        if (c.item == 1) {
            EXPECT_EQ(p.Combo_LINbaudrate.Text.get(), "19200");
            EXPECT_TRUE(p.Text_TXBytes(3).Visible);
        }
        if (c.item == 0) EXPECT_EQ(p.Check_LINenable.Value, 0);
        EXPECT_EQ(x.P().File_Envoi_Level(), 0);
    }
}

TEST(QixLin, PaintingAndControls) {
    LinWorld x({0x06, 0x82, 0x7C, 0x00, 0x21, 0x07, 0x22, 0x08, 1, 2, 3, 4});
    Form_VCU& p = x.page();
    p.Show();
    ASSERT_TRUE(p.TabStripVCU_Setup.userSelectTab(3));
    EXPECT_EQ(p.Combo_LINbaudrate.ListIndex, 0);
    EXPECT_EQ(p.Combo_LINrxNbytes.ListIndex, 3);
    EXPECT_EQ(p.Combo_LINtxNbytes.ListIndex, 0);  // a count the list cannot show: its first entry
    EXPECT_EQ(x.cell(0x287), 0x08);               // shown, not rewritten
    EXPECT_EQ(p.Text_LINidTx(1).Text.get(), "0x22");
    EXPECT_EQ(p.Check_LINenable.Value, 0);

    ASSERT_TRUE(p.Check_LINenhancedChkSum.userClick());
    EXPECT_EQ(x.cell(0x282), 0x7E);
    ASSERT_TRUE(p.Combo_LINtxNbytes.userSelect(1));
    EXPECT_EQ(x.cell(0x287), 5);
    EXPECT_TRUE(p.Text_TXBytes(1).Visible);
    EXPECT_FALSE(p.Text_TXBytes(2).Visible);

    struct Hex {
        const char* typed;
        bool stored;
        uint8_t value;
    };
    for (const Hex& h : {Hex{"0x1a", true, 0x1A}, Hex{"0x5", true, 0x05}, Hex{"0xZZ", false, 0x05}, Hex{"0x", false, 0x05},
                         Hex{"", false, 0x05}}) {
        ASSERT_TRUE(p.Text_LINidTx(1).userType(h.typed));
        x.w.msg.clear();
        EXPECT_FALSE(p.Text_LINidTx(1).raiseValidate()) << h.typed;
        EXPECT_EQ(x.cell(0x286), h.value) << h.typed;
        if (!h.stored) {  // said, and the field shows the byte it stands for again
            ASSERT_EQ(x.w.msg.count(), 1u) << h.typed;
            EXPECT_EQ(x.w.msg.last().title, "LIN Tx ID");
            EXPECT_EQ(p.Text_LINidTx(1).Text.get(), "0x05");
        }
    }
    // Later refreshes leave the user's controls alone until the block is read again.
    bool fromFile = true;
    p.Combo_LINbaudrate.ListIndex = 1;
    p.Refresh_Value(18, fromFile);
    EXPECT_EQ(p.Combo_LINbaudrate.ListIndex, 1);
}

}  // namespace
}  // namespace vrx::testing
