// Read All, Write All and the configuration-file copy of the module's setup,
// and the device bit rate written from the toolbox: checked on the requests
// the simulated module received and on the bytes it holds.
#include <gtest/gtest.h>

#include "DsxWorld.h"

namespace vrx::dsx {
void PrintTo(const Piece& p, std::ostream* os) { *os << std::hex << "{0x" << p.address << ", " << std::dec << p.count << "}"; }
}  // namespace vrx::dsx

namespace vrx::testing {
namespace {

using namespace dsx;

uint32_t Address(const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; }

// Read requests as (address, count), in order.
std::vector<Piece> Reads(const devsim::SimDevice& d) {
    std::vector<Piece> out;
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 0 && Address(f) != 0xF00014)  // not the toolbox's code-checksum poll
            out.push_back({Address(f), f.Data[4] << 8 | f.Data[5]});
    return out;
}

// Write requests grouped into their blocks as (first address, frames).
std::vector<Piece> Writes(const devsim::SimDevice& d) {
    std::vector<Piece> out;
    int previousLeft = 1;  // frames left in the block, this one included
    for (const TrameCAN& f : d.requests()) {
        if (f.Data[0] != 1) continue;
        if (previousLeft == 1) out.push_back({Address(f), 0});
        ++out.back().count;
        previousLeft = f.Data[4] << 8 | f.Data[5];
    }
    return out;
}


const std::vector<Piece> READ_ALL = {{0xF00016, 42}, {0xE000, 256}, {0xE180, 128},
                                     {0xE100, 128},  {0xEB00, 256}, {0xEC00, 256}};

TEST(DsxTransfer, ReadAllFromTheButtonRunsTwice) {
    DsxWorld x;
    x.connect();
    x.dev.clearRequests();
    x.w.tb().ReadAll_.userClick();
    x.run(3000);
    std::vector<Piece> twice = READ_ALL;
    twice.insert(twice.end(), READ_ALL.begin(), READ_ALL.end());
    EXPECT_EQ(Reads(x.dev), twice);
    x.dev.clearRequests();
    x.run(2000);
    EXPECT_TRUE(Reads(x.dev).empty()) << "only one more";
}

TEST(DsxTransfer, ReadAllRefusedOnAClosedBus) {
    DsxWorld x;
    x.page().ReadAll(20);
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Bus not open");
    EXPECT_EQ(x.w.msg.last().title, "Cde not valid");
}

TEST(DsxTransfer, WriteAllSendsEveryPieceThenReadsBack) {
    for (const char* name : {"Bench", "ZUVIVU"}) {
        DsxWorld x;
        x.dev.setUserName(name);
        x.dev.setParam(0x17, 2);
        x.dev.setParam(0x38, 0x0B);  // jack target 300.0 mm in the variant
        x.dev.setParam(0x39, 0xB8);
        x.connect();
        // Edits in the memory image: an output's trip level and a name.
        Images& img = x.P().Img;
        img.Image_Memoire[0xE008].Value = 150;
        img.Image_Memoire[0xECC7].Value = 'Q';
        x.dev.clearRequests();
        x.w.tb().WriteAll_.userClick();
        x.run(4000);

        std::vector<Piece> want = {{0xF00017, 1}, {0xF00018, 8}};
        if (std::string(name) == "ZUVIVU") want.insert(want.end(), {{0xF00038, 4}, {0xF0003E, 2}, {0xF00032, 2}});
        for (const Piece& p : Memory_Write_Plan()) want.push_back(p);
        EXPECT_EQ(Writes(x.dev), want) << name;
        EXPECT_EQ(x.dev.param(0x17), 2) << "the bit-rate code as read";
        EXPECT_EQ(x.dev.mem(0xE008), 150);
        EXPECT_EQ(x.dev.mem(0xECC7), 'Q');
        EXPECT_EQ(x.dev.param(0x38), 0x0B);
        EXPECT_EQ(x.dev.userName(), std::string(name) + std::string(8 - std::string(name).size(), ' '));
        std::vector<Piece> readBack = READ_ALL;
        readBack.insert(readBack.end(), READ_ALL.begin(), READ_ALL.end());
        EXPECT_EQ(Reads(x.dev), readBack) << name;
    }
}

TEST(DsxTransfer, WriteAllRefusesAnAreaNeverRead) {
    DsxWorld x;
    // The module never answers for its message names.
    x.dev.dropAnswersIf([](const TrameCAN& a) {
        const uint32_t addr = Address(a);
        return addr >= 0xEC00 && addr <= 0xECFF;
    });
    x.connect();
    // Its reads that stall end its identification for a while: it comes back.
    for (int i = 0; i < 60 && !x.P().Device_Identified(); ++i) x.run(100);
    ASSERT_TRUE(x.P().Device_Identified());
    x.dev.dropAnswersIf({});
    x.P().Clear_File_Envoi();
    x.P().Wait_Answer = false;
    // The buttons back: the page shows what was read, the device name among it
    // (the tree's name read answered it).
    x.w.tb().SetReadGris();
    EXPECT_EQ(std::string(x.w.tb().DeviceName.Text), "SIM-7");  // the module's user name
    x.dev.clearRequests();
    x.w.msg.clear();
    x.page().WriteAll(20, *std::make_unique<bool>(false));
    // One message names what cannot be written: the names never answered (the
    // Read All went no further than them, sent again and again).
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text,
              "Write All refused: nothing was written.\n"
              "\"CAN message names\": not read from the device nor loaded from a file");
    EXPECT_TRUE(x.P().Write_Refused);
    x.run(1000);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
}

TEST(DsxTransfer, FileCopyHoldsTheWholeMemoryAndSendsNothing) {
    DsxWorld x;
    x.connect();
    Images& img = x.P().Img;
    img.Image_Memoire[0].Value = 0x11;
    img.Image_Memoire[0xE123].Value = 0x22;
    img.Image_Memoire[0xFFFF].Value = 0x5A;
    x.dev.clearRequests();
    bool save = true;
    x.page().WriteAll(20, save);
    x.run(500);
    EXPECT_EQ(img.Mem_Copy[0], 0x11);
    EXPECT_EQ(img.Mem_Copy[0xE123], 0x22);
    EXPECT_EQ(img.Mem_Copy[0xFFFF], 0x5A) << "the last byte too";
    EXPECT_EQ(x.dev.countRequests(1), 0u);
}

TEST(DsxTransfer, BitRateCodeGoesToTheModulesOwnCell) {
    DsxWorld x;
    x.dev.setParam(0x38, 0x77);
    x.connect();
    ui::ComboBox& rate = x.w.tb().Baudrate(1);
    EXPECT_EQ(std::string(rate.Text), "1000");
    rate.userSelect(2);  // "250"
    x.run(200);
    EXPECT_EQ(x.dev.param(0x17), 2);
    EXPECT_EQ(x.dev.param(0x38), 0x77) << "another kind's settings cell";

    // A text outside the list: Write All is refused with the field named, nothing is written.
    x.run(1000);
    x.dev.clearRequests();
    x.w.msg.clear();
    rate.Text = "800";
    x.w.tb().WriteAll_.userClick();
    x.run(3000);
    EXPECT_EQ(x.dev.param(0x17), 2);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_NE(x.w.msg.last().text.find("\"Device baudrate\": \"800\" is not a bit rate"), std::string::npos) << x.w.msg.last().text;
}

// The module's name as the toolbox shows it, and as Write All and Enter leave
// it: an untouched name is written back byte for byte, whatever it holds.
TEST(DsxTransfer, AnUntouchedNameKeepsItsBytes) {
    struct Case {
        const char* bytes;  // as the module holds them (Windows-1252)
        const char* shown;  // nullptr: not checked
    } cases[] = {{"Akku-\xE9  ", "Akku-\xC3\xA9"}, {"Ab\xFF     ", "??"}, {"        ", nullptr}, {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "??"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        DsxWorld x;
        x.dev.setUserName(c.bytes);
        x.connect();
        ui::TextBox& name = x.w.tb().DeviceName;
        if (c.shown) {
            EXPECT_EQ(std::string(name.Text), c.shown);
        }
        x.dev.clearRequests();
        x.w.msg.clear();
        ASSERT_TRUE(name.userEnter());
        x.run(300);
        EXPECT_EQ(x.dev.countRequests(1), 0u) << "Enter in an untouched name writes nothing";
        x.w.tb().WriteAll_.userClick();
        x.run(3000);
        EXPECT_EQ(x.w.msg.count(), 0u) << (x.w.msg.count() ? x.w.msg.last().text : "");
        EXPECT_GT(x.dev.countRequests(1), 0u);
        EXPECT_EQ(x.dev.userName(), std::string(c.bytes));
    }
    // Edited: the typed name, in the module's code page.
    DsxWorld x;
    x.connect();
    ASSERT_TRUE(x.w.tb().DeviceName.userType("B\xC3\xBCr"));
    x.w.tb().WriteAll_.userClick();
    x.run(3000);
    EXPECT_EQ(x.dev.userName(), "B\xFCr     ");
}

// Write All refused through the toolbox: one message names every refused
// field, no frame goes out, and nothing says that something was written.
TEST(DsxTransfer, ARefusedWriteAllNamesEveryFieldAndChangesNothing) {
    DsxWorld x;
    x.connect();
    x.run(1000);
    Form_MainToolBox& tb = x.w.tb();
    const uint32_t resetColour = tb.BoutonAsk4Reset.BackColor;
    tb.Baudrate(1).Text = "800";
    ASSERT_TRUE(x.page().MSFG_Output.userClickCell(3, 0));
    ASSERT_TRUE(x.page().Text_DSX4810_TripLevel.userType("abc"));  // no Enter
    x.dev.clearRequests();
    x.w.msg.clear();
    tb.WriteAll_.userClick();
    x.run(3000);
    ASSERT_EQ(x.w.msg.count(), 1u);
    const std::string& m = x.w.msg.last().text;
    EXPECT_EQ(m.rfind("Write All refused: nothing was written.", 0), 0u) << m;
    EXPECT_NE(m.find("\"Device baudrate\": \"800\" is not a bit rate"), std::string::npos) << m;
    EXPECT_NE(m.find("\"Trip Level (A)\": \"abc\" is not a number"), std::string::npos) << m;
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    EXPECT_EQ(tb.BoutonAsk4Reset.BackColor, resetColour);
    EXPECT_EQ(std::string(tb.WriteAll_.Caption), "Write All");
    EXPECT_EQ(x.dev.mem(0xE010), x.P().Img.Image_Memoire[0xE010].Value) << "the image keeps the module's value";

    // No power-cycle question when another module is selected.
    devsim::SimDevice& other = x.w.sim.add(20, 9);
    x.w.announce(other);
    x.run(300);
    x.w.msg.clear();
    ASSERT_TRUE(x.w.click(other));
    x.run(2000);
    EXPECT_EQ(x.w.msg.count(), 0u) << (x.w.msg.count() ? x.w.msg.last().text : "");
}

}  // namespace
}  // namespace vrx::testing
