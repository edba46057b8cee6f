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
        sub->setWidget(client);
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

QWidget* QtHost::widgetFor(const Control& c) const { return widgets_.value(&c, nullptr); }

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
        case PropId::Caption: v.window->setWindowTitle(qs(f.Caption)); break;
        case PropId::Left:
        case PropId::Top:
        case PropId::Width:
        case PropId::Height: {
            if (f.WindowState != vbNormal) break;
            QRect r(px(f.Left), px(f.Top), std::max(1, px(f.Width)), std::max(1, px(f.Height)));
            if (mdi) {
                // It starts as large as the form asks, as far as the screen allows.
                QSize size = r.size();
                const QScreen* screen = v.window->screen() ? v.window->screen() : QGuiApplication::primaryScreen();
                if (screen && !v.window->isVisible()) size = size.boundedTo(screen->availableGeometry().size());
                v.window->resize(size);
            } else if (!v.sub) {
                v.window->resize(r.size());
                v.window->move(r.topLeft());
            } else {
                v.window->setGeometry(fitted(r));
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
                if (f.WindowState == vbNormal) v.window->move(fitted(v.window->geometry()).topLeft());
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

// The size a form gives its window (its own size, in pixels).
QSize QtHost::formSize(const Form& f) const { return QSize(std::max(1, px(f.Width)), std::max(1, px(f.Height))); }

const Form* QtHost::formOf(const QMdiSubWindow* sub) const {
    for (auto it = forms_.begin(); it != forms_.end(); ++it)
        if (it->sub == sub) return it.key();
    return nullptr;
}

// A child window keeps the place the program wrote where it fits; one that would
// stand (partly) outside the main window's visible area is moved into it, its top-left
// corner first when it is larger than the area.
QRect QtHost::fitted(QRect r) const {
    if (!mdiArea_ || !main_ || !main_->isVisible()) return r;
    const QSize area = mdiArea_->viewport()->size();
    if (area.isEmpty()) return r;
    if (r.right() >= area.width()) r.moveLeft(area.width() - r.width());
    if (r.bottom() >= area.height()) r.moveTop(area.height() - r.height());
    if (r.left() < 0) r.moveLeft(0);
    if (r.top() < 0) r.moveTop(0);
    return r;
}

void QtHost::fitChildren() {
    if (!mdiArea_) return;
    Mirror m(mirroring_);
    for (QMdiSubWindow* s : mdiArea_->subWindowList())
        if (s->isVisible() && !s->isMinimized() && !s->isMaximized()) {
            const QRect r = fitted(s->geometry());
            if (r != s->geometry()) s->move(r.topLeft());
        }
}

void QtHost::arrange(int how) {
    if (!mdiArea_) return;
    Mirror m(mirroring_);
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* s : mdiArea_->subWindowList(how == vbCascade ? QMdiArea::StackingOrder : QMdiArea::CreationOrder))
        if (s->isVisible() && !s->isMinimized()) list << s;
    if (list.isEmpty() || how == vbArrangeIcons) return;
    const QSize area = mdiArea_->viewport()->size();
    const int n = static_cast<int>(list.size());
    // Every window keeps at least its form's own size: a form places its controls by
    // position, so a smaller window would cut them off.
    auto own = [this](QMdiSubWindow* s) {
        const Form* f = formOf(s);
        return f ? formSize(*f) : s->size();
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
            list[i]->setGeometry(QRect(at, size));
            list[i]->raise();
        }
        return;
    }
    // Tiles: equal shares of the area, each at least its form's size; a window wider
    // (or higher) than its share overlaps its neighbour instead of leaving the area.
    int next = 0;
    for (int i = 0; i < n; ++i) {
        list[i]->showNormal();
        const QSize size = own(list[i]);
        if (how == vbTileHorizontal) {  // bands one above the other, each the full width
            const int h = std::max(area.height() / n, size.height());
            const int y = std::max(0, std::min(next, area.height() - h));
            list[i]->setGeometry(0, y, std::max(area.width(), size.width()), h);
            next = y + h;
        } else {  // columns side by side
            const int w = std::max(area.width() / n, size.width());
            const int x = std::max(0, std::min(next, area.width() - w));
            list[i]->setGeometry(x, 0, w, std::max(area.height(), size.height()));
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
