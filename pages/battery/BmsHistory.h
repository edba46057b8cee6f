#pragma once
// The statistics a battery unit keeps in its parameter memory (0xF00060..7F),
// and the history of its trips: 8-byte records in its memory from 0x5800 up to
// the flash pointer, listed in a grid and exported as a CSV text.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pages/battery/BmsLive.h"
#include "protocol/Images.h"

namespace vrx::bms {

constexpr int32_t HISTORY_START = 0x5800;
constexpr int32_t HISTORY_END = 0x8000;  // records never lie at or above it
constexpr int HISTORY_GRID_ROWS = 2000;

// Column 0 of the statistics grid, rows 0..19, and the header row.
extern const std::array<const char*, 20> STAT_LABELS;
extern const std::array<const char*, 3> STAT_HEADERS;
// Row 0 of the history grid, columns 0..8.
extern const std::array<const char*, 9> HISTORY_HEADERS;

// Column 1 ("E2 Value") of the statistics grid, rows 0..19, from the statistics
// cells; the operands of the Wh/km rows are stored on the way.
std::array<std::string, 20> Stat_E2_Column(Images& img, Stat_Vars& vars);

// The flash pointer as the history's end: 0x5800..0x8000.
int32_t History_End(uint32_t flashPointer);

using History_Row = std::array<std::string, 9>;
// One grid row from a record (running number `n`), as the grid shows it.
History_Row History_Record_Row(int n, const std::array<uint8_t, 8>& rec);
// The rows of every record from 0x5800 up to `end` (below 0x8000), empty slots
// (first byte 0xFF) skipped, at most `maxRows`.
std::vector<History_Row> History_Rows(const Images& img, int32_t end, int maxRows = HISTORY_GRID_ROWS - 1);

// The CSV text: the header row, then the rows, cells joined by ";", lines ended by CR LF.
std::string History_CSV(const std::vector<History_Row>& rows);

// "yyyy_MM_dd_HH_mm_ss.CSV"
std::string History_File_Name(const std::tm& t);

}  // namespace vrx::bms
