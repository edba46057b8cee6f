#pragma once
// A flex grid: Rows x Cols cells, the first FixedRows rows and FixedCols columns are headers.
//     Grid1.Rows = 11; Grid1.TextMatrix(0, 1) = "Volt"; std::string s = Grid1.TextMatrix(3, 1);
//     Grid1.CellBackColor(3, 1) = 0x00FF00; Grid1.ColWidth(1) = 1200;
// Reading a cell outside the grid gives "" (or the default colour); writing outside it is
// ignored. Changing Rows or Cols keeps the cells that remain.
// Row and Col are the current cell; setting them raises nothing. Click/DblClick carry the origin.
// ColAlignment uses the flex-grid codes: 0..2 left (top, centre, bottom), 3..5 centre,
// 6..8 right, 9 general (the default: numbers right, text left).
#include <string>
#include <utility>
#include <vector>

#include "ui/Control.h"

namespace vrx::ui {

enum GridAlignment : int { flexAlignLeftTop = 0, flexAlignLeftCenter = 1, flexAlignLeftBottom = 2, flexAlignCenterTop = 3,
    flexAlignCenterCenter = 4, flexAlignCenterBottom = 5, flexAlignRightTop = 6, flexAlignRightCenter = 7,
    flexAlignRightBottom = 8, flexAlignGeneral = 9 };

class Grid : public Control {
public:
    Grid(Control& parent, std::string name, int index = -1);

    Prop<int> Rows{this, PropId::Rows, 2};
    Prop<int> Cols{this, PropId::Cols, 2};
    Prop<int> FixedRows{this, PropId::FixedRows, 1};
    Prop<int> FixedCols{this, PropId::FixedCols, 1};
    Prop<int> Row{this, PropId::Row, 1};
    Prop<int> Col{this, PropId::Col, 1};
    Prop<int> GridLines{this, PropId::GridLines, 1};
    Prop<Color> BackColorFixed{this, PropId::BackColor, colors::ButtonFace};

    template <class Get, class SetFn>
    class Ref {
    public:
        Ref(Grid& g, int r, int c) : g_(g), r_(r), c_(c) {}
        operator decltype(Get{}(std::declval<const Grid&>(), 0, 0))() const { return Get{}(g_, r_, c_); }
        auto get() const { return Get{}(g_, r_, c_); }
        template <class V>
        Ref& operator=(const V& v) {
            SetFn{}(g_, r_, c_, v);
            return *this;
        }
        template <class V>
        friend bool operator==(const Ref& a, const V& b) { return a.get() == b; }

    private:
        Grid& g_;
        int r_, c_;
    };
    struct GetText { std::string operator()(const Grid& g, int r, int c) const { return g.cellText(r, c); } };
    struct SetText { void operator()(Grid& g, int r, int c, const std::string& v) const { g.setCellText(r, c, v); } };
    struct GetBack { Color operator()(const Grid& g, int r, int c) const { return g.cellBackColor(r, c); } };
    struct SetBack { void operator()(Grid& g, int r, int c, Color v) const { g.setCellBackColor(r, c, v); } };
    struct GetFore { Color operator()(const Grid& g, int r, int c) const { return g.cellForeColor(r, c); } };
    struct SetFore { void operator()(Grid& g, int r, int c, Color v) const { g.setCellForeColor(r, c, v); } };
    struct GetColW { int operator()(const Grid& g, int, int c) const { return g.colWidth(c); } };
    struct SetColW { void operator()(Grid& g, int, int c, int v) const { g.setColWidth(c, v); } };
    struct GetRowH { int operator()(const Grid& g, int r, int) const { return g.rowHeight(r); } };
    struct SetRowH { void operator()(Grid& g, int r, int, int v) const { g.setRowHeight(r, v); } };
    struct GetColA { int operator()(const Grid& g, int, int c) const { return g.colAlignment(c); } };
    struct SetColA { void operator()(Grid& g, int, int c, int v) const { g.setColAlignment(c, v); } };

    Ref<GetText, SetText> TextMatrix(int r, int c) { return {*this, r, c}; }
    std::string TextMatrix(int r, int c) const { return cellText(r, c); }
    Ref<GetBack, SetBack> CellBackColor(int r, int c) { return {*this, r, c}; }
    Ref<GetFore, SetFore> CellForeColor(int r, int c) { return {*this, r, c}; }
    Ref<GetColW, SetColW> ColWidth(int c) { return {*this, 0, c}; }        // twips, -1 default
    Ref<GetRowH, SetRowH> RowHeight(int r) { return {*this, r, 0}; }       // twips, -1 default
    Ref<GetColA, SetColA> ColAlignment(int c) { return {*this, 0, c}; }    // flex codes, see below
    // The text of the current cell (Row, Col).
    std::string Text() const { return cellText(Row, Col); }
    void setText(const std::string& s) { setCellText(Row, Col, s); }
    // Empties every cell's text and colours (keeps the size).
    void Clear();

    std::string cellText(int r, int c) const;
    void setCellText(int r, int c, const std::string& s);
    Color cellBackColor(int r, int c) const;  // BackColor or BackColorFixed unless set
    void setCellBackColor(int r, int c, Color v);
    Color cellForeColor(int r, int c) const;
    void setCellForeColor(int r, int c, Color v);
    bool cellHasBackColor(int r, int c) const;
    int colWidth(int c) const;
    void setColWidth(int c, int twips);
    int rowHeight(int r) const;
    void setRowHeight(int r, int twips);
    int colAlignment(int c) const;
    void setColAlignment(int c, int a);
    bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < Rows && c < Cols; }

    // The cell under the mouse at the last user click (also for fixed cells).
    int MouseRow() const { return mouseRow_; }
    int MouseCol() const { return mouseCol_; }

    bool canFocus() const override { return true; }
    // The user clicks cell (r, c): focus rule, MouseRow/MouseCol, Row/Col (not for a fixed
    // cell), Click(User).
    bool userClickCell(int r, int c);
    bool userDblClickCell(int r, int c);

protected:
    bool acceptValue(PropId id, int& v) override;
    void onPropertySet(PropId id, Origin origin, bool changed) override;

private:
    bool userPointCell(int r, int c);
    struct Cell {
        std::string text;
        Color back = 0, fore = 0;
        bool hasBack = false, hasFore = false;
    };
    void resize(int rows, int cols);
    Cell* cell(int r, int c);
    const Cell* cell(int r, int c) const;
    std::vector<Cell> cells_;  // row-major, rows_ x cols_
    int rows_ = 0, cols_ = 0;
    std::vector<int> colWidth_, rowHeight_, colAlign_;
    int mouseRow_ = -1, mouseCol_ = -1;
};

}  // namespace vrx::ui
