#include "ui/qt/QtHost.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <optional>

#include "ui/Controls.h"
#include "ui/Grid.h"
#include "ui/Timer.h"
#include "ui/TreeView.h"
#include "ui/qt/QtColors.h"
#include "ui/qt/QtServices.h"
#include "ui/qt/QtWidgets.h"

namespace vrx::ui {

namespace {

int px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }
int twips(int pixels) { return pixels * 15; }
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

struct Mirror {
    explicit Mirror(int& n) : n_(n) { ++n_; }
    ~Mirror() { --n_; }
    int& n_;
};

bool isForm(const Control& c) { return c.kind() == ControlKind::Form || c.kind() == ControlKind::MDIForm; }

// Controls drawn on their container's surface: below every other control of it.
bool isLightweight(const Control& c) {
    return c.kind() == ControlKind::Label || c.kind() == ControlKind::Shape || c.kind() == ControlKind::Line;
}

// "&File" keeps its mnemonic on buttons and menus; a label shows the text without it.
QString withoutMnemonic(const std::string& caption) {
    QString out;
    const QString s = qs(caption);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
        }
        out += s[i];
    }
    return out;
}

bool isSansName(const std::string& name) {
    static const QStringList sans = {"ms sans serif", "microsoft sans serif", "arial", "tahoma", "verdana", "helvetica"};
    return sans.contains(qs(name).toLower());
}

// The forms' sans-serif faces: Nimbus Sans, or Liberation Sans (Arial's widths); else
// the system's DejaVu Sans, condensed, so that texts fit the widths the forms give them.
void setFamily(QFont& f, const std::string& name) {
    if (!isSansName(name)) {
        f.setFamily(qs(name));
        return;
    }
    for (const char* family : {"Nimbus Sans", "Liberation Sans"})
        if (QFontDatabase::hasFamily(family)) {
            f.setFamily(family);
            f.setStretch(QFont::Unstretched);
            return;
        }
    f.setFamily("DejaVu Sans");
    f.setStretch(QFont::Condensed);
}

Qt::Alignment textAlignment(int a) {
    switch (a) {
        case vbRightJustify: return Qt::AlignRight;
        case vbCenter: return Qt::AlignHCenter;
        default: return Qt::AlignLeft;
    }
}

Qt::Alignment flexAlignment(int code, const QString& text) {
    if (code < 0 || code > 8) {
        bool number = false;
        text.trimmed().toDouble(&number);
        return (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
    const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const Qt::Alignment v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    return h[code / 3] | v[code % 3];
}

int shiftOf(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? vbShiftMask : 0) | (m & Qt::ControlModifier ? vbCtrlMask : 0) | (m & Qt::AltModifier ? vbAltMask : 0);
}

int buttonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return vbLeftButton;
        case Qt::RightButton: return vbRightButton;
        case Qt::MiddleButton: return vbMiddleButton;
        default: return 0;
    }
}

int buttonsOf(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? vbLeftButton : 0) | (b & Qt::RightButton ? vbRightButton : 0) | (b & Qt::MiddleButton ? vbMiddleButton : 0);
}

// Key codes of KeyDown/KeyUp.
int keyCodeOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vbKeyF1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return vbKeyBack;
        case Qt::Key_Tab: return vbKeyTab;
        case Qt::Key_Return:
        case Qt::Key_Enter: return vbKeyReturn;
        case Qt::Key_Shift: return vbKeyShift;
        case Qt::Key_Control: return vbKeyControl;
        case Qt::Key_Escape: return vbKeyEscape;
        case Qt::Key_Space: return vbKeySpace;
        case Qt::Key_PageUp: return vbKeyPageUp;
        case Qt::Key_PageDown: return vbKeyPageDown;
        case Qt::Key_End: return vbKeyEnd;
        case Qt::Key_Home: return vbKeyHome;
        case Qt::Key_Left: return vbKeyLeft;
        case Qt::Key_Up: return vbKeyUp;
        case Qt::Key_Right: return vbKeyRight;
        case Qt::Key_Down: return vbKeyDown;
        case Qt::Key_Insert: return vbKeyInsert;
        case Qt::Key_Delete: return vbKeyDelete;
        default: return 0;
    }
}

// The character a key press types, as KeyPress sees it (0 for none).
int asciiOf(const QKeyEvent* ke) {
    switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return 0;
        default: break;
    }
    const QString t = ke->text();
    if (t.size() != 1) return 0;
    return t[0].unicode();
}

Node* nodeOf(QTreeWidgetItem* item) {
    return item ? reinterpret_cast<Node*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

}  // namespace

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
            connect(qm, &QMenu::aboutToShow, this, [this, top] {
                if (!mirroring_ && menuActions_.contains(top)) top->userClick();
            });
            buildMenu(*top, qm);
        }
        applyMenu(*top);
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

// ---------------------------------------------------------------- controls

QWidget* QtHost::parentWidgetFor(Control& c) {
    Control* k = c.container();
    if (k && k->kind() != ControlKind::Menu) {
        if (QWidget* kw = createWidget(*k)) return kw;
    }
    auto it = forms_.find(&c.form());
    return it == forms_.end() ? nullptr : it->client;
}

QWidget* QtHost::createWidget(Control& c) {
    if (QWidget* w = widgets_.value(&c)) return w;
    if (isForm(c) || c.kind() == ControlKind::Timer || c.kind() == ControlKind::Menu) return nullptr;
    QWidget* parent = parentWidgetFor(c);
    if (!parent) return nullptr;
    Mirror m(mirroring_);
    QWidget* w = nullptr;
    switch (c.kind()) {
        case ControlKind::TextBox:
            if (static_cast<TextBox&>(c).MultiLine) {
                auto* e = new QPlainTextEdit(parent);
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
            auto* cb = new QComboBox(parent);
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
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
            t->setSelectionMode(QAbstractItemView::SingleSelection);
            t->setSelectionBehavior(QAbstractItemView::SelectItems);
            w = t;
            break;
        }
        default: return nullptr;
    }
    w->setObjectName(qs(c.Index >= 0 ? c.Name + "(" + std::to_string(c.Index) + ")" : c.Name));
    widgets_.insert(&c, w);
    watch(w, c);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) watch(area->viewport(), c);
    if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit()) watch(cb->lineEdit(), c);
    connectInput(c, w);
    applyAll(c);
    return w;
}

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
        if (refusedClick_ != pc) return false;
        refusedClick_ = nullptr;
        return true;
    };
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
                if (live() && row >= 0) static_cast<ListBox*>(pc)->userSelect(row);
                reapply(PropId::ListIndex);
            });
            break;
        case ControlKind::TabStrip:
            connect(static_cast<TabStripWidget*>(w)->tabBar(), &QTabBar::currentChanged, this, [live, reapply, pc](int i) {
                if (live()) static_cast<TabStrip*>(pc)->userSelectTab(i + 1);
                reapply(PropId::SelectedItem);
            });
            break;
        case ControlKind::Slider: {
            auto* s = static_cast<QSlider*>(w);
            auto* model = static_cast<Slider*>(pc);
            connect(s, &QSlider::sliderMoved, this, [live, model](int v) {
                if (live()) model->userScroll(model->Min > model->Max ? model->Min + model->Max - v : v);
            });
            auto settle = [live, reapply, model, s] {
                if (!live()) return;
                const int v = s->value();
                model->userSlide(model->Min > model->Max ? model->Min + model->Max - v : v);
                reapply(PropId::Value);
            };
            connect(s, &QSlider::sliderReleased, this, settle);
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

void QtHost::fixStacking(QWidget* container) {
    if (!container) return;
    const Form* form = nullptr;
    for (auto it = widgets_.begin(); it != widgets_.end(); ++it)
        if (it.value() == container) form = &it.key()->form();
    if (!form) return;
    const auto& list = form->controls();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        QWidget* w = widgets_.value(*it);
        if (w && w->parentWidget() == container && isLightweight(**it)) w->lower();
    }
}

// ---------------------------------------------------------------- mirroring

void QtHost::applyAll(Control& c) {
    QWidget* w = widgets_.value(&c);
    if (!w) return;
    for (PropId id : {PropId::Width, PropId::Enabled, PropId::BackColor, PropId::ToolTipText, PropId::FontSize, PropId::MousePointer})
        applyCommon(c, w, id);
    static const PropId kinds[] = {PropId::Text, PropId::Caption, PropId::Value, PropId::Alignment, PropId::BorderStyle,
                                   PropId::WordWrap, PropId::BackStyle, PropId::MaxLength, PropId::Locked, PropId::PasswordChar,
                                   PropId::Style, PropId::Picture, PropId::Items, PropId::ListIndex, PropId::Min,
                                   PropId::SmallChange, PropId::LargeChange, PropId::TickFrequency, PropId::Orientation,
                                   PropId::Tabs, PropId::Nodes, PropId::SelectedItem, PropId::Rows, PropId::Default,
                                   PropId::ScrollBars, PropId::SelStart};
    Mirror m(mirroring_);
    for (PropId id : kinds) {
        Change ch{id};
        if (id == PropId::Items || id == PropId::Tabs) ch.a = -1;
        if (id == PropId::Nodes) ch.b = NodesCleared;
        if (id == PropId::Rows) ch.a = -1;
        applyKind(c, w, ch);
    }
    applyCommon(c, w, PropId::Visible);
}

void QtHost::apply(Control& c, const Change& ch) {
    QWidget* w = widgets_.value(&c);
    if (!w) return;
    Mirror m(mirroring_);
    if (ch.id == PropId::ZOrder) ch_position_ = ch.a;
    switch (ch.id) {
        case PropId::Left:
        case PropId::Top:
        case PropId::Width:
        case PropId::Height:
        case PropId::Enabled:
        case PropId::Visible:
        case PropId::ForeColor:
        case PropId::ToolTipText:
        case PropId::FontBold:
        case PropId::FontItalic:
        case PropId::FontUnderline:
        case PropId::FontSize:
        case PropId::FontName:
        case PropId::MousePointer:
        case PropId::Focus:
        case PropId::ZOrder:
        case PropId::Container: applyCommon(c, w, ch.id); break;
        case PropId::BackColor:
            applyCommon(c, w, ch.id);
            if (c.kind() == ControlKind::Grid) applyKind(c, w, Change{PropId::Rows, -1});
            if (c.kind() == ControlKind::Shape) w->update();
            break;
        default: applyKind(c, w, ch); break;
    }
}

void QtHost::applyGeometry(Control& c, QWidget* w) {
    if (c.kind() == ControlKind::Line) {
        auto& l = static_cast<Line&>(c);
        const int m = std::max<int>(1, l.BorderWidth);
        QPoint a(px(l.X1), px(l.Y1)), b(px(l.X2), px(l.Y2));
        QRect r = QRect(a, b).normalized().adjusted(-m, -m, m, m);
        w->setGeometry(r);
        static_cast<LineWidget*>(w)->setEnds(a - r.topLeft(), b - r.topLeft());
        return;
    }
    w->setGeometry(px(c.Left), px(c.Top), std::max(0, px(c.Width)), std::max(0, px(c.Height)));
}

void QtHost::applyColors(Control& c, QWidget* w) {
    QPalette pal = w->palette();
    const QColor back = toQColor(c.BackColor), fore = toQColor(c.ForeColor);
    // The form's text colour holds while the control is usable; a disabled control
    // keeps the style's own disabled text colour, so it looks disabled whatever
    // colours the form gives it.
    const QPalette style = QApplication::palette(w);
    auto text = [&pal, &style, &fore](QPalette::ColorRole role) {
        pal.setColor(QPalette::Active, role, fore);
        pal.setColor(QPalette::Inactive, role, fore);
        pal.setColor(QPalette::Disabled, role, style.color(QPalette::Disabled, role));
    };
    switch (c.kind()) {
        case ControlKind::TextBox:
        case ControlKind::ListBox:
        case ControlKind::TreeView:
        case ControlKind::Grid:
            pal.setColor(QPalette::Base, back);
            text(QPalette::Text);
            break;
        case ControlKind::ComboBox:
            pal.setColor(QPalette::Base, back);
            pal.setColor(QPalette::Button, back);
            text(QPalette::Text);
            text(QPalette::ButtonText);
            break;
        case ControlKind::CommandButton:
            if (static_cast<CommandButton&>(c).Style == 1) pal.setColor(QPalette::Button, back);
            text(QPalette::ButtonText);
            break;
        case ControlKind::Shape:
        case ControlKind::Line:
        case ControlKind::ProgressBar:
        case ControlKind::UpDown:
            w->update();
            return;
        default:
            pal.setColor(QPalette::Window, back);
            text(QPalette::WindowText);
            break;
    }
    w->setPalette(pal);
    const bool opaque = c.kind() == ControlKind::Label ? static_cast<Label&>(c).BackStyle != 0
                                                      : c.kind() != ControlKind::Slider && c.kind() != ControlKind::TabStrip;
    w->setAutoFillBackground(opaque);
}

void QtHost::applyFont(Control& c, QWidget* w) {
    QFont f = w->font();
    setFamily(f, c.FontName);
    if (c.FontSize > 0) f.setPointSizeF(c.FontSize);
    f.setBold(c.FontBold);
    f.setItalic(c.FontItalic);
    f.setUnderline(c.FontUnderline);
    w->setFont(f);
}

static bool hasCaption(const Control& c) {
    return c.kind() == ControlKind::Label || c.kind() == ControlKind::CommandButton || c.kind() == ControlKind::CheckBox ||
           c.kind() == ControlKind::OptionButton;
}

// A label's or a button's caption wider than the control is shown cut with an
// ellipsis, and its tooltip then carries the whole text (before the control's own tip).
void QtHost::fitCaption(Control& c, QWidget* w) {
    QString full;
    int room = 0;
    if (c.kind() == ControlKind::Label) {
        auto& l = static_cast<Label&>(c);
        auto* q = static_cast<QLabel*>(w);
        full = withoutMnemonic(l.Caption);
        if (l.WordWrap || l.AutoSize) {
            q->setText(full);
            q->setToolTip(qs(c.ToolTipText));
            return;
        }
        room = q->contentsRect().width() - 2 * q->margin();
    } else if (c.kind() == ControlKind::CommandButton) {
        auto& b = static_cast<CommandButton&>(c);
        full = qs(b.Caption);
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                           w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        room = w->width() - 2 * margin;
    } else if (c.kind() == ControlKind::CheckBox || c.kind() == ControlKind::OptionButton) {
        full = qs(c.kind() == ControlKind::CheckBox ? std::string(static_cast<CheckBox&>(c).Caption)
                                                    : std::string(static_cast<OptionButton&>(c).Caption));
        const bool check = c.kind() == ControlKind::CheckBox;
        room = w->width() - w->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) -
               w->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, w) - 2;
    } else {
        w->setToolTip(qs(c.ToolTipText));
        return;
    }
    const QString plain = c.kind() == ControlKind::Label ? full : withoutMnemonic(ss(full));
    const QFontMetrics fm(w->font());
    const bool cut = room > 0 && fm.horizontalAdvance(plain) > room;
    const QString shown = cut ? fm.elidedText(plain, Qt::ElideRight, room) : full;
    if (auto* q = qobject_cast<QLabel*>(w)) q->setText(shown);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(shown);
    QString tip = qs(c.ToolTipText);
    if (cut) tip = tip.isEmpty() ? plain : plain + "\n" + tip;
    w->setToolTip(tip);
}

void QtHost::applyCommon(Control& c, QWidget* w, PropId id) {
    switch (id) {
        case PropId::Left:
        case PropId::Top:
        case PropId::Width:
        case PropId::Height:
            applyGeometry(c, w);
            if (hasCaption(c)) fitCaption(c, w);
            break;
        case PropId::Enabled: w->setEnabled(c.Enabled); break;
        case PropId::Visible: w->setVisible(c.Visible); break;
        case PropId::BackColor:
        case PropId::ForeColor: applyColors(c, w); break;
        case PropId::ToolTipText: fitCaption(c, w); break;
        case PropId::FontBold:
        case PropId::FontItalic:
        case PropId::FontUnderline:
        case PropId::FontSize:
        case PropId::FontName:
            applyFont(c, w);
            if (hasCaption(c)) fitCaption(c, w);
            break;
        case PropId::MousePointer:
            switch (c.MousePointer) {
                case 0: w->unsetCursor(); break;
                case 2: w->setCursor(Qt::CrossCursor); break;
                case 3: w->setCursor(Qt::IBeamCursor); break;
                case 11: w->setCursor(Qt::WaitCursor); break;
                case 13: w->setCursor(Qt::BusyCursor); break;
                default: w->setCursor(Qt::ArrowCursor); break;
            }
            break;
        case PropId::Focus:
            if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
            break;
        case PropId::ZOrder:
            if (isLightweight(c)) break;  // stays on its container's surface
            if (ch_position_ == 0) w->raise();
            else w->lower();
            break;
        case PropId::Container:
            if (QWidget* parent = parentWidgetFor(c)) {
                w->setParent(parent);
                applyGeometry(c, w);
                w->setVisible(c.Visible);
            }
            break;
        default: break;
    }
}

void QtHost::applyKind(Control& c, QWidget* w, const Change& ch) {
    const PropId id = ch.id;
    switch (c.kind()) {
        case ControlKind::TextBox: {
            auto& t = static_cast<TextBox&>(c);
            if (auto* le = qobject_cast<QLineEdit*>(w)) {
                QSignalBlocker b(le);
                if (id == PropId::Text && le->text() != qs(t.Text)) {
                    le->setText(qs(t.Text));
                    // A text the program writes is read from its first character.
                    if (!le->hasFocus()) le->setCursorPosition(0);
                }
                if (id == PropId::Locked) le->setReadOnly(t.Locked);
                if (id == PropId::MaxLength) le->setMaxLength(t.MaxLength > 0 ? t.MaxLength : 32767);
                if (id == PropId::Alignment) le->setAlignment(textAlignment(t.Alignment) | Qt::AlignVCenter);
                if (id == PropId::PasswordChar) le->setEchoMode(t.PasswordChar().empty() ? QLineEdit::Normal : QLineEdit::Password);
                if (id == PropId::BorderStyle) le->setFrame(t.BorderStyle != 0);
                if (id == PropId::SelStart || id == PropId::SelLength) {
                    if (t.SelLength > 0) le->setSelection(t.SelStart, t.SelLength);
                    else le->setCursorPosition(t.SelStart);
                }
            } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
                QSignalBlocker b(pe);
                if (id == PropId::Text) {
                    QString text = qs(t.Text);
                    text.replace("\r\n", "\n");
                    const QString before = pe->toPlainText();
                    if (before != text) {
                        pe->setPlainText(text);
                        // A log that grows on top shows its newest line at the top; any
                        // other text shows its end.
                        const bool onTop = !before.isEmpty() && text.size() > before.size() && text.endsWith(before);
                        pe->moveCursor(onTop ? QTextCursor::Start : QTextCursor::End);
                    }
                }
                if (id == PropId::Locked) pe->setReadOnly(t.Locked);
                if (id == PropId::ScrollBars) {
                    pe->setVerticalScrollBarPolicy(t.ScrollBars & vbVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
                    pe->setHorizontalScrollBarPolicy(t.ScrollBars & vbHorizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
                }
            }
            break;
        }
        case ControlKind::Label: {
            auto& l = static_cast<Label&>(c);
            auto* q = static_cast<QLabel*>(w);
            if (id == PropId::Caption) {
                q->setText(withoutMnemonic(l.Caption));
                if (l.AutoSize) q->adjustSize();
                fitCaption(c, w);
            }
            if (id == PropId::Alignment) q->setAlignment(textAlignment(l.Alignment) | Qt::AlignTop);
            if (id == PropId::WordWrap) q->setWordWrap(l.WordWrap);
            if (id == PropId::BorderStyle) q->setFrameStyle(l.BorderStyle ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
            if (id == PropId::BackStyle) applyColors(c, w);
            break;
        }
        case ControlKind::CommandButton: {
            auto& b = static_cast<CommandButton&>(c);
            auto* q = static_cast<QPushButton*>(w);
            if (id == PropId::Caption) fitCaption(c, w);
            if (id == PropId::Style) applyColors(c, w);
            if (id == PropId::Picture) q->setIcon(b.Picture().empty() ? QIcon() : QIcon(qs(b.Picture)));
            break;
        }
        case ControlKind::CheckBox: {
            auto& k = static_cast<CheckBox&>(c);
            auto* q = static_cast<QCheckBox*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Caption) fitCaption(c, w);
            if (id == PropId::Value) {
                q->setTristate(k.Value == vbGrayed);
                q->setCheckState(k.Value == vbChecked ? Qt::Checked : k.Value == vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
            }
            break;
        }
        case ControlKind::OptionButton: {
            auto& o = static_cast<OptionButton&>(c);
            auto* q = static_cast<QRadioButton*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Caption) fitCaption(c, w);
            if (id == PropId::Value) q->setChecked(o.Value);
            break;
        }
        case ControlKind::ComboBox: {
            auto& k = static_cast<ComboBox&>(c);
            auto* q = static_cast<QComboBox*>(w);
            QSignalBlocker b(q);
            std::optional<QSignalBlocker> b2;
            if (q->lineEdit()) b2.emplace(q->lineEdit());
            if (id == PropId::Style) {
                q->setEditable(k.Style != 2);
                if (q->lineEdit()) {
                    q->lineEdit()->setCompleter(nullptr);
                    if (!watched_.contains(q->lineEdit())) {
                        watch(q->lineEdit(), c);
                        connect(q->lineEdit(), &QLineEdit::textEdited, this, [this, pc = &c](const QString& t) {
                            if (!mirroring_ && widgets_.contains(pc)) static_cast<ComboBox*>(pc)->Text.set(ss(t), Origin::User);
                        });
                    }
                }
            }
            if (id == PropId::Items) {
                q->clear();
                for (const auto& item : k.items()) q->addItem(qs(item.text));
            }
            if (id == PropId::Items || id == PropId::ListIndex || id == PropId::Text || id == PropId::Style) {
                if (q->currentIndex() != k.ListIndex) q->setCurrentIndex(k.ListIndex);
                if (q->isEditable() && q->currentText() != qs(k.Text)) q->setEditText(qs(k.Text));
            }
            break;
        }
        case ControlKind::ListBox: {
            auto& k = static_cast<ListBox&>(c);
            auto* q = static_cast<QListWidget*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Items) {
                q->clear();
                for (const auto& item : k.items()) q->addItem(qs(item.text));
            }
            if (id == PropId::Items || id == PropId::ListIndex) q->setCurrentRow(k.ListIndex);
            break;
        }
        case ControlKind::Frame: {
            auto& f = static_cast<Frame&>(c);
            auto* q = static_cast<QGroupBox*>(w);
            if (id == PropId::Caption) q->setTitle(qs(f.Caption));
            if (id == PropId::BorderStyle) q->setFlat(f.BorderStyle == 0);
            break;
        }
        case ControlKind::PictureBox: {
            auto& p = static_cast<PictureBox&>(c);
            auto* q = static_cast<PictureWidget*>(w);
            if (id == PropId::Picture) q->setPicture(qs(p.Picture));
            if (id == PropId::BorderStyle) q->setFrameStyle(p.BorderStyle ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
            break;
        }
        case ControlKind::Shape: w->update(); break;
        case ControlKind::Line:
            if (id == PropId::X1 || id == PropId::Y1 || id == PropId::X2 || id == PropId::Y2 || id == PropId::BorderWidth) applyGeometry(c, w);
            w->update();
            break;
        case ControlKind::ProgressBar: {
            auto& p = static_cast<ProgressBar&>(c);
            auto* q = static_cast<QProgressBar*>(w);
            if (id == PropId::Min || id == PropId::Max) q->setRange(std::min<int>(p.Min, p.Max), std::max<int>(p.Min, p.Max));
            if (id == PropId::Min || id == PropId::Max || id == PropId::Value) q->setValue(p.Value);
            break;
        }
        case ControlKind::TabStrip: {
            auto& t = static_cast<TabStrip&>(c);
            QTabBar* bar = static_cast<TabStripWidget*>(w)->tabBar();
            QSignalBlocker b(bar);
            if (id == PropId::Tabs) {
                while (bar->count() > 0) bar->removeTab(0);
                for (const auto& cap : t.Tabs.captions()) bar->addTab(qs(cap));
                bar->setGeometry(0, 0, w->width(), bar->sizeHint().height());
            }
            if (id == PropId::Tabs || id == PropId::SelectedItem) bar->setCurrentIndex(t.SelectedItem - 1);
            break;
        }
        case ControlKind::Slider: {
            auto& s = static_cast<Slider&>(c);
            auto* q = static_cast<QSlider*>(w);
            QSignalBlocker b(q);
            const bool inverted = s.Min > s.Max;
            if (id == PropId::Min || id == PropId::Max) {
                q->setRange(std::min<int>(s.Min, s.Max), std::max<int>(s.Min, s.Max));
                q->setInvertedAppearance(inverted);
            }
            if (id == PropId::Min || id == PropId::Max || id == PropId::Value)
                q->setValue(inverted ? s.Min + s.Max - s.Value : s.Value);
            if (id == PropId::SmallChange) q->setSingleStep(s.SmallChange);
            if (id == PropId::LargeChange) q->setPageStep(s.LargeChange);
            if (id == PropId::TickFrequency) q->setTickInterval(s.TickFrequency);
            if (id == PropId::Orientation) q->setOrientation(s.Orientation ? Qt::Vertical : Qt::Horizontal);
            break;
        }
        case ControlKind::UpDown:
            if (id == PropId::Orientation) static_cast<UpDownWidget*>(w)->setHorizontal(static_cast<UpDown&>(c).Orientation != 0);
            break;
        case ControlKind::TreeView: {
            auto& t = static_cast<TreeView&>(c);
            auto* q = static_cast<QTreeWidget*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Nodes) {
                if (ch.b == NodesCleared) {
                    rebuildTree(c, w);
                } else if (ch.b == NodesAdded) {
                    if (auto* n = static_cast<Node*>(const_cast<void*>(ch.item))) addNodeItem(c, w, *n);
                } else if (ch.b == NodesRemoved) {
                    QTreeWidgetItem* item = nodeItems_.value(static_cast<const Node*>(ch.item));
                    if (item) {
                        forgetNodeItems(item);
                        delete item;
                    }
                } else if (ch.b == NodesEnsureVisible) {
                    if (QTreeWidgetItem* item = nodeItems_.value(static_cast<const Node*>(ch.item))) q->scrollToItem(item);
                }
            }
            if (id == PropId::Node) {
                auto* n = static_cast<Node*>(const_cast<void*>(ch.item));
                if (QTreeWidgetItem* item = nodeItems_.value(n)) applyNode(*n, item);
            }
            if (id == PropId::Checkboxes)
                for (Node* n : t.Nodes.all())
                    if (QTreeWidgetItem* item = nodeItems_.value(n)) applyNode(*n, item);
            if (id == PropId::SelectedItem || id == PropId::Nodes) {
                QTreeWidgetItem* sel = t.SelectedItem() ? nodeItems_.value(t.SelectedItem()) : nullptr;
                if (q->currentItem() != sel) {
                    if (sel) q->setCurrentItem(sel);
                    else q->clearSelection();
                }
            }
            break;
        }
        case ControlKind::Grid: {
            auto& g = static_cast<Grid&>(c);
            auto* q = static_cast<QTableWidget*>(w);
            QSignalBlocker b(q);
            if (id == PropId::Rows || id == PropId::Cols) {
                const int oldRows = q->rowCount(), oldCols = q->columnCount();
                const bool full = ch.a == -1;
                q->setRowCount(g.Rows);
                q->setColumnCount(g.Cols);
                for (int r = 0; r < g.Rows; ++r)
                    for (int k = 0; k < g.Cols; ++k)
                        if (full || r >= oldRows || k >= oldCols) applyCell(c, w, r, k);
                for (int k = (full ? 0 : oldCols); k < g.Cols; ++k) q->setColumnWidth(k, px(g.colWidth(k)));
                for (int r = (full ? 0 : oldRows); r < g.Rows; ++r) q->setRowHeight(r, px(g.rowHeight(r)));
            }
            if (id == PropId::FixedRows || id == PropId::FixedCols || (id == PropId::Cell && ch.a < 0))
                for (int r = 0; r < g.Rows; ++r)
                    for (int k = 0; k < g.Cols; ++k) applyCell(c, w, r, k);
            if ((id == PropId::Cell || id == PropId::CellBackColor || id == PropId::CellForeColor) && ch.a >= 0) applyCell(c, w, ch.a, ch.b);
            if (id == PropId::ColWidth && ch.b >= 0) q->setColumnWidth(ch.b, px(g.colWidth(ch.b)));
            if (id == PropId::RowHeight && ch.a >= 0) q->setRowHeight(ch.a, px(g.rowHeight(ch.a)));
            if (id == PropId::ColAlignment && ch.b >= 0)
                for (int r = 0; r < g.Rows; ++r) applyCell(c, w, r, ch.b);
            if (id == PropId::Row || id == PropId::Col || id == PropId::Rows) {
                if (g.inside(g.Row, g.Col)) q->setCurrentCell(g.Row, g.Col);
            }
            break;
        }
        default: break;
    }
}

void QtHost::applyCell(Control& c, QWidget* w, int r, int col) {
    auto& g = static_cast<Grid&>(c);
    auto* q = static_cast<QTableWidget*>(w);
    QTableWidgetItem* item = q->item(r, col);
    const bool fixed = r < g.FixedRows || col < g.FixedCols;
    const std::string text = g.cellText(r, col);
    if (!item) {
        if (text.empty() && !fixed && !g.cellHasBackColor(r, col)) return;
        item = new QTableWidgetItem;
        q->setItem(r, col, item);
    }
    const QString t = qs(text);
    item->setText(t);
    item->setBackground(QBrush(toQColor(g.cellBackColor(r, col))));
    item->setForeground(QBrush(toQColor(g.cellForeColor(r, col))));
    item->setTextAlignment(fixed && g.colAlignment(col) == flexAlignGeneral ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                                             : flexAlignment(g.colAlignment(col), t));
}

void QtHost::rebuildTree(Control& c, QWidget* w) {
    auto* q = static_cast<QTreeWidget*>(w);
    for (int i = 0; i < q->topLevelItemCount(); ++i) forgetNodeItems(q->topLevelItem(i));
    q->clear();
    for (Node* n : static_cast<TreeView&>(c).Nodes.all()) addNodeItem(c, w, *n);
}

QTreeWidgetItem* QtHost::addNodeItem(Control& tree, QWidget* w, Node& n) {
    auto* q = static_cast<QTreeWidget*>(w);
    if (QTreeWidgetItem* existing = nodeItems_.value(&n)) return existing;
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&n)));
    const auto& siblings = n.Parent() ? n.Parent()->children() : static_cast<TreeView&>(tree).Nodes.roots();
    int pos = static_cast<int>(std::find(siblings.begin(), siblings.end(), &n) - siblings.begin());
    if (n.Parent()) {
        QTreeWidgetItem* parent = nodeItems_.value(n.Parent());
        if (!parent) parent = addNodeItem(tree, w, *n.Parent());
        parent->insertChild(std::min(pos, parent->childCount()), item);
    } else {
        q->insertTopLevelItem(std::min(pos, q->topLevelItemCount()), item);
    }
    nodeItems_.insert(&n, item);
    applyNode(n, item);
    return item;
}

void QtHost::applyNode(Node& n, QTreeWidgetItem* item) {
    QTreeWidget* q = item->treeWidget();
    item->setText(0, qs(n.Text));
    QFont f = q ? q->font() : QFont();
    f.setBold(n.Bold);
    item->setFont(0, f);
    if (n.tree().Checkboxes) item->setCheckState(0, n.Checked ? Qt::Checked : Qt::Unchecked);
    else item->setData(0, Qt::CheckStateRole, QVariant());
    item->setBackground(0, QBrush(toQColor(n.BackColor)));
    item->setForeground(0, QBrush(toQColor(n.ForeColor)));
    if (item->isExpanded() != n.Expanded) item->setExpanded(n.Expanded);
}

void QtHost::forgetNodeItems(QTreeWidgetItem* item) {
    if (Node* n = nodeOf(item)) nodeItems_.remove(n);
    for (int i = 0; i < item->childCount(); ++i) forgetNodeItems(item->child(i));
}

// ---------------------------------------------------------------- observer

void QtHost::scheduleFlush() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void QtHost::flush() {
    flushScheduled_ = false;
    if (pending_.isEmpty()) return;
    const QList<Control*> list(pending_.begin(), pending_.end());
    pending_.clear();
    bool menus = false;
    QSet<QWidget*> containers;
    for (Control* c : list) {
        if (c->kind() == ControlKind::Menu) {
            menus = menus || &c->form() == registry_.mdi();
            continue;
        }
        if (!forms_.contains(&c->form())) continue;
        if (QWidget* w = createWidget(*c)) containers.insert(w->parentWidget());
    }
    if (menus) rebuildMenus();
    for (QWidget* k : containers) fixStacking(k);
}

void QtHost::created(Control& c) {
    if (isForm(c)) return;
    pending_.insert(&c);
    scheduleFlush();
}

void QtHost::destroyed(Control& c) {
    pending_.remove(&c);
    if (refusedClick_ == &c) refusedClick_ = nullptr;
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it.value() == &c) it = watched_.erase(it);
        else ++it;
    }
    if (isForm(c)) {
        auto it = forms_.find(static_cast<const Form*>(&c));
        if (it != forms_.end()) {
            FormView v = *it;
            forms_.erase(it);
            widgets_.remove(&c);
            if (QEventLoop* loop = modalLoops_.value(static_cast<const Form*>(&c))) loop->quit();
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
        if (menuActions_.remove(&c)) QTimer::singleShot(0, this, [this] { rebuildMenus(); });
        return;
    }
    QWidget* w = widgets_.take(&c);
    if (!w) return;
    if (c.kind() == ControlKind::TreeView) {
        auto* q = static_cast<QTreeWidget*>(w);
        for (int i = 0; i < q->topLevelItemCount(); ++i) forgetNodeItems(q->topLevelItem(i));
    }
    for (QObject* o : w->findChildren<QObject*>()) watched_.remove(o);
    watched_.remove(w);
    w->hide();
    w->deleteLater();  // we may be inside one of its own signals
}

void QtHost::changed(Control& c, const Change& ch) {
    if (isForm(c)) {
        auto& f = static_cast<Form&>(c);
        if (!forms_.contains(&f)) {
            if (ch.id == PropId::Visible && f.Visible) render(f);
            else if (f.kind() == ControlKind::MDIForm && ch.id == PropId::Loaded && !f.Loaded() && quitOnMainUnload_ && main_)
                QCoreApplication::quit();
            return;
        }
        if (ch.id == PropId::Left || ch.id == PropId::Top || ch.id == PropId::Width || ch.id == PropId::Height ||
            ch.id == PropId::Caption || ch.id == PropId::Visible || ch.id == PropId::WindowState || ch.id == PropId::BackColor ||
            ch.id == PropId::ForeColor || ch.id == PropId::Enabled || ch.id == PropId::ZOrder || ch.id == PropId::Arrange ||
            ch.id == PropId::FontSize || ch.id == PropId::FontName || ch.id == PropId::FontBold)
            applyForm(f, ch.id);
        if ((ch.id == PropId::Visible && !f.Visible) || (ch.id == PropId::Loaded && !f.Loaded()))
            if (QEventLoop* loop = modalLoops_.value(&f)) loop->quit();
        if (f.kind() == ControlKind::MDIForm && ch.id == PropId::Loaded && !f.Loaded() && quitOnMainUnload_)
            QCoreApplication::quit();
        return;
    }
    if (c.kind() == ControlKind::Menu) {
        if (menuActions_.contains(&c)) applyMenu(static_cast<Menu&>(c));
        return;
    }
    if (c.kind() == ControlKind::Timer || pending_.contains(&c)) return;
    if (!widgets_.contains(&c)) {
        if (forms_.contains(&c.form())) {
            pending_.insert(&c);
            scheduleFlush();
        }
        return;
    }
    apply(c, ch);
}

// ---------------------------------------------------------------- input

bool QtHost::eventFilter(QObject* watched, QEvent* e) {
    if (closing_ || watched == replaying_) return false;
    if (mdiArea_ && watched == mdiArea_->viewport()) {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { fitChildren(); });
        return false;
    }
    Control* c = controlOf(watched);
    if (!c) return false;
    if (isForm(*c)) {
        auto& f = static_cast<Form&>(*c);
        auto it = forms_.find(&f);
        if (it == forms_.end()) return false;
        if (watched == it->window) {
            switch (e->type()) {
                case QEvent::Close:
                    if (mirroring_) return false;
                    e->ignore();
                    f.userClose();  // the model hides or keeps the window
                    return true;
                case QEvent::Resize:
                    if (!mirroring_ && it->window->isVisible() && f.WindowState == vbNormal) {
                        Mirror m(mirroring_);
                        f.Width.set(twips(it->window->width()), Origin::User);
                        f.Height.set(twips(it->window->height()), Origin::User);
                    }
                    return false;
                case QEvent::Move:
                    if (!mirroring_ && it->window->isVisible() && it->sub && f.WindowState == vbNormal) {
                        Mirror m(mirroring_);
                        f.Left.set(twips(it->window->x()), Origin::User);
                        f.Top.set(twips(it->window->y()), Origin::User);
                    }
                    return false;
                default: break;
            }
            if (watched != it->client) return false;
        }
        return handleMouse(*c, watched, e);
    }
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
    if (mirroring_ || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    if (refocus_) return false;  // a refused Validate is taking the focus back
    Form& f = c.form();
    if (f.ActiveControl() == &c || !c.canFocus()) return false;
    Control* old = f.ActiveControl();
    if (f.moveFocus(&c)) {
        refusedClick_ = nullptr;
        return false;
    }
    // The old control's Validate kept the focus: the click that moved it does not happen,
    // and the focus goes back.
    refusedClick_ = &c;
    if (QWidget* ow = old ? widgets_.value(old) : nullptr) {
        refocus_ = ow;
        QTimer::singleShot(0, this, [this] {
            if (refocus_) {
                Mirror m(mirroring_);
                refocus_->setFocus(Qt::OtherFocusReason);
            }
            refocus_ = nullptr;
        });
    }
    return false;
}

bool QtHost::handleFocusOut(Control& c, QEvent* e) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    if (mirroring_ || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    if (refocus_) return false;
    Form& f = c.form();
    if (f.ActiveControl() != &c) return false;
    // Focus going to another control: its FocusIn moves the model's focus (and validates).
    QWidget* next = QApplication::focusWidget();
    for (QWidget* w = next; w; w = w->parentWidget())
        if (Control* nc = controlOf(w); nc && !isForm(*nc)) return false;
    // Focus leaves to no control: Validate, then LostFocus.
    if (!f.blur(c)) {
        if (QWidget* w = widgets_.value(&c)) {
            refocus_ = w;
            QTimer::singleShot(0, this, [this] {
                if (refocus_) {
                    Mirror m(mirroring_);
                    refocus_->setFocus(Qt::OtherFocusReason);
                }
                refocus_ = nullptr;
            });
        }
    }
    return false;
}

bool QtHost::handleKey(Control& c, QObject* watched, QEvent* e, bool press) {
    if (mirroring_) return false;
    // An editable combo box types into its line edit; keys that line edit leaves travel up
    // to the combo box and must not count twice.
    if (auto* cb = qobject_cast<QComboBox*>(watched); cb && cb->isEditable()) return false;
    if (qobject_cast<QAbstractScrollArea*>(watched) == nullptr && watched != widgets_.value(&c) && !qobject_cast<QLineEdit*>(watched))
        return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    const int shift = shiftOf(ke->modifiers());
    const int code = keyCodeOf(ke->key());
    if (!press) {
        if (code) c.userKeyUp(code, shift);
        return false;
    }
    if (code && c.interactive() && c.userKeyDown(code, shift) == 0) return true;
    const int ascii = asciiOf(ke);
    if (ascii == 0) return false;
    const int typed = c.userKeyPress(ascii);  // Enter also validates
    if (typed == 0) return true;              // swallowed
    if (typed != ascii) {                     // replaced: type the replacement instead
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
    QWidget* w = isForm(c) ? forms_.value(static_cast<Form*>(&c)).client : widgets_.value(&c);
    auto* from = qobject_cast<QWidget*>(watched);
    if (!w || !from) return false;
    const QPoint p = from == w ? me->position().toPoint() : from->mapTo(w, me->position().toPoint());
    const double x = twips(p.x()), y = twips(p.y());
    const int shift = shiftOf(me->modifiers());
    const bool clicksItself = c.kind() == ControlKind::Label || c.kind() == ControlKind::Frame || c.kind() == ControlKind::PictureBox ||
                              isForm(c);
    switch (e->type()) {
        case QEvent::MouseMove: c.userMouseMove(x, y, buttonsOf(me->buttons()), shift); break;
        case QEvent::MouseButtonPress: c.userMouseDown(buttonOf(me->button()), x, y, shift); break;
        case QEvent::MouseButtonRelease:
            c.userMouseUp(buttonOf(me->button()), x, y, shift);
            if (clicksItself && me->button() == Qt::LeftButton && w->rect().contains(p)) {
                if (afterDblClick_) afterDblClick_ = false;
                else c.userClick();
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (clicksItself || c.kind() == ControlKind::TextBox || c.kind() == ControlKind::ListBox || c.kind() == ControlKind::ComboBox) {
                afterDblClick_ = clicksItself;
                c.userDblClick();
            }
            break;
        default: break;
    }
    return false;
}

}  // namespace vrx::ui
