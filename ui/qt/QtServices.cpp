/*
 * Maps the program's service interfaces onto Qt widgets and the standard clock. MsgBox turns style
 * bits into an icon, a button set and a default button, and returns the answer code of the button
 * pressed. ShowDialog turns a pipe-separated filter string into Qt name filters before opening the
 * dialog. SteadyClock measures Micros from its construction and GetTickCount from the steady
 * clock's own epoch. The timer scheduler keeps one QTimer per model timer in Timer::schedulerData,
 * and update restarts or stops that timer from the model's state.
 */
#include "ui/qt/QtServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <thread>

namespace vrx::ui {

// ---- message box

int QtMessageBox::MsgBox(const std::string& text, int style, const std::string& title) {
    // parent_ is a QPointer, so a destroyed parent widget leaves the box without a parent.
    QMessageBox box(parent_);
    box.setTextFormat(Qt::PlainText);  // device and user texts are never markup
    box.setText(QString::fromStdString(text));
    // A box without a title of its own carries the program's name.
    box.setWindowTitle(title.empty() ? QString::fromUtf8(PROGRAM_NAME.data(), PROGRAM_NAME.size()) : QString::fromStdString(title));
    // Only the icon bits are tested here; a style with none of the four listed values gets no
    // icon.
    switch (style & 0x70) {
        case vbCritical: box.setIcon(QMessageBox::Critical); break;
        case vbQuestion: box.setIcon(QMessageBox::Question); break;
        case vbExclamation: box.setIcon(QMessageBox::Warning); break;
        case vbInformation: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct B {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<B> buttons;
    switch (style & 0x7) {
        case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
        case vbAbortRetryIgnore: buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}}; break;
        case vbYesNoCancel: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}}; break;
        case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
        case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
        default: buttons = {{QMessageBox::Ok, vbOK}}; break;
    }
    // The table order sets the default button's index and the fallback answer, not the on-screen
    // layout.
    QMessageBox::StandardButtons all;
    for (const B& b : buttons) all |= b.button;
    box.setStandardButtons(all);
    // The third-button bit is tested first. For YesNo with vbDefaultButton3, def is 2; that is
    // past the two buttons, so the next line resets it to 0 (Yes).
    size_t def = (style & vbDefaultButton3) ? 2 : (style & vbDefaultButton2) ? 1 : 0;
    if (def >= buttons.size()) def = 0;
    box.setDefaultButton(buttons[def].button);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const B& b : buttons)
        if (clicked && clicked == box.button(b.button)) return b.answer;
    // Closed without a button: the box's escape answer.
    for (const B& b : buttons)
        if (b.answer == vbCancel || b.answer == vbNo) return b.answer;
    return buttons.front().answer;
}

// ---- file dialog

QStringList QtFileDialog::toQtFilters(const std::string& filter) {
    QStringList out;
    const QStringList parts = QString::fromStdString(filter).split('|');
    // Names and patterns come in pairs, so a trailing name without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == "*.*") p = "*";
        }
        // "Text (*.txt)": keep the description, the patterns follow in Qt's own parentheses.
        static const QRegularExpression tail(R"(\s*\([^()]*\)\s*$)");
        // "Text (*.txt)" becomes "Text", and the pair yields "Text (*.txt)" again; "All (*.*)"
        // with "*.*" yields "All (*)".
        name.remove(tail);
        // A blank name shows the patterns themselves, e.g. "*.log (*.log)".
        if (name.isEmpty()) name = patterns.join(' ');
        out << QStringLiteral("%1 (%2)").arg(name, patterns.join(' '));
    }
    return out;
}

std::optional<std::string> QtFileDialog::ShowDialog(const FileDialogRequest& r) {
    QFileDialog dlg(parent_, QString::fromStdString(r.title), QString::fromStdString(r.initDir));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open request with fileMustExist false still accepts a name that does not exist yet.
    dlg.setFileMode(r.save || !r.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (r.save && !r.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = toQtFilters(r.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // filterIndex counts from 1; 0 or any index past the list selects the first filter.
        const int i = r.filterIndex >= 1 && r.filterIndex <= filters.size() ? r.filterIndex - 1 : 0;
        dlg.selectNameFilter(filters[i]);
    }
    if (!r.defaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(r.defaultExt));
    if (!r.fileName.empty()) dlg.selectFile(QString::fromStdString(r.fileName));
    // Cancel, or an accept with no file, gives nullopt.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().front().toStdString();
}

void QtBeep::MessageBeep(int) { QApplication::beep(); }

// ---- clock

static int64_t steadyMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

SteadyClock::SteadyClock() : start_(steadyMicros()) {}

// The uint32_t cast wraps about every 49.7 days (2^32 ms).
uint32_t SteadyClock::GetTickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(steadyMicros()) / 1000); }

uint64_t SteadyClock::Micros() { return static_cast<uint64_t>(steadyMicros() - start_); }

void SteadyClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SteadyClock::BusyWait(uint32_t us) {
    // Spins on the clock and keeps a core busy for the whole wait.
    const int64_t end = steadyMicros() + us;
    while (steadyMicros() < end) {
    }
}

// ---- timers

QtTimerScheduler::~QtTimerScheduler() = default;

void QtTimerScheduler::attach(Timer& t) {
    // A second attach of the same timer is ignored.
    if (t.schedulerData) return;
    auto* q = new QTimer(this);
    q->setTimerType(Qt::PreciseTimer);
    Timer* timer = &t;
    // q is the context object, so the connection ends when q is deleted. The raw timer pointer
    // means t must be detached before it is destroyed.
    QObject::connect(q, &QTimer::timeout, q, [timer] { timer->fire(); });
    t.schedulerData = q;
    // A newly attached timer starts at once if the model already marks it running.
    update(t);
}

void QtTimerScheduler::detach(Timer& t) {
    auto* q = static_cast<QTimer*>(t.schedulerData);
    if (!q) return;
    // Clearing schedulerData first makes a repeated detach or update a no-op.
    t.schedulerData = nullptr;
    q->stop();
    q->deleteLater();  // may be inside its own timeout
}

void QtTimerScheduler::update(Timer& t) {
    auto* q = static_cast<QTimer*>(t.schedulerData);
    if (!q) return;
    if (t.running())
        q->start(t.Interval);
    else
        q->stop();
}

}  // namespace vrx::ui
