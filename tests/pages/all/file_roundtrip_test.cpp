// A device's settings through a configuration file: read from one device,
// saved with "&SaveAs", then "&Open and Write" into a blank device of the same
// kind: the blank device gets the first device's bytes, and no byte it gets is
// one the first device did not hold.
#include <gtest/gtest.h>

#include <random>

#include "../../files/FileTestSupport.h"
#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

struct Cell_Range {
    int first, count;
};

struct File_Case {
    uint8_t kind;
    const char* ext;                  // the configuration file's extension
    std::vector<Cell_Range> written;  // the cells Write All writes from the page
};

void PrintTo(const File_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

const std::vector<File_Case>& Kinds() {
    static const std::vector<File_Case> kinds = {
        // scooter control unit: settings, option byte, drive modes, magnet pairs, Bluetooth name
        {13, "ZODozav", {{0x37, 1}, {0x40, 9}, {0x4A, 6}, {0x66, 1}, {0x70, 7}, {0x80, 7}, {0x90, 7}, {0x2B6, 1}, {0xE0, 20}}},
        // lambda controller: identifiers, output, fuel, probe and heater settings, both channel records
        {14, "LSU49-MQ",
         {{0x20, 12}, {0x2F, 1}, {0x3A, 6}, {0x40, 11}, {0x4C, 4}, {0x58, 12}, {0x88, 6}, {0x90, 6}, {0x98, 4},
          {0x100, 4}, {0x110, 4}, {0x200, 9}, {0x210, 9}}},
    };
    return kinds;
}

class FileRoundTrip : public ::testing::TestWithParam<File_Case> {};

TEST_P(FileRoundTrip, SaveThenOpenAndWriteGivesTheFirstDevicesBytes) {
    const File_Case& k = GetParam();
    vrx::test::TempDir dir;
    const std::string path = (dir / (std::string("first.") + k.ext)).string();
    AllPagesWorld a(k.kind);
    std::mt19937 rng(k.kind);
    std::uniform_int_distribution<int> b(0, 255);
    for (size_t i = 24; i < PARAM_SIZE; ++i) a.dev.setParam(i, static_cast<uint8_t>(b(rng)));
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.select();
    a.readAll();
    a.w.msg.clear();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileSaveAs.userClick();
    for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
    ASSERT_FALSE(vrx::test::Read_All(path).empty()) << "no file written";

    devsim::SimDevice& blank = a.w.sim.add(k.kind, 6);
    for (size_t i = 24; i < PARAM_SIZE; ++i) blank.setParam(i, 0xFF);
    a.w.announce(blank);
    a.w.run(1500);
    a.w.msg.setDefaultAnswer(ui::vbYes);  // "Read data from device?" at the click: yes
    ASSERT_TRUE(a.w.click(blank));
    a.w.run(6000);
    ASSERT_TRUE(a.w.P().Device_Identified());
    a.dev.clearRequests();
    blank.clearRequests();
    a.w.msg.clear();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileOpenWrite.userClick();
    a.w.run(10000);
    for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
    EXPECT_GT(blank.countRequests(1), 0u) << "nothing was written";
    EXPECT_EQ(a.dev.countRequests(1), 0u) << "the first device was written";
    for (const TrameCAN& f : blank.requests()) {
        if (f.Data[0] != 1 || f.Data[1] != 0xF0) continue;
        const size_t cell = size_t(f.Data[2]) << 8 | f.Data[3];
        EXPECT_EQ(int(f.Data[6]), int(a.dev.param(cell))) << "written to cell 0x" << std::hex << cell;
    }
    for (const Cell_Range& r : k.written)
        for (int i = r.first; i < r.first + r.count; ++i)
            EXPECT_EQ(int(blank.param(size_t(i))), int(a.dev.param(size_t(i)))) << "cell 0x" << std::hex << i;
}

INSTANTIATE_TEST_SUITE_P(EveryPage, FileRoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<File_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
