// The Qt host: construction, its windows and their arrangement, modal forms.
#include "ui/qt/QtHost.h"
#include "ui/qt/QtHostSupport.h"

namespace vrx::ui {

using namespace qthost;

QtHost::QtHost(FormRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry), timers_(std::make_unique<QtTimerScheduler>()) {
    registry_.setObserver(this);
    registry_.setScheduler(timers_.get());
    registry_.setModalRunner([this](Form& f) { runModal(f); });
}

QtHost::~QtHost() {
    closing_ = true;  // the widgets' events while they are destroyed are no user input
    registry_.setModalRunner(nullptr);
    registry_.setScheduler(nullptr);
    if (registry_.observer() == this) registry_.setObserver(nullptr);
    for (QEventLoop* loop : std::as_const(modalLoops_)) loop->quit();
    // Windows go with the host: their event filters and connections point here.
    QList<QPointer<QWidget>> own;
    for (const FormView& v : std::as_const(forms_))
        if (!v.sub && v.window != main_) own << v.window;
    for (auto& w : own) delete w;
    delete main_;
}

// ---------------------------------------------------------------- windows

QMainWindow* QtHost::mainWindow() {
    if (main_) return main_;
    MDIForm* mdi = registry_.mdi();
    if (!mdi) return nullptr;
    main_ = new QMainWindow;
    main_->setObjectName(qs(mdi->Name));
    mdiArea_ = new QMdiArea(main_);
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    main_->setCentralWidget(mdiArea_);
    mdiArea_->viewport()->installEventFilter(this);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (mirroring_ || !sub) return;
        for (auto it = forms_.begin(); it != forms_.end(); ++it)
            if (it->sub == sub) const_cast<Form*>(it.key())->userActivate();
    });
    forms_.insert(mdi, FormView{main_, mdiArea_, nullptr});
    widgets_.insert(mdi, main_);
    watch(main_, *mdi);
    for (PropId id : {PropId::Caption, PropId::Width, PropId::BackColor, PropId::Enabled, PropId::WindowState}) applyForm(*mdi, id);
    rebuildMenus();
    if (mdi->Visible) applyForm(*mdi, PropId::Visible);
    return main_;
}

void QtHost::render(Form& f) {
    if (forms_.contains(&f)) return;
    if (f.kind() == ControlKind::MDIForm) {
        mainWindow();
        return;
    }
    Mirror m(mirroring_);
    auto* client = new QWidget;
    client->setObjectName(qs(f.Name));
    client->setMouseTracking(true);
    FormView v;
    if (f.MDIChild && mainWindow()) {
        auto* sub = new QMdiSubWindow;
        // A page larger than the main window's area scrolls inside its window.
        auto* scroll = new QScrollArea;
        scroll->setObjectName(qs(f.Name) + QStringLiteral("_scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(client);
        sub->setWidget(scroll);
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (f.MinButton) flags |= Qt::WindowMinimizeButtonHint;
        if (f.MaxButton && f.BorderStyle == 2) flags |= Qt::WindowMaximizeButtonHint;
        if (f.ControlBox) flags |= Qt::WindowCloseButtonHint;
        sub->setWindowFlags(flags);
        mdiArea_->addSubWindow(sub);
        v = FormView{sub, client, sub};
    } else {
        client->setParent(main_, Qt::Dialog);
        v = FormView{client, client, nullptr};
    }
    forms_.insert(&f, v);
    widgets_.insert(&f, client);
    watch(v.window, f);
    if (v.window != client) watch(client, f);

    for (Control* c : f.controls()) {
        pending_.remove(c);
        createWidget(*c);
    }
    fixStacking(client);
    for (Control* c : f.controls())
        if (c->isContainer() && widgets_.contains(c)) fixStacking(widgets_.value(c));
    for (PropId id : {PropId::Caption, PropId::BackColor, PropId::ForeColor, PropId::Enabled, PropId::Width, PropId::WindowState,
                      PropId::FontSize, PropId::Visible})
        applyForm(f, id);
}

QWidget* QtHost::widgetFor(const Control& c) const {
    const_cast<QtHost*>(this)->applyDeferred();  // the widget shows what the model holds
    return widgets_.value(&c, nullptr);
}

QWidget* QtHost::windowFor(const Form& f) const {
    auto it = forms_.find(&f);
    return it == forms_.end() ? nullptr : it->window;
}

void QtHost::applyForm(Form& f, PropId id) {
    auto it = forms_.find(&f);
    if (it == forms_.end()) return;
    const FormView v = *it;
    Mirror m(mirroring_);
    const bool mdi = f.kind() == ControlKind::MDIForm;
    switch (id) {
        case PropId::Caption: fitTitle(f, v); break;
        case PropId::Left:
        case PropId::Top:
        case PropId::Width:
        case PropId::Height: {
            if (f.WindowState != vbNormal || v.window->isMinimized() || v.window->isMaximized()) break;
            QRect r(px(f.Left), px(f.Top), std::max(1, px(f.Width)), std::max(1, px(f.Height)));
            if (mdi) {
                // It starts as large as the form asks, as far as the screen allows.
                // Never larger than the screen: a page that asks for more scrolls in its window.
                QSize size = r.size();
                // Tall enough for the docked windows (the toolbox) whole, whatever the
                // menu bar's type takes: a size the user gives it is kept as it is.
                if (!userSizing_) size.setHeight(std::max(size.height(), dockedRoom()));
                const QScreen* screen = v.window->screen() ? v.window->screen() : QGuiApplication::primaryScreen();
                if (screen) {
                    QSize avail = screen->availableGeometry().size();
                    if (v.window->isVisible()) avail -= v.window->frameGeometry().size() - v.window->size();
                    size = size.boundedTo(avail);
                }
                v.window->resize(size);
                boundMain();
                // A size of the user's own (not the one the program last gave) is kept.
                if (!userSizing_) programSize_ = v.window->size();
                userSized_ = v.window->size() != programSize_;
            } else if (!v.sub) {
                v.window->resize(r.size());
                v.window->move(r.topLeft());
            } else {
                // The window shows its whole page where the area allows (a form laid out
                // for narrower type may need a little more than its own size).
                if (!userSizing_) r.setSize(r.size().expandedTo(fitClient(f, v, r.size())));
                const bool fixed = f.BorderStyle == 1 || f.BorderStyle == 3 || f.BorderStyle == 4;
                // A fixed page window never grows past its page; it may be smaller
                // than the page where the area is, and then it scrolls.
                v.window->setMinimumSize(0, 0);
                v.window->setMaximumSize(fixed ? r.size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
                v.window->setGeometry(fitted(r, f.DockedLeft));
                break;
            }
            const bool fixed = f.BorderStyle == 1 || f.BorderStyle == 3 || f.BorderStyle == 4;
            if (fixed && !mdi) v.window->setFixedSize(r.size());
            break;
        }
        case PropId::Visible: {
            const bool show = f.Visible;
            if (show && f.WindowState == vbMaximized)
                v.window->showMaximized();
            else if (show && f.WindowState == vbMinimized)
                v.window->showMinimized();
            else
                v.window->setVisible(show);
            if (show && v.sub && mdiArea_) {
                if (f.WindowState == vbNormal) {
                    const QSize need = fitClient(f, v, formSize(f));
                    QRect r = v.window->geometry();
                    r.setSize(r.size().expandedTo(need));
                    if (v.window->maximumSize().width() < QWIDGETSIZE_MAX) v.window->setMaximumSize(v.window->maximumSize().expandedTo(need));
                    v.window->setGeometry(fitted(r, f.DockedLeft));
                }
                mdiArea_->setActiveSubWindow(v.sub);
            }
            if (show && !v.sub) {
                v.window->raise();
                v.window->activateWindow();
            }
            break;
        }
        case PropId::WindowState:
            if (!f.Visible) break;
            if (f.WindowState == vbMaximized) v.window->showMaximized();
            else if (f.WindowState == vbMinimized) v.window->showMinimized();
            else v.window->showNormal();
            break;
        case PropId::BackColor:
            if (mdi) {
                mdiArea_->setBackground(QBrush(toQColor(f.BackColor)));
            } else {
                QPalette pal = v.client->palette();
                pal.setColor(QPalette::Window, toQColor(f.BackColor));
                pal.setColor(QPalette::WindowText, toQColor(f.ForeColor));
                v.client->setPalette(pal);
                v.client->setAutoFillBackground(true);
            }
            break;
        case PropId::ForeColor: applyForm(f, PropId::BackColor); break;
        case PropId::Enabled: v.client->setEnabled(f.Enabled); break;
        case PropId::ZOrder:
            if (v.sub && mdiArea_) mdiArea_->setActiveSubWindow(v.sub);
            v.window->raise();
            break;
        case PropId::Arrange: arrange(static_cast<MDIForm&>(f).lastArrange()); break;
        case PropId::FontSize:
        case PropId::FontName:
        case PropId::FontBold:
            if (!mdi) applyFont(f, v.client);
            break;
        default: break;
    }
}

// The main window, frame included, stays on its screen: a size the program asks for
// beyond it, or a window frame added by the system, is taken back.
void QtHost::boundMain() {
    if (!main_ || !main_->isVisible() || main_->isMaximized() || main_->isFullScreen()) return;
    const QScreen* screen = main_->screen() ? main_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QSize frame = main_->frameGeometry().size() - main_->size();
    const QSize size = main_->size().boundedTo(avail.size() - frame);
    Mirror m(mirroring_);
    if (size != main_->size()) {
        main_->resize(size);
        if (!userSized_) programSize_ = size;
    }
    QRect outer = main_->frameGeometry();
    if (outer.right() > avail.right()) outer.moveRight(avail.right());
    if (outer.bottom() > avail.bottom()) outer.moveBottom(avail.bottom());
    if (outer.left() < avail.left()) outer.moveLeft(avail.left());
    if (outer.top() < avail.top()) outer.moveTop(avail.top());
    if (outer.topLeft() != main_->frameGeometry().topLeft()) main_->move(outer.topLeft());
}

// A page's caption wider than its title bar: a file name in parentheses at its end
// (the configuration shown) keeps its beginning and its file name, and loses the
// middle of its folder; the whole caption is the window's tooltip.
void QtHost::fitTitle(const Form& f, const FormView& v) {
    const QString full = qs(f.Caption);
    if (!v.sub) {
        v.window->setWindowTitle(full);
        return;
    }
    QStyleOptionTitleBar o;
    o.initFrom(v.sub);
    o.titleBarFlags = v.sub->windowFlags();
    o.subControls = QStyle::SC_All;
    o.rect = QRect(0, 0, v.sub->width(), v.sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, v.sub));
    const int room = v.sub->style()->subControlRect(QStyle::CC_TitleBar, &o, QStyle::SC_TitleBarLabel, v.sub).width() - 8;
    QFont font = v.sub->font();
    font.setBold(true);  // the active window's title is bold in some styles: measure the wider
    const QFontMetrics fm(font);
    QString shown = full;
    if (room > 0 && fm.horizontalAdvance(full) > room) {
        const qsizetype open = full.indexOf('(');
        if (open >= 0 && full.endsWith(')') && open + 2 < full.size()) {
            const QString head = full.left(open + 1);
            const QString path = full.mid(open + 1, full.size() - open - 2);
            const int left = room - fm.horizontalAdvance(head + ")");
            shown = left > fm.horizontalAdvance(QStringLiteral("x…x")) ? head + fm.elidedText(path, Qt::ElideMiddle, left) + ")"
                                                                        : fm.elidedText(full, Qt::ElideMiddle, room);
        } else {
            shown = fm.elidedText(full, Qt::ElideMiddle, room);
        }
    }
    if (v.sub->windowTitle() != shown) v.sub->setWindowTitle(shown);
    v.sub->setToolTip(shown == full ? QString() : full);
}

// The size a form gives its window (its own size, in pixels).
QSize QtHost::formSize(const Form& f) const { return QSize(std::max(1, px(f.Width)), std::max(1, px(f.Height))); }

const Form* QtHost::formOf(const QMdiSubWindow* sub) const {
    for (auto it = forms_.begin(); it != forms_.end(); ++it)
        if (it->sub == sub) return it.key();
    return nullptr;
}

// The page's own area inside its window: the form's size without the window's
// frame, and never less than what its shown controls take. The scroll area lets
// a smaller window reach all of it. Returns the window size that shows all of it.
QSize QtHost::fitClient(const Form& f, const FormView& v, QSize formPx) {
    if (!v.sub || !v.client) return formPx;
    const QStyle* st = v.sub->style();
    const int frame = st->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, v.sub);
    const int title = st->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, v.sub);
    // The window's frame and title bar as laid out, once it is; else as the style tells.
    QSize deco(2 * frame, title + frame);
    if (const QWidget* inner = v.sub->widget(); inner && v.sub->isVisible() && !v.sub->isMinimized() && !v.sub->isMaximized()) {
        const QSize laid = v.sub->size() - inner->size();
        if (laid.width() >= 0 && laid.height() > 0) deco = laid;
    }
    QSize content(std::max(1, formPx.width() - deco.width()), std::max(1, formPx.height() - deco.height()));
    const QRect kids = v.client->childrenRect();
    if (!kids.isEmpty()) content = content.expandedTo(QSize(kids.right() + 1, kids.bottom() + 1));
    (void)f;
    v.client->setMinimumSize(content);
    return content + deco;
}

// Where the windows beside a docked one (the toolbox) begin: the right edge of a
// docked window standing at the area's left, 0 when there is none or when too little
// room would be left beside it.
int QtHost::dockedRight(QSize area) const {
    int right = 0;
    for (auto it = forms_.begin(); it != forms_.end(); ++it) {
        const QMdiSubWindow* s = it->sub;
        if (!it.key()->DockedLeft || !s || !s->isVisible() || s->isMinimized() || s->isMaximized()) continue;
        if (s->x() > area.width() / 4) continue;  // moved away from the edge by the user
        right = std::max(right, s->geometry().right() + 1);
    }
    return area.width() - right < 200 ? 0 : right;
}

// The part of the area that child windows other than the docked ones use.
QRect QtHost::freeArea() const {
    if (!mdiArea_) return {};
    const QSize area = mdiArea_->viewport()->size();
    const int left = dockedRight(area);
    return QRect(left, 0, area.width() - left, area.height());
}

// A child window keeps the place the program wrote where it fits; one that would
// stand (partly) outside the main window's visible area, or over the docked toolbox,
// is moved into the free part, and made no larger than it (its page then scrolls).
QRect QtHost::fitted(QRect r, bool docked) const {
    if (!mdiArea_ || !main_ || !main_->isVisible()) return r;
    const QSize area = mdiArea_->viewport()->size();
    if (area.isEmpty()) return r;
    const QRect free = docked ? QRect(QPoint(0, 0), area) : freeArea();
    r.setSize(r.size().boundedTo(free.size()));  // larger pages scroll inside their window
    if (r.right() > free.right()) r.moveLeft(free.right() + 1 - r.width());
    if (r.bottom() > free.bottom()) r.moveTop(free.bottom() + 1 - r.height());
    if (r.left() < free.left()) r.moveLeft(free.left());
    if (r.top() < free.top()) r.moveTop(free.top());
    return r;
}

void QtHost::fitChildren() {
    if (!mdiArea_) return;
    Mirror m(mirroring_);
    // The docked windows first: the others are placed beside them.
    for (int pass = 0; pass < 2; ++pass)
        for (QMdiSubWindow* s : mdiArea_->subWindowList()) {
            const Form* f = formOf(s);
            const bool docked = f && f->DockedLeft;
            if (docked != (pass == 0)) continue;
            if (s->isMinimized()) {
                placeMinimized(s);
                continue;
            }
            if (!s->isVisible() || s->isMaximized()) continue;
            QRect r = s->geometry();
            if (f && docked) {
                // A docked window keeps its size, whole, whatever the area was before
                // (and whatever its shown controls take now).
                r.setSize(wholeSize(*f).expandedTo(r.size()));
            } else if (f) {
                const QSize need = fitClient(*f, forms_.value(f), formSize(*f));
                // A fixed window shows its whole page where the area allows.
                if (s->maximumSize().width() < QWIDGETSIZE_MAX) {
                    s->setMaximumSize(s->maximumSize().expandedTo(need));
                    r.setSize(r.size().expandedTo(need));
                }
            }
            r = fitted(r, docked);
            if (r != s->geometry()) s->setGeometry(r);
        }
    growForDocked();
}

// The size that shows a docked window's whole page: its form's size, and more where
// its controls, its frame and its title bar in the fonts at hand take more.
QSize QtHost::wholeSize(const Form& f) { return fitClient(f, forms_.value(&f), formSize(f)); }

// The main window's height that shows the shown docked windows whole below its menu bar.
int QtHost::dockedRoom() {
    if (!main_ || !mdiArea_) return 0;
    int need = 0;
    for (auto it = forms_.begin(); it != forms_.end(); ++it)
        if (it.key()->DockedLeft && it->sub && it.key()->Visible && it.key()->WindowState == vbNormal)
            need = std::max(need, wholeSize(*it.key()).height());
    if (need == 0) return 0;
    // What the main window takes above and below its area: as laid out once it is shown.
    int chrome = (main_->menuWidget() ? main_->menuWidget()->sizeHint().height() : 0) + 2 * mdiArea_->frameWidth();
    if (main_->isVisible() && mdiArea_->viewport()->height() > 0) chrome = main_->height() - mdiArea_->viewport()->height();
    return need + chrome;
}

// A main window the program sized, too low for a docked window at its whole size (the
// menu bar's type may take more than the form allows), grows as far as the screen lets it.
void QtHost::growForDocked() {
    if (!main_ || !main_->isVisible() || main_->isMaximized() || main_->isFullScreen() || userSized_) return;
    const QScreen* screen = main_->screen() ? main_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const int frame = main_->frameGeometry().height() - main_->height();
    const int height = std::min(dockedRoom(), screen->availableGeometry().height() - frame);
    if (height <= main_->height()) return;
    Mirror m(mirroring_);
    main_->resize(main_->width(), height);
    programSize_ = main_->size();
    boundMain();
}

// A minimised window is its title bar, in a row along the bottom of the free part
// (beside the toolbox, not over it).
void QtHost::placeMinimized(QMdiSubWindow* sub) {
    if (!mdiArea_ || !sub || !sub->isMinimized()) return;
    Mirror m(mirroring_);
    const QRect free = freeArea();
    int x = free.left();
    for (QMdiSubWindow* s : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        if (!s->isVisible() || !s->isMinimized()) continue;
        const QSize size = s->minimumSizeHint().boundedTo(free.size());
        const QRect r(QPoint(x, free.bottom() + 1 - size.height()), size);
        if (s->geometry() != r) s->setGeometry(r);
        x += size.width();
        if (s == sub) break;
    }
}

void QtHost::arrange(int how) {
    if (!mdiArea_) return;
    Mirror m(mirroring_);
    // The docked windows stay where they are, whole; the others share what is left.
    for (QMdiSubWindow* s : mdiArea_->subWindowList())
        if (const Form* f = formOf(s); f && f->DockedLeft && s->isVisible()) {
            if (s->isMinimized() || s->isMaximized()) s->showNormal();
            s->setGeometry(fitted(QRect(s->pos(), wholeSize(*f).expandedTo(s->size())), true));
        }
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* s : mdiArea_->subWindowList(how == vbCascade ? QMdiArea::StackingOrder : QMdiArea::CreationOrder)) {
        const Form* f = formOf(s);
        if (s->isVisible() && !s->isMinimized() && !(f && f->DockedLeft)) list << s;
    }
    if (list.isEmpty() || how == vbArrangeIcons) return;
    const QRect free = freeArea();
    const QSize area = free.size();
    const QPoint origin = free.topLeft();
    const int n = static_cast<int>(list.size());
    // Every window keeps at least its form's own size, as far as the area allows: a
    // form places its controls by position; a window smaller than its form scrolls.
    auto own = [this, area](QMdiSubWindow* s) {
        const Form* f = formOf(s);
        return (f ? formSize(*f) : s->size()).boundedTo(area);
    };
    if (how == vbCascade) {
        const int step = std::max(8, list.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, list.front()));
        for (int i = 0; i < n; ++i) {
            list[i]->showNormal();
            const QSize size = own(list[i]);
            QPoint at(i * step, i * step);
            // Steps that would push a window out of the area start again at the top.
            if (at.x() + size.width() > area.width() || at.y() + size.height() > area.height())
                at = QPoint((i * step) % std::max(step, area.width() - size.width() + 1),
                            (i * step) % std::max(step, area.height() - size.height() + 1));
            list[i]->setGeometry(QRect(origin + at, size));
            list[i]->raise();
        }
        return;
    }
    // Tiles: equal shares of the area, each at least its form's size as far as the area
    // allows; a window wider (or higher) than its share overlaps its neighbour instead of
    // leaving the area.
    int next = 0;
    for (int i = 0; i < n; ++i) {
        list[i]->showNormal();
        const QSize size = own(list[i]);
        if (how == vbTileHorizontal) {  // bands one above the other, each the full width
            const int h = std::max(area.height() / n, size.height());
            const int y = std::max(0, std::min(next, area.height() - h));
            list[i]->setGeometry(QRect(origin + QPoint(0, y), QSize(area.width(), h)));
            next = y + h;
        } else {  // columns side by side
            const int w = std::max(area.width() / n, size.width());
            const int x = std::max(0, std::min(next, area.width() - w));
            list[i]->setGeometry(QRect(origin + QPoint(x, 0), QSize(w, area.height())));
            next = x + w;
        }
    }
}

void QtHost::runModal(Form& f) {
    render(f);
    auto it = forms_.find(&f);
    if (it == forms_.end()) return;
    QWidget* win = it->window;
    const bool own = !it->sub;
    if (own) {
        win->hide();
        win->setWindowModality(Qt::ApplicationModal);
    }
    applyForm(f, PropId::Visible);
    if (!f.Visible || !f.Loaded()) return;
    QEventLoop loop;
    modalLoops_.insert(&f, &loop);
    loop.exec();
    modalLoops_.remove(&f);
    if (own && forms_.contains(&f)) win->setWindowModality(Qt::NonModal);
}

}  // namespace vrx::ui
