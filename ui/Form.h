#pragma once
// Forms, the MDI parent and the registry the host renders from.
//
// A form is created once and lives for the whole run; Load/Unload only change whether it is
// loaded (Load raised again on the next Show after an Unload). Its controls are members of
// the derived class (constructed with the form as parent) or added at run time with add<T>().
//
// Form events (several handlers each):
//   onLoad()                                   first Load() or Show() (again after Unload)
//   onQueryUnload(bool& cancel, int unloadMode)  0 the user closed the window, 1 code
//   onUnload(bool& cancel)                     cancel keeps the form loaded
//   onActivate(), onDeactivate()               the form became / stopped being the active window
//   onResize()
// Show(true) is modal: it returns when the form is hidden or unloaded. Without a host the
// registry's modal runner decides what happens meanwhile (tests script it); with no runner
// Show(true) returns at once, leaving the form shown.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Control.h"

namespace vrx::ui {

class MDIForm;
class Menu;
class Timer;
class TimerScheduler;

enum WindowStateKind : int { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };
enum UnloadMode : int { vbFormControlMenu = 0, vbFormCode = 1 };
enum ArrangeKind : int { vbCascade = 0, vbTileHorizontal = 1, vbTileVertical = 2, vbArrangeIcons = 3 };

class Form : public Control {
public:
    Form(FormRegistry& registry, std::string name);
    ~Form() override;

    Prop<std::string> Caption{this, PropId::Caption};
    Prop<int> WindowState{this, PropId::WindowState, vbNormal};
    Prop<int> BorderStyle{this, PropId::BorderStyle, 2};  // 0 none, 1 fixed single, 2 sizable, 3 fixed dialog, 4 fixed tool
    Prop<bool> MaxButton{this, PropId::MaxButton, true};
    Prop<bool> MinButton{this, PropId::MinButton, true};
    Prop<bool> ControlBox{this, PropId::ControlBox, true};
    // Shown inside the main window (true, the default here) or as a window of its own.
    Prop<bool> MDIChild{this, PropId::MDIChild, true};
    // The form sees KeyPress before its controls do.
    Prop<bool> KeyPreview{this, PropId::KeyPreview, false};
    Prop<std::string> Picture{this, PropId::Picture};
    // A window docked at the main window's left edge (the toolbox): the other child
    // windows are placed, arranged and minimised beside it, never over it.
    bool DockedLeft = false;

    void Load();
    // Runs QueryUnload and Unload; false when a handler cancelled. On success the form is
    // hidden and no longer loaded (its timers stop).
    bool Unload(Origin origin = Origin::Program);
    void Show(bool modal = false);
    void Hide();
    bool Loaded() const { return loaded_; }
    bool isModal() const { return modal_; }
    // Client area in twips (the host may refine it; here the outer size).
    int ScaleWidth() const { return Width; }
    int ScaleHeight() const { return Height; }

    // Creates a control owned by the form (controls created at run time).
    template <class T, class... A>
    T& add(std::string name, Control* container = nullptr, A&&... a) {
        auto p = std::make_unique<T>(container ? *container : static_cast<Control&>(*this), std::move(name), std::forward<A>(a)...);
        T& ref = *p;
        owned_.push_back(std::move(p));
        return ref;
    }
    // Every control of the form in creation order (menus and timers included).
    const std::vector<Control*>& controls() const { return controls_; }
    Control* find(std::string_view name, int index = -1) const;
    template <class T>
    T* findAs(std::string_view name, int index = -1) const {
        return dynamic_cast<T*>(find(name, index));
    }
    // Menus whose parent is the form (the menu bar), in creation order.
    std::vector<Menu*> menus() const;
    Control* ActiveControl() const { return focused_; }
    FormRegistry& registry() const { return registry_; }

    template <class F> void onLoad(F f) { load_.add(std::move(f)); }
    template <class F> void onUnload(F f) { unload_.add(std::move(f)); }
    template <class F> void onQueryUnload(F f) { queryUnload_.add(std::move(f)); }
    template <class F> void onActivate(F f) { activate_.add(std::move(f)); }
    template <class F> void onDeactivate(F f) { deactivate_.add(std::move(f)); }
    template <class F> void onResize(F f) { resize_.add(std::move(f)); }

    // Focus machinery (see Control.h). moveFocus returns false when a Validate cancelled.
    bool moveFocus(Control* to);
    bool blur(Control& c);
    // The user closes the window (its close box): Unload(User).
    bool userClose() { return Unload(Origin::User); }
    // The user makes this window the active one.
    void userActivate();

    bool isContainer() const override { return true; }

protected:
    Form(FormRegistry& registry, std::string name, ControlKind kind);
    void onPropertySet(PropId id, Origin origin, bool changed) override;

private:
    friend class Control;
    friend class FormRegistry;
    void registerControl(Control* c);
    void unregisterControl(Control* c);
    void updateTimers();

    FormRegistry& registry_;
    std::vector<Control*> controls_;
    std::vector<std::unique_ptr<Control>> owned_;
    Control* focused_ = nullptr;
    bool loaded_ = false;
    bool modal_ = false;
    bool unloading_ = false;
    bool validating_ = false;
    Event<> load_, activate_, deactivate_, resize_;
    Event<bool&> unload_;
    Event<bool&, int> queryUnload_;
};

// The main window: menus, child forms, arrangement. Closing it (Unload) ends the program.
class MDIForm : public Form {
public:
    MDIForm(FormRegistry& registry, std::string name);
    // Arranges the child windows: vbCascade 0, vbTileHorizontal 1, vbTileVertical 2.
    void Arrange(int arrangement);
    int lastArrange() const { return lastArrange_; }
    Form* ActiveForm() const;
    // Every form shown inside this window.
    std::vector<Form*> children() const;

private:
    int lastArrange_ = -1;
};

// Every form of the program, for the host to render; also where the timers' scheduler,
// the observer and the modal runner are plugged in. Forms must not outlive their registry.
class FormRegistry {
public:
    FormRegistry() = default;
    FormRegistry(const FormRegistry&) = delete;
    ~FormRegistry();

    const std::vector<Form*>& forms() const { return forms_; }
    Form* find(std::string_view name) const;
    MDIForm* mdi() const { return mdi_; }
    // The active child form (nullptr none).
    Form* ActiveForm() const { return active_; }
    void setActive(Form* f);

    void setObserver(UiObserver* o) { observer_ = o; }
    UiObserver* observer() const { return observer_; }
    // Attaches every existing timer to the new scheduler (and detaches them from the old).
    void setScheduler(TimerScheduler* s);
    TimerScheduler* scheduler() const { return scheduler_; }
    // Runs while a form is shown modally; returns when the form should be considered closed.
    void setModalRunner(std::function<void(Form&)> runner) { modalRunner_ = std::move(runner); }
    const std::vector<Timer*>& timers() const { return timers_; }

private:
    friend class Form;
    friend class MDIForm;
    friend class Timer;
    void add(Form* f);
    void remove(Form* f);
    void addTimer(Timer* t);
    void removeTimer(Timer* t);
    void runModal(Form& f);

    std::vector<Form*> forms_;
    std::vector<Timer*> timers_;
    MDIForm* mdi_ = nullptr;
    Form* active_ = nullptr;
    UiObserver* observer_ = nullptr;
    TimerScheduler* scheduler_ = nullptr;
    std::function<void(Form&)> modalRunner_;
};

}  // namespace vrx::ui
