#pragma once
// The base of every control and of forms.
//
// Geometry is in twips (1440 per inch, 15 per pixel at 96 dpi), relative to the control's
// container: the form, or a Frame, PictureBox or TabStrip.
//
// Events common to all controls. Each accepts several handlers, run in registration order;
// a handler may take the listed arguments or none.
//   onClick(Origin), onDblClick(Origin)
//   onGotFocus(), onLostFocus()                      no origin
//   onValidate(bool& cancel)                         cancel keeps the focus on the control
//   onKeyPress(int& ascii)                           set ascii to 0 to swallow the key
//   onKeyDown(int& keyCode, int shift), onKeyUp(int& keyCode, int shift)
//   onMouseMove(int button, int shift, double x, double y)     no origin; x, y in twips
//   onMouseDown(...), onMouseUp(...)                  same arguments
//
// Focus rules: the form keeps one focused control. When the focus moves (SetFocus,
// userFocus, a click on a control that takes the focus) the control losing it raises
// Validate first (when the control gaining it has CausesValidation); a Validate that sets
// cancel keeps the focus where it was and the move (and the click) does not happen.
// Otherwise LostFocus is raised on the old control and GotFocus on the new one.
// Enter (KeyPress 13) raises KeyPress, then the control's Validate (windows do not call
// their Validate from KeyPress themselves).
//
// Typing: every text the user gives a text box or an editable combo box counts as one
// typing, even one that leaves the same text; Enter or the focus leaving confirms what
// was typed since the last confirmation (before the control's Validate runs).
//
// The user* helpers act as the user would: they do nothing and return false when the
// control cannot take input (itself or a container disabled or hidden).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Prop.h"

namespace vrx::ui {

class Form;
class FormRegistry;
class Control;

enum class ControlKind {
    Form, MDIForm, TextBox, Label, CommandButton, CheckBox, OptionButton, ComboBox, ListBox,
    Frame, PictureBox, Shape, Line, Timer, Menu, TreeView, ProgressBar, TabStrip, Slider, UpDown, Grid,
};
const char* kindName(ControlKind k);

// Mouse buttons and shift states as the classic events give them.
enum MouseButton : int { vbLeftButton = 1, vbRightButton = 2, vbMiddleButton = 4 };
enum ShiftState : int { vbShiftMask = 1, vbCtrlMask = 2, vbAltMask = 4 };
// Key codes for KeyDown/KeyUp (letters and digits are their upper-case ASCII codes).
enum KeyCode : int {
    vbKeyBack = 8, vbKeyTab = 9, vbKeyReturn = 13, vbKeyShift = 16, vbKeyControl = 17, vbKeyEscape = 27,
    vbKeySpace = 32, vbKeyPageUp = 33, vbKeyPageDown = 34, vbKeyEnd = 35, vbKeyHome = 36,
    vbKeyLeft = 37, vbKeyUp = 38, vbKeyRight = 39, vbKeyDown = 40, vbKeyInsert = 45, vbKeyDelete = 46,
    vbKeyF1 = 112,
};

// A change notification: the property (or request) and, for items, cells and nodes,
// where it happened.
struct Change {
    PropId id;
    int a = -1;                  // item index, grid row, node index, z-order position...
    int b = -1;                  // grid column, node property (as int(PropId))
    const void* item = nullptr;  // the tree Node for PropId::Node / Nodes
};

// The Qt host (or a test) observes every control of a registry through one observer.
class UiObserver {
public:
    virtual ~UiObserver() = default;
    virtual void changed(Control& c, const Change& change) = 0;
    // Called from the base constructor: the control is not complete yet; do not read it now.
    virtual void created(Control&) {}
    // Called from the base destructor: use the reference only as a key.
    virtual void destroyed(Control&) {}
};

class Control : public PropOwner {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    ControlKind kind() const { return kind_; }
    // The form the control lives on (a form returns itself).
    Form& form() const { return *form_; }
    // The container: a Frame, PictureBox, TabStrip or, for menus, the parent menu;
    // nullptr when the control sits directly on its form (and for forms).
    Control* container() const { return container_; }
    void setContainer(Control* c);
    virtual bool isContainer() const { return false; }
    // Whether the control takes the focus when clicked or tabbed to.
    virtual bool canFocus() const { return false; }
    // Enabled and Visible, with every container up to the form.
    bool interactive() const;
    bool hasFocus() const;

    const std::string Name;
    const int Index;  // index in its control array, -1 when not in one

    Prop<int> Left{this, PropId::Left, 0};
    Prop<int> Top{this, PropId::Top, 0};
    Prop<int> Width{this, PropId::Width, 1215};
    Prop<int> Height{this, PropId::Height, 375};
    Prop<bool> Enabled{this, PropId::Enabled, true};
    Prop<bool> Visible{this, PropId::Visible, true};
    Prop<Color> BackColor{this, PropId::BackColor, colors::ButtonFace};
    Prop<Color> ForeColor{this, PropId::ForeColor, colors::ButtonText};
    Prop<std::string> ToolTipText{this, PropId::ToolTipText};
    Prop<std::string> Tag{this, PropId::Tag};
    Prop<bool> FontBold{this, PropId::FontBold, false};
    Prop<bool> FontItalic{this, PropId::FontItalic, false};
    Prop<bool> FontUnderline{this, PropId::FontUnderline, false};
    Prop<double> FontSize{this, PropId::FontSize, 8.25};
    Prop<std::string> FontName{this, PropId::FontName, "MS Sans Serif"};
    Prop<int> TabIndex{this, PropId::TabIndex, 0};
    Prop<bool> TabStop{this, PropId::TabStop, true};
    Prop<bool> CausesValidation{this, PropId::CausesValidation, true};
    Prop<int> MousePointer{this, PropId::MousePointer, 0};

    // Moves the focus here (program-caused); false when a Validate kept it elsewhere
    // or the control cannot take the focus.
    bool SetFocus();
    // Sets geometry in one call; a negative width or height leaves it unchanged.
    void Move(int left, int top, int width = -1, int height = -1);
    // 0 brings the control (or form) to the front, 1 sends it to the back.
    void ZOrder(int position = 0);
    void Refresh() {}

    // Handler registration (several handlers per event).
    template <class F> void onClick(F f) { click_.add(std::move(f)); }
    template <class F> void onDblClick(F f) { dblClick_.add(std::move(f)); }
    template <class F> void onGotFocus(F f) { gotFocus_.add(std::move(f)); }
    template <class F> void onLostFocus(F f) { lostFocus_.add(std::move(f)); }
    template <class F> void onValidate(F f) { validate_.add(std::move(f)); }
    template <class F> void onKeyPress(F f) { keyPress_.add(std::move(f)); }
    template <class F> void onKeyDown(F f) { keyDown_.add(std::move(f)); }
    template <class F> void onKeyUp(F f) { keyUp_.add(std::move(f)); }
    template <class F> void onMouseMove(F f) { mouseMove_.add(std::move(f)); }
    template <class F> void onMouseDown(F f) { mouseDown_.add(std::move(f)); }
    template <class F> void onMouseUp(F f) { mouseUp_.add(std::move(f)); }

    // Run the handlers directly (program code calling an event procedure).
    void raiseClick(Origin origin = Origin::Program) { click_.raise(origin); }
    void raiseDblClick(Origin origin = Origin::Program) { dblClick_.raise(origin); }
    void raiseGotFocus() { gotFocus_.raise(); }
    void raiseLostFocus() { lostFocus_.raise(); }
    // Returns cancel.
    bool raiseValidate() {
        bool cancel = false;
        validate_.raise(cancel);
        return cancel;
    }
    // Returns the key after the handlers (0 when swallowed).
    int raiseKeyPress(int ascii) {
        keyPress_.raise(ascii);
        return ascii;
    }
    int raiseKeyDown(int keyCode, int shift = 0) {
        keyDown_.raise(keyCode, shift);
        return keyCode;
    }
    int raiseKeyUp(int keyCode, int shift = 0) {
        keyUp_.raise(keyCode, shift);
        return keyCode;
    }
    void raiseMouseMove(int button = 0, int shift = 0, double x = 0, double y = 0) { mouseMove_.raise(button, shift, x, y); }
    void raiseMouseDown(int button = vbLeftButton, int shift = 0, double x = 0, double y = 0) { mouseDown_.raise(button, shift, x, y); }
    void raiseMouseUp(int button = vbLeftButton, int shift = 0, double x = 0, double y = 0) { mouseUp_.raise(button, shift, x, y); }

    // --- what the user does (tests and the Qt host) ---
    // A click: takes the focus first when the control can (Validate of the old control may
    // cancel the click), then the kind's click behaviour (a check box toggles, an option
    // becomes selected...) and Click(User).
    virtual bool userClick();
    bool userDblClick();
    // Focus arrives here; see the focus rules above.
    bool userFocus();
    // Focus leaves to nowhere on this form: Validate, then LostFocus. False when cancelled.
    bool userBlur();
    // A key typed while the control has the focus: KeyPress, then for Enter (13) Validate.
    // Returns the key after the KeyPress handlers (0 when swallowed).
    int userKeyPress(int ascii);
    // Focus here, then Enter.
    bool userEnter();
    // KeyDown/KeyUp (the form's first with KeyPreview); returns the key code left by the
    // handlers, 0 when swallowed or the control takes no input.
    int userKeyDown(int keyCode, int shift = 0);
    int userKeyUp(int keyCode, int shift = 0);
    bool userMouseMove(double x = 0, double y = 0, int button = 0, int shift = 0);
    bool userMouseDown(int button = vbLeftButton, double x = 0, double y = 0, int shift = 0);
    bool userMouseUp(int button = vbLeftButton, double x = 0, double y = 0, int shift = 0);

    // The user's typings so far, and that count as it stood at the last confirmation
    // and at the one before it (a confirmation with nothing typed since the last one
    // changes neither).
    uint64_t typings() const { return typings_; }
    uint64_t confirmedTypings() const { return confirmed_; }
    uint64_t confirmedTypingsBefore() const { return confirmedBefore_; }

    // PropOwner
    void propertySet(PropId id, Origin origin, bool changed) override;
    void propertyNotify(PropId id) override;

    // Sends a change to the observer (used by the kinds for items, cells, requests).
    void notify(const Change& change);

protected:
    // parent: the form, a container control, or (for menus) the parent menu.
    Control(ControlKind kind, Control& parent, std::string name, int index);
    // For forms: the control is its own form.
    Control(ControlKind kind, Form* self, std::string name);
    // Event rule of a property set; the base notifies the observer when changed.
    virtual void onPropertySet(PropId id, Origin origin, bool changed) {}
    // A user's click after the focus rule: the kind's own behaviour; raises Click(User).
    virtual void userClickAction() { raiseClick(Origin::User); }
    // The user gave the control's text (a kind with a typed text calls it).
    void userTyped() { ++typings_; }

private:
    // Enter, or the focus leaving: what was typed since the last confirmation is confirmed.
    void confirmTyping() {
        if (confirmed_ == typings_) return;
        confirmedBefore_ = confirmed_;
        confirmed_ = typings_;
    }

    friend class Form;
    ControlKind kind_;
    Form* form_;
    Control* container_;

    Event<Origin> click_, dblClick_;
    Event<> gotFocus_, lostFocus_;
    Event<bool&> validate_;
    Event<int&> keyPress_;
    Event<int&, int> keyDown_, keyUp_;
    Event<int, int, double, double> mouseMove_, mouseDown_, mouseUp_;
    uint64_t typings_ = 0, confirmed_ = 0, confirmedBefore_ = 0;
};

}  // namespace vrx::ui
