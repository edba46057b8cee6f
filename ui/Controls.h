#pragma once
// The standard controls. Every constructor takes the parent (the form, a container
// control, or for a menu its parent menu), the control's name and, for an element of a
// control array, its index:
//     class Form_X : public Form {
//     public:
//         explicit Form_X(FormRegistry& r) : Form(r, "Form_X") { Caption = "X"; }
//         Frame Frame1{*this, "Frame1"};
//         TextBox Text1{Frame1, "Text1"};           // inside Frame1
//         ControlArray<CheckBox> Check_IGN{*this, "Check_IGN"};   // elements added in the constructor
//     };
//
// Event rules (Origin tells whether the program or the user caused the event):
//   TextBox.Text, ComboBox.Text (style 0)   Change(origin) when the text changes
//   CheckBox.Value                          Click(origin) when the value changes
//   OptionButton.Value = true               Click(origin) when it changes; clears the other
//                                           options of the same container (they raise nothing)
//   ComboBox/ListBox.ListIndex              Click(origin) on every set, even to the same value;
//                                           the Text follows the selected item without Change
//   Slider.Value                            Change(origin) when it changes; Scroll(User) while dragged
//   UpDown.Value                            Change(origin) when it changes
//   TabStrip.SelectedItem                   Click(origin) when it changes
// Setting a value to the value it already has raises nothing (except ListIndex, above).
#include <cstdint>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace vrx::ui {

enum Alignment : int { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };
enum ScrollBarsKind : int { vbSBNone = 0, vbHorizontal = 1, vbVertical = 2, vbBoth = 3 };
enum CheckValue : int { vbUnchecked = 0, vbChecked = 1, vbGrayed = 2 };

class TextBox : public Control {
public:
    TextBox(Control& parent, std::string name, int index = -1);
    Prop<std::string> Text{this, PropId::Text};
    Prop<int> MaxLength{this, PropId::MaxLength, 0};  // 0: no limit; limits only what the user types
    Prop<bool> MultiLine{this, PropId::MultiLine, false};
    Prop<bool> Locked{this, PropId::Locked, false};   // the user cannot edit
    Prop<int> ScrollBars{this, PropId::ScrollBars, vbSBNone};
    Prop<int> Alignment{this, PropId::Alignment, vbLeftJustify};
    Prop<int> BorderStyle{this, PropId::BorderStyle, 1};
    Prop<std::string> PasswordChar{this, PropId::PasswordChar};
    Prop<int> SelStart{this, PropId::SelStart, 0};    // clamped to the text
    Prop<int> SelLength{this, PropId::SelLength, 0};  // clamped to the text after SelStart
    // The selected part of the text; setting it replaces the selection (a Change).
    std::string SelText() const;
    void setSelText(const std::string& s, Origin origin = Origin::Program);

    template <class F> void onChange(F f) { change_.add(std::move(f)); }  // (Origin)
    void raiseChange(Origin origin = Origin::Program) { change_.raise(origin); }

    bool canFocus() const override { return true; }
    // The user replaces the whole text by typing it: one KeyPress per character (a swallowed
    // key is dropped, a replaced key is typed as replaced), MaxLength applies, then the text
    // changes with Origin::User (one Change). False when the box is locked or not interactive.
    bool userType(const std::string& text);

protected:
    void onPropertySet(PropId id, Origin origin, bool changed) override;
    bool acceptValue(PropId id, int& v) override;

private:
    Event<Origin> change_;
};

class Label : public Control {
public:
    Label(Control& parent, std::string name, int index = -1);
    Prop<std::string> Caption{this, PropId::Caption};
    Prop<int> Alignment{this, PropId::Alignment, vbLeftJustify};
    Prop<int> BorderStyle{this, PropId::BorderStyle, 0};  // 0 none, 1 fixed single
    Prop<bool> AutoSize{this, PropId::AutoSize, false};
    Prop<bool> WordWrap{this, PropId::WordWrap, false};
    Prop<int> BackStyle{this, PropId::BackStyle, 1};      // 0 transparent, 1 opaque
};

class CommandButton : public Control {
public:
    CommandButton(Control& parent, std::string name, int index = -1);
    Prop<std::string> Caption{this, PropId::Caption};
    Prop<int> Style{this, PropId::Style, 0};  // 1 graphical: BackColor and Picture show
    Prop<bool> Default{this, PropId::Default, false};
    Prop<bool> Cancel{this, PropId::Cancel, false};
    Prop<std::string> Picture{this, PropId::Picture};
    bool canFocus() const override { return true; }
};

class CheckBox : public Control {
public:
    CheckBox(Control& parent, std::string name, int index = -1);
    Prop<std::string> Caption{this, PropId::Caption};
    Prop<int> Value{this, PropId::Value, vbUnchecked};  // 0, 1, 2 (grayed); other values are refused
    Prop<int> Alignment{this, PropId::Alignment, vbLeftJustify};
    Prop<int> Style{this, PropId::Style, 0};
    bool canFocus() const override { return true; }

protected:
    void onPropertySet(PropId id, Origin origin, bool changed) override;
    bool acceptValue(PropId id, int& v) override;
    void userClickAction() override;  // unchecked or grayed -> checked, checked -> unchecked
};

class OptionButton : public Control {
public:
    OptionButton(Control& parent, std::string name, int index = -1);
    Prop<std::string> Caption{this, PropId::Caption};
    Prop<bool> Value{this, PropId::Value, false};
    Prop<int> Alignment{this, PropId::Alignment, vbLeftJustify};
    Prop<int> Style{this, PropId::Style, 0};
    bool canFocus() const override { return true; }

protected:
    void onPropertySet(PropId id, Origin origin, bool changed) override;
    void userClickAction() override;  // Value = true (User)
};

// Items of a combo box or list box. List(i) and ItemData(i) read and write an item:
//     Combo1.List(2) = "abc";  std::string s = Combo1.List(2);  Combo1.ItemData(2) = 7;
// Reading outside the list gives "" (or 0); writing outside it is ignored.
class ListControl : public Control {
public:
    struct Item {
        std::string text;
        int32_t data = 0;
    };
    class ListRef {
    public:
        ListRef(ListControl& c, int i) : c_(c), i_(i) {}
        operator std::string() const { return c_.itemText(i_); }
        std::string str() const { return c_.itemText(i_); }
        ListRef& operator=(const std::string& s) {
            c_.setItemText(i_, s);
            return *this;
        }
        friend bool operator==(const ListRef& a, const std::string& b) { return a.str() == b; }
        friend std::string operator+(const ListRef& a, const std::string& b) { return a.str() + b; }
        friend std::string operator+(const std::string& a, const ListRef& b) { return a + b.str(); }
        friend std::string operator+(const ListRef& a, const ListRef& b) { return a.str() + b.str(); }

    private:
        ListControl& c_;
        int i_;
    };
    class DataRef {
    public:
        DataRef(ListControl& c, int i) : c_(c), i_(i) {}
        operator int32_t() const { return c_.itemData(i_); }
        DataRef& operator=(int32_t v) {
            c_.setItemData(i_, v);
            return *this;
        }

    private:
        ListControl& c_;
        int i_;
    };

    Prop<std::string> Text{this, PropId::Text};
    Prop<int> ListIndex{this, PropId::ListIndex, -1};  // -1: none; values outside -1..ListCount-1 are refused
    Prop<bool> Sorted{this, PropId::Sorted, false};    // AddItem without index keeps the list sorted
    Prop<int> Style{this, PropId::Style, 0};

    // Adds an item at index (or at the end, or in sorted place); returns its index.
    // An index beyond the end is refused (returns -1).
    int AddItem(const std::string& text, int index = -1);
    bool RemoveItem(int index);
    void Clear();
    int ListCount() const { return static_cast<int>(items_.size()); }
    int NewIndex() const { return newIndex_; }  // index of the last item added
    ListRef List(int i) { return ListRef(*this, i); }
    std::string List(int i) const { return itemText(i); }
    DataRef ItemData(int i) { return DataRef(*this, i); }
    int32_t ItemData(int i) const { return itemData(i); }
    const std::vector<Item>& items() const { return items_; }
    // Index of the item with exactly this text (case-insensitive), or -1.
    int findExact(const std::string& text) const;

    std::string itemText(int i) const;
    void setItemText(int i, const std::string& s);
    int32_t itemData(int i) const;
    void setItemData(int i, int32_t v);

    bool canFocus() const override { return true; }
    // The user picks item i from the list: ListIndex = i with Origin::User (Click(User)).
    bool userSelect(int listIndex);

protected:
    ListControl(ControlKind kind, Control& parent, std::string name, int index);
    void onPropertySet(PropId id, Origin origin, bool changed) override;
    bool acceptValue(PropId id, int& v) override;
    bool acceptValue(PropId id, std::string& v) override;

    std::vector<Item> items_;
    int newIndex_ = -1;
};

// Style 0 dropdown combo (editable text), 1 simple combo, 2 dropdown list.
// Setting Text: style 0/1 raises Change(origin) and selects the item with that exact text
// (or none) without Click; style 2 selects the item with that text like ListIndex (Click),
// and a text that is no item is refused.
class ComboBox : public ListControl {
public:
    ComboBox(Control& parent, std::string name, int index = -1);
    template <class F> void onChange(F f) { change_.add(std::move(f)); }  // (Origin), styles 0 and 1
    void raiseChange(Origin origin = Origin::Program) { change_.raise(origin); }
    template <class F> void onDropDown(F f) { dropDown_.add(std::move(f)); }
    void raiseDropDown() { dropDown_.raise(); }
    // The user types into the edit part (styles 0 and 1): as TextBox::userType.
    bool userType(const std::string& text);

protected:
    void onPropertySet(PropId id, Origin origin, bool changed) override;

private:
    Event<Origin> change_;
    Event<> dropDown_;
};

// A plain list; Text is the selected item's text (setting it selects the item with that text).
class ListBox : public ListControl {
public:
    ListBox(Control& parent, std::string name, int index = -1);
};

class Frame : public Control {
public:
    Frame(Control& parent, std::string name, int index = -1);
    Prop<std::string> Caption{this, PropId::Caption};
    Prop<int> BorderStyle{this, PropId::BorderStyle, 1};
    bool isContainer() const override { return true; }
};

class PictureBox : public Control {
public:
    PictureBox(Control& parent, std::string name, int index = -1);
    Prop<std::string> Picture{this, PropId::Picture};  // path of the image file shown, "" none
    Prop<int> BorderStyle{this, PropId::BorderStyle, 1};
    Prop<int> Appearance{this, PropId::Appearance, 1};
    Prop<bool> AutoSize{this, PropId::AutoSize, false};
    bool isContainer() const override { return true; }
};

enum ShapeKind : int { vbShapeRectangle = 0, vbShapeSquare = 1, vbShapeOval = 2, vbShapeCircle = 3, vbShapeRoundedRectangle = 4, vbShapeRoundedSquare = 5 };
enum FillStyleKind : int { vbFSSolid = 0, vbFSTransparent = 1 };

class Shape : public Control {
public:
    Shape(Control& parent, std::string name, int index = -1);
    Prop<int> ShapeType{this, PropId::Shape, vbShapeRectangle};  // the classic "Shape" property
    Prop<Color> FillColor{this, PropId::FillColor, colors::Black};
    Prop<int> FillStyle{this, PropId::FillStyle, vbFSTransparent};
    Prop<Color> BorderColor{this, PropId::BorderColor, colors::WindowText};
    Prop<int> BorderStyle{this, PropId::BorderStyle, 1};  // 0 none
    Prop<int> BorderWidth{this, PropId::BorderWidth, 1};
    Prop<int> BackStyle{this, PropId::BackStyle, 0};      // 0 transparent, 1 opaque (BackColor)
};

// A line from (X1, Y1) to (X2, Y2), twips in its container; Left/Top/Width/Height are unused.
class Line : public Control {
public:
    Line(Control& parent, std::string name, int index = -1);
    Prop<int> X1{this, PropId::X1, 0};
    Prop<int> Y1{this, PropId::Y1, 0};
    Prop<int> X2{this, PropId::X2, 0};
    Prop<int> Y2{this, PropId::Y2, 0};
    Prop<Color> BorderColor{this, PropId::BorderColor, colors::WindowText};
    Prop<int> BorderWidth{this, PropId::BorderWidth, 1};
    Prop<int> BorderStyle{this, PropId::BorderStyle, 1};
};

// Values outside Min..Max are clamped.
class ProgressBar : public Control {
public:
    ProgressBar(Control& parent, std::string name, int index = -1);
    Prop<int> Min{this, PropId::Min, 0};
    Prop<int> Max{this, PropId::Max, 100};
    Prop<int> Value{this, PropId::Value, 0};

protected:
    bool acceptValue(PropId id, int& v) override;
    void onPropertySet(PropId id, Origin origin, bool changed) override;
};

// Tabs are 1-based: Tabs(1) is the first. SelectedItem is the selected tab's index (0 none);
// selecting a tab raises Click(origin) when it changes.
// Controls "on" a tab: as in classic forms, place one Frame (or PictureBox) per tab over the
// tab strip's area, created after the tab strip so it lies on top, and switch the frames'
// Visible in the tab strip's Click handler. The tab strip is also a container, so the frames
// may be given the tab strip as their parent (their geometry is then relative to it).
class TabStrip : public Control {
public:
    TabStrip(Control& parent, std::string name, int index = -1);
    class Tabs_ {
    public:
        explicit Tabs_(TabStrip& t) : t_(t) {}
        int Add(const std::string& caption, int index = 0);  // 0: at the end; returns its index
        bool Remove(int index);
        void Clear();
        int Count() const { return static_cast<int>(captions_.size()); }
        std::string Caption(int index) const;  // "" outside 1..Count
        void setCaption(int index, const std::string& caption);
        const std::vector<std::string>& captions() const { return captions_; }

    private:
        TabStrip& t_;
        std::vector<std::string> captions_;
    };
    Tabs_ Tabs{*this};
    Prop<int> SelectedItem{this, PropId::SelectedItem, 0};  // values outside 0..Count are refused
    bool isContainer() const override { return true; }
    bool canFocus() const override { return true; }
    bool userSelectTab(int index);

protected:
    bool acceptValue(PropId id, int& v) override;
    void onPropertySet(PropId id, Origin origin, bool changed) override;
};

// Min may be greater than Max; Value is clamped into the range either way.
class Slider : public Control {
public:
    Slider(Control& parent, std::string name, int index = -1);
    Prop<int> Min{this, PropId::Min, 0};
    Prop<int> Max{this, PropId::Max, 10};
    Prop<int> Value{this, PropId::Value, 0};
    Prop<int> SmallChange{this, PropId::SmallChange, 1};
    Prop<int> LargeChange{this, PropId::LargeChange, 5};
    Prop<int> TickFrequency{this, PropId::TickFrequency, 1};
    Prop<int> Orientation{this, PropId::Orientation, 0};  // 0 horizontal, 1 vertical
    template <class F> void onChange(F f) { change_.add(std::move(f)); }  // (Origin)
    template <class F> void onScroll(F f) { scroll_.add(std::move(f)); }  // (Origin)
    bool canFocus() const override { return true; }
    // The user drags the thumb to v: Value follows with Scroll(User) (no Change yet).
    bool userScroll(int v);
    // The user lets the thumb go, or moves it by keys or page clicks: Change(User) when the
    // value differs from the value before the drag.
    bool userSlide(int v);

protected:
    bool acceptValue(PropId id, int& v) override;
    void onPropertySet(PropId id, Origin origin, bool changed) override;

private:
    Event<Origin> change_, scroll_;
    bool dragging_ = false;
    int dragStart_ = 0;
};

class UpDown : public Control {
public:
    UpDown(Control& parent, std::string name, int index = -1);
    Prop<int> Min{this, PropId::Min, 0};
    Prop<int> Max{this, PropId::Max, 10};
    Prop<int> Value{this, PropId::Value, 0};
    Prop<int> Increment{this, PropId::Increment, 1};
    Prop<bool> Wrap{this, PropId::Wrap, false};
    Prop<int> Orientation{this, PropId::Orientation, 0};  // 0 vertical arrows, 1 horizontal
    template <class F> void onChange(F f) { change_.add(std::move(f)); }  // (Origin)
    bool userUp();
    bool userDown();

protected:
    bool acceptValue(PropId id, int& v) override;
    void onPropertySet(PropId id, Origin origin, bool changed) override;

private:
    bool step(int direction);
    Event<Origin> change_;
};

// A menu item. Its parent is the form (a title of the menu bar) or another menu.
// Caption "-" is a separator.
class Menu : public Control {
public:
    Menu(Control& parent, std::string name, std::string caption = {}, int index = -1);
    Prop<std::string> Caption{this, PropId::Caption};
    Prop<bool> Checked{this, PropId::Checked, false};
    Prop<std::string> Shortcut{this, PropId::Shortcut};  // e.g. "Ctrl+O"
    Prop<bool> WindowList{this, PropId::WindowList, false};
    Menu* parentMenu() const;
    std::vector<Menu*> children() const;
    bool isContainer() const override { return true; }
};

}  // namespace vrx::ui
