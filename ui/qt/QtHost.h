#pragma once
// The Qt 6 Widgets host: renders the forms of a FormRegistry and feeds user input back.
//
// - The MDIForm becomes a QMainWindow with a QMdiArea and a menu bar built from its menus;
//   every other form becomes a QMdiSubWindow (MDIChild) or a window of its own. A form is
//   rendered when it is first shown (or by render()).
// - Every control becomes its Qt twin at its twips geometry (15 twips = 1 px), inside its
//   container's widget.
// - Model changes are mirrored into the widgets with the widgets' signals blocked, so a
//   change the program makes never comes back as a user event. Real input becomes model
//   events with Origin::User: typing (KeyPress, Change), Return (KeyPress 13, Validate), focus
//   moves (Validate, LostFocus, GotFocus; a cancelled Validate takes the focus back), clicks,
//   list and tab selection, tree node clicks, slider moves, grid clicks, mouse moves.
// - A docked window (the toolbox) keeps its size and shows all of its page whatever the
//   fonts, the pages and the Window menu's arrangements do: the main window the program
//   sizes makes room for it below the menu bar, as far as the screen allows.
// - The host also serves as the registry's timer scheduler and modal runner
//   (see QtServices.h for the services).
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <memory>

#include "ui/Form.h"

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QAction;
class QTreeWidgetItem;
class QWidget;
class QRect;
class QEventLoop;
class QTimer;

namespace vrx::ui {

class Node;
class Menu;
class QtTimerScheduler;

class QtHost : public QObject, public UiObserver {
public:
    explicit QtHost(FormRegistry& registry, QObject* parent = nullptr);
    ~QtHost() override;

    // The main window rendered from the registry's MDIForm (created on first call;
    // nullptr when there is no MDIForm).
    QMainWindow* mainWindow();
    QMdiArea* mdiArea() const { return mdiArea_; }
    // Renders a form now (normally done on its first Show).
    void render(Form& f);
    // The widget of a control (a form's client area for a form), or nullptr.
    QWidget* widgetFor(const Control& c) const;
    // The window of a form: its QMdiSubWindow, its own window, or the main window.
    QWidget* windowFor(const Form& f) const;
    // Creates the widgets of controls made since the last call (runs by itself from the
    // event loop; call it directly in tests).
    void flush();
    // Values the program changes (texts, captions, check and bar values, colours, tips,
    // grid cells) that keep changing, as live values do under a flood of frames, reach
    // their widgets at most every LIVE_PAINT_MS, the newest one each time: laying out and
    // painting a changed widget costs Qt far more than decoding the frames that changed
    // it. The first change after a quiet moment shows at the next turn of the event loop,
    // and what the user does, or a widget asked for, sees every value at once.
    static constexpr qint64 LIVE_PAINT_MS = 100;
    // Closing the main window quits the application (default true).
    void setQuitOnMainUnload(bool q) { quitOnMainUnload_ = q; }

    // UiObserver
    void changed(Control& c, const Change& change) override;
    void created(Control& c) override;
    void destroyed(Control& c) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FormView {
        QWidget* window = nullptr;  // QMdiSubWindow, top-level window, or the QMainWindow
        QWidget* client = nullptr;  // where the controls live
        QMdiSubWindow* sub = nullptr;
    };

    QWidget* createWidget(Control& c);
    QWidget* parentWidgetFor(Control& c);
    void connectInput(Control& c, QWidget* w);
    void watch(QObject* o, Control& c);
    void applyAll(Control& c);
    void apply(Control& c, const Change& ch);
    void applyCommon(Control& c, QWidget* w, PropId id);
    void applyColors(Control& c, QWidget* w);
    void applyFont(Control& c, QWidget* w);
    void fitCaption(Control& c, QWidget* w);
    void applyGeometry(Control& c, QWidget* w);
    void applyForm(Form& f, PropId id);
    void applyKind(Control& c, QWidget* w, const Change& ch);
    void fixStacking(QWidget* container);
    void rebuildMenus();
    void buildMenu(Menu& m, QMenu* into);
    void applyMenu(Menu& m);
    void arrange(int how);
    QSize formSize(const Form& f) const;
    const Form* formOf(const QMdiSubWindow* sub) const;
    QRect fitted(QRect r, bool docked = false) const;
    int dockedRight(QSize area) const;
    QRect freeArea() const;
    void placeMinimized(QMdiSubWindow* sub);
    void boundMain();
    void fitTitle(const Form& f, const FormView& v);
    QSize fitClient(const Form& f, const FormView& v, QSize formPx);
    void fitChildren();
    QSize wholeSize(const Form& f);
    int dockedRoom();
    void growForDocked();
    void rebuildItems(Control& c, QWidget* w);
    void rebuildGrid(Control& c, QWidget* w);
    void applyCell(Control& c, QWidget* w, int r, int col);
    void applyTabs(Control& c, QWidget* w);
    void rebuildTree(Control& c, QWidget* w);
    QTreeWidgetItem* addNodeItem(Control& tree, QWidget* w, Node& n);
    void applyNode(Node& n, QTreeWidgetItem* item);
    void forgetNodeItems(QTreeWidgetItem* item);
    void scheduleFlush();
    void runModal(Form& f);
    bool handleFocusIn(Control& c, QEvent* e);
    bool handleFocusOut(Control& c, QEvent* e);
    void refocusLater(QWidget* w);
    bool handleKey(Control& c, QObject* watched, QEvent* e, bool press);
    bool handleMouse(Control& c, QObject* watched, QEvent* e);
    Control* controlOf(QObject* o) const { return watched_.value(o, nullptr); }
    // Values the program changes (texts, captions, check and bar values, colours, grid
    // cells) reach their widgets together at the next turn of the event loop (before
    // anything the user does, and when a widget is asked for), however often they changed
    // in between: a widget's text is laid out and painted for what is shown, not for
    // every value it held on the way.
    struct DeferredKey {
        const Control* control;
        int id, a, b;
        friend bool operator==(const DeferredKey&, const DeferredKey&) = default;
        friend size_t qHash(const DeferredKey& k, size_t seed = 0) { return qHashMulti(seed, k.control, k.id, k.a, k.b); }
    };
    static bool deferrable(const Control& c, const Change& ch);
    void defer(Control& c, const Change& ch);
    void applyDeferred();
    void forgetDeferred(const Control& c);
    // A child window that is hidden or closed gives its widgets back; the model keeps
    // every value, and the next Show builds the widgets again from it (with the
    // stacking of its controls as it was).
    void release(Form& f);
    void restoreStacking(Form& f);
    QHash<const Form*, QList<const Control*>> stacking_;  // bottom to top, per released form

    FormRegistry& registry_;
    std::unique_ptr<QtTimerScheduler> timers_;
    QPointer<QMainWindow> main_;
    QMdiArea* mdiArea_ = nullptr;
    bool closing_ = false;  // set while the host and its windows are destroyed
    bool userSizing_ = false;  // a window resized by the user, not by its form
    bool userSized_ = false;   // the main window was last sized by the user
    QSize programSize_;        // the main window's size the program last gave it
    QHash<const Control*, QWidget*> widgets_;
    QHash<QObject*, Control*> watched_;
    QHash<const Form*, FormView> forms_;
    void listWindows(QMenu* menu);
    QHash<const Control*, QAction*> menuActions_;  // keyed as controls: looked up from destructors too
    QHash<const Node*, QTreeWidgetItem*> nodeItems_;
    QHash<const Form*, QEventLoop*> modalLoops_;
    QSet<Control*> pending_;
    bool flushScheduled_ = false;
    bool quitOnMainUnload_ = true;
    int mirroring_ = 0;              // > 0 while the host writes into widgets
    QPointer<QWidget> refocus_;      // the widget a cancelled Validate keeps the focus on
    QObject* replaying_ = nullptr;   // a key event the host re-sends with a replaced key
    Control* refusedClick_ = nullptr;  // the control whose focus-taking click a Validate refused
    bool afterDblClick_ = false;     // the release after a double click is no second Click
    int ch_position_ = 0;            // z-order position of the change being applied
    QHash<DeferredKey, Change> deferred_;
    QList<DeferredKey> deferredOrder_;
    QTimer* deferTimer_ = nullptr;
    QElapsedTimer deferredApplied_;  // since the deferred values last reached their widgets
};

}  // namespace vrx::ui
