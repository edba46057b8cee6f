// The statistics column and the history records: cells and bytes in, grid rows
// and CSV lines out.
#include <gtest/gtest.h>

#include "pages/battery/BmsHistory.h"

namespace vrx::bms {
namespace {

// Writes only the values of the 8-byte record at a into the memory image.
void Mem(Images& img, int32_t a, std::array<uint8_t, 8> rec) {
    for (size_t k = 0; k < 8; ++k) img.Image_Memoire[size_t(a) + k].Value = rec[k];
}

TEST(BatteryHistory, RecordsToRows) {
    struct Case {
        std::array<uint8_t, 8> rec;
        History_Row row;
    } cases[] = {
        {{0x50, 0x20, 0x1E, 0x23, 0x01, 0x2C, 0x0B, 0x40}, {" 1", " 80", " 32", " 30", " 35", "30.0", " 5", " 320", "10.50"}},
        {{10, 9, 8, 7, 0x00, 25, 0x00, 0x10}, {" 1", " 10", " 9", " 8", " 7", "2.0", " 0", " 16", "8.00"}},
        {{10, 9, 8, 7, 0x00, 4, 0x02, 0x01}, {" 1", " 10", " 9", " 8", " 7", "0.0", " 1", " 1", ""}},
        {{10, 9, 8, 7, 0x00, 100, 0xFE, 0x00}, {" 1", " 10", " 9", " 8", " 7", "10.0", " 127", " 0", "-12.70"}},
    };
    // The row number comes from the first argument. Bytes 0..3 are shown as they are. Bytes 4..5
    // are the trip in tenths, shown truncated: 300 shows as 30.0 and 25 as 2.0. WhR is byte 6
    // shifted right once, so 0x0B gives 5. WhC is byte 6's low bit above byte 7, so 0x0B,0x40
    // gives 320. Wh/km is (WhC − WhR) / trip: (320 − 5) / 30.0 = 10.50, and 0 − 127 over 10.0 =
    // −12.70. A zero trip leaves Wh/km empty.
    for (const Case& k : cases) EXPECT_EQ(History_Record_Row(1, k.rec), k.row);
}

TEST(BatteryHistory, EmptySlotsSkippedNumbersConsecutiveAndTheEndBounds) {
    Images img;
    Mem(img, 0x5800, {1, 2, 3, 4, 0, 10, 0, 1});
    Mem(img, 0x5808, {0xFF, 2, 3, 4, 0, 10, 0, 1});
    Mem(img, 0x5810, {5, 6, 7, 8, 0, 20, 0, 2});
    Mem(img, 0x5818, {9, 9, 9, 9, 0, 20, 0, 2});
    // The end 0x5818 covers the slots at 0x5800, 0x5808 and 0x5810. The 0xFF slot is skipped, and
    // the slot at 0x5818 lies past the end.
    const auto rows = History_Rows(img, 0x5818);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], " 1");
    EXPECT_EQ(rows[1][0], " 2");
    EXPECT_EQ(rows[1][1], " 5");
    EXPECT_TRUE(History_Rows(img, 0x5800).empty());
    // An end above 0x8000 is cut to 0x8000, one below 0x5800 is raised to 0x5800, and one in
    // between is kept.
    EXPECT_EQ(History_End(0xFFFF), 0x8000);
    EXPECT_EQ(History_End(0x1234), 0x5800);
    EXPECT_EQ(History_End(0x5840), 0x5840);
    // Never above 0x8000, whatever the end says.
    Images full;
    for (int32_t a = 0x5800; a < 0x10000; a += 8) Mem(full, a, {1, 1, 1, 1, 0, 0, 0, 0});
    // Even with end 0xFFFF and a third argument of 5000, the slots stop at 0x8000: 10240 bytes / 8
    // = 1280 rows.
    EXPECT_EQ(History_Rows(full, 0xFFFF, 5000).size(), 1280u);
}

TEST(BatteryHistory, CsvLinesWithCrLf) {
    Images img;
    Mem(img, 0x5800, {0x50, 0x20, 0x1E, 0x23, 0x01, 0x2C, 0x0B, 0x40});
    Mem(img, 0x5808, {0xFF, 0, 0, 0, 0, 0, 0, 0});
    Mem(img, 0x5810, {10, 9, 8, 7, 0x00, 4, 0x02, 0x01});
    EXPECT_EQ(History_CSV(History_Rows(img, 0x5818)),
              ";SOCi;SOCf;Tcell;Tsw;Trip;WhR;WhC;Wh/km\r\n"
              " 1; 80; 32; 30; 35;30.0; 5; 320;10.50\r\n"
              " 2; 10; 9; 8; 7;0.0; 1; 1;\r\n");
}

TEST(BatteryHistory, DefaultFileName) {
    // std::tm counts years from 1900 and months from 0, so 11 is December.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    EXPECT_EQ(History_File_Name(t), "2026_12_03_04_05_06.CSV");
}

TEST(BatteryStatistics, E2ColumnAndWhPerKm) {
    Images img;
    const uint8_t cells[32] = {0x58, 0x40, 0xE2, 45, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x14, 1, 0, 0, 2, 0, 3,
                               0x00, 0x01, 0xE2, 0x40, 0x80, 0, 0, 0, 0x03, 0xE8, 0x00, 0x0E, 0x8D, 0, 0, 0x3C};
    for (int i = 0; i < 32; ++i) img.Image_Param[size_t(0x60 + i)].Value = cells[i];
    Stat_Vars v;
    // The 32 parameter cells 0x60..0x7F give the column. 0x58,0x40 shows as 22592, and 0xE2 read
    // signed shows as −30. The 24-bit 0x01E240 = 123456 shows as 123.456. The word 0x80000000
    // shows as 0x7FFFFFFF, and cell 0x74 is rewritten to 0x7F. The 24-bit 3725 shows as 1h2mn5s.
    // The trip of 100 tenths shows as 10.0 and is also kept in v.Trip for the Wh/km figures.
    const auto c = Stat_E2_Column(img, v);
    EXPECT_EQ(c[1], "22592");
    EXPECT_EQ(c[2], "-30");
    EXPECT_EQ(c[3], "45");
    EXPECT_EQ(c[5], "200");
    EXPECT_EQ(c[6], "20");
    EXPECT_EQ(c[7], "10.0");
    EXPECT_EQ(v.Trip, "100");
    EXPECT_EQ(c[8], "256");
    EXPECT_EQ(c[11], "123.456");
    EXPECT_EQ(c[12], "2147483.647");
    EXPECT_EQ(img.Image_Param[0x74].Value, 0x7F);
    EXPECT_EQ(c[13], "1000");
    EXPECT_EQ(c[14], "20.00");  // 200 Wh x 10 / 100 tenths of km
    EXPECT_EQ(c[15], "2.00");
    EXPECT_EQ(c[16], "123.46");
    EXPECT_EQ(c[18], "1h2mn5s");
    EXPECT_EQ(c[19], "0h1mn0s");

    Stat_Vars zero;
    zero.Trip = "0";
    // A zero trip gives Infinity for all four Wh/km figures rather than failing.
    EXPECT_EQ(Actualise_Whparkm(zero), (std::array<std::string, 4>{"Infinity", "Infinity", "Infinity", "Infinity"}));
}

}  // namespace
}  // namespace vrx::bms
