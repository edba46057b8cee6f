// The Qt host: the main window's menus built from the forms' Menu controls.
#include "ui/qt/QtHost.h"
#include "ui/qt/QtHostSupport.h"

namespace vrx::ui {

using namespace qthost;

// ---------------------------------------------------------------- menus

void QtHost::rebuildMenus() {
    MDIForm* mdi = registry_.mdi();
    if (!main_ || !mdi) return;
    Mirror m(mirroring_);
    QMenuBar* bar = main_->menuBar();
    bar->clear();
    menuActions_.clear();
    for (Menu* top : mdi->menus()) {
        if (top->children().empty()) {
            QAction* a = bar->addAction(qs(top->Caption));
            menuActions_.insert(top, a);
            connect(a, &QAction::triggered, this, [this, top] {
                if (!mirroring_ && menuActions_.contains(top)) {
                    top->userClick();
                    applyMenu(*top);
                }
            });
        } else {
            QMenu* qm = bar->addMenu(qs(top->Caption));
            menuActions_.insert(top, qm->menuAction());
            connect(qm, &QMenu::aboutToShow, this, [this, top, qm] {
                if (!mirroring_ && menuActions_.contains(top)) top->userClick();
                if (menuActions_.contains(top) && top->WindowList) listWindows(qm);
            });
            buildMenu(*top, qm);
        }
        applyMenu(*top);
    }
    // Every menu of the main window is in the bar now: the ones created before it was
    // built need no second build at the next flush.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if ((*it)->kind() == ControlKind::Menu && &(*it)->form() == mdi) it = pending_.erase(it);
        else ++it;
    }
}

void QtHost::buildMenu(Menu& parent, QMenu* into) {
    for (Menu* ch : parent.children()) {
        QAction* a = nullptr;
        if (ch->Caption == "-") {
            a = into->addSeparator();
        } else if (!ch->children().empty()) {
            QMenu* sub = into->addMenu(qs(ch->Caption));
            a = sub->menuAction();
            connect(sub, &QMenu::aboutToShow, this, [this, ch] {
                if (!mirroring_ && menuActions_.contains(ch)) ch->userClick();
            });
            buildMenu(*ch, sub);
        } else {
            a = into->addAction(qs(ch->Caption));
            connect(a, &QAction::triggered, this, [this, ch] {
                if (mirroring_ || !menuActions_.contains(ch)) return;
                ch->userClick();
                if (menuActions_.contains(ch)) applyMenu(*ch);
            });
        }
        menuActions_.insert(ch, a);
        applyMenu(*ch);
    }
}

// A menu with a window list ends with one entry per open child window (the
// active one checked): a window covered by others, or minimised, is brought back
// from there.
void QtHost::listWindows(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->property("vrxWindowList").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    if (!mdiArea_) return;
    const QList<QMdiSubWindow*> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* s : subs)
        if (s->isVisible() || s->isMinimized()) shown << s;
    if (shown.isEmpty()) return;
    QAction* sep = menu->addSeparator();
    sep->setProperty("vrxWindowList", true);
    int n = 0;
    for (QMdiSubWindow* s : shown) {
        const Form* f = formOf(s);
        QString title = f ? qs(f->Caption) : s->windowTitle();  // the whole caption, not the one fitted to the title bar
        if (++n < 10) title = QString("&%1 %2").arg(n).arg(title);
        QAction* a = menu->addAction(title);
        a->setProperty("vrxWindowList", true);
        a->setCheckable(true);
        a->setChecked(s == mdiArea_->activeSubWindow());
        QPointer<QMdiSubWindow> target(s);
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            mdiArea_->setActiveSubWindow(target);
            target->raise();
        });
    }
}

void QtHost::applyMenu(Menu& m) {
    QAction* a = menuActions_.value(&m);
    if (!a) return;
    Mirror guard(mirroring_);
    QSignalBlocker b(a);
    if (!a->isSeparator()) a->setText(qs(m.Caption));
    a->setEnabled(m.Enabled);
    a->setVisible(m.Visible);
    a->setCheckable(m.Checked);
    a->setChecked(m.Checked);
    if (!m.Shortcut().empty()) a->setShortcut(QKeySequence(qs(m.Shortcut)));
}

}  // namespace vrx::ui
