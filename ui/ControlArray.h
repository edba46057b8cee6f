#pragma once
// A control array, indexed by the window's own indices with any lower bound:
//     ControlArray<TextBox> OutName{*this, "OutName"};        // member of the form
//     for (int i = 0; i <= 5; ++i) OutName.add(i, &Fr_Ouput(i));   // in the form's constructor
//     OutName(2).Text = "Horn";   OutName[2].Text == "Horn";
//     OutName.onChange([&](int index, Origin o) { ... });      // every element, present and future
// Each element knows its Index. A handler registered on the array receives the element's
// index first, then the event's arguments (or the index alone, or nothing).
// operator() and operator[] throw std::out_of_range for a missing element: use exists() or
// find() when the index comes from outside (a device, a file, a list).
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/Form.h"

namespace vrx::ui {

template <class T>
class ControlArray {
public:
    ControlArray(Form& form, std::string name) : form_(form), name_(std::move(name)) {}
    ControlArray(const ControlArray&) = delete;

    // Creates element `index` (in `container`, or directly on the form). Adding an index
    // that exists returns the existing element.
    T& add(int index, Control* container = nullptr) {
        if (auto it = items_.find(index); it != items_.end()) return *it->second;
        auto p = std::make_unique<T>(container ? *container : static_cast<Control&>(form_), name_, index);
        T& ref = *p;
        items_.emplace(index, std::move(p));
        for (auto& bind : binders_) bind(ref);
        return ref;
    }
    // Removes element `index` (run-time Unload of an element); false when missing.
    bool remove(int index) { return items_.erase(index) > 0; }

    T& operator()(int i) { return at(i); }
    T& operator[](int i) { return at(i); }
    const T& operator()(int i) const { return at(i); }
    const T& operator[](int i) const { return at(i); }
    T* find(int i) const {
        auto it = items_.find(i);
        return it == items_.end() ? nullptr : it->second.get();
    }
    bool exists(int i) const { return items_.count(i) != 0; }
    int LBound() const { return items_.empty() ? 0 : items_.begin()->first; }
    int UBound() const { return items_.empty() ? -1 : items_.rbegin()->first; }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& name() const { return name_; }

    // Elements in index order.
    std::vector<T*> elements() const {
        std::vector<T*> v;
        for (auto& [i, p] : items_) v.push_back(p.get());
        return v;
    }

#define VRX_ARRAY_EVENT(EV)                                                                        \
    template <class F>                                                                             \
    void EV(F f) {                                                                                 \
        auto bind = [f](T& e) {                                                                    \
            int idx = e.Index;                                                                     \
            e.EV([f, idx](auto&&... a) mutable { ControlArray::call(f, idx, a...); });           \
        };                                                                                         \
        for (auto& [i, p] : items_) bind(*p);                                                      \
        binders_.push_back(bind);                                                                  \
    }
    VRX_ARRAY_EVENT(onClick)
    VRX_ARRAY_EVENT(onDblClick)
    VRX_ARRAY_EVENT(onGotFocus)
    VRX_ARRAY_EVENT(onLostFocus)
    VRX_ARRAY_EVENT(onValidate)
    VRX_ARRAY_EVENT(onKeyPress)
    VRX_ARRAY_EVENT(onKeyDown)
    VRX_ARRAY_EVENT(onKeyUp)
    VRX_ARRAY_EVENT(onMouseMove)
    VRX_ARRAY_EVENT(onMouseDown)
    VRX_ARRAY_EVENT(onMouseUp)
    VRX_ARRAY_EVENT(onChange)
    VRX_ARRAY_EVENT(onScroll)
    VRX_ARRAY_EVENT(onTimer)
    VRX_ARRAY_EVENT(onNodeClick)
#undef VRX_ARRAY_EVENT

private:
    T& at(int i) const {
        auto it = items_.find(i);
        if (it == items_.end()) throw std::out_of_range("control array " + name_ + ": no element " + std::to_string(i));
        return *it->second;
    }
    template <class F, class... A>
    static void call(F& f, int idx, A&... a) {
        if constexpr (std::is_invocable_v<F&, int, A&...>)
            f(idx, a...);
        else if constexpr (std::is_invocable_v<F&, int>)
            f(idx);
        else {
            static_assert(std::is_invocable_v<F&>, "an array handler takes (index, event arguments...), (index) or nothing");
            f();
        }
    }

    Form& form_;
    std::string name_;
    std::map<int, std::unique_ptr<T>> items_;
    std::vector<std::function<void(T&)>> binders_;
};

}  // namespace vrx::ui
