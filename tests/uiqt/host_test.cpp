// The Qt host, offscreen: rendering, user input becoming model events, model changes
// reaching the widgets without coming back as user events, services, screenshots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <clocale>
#include <unistd.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/Ui.h"
#include "ui/qt/QtHost.h"
#include "ui/qt/QtServices.h"

using namespace vrx::ui;
using ::testing::ElementsAre;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "uiqt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* q = new QApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        QApplication::setStyle("Fusion");
        return q;
    }();
    return *a;
}

// Saves a grab of the widget into the test output folder (not a check: for the eye).
void saveShot(QWidget* w, const QString& file) {
    const QByteArray dir = qgetenv("VRX_TEST_OUTPUT");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + file);
}

struct SampleForm : Form {
    explicit SampleForm(FormRegistry& r) : Form(r, "Form_Sample") {
        Caption = "Sample";
        Move(0, 0, 9000, 6300);
        Frame1.Caption = "Setup";
        Frame1.Move(120, 120, 4200, 2400);
        Label1.Caption = "Cut-off (mV)";
        Label1.Move(120, 360, 1500, 255);
        Text1.Move(1700, 330, 1200, 315);
        Check1.Caption = "Auto send";
        Check1.Move(120, 800, 1800, 255);
        Combo1.Style = 2;
        for (const char* b : {"1000", "500", "250", "125"}) Combo1.AddItem(b);
        Combo1.Move(120, 1200, 1800, 315);
        Command1.Caption = "Write";
        Command1.Style = 1;
        Command1.BackColor = 0x00FFFF;
        Command1.Move(2200, 1200, 1200, 375);
        Slider1.Min = -63;
        Slider1.Max = 0;
        Slider1.Move(120, 1700, 3800, 495);
        Tree1.Move(4500, 120, 4200, 2400);
        Tree1.Checkboxes = true;
        Node* bus = Tree1.Nodes.Add("", tvwLast, "BUS", "BUS");
        Tree1.Nodes.Add("BUS", tvwChild, "ID458757", "KRM - SN: 5")->Bold = true;
        Tree1.Nodes.Add("BUS", tvwChild, "ID786433", "ZADevav - SN: 1");
        bus->Expanded = true;
        Grid1.Move(120, 2700, 8600, 3000);
        Grid1.Rows = 5;
        Grid1.Cols = 4;
        Grid1.TextMatrix(0, 1) = "Volt";
        Grid1.TextMatrix(0, 2) = "Temp";
        Grid1.TextMatrix(1, 0) = "Cell 1";
        Grid1.TextMatrix(1, 1) = "3.301";
        Grid1.CellBackColor(1, 1) = 0xC8FFC8;
        Shape1.ShapeType = vbShapeCircle;
        Shape1.FillStyle = vbFSSolid;
        Shape1.FillColor = 0x00FF00;
        Shape1.Move(3600, 2200, 300, 300);
    }
    Frame Frame1{*this, "Frame1"};
    Label Label1{Frame1, "Label1"};
    TextBox Text1{Frame1, "Text1"};
    CheckBox Check1{Frame1, "Check1"};
    ComboBox Combo1{Frame1, "Combo1"};
    CommandButton Command1{Frame1, "Command1"};
    Slider Slider1{Frame1, "Slider1"};
    TreeView Tree1{*this, "Tree1"};
    Grid Grid1{*this, "Grid1"};
    Shape Shape1{*this, "Shape1"};
};

// TextBox and ComboBox have onChange; other kinds simply do not get one.
template <class F>
void onChangeIfAny(Control& c, F f) {
    if (auto* t = dynamic_cast<TextBox*>(&c)) t->onChange(f);
    if (auto* k = dynamic_cast<ComboBox*>(&c)) k->onChange(f);
}

class Host : public ::testing::Test {
protected:
    Host() {
        app();
        host.setQuitOnMainUnload(false);
        mdi.Caption = "VRX Doraviz";
        mdi.Move(0, 0, 15000, 10000);
        mdi.Show();
        f.Show();
        host.flush();
        QApplication::processEvents();
        for (Control* c : f.controls()) {
            c->onClick([this, c](Origin o) { log(c, "Click", o); });
            onChangeIfAny(*c, [this, c](Origin o) { log(c, "Change", o); });
        }
        f.Tree1.onNodeClick([this](Node& n, Origin o) { events.push_back("NodeClick " + n.Key + (o == Origin::User ? "/user" : "/program")); });
        f.Slider1.onChange([this](Origin o) { log(&f.Slider1, "Change", o); });
    }
    void log(Control* c, const char* what, Origin o) {
        events.push_back(c->Name + "." + what + (o == Origin::User ? "/user" : "/program"));
    }
    // Lets the host show every value the model holds now (values that keep changing
    // reach the widgets at a pace of their own), then runs the turn's events.
    void shown() {
        host.flush();
        QApplication::processEvents();
    }
    template <class W>
    W* widget(Control& c) {
        return qobject_cast<W*>(host.widgetFor(c));
    }

    FormRegistry reg;
    QtHost host{reg};
    MDIForm mdi{reg, "MDIForm1"};
    SampleForm f{reg};
    std::vector<std::string> events;
};

}  // namespace

TEST_F(Host, uiqtRendersEveryControlAtItsTwipsGeometry) {
    auto* le = widget<QLineEdit>(f.Text1);
    ASSERT_NE(le, nullptr);
    EXPECT_EQ(le->parentWidget(), host.widgetFor(f.Frame1));  // inside its container
    EXPECT_EQ(le->geometry(), QRect(113, 22, 80, 21));        // twips / 15
    EXPECT_EQ(widget<QGroupBox>(f.Frame1)->title(), "Setup");
    ASSERT_NE(widget<QComboBox>(f.Combo1), nullptr);
    EXPECT_EQ(widget<QComboBox>(f.Combo1)->count(), 4);
    EXPECT_FALSE(widget<QComboBox>(f.Combo1)->isEditable());
    auto* tree = widget<QTreeWidget>(f.Tree1);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "KRM - SN: 5");
    EXPECT_TRUE(tree->topLevelItem(0)->child(0)->font(0).bold());
    auto* grid = widget<QTableWidget>(f.Grid1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(grid->item(1, 1)->text(), "3.301");
    EXPECT_EQ(grid->item(1, 1)->background().color(), QColor(0xC8, 0xFF, 0xC8));
    EXPECT_EQ(host.mainWindow()->windowTitle(), "VRX Doraviz");
    EXPECT_EQ(host.windowFor(f)->windowTitle(), "Sample");

    // A control made after the form was shown appears at the next flush.
    Label& late = f.add<Label>("Label_Late", &f.Frame1);
    late.Caption = "late";
    host.flush();
    ASSERT_NE(host.widgetFor(late), nullptr);
    EXPECT_EQ(host.widgetFor(late)->parentWidget(), host.widgetFor(f.Frame1));

    saveShot(host.mainWindow(), "sample_form.png");
}

TEST_F(Host, uiqtTypingIntoTheWidgetIsAUserChange) {
    std::vector<std::string> keys;
    f.Text1.onKeyPress([&](int& k) {
        keys.push_back(std::string(1, static_cast<char>(k)));
        if (k == 'x') k = 0;  // swallowed
    });
    int validations = 0;
    f.Text1.onValidate([&] { ++validations; });
    auto* le = widget<QLineEdit>(f.Text1);
    le->setFocus();
    QTest::keyClicks(le, "30x00");
    EXPECT_EQ(f.Text1.Text, "3000");
    EXPECT_EQ(le->text(), "3000");
    EXPECT_THAT(keys, ElementsAre("3", "0", "x", "0", "0"));
    EXPECT_EQ(events.size(), 4u);
    for (const auto& e : events) EXPECT_EQ(e, "Text1.Change/user");
    QTest::keyClick(le, Qt::Key_Return);
    EXPECT_EQ(validations, 1);
}

TEST_F(Host, uiqtModelChangesReachWidgetsAndNeverComeBackAsUserEvents) {
    f.Text1.Text = "1500";
    f.Text1.BackColor = 0xC0C0FF;
    f.Combo1.ListIndex = 2;
    f.Check1.Value = vbChecked;
    f.Slider1.Value = -10;
    Node* n = f.Tree1.Nodes.Add("BUS", tvwChild, "ID17", "QMS7");
    f.Tree1.SelectedItem = n;
    n->BackColor = 0x00FF00;
    f.Grid1.TextMatrix(2, 1) = "3.2";
    f.Label1.Caption = "&Cut-off";
    f.Check1.Enabled = false;
    host.flush();
    QApplication::processEvents();

    EXPECT_EQ(widget<QLineEdit>(f.Text1)->text(), "1500");
    EXPECT_EQ(widget<QLineEdit>(f.Text1)->palette().color(QPalette::Base), QColor(0xFF, 0xC0, 0xC0));
    EXPECT_EQ(widget<QComboBox>(f.Combo1)->currentText(), "250");
    EXPECT_EQ(widget<QCheckBox>(f.Check1)->checkState(), Qt::Checked);
    EXPECT_FALSE(widget<QCheckBox>(f.Check1)->isEnabled());
    EXPECT_EQ(widget<QSlider>(f.Slider1)->value(), -10);
    auto* tree = widget<QTreeWidget>(f.Tree1);
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "QMS7");
    EXPECT_EQ(tree->currentItem()->background(0).color(), QColor(0, 0xFF, 0));
    EXPECT_EQ(widget<QTableWidget>(f.Grid1)->item(2, 1)->text(), "3.2");
    EXPECT_EQ(widget<QPushButton>(f.Command1)->palette().color(QPalette::Button), QColor(0xFF, 0xFF, 0));

    EXPECT_THAT(events, ElementsAre("Text1.Change/program", "Combo1.Click/program", "Check1.Click/program", "Slider1.Change/program"));
}

// Values the program changes many times between two turns of the event loop reach the
// widgets as their last value; what the user does next acts on that value, even when
// no turn of the loop has shown it yet.
TEST_F(Host, uiqtRepeatedChangesShowTheLastValueAndInputSeesIt) {
    auto* le = host.widgetFor(f.Text1);
    ASSERT_NE(le, nullptr);
    auto* grid = widget<QTableWidget>(f.Grid1);
    for (int i = 0; i <= 300; ++i) {
        f.Text1.Text = std::to_string(i);
        f.Text1.BackColor = i % 2 ? 0xC0C0FF : 0xFFFFFF;
        f.Grid1.TextMatrix(1, 1) = std::to_string(2 * i);
        f.Label1.Caption = "Vbat " + std::to_string(i);
        f.Check1.Value = i % 2 ? vbChecked : vbUnchecked;
    }
    QApplication::processEvents();
    EXPECT_EQ(static_cast<QLineEdit*>(le)->text(), "300");
    EXPECT_EQ(le->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(grid->item(1, 1)->text(), "600");
    EXPECT_EQ(qobject_cast<QLabel*>(host.widgetFor(f.Label1))->text(), "Vbat 300");
    EXPECT_EQ(widget<QCheckBox>(f.Check1)->checkState(), Qt::Unchecked);

    // A key typed right after the program wrote the box edits what the program wrote.
    le->setFocus();
    QApplication::processEvents();
    f.Text1.Text = "12";
    QTest::keyClick(le, Qt::Key_End);
    QTest::keyClicks(le, "3");
    EXPECT_EQ(f.Text1.Text, "123");
    EXPECT_EQ(static_cast<QLineEdit*>(le)->text(), "123");
}

// Values that keep changing (live values under a flood of frames) reach their widget at
// most every LIVE_PAINT_MS, the newest one each time, and never stall while the changes
// go on; the first change after a quiet moment shows at the next turn of the loop.
TEST_F(Host, uiqtValuesThatKeepChangingArePaintedAtAPace) {
    auto* le = widget<QLineEdit>(f.Text1);
    ASSERT_NE(le, nullptr);
    QTest::qWait(int(QtHost::LIVE_PAINT_MS) + 20);
    f.Text1.Text = "1";
    QApplication::processEvents();
    EXPECT_EQ(le->text(), "1") << "a change after a quiet moment shows at once";

    QElapsedTimer since;
    since.start();
    int shownValues = 0, changes = 0;
    QString last = le->text();
    while (since.elapsed() < 6 * QtHost::LIVE_PAINT_MS) {
        f.Text1.Text = std::to_string(++changes + 1);
        QTest::qWait(5);
        if (le->text() != last) {
            ++shownValues;
            last = le->text();
        }
    }
    EXPECT_LE(shownValues, since.elapsed() / QtHost::LIVE_PAINT_MS + 1) << changes << " changes";
    EXPECT_GE(shownValues, 2) << "the widget moves while the changes go on";
    EXPECT_TRUE(QTest::qWaitFor([&] { return le->text().toStdString() == f.Text1.Text(); }, 2000))
        << "the newest value shows by itself";
}

// A hidden child window gives its widgets back; shown again, it is built from the model
// with every value, colour, state and stacking it had, and what changed meanwhile.
TEST_F(Host, uiqtAHiddenWindowIsRebuiltFromTheModel) {
    f.Text1.Text = "1500";
    f.Combo1.ListIndex = 2;
    f.Command1.ZOrder(1);  // below its siblings in the frame
    QApplication::processEvents();
    QPointer<QWidget> window = host.windowFor(f);
    ASSERT_NE(window, nullptr);

    f.Hide();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(host.widgetFor(f.Text1), nullptr);
    EXPECT_EQ(host.windowFor(f), nullptr);

    f.Text1.BackColor = 0xC0C0FF;
    f.Check1.Value = vbChecked;
    f.Check1.Enabled = false;
    f.Grid1.TextMatrix(2, 1) = "3.2";
    f.Label1.Caption = "Cut-off";
    f.Tree1.Nodes.Add("BUS", tvwChild, "ID17", "QMS7");
    f.Show();
    QApplication::processEvents();
    ASSERT_NE(host.windowFor(f), nullptr);
    EXPECT_TRUE(host.windowFor(f)->isVisible());
    EXPECT_EQ(widget<QLineEdit>(f.Text1)->text(), "1500");
    EXPECT_EQ(widget<QLineEdit>(f.Text1)->palette().color(QPalette::Base), QColor(0xFF, 0xC0, 0xC0));
    EXPECT_EQ(widget<QComboBox>(f.Combo1)->currentText(), "250");
    EXPECT_EQ(widget<QCheckBox>(f.Check1)->checkState(), Qt::Checked);
    EXPECT_FALSE(widget<QCheckBox>(f.Check1)->isEnabled());
    EXPECT_EQ(widget<QTableWidget>(f.Grid1)->item(2, 1)->text(), "3.2");
    EXPECT_EQ(widget<QLabel>(f.Label1)->text(), "Cut-off");
    QTreeWidgetItem* bus = widget<QTreeWidget>(f.Tree1)->topLevelItem(0);
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(bus->childCount(), 3);
    EXPECT_EQ(bus->child(2)->text(0), "QMS7");
    EXPECT_EQ(widget<QLineEdit>(f.Text1)->geometry(), QRect(f.Text1.Left / 15, f.Text1.Top / 15, f.Text1.Width / 15, f.Text1.Height / 15));
    // The button is still the lowest of the frame's widgets that are not drawn on its surface.
    QWidget* frame = host.widgetFor(f.Frame1);
    QList<QWidget*> heavy;
    for (QObject* o : frame->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !qobject_cast<QLabel*>(w)) heavy << w;
    ASSERT_FALSE(heavy.isEmpty());
    EXPECT_EQ(heavy.front(), host.widgetFor(f.Command1));
    // Typing still reaches the model through the new widgets.
    f.Text1.Text = "";
    widget<QLineEdit>(f.Text1)->setFocus();
    QTest::keyClicks(widget<QLineEdit>(f.Text1), "42");
    EXPECT_EQ(f.Text1.Text, "42");
}

TEST_F(Host, uiqtClicksSelectionsAndRefusedValidation) {
    QTest::mouseClick(widget<QCheckBox>(f.Check1), Qt::LeftButton);
    EXPECT_EQ(f.Check1.Value, vbChecked);
    auto* combo = widget<QComboBox>(f.Combo1);
    emit combo->activated(3);  // what the popup does when the user picks an item
    EXPECT_EQ(f.Combo1.ListIndex, 3);
    EXPECT_EQ(f.Combo1.Text, "125");
    auto* tree = widget<QTreeWidget>(f.Tree1);
    QTreeWidgetItem* krm = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(krm).center());
    EXPECT_EQ(f.Tree1.SelectedItem, f.Tree1.Nodes.Find("ID458757"));
    auto* grid = widget<QTableWidget>(f.Grid1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
    EXPECT_EQ(f.Grid1.Row, 1);
    EXPECT_EQ(f.Grid1.Col, 1);
    EXPECT_THAT(events, ElementsAre("Check1.Click/user", "Combo1.Click/user", "NodeClick ID458757/user", "Tree1.Click/user",
                                    "Grid1.Click/user"));

    // A field whose Validate refuses keeps the focus, and the button click does not happen.
    events.clear();
    bool refuse = true;
    f.Text1.onValidate([&](bool& cancel) { cancel = refuse; });
    f.Text1.SetFocus();
    auto* button = widget<QPushButton>(f.Command1);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(f.Text1.hasFocus());
    EXPECT_TRUE(widget<QLineEdit>(f.Text1)->hasFocus());
    EXPECT_THAT(events, ElementsAre());
    refuse = false;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(f.Command1.hasFocus());
    EXPECT_THAT(events, ElementsAre("Command1.Click/user"));
}

// A combo box's list is built when the user first opens it, in the type the control
// has then (a change made while the list did not exist yet included).
TEST_F(Host, uiqtAComboListOpensInTheControlsType) {
    f.Combo1.FontBold = true;
    f.Combo1.FontSize = 12;
    auto* combo = widget<QComboBox>(f.Combo1);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->findChildren<QAbstractItemView*>().isEmpty());  // no list before it opens
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(list->font().bold());
    EXPECT_EQ(list->font().pointSizeF(), combo->font().pointSizeF());
    EXPECT_EQ(list->font().family(), combo->font().family());
    combo->hidePopup();
}

// A disabled control looks disabled, whatever colours the form gives it.
TEST_F(Host, uiqtDisabledControlsLookDisabled) {
    ListBox& list = f.add<ListBox>("List1", &f.Frame1);
    for (const char* item : {"1000", "500", "250"}) list.AddItem(item);
    list.Move(2200, 1700, 1800, 600);
    for (Control* c : std::initializer_list<Control*>{&f.Command1, &list}) {
        c->ForeColor = 0x000000;
        if (c == &list) c->BackColor = 0xFFFFFF;
    }
    host.flush();
    QApplication::processEvents();
    for (Control* c : std::initializer_list<Control*>{&f.Command1, &list}) {
        SCOPED_TRACE(c->Name);
        QWidget* w = host.widgetFor(*c);
        ASSERT_NE(w, nullptr);
        const QImage enabled = w->grab().toImage();
        c->Enabled = false;
        QApplication::processEvents();
        EXPECT_FALSE(w->isEnabled());
        const QImage disabled = w->grab().toImage();
        ASSERT_EQ(enabled.size(), disabled.size());
        EXPECT_NE(enabled, disabled) << "the disabled control is drawn as the enabled one";
        c->Enabled = true;
        QApplication::processEvents();
        EXPECT_EQ(w->grab().toImage(), enabled) << "enabled again, it looks as before";
    }
}

// A log that puts its new lines on top shows them; one that appends shows its end.
TEST_F(Host, uiqtALogShowsItsNewestLine) {
    TextBox& log = f.add<TextBox>("Text_Log", &f.Frame1);
    log.MultiLine = true;
    log.ScrollBars = vbVertical;
    log.Move(120, 1700, 1900, 600);  // a few lines high
    host.flush();
    auto* pe = widget<QPlainTextEdit>(log);
    ASSERT_NE(pe, nullptr);
    std::string text;
    for (int i = 0; i < 40; ++i) text = "line " + std::to_string(i) + "\r\n" + text;
    log.Text = text;
    shown();
    log.Text = "- Process Terminated.\r\n" + std::string(log.Text);
    shown();
    QScrollBar* bar = pe->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more lines than fit";
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(pe->cursorForPosition(QPoint(4, 4)).block().text(), "- Process Terminated.");
    log.Text = std::string(log.Text) + "appended\r\n";
    shown();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Texts too long for their control: a line edit shows its start; a label or a
// button shows what fits, and the whole text in its tooltip.
TEST_F(Host, uiqtLongTextsShowTheirStart) {
    f.Check1.SetFocus();  // the status box is not being typed in
    shown();
    f.Text1.Text = "Nothing in buffer to send or not receiving from device";
    shown();
    EXPECT_EQ(widget<QLineEdit>(f.Text1)->cursorPosition(), 0);

    const std::string status = "Status = 67108864 - Channel not initialized";
    f.Label1.Caption = status;
    f.Command1.Caption = "Convert C -> INC and write the file";  // too long even in a smaller type
    shown();
    auto* label = widget<QLabel>(f.Label1);
    auto* button = widget<QPushButton>(f.Command1);
    const std::pair<QWidget*, QString> shownTexts[] = {{label, label->text()}, {button, button->text()}};
    for (const auto& [w, shown] : shownTexts) {
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(w->fontMetrics().horizontalAdvance(shown), w->width());
    }
    EXPECT_EQ(label->toolTip().toStdString(), status);
    EXPECT_EQ(button->toolTip().toStdString(), "Convert C -> INC and write the file");
    // Room enough: the whole text, and the control's own tip.
    f.Label1.Width = 6000;
    f.Label1.ToolTipText = "adapter status";
    shown();
    EXPECT_EQ(label->text().toStdString(), status);
    EXPECT_EQ(label->toolTip().toStdString(), "adapter status");
    // A caption a little wider than its button (a font wider than the form's) is
    // shown whole in a slightly smaller type.
    f.Command1.Caption = "Convert C -> INC";
    const int need = QFontMetrics(label->font()).horizontalAdvance("Convert C -> INC");
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                       button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    f.Command1.Width = (need * 9 / 10 + 2 * margin) * 15;
    shown();
    EXPECT_EQ(button->text().toStdString(), "Convert C -> INC");
    EXPECT_LT(button->font().pointSizeF(), label->font().pointSizeF());
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 2 * margin);
    EXPECT_EQ(button->toolTip().toStdString(), "");
}

TEST(uiqtServices, MessageBoxAnswersFollowTheStyleBits) {
    app();
    QtMessageBox msg;
    auto press = [](QMessageBox::StandardButton which, QString* text, QString* title, bool* defaultIsNo) {
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *text = box->text();
            *title = box->windowTitle();
            *defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            box->button(which)->click();
        });
    };
    QString text, title;
    bool defaultIsNo = false;
    press(QMessageBox::No, &text, &title, &defaultIsNo);
    EXPECT_EQ(msg.MsgBox("Overwrite <b>file</b>?\r\nSure", vbYesNo + vbQuestion + vbDefaultButton2, "Warning"), vbNo);
    EXPECT_EQ(text, "Overwrite <b>file</b>?\r\nSure");  // shown as plain text
    EXPECT_EQ(title, "Warning");
    EXPECT_TRUE(defaultIsNo);
    press(QMessageBox::Ok, &text, &title, &defaultIsNo);
    EXPECT_EQ(msg.MsgBox("Bus not open"), vbOK);
    EXPECT_EQ(title, "VRX_Monitor");
}

TEST(uiqtServices, FileDialogFiltersBecomeQtFilters) {
    struct Case {
        std::string in;
        QStringList out;
    };
    const Case cases[] = {
        {"Text (*.txt)|*.txt|All (*.*)|*.*", {"Text (*.txt)", "All (*)"}},
        {"Config files|*.KRM;*.KRC", {"Config files (*.KRM *.KRC)"}},
        {"", {}},
        {"Dangling|", {"Dangling ()"}},
    };
    for (const auto& c : cases) EXPECT_EQ(QtFileDialog::toQtFilters(c.in), c.out) << c.in;
}

TEST(uiqtServices, TimersRunOnQTimersWhileTheirFormIsLoaded) {
    app();
    FormRegistry reg;
    QtHost host(reg);
    Form f{reg, "ProtCAN_VRX"};
    Timer t{f, "AskCANBufferTimer"};
    t.Interval = 40;
    auto* q = static_cast<QTimer*>(t.schedulerData);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(q->isActive());  // form not loaded
    f.Load();
    EXPECT_TRUE(q->isActive());
    EXPECT_EQ(q->interval(), 40);
    t.Enabled = false;
    EXPECT_FALSE(q->isActive());
}

TEST(uiqtServices, DescriptorWatchCallsBackWhileReadableAndStopsWhenUnwatched) {
    app();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    QtDescriptorWatch fds;
    int calls = 0;
    fds.watch(p[0], [&] {
        ++calls;
        char c;
        ASSERT_EQ(::read(p[0], &c, 1), 1);
        // Unwatching from inside its own callback is allowed.
        if (c == 'x') fds.unwatch(p[0]);
    });
    EXPECT_TRUE(fds.watching(p[0]));
    QApplication::processEvents();
    EXPECT_EQ(calls, 0) << "nothing to read yet";
    ASSERT_EQ(::write(p[1], "ab", 2), 2);
    for (int i = 0; i < 50 && calls < 2; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 2) << "called again while still readable";
    // A held watch stays in place but calls back no more until released.
    fds.setEnabled(p[0], false);
    ASSERT_EQ(::write(p[1], "c", 1), 1);
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(calls, 2) << "held";
    EXPECT_TRUE(fds.watching(p[0]));
    fds.setEnabled(p[0], true);
    for (int i = 0; i < 50 && calls < 3; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 3) << "released";
    ASSERT_EQ(::write(p[1], "xy", 2), 2);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(calls, 4) << "the 'y' is left once unwatched";
    EXPECT_FALSE(fds.watching(p[0]));
    ::close(p[0]);
    ::close(p[1]);
}

// fontconfig (loaded by Qt) keeps caches until exit; the same line is in tests/lsan.supp.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
