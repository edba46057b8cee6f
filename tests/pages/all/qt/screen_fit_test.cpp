// Every page on a laptop screen: the whole program rendered offscreen on a
// 1366x768 screen. A selected device's page never makes the main window larger
// than the screen; every shown control of every open window can be reached inside
// the main window (the window stands inside the area, its page scrolls where it is
// larger); no caption is cut; the toolbox stays uncovered and on the screen however
// the windows are arranged or minimised. Texts are measured with the fonts the
// widgets actually use, so the checks hold whatever fonts are installed.
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "AllPages.h"
#include "ShellWorld.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSaveFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/ConfigFile.h"
#include "tests/support/QtShellWorld.h"
#include "ui/qt/QtHost.h"

namespace vrx::testing {
namespace {

// The offscreen screen made a 1366x768 laptop's, before the application starts.
QApplication& Laptop() {
    static const bool once = [] {
        const char* p = std::getenv("QT_QPA_PLATFORM");
        if (p && std::string(p) == "offscreen") {
            const QString file = OutputDir() + "/laptop-screen.json";
            QSaveFile f(file);  // renamed into place: tests running at once never read it half written
            if (f.open(QIODevice::WriteOnly)) {
                f.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
  "screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96,
               "logicalBaseDpi": 96, "dpr": 1}]})");
                if (f.commit()) qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
            }
        }
        return true;
    }();
    (void)once;
    return App();
}

struct Screen_Case {
    uint8_t kind;
    const char* commandLine;
};

void PrintTo(const Screen_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.commandLine; }

QMdiArea* Area(QMainWindow* main) { return main->findChild<QMdiArea*>(); }

QWidget* Client(QMdiSubWindow* sub) {
    auto* scroll = qobject_cast<QScrollArea*>(sub->widget());
    return scroll ? scroll->widget() : nullptr;
}

QMdiSubWindow* Window_Of(QMainWindow* main, const QString& form) {
    for (QMdiSubWindow* sub : Area(main)->subWindowList())
        if (QWidget* c = Client(sub); c && c->objectName() == form) return sub;
    return nullptr;
}

QMdiSubWindow* Toolbox(QMainWindow* main) { return Window_Of(main, QStringLiteral("Form_MainToolBox")); }

void Trigger(QMainWindow* main, const QString& text) {
    for (QAction* a : main->findChildren<QAction*>())
        if (a->text() == text) {
            a->trigger();
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
}

// Shown widgets of a page, also those inside its frames.
QList<QWidget*> Shown_Widgets(QWidget* client) {
    QList<QWidget*> out;
    for (QWidget* w : client->findChildren<QWidget*>())
        if (w->isVisibleTo(client) && !w->objectName().isEmpty()) out << w;
    return out;
}

// What a window hides: controls of its page outside the part its scroll area can
// show, a window outside the area, a page window over the toolbox.
void Expect_All_Reachable(QMainWindow* main, const std::string& where) {
    QMdiArea* area = Area(main);
    ASSERT_NE(area, nullptr);
    const QRect view(QPoint(0, 0), area->viewport()->size());
    QMdiSubWindow* toolbox = Toolbox(main);
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (!sub->isVisible() || sub->isMinimized()) continue;
        const std::string name = where + " " + sub->windowTitle().toStdString();
        EXPECT_TRUE(view.contains(sub->geometry())) << name << ": window outside the area";
        if (toolbox && sub != toolbox && toolbox->isVisible() && !toolbox->isMinimized()) {
            EXPECT_FALSE(sub->geometry().intersects(toolbox->geometry()))
                << name << " at " << sub->x() << "," << sub->y() << " covers the toolbox (" << toolbox->width() << " wide)";
        }
        auto* scroll = qobject_cast<QScrollArea*>(sub->widget());
        ASSERT_NE(scroll, nullptr) << name;
        QWidget* client = scroll->widget();
        ASSERT_NE(client, nullptr) << name;
        // The scroll bars reach the whole page.
        const QSize shown = scroll->viewport()->size();
        EXPECT_GE(shown.width() + scroll->horizontalScrollBar()->maximum(), client->width()) << name;
        EXPECT_GE(shown.height() + scroll->verticalScrollBar()->maximum(), client->height()) << name;
        const QRect page(QPoint(0, 0), client->size());
        for (QObject* o : client->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isHidden()) continue;
            EXPECT_TRUE(page.contains(w->geometry()))
                << name << ": " << w->objectName().toStdString() << " at " << w->x() << "," << w->y() << " "
                << w->width() << "x" << w->height() << " outside the page " << client->width() << "x" << client->height();
        }
        // Nothing stands outside the frame that holds it.
        for (QWidget* w : Shown_Widgets(client)) {
            QWidget* in = w->parentWidget();
            if (in == client || !in || in->objectName().isEmpty()) continue;
            EXPECT_TRUE(QRect(QPoint(0, 0), in->size()).contains(w->geometry()))
                << name << ": " << w->objectName().toStdString() << " outside its frame " << in->objectName().toStdString();
        }
    }
}

// The room a caption has in its widget, as the style lays it out.
int Caption_Room(QWidget* w) {
    QStyle* st = w->style();
    if (qobject_cast<QLineEdit*>(w)) return w->width() - 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) - 4;
    if (auto* l = qobject_cast<QLabel*>(w)) return l->contentsRect().width() - 2 * l->margin();
    if (qobject_cast<QPushButton*>(w))
        return w->width() - 2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) + st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w));
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    return w->width() - st->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) -
           st->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, w) - 2;
}

QString Without_Mnemonic(QString s) {
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove('&');
    s.replace(QChar(1), '&');
    return s;
}

// Every shown caption of every open window is whole: not cut with an ellipsis and
// as wide as its widget lets it be, measured with the widget's own font.
void Expect_Captions_Whole(QMainWindow* main, const std::string& where) {
    for (QMdiSubWindow* sub : Area(main)->subWindowList()) {
        if (!sub->isVisible() || sub->isMinimized()) continue;
        QWidget* client = Client(sub);
        if (!client) continue;
        for (QWidget* w : Shown_Widgets(client)) {
            QString text;
            if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->isReadOnly()) {
                // A status the program writes over several lines: all of it in view.
                EXPECT_EQ(e->verticalScrollBar()->maximum(), 0)
                    << where << " " << w->objectName().toStdString() << " \"" << e->toPlainText().toStdString() << "\" is cut";
                continue;
            }
            if (auto* l = qobject_cast<QLabel*>(w)) {
                if (l->wordWrap()) continue;
                text = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = Without_Mnemonic(b->text());
            } else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly() && !e->parentWidget()->inherits("QComboBox")) {
                text = e->text();  // a status the program writes: the user cannot scroll it
            } else {
                continue;
            }
            if (text.trimmed().isEmpty() || text.contains('\n')) continue;
            const std::string name = where + " " + sub->windowTitle().toStdString() + ": " + w->objectName().toStdString() +
                                     " \"" + text.toStdString() + "\"";
            EXPECT_FALSE(text.contains(QChar(0x2026))) << name << " is cut";
            const int need = QFontMetrics(w->font()).horizontalAdvance(text);
            EXPECT_LE(need, Caption_Room(w)) << name << " needs " << need << " px";
        }
    }
}

// A grid of a page that has room shows all its rows: no vertical scroll bar.
void Expect_Grids_Whole(QMainWindow* main, const std::set<std::string>& grids, const std::string& where) {
    int seen = 0;
    for (QMdiSubWindow* sub : Area(main)->subWindowList()) {
        QWidget* client = Client(sub);
        if (!client || !sub->isVisible()) continue;
        for (auto* t : client->findChildren<QTableWidget*>()) {
            if (!grids.count(t->objectName().toStdString()) || !t->isVisibleTo(client)) continue;
            ++seen;
            int rows = 0;
            for (int r = 0; r < t->rowCount(); ++r) rows += t->rowHeight(r);
            EXPECT_LE(rows, t->viewport()->height())
                << where << " " << t->objectName().toStdString() << ": " << t->rowCount() << " rows in " << t->viewport()->height() << " px";
            EXPECT_EQ(t->verticalScrollBar()->maximum(), 0) << where << " " << t->objectName().toStdString();
        }
    }
    EXPECT_GE(seen, grids.empty() ? 0 : 1) << where << ": grids shown";
}

// Every shown cell of every grid holds its text whole, measured with the cell's font.
void Expect_Cells_Whole(QMainWindow* main, const std::string& where) {
    for (QMdiSubWindow* sub : Area(main)->subWindowList()) {
        QWidget* client = Client(sub);
        if (!client || !sub->isVisible() || sub->isMinimized()) continue;
        for (auto* t : client->findChildren<QTableWidget*>()) {
            if (!t->isVisibleTo(client)) continue;
            const int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
            int cut = 0;
            std::string first;
            for (int r = 0; r < t->rowCount(); ++r) {
                if (t->rowHeight(r) == 0) continue;
                for (int c = 0; c < t->columnCount(); ++c) {
                    const QTableWidgetItem* item = t->item(r, c);
                    if (!item || t->columnWidth(c) == 0 || item->text().isEmpty()) continue;
                    const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : t->font();
                    const int need = QFontMetrics(font).horizontalAdvance(item->text()) + margin;
                    if (need > t->columnWidth(c) && cut++ == 0)
                        first = "\"" + item->text().toStdString() + "\" needs " + std::to_string(need) + " px in column " +
                                std::to_string(c) + " of " + std::to_string(t->columnWidth(c));
                }
            }
            EXPECT_EQ(cut, 0) << where << " " << sub->windowTitle().toStdString() << ": " << t->objectName().toStdString()
                              << " cuts " << cut << " cells, first " << first;
        }
    }
}

std::set<std::string> Grids_Of(uint8_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 18:
        case 19: return {"MSFG_QIXData", "MSFG_CANQIX"};
        case 16: return {"MSFG_QIXData"};
        case 20: return {"MSFG_Output", "MSFG_Input"};
        default: return {};
    }
}

// The whole program with one device of a kind on the bus, its page selected.
struct Page_World {
    ui::QtHost* host = nullptr;
    std::unique_ptr<ShellWorld> w;
    devsim::SimDevice* dev = nullptr;
    QMainWindow* main = nullptr;

    Page_World(const Screen_Case& c, bool showAtLaptopSize = true) {
        Laptop();
        ShellWorldOptions o;
        o.CommandLine = c.commandLine;
        o.standIns = false;
        o.start = false;
        w = std::make_unique<ShellWorld>(With_Qt_Host(host, o));
        dev = &w->sim.add(c.kind, 5);
        Register_All_Pages(w->V());
        w->V().Start();
        if (showAtLaptopSize) main = Show_Main_Window(*host, 1366, 768);
    }

    void select() {
        w->openBus();
        w->announce(*dev);
        w->run(1500);
        if (w->P().Adresse_Module != dev->address()) w->click(*dev);
        w->run(6000);
        settle();
    }

    // The main window at the size the program itself gives it, shown and settled.
    void show_main_as_started() {
        host->flush();
        main = host->mainWindow();
        ASSERT_NE(main, nullptr);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        settle();
    }

    void settle() {
        host->flush();
        QApplication::processEvents();
        host->flush();
        QApplication::processEvents();
    }

    void expect_on_screen(const std::string& where) const {
        const QRect screen = main->screen()->availableGeometry();
        EXPECT_LE(main->frameGeometry().width(), screen.width()) << where;
        EXPECT_LE(main->frameGeometry().height(), screen.height()) << where;
    }
};

class ScreenFit : public ::testing::TestWithParam<Screen_Case> {};

TEST_P(ScreenFit, EveryControlReachableOnALaptopScreen) {
    const Screen_Case c = GetParam();
    Page_World p(c);
    ASSERT_NE(p.main, nullptr);
    ASSERT_EQ(p.main->screen()->geometry().size(), QSize(1366, 768)) << "the laptop screen";
    p.select();

    // However large the page, the main window stays on the screen.
    p.expect_on_screen("selected");
    Expect_All_Reachable(p.main, "on the screen");

    p.main->resize(1366, 768);
    p.settle();
    Expect_All_Reachable(p.main, "asked for 1366x768");
    Expect_Captions_Whole(p.main, "asked for 1366x768");
    Expect_Grids_Whole(p.main, Grids_Of(c.kind), "asked for 1366x768");
    Expect_Cells_Whole(p.main, "asked for 1366x768");
    // The toolbox, where the area is high enough, shows all of itself without scrolling.
    if (QMdiSubWindow* t = Toolbox(p.main); t && Area(p.main)->viewport()->height() >= 700) {
        auto* scroll = qobject_cast<QScrollArea*>(t->widget());
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "toolbox";
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "toolbox";
    }
    const std::string file = "screen_kind" + std::to_string(c.kind) + (std::string(c.commandLine).empty() ? "" : "_factory") + ".png";
    EXPECT_TRUE(p.main->grab().toImage().save(OutputDir() + "/" + QString::fromStdString(file)));

    // Arranged from the Window menu, every window is still reachable and the toolbox uncovered.
    for (const char* how : {"&Cascade", "&Tile Vertical", "&Tile Horizontal"}) {
        Trigger(p.main, QString::fromUtf8(how));
        p.settle();
        Expect_All_Reachable(p.main, how);
        QMdiSubWindow* toolbox = Toolbox(p.main);
        ASSERT_NE(toolbox, nullptr);
        EXPECT_TRUE(QRect(QPoint(0, 0), Area(p.main)->viewport()->size()).contains(toolbox->geometry())) << how << ": toolbox";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ScreenFit,
                         ::testing::Values(Screen_Case{12, ""}, Screen_Case{2, ""}, Screen_Case{3, ""}, Screen_Case{8, ""}, Screen_Case{12, "/ZEVADA"}, Screen_Case{17, "/ZEVADA"},
                                           Screen_Case{21, "/ZEVADA"}, Screen_Case{7, "/ZEVADA"}, Screen_Case{9, "/ZEVADA"},
                                           Screen_Case{15, "/ZEVADA"}, Screen_Case{22, "/ZEVADA"}, Screen_Case{1, "/ZEVADA"},
                                           Screen_Case{18, "/ZEVADA"}, Screen_Case{19, "/ZEVADA"}, Screen_Case{16, "/ZEVADA"},
                                           Screen_Case{240, "/ZEVADA"}, Screen_Case{13, "/ZEVADA"}, Screen_Case{14, "/ZEVADA"},
                                           Screen_Case{20, "/ZEVADA"}),
                         [](const ::testing::TestParamInfo<Screen_Case>& i) {
                             return "kind" + std::to_string(i.param.kind) + (std::string(i.param.commandLine).empty() ? "" : "_factory");
                         });

// The factory-mode main window starts within the screen, before anything is selected.
TEST(ScreenFitStart, FactoryModeMainWindowStartsOnTheScreen) {
    for (const char* line : {"", "/ZEVADA"}) {
        SCOPED_TRACE(line);
        Page_World p(Screen_Case{12, line}, false);
        p.show_main_as_started();
        if (HasFatalFailure()) return;
        p.expect_on_screen("at start");
        Expect_All_Reachable(p.main, "at start");
    }
}

// The battery page asks for a main window larger than the screen; after another
// device is selected the main window is still on the screen, and Tile Vertical keeps
// the toolbox inside the area.
TEST(ScreenFitStart, LeavingTheBatteryPageKeepsTheMainWindowOnTheScreen) {
    Page_World p(Screen_Case{12, "/ZEVADA"});
    ASSERT_NE(p.main, nullptr);
    devsim::SimDevice& other = p.w->sim.add(20, 6);
    p.select();
    p.w->announce(other);
    p.w->run(1500);
    p.w->click(other);
    p.w->run(6000);
    p.settle();
    ASSERT_EQ(p.w->P().Adresse_Module, other.address());
    p.expect_on_screen("after the battery page");
    Trigger(p.main, QStringLiteral("&Tile Vertical"));
    p.settle();
    p.expect_on_screen("tiled");
    QMdiSubWindow* toolbox = Toolbox(p.main);
    ASSERT_NE(toolbox, nullptr);
    EXPECT_TRUE(QRect(QPoint(0, 0), Area(p.main)->viewport()->size()).contains(toolbox->geometry()));
    Expect_All_Reachable(p.main, "tiled");
}

// The toolbox shows all of itself: no scroll bar, its whole page in view, at the size
// it had when it was first shown, inside the area.
void Expect_Toolbox_Whole(QMainWindow* main, QSize size, const std::string& where) {
    QMdiSubWindow* toolbox = Toolbox(main);
    ASSERT_NE(toolbox, nullptr) << where;
    ASSERT_TRUE(toolbox->isVisible() && !toolbox->isMinimized()) << where;
    auto* scroll = qobject_cast<QScrollArea*>(toolbox->widget());
    ASSERT_NE(scroll, nullptr) << where;
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << where << ": toolbox " << toolbox->width() << "x" << toolbox->height();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << where << ": toolbox " << toolbox->width() << "x" << toolbox->height();
    const QSize page = scroll->widget()->minimumSize();
    EXPECT_GE(scroll->viewport()->width(), page.width()) << where;
    EXPECT_GE(scroll->viewport()->height(), page.height()) << where;
    EXPECT_EQ(toolbox->size(), size) << where;
    EXPECT_TRUE(QRect(QPoint(0, 0), Area(main)->viewport()->size()).contains(toolbox->geometry())) << where;
}

// The main window at the size the program gives it on a laptop screen, whatever the
// menu bar's and the title bars' type takes: the toolbox shows all of itself at start,
// after the battery page (the largest) is shown, and however the Window menu arranges
// the pages beside it, again and again.
TEST(ScreenFitStart, ToolboxKeepsItsSizeAndShowsAllOfItself) {
    for (const char* line : {"", "/ZEVADA"}) {
        SCOPED_TRACE(line);
        Page_World p(Screen_Case{12, line}, false);
        p.show_main_as_started();
        if (HasFatalFailure()) return;
        QMdiSubWindow* toolbox = Toolbox(p.main);
        ASSERT_NE(toolbox, nullptr);
        const QSize size = toolbox->size();
        EXPECT_GE(size.width(), p.w->V().Form_MainToolBox.Width / 15) << "at least the toolbox's own size";
        EXPECT_GE(size.height(), p.w->V().Form_MainToolBox.Height / 15);
        Expect_Toolbox_Whole(p.main, size, "at start");

        p.select();
        int pages = 0;
        for (QMdiSubWindow* sub : Area(p.main)->subWindowList()) pages += sub != toolbox && sub->isVisible();
        EXPECT_GE(pages, std::string(line).empty() ? 1 : 2) << "page windows open beside the toolbox";
        Expect_Toolbox_Whole(p.main, size, "battery page shown");
        for (const char* how : {"&Tile Horizontal", "&Tile Vertical", "&Cascade", "&Tile Vertical", "&Tile Horizontal"}) {
            Trigger(p.main, QString::fromUtf8(how));
            p.settle();
            Expect_Toolbox_Whole(p.main, size, how);
            Expect_All_Reachable(p.main, how);
        }
    }
}

// A page minimised by its title-bar button shrinks to its title bar, away from the toolbox.
TEST(ScreenFitStart, MinimisedPageLeavesTheToolboxUncovered) {
    for (uint8_t kind : {uint8_t{12}, uint8_t{20}, uint8_t{14}}) {
        SCOPED_TRACE(int(kind));
        Page_World p(Screen_Case{kind, "/ZEVADA"});
        ASSERT_NE(p.main, nullptr);
        p.select();
        QMdiSubWindow* toolbox = Toolbox(p.main);
        ASSERT_NE(toolbox, nullptr);
        QMdiSubWindow* page = Area(p.main)->activeSubWindow();
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page, toolbox);
        page->showMinimized();
        p.settle();
        ASSERT_TRUE(page->isMinimized());
        const int title = page->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, page);
        EXPECT_LE(page->height(), 2 * title) << "a minimised page is its title bar";
        EXPECT_LE(page->width(), 400);
        EXPECT_FALSE(page->geometry().intersects(toolbox->geometry()));
        EXPECT_TRUE(QRect(QPoint(0, 0), Area(p.main)->viewport()->size()).contains(page->geometry()));
        // Shown again, it is whole and beside the toolbox.
        page->showNormal();
        p.settle();
        Expect_All_Reachable(p.main, "restored");
    }
}

// A configuration opened from a deep folder: the page's title bar keeps the page's
// name and the file's name and shortens the folder in between; the whole caption is
// the window's tooltip and the Window menu's entry.
TEST(ScreenFitStart, LongFilePathInACaptionKeepsTheFileName) {
    Page_World p(Screen_Case{14, ""});
    ASSERT_NE(p.main, nullptr);
    p.select();
    std::filesystem::path dir = std::filesystem::path(OutputDir().toStdString()) / "caption";
    for (const char* part : {"configurations_of_the_workshop_laptop_for_every_customer", "vehicles_delivered_in_the_spring_of_2026",
                             "lambda_controllers_with_the_linear_output_curve", "second_series_after_the_firmware_change"})
        dir /= part;
    std::filesystem::create_directories(dir);
    const std::string name = "unit." + Get_Config_Extension(14);
    const std::string path = (dir / name).string();
    p.w->files.push(path);
    Trigger(p.main, QStringLiteral("&SaveAs"));
    ASSERT_TRUE(std::filesystem::exists(path));
    p.w->files.push(path);
    Trigger(p.main, QStringLiteral("&Open config file"));
    p.w->run(500);
    p.settle();

    QMdiSubWindow* page = Area(p.main)->activeSubWindow();
    ASSERT_NE(page, nullptr);
    QString full;
    for (ui::Form* form : p.w->forms.forms())
        if (p.host->windowFor(*form) == page) full = QString::fromStdString(form->Caption);
    ASSERT_TRUE(full.contains(QString::fromStdString(path))) << full.toStdString();
    const QString shown = page->windowTitle();
    EXPECT_NE(shown, full);
    EXPECT_TRUE(shown.startsWith(full.left(full.indexOf('(') + 1))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromStdString(name) + ")")) << shown.toStdString();
    QFont bold = page->font();
    bold.setBold(true);
    const int buttons = 3 * page->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, page);
    EXPECT_LE(QFontMetrics(bold).horizontalAdvance(shown), page->width() - buttons) << shown.toStdString();
    EXPECT_EQ(page->toolTip(), full);
    bool listed = false;
    QMenu* window = nullptr;
    for (QMenu* m : p.main->findChildren<QMenu*>())
        if (m->title() == QStringLiteral("&Window")) window = m;
    ASSERT_NE(window, nullptr);
    Q_EMIT window->aboutToShow();
    for (QAction* a : window->actions()) listed = listed || a->text().endsWith(full);
    EXPECT_TRUE(listed) << "the Window menu names the page with its whole caption";
}

// The toolbox's figures and the adapter's status, at their longest, are read
// whole at the toolbox's own width: the bus load with the factory figures, the
// receive count's "Too much CANmsg", and every status the adapters report (the
// status label wraps onto its lines, all of them in view).
TEST(ScreenFitToolbox, FiguresAndAdapterStatusesAreWhole) {
    const std::vector<std::string> statuses = {
        "Status = 262144 - Bus passive or not initialized", "Status = 67108864 - Channel not initialized",
        "Status = 127 - Arbitration lost", "Status = 64 - RX buffer over run", "Status = 0 - Ok", "Bus closed"};
    for (const char* line : {"", "/ZEVADA"}) {
        SCOPED_TRACE(line);
        Page_World p(Screen_Case{7, line});
        ASSERT_NE(p.main, nullptr);
        p.select();
        Form_MainToolBox& tb = p.w->tb();
        p.w->P().Bus_Bits = 1000000;  // the most the receive tick counts: the longest figures
        tb.Timer1_Timer();
        tb.LabelReceivedMsg_.Caption = "Too much CANmsg";
        for (const std::string& status : statuses) {
            SCOPED_TRACE(status);
            tb.lblStatus.Caption = status;
            p.settle();
            Expect_Captions_Whole(p.main, "toolbox");
            auto* label = qobject_cast<QLabel*>(p.host->widgetFor(tb.lblStatus));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdString(), status);
            const QRect room = label->contentsRect();
            EXPECT_LE(label->heightForWidth(room.width()), room.height()) << "the status's lines in view";
            for (const ui::Label* l : {&tb.Label21, &tb.LabelReceivedMsg_}) {
                QWidget* w = p.host->widgetFor(*l);
                ASSERT_NE(w, nullptr);
                EXPECT_TRUE(w->isVisible()) << l->Name;
                EXPECT_FALSE(w->geometry().intersects(label->geometry())) << l->Name;
            }
        }
        EXPECT_NE(std::string(tb.Label21.Caption).find("100%"), std::string::npos);
        Expect_Toolbox_Whole(p.main, Toolbox(p.main)->size(), "figures shown");
    }
}

}  // namespace
}  // namespace vrx::testing
