/*
 * Implements the concrete control kinds on top of Control. Constructors set kind-specific default
 * sizes and colours without raising events. acceptValue rejects or clamps incoming values, and
 * onPropertySet reacts to accepted sets by raising Change or Click. It also keeps dependent
 * properties consistent: selection, list index and selected tab. The user* methods check
 * interactive() and take the focus through userFocus, so a cancelling Validate stops them. They
 * then set a property with Origin::User. Typed text goes through typeKeys, so each character
 * passes the KeyPress chain.
 */
#include "ui/Controls.h"

#include <algorithm>
#include <cctype>

#include "ui/Form.h"

namespace vrx::ui {

namespace {

// Decodes UTF-8 into code points (a stray byte stands for itself).
std::vector<int> codePoints(const std::string& s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Lead byte picks the length: 110xxxxx gives 2, 1110xxxx 3, 11110xxx 4; any other byte of
        // 0x80 or more is taken alone. Example: 0xC3 0xA9 gives len 2, cp 0x03, then (0x03 << 6) |
        // 0x29 = 0xE9.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the string falls back to the single lead byte.
        if (i + len > s.size()) len = 1;
        int cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (d & 0x3F);
        }
        // A byte that is not a continuation (10xxxxxx) abandons the sequence: the lead byte stands
        // for itself and decoding resumes at the next byte.
        if (!ok) { len = 1; cp = c; }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Inverse of codePoints for the 1- to 4-byte ranges; 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& s, int cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What the user's typing leaves: every key through KeyPress (0 drops it), at most maxLen
// characters when maxLen > 0.
std::string typeKeys(Control& c, const std::string& text, int maxLen) {
    // Each code point goes through userKeyPress, so it also gets the form's KeyPreview and Enter
    // validation. A handler may replace the key, and the replacement is what gets appended.
    // Swallowed keys do not count toward maxLen. Once maxLen is reached, later keys raise no
    // KeyPress: with maxLen 3, "abcd" raises KeyPress for a, b and c only.
    std::string out;
    int n = 0;
    for (int cp : codePoints(text)) {
        if (maxLen > 0 && n >= maxLen) break;
        int k = c.userKeyPress(cp);
        if (k == 0) continue;
        appendUtf8(out, k);
        ++n;
    }
    return out;
}

std::string lower(std::string s) {
    // Byte-wise std::tolower; in the C locale only ASCII letters change, so multibyte UTF-8 bytes
    // are left alone.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

int clampInt(int v, int a, int b) {
    // Orders the bounds first because std::clamp needs lo <= hi, which lets Min exceed Max:
    // clampInt(12, 10, 0) is 10.
    int lo = std::min(a, b), hi = std::max(a, b);
    return std::clamp(v, lo, hi);
}

}  // namespace

// ---- TextBox

TextBox::TextBox(Control& parent, std::string name, int index) : Control(ControlKind::TextBox, parent, std::move(name), index) {
    // setNoEvent gives the kind's defaults without notifying or raising events.
    BackColor.setNoEvent(colors::WindowBackground);
    ForeColor.setNoEvent(colors::WindowText);
    Height.setNoEvent(315);
}

bool TextBox::acceptValue(PropId id, int& v) {
    const int len = static_cast<int>(Text().size());
    // Lengths are in bytes of Text. SelLength is limited to what remains after SelStart: with
    // "hello" and SelStart 3, a SelLength of 10 becomes 2. Negative MaxLength, Width or Height are
    // refused.
    if (id == PropId::SelStart) v = std::clamp(v, 0, len);
    else if (id == PropId::SelLength) v = std::clamp(v, 0, len - SelStart);
    else if (id == PropId::MaxLength || id == PropId::Width || id == PropId::Height) return v >= 0;
    return true;
}

void TextBox::onPropertySet(PropId id, Origin origin, bool changed) {
    // Counts as a typing before the changed test, so a user set that leaves the same text still
    // counts.
    if (id == PropId::Text && origin == Origin::User) userTyped();
    if (id != PropId::Text || !changed) return;
    const int len = static_cast<int>(Text().size());
    // A shorter text pulls the selection back inside it without events; Change is raised only when
    // the text really changed.
    if (SelStart > len) SelStart.setNoEvent(len);
    if (SelStart + SelLength > len) SelLength.setNoEvent(len - SelStart);
    change_.raise(origin);
}

std::string TextBox::SelText() const {
    const std::string& t = Text;
    // Clamps again in size_t so a stale selection yields a shorter or empty string instead of
    // throwing from substr.
    size_t start = std::min<size_t>(SelStart, t.size());
    return t.substr(start, std::min<size_t>(SelLength, t.size() - start));
}

void TextBox::setSelText(const std::string& s, Origin origin) {
    std::string t = Text;
    size_t start = std::min<size_t>(SelStart, t.size());
    size_t len = std::min<size_t>(SelLength, t.size() - start);
    // Example: "hello" with SelStart 1 and SelLength 3, replaced by "XY", gives "hXYo" with the
    // caret at 3.
    t.replace(start, len, s);
    // Text is set before SelStart so the new caret is checked against the new length.
    Text.set(t, origin);
    SelStart = static_cast<int>(start + s.size());
    SelLength = 0;
}

bool TextBox::userType(const std::string& text) {
    if (Locked || !interactive()) return false;
    if (!userFocus()) return false;
    // The typed text replaces the whole Text rather than being inserted at the caret, and
    // MaxLength bounds the characters typed.
    std::string typed = typeKeys(*this, text, MaxLength);
    Text.set(typed, Origin::User);
    SelStart = static_cast<int>(Text().size());
    SelLength = 0;
    return true;
}

// ---- Label, CommandButton

Label::Label(Control& parent, std::string name, int index) : Control(ControlKind::Label, parent, std::move(name), index) {
    Height.setNoEvent(255);
}

CommandButton::CommandButton(Control& parent, std::string name, int index)
    : Control(ControlKind::CommandButton, parent, std::move(name), index) {}

// ---- CheckBox

CheckBox::CheckBox(Control& parent, std::string name, int index) : Control(ControlKind::CheckBox, parent, std::move(name), index) {
    Height.setNoEvent(255);
}

bool CheckBox::acceptValue(PropId id, int& v) {
    // Values outside vbUnchecked..vbGrayed are refused.
    if (id == PropId::Value) return v >= vbUnchecked && v <= vbGrayed;
    return true;
}

void CheckBox::onPropertySet(PropId id, Origin origin, bool changed) {
    // Any real change raises Click with its origin, so a program set of Value raises Click too.
    if (id == PropId::Value && changed) raiseClick(origin);
}

// Only vbChecked goes to vbUnchecked; both unchecked and grayed become checked.
void CheckBox::userClickAction() { Value.set(Value == vbChecked ? vbUnchecked : vbChecked, Origin::User); }

// ---- OptionButton

OptionButton::OptionButton(Control& parent, std::string name, int index)
    : Control(ControlKind::OptionButton, parent, std::move(name), index) {
    Height.setNoEvent(255);
}

void OptionButton::onPropertySet(PropId id, Origin origin, bool changed) {
    // Only a set to true acts. Other option buttons of the same form and container are cleared
    // without events, so only this one raises Click.
    if (id != PropId::Value || !changed || !Value) return;
    for (Control* c : form().controls())
        if (c != this && c->kind() == ControlKind::OptionButton && c->container() == container())
            static_cast<OptionButton*>(c)->Value.setNoEvent(false);
    raiseClick(origin);
}

void OptionButton::userClickAction() { Value.set(true, Origin::User); }

// ---- ListControl, ComboBox, ListBox

ListControl::ListControl(ControlKind kind, Control& parent, std::string name, int index)
    : Control(kind, parent, std::move(name), index) {
    BackColor.setNoEvent(colors::WindowBackground);
    ForeColor.setNoEvent(colors::WindowText);
}

// For a ListBox or a Style 2 combo, Text must name an item.
static bool textIsSelection(const ListControl& c) { return c.kind() == ControlKind::ListBox || c.Style == 2; }

bool ListControl::acceptValue(PropId id, int& v) {
    // -1 means no selection; anything else must be an existing item index.
    if (id == PropId::ListIndex) return v >= -1 && v < ListCount();
    return true;
}

bool ListControl::acceptValue(PropId id, std::string& v) {
    // Matching is case-insensitive through findExact.
    if (id == PropId::Text && textIsSelection(*this)) return findExact(v) >= 0;
    return true;
}

void ListControl::onPropertySet(PropId id, Origin origin, bool changed) {
    if (id == PropId::ListIndex) {
        // Text follows the selection without events; Click comes even when ListIndex was set to
        // its current value.
        Text.setNoEvent(ListIndex >= 0 ? items_[ListIndex].text : std::string());
        raiseClick(origin);  // also when set to the index it already had
    } else if (id == PropId::Text && textIsSelection(*this)) {
        int i = findExact(Text);
        // Also selects when the text is unchanged but ListIndex no longer points at its item.
        // Setting "APPLE" with item "apple" selects that item, and Text then becomes "apple".
        if (i >= 0 && (changed || i != ListIndex)) ListIndex.set(i, origin);
    }
}

// Case-insensitive; the first match wins, and -1 means none.
int ListControl::findExact(const std::string& text) const {
    const std::string t = lower(text);
    for (size_t i = 0; i < items_.size(); ++i)
        if (lower(items_[i].text) == t) return static_cast<int>(i);
    return -1;
}

std::string ListControl::itemText(int i) const { return i >= 0 && i < ListCount() ? items_[i].text : std::string(); }

// Out-of-range indices are ignored; renaming the selected item updates Text without events.
void ListControl::setItemText(int i, const std::string& s) {
    if (i < 0 || i >= ListCount()) return;
    items_[i].text = s;
    notify({PropId::Items, i});
    if (i == ListIndex) Text.setNoEvent(s);
}

int32_t ListControl::itemData(int i) const { return i >= 0 && i < ListCount() ? items_[i].data : 0; }

// Item data changes send no notification.
void ListControl::setItemData(int i, int32_t v) {
    if (i >= 0 && i < ListCount()) items_[i].data = v;
}

int ListControl::AddItem(const std::string& text, int index) {
    const int n = ListCount();
    // Accepts -1 (append or sorted place) or 0..n; anything else adds nothing and returns -1.
    if (index < -1 || index > n) return -1;
    if (index == -1) {
        index = n;
        if (Sorted) {
            const std::string t = lower(text);
            index = 0;
            while (index < n && lower(items_[index].text) <= t) ++index;
        }
    }
    items_.insert(items_.begin() + index, Item{text, 0});
    newIndex_ = index;
    // Shifts the selection so it keeps naming the same item; -1 never shifts.
    if (ListIndex >= index) ListIndex.setNoEvent(ListIndex + 1);
    notify({PropId::Items, index});
    return index;
}

bool ListControl::RemoveItem(int index) {
    if (index < 0 || index >= ListCount()) return false;
    items_.erase(items_.begin() + index);
    if (ListIndex == index) {
        ListIndex.setNoEvent(-1);
        // An editable combo keeps its typed text when its selected item goes; a selection kind
        // clears Text.
        if (textIsSelection(*this)) Text.setNoEvent("");
    } else if (ListIndex > index) {
        ListIndex.setNoEvent(ListIndex - 1);
    }
    // newIndex_ is pulled back to stay a valid index, or -1 once the list is empty.
    if (newIndex_ >= ListCount()) newIndex_ = ListCount() - 1;
    notify({PropId::Items, -1});
    return true;
}

void ListControl::Clear() {
    items_.clear();
    newIndex_ = -1;
    ListIndex.setNoEvent(-1);
    Text.setNoEvent("");
    notify({PropId::Items, -1});
}

bool ListControl::userSelect(int listIndex) {
    if (!interactive() || listIndex < 0 || listIndex >= ListCount()) return false;
    // A cancelling Validate elsewhere stops the selection before ListIndex is set.
    if (!userFocus()) return false;
    ListIndex.set(listIndex, Origin::User);
    return true;
}

ComboBox::ComboBox(Control& parent, std::string name, int index) : ListControl(ControlKind::ComboBox, parent, std::move(name), index) {
    Height.setNoEvent(315);
}

void ComboBox::onPropertySet(PropId id, Origin origin, bool changed) {
    // An editable combo accepts any text. A user set counts as a typing even when unchanged. On a
    // change, ListIndex follows the matching item (or -1) without Click, and Change is raised
    // instead. A Style 2 combo uses the list rules.
    if (id == PropId::Text && Style != 2) {
        if (origin == Origin::User) userTyped();
        if (!changed) return;
        ListIndex.setNoEvent(findExact(Text));
        change_.raise(origin);
        return;
    }
    ListControl::onPropertySet(id, origin, changed);
}

bool ComboBox::userType(const std::string& text) {
    if (Style == 2 || !interactive()) return false;
    if (!userFocus()) return false;
    // No length limit is passed to typeKeys, and the result replaces the whole text.
    Text.set(typeKeys(*this, text, 0), Origin::User);
    return true;
}

ListBox::ListBox(Control& parent, std::string name, int index) : ListControl(ControlKind::ListBox, parent, std::move(name), index) {
    Height.setNoEvent(1200);
}

// ---- containers and drawings

Frame::Frame(Control& parent, std::string name, int index) : Control(ControlKind::Frame, parent, std::move(name), index) {
    Width.setNoEvent(2400);
    Height.setNoEvent(1800);
}

PictureBox::PictureBox(Control& parent, std::string name, int index) : Control(ControlKind::PictureBox, parent, std::move(name), index) {
    Width.setNoEvent(1200);
    Height.setNoEvent(1200);
}

Shape::Shape(Control& parent, std::string name, int index) : Control(ControlKind::Shape, parent, std::move(name), index) {
    BackColor.setNoEvent(colors::WindowBackground);
    Width.setNoEvent(375);
    Height.setNoEvent(375);
}

Line::Line(Control& parent, std::string name, int index) : Control(ControlKind::Line, parent, std::move(name), index) {}

// ---- ProgressBar

ProgressBar::ProgressBar(Control& parent, std::string name, int index) : Control(ControlKind::ProgressBar, parent, std::move(name), index) {
    Width.setNoEvent(2400);
    Height.setNoEvent(255);
}

bool ProgressBar::acceptValue(PropId id, int& v) {
    // Value is held within Min..Max in either order; a Min or Max change re-clamps it without
    // events.
    if (id == PropId::Value) v = clampInt(v, Min, Max);
    return true;
}

void ProgressBar::onPropertySet(PropId id, Origin, bool changed) {
    if (changed && (id == PropId::Min || id == PropId::Max)) Value.setNoEvent(clampInt(Value, Min, Max));
}

// ---- TabStrip

TabStrip::TabStrip(Control& parent, std::string name, int index) : Control(ControlKind::TabStrip, parent, std::move(name), index) {
    Width.setNoEvent(4800);
    Height.setNoEvent(3600);
}

int TabStrip::Tabs_::Add(const std::string& caption, int index) {
    const int n = Count();
    // Tabs are numbered from 1; 0 appends, and an out-of-range index adds nothing and returns 0.
    if (index == 0) index = n + 1;
    if (index < 1 || index > n + 1) return 0;
    captions_.insert(captions_.begin() + (index - 1), caption);
    // SelectedItem 0 means none. The first tab added becomes selected, and an insert at or before
    // the selection shifts it: 3 tabs with 2 selected, then Add at 1, gives 3.
    if (t_.SelectedItem == 0) t_.SelectedItem.setNoEvent(1);
    else if (t_.SelectedItem >= index) t_.SelectedItem.setNoEvent(t_.SelectedItem + 1);
    t_.notify({PropId::Tabs, index});
    return index;
}

bool TabStrip::Tabs_::Remove(int index) {
    if (index < 1 || index > Count()) return false;
    captions_.erase(captions_.begin() + (index - 1));
    // A selection after the removed tab moves down by one. Removing the selected tab keeps its
    // number, which now names the next tab, unless it was last. Example: 3 tabs, 3 selected,
    // remove 3 gives 2.
    if (t_.SelectedItem > Count() || t_.SelectedItem > index) t_.SelectedItem.setNoEvent(std::max(0, t_.SelectedItem - 1));
    // Removing the only tab leaves 0; a zero selection with tabs left becomes 1.
    if (t_.SelectedItem == 0 && Count() > 0) t_.SelectedItem.setNoEvent(1);
    t_.notify({PropId::Tabs, -1});
    return true;
}

void TabStrip::Tabs_::Clear() {
    captions_.clear();
    t_.SelectedItem.setNoEvent(0);
    t_.notify({PropId::Tabs, -1});
}

std::string TabStrip::Tabs_::Caption(int index) const {
    return index >= 1 && index <= Count() ? captions_[index - 1] : std::string();
}

void TabStrip::Tabs_::setCaption(int index, const std::string& caption) {
    if (index < 1 || index > Count()) return;
    captions_[index - 1] = caption;
    t_.notify({PropId::Tabs, index});
}

bool TabStrip::acceptValue(PropId id, int& v) {
    // 0 (none) up to the tab count is accepted.
    if (id == PropId::SelectedItem) return v >= 0 && v <= Tabs.Count();
    return true;
}

void TabStrip::onPropertySet(PropId id, Origin origin, bool changed) {
    if (id == PropId::SelectedItem && changed) raiseClick(origin);
}

bool TabStrip::userSelectTab(int index) {
    if (!interactive() || index < 1 || index > Tabs.Count()) return false;
    if (!userFocus()) return false;
    SelectedItem.set(index, Origin::User);
    return true;
}

// ---- Slider

Slider::Slider(Control& parent, std::string name, int index) : Control(ControlKind::Slider, parent, std::move(name), index) {
    Width.setNoEvent(2400);
    Height.setNoEvent(495);
}

bool Slider::acceptValue(PropId id, int& v) {
    if (id == PropId::Value) v = clampInt(v, Min, Max);
    return true;
}

// Change is withheld while dragging_ so a drag raises it once, from userSlide.
void Slider::onPropertySet(PropId id, Origin origin, bool changed) {
    if (!changed) return;
    if (id == PropId::Min || id == PropId::Max) Value.setNoEvent(clampInt(Value, Min, Max));
    else if (id == PropId::Value && !dragging_) change_.raise(origin);
}

bool Slider::userScroll(int v) {
    if (!interactive()) return false;
    if (!userFocus()) return false;
    // The first scroll of a drag records the start value; each scroll step raises Scroll but no
    // Change.
    if (!dragging_) {
        dragging_ = true;
        dragStart_ = Value;
    }
    Value.set(v, Origin::User);
    scroll_.raise(Origin::User);
    return true;
}

bool Slider::userSlide(int v) {
    if (!interactive()) return false;
    // During a drag the focus was already taken, so it is not requested again.
    if (!dragging_ && !userFocus()) return false;
    const bool wasDragging = dragging_;
    const int before = wasDragging ? dragStart_ : Value();
    dragging_ = true;  // the Change below is raised once, against the value before the move
    Value.set(v, Origin::User);
    dragging_ = false;
    // One Change compares the final value with the value before the drag: scrolling 10 to 15 to 20
    // and then sliding to 20 raises a single Change. A slide back to the start value raises none.
    if (Value != before) change_.raise(Origin::User);
    return true;
}

// ---- UpDown

UpDown::UpDown(Control& parent, std::string name, int index) : Control(ControlKind::UpDown, parent, std::move(name), index) {
    Width.setNoEvent(255);
    Height.setNoEvent(375);
}

bool UpDown::acceptValue(PropId id, int& v) {
    if (id == PropId::Value) v = clampInt(v, Min, Max);
    return true;
}

void UpDown::onPropertySet(PropId id, Origin origin, bool changed) {
    if (!changed) return;
    if (id == PropId::Min || id == PropId::Max) Value.setNoEvent(clampInt(Value, Min, Max));
    else if (id == PropId::Value) change_.raise(origin);
}

bool UpDown::step(int direction) {
    if (!interactive()) return false;
    const int lo = std::min<int>(Min, Max), hi = std::max<int>(Min, Max);
    // Computed in long long so Value plus Increment cannot overflow int before the range check.
    long long v = static_cast<long long>(Value) + static_cast<long long>(direction) * Increment;
    // Past an end, Wrap jumps to the opposite end, otherwise it stops at the end. With range
    // 0..10, Increment 3 and Value 9, a step up gives 0 with Wrap and 10 without. No focus is
    // taken.
    if (v > hi) v = Wrap ? lo : hi;
    if (v < lo) v = Wrap ? hi : lo;
    Value.set(static_cast<int>(v), Origin::User);
    return true;
}

bool UpDown::userUp() { return step(+1); }
bool UpDown::userDown() { return step(-1); }

// ---- Menu

Menu::Menu(Control& parent, std::string name, std::string caption, int index)
    : Control(ControlKind::Menu, parent, std::move(name), index) {
    Caption.setNoEvent(std::move(caption));
}

Menu* Menu::parentMenu() const {
    Control* c = container();
    // Only a Menu container counts; a menu directly on the form has no parent menu.
    return c && c->kind() == ControlKind::Menu ? static_cast<Menu*>(c) : nullptr;
}

std::vector<Menu*> Menu::children() const {
    std::vector<Menu*> v;
    // Children come in the order form().controls() lists them, filtered by container.
    for (Control* c : form().controls())
        if (c->kind() == ControlKind::Menu && c->container() == this) v.push_back(static_cast<Menu*>(c));
    return v;
}

}  // namespace vrx::ui
