#pragma once
// Services the windows use besides their controls: message boxes, the common
// open/save dialog, the beep and the clock. Each is one small interface; the
// Qt host implements them for the program, tests script them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vrx::ui {

// Message-box styles and answers keep their classic numeric codes, because the
// windows store answers as decimal text ("6" Yes, "2" Cancel) and compare them.
enum MsgStyle : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton2 = 256, vbDefaultButton3 = 512,
};
enum MsgAnswer : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows a modal box; returns the answer code (MsgAnswer). Line breaks in the text are kept.
    virtual int MsgBox(const std::string& text, int style = vbOKOnly, const std::string& title = {}) = 0;
};

struct FileDialogRequest {
    bool save = false;              // save dialog (true) or open dialog (false)
    std::string title;              // DialogTitle
    std::string filter;             // "Text (*.txt)|*.txt|All (*.*)|*.*" as the windows write it
    int filterIndex = 1;            // 1-based
    std::string defaultExt;         // "KRM", without dot
    std::string initDir;            // initial folder
    std::string fileName;           // proposed file name
    bool fileMustExist = false;     // open: refuse names of files that do not exist
    bool overwritePrompt = false;   // save: ask before replacing an existing file
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The chosen path, or nothing when the user cancelled (cancel is a result, not an error).
    virtual std::optional<std::string> ShowDialog(const FileDialogRequest& request) = 0;
};

class BeepService {
public:
    virtual ~BeepService() = default;
    virtual void MessageBeep(int type) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
    virtual uint32_t GetTickCount() = 0;
    // Microseconds since an arbitrary start, for busy-waits and pacing.
    virtual uint64_t Micros() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Busy-wait (no event processing) for the given microseconds. A virtual
    // clock simply advances by that amount.
    virtual void BusyWait(uint32_t us) = 0;
};

// Calls back when a file descriptor has something to read, from the event loop,
// as often as it stays readable. The Qt host watches with a QSocketNotifier;
// tests call ready() by hand.
class DescriptorWatchService {
public:
    virtual ~DescriptorWatchService() = default;
    // One watch per descriptor: a second watch() on the same one replaces the first.
    virtual void watch(int fd, std::function<void()> onReadable) = 0;
    // Safe from inside the descriptor's own callback.
    virtual void unwatch(int fd) = 0;
    // A watch held (off) calls back no more until released (on); it stays in place.
    virtual void setEnabled(int fd, bool on) = 0;
    virtual bool watching(int fd) const = 0;
};

// Everything a window needs besides its controls, handed to it at creation.
struct Services {
    MessageBoxService* msg = nullptr;
    FileDialogService* files = nullptr;
    BeepService* beep = nullptr;
    Clock* clock = nullptr;
    DescriptorWatchService* fds = nullptr;  // none: receive work is polled
};

}  // namespace vrx::ui
