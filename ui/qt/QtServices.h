#pragma once
// The services for the real program: message boxes, file dialogs, beep, a steady clock, and
// the QTimer-driven timer scheduler.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "ui/qt/QtColors.h"
#include "ui/Services.h"
#include "ui/Timer.h"

#include <string_view>

namespace vrx::ui {

// The program's own name: the title of a message box that has none of its own.
inline constexpr std::string_view PROGRAM_NAME = "VRX_Monitor";

// QMessageBox with the icon, buttons and default button of the style bits; returns the
// answer code. The text is shown as plain text, line breaks kept.
class QtMessageBox : public MessageBoxService {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* p) { parent_ = p; }
    int MsgBox(const std::string& text, int style = vbOKOnly, const std::string& title = {}) override;

private:
    QPointer<QWidget> parent_;
};

// QFileDialog (Qt's own dialog, the same on every desktop) for open and save requests.
class QtFileDialog : public FileDialogService {
public:
    explicit QtFileDialog(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* p) { parent_ = p; }
    std::optional<std::string> ShowDialog(const FileDialogRequest& request) override;
    // "Text (*.txt)|*.txt|All (*.*)|*.*" -> {"Text (*.txt)", "All (*)"}.
    static QStringList toQtFilters(const std::string& filter);

private:
    QPointer<QWidget> parent_;
};

class QtBeep : public BeepService {
public:
    void MessageBeep(int type) override;
};

// Real time from a steady clock. Sleep and BusyWait block the calling thread, as the
// program's pacing expects.
class SteadyClock : public Clock {
public:
    SteadyClock();
    uint32_t GetTickCount() override;
    uint64_t Micros() override;
    void Sleep(uint32_t ms) override;
    void BusyWait(uint32_t us) override;

private:
    int64_t start_;
};

// One QTimer per model timer. A tick that arrives while the same timer's handlers still run
// (inside a modal box's event loop, say) is dropped by Timer::fire.
class QtTimerScheduler : public QObject, public TimerScheduler {
public:
    explicit QtTimerScheduler(QObject* parent = nullptr) : QObject(parent) {}
    ~QtTimerScheduler() override;
    void attach(Timer& t) override;
    void detach(Timer& t) override;
    void update(Timer& t) override;
};

// Everything a window needs, for the real program.
struct QtServices {
    QtMessageBox msg;
    QtFileDialog files;
    QtBeep beep;
    SteadyClock clock;
    Services services() { return Services{&msg, &files, &beep, &clock}; }
    void setParent(QWidget* w) {
        msg.setParent(w);
        files.setParent(w);
    }
};

}  // namespace vrx::ui
