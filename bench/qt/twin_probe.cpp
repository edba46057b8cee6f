// What the first screen costs Qt alone: the program's main window as plain Qt 6 Widgets,
// with no program code behind it. The same menu bar, and the toolbox as an MDI child in a
// scroll area with the widgets it shows at start (the same kinds, counts, sizes, type and
// captions), made and shown the way a hand-written Qt program would. Set beside the
// minimal program and the program itself, it tells how much of the program's start is
// the widgets of its first screen and how much is the program's own work around them.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <utility>
#include <vector>

#include "Probe.h"

namespace {

// The toolbox's status light.
class Light : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The rectangle is shrunk by one pixel on the right and bottom so the antialiased circle's
    // edge stays inside the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::green);
        p.drawEllipse(rect().adjusted(0, 0, -1, -1));
    }
};

// Twips as the forms give them (15 twips a pixel).
QRect Px(int left, int top, int width, int height) { return {left / 15, top / 15, width / 15, height / 15}; }

}  // namespace

// main_ns is printed before QApplication exists, so the bench can tell loading up to main() apart
// from everything Qt does afterwards; the exit code is whatever Show_Report_Quit returns.
int main(int argc, char** argv) {
    std::printf("main_ns=%llu\n", vrx::bench::Now_Ns());
    QApplication app(argc, argv);
    // The style is set before any widget is made, so every widget below is created with it.
    QApplication::setStyle("Fusion");
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    // A menu with no items becomes a plain action on the bar; the others become drop-down menus,
    // with one action per item.
    const std::vector<std::pair<const char*, std::vector<const char*>>> menus{
        {"&File", {"&Open config file", "&Open and Write", "&Save", "&SaveAs", "&Export to DBC", "&Exit"}},
        {"&Firmware", {"&Open Firmware File"}},
        {"&Window", {"&Cascade", "&Tile Horizontal", "&Tile Vertical"}},
        {"&PKP2600 Setup", {}},
        {"&?", {}}};
    for (const auto& [title, items] : menus) {
        if (items.empty()) {
            main.menuBar()->addAction(title);
            continue;
        }
        QMenu* m = main.menuBar()->addMenu(title);
        for (const char* item : items) m->addAction(item);
    }
    // The size is set before the window is shown, so the first paint is already at this size.
    main.resize(1024, 700);

    // The toolbox is an MDI child holding a frameless scroll area, whose resizable content widget
    // box carries every control. setMinimumSize further down keeps box from shrinking below its
    // content, so the scroll area scrolls instead.
    auto* sub = new QMdiSubWindow;
    auto* scroll = new QScrollArea;
    auto* box = new QWidget;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(box);
    sub->setWidget(scroll);
    sub->setWindowTitle("Tool Box");
    area->addSubWindow(sub);

    // The font is set on box, so every child made on box or its group boxes takes it unless given
    // another one.
    QFont type("Nimbus Sans");
    type.setPointSizeF(8.25);
    box->setFont(type);
    auto* usb = new QGroupBox("USB/CAN", box);
    // Px divides twips by 15 with integer truncation: Px(60, 60, 3420, 1900) gives 4, 4, 228 and
    // 126 pixels.
    usb->setGeometry(Px(60, 60, 3420, 1900));
    auto* device = new QGroupBox("Device", box);
    device->setGeometry(Px(60, 3580, 3420, 2260));
    // Each helper creates its widget with a parent, so the parent owns it and deletes it; the
    // returned pointer is only for further setup.
    auto label = [](QWidget* parent, const char* text, QRect r) {
        auto* l = new QLabel(text, parent);
        l->setGeometry(r);
        return l;
    };
    auto button = [](QWidget* parent, const char* text, QRect r) {
        auto* b = new QPushButton(text, parent);
        b->setGeometry(r);
        return b;
    };
    auto combo = [](QWidget* parent, bool editable, QRect r) {
        auto* c = new QComboBox(parent);
        c->setEditable(editable);
        for (const char* s : {"1000", "500", "250", "125"}) c->addItem(s);
        c->setGeometry(r);
        return c;
    };
    auto check = [](QWidget* parent, const char* text, QRect r, bool shown) {
        auto* c = new QCheckBox(text, parent);
        c->setGeometry(r);
        c->setVisible(shown);
        return c;
    };
    // combo always fills the four rate items, so the cable list is cleared and refilled with its
    // own captions.
    auto* cable = combo(usb, false, Px(120, 240, 1800, 315));
    cable->clear();
    for (const char* s : {"Lawicel Std", "Lawicel Skynam", "Peak System", "InnoMaker MS124"}) cable->addItem(s);
    combo(usb, false, Px(2000, 240, 1300, 315));
    button(usb, "CAN is Closed", Px(120, 640, 1800, 420));
    check(usb, "29b Msg Filter", Px(1980, 660, 1400, 375), true);
    button(usb, "Get Status", Px(120, 1140, 1100, 315));
    label(usb, "", Px(1300, 1170, 2040, 255));
    button(usb, "Get Version", Px(120, 1500, 1100, 315));
    label(usb, "", Px(1300, 1530, 2040, 255));
    label(box, "Bus load:", Px(120, 2040, 780, 255));
    label(box, "0", Px(900, 2040, 1100, 255));
    label(box, "Msg/tick:", Px(2040, 2040, 760, 255));
    label(box, "", Px(2800, 2040, 700, 255));
    (new Light(box))->setGeometry(Px(120, 2370, 255, 255));
    label(box, "Normal mode", Px(480, 2370, 1500, 255));
    auto* ack = new QLineEdit("0", box);
    ack->setReadOnly(true);
    ack->setGeometry(Px(2400, 2330, 1080, 315));
    QLabel* name = label(box, "No Device Identified", Px(60, 2740, 3420, 495));
    name->setFrameShape(QFrame::Box);
    name->setWordWrap(true);
    QFont bold = type;
    bold.setBold(true);
    name->setFont(bold);
    label(box, "Boot:", Px(60, 3280, 3420, 255));
    label(device, "Device baudrate", Px(120, 300, 1500, 255));
    combo(device, true, Px(1700, 260, 1200, 315))->setEnabled(false);
    // These check boxes are created but hidden, the way the toolbox starts.
    check(device, "CAN Termination (120R)", Px(120, 620, 2400, 255), false);
    check(device, "Auto Baudrate", Px(120, 900, 1500, 255), false);
    check(device, "Write If Changed", Px(1700, 900, 1650, 255), false);
    label(device, "Name", Px(120, 1270, 600, 255));
    (new QLineEdit(device))->setGeometry(Px(720, 1230, 1300, 315));
    // "Unlocked" and "Locked" share one rectangle; only the first is left visible.
    button(device, "Unlocked", Px(2160, 1200, 1140, 375));
    button(device, "Locked", Px(2160, 1200, 1140, 375))->setVisible(false);
    button(device, "Reset Device", Px(120, 1700, 1440, 420));
    button(device, "Firmware Upgrade", Px(1620, 1700, 1720, 420))->setEnabled(false);
    button(box, "Read All", Px(60, 5920, 1100, 420))->setEnabled(false);
    button(box, "Write All", Px(1220, 5920, 1100, 420))->setEnabled(false);
    button(box, "Compare", Px(2380, 5920, 1100, 420))->setEnabled(false);
    auto* progress = new QPlainTextEdit(box);
    progress->setReadOnly(true);
    progress->setGeometry(Px(60, 6420, 3420, 660));
    auto* bar = new QProgressBar(box);
    bar->setTextVisible(false);
    bar->setGeometry(Px(60, 7140, 3420, 180));
    auto* tree = new QTreeWidget(box);
    tree->setHeaderHidden(true);
    tree->setGeometry(Px(60, 7380, 3420, 2100));
    // The minimum is 240 × 664 pixels (3600 / 15 by 9960 / 15), and the sub-window is made 12
    // pixels wider than that and 664 high.
    box->setMinimumSize(3600 / 15, 9960 / 15);
    sub->resize(3600 / 15 + 12, 664);

    return vrx::bench::Show_Report_Quit(app, main);
}
