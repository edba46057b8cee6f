/*
 * Implements the form lifecycle, focus moves with validation, the MDI main window and the registry
 * that tracks every form and timer. Each Form adds itself to its registry when constructed and
 * removes itself when destroyed, while its controls register with it through registerControl; the
 * observer, when set, hears each creation. Load and Unload flip the loaded flag, notify
 * PropId::Loaded and then reschedule each Timer of the form, so timers follow the loaded state.
 * The registry holds the active form and the first MDIForm, and attaches each timer to whichever
 * scheduler is plugged in.
 */
#include "ui/Form.h"

#include <algorithm>

#include "ui/Controls.h"
#include "ui/Timer.h"

namespace vrx::ui {

Form::Form(FormRegistry& registry, std::string name) : Form(registry, std::move(name), ControlKind::Form) {}

Form::Form(FormRegistry& registry, std::string name, ControlKind kind)
    : Control(kind, this, std::move(name)), registry_(registry) {
    // These defaults are set before the form registers, so the observer's created call sees a
    // hidden 4800 by 3600 twip form.
    Visible.setNoEvent(false);
    Width.setNoEvent(4800);
    Height.setNoEvent(3600);
    registry_.add(this);
    if (UiObserver* o = registry_.observer()) o->created(*this);
}

Form::~Form() {
    // Controls created at run time go first, while the form's bookkeeping is still whole.
    while (!owned_.empty()) owned_.pop_back();
    if (UiObserver* o = registry_.observer()) o->destroyed(*this);
    // Removing the form also clears the registry's active and MDI pointers when they point here.
    registry_.remove(this);
}

void Form::registerControl(Control* c) {
    controls_.push_back(c);
    if (UiObserver* o = registry_.observer()) o->created(*c);
}

void Form::unregisterControl(Control* c) {
    auto it = std::find(controls_.begin(), controls_.end(), c);
    if (it != controls_.end()) controls_.erase(it);
    // Clearing focused_ keeps ActiveControl from pointing at a control that is no longer
    // registered.
    if (focused_ == c) focused_ = nullptr;
}

Control* Form::find(std::string_view name, int index) const {
    // The search runs in creation order; the default index -1 matches only controls whose Index is
    // -1, so an array element must be looked up with its index.
    for (Control* c : controls_)
        if (c->Name == name && c->Index == index) return c;
    return nullptr;
}

std::vector<Menu*> Form::menus() const {
    std::vector<Menu*> v;
    for (Control* c : controls_)
        if (c->kind() == ControlKind::Menu && c->container() == nullptr) v.push_back(static_cast<Menu*>(c));
    return v;
}

void Form::updateTimers() {
    // Copy: a scheduler never adds controls, but stay safe against handlers that do.
    std::vector<Control*> list = controls_;
    for (Control* c : list)
        if (c->kind() == ControlKind::Timer) static_cast<Timer*>(c)->reschedule();
}

void Form::Load() {
    if (loaded_) return;
    loaded_ = true;
    notify({PropId::Loaded});
    updateTimers();
    load_.raise();
}

bool Form::Unload(Origin origin) {
    // Unloading a form that is not loaded only hides it and succeeds.
    if (!loaded_) {
        if (Visible) Hide();
        return true;
    }
    // An Unload called from a QueryUnload or Unload handler returns false rather than re-entering.
    if (unloading_) return false;
    unloading_ = true;
    bool cancel = false;
    // User origin gives unload mode 0 (control menu), program origin 1 (code); Unload handlers are
    // skipped once QueryUnload cancelled.
    queryUnload_.raise(cancel, origin == Origin::User ? vbFormControlMenu : vbFormCode);
    if (!cancel) unload_.raise(cancel);
    unloading_ = false;
    if (cancel) return false;
    Hide();
    focused_ = nullptr;
    loaded_ = false;
    notify({PropId::Loaded});
    updateTimers();
    return true;
}

void Form::Show(bool modal) {
    Load();
    if (!loaded_) return;  // a Load handler unloaded the form
    Visible = true;
    registry_.setActive(this);
    // On a form already modal, Show(true) only shows and activates it.
    if (modal && !modal_) {
        modal_ = true;
        notify({PropId::Modal, 1});
        registry_.runModal(*this);
        modal_ = false;
        notify({PropId::Modal, 0});
    }
}

void Form::Hide() { Visible = false; }

void Form::userActivate() { registry_.setActive(this); }

void Form::onPropertySet(PropId id, Origin origin, bool changed) {
    if (!changed) return;
    if (id == PropId::Visible) {
        // Setting Visible on an unloaded form loads it; hiding the active form leaves no active
        // form.
        if (Visible && !loaded_) Load();
        if (!Visible && registry_.ActiveForm() == this) registry_.setActive(nullptr);
    } else if (id == PropId::Width || id == PropId::Height || id == PropId::WindowState) {
        resize_.raise();
    }
}

bool Form::moveFocus(Control* to) {
    if (to == focused_) return true;
    Control* old = focused_;
    if (old) old->confirmTyping();
    // Validate runs only when focus leaves a control, no validation is already running, and the
    // target is null or has CausesValidation. Example: if a Validate handler moves the focus to C,
    // moveFocus(B) returns false because B is not C.
    if (old && !validating_ && (!to || to->CausesValidation)) {
        validating_ = true;
        bool cancel = old->raiseValidate();
        validating_ = false;
        if (cancel) return false;
        if (focused_ != old) return focused_ == to;  // a handler moved the focus itself
    }
    // focused_ is null while LostFocus runs, so handlers see no active control.
    focused_ = nullptr;
    if (old) old->raiseLostFocus();
    focused_ = to;
    if (to) {
        to->notify({PropId::Focus});
        to->raiseGotFocus();
    }
    return true;
}

bool Form::blur(Control& c) {
    if (focused_ != &c) return true;
    c.confirmTyping();
    // Unlike moveFocus, Validate runs regardless of CausesValidation, and a handler that moved the
    // focus elsewhere counts as success.
    if (!validating_) {
        validating_ = true;
        bool cancel = c.raiseValidate();
        validating_ = false;
        if (cancel) return false;
        if (focused_ != &c) return true;
    }
    focused_ = nullptr;
    c.raiseLostFocus();
    return true;
}

// ---- MDIForm

MDIForm::MDIForm(FormRegistry& registry, std::string name) : Form(registry, std::move(name), ControlKind::MDIForm) {
    if (!registry.mdi_) registry.mdi_ = this;  // set here, once the object is an MDIForm
    MDIChild.setNoEvent(false);
    BackColor.setNoEvent(colors::ApplicationWorkspace);
    Width.setNoEvent(12000);
    Height.setNoEvent(9000);
}

void MDIForm::Arrange(int arrangement) {
    lastArrange_ = arrangement;
    notify({PropId::Arrange, arrangement});
}

Form* MDIForm::ActiveForm() const { return registry().ActiveForm(); }

std::vector<Form*> MDIForm::children() const {
    std::vector<Form*> v;
    for (Form* f : registry().forms())
        if (f != this && f->kind() == ControlKind::Form && f->MDIChild) v.push_back(f);
    return v;
}

// ---- FormRegistry

FormRegistry::~FormRegistry() {
    if (scheduler_)
        for (Timer* t : timers_) scheduler_->detach(*t);
}

Form* FormRegistry::find(std::string_view name) const {
    for (Form* f : forms_)
        if (f->Name == name) return f;
    return nullptr;
}

void FormRegistry::add(Form* f) {
    forms_.push_back(f);
}

void FormRegistry::remove(Form* f) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
    if (active_ == f) active_ = nullptr;
    if (mdi_ == f) mdi_ = nullptr;
}

void FormRegistry::setActive(Form* f) {
    // An MDIForm never becomes active; passing one leaves the current active form unchanged.
    if (f && f->kind() == ControlKind::MDIForm) return;
    if (f == active_) return;
    Form* old = active_;
    active_ = f;
    if (old) old->deactivate_.raise();
    // Activate is skipped when a Deactivate handler has already changed the active form.
    if (f && active_ == f) f->activate_.raise();
}

void FormRegistry::setScheduler(TimerScheduler* s) {
    // Setting the current scheduler again does nothing, so timers are not detached and reattached.
    if (s == scheduler_) return;
    if (scheduler_)
        for (Timer* t : timers_) scheduler_->detach(*t);
    scheduler_ = s;
    if (scheduler_)
        for (Timer* t : timers_) scheduler_->attach(*t);
}

void FormRegistry::addTimer(Timer* t) {
    timers_.push_back(t);
    if (scheduler_) scheduler_->attach(*t);
}

void FormRegistry::removeTimer(Timer* t) {
    if (scheduler_) scheduler_->detach(*t);
    timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end());
}

void FormRegistry::runModal(Form& f) {
    // With no runner the modal Show returns at once.
    if (modalRunner_) modalRunner_(f);
}

}  // namespace vrx::ui
