/*
 * Keeps the cells of a Rows x Cols grid in one row-major vector, rebuilt whenever Rows or Cols
 * changes, alongside per-column widths and alignments and per-row heights. Every cell accessor
 * goes through cell(), which returns null outside the stored size, so reads fall back to defaults
 * and writes are dropped. Setters notify the observer with the row and column they touched, -1
 * meaning a whole column, row or grid.
 */
#include "ui/Grid.h"

#include <algorithm>

namespace vrx::ui {

namespace {
constexpr int kDefaultColWidth = 960;   // twips (64 px)
constexpr int kDefaultRowHeight = 240;  // twips (16 px)
}  // namespace

// rows_ and cols_ start at 0, so this resize builds the first 2 x 2 store from the Rows and Cols
// defaults.
Grid::Grid(Control& parent, std::string name, int index) : Control(ControlKind::Grid, parent, std::move(name), index) {
    BackColor.setNoEvent(colors::WindowBackground);
    ForeColor.setNoEvent(colors::WindowText);
    Width.setNoEvent(4800);
    Height.setNoEvent(2400);
    resize(Rows, Cols);
}

bool Grid::acceptValue(PropId id, int& v) {
    switch (id) {
        case PropId::Rows:
        case PropId::Cols: return v >= 0;
        // Fixed counts and the current cell are checked against the present Rows and Cols, so with
        // Rows 0 no Row value passes.
        case PropId::FixedRows: return v >= 0 && v <= Rows;
        case PropId::FixedCols: return v >= 0 && v <= Cols;
        case PropId::Row: return v >= 0 && v < Rows;
        case PropId::Col: return v >= 0 && v < Cols;
        default: return true;
    }
}

void Grid::onPropertySet(PropId id, Origin, bool changed) {
    if (!changed || (id != PropId::Rows && id != PropId::Cols)) return;
    resize(Rows, Cols);
    if (FixedRows > Rows) FixedRows.setNoEvent(Rows);
    if (FixedCols > Cols) FixedCols.setNoEvent(Cols);
    // Shrinking moves the current cell onto the last remaining one: Rows 11 to 3 with Row 5 gives
    // Row 2, and Rows 0 gives 0.
    if (Row >= Rows) Row.setNoEvent(std::max(0, Rows - 1));
    if (Col >= Cols) Col.setNoEvent(std::max(0, Cols - 1));
}

void Grid::resize(int rows, int cols) {
    // Copies the overlapping top-left block. The source index uses the old cols_ and the target
    // uses the new cols, so going from 2 x 3 to 3 x 2 moves cell (1,1) from index 4 to 3. rows_
    // and cols_ change only after the copy has read them.
    std::vector<Cell> next(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(cols, cols_); ++c)
            next[static_cast<size_t>(r) * cols + c] = std::move(cells_[static_cast<size_t>(r) * cols_ + c]);
    cells_ = std::move(next);
    rows_ = rows;
    cols_ = cols;
    // New columns and rows get -1 (default size) and general alignment; surplus entries are
    // dropped.
    colWidth_.resize(static_cast<size_t>(cols), -1);
    colAlign_.resize(static_cast<size_t>(cols), flexAlignGeneral);
    rowHeight_.resize(static_cast<size_t>(rows), -1);
}

Grid::Cell* Grid::cell(int r, int c) {
    if (r < 0 || c < 0 || r >= rows_ || c >= cols_) return nullptr;
    return &cells_[static_cast<size_t>(r) * cols_ + c];
}

const Grid::Cell* Grid::cell(int r, int c) const { return const_cast<Grid*>(this)->cell(r, c); }

std::string Grid::cellText(int r, int c) const {
    const Cell* x = cell(r, c);
    return x ? x->text : std::string();
}

void Grid::setCellText(int r, int c, const std::string& s) {
    Cell* x = cell(r, c);
    if (!x || x->text == s) return;
    x->text = s;
    notify({PropId::Cell, r, c});
}

bool Grid::cellHasBackColor(int r, int c) const {
    const Cell* x = cell(r, c);
    return x && x->hasBack;
}

Color Grid::cellBackColor(int r, int c) const {
    const Cell* x = cell(r, c);
    if (x && x->hasBack) return x->back;
    // A missing cell also lands here, and a negative row or column counts as fixed.
    return (r < FixedRows || c < FixedCols) ? BackColorFixed() : BackColor();
}

void Grid::setCellBackColor(int r, int c, Color v) {
    Cell* x = cell(r, c);
    if (!x || (x->hasBack && x->back == v)) return;
    x->back = v;
    x->hasBack = true;
    notify({PropId::CellBackColor, r, c});
}

Color Grid::cellForeColor(int r, int c) const {
    const Cell* x = cell(r, c);
    return x && x->hasFore ? x->fore : ForeColor();
}

void Grid::setCellForeColor(int r, int c, Color v) {
    Cell* x = cell(r, c);
    if (!x || (x->hasFore && x->fore == v)) return;
    x->fore = v;
    x->hasFore = true;
    notify({PropId::CellForeColor, r, c});
}

int Grid::colWidth(int c) const {
    if (c < 0 || c >= cols_) return 0;
    return colWidth_[static_cast<size_t>(c)] < 0 ? kDefaultColWidth : colWidth_[static_cast<size_t>(c)];
}

void Grid::setColWidth(int c, int twips) {
    if (c < 0 || c >= cols_) return;
    // Anything below -1 is stored as -1, the default; the notify goes out even when the value is
    // unchanged.
    colWidth_[static_cast<size_t>(c)] = std::max(-1, twips);
    notify({PropId::ColWidth, -1, c});
}

int Grid::rowHeight(int r) const {
    if (r < 0 || r >= rows_) return 0;
    return rowHeight_[static_cast<size_t>(r)] < 0 ? kDefaultRowHeight : rowHeight_[static_cast<size_t>(r)];
}

void Grid::setRowHeight(int r, int twips) {
    if (r < 0 || r >= rows_) return;
    rowHeight_[static_cast<size_t>(r)] = std::max(-1, twips);
    notify({PropId::RowHeight, r, -1});
}

int Grid::colAlignment(int c) const { return c >= 0 && c < cols_ ? colAlign_[static_cast<size_t>(c)] : flexAlignGeneral; }

void Grid::setColAlignment(int c, int a) {
    if (c < 0 || c >= cols_) return;
    colAlign_[static_cast<size_t>(c)] = a;
    notify({PropId::ColAlignment, -1, c});
}

void Grid::Clear() {
    // Resets the text and both colour flags, but not widths, heights or alignments.
    for (Cell& x : cells_) x = Cell{};
    notify({PropId::Cell, -1, -1});
}

// The user's pointer lands on a cell: focus, the cell under the mouse, and the
// selection when the cell is not a fixed one. False when the click cannot happen.
bool Grid::userPointCell(int r, int c) {
    if (!interactive() || !inside(r, c)) return false;
    if (!userFocus()) return false;
    mouseRow_ = r;
    mouseCol_ = c;
    // A fixed cell only updates MouseRow/MouseCol. Row.set passes through acceptValue and
    // onPropertySet with the user origin.
    if (r >= FixedRows && c >= FixedCols) {
        Row.set(r, Origin::User);
        Col.set(c, Origin::User);
    }
    return true;
}

bool Grid::userClickCell(int r, int c) {
    if (!userPointCell(r, c)) return false;
    // Click is raised only once focus and the cell move have succeeded.
    raiseClick(Origin::User);
    return true;
}

bool Grid::userDblClickCell(int r, int c) {
    if (!userPointCell(r, c)) return false;
    raiseDblClick(Origin::User);
    return true;
}

}  // namespace vrx::ui
