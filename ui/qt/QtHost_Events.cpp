// The Qt host: the model's observer (controls created, destroyed, changed) and input events.
#include "ui/qt/QtHost.h"
#include "ui/qt/QtHostSupport.h"

namespace vrx::ui {

using namespace qthost;

// ---------------------------------------------------------------- observer

void QtHost::scheduleFlush() {
    // Many created() and changed() calls in one turn post a single zero-delay call to flush(),
    // because the flag stays set until flush() runs; with `this` as context, the call is dropped
    // if the host is gone.
    if (flushScheduled_) return;
    flushScheduled_ = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void QtHost::flush() {
    // Deferred values reach their widgets before new widgets are made, so existing widgets show
    // what the program set before it created the new controls.
    applyDeferred();
    flushScheduled_ = false;
    if (pending_.isEmpty()) return;
    // The set is copied and cleared before any widget is made, because createWidget() may lead to
    // created() or changed() calls that insert into pending_ again; those wait for the next flush.
    const QList<Control*> list(pending_.begin(), pending_.end());
    pending_.clear();
    bool menus = false;
    QSet<QWidget*> containers;
    for (Control* c : list) {
        // Menu controls get no widget here: only a menu of the MDI form marks the bar for a
        // rebuild, and menus of other forms are dropped.
        if (c->kind() == ControlKind::Menu) {
            menus = menus || &c->form() == registry_.mdi();
            continue;
        }
        // A control whose form has no view gets no widget here and leaves the queue.
        if (!forms_.contains(&c->form())) continue;
        // Parents are gathered in a set, so each container's stacking is fixed once however many
        // of its controls were made.
        if (QWidget* w = createWidget(*c)) containers.insert(w->parentWidget());
    }
    // rebuildMenus() also clears the MDI form's remaining menus out of pending_.
    if (menus) rebuildMenus();
    for (QWidget* k : containers) fixStacking(k);
}

void QtHost::created(Control& c) {
    // Forms are never queued: a form gets its view through changed() when it becomes visible.
    if (isForm(c)) return;
    pending_.insert(&c);
    scheduleFlush();
}

void QtHost::destroyed(Control& c) {
    // Every reference to the control is dropped first, so no later flush, deferred apply or event
    // finds it.
    pending_.remove(&c);
    // Its key stays in deferredOrder_, but applyDeferred() skips keys that have no value left.
    forgetDeferred(c);
    if (isForm(c)) stacking_.remove(static_cast<const Form*>(&c));
    if (refusedClick_ == &c) refusedClick_ = nullptr;
    // watched_ maps widgets to controls; every entry that points at this control is erased,
    // whatever widget it belongs to.
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it.value() == &c) it = watched_.erase(it);
        else ++it;
    }
    if (isForm(c)) {
        auto it = forms_.find(static_cast<const Form*>(&c));
        if (it != forms_.end()) {
            // The view is copied before the erase, because the iterator does not survive it.
            FormView v = *it;
            forms_.erase(it);
            widgets_.remove(&c);
            // A modal loop waiting on this form ends, so the code that runs it can return.
            if (QEventLoop* loop = modalLoops_.value(static_cast<const Form*>(&c))) loop->quit();
            // The MDI area lives inside the main window, so its pointer is cleared when the main
            // window goes.
            if (v.window == main_) {
                main_->hide();
                main_->deleteLater();
                mdiArea_ = nullptr;
            } else {
                v.window->hide();
                v.window->deleteLater();
            }
        }
        return;
    }
    if (c.kind() == ControlKind::Menu) {
        // The bar is rebuilt on a later turn from the MDI form's menus as they are then; only a
        // menu that had an action causes a rebuild.
        if (menuActions_.remove(&c)) QTimer::singleShot(0, this, [this] { rebuildMenus(); });
        return;
    }
    QWidget* w = widgets_.take(&c);
    if (!w) return;
    // Node-to-item entries are removed for the whole tree before its items are deleted, so
    // nodeItems_ holds no pointers to deleted items.
    if (c.kind() == ControlKind::TreeView) {
        auto* q = static_cast<QTreeWidget*>(w);
        for (int i = 0; i < q->topLevelItemCount(); ++i) forgetNodeItems(q->topLevelItem(i));
    }
    // No child object of the widget stays in watched_.
    for (QObject* o : w->findChildren<QObject*>()) watched_.remove(o);
    watched_.remove(w);
    w->hide();
    w->deleteLater();  // we may be inside one of its own signals
}

void QtHost::changed(Control& c, const Change& ch) {
    if (isForm(c)) {
        auto& f = static_cast<Form&>(c);
        // A form with no view reacts only to becoming visible, which renders it and restores its
        // stacking, or to the MDI form's unload, which may end the application.
        if (!forms_.contains(&f)) {
            if (ch.id == PropId::Visible && f.Visible) {
                render(f);
                restoreStacking(f);
            }
            else if (f.kind() == ControlKind::MDIForm && ch.id == PropId::Loaded && !f.Loaded() && quitOnMainUnload_ && main_)
                QCoreApplication::quit();
            return;
        }
        applyDeferred();  // the window's change comes after what its controls showed before
        // Only window-level properties reach applyForm(); the others change nothing on the window.
        if (ch.id == PropId::Left || ch.id == PropId::Top || ch.id == PropId::Width || ch.id == PropId::Height ||
            ch.id == PropId::Caption || ch.id == PropId::Visible || ch.id == PropId::WindowState || ch.id == PropId::BackColor ||
            ch.id == PropId::ForeColor || ch.id == PropId::Enabled || ch.id == PropId::ZOrder || ch.id == PropId::Arrange ||
            ch.id == PropId::FontSize || ch.id == PropId::FontName || ch.id == PropId::FontBold)
            applyForm(f, ch.id);
        // Hiding or unloading a form ends its modal loop if it has one; otherwise a form that is
        // now hidden is released. An unload while the form is still visible and has no loop
        // changes nothing here.
        if ((ch.id == PropId::Visible && !f.Visible) || (ch.id == PropId::Loaded && !f.Loaded())) {
            if (QEventLoop* loop = modalLoops_.value(&f)) loop->quit();
            else if (!f.Visible) release(f);
        }
        // Unloading the MDI form ends the application when quitOnMainUnload_ is set.
        if (f.kind() == ControlKind::MDIForm && ch.id == PropId::Loaded && !f.Loaded() && quitOnMainUnload_)
            QCoreApplication::quit();
        return;
    }
    if (c.kind() == ControlKind::Menu) {
        // A menu without an action in the bar has nothing to update.
        if (menuActions_.contains(&c)) applyMenu(static_cast<Menu&>(c));
        return;
    }
    // Timers have no widget, and a control still queued gets its widget at the next flush.
    if (c.kind() == ControlKind::Timer || pending_.contains(&c)) return;
    // A control of a viewed form that has no widget is queued, so its widget is made at the next
    // flush; controls of forms with no view wait for that view.
    if (!widgets_.contains(&c)) {
        if (forms_.contains(&c.form())) {
            pending_.insert(&c);
            scheduleFlush();
        }
        return;
    }
    // Changes that can wait are coalesced and reach the widget at most every LIVE_PAINT_MS.
    if (deferrable(c, ch)) {
        defer(c, ch);
        return;
    }
    applyDeferred();  // every change reaches the widgets in the order the program made them
    apply(c, ch);
}

// ---------------------------------------------------------------- input

bool QtHost::eventFilter(QObject* watched, QEvent* e) {
    // An event sent by handleKey() as a replacement passes through untouched, so it is not
    // translated and counted a second time.
    if (closing_ || watched == replaying_) return false;
    switch (e->type()) {
        // The user acts on what the model holds now: deferred values reach the widgets first.
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Wheel:
        case QEvent::Close:
            // Events the host causes itself while mirroring do not flush the deferred values.
            if (!mirroring_) applyDeferred();
            break;
        default: break;
    }
    // boundMain() runs on the turn after the main window's Show, and the show still goes ahead.
    if (main_ && watched == main_ && e->type() == QEvent::Show) {
        QTimer::singleShot(0, this, [this] { boundMain(); });
        return false;
    }
    // Each resize or show of the MDI viewport refits the children on the next turn; the viewport
    // still gets the event.
    if (mdiArea_ && watched == mdiArea_->viewport()) {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { fitChildren(); });
        return false;
    }
    Control* c = controlOf(watched);
    if (!c) return false;
    if (isForm(*c)) {
        auto& f = static_cast<Form&>(*c);
        auto it = forms_.find(&f);
        // Widgets of a form with no view are left to Qt.
        if (it == forms_.end()) return false;
        if (watched == it->window) {
            switch (e->type()) {
                case QEvent::Close:
                    // A close the host starts itself goes through; a close from the user is
                    // refused here and handed to the model.
                    if (mirroring_) return false;
                    e->ignore();
                    f.userClose();  // the model hides or keeps the window
                    return true;
                case QEvent::WindowStateChange:
                    if (it->sub) {
                        // The title bar's buttons: the model learns the window's state, so that
                        // no later size of the form is applied to a minimised window.
                        const int state = it->sub->isMinimized() ? vbMinimized : it->sub->isMaximized() ? vbMaximized : vbNormal;
                        // The model's state is written only when it differs. Under the Mirror
                        // guard, handlers that check mirroring_ ignore the widget events this
                        // causes.
                        if (!mirroring_ && f.WindowState != state) {
                            Mirror m(mirroring_);
                            f.WindowState.set(state, Origin::User);
                        }
                        // The QPointer turns null if the subwindow is deleted before the next
                        // turn, so the deferred step does nothing then.
                        QPointer<QMdiSubWindow> sub = it->sub;
                        QTimer::singleShot(0, this, [this, sub] {
                            if (sub && sub->isMinimized()) placeMinimized(sub);
                            else fitChildren();
                        });
                    }
                    return false;
                case QEvent::Resize:
                    if (it->sub) fitTitle(f, *it);
                    // Only a visible window in normal state writes its size back, so a minimised
                    // or maximised size never replaces the form's normal size.
                    if (!mirroring_ && it->window->isVisible() && f.WindowState == vbNormal && !it->window->isMinimized() &&
                        !it->window->isMaximized()) {
                        Mirror m(mirroring_);
                        const bool was = userSizing_;
                        userSizing_ = true;  // a smaller window scrolls; the page keeps its own area
                        // Widget pixels are converted to the model's twips.
                        f.Width.set(twips(it->window->width()), Origin::User);
                        f.Height.set(twips(it->window->height()), Origin::User);
                        userSizing_ = was;
                    }
                    return false;
                case QEvent::Move:
                    // Only an MDI subwindow writes its position back; the position of a top-level
                    // window is not mirrored.
                    if (!mirroring_ && it->window->isVisible() && it->sub && f.WindowState == vbNormal) {
                        Mirror m(mirroring_);
                        f.Left.set(twips(it->window->x()), Origin::User);
                        f.Top.set(twips(it->window->y()), Origin::User);
                    }
                    return false;
                default: break;
            }
            // Other events on the window pass; the client area, and any other widget that maps to
            // the form, go on to mouse handling.
            if (watched != it->client) return false;
        }
        return handleMouse(*c, watched, e);
    }
    // For ordinary controls, focus, key and mouse events go to the handlers; all other events pass
    // unchanged.
    switch (e->type()) {
        case QEvent::FocusIn: return handleFocusIn(*c, e);
        case QEvent::FocusOut: return handleFocusOut(*c, e);
        case QEvent::KeyPress: return handleKey(*c, watched, e, true);
        case QEvent::KeyRelease: return handleKey(*c, watched, e, false);
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return handleMouse(*c, watched, e);
        default: return false;
    }
}

bool QtHost::handleFocusIn(Control& c, QEvent* e) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    // Popups opening and the application being activated again move Qt's focus but not the
    // model's.
    if (mirroring_ || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    if (refocus_) return false;  // a refused Validate is taking the focus back
    Form& f = c.form();
    // Nothing happens when the control already holds the model's focus or cannot take it.
    if (f.ActiveControl() == &c || !c.canFocus()) return false;
    Control* old = f.ActiveControl();
    // moveFocus() fails when the old control's Validate refuses; on success any earlier refused
    // click is forgotten.
    if (f.moveFocus(&c)) {
        refusedClick_ = nullptr;
        return false;
    }
    // The old control's Validate kept the focus: the click that moved it does not happen,
    // and the focus goes back.
    refusedClick_ = &c;
    if (QWidget* ow = old ? widgets_.value(old) : nullptr) refocusLater(ow);
    // The focus event is never consumed: Qt still moves its focus, and refocusLater() takes it
    // back on the next turn.
    return false;
}

// The focus goes back to `w` once the event that moved it away is done.
void QtHost::refocusLater(QWidget* w) {
    refocus_ = w;
    QTimer::singleShot(0, this, [this] {
        // Under the Mirror guard, and with refocus_ still set, the FocusIn this setFocus causes is
        // ignored by handleFocusIn().
        if (refocus_) {
            Mirror m(mirroring_);
            refocus_->setFocus(Qt::OtherFocusReason);
        }
        refocus_ = nullptr;
    });
}

bool QtHost::handleFocusOut(Control& c, QEvent* e) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    if (mirroring_ || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    if (refocus_) return false;
    Form& f = c.form();
    // Only the control that holds the model's focus has anything to lose.
    if (f.ActiveControl() != &c) return false;
    // Focus going to another control: its FocusIn moves the model's focus (and validates).
    QWidget* next = QApplication::focusWidget();
    // The walk goes up from the new focus widget: if any ancestor maps to a control that is not a
    // form, that control's FocusIn validates and moves the focus, so nothing happens here.
    for (QWidget* w = next; w; w = w->parentWidget())
        if (Control* nc = controlOf(w); nc && !isForm(*nc)) return false;
    // Focus leaves to no control: Validate, then LostFocus.
    if (!f.blur(c)) {
        if (QWidget* w = widgets_.value(&c)) refocusLater(w);
    }
    return false;
}

bool QtHost::handleKey(Control& c, QObject* watched, QEvent* e, bool press) {
    if (mirroring_) return false;
    // An editable combo box types into its line edit; keys that line edit leaves travel up
    // to the combo box and must not count twice.
    if (auto* cb = qobject_cast<QComboBox*>(watched); cb && cb->isEditable()) return false;
    // Keys count only on a scroll area, on the control's own widget or on a line edit; other
    // children are ignored, so one key is not reported twice.
    if (qobject_cast<QAbstractScrollArea*>(watched) == nullptr && watched != widgets_.value(&c) && !qobject_cast<QLineEdit*>(watched))
        return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    const int shift = shiftOf(ke->modifiers());
    const int code = keyCodeOf(ke->key());
    // A key release only informs the model and is never consumed.
    if (!press) {
        if (code) c.userKeyUp(code, shift);
        return false;
    }
    // A KeyDown handler that sets the code to 0 swallows the key, but only for an interactive
    // control and a key with a code.
    if (code && c.interactive() && c.userKeyDown(code, shift) == 0) return true;
    const int ascii = asciiOf(ke);
    // Keys with no character end here and reach the widget.
    if (ascii == 0) return false;
    const int typed = c.userKeyPress(ascii);  // Enter also validates
    if (typed == 0) return true;              // swallowed
    if (typed != ascii) {                     // replaced: type the replacement instead
        // For example, if userKeyPress() turns 97 into 65, the original event is swallowed and an
        // event with key 0 and text "A" is sent instead; replaying_ lets it pass eventFilter()
        // untouched.
        QKeyEvent replaced(QEvent::KeyPress, 0, ke->modifiers(), QString(QChar(typed)));
        replaying_ = watched;
        QCoreApplication::sendEvent(watched, &replaced);
        replaying_ = nullptr;
        return true;
    }
    return false;
}

bool QtHost::handleMouse(Control& c, QObject* watched, QEvent* e) {
    const auto type = e->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    if (mirroring_) return false;
    // Scroll areas get their mouse through the viewport; the area itself sees it twice.
    if (qobject_cast<QAbstractScrollArea*>(watched)) return false;
    if (auto* cb = qobject_cast<QComboBox*>(watched); cb && cb->isEditable()) return false;
    auto* me = static_cast<QMouseEvent*>(e);
    // Coordinates are reported relative to the form's client area, or to the control's own widget.
    QWidget* w = isForm(c) ? forms_.value(static_cast<Form*>(&c)).client : widgets_.value(&c);
    auto* from = qobject_cast<QWidget*>(watched);
    if (!w || !from) return false;
    // A child's position is mapped into w: a press at (5,5) in a child placed at (10,20) inside w
    // becomes (15,25).
    const QPoint p = from == w ? me->position().toPoint() : from->mapTo(w, me->position().toPoint());
    const double x = twips(p.x()), y = twips(p.y());
    const int shift = shiftOf(me->modifiers());
    // Only these kinds get their Click from this handler, on the left button's release.
    const bool clicksItself = c.kind() == ControlKind::Label || c.kind() == ControlKind::Frame || c.kind() == ControlKind::PictureBox ||
                              isForm(c);
    switch (e->type()) {
        case QEvent::MouseMove: c.userMouseMove(x, y, buttonsOf(me->buttons()), shift); break;
        case QEvent::MouseButtonPress: c.userMouseDown(buttonOf(me->button()), x, y, shift); break;
        case QEvent::MouseButtonRelease:
            c.userMouseUp(buttonOf(me->button()), x, y, shift);
            // The release that follows a double click gives no Click, so press, release, double
            // click, release reports Click then DblClick, not two Clicks.
            if (clicksItself && me->button() == Qt::LeftButton && w->rect().contains(p)) {
                if (afterDblClick_) afterDblClick_ = false;
                else c.userClick();
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (clicksItself || c.kind() == ControlKind::TextBox || c.kind() == ControlKind::ListBox || c.kind() == ControlKind::ComboBox) {
                // The flag is set only for kinds whose release would otherwise raise a second
                // Click.
                afterDblClick_ = clicksItself;
                c.userDblClick();
            }
            break;
        default: break;
    }
    // Mouse events are never consumed; the widget still handles them.
    return false;
}

}  // namespace vrx::ui
