#pragma once
// Properties and events of the control model.
//
// A property is a `Prop<T>` member, so window code reads like classic form code:
//     Text1.Text = "abc";            // program-caused set: the control's event rule runs
//     std::string s = Text1.Text;    // read
//     if (Check1.Value == 1) ...     // compare without casts
//     Text1.Text.set("abc", Origin::User);   // set with an explicit origin
// Every change of a property reaches the control's observer (the Qt host), whether
// or not the control raises a model event for it.
//
// An event is an `Event<Args...>`: any number of handlers, run in the order they were
// registered. A handler may take the event's arguments or none at all.
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vrx::ui {

// Who caused an event: the program (a property set by code) or the user (input).
enum class Origin { Program, User };

// 0x00BBGGRR. System colours (0x800000xx) are stored as given; the host maps them.
using Color = uint32_t;

namespace colors {
constexpr Color ScrollBar = 0x80000000;
constexpr Color Desktop = 0x80000001;
constexpr Color ActiveTitleBar = 0x80000002;
constexpr Color MenuBar = 0x80000004;
constexpr Color WindowBackground = 0x80000005;
constexpr Color WindowFrame = 0x80000006;
constexpr Color MenuText = 0x80000007;
constexpr Color WindowText = 0x80000008;
constexpr Color ApplicationWorkspace = 0x8000000C;
constexpr Color Highlight = 0x8000000D;
constexpr Color HighlightText = 0x8000000E;
constexpr Color ButtonFace = 0x8000000F;
constexpr Color ButtonShadow = 0x80000010;
constexpr Color GrayText = 0x80000011;
constexpr Color ButtonText = 0x80000012;
constexpr Color InfoText = 0x80000017;
constexpr Color InfoBackground = 0x80000018;
constexpr Color White = 0xFFFFFF;
constexpr Color Black = 0x000000;
}  // namespace colors

constexpr bool isSystemColor(Color c) { return (c & 0x80000000u) != 0; }

// Identifies a property (or a request such as focus or z-order) in change notifications.
enum class PropId : uint16_t {
    // every control
    Left, Top, Width, Height, Enabled, Visible, BackColor, ForeColor, ToolTipText, Tag,
    FontBold, FontItalic, FontUnderline, FontSize, FontName, TabIndex, TabStop, CausesValidation,
    MousePointer, Container,
    Focus,   // request: the control took the focus (program SetFocus or user)
    ZOrder,  // request: bring to front (Change::a = position)
    // texts and values
    Text, Caption, Value, Alignment, BorderStyle, AutoSize, WordWrap, BackStyle, Appearance,
    MaxLength, MultiLine, Locked, ScrollBars, SelStart, SelLength, PasswordChar,
    Style, Default, Cancel, Picture,
    // lists
    ListIndex, Items,  // Items: the item list changed (Change::a = item index, or -1 for the whole list)
    ItemData, Sorted,
    // drawing
    Shape, FillColor, FillStyle, BorderColor, BorderWidth, X1, Y1, X2, Y2,
    // timer, menu
    Interval, Checked, Shortcut, WindowList,
    // ranges
    Min, Max, SmallChange, LargeChange, TickFrequency, Orientation, Increment, Wrap,
    // tab strip, tree
    SelectedItem, Tabs, Nodes, Node, Checkboxes, PathSeparator,
    // grid
    Rows, Cols, FixedRows, FixedCols, Cell, CellBackColor, CellForeColor, ColWidth, RowHeight,
    Row, Col, ColAlignment, GridLines,
    // forms
    WindowState, MDIChild, MaxButton, MinButton, ControlBox, KeyPreview, Loaded, Arrange,
    Modal,
};

// What owns properties (a control, a tree node): runs the event rule of a set.
class PropOwner {
public:
    // Called after every set, changed or not; `changed` tells whether the value moved.
    virtual void propertySet(PropId id, Origin origin, bool changed) = 0;
    // Called after a change that must reach the observer without any model event.
    virtual void propertyNotify(PropId id) = 0;
    // May correct a value before it is stored (clamping) or refuse it (return false).
    virtual bool acceptValue(PropId, int&) { return true; }
    virtual bool acceptValue(PropId, std::string&) { return true; }

protected:
    ~PropOwner() = default;
};

template <class T>
class Prop {
public:
    Prop(PropOwner* owner, PropId id, T initial = T{}) : owner_(owner), id_(id), v_(std::move(initial)) {}
    Prop(const Prop&) = delete;

    // Assignment is a program-caused set.
    Prop& operator=(const Prop& other) {
        set(other.v_);
        return *this;
    }
    Prop& operator=(const T& v) {
        set(v);
        return *this;
    }

    // Sets the value with an explicit origin; returns true when the value changed.
    bool set(T v, Origin origin = Origin::Program) {
        if constexpr (requires(PropOwner* p, PropId i, T& x) { p->acceptValue(i, x); }) {
            if (owner_ && !owner_->acceptValue(id_, v)) return false;
        }
        bool changed = !(v == v_);
        if (changed) v_ = std::move(v);
        if (owner_) owner_->propertySet(id_, origin, changed);
        return changed;
    }
    // Changes the value and tells the observer, raising no model event (used inside the model).
    bool setNoEvent(T v) {
        if (v == v_) return false;
        v_ = std::move(v);
        if (owner_) owner_->propertyNotify(id_);
        return true;
    }

    const T& get() const { return v_; }
    const T& operator()() const { return v_; }
    operator const T&() const { return v_; }
    std::string_view view() const
        requires std::same_as<T, std::string>
    {
        return v_;
    }
    operator std::string_view() const
        requires std::same_as<T, std::string>
    {
        return v_;
    }
    auto operator->() const {
        if constexpr (std::is_pointer_v<T>)
            return v_;
        else
            return &v_;
    }
    PropId id() const { return id_; }

    template <class U>
    Prop& operator+=(const U& x) {
        T t = v_;
        t += x;
        set(std::move(t));
        return *this;
    }
    template <class U>
    Prop& operator-=(const U& x) {
        T t = v_;
        t -= x;
        set(std::move(t));
        return *this;
    }

    // Comparisons against anything T compares with (numbers of other types compare in
    // their common type, as the built-in operators would), and against another Prop.
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Prop> && requires(const T& t, const U& u) { t == u; })
    friend bool operator==(const Prop& a, const U& b) {
        if constexpr (std::is_arithmetic_v<T> && std::is_arithmetic_v<U>) {
            using C = std::common_type_t<T, U>;
            return static_cast<C>(a.v_) == static_cast<C>(b);
        } else {
            return a.v_ == b;
        }
    }
    friend bool operator==(const Prop& a, const Prop& b) { return a.v_ == b.v_; }
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Prop> && requires(const T& t, const U& u) { t <=> u; })
    friend auto operator<=>(const Prop& a, const U& b) {
        if constexpr (std::is_arithmetic_v<T> && std::is_arithmetic_v<U>) {
            using C = std::common_type_t<T, U>;
            return static_cast<C>(a.v_) <=> static_cast<C>(b);
        } else {
            return a.v_ <=> b;
        }
    }
    friend auto operator<=>(const Prop& a, const Prop& b)
        requires std::three_way_comparable<T>
    {
        return a.v_ <=> b.v_;
    }
    friend T operator+(const Prop& a, const T& b)
        requires std::same_as<T, std::string>
    {
        return a.v_ + b;
    }
    friend T operator+(const T& a, const Prop& b)
        requires std::same_as<T, std::string>
    {
        return a + b.v_;
    }
    friend T operator+(const Prop& a, const Prop& b)
        requires std::same_as<T, std::string>
    {
        return a.v_ + b.v_;
    }
    friend T operator+(const Prop& a, const char* b)
        requires std::same_as<T, std::string>
    {
        return a.v_ + b;
    }
    friend T operator+(const char* a, const Prop& b)
        requires std::same_as<T, std::string>
    {
        return a + b.v_;
    }

private:
    PropOwner* owner_;
    PropId id_;
    T v_;
};

// Calls f with the arguments it accepts: all of them, or none.
template <class F, class... A>
void invokeHandler(F& f, A&&... a) {
    if constexpr (std::is_invocable_v<F&, A...>)
        f(std::forward<A>(a)...);
    else {
        static_assert(std::is_invocable_v<F&>, "an event handler takes the event's arguments or none");
        f();
    }
}

// An event with any number of handlers, run in registration order. A handler may register
// further handlers while it runs (they run from the next raise on).
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    template <class F>
    void add(F f) {
        if constexpr (std::is_invocable_v<F&, Args...>)
            handlers_.push_back(std::make_unique<Handler>(std::move(f)));
        else {
            static_assert(std::is_invocable_v<F&>, "an event handler takes the event's arguments or none");
            handlers_.push_back(std::make_unique<Handler>([f = std::move(f)](Args...) mutable { f(); }));
        }
    }
    void raise(Args... args) {
        const size_t n = handlers_.size();
        for (size_t i = 0; i < n; ++i) {
            Handler* h = handlers_[i].get();
            (*h)(args...);
        }
    }
    bool empty() const { return handlers_.empty(); }
    size_t size() const { return handlers_.size(); }

private:
    std::vector<std::unique_ptr<Handler>> handlers_;
};

}  // namespace vrx::ui
