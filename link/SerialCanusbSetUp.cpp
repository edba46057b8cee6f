// The serial CANUSB port's set-up in steps: the open (and, at a device's
// selection, the close before it) asks the adapter, waits for its replies and
// asks again, as open() does; run in steps, each wait gives the caller (the
// window's timer) back, and the next step goes on once the line brought
// something or the wait is over. Nothing of the set-up's rules changes with
// it: the same questions, the same one set-up time, the same words.
#include "link/SerialCanusbPort.h"

namespace vrx {

CanPort::SetUp SerialCanusbPort::startSetUp(const PortSettings& settings, bool reopen, bool inPlace) {
    cancelSetUp();
    setUpStatus_.reset();
    setUpOpened_ = false;
    setUpCancelled_ = false;
    auto work = [this, settings, reopen] {
        if (reopen) close();
        // Stopped while it closed the adapter: nothing is opened again (the
        // line would stay open behind a stopped set-up, its waits never ending).
        if (setUpCancelled_) return;
        setUpOpened_ = open(settings);
        // An opening shows the adapter's status at once: asked here, in steps too.
        if (setUpOpened_ && !reopen) {
            const std::string error = error_;
            setUpStatus_ = status();
            if (*setUpStatus_) error_ = error;
        }
    };
    if (inPlace) {
        work();
        return setUpOpened_ ? SetUp::Opened : SetUp::Failed;
    }
    setUp_ = std::make_unique<Stepped>(work);
    return stepSetUp();
}

CanPort::SetUp SerialCanusbPort::stepSetUp() {
    if (!setUp_) return isOpen() ? SetUp::Opened : SetUp::Failed;
    if (!setUp_->step()) return SetUp::Running;
    setUp_.reset();
    return setUpOpened_ ? SetUp::Opened : SetUp::Failed;
}

// Ends a task run in steps (the set-up, the channel's check) at once: a
// channel it may have opened is closed behind it ("C" is taken in order); then
// the line goes, and every wait of the task ends.
void SerialCanusbPort::endStepped(std::unique_ptr<Stepped>& task) {
    if (line_->isOpen()) {
        std::string why;
        line_->write("C\r", timeout_, why);
        line_->close();
    }
    for (int i = 0; i < 100000 && !task->done(); ++i) task->step();
    // Never seen: a task that will not end keeps its stack rather than lose
    // what lives on it.
    if (!task->done()) (void)task.release();
    task.reset();
    closeFd();
}

void SerialCanusbPort::cancelSetUp() {
    if (!setUp_) return;
    setUpCancelled_ = true;
    endStepped(setUp_);
    setUpOpened_ = false;
    fail("set-up stopped");
}

size_t SerialCanusbPort::pumpStepped(int waitMs) {
    const auto until = now() + std::chrono::milliseconds(waitMs);
    Stepped* const self = Stepped::current();
    const bool check = inCheck();
    // (The channel's check runs beside the port's own calls, which read the
    // line too: what they read meanwhile ends its wait as well.)
    const uint64_t heard = heard_;
    for (;;) {
        const size_t n = pump(0);
        if (n > 0 || (check && heard_ != heard) || !line_->isOpen() || (check ? checkCancelled_ : setUpCancelled_) ||
            now() >= until)
            return n > 0 ? n : size_t(heard_ - heard);
        self->pause();
    }
}

namespace {
// The channel's check asks its status this many times at most (while frames
// wait): an answer made unsure each time leaves the channel taken for open.
constexpr int CHECK_ASKINGS = 4;
}  // namespace

// The channel's check: "F" asked until sure (an open channel answers its
// status; BEL twice in a row, the channel is closed), then, closed, the
// channel set up and opened again as the open did it. The refusals that
// made the check are the adapter's, counted as such.
void SerialCanusbPort::checkChannel() {
    const std::string error = error_;
    std::string line;
    // Open (or no sure answer within its askings: nothing says it closed):
    // the refusals were the line's or the adapter's buffer's; the next check
    // waits for twice as many windows, and CHECK_GAP at least. (No asking's
    // marker answered at all, the adapter silent meanwhile, as in a hang, or
    // slower than the check waits: nothing was learned of the channel, and
    // the next check waits for as many windows as this one.)
    bool heard = false;  // some asking's marker answered
    auto leaveOpen = [&] {
        error_ = error;
        refusedWindows_ = 0;
        refusedWindowFrames_ = 0;
        if (heard) checkAfter_ = std::min(2 * checkAfter_, CHECK_AFTER_MOST);
        openSeenAt_ = now();
    };
    const auto deadline = now() + SETUP_TIME;
    setupDeadline_ = deadline;
    int bells = 0, silences = 0;
    // An asking whose marker's reply did not come: its reply may come later,
    // taken for a later asking's.
    bool unanswered = false;
    // A few askings at most: frames wait meanwhile.
    for (int asked = 0; bells < 2; ++asked) {
        const bool again = asked > 0;
        if (remainingMs(deadline) <= 0 || asked >= CHECK_ASKINGS) return leaveOpen();
        // The replies still on their way to the last asking come first (as a
        // command asked again waits them out).
        if (again && !commandAnswered_) waitOutAsk(silences, commandMarkerDamaged_);
        const Reply r = askOnce("F", 'F', line);
        if (!line_->isOpen() || checkCancelled_) return;
        silences = r == Reply::Silent && askSilent_ ? silences + 1 : 0;
        if (r == Reply::Line) return leaveOpen();
        // Twice in a row BEL and nothing that may have been its status: closed.
        const bool closed = r == Reply::Bell || (r == Reply::Unsure && closedAmongNoise_ &&
                                                 !(closedBesideMarkerNoise_ && unanswered));
        bells = closed ? bells + 1 : 0;
        unanswered = unanswered || !commandAnswered_;
        heard = heard || commandAnswered_;
    }
    // Taken for closed: it is set up and opened again as the open did it. (A
    // bit rate refused says the channel was open after all: nothing more is
    // asked. One whose reply stayed unsure is no refusal: "O", made sure with
    // "F", says what came of it.) The refusals that made the check count as
    // the adapter's only once the channel is known to have been closed: a
    // set-up command taken (an open channel refuses them) or "O" taken.
    const uint64_t refused = refusedWindowFrames_;
    bool setUpTaken = false;
    for (const std::string& cmd : channelSetUp_) {
        const Reply r = command(cmd, 0, line);
        if (!line_->isOpen() || checkCancelled_) return;
        if (r == Reply::Bell) return leaveOpen();
        setUpTaken = setUpTaken || r == Reply::Ok;
    }
    refusedWindows_ = 0;
    refusedWindowFrames_ = 0;
    const bool opened = openChannel();
    if (!line_->isOpen() || checkCancelled_) return;
    if (opened || setUpTaken) closedRefusals_ += refused;
    if (!opened) return leaveOpen();  // its frames go on, refused
    ++channelReopened_;
    checkAfter_ = CHECK_AFTER;
    refusalChecked_ = false;
    refusingSince_ = {};
    error_ = error;
}

bool SerialCanusbPort::stepCheck() {
    if (!check_) return false;
    if (!check_->step()) return true;
    check_.reset();
    return false;
}

void SerialCanusbPort::cancelCheck() {
    if (!check_) return;
    checkCancelled_ = true;
    endStepped(check_);
    checkCancelled_ = false;
}

}  // namespace vrx
