// The Qt host: one widget per control, and the user's input wired back into the model.
#include "ui/qt/QtHost.h"
#include "ui/qt/QtHostSupport.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vrx::ui {

using namespace qthost;

// ---------------------------------------------------------------- controls

QWidget* QtHost::parentWidgetFor(Control& c) {
    // The container's widget is built first, through createWidget, so a control always lands
    // inside its container. Menu containers have no widget, so their items fall back to the form's
    // client area. When the form is not rendered yet, there is no parent and the control stays
    // unbuilt.
    Control* k = c.container();
    if (k && k->kind() != ControlKind::Menu) {
        if (QWidget* kw = createWidget(*k)) return kw;
    }
    auto it = forms_.find(&c.form());
    return it == forms_.end() ? nullptr : it->client;
}

// Repeated calls are cheap because a built widget is returned from widgets_. An unbuilt container
// chain is built on the way through parentWidgetFor, which calls back into this method for each
// ancestor.
QWidget* QtHost::createWidget(Control& c) {
    if (QWidget* w = widgets_.value(&c)) return w;
    // Forms, timers and menus get no widget here: forms are rendered as windows, and menus go into
    // the menu bar.
    if (isForm(c) || c.kind() == ControlKind::Timer || c.kind() == ControlKind::Menu) return nullptr;
    QWidget* parent = parentWidgetFor(c);
    if (!parent) return nullptr;
    // mirroring_ stays raised until the widget is fully set up. Signals fired by the construction
    // and by applyAll are then dropped by live() instead of reaching the model as user input.
    Mirror m(mirroring_);
    QWidget* w = nullptr;
    switch (c.kind()) {
        case ControlKind::TextBox:
            if (static_cast<TextBox&>(c).MultiLine) {
                auto* e = new QPlainTextEdit(parent);
                // A horizontal scroll bar in ScrollBars turns wrapping off. Without one, lines
                // wrap at the widget's width.
                e->setLineWrapMode(static_cast<TextBox&>(c).ScrollBars & vbHorizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
                w = e;
            } else {
                w = new QLineEdit(parent);
            }
            break;
        case ControlKind::Label: {
            auto* l = new QLabel(parent);
            l->setTextFormat(Qt::PlainText);
            w = l;
            break;
        }
        case ControlKind::CommandButton: {
            auto* b = new QPushButton(parent);
            // With autoDefault off, a focused button does not become the dialog's default button
            // in Qt.
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case ControlKind::CheckBox: w = new QCheckBox(parent); break;
        case ControlKind::OptionButton: {
            auto* r = new QRadioButton(parent);
            r->setAutoExclusive(false);  // the model keeps options exclusive per container
            w = r;
            break;
        }
        case ControlKind::ComboBox: {
            auto* cb = new ComboWidget(parent);
            // Style 2 gives a list-only combo; every other style is editable. NoInsert and the
            // missing completer keep typed text out of the list and stop Qt from completing it.
            cb->setEditable(static_cast<ComboBox&>(c).Style != 2);
            cb->setInsertPolicy(QComboBox::NoInsert);
            if (cb->lineEdit()) cb->lineEdit()->setCompleter(nullptr);
            w = cb;
            break;
        }
        case ControlKind::ListBox: w = new QListWidget(parent); break;
        case ControlKind::Frame: w = new QGroupBox(parent); break;
        case ControlKind::PictureBox: w = new PictureWidget(parent); break;
        case ControlKind::Shape: w = new ShapeWidget(static_cast<Shape&>(c), parent); break;
        case ControlKind::Line: w = new LineWidget(static_cast<Line&>(c), parent); break;
        case ControlKind::ProgressBar: {
            auto* p = new QProgressBar(parent);
            p->setTextVisible(false);
            w = p;
            break;
        }
        case ControlKind::TabStrip: w = new TabStripWidget(parent); break;
        case ControlKind::Slider: {
            auto* s = new QSlider(Qt::Horizontal, parent);
            s->setTickPosition(QSlider::TicksBelow);
            w = s;
            break;
        }
        case ControlKind::UpDown: w = new UpDownWidget(parent); break;
        case ControlKind::TreeView: {
            auto* t = new QTreeWidget(parent);
            t->setHeaderHidden(true);
            t->setColumnCount(1);
            w = t;
            break;
        }
        case ControlKind::Grid: {
            auto* t = new QTableWidget(parent);
            t->horizontalHeader()->hide();
            t->verticalHeader()->hide();
            // Rows and columns as high and wide as the form gives them, not the style's
            // minimum for its font: the form sizes the grid for its rows.
            t->verticalHeader()->setMinimumSectionSize(0);
            t->horizontalHeader()->setMinimumSectionSize(0);
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
            t->setSelectionMode(QAbstractItemView::SingleSelection);
            t->setSelectionBehavior(QAbstractItemView::SelectItems);
            w = t;
            break;
        }
        // Other kinds get no widget and are not recorded, so a later call tries again and returns
        // nullptr again.
        default: return nullptr;
    }
    // Array members are named with their index, e.g. Name "Opt" with Index 2 gives "Opt(2)". A
    // negative Index keeps the plain name.
    w->setObjectName(qs(c.Index >= 0 ? c.Name + "(" + std::to_string(c.Index) + ")" : c.Name));
    // The widget is registered before the input is wired and the values are applied. live() and
    // apply() look the control up in widgets_ and would otherwise skip it.
    widgets_.insert(&c, w);
    watch(w, c);
    // Scroll areas get their mouse input on the viewport, and an editable combo gets its keys in
    // its line edit. Both are watched and map back to the same control.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) watch(area->viewport(), c);
    if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit()) watch(cb->lineEdit(), c);
    connectInput(c, w);
    applyAll(c);
    return w;
}

// Mouse tracking makes moves without a pressed button reach the event filter too, so MouseMove
// events can be raised for them.
void QtHost::watch(QObject* o, Control& c) {
    o->installEventFilter(this);
    watched_.insert(o, &c);
    if (auto* w = qobject_cast<QWidget*>(o)) w->setMouseTracking(true);
}

void QtHost::connectInput(Control& c, QWidget* w) {
    Control* pc = &c;
    // Input reaches the model only when it is the user's: never while the host mirrors, and
    // never for a control that is gone.
    auto live = [this, pc] { return !mirroring_ && widgets_.contains(pc); };
    // A click whose focus move a Validate refused does not happen.
    auto refused = [this, pc] {
        // The refusal is used up by the first click handler of that control that asks. Later
        // clicks go through.
        if (refusedClick_ != pc) return false;
        refusedClick_ = nullptr;
        return true;
    };
    // After user input the model may keep, change or refuse the value, so the widget is rewritten
    // from the model. This is skipped when the control's widget is gone.
    auto reapply = [this, pc](PropId id) {
        if (widgets_.contains(pc)) apply(*pc, Change{id});
    };

    switch (c.kind()) {
        case ControlKind::TextBox:
            if (auto* le = qobject_cast<QLineEdit*>(w)) {
                connect(le, &QLineEdit::textEdited, this, [live, pc](const QString& t) {
                    if (live()) static_cast<TextBox*>(pc)->Text.set(ss(t), Origin::User);
                });
            } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
                connect(pe, &QPlainTextEdit::textChanged, this, [live, pc, pe] {
                    if (!live()) return;
                    QString t = pe->toPlainText();
                    // The editor separates lines with "\n", while the model's text uses "\r\n":
                    // "a\nb" is stored as "a\r\nb".
                    t.replace("\n", "\r\n");
                    static_cast<TextBox*>(pc)->Text.set(ss(t), Origin::User);
                });
            }
            break;
        case ControlKind::CommandButton:
            connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [live, refused, pc] {
                if (live() && !refused()) pc->userClick();
            });
            break;
        case ControlKind::CheckBox:
            connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this, [live, refused, reapply, pc] {
                if (live() && !refused()) pc->userClick();
                // This runs whether or not the click counted. Qt has already toggled the box, so
                // the model's Value is written back over it.
                reapply(PropId::Value);
            });
            break;
        case ControlKind::OptionButton:
            connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this, [live, refused, reapply, pc] {
                if (live() && !refused()) pc->userClick();
                reapply(PropId::Value);
            });
            break;
        case ControlKind::ComboBox: {
            auto* cb = static_cast<QComboBox*>(w);
            connect(cb, &QComboBox::activated, this, [live, refused, reapply, pc](int i) {
                if (live() && !refused()) static_cast<ComboBox*>(pc)->userSelect(i);
                reapply(PropId::ListIndex);
            });
            if (cb->lineEdit())
                connect(cb->lineEdit(), &QLineEdit::textEdited, this, [live, pc](const QString& t) {
                    if (live()) static_cast<ComboBox*>(pc)->Text.set(ss(t), Origin::User);
                });
            break;
        }
        case ControlKind::ListBox:
            connect(static_cast<QListWidget*>(w), &QListWidget::currentRowChanged, this, [live, reapply, pc](int row) {
                // A row of -1, as when the list is emptied or has no current row, is not passed on
                // as a selection.
                if (live() && row >= 0) static_cast<ListBox*>(pc)->userSelect(row);
                reapply(PropId::ListIndex);
            });
            break;
        case ControlKind::TabStrip:
            connect(static_cast<TabStripWidget*>(w)->tabBar(), &QTabBar::currentChanged, this, [live, reapply, pc](int i) {
                // Qt counts tabs from 0 and the model from 1: the first tab, i = 0, is selected as
                // 1.
                if (live()) static_cast<TabStrip*>(pc)->userSelectTab(i + 1);
                reapply(PropId::SelectedItem);
            });
            break;
        case ControlKind::Slider: {
            auto* s = static_cast<QSlider*>(w);
            auto* model = static_cast<Slider*>(pc);
            connect(s, &QSlider::sliderMoved, this, [live, model](int v) {
                // When Min > Max, the value is mirrored inside the range. With Min 10, Max 0 and a
                // widget value of 3, the model gets 10 + 0 - 3 = 7.
                if (live()) model->userScroll(model->Min > model->Max ? model->Min + model->Max - v : v);
            });
            // While dragging, only userScroll runs. userSlide reports the final value when the
            // handle is released, or on any change not made by dragging, such as keys or page
            // clicks.
            auto settle = [live, reapply, model, s] {
                if (!live()) return;
                const int v = s->value();
                model->userSlide(model->Min > model->Max ? model->Min + model->Max - v : v);
                reapply(PropId::Value);
            };
            connect(s, &QSlider::sliderReleased, this, settle);
            // valueChanged also fires during a drag. isSliderDown filters those changes out, so
            // sliderReleased settles the drag once.
            connect(s, &QSlider::valueChanged, this, [s, settle] {
                if (!s->isSliderDown()) settle();
            });
            break;
        }
        case ControlKind::UpDown: {
            auto* u = static_cast<UpDownWidget*>(w);
            connect(u->up(), &QToolButton::clicked, this, [live, pc] {
                if (live()) static_cast<UpDown*>(pc)->userUp();
            });
            connect(u->down(), &QToolButton::clicked, this, [live, pc] {
                if (live()) static_cast<UpDown*>(pc)->userDown();
            });
            break;
        }
        case ControlKind::TreeView: {
            auto* t = static_cast<QTreeWidget*>(w);
            auto* tree = static_cast<TreeView*>(pc);
            connect(t, &QTreeWidget::itemClicked, this, [live, refused, reapply, tree](QTreeWidgetItem* item, int) {
                Node* n = nodeOf(item);
                if (live() && !refused() && n) tree->userClickNode(*n);
                reapply(PropId::SelectedItem);
            });
            connect(t, &QTreeWidget::itemDoubleClicked, this, [live, tree](QTreeWidgetItem*, int) {
                if (live()) tree->userDblClick();
            });
            connect(t, &QTreeWidget::itemChanged, this, [this, live, tree](QTreeWidgetItem* item, int) {
                Node* n = nodeOf(item);
                // itemChanged fires for any change to an item's data, not just its check box. Only
                // a check state that differs from the node's Checked is reported, and only for an
                // item still registered in nodeItems_.
                if (!live() || !n || !tree->Checkboxes || !nodeItems_.contains(n)) return;
                const bool checked = item->checkState(0) == Qt::Checked;
                if (checked != n->Checked) tree->userCheckNode(*n, checked);
            });
            connect(t, &QTreeWidget::itemExpanded, this, [live](QTreeWidgetItem* item) {
                if (live() && nodeOf(item)) nodeOf(item)->Expanded.set(true, Origin::User);
            });
            connect(t, &QTreeWidget::itemCollapsed, this, [live](QTreeWidgetItem* item) {
                if (live() && nodeOf(item)) nodeOf(item)->Expanded.set(false, Origin::User);
            });
            break;
        }
        case ControlKind::Grid: {
            auto* t = static_cast<QTableWidget*>(w);
            auto* g = static_cast<Grid*>(pc);
            connect(t, &QTableWidget::cellClicked, this, [live, refused, reapply, g](int r, int col) {
                if (live() && !refused()) g->userClickCell(r, col);
                // The model's current row and column are written back even when the click was
                // refused.
                reapply(PropId::Row);
            });
            connect(t, &QTableWidget::cellDoubleClicked, this, [live, reapply, g](int r, int col) {
                if (live()) g->userDblClickCell(r, col);
                reapply(PropId::Row);
            });
            break;
        }
        default: break;
    }
}

// Only MDI child windows are released. The main window stays, and so does a form whose modal loop
// is still running.
void QtHost::release(Form& f) {
    auto it = forms_.find(&f);
    if (it == forms_.end() || !it->sub || it->window == main_ || modalLoops_.contains(&f)) return;
    // The view is copied because erasing the entry from forms_ invalidates the iterator.
    const FormView v = *it;
    // The stacking of the controls, bottom to top: the program may have raised some.
    QList<const Control*> order;
    // Qt keeps a widget's children in stacking order, bottom first. Helper widgets (viewports,
    // line edits) map to a control whose widget is a different one, so they are skipped.
    // Containers are walked into, so nested controls are recorded as well.
    std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            Control* c = w ? controlOf(w) : nullptr;
            if (!c || c == &f || widgets_.value(c) != w) continue;
            order << c;
            if (c->isContainer()) walk(w);
        }
    };
    walk(v.client);
    stacking_.insert(&f, order);
    // The control entries are dropped before the widgets are deleted. Pending creations, deferred
    // values and the live() checks then find nothing for this form.
    forms_.erase(it);
    widgets_.remove(&f);
    for (Control* c : f.controls()) {
        QWidget* w = widgets_.take(c);
        pending_.remove(c);
        forgetDeferred(*c);
        if (w && c->kind() == ControlKind::TreeView) {
            auto* q = static_cast<QTreeWidget*>(w);
            // Tree items die with the widget, so their node entries are removed to keep nodeItems_
            // free of dangling pointers.
            for (int i = 0; i < q->topLevelItemCount(); ++i) forgetNodeItems(q->topLevelItem(i));
        }
    }
    // Every descendant's watched_ entry goes, including viewports and line edits, since the filter
    // could otherwise map deleted objects to controls.
    for (QObject* o : v.window->findChildren<QObject*>()) watched_.remove(o);
    watched_.remove(v.window);
    // A cancelled Validate must not try to put the focus back into a window that is going away.
    if (refocus_ && v.window->isAncestorOf(refocus_)) refocus_ = nullptr;
    // The window is hidden under Mirror, so signals that hiding triggers are not taken as the
    // user's input.
    Mirror m(mirroring_);
    v.window->hide();
    // Once the window is gone, the memory its widgets held goes back to the system (the
    // allocator keeps freed memory for the process otherwise).
    connect(v.window, &QObject::destroyed, this, [] {
#ifdef __GLIBC__
        // Many windows destroyed in one turn of the event loop queue a single trim: the flag stays
        // set until the queued call runs.
        static bool queued = false;
        if (queued) return;
        queued = true;
        QTimer::singleShot(0, [] {
            queued = false;
            malloc_trim(0);
        });
#endif
    });
    v.window->deleteLater();  // we may be inside one of its own events (its close box)
}

// take() both reads and removes the saved order. Raising each control in turn, bottom to top,
// leaves the last one on top, as before. Controls without a widget are skipped.
void QtHost::restoreStacking(Form& f) {
    const QList<const Control*> order = stacking_.take(&f);
    Mirror m(mirroring_);
    for (const Control* c : order)
        if (QWidget* w = widgets_.value(c)) w->raise();
    // The form's active control gets the focus back, but only once its widget is visible.
    if (Control* focused = f.ActiveControl())
        if (QWidget* w = widgets_.value(focused); w && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
}

// The owning form is found by a linear scan of widgets_. A widget that belongs to no control
// leaves the stacking as it is.
void QtHost::fixStacking(QWidget* container) {
    if (!container) return;
    const Form* form = nullptr;
    for (auto it = widgets_.begin(); it != widgets_.end(); ++it)
        if (it.value() == container) form = &it.key()->form();
    if (!form) return;
    const auto& list = form->controls();
    // Lightweight controls of this container are lowered in reverse list order, so the first in
    // controls() ends at the very bottom. With labels A then B, B is lowered first and A after it,
    // giving A, B, then the other controls above.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        QWidget* w = widgets_.value(*it);
        if (w && w->parentWidget() == container && isLightweight(**it)) w->lower();
    }
}

}  // namespace vrx::ui
