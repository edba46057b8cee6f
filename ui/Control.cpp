/*
 * Implements the behaviour shared by every control and form. A child control takes its form from
 * its parent and registers with it on construction; on destruction it unregisters and reports
 * itself to the registry's observer. Each user* entry point first checks interactive(). Focus
 * changes go through the form's moveFocus or blur. Keys go to the form before the control when the
 * form has KeyPreview. Every property set passes through propertySet, which notifies the observer
 * on a real change before the kind's onPropertySet rule runs.
 */
#include "ui/Control.h"

#include "ui/Controls.h"
#include "ui/Form.h"

namespace vrx::ui {

// Returns "?" only for a value outside the enumeration, such as an int cast to ControlKind.
const char* kindName(ControlKind k) {
    switch (k) {
        case ControlKind::Form: return "Form";
        case ControlKind::MDIForm: return "MDIForm";
        case ControlKind::TextBox: return "TextBox";
        case ControlKind::Label: return "Label";
        case ControlKind::CommandButton: return "CommandButton";
        case ControlKind::CheckBox: return "CheckBox";
        case ControlKind::OptionButton: return "OptionButton";
        case ControlKind::ComboBox: return "ComboBox";
        case ControlKind::ListBox: return "ListBox";
        case ControlKind::Frame: return "Frame";
        case ControlKind::PictureBox: return "PictureBox";
        case ControlKind::Shape: return "Shape";
        case ControlKind::Line: return "Line";
        case ControlKind::Timer: return "Timer";
        case ControlKind::Menu: return "Menu";
        case ControlKind::TreeView: return "TreeView";
        case ControlKind::ProgressBar: return "ProgressBar";
        case ControlKind::TabStrip: return "TabStrip";
        case ControlKind::Slider: return "Slider";
        case ControlKind::UpDown: return "UpDown";
        case ControlKind::Grid: return "Grid";
    }
    return "?";
}

static bool isFormKind(ControlKind k) { return k == ControlKind::Form || k == ControlKind::MDIForm; }

// form_ comes from the parent's form, so a control nested in a Frame still reaches its form
// directly; a form as parent leaves container_ null.
Control::Control(ControlKind kind, Control& parent, std::string name, int index)
    : Name(std::move(name)),
      Index(index),
      kind_(kind),
      form_(&parent.form()),
      container_(isFormKind(parent.kind()) ? nullptr : &parent) {
    form_->registerControl(this);
}

// A form is its own form_ and does not register with itself.
Control::Control(ControlKind kind, Form* self, std::string name)
    : Name(std::move(name)), Index(-1), kind_(kind), form_(self), container_(nullptr) {}

Control::~Control() {
    // Only a form has form_ equal to this, so only a form skips unregistering and the destroyed
    // notification.
    if (static_cast<Control*>(form_) != this) {
        form_->unregisterControl(this);
        if (UiObserver* o = form_->registry_.observer()) o->destroyed(*this);
    }
}

void Control::setContainer(Control* c) {
    // The form check comes first, so passing the form means the same as passing nullptr; passing
    // this or the current container changes nothing and sends no notification.
    if (c && isFormKind(c->kind())) c = nullptr;
    if (c == container_ || c == this) return;
    container_ = c;
    notify({PropId::Container});
}

bool Control::interactive() const {
    // container_ stops below the form, so the form's Enabled is checked on its own afterwards; the
    // form's Visible is not checked.
    for (const Control* c = this; c; c = c->container_)
        if (!c->Enabled || !c->Visible) return false;
    if (static_cast<const Control*>(form_) != this && !form_->Enabled) return false;
    return true;
}

bool Control::hasFocus() const { return form_->focused_ == this; }

bool Control::SetFocus() {
    if (!canFocus() || !interactive()) return false;
    return form_->moveFocus(this);
}

void Control::Move(int left, int top, int width, int height) {
    Left = left;
    Top = top;
    if (width >= 0) Width = width;
    if (height >= 0) Height = height;
}

// Keeps no z-order state here: the position goes to the observer in Change::a.
void Control::ZOrder(int position) { notify({PropId::ZOrder, position}); }

bool Control::userClick() {
    if (!interactive()) return false;
    // A focusable control must win the focus first; if the old control's Validate cancels, the
    // kind's click action never runs.
    if (canFocus() && !form_->moveFocus(this)) return false;
    userClickAction();
    return true;
}

bool Control::userDblClick() {
    if (!interactive()) return false;
    raiseDblClick(Origin::User);
    return true;
}

bool Control::userFocus() {
    if (!canFocus() || !interactive()) return false;
    return form_->moveFocus(this);
}

// Not gated on interactive(), so a disabled control can still give up the focus.
bool Control::userBlur() { return form_->blur(*this); }

// Enter validates every field except a multi-line text box, where it starts a new line.
static bool enterValidates(const Control& c) {
    if (c.kind() == ControlKind::TextBox) return !static_cast<const TextBox&>(c).MultiLine;
    return true;
}

int Control::userKeyPress(int ascii) {
    if (!interactive()) return 0;
    const int typed = ascii;
    // The form's handlers see the key first; when they swallow it (0), the control's own KeyPress
    // handlers are skipped.
    if (static_cast<Control*>(form_) != this && form_->KeyPreview) ascii = form_->raiseKeyPress(ascii);
    if (ascii != 0) ascii = raiseKeyPress(ascii);
    // Tests the key as typed, not the one left by handlers, so an Enter swallowed to 0 still
    // confirms typing and raises Validate; Validate's cancel result is ignored here.
    if (typed == 13 && enterValidates(*this)) {
        confirmTyping();
        raiseValidate();
    }
    return ascii;
}

bool Control::userEnter() {
    // A focusable control is tested through userFocus, a non-focusable one only by the
    // interactive() check below.
    if (canFocus() && !userFocus()) return false;
    if (!interactive()) return false;
    userKeyPress(13);
    return true;
}

int Control::userKeyDown(int keyCode, int shift) {
    if (!interactive()) return 0;
    if (static_cast<Control*>(form_) != this && form_->KeyPreview) keyCode = form_->raiseKeyDown(keyCode, shift);
    if (keyCode != 0) keyCode = raiseKeyDown(keyCode, shift);
    return keyCode;
}

int Control::userKeyUp(int keyCode, int shift) {
    if (!interactive()) return 0;
    if (static_cast<Control*>(form_) != this && form_->KeyPreview) keyCode = form_->raiseKeyUp(keyCode, shift);
    if (keyCode != 0) keyCode = raiseKeyUp(keyCode, shift);
    return keyCode;
}

bool Control::userMouseMove(double x, double y, int button, int shift) {
    if (!interactive()) return false;
    // User helpers take (x, y, button, shift); the events take (button, shift, x, y).
    raiseMouseMove(button, shift, x, y);
    return true;
}

bool Control::userMouseDown(int button, double x, double y, int shift) {
    if (!interactive()) return false;
    raiseMouseDown(button, shift, x, y);
    return true;
}

bool Control::userMouseUp(int button, double x, double y, int shift) {
    if (!interactive()) return false;
    raiseMouseUp(button, shift, x, y);
    return true;
}

void Control::propertySet(PropId id, Origin origin, bool changed) {
    // The observer sees the change before any event that the kind's rule raises.
    if (changed) notify({id});
    onPropertySet(id, origin, changed);
}

void Control::propertyNotify(PropId id) { notify({id}); }

void Control::notify(const Change& change) {
    if (UiObserver* o = form_->registry_.observer()) o->changed(*this, change);
}

}  // namespace vrx::ui

