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

void SerialCanusbPort::cancelSetUp() {
    if (!setUp_) return;
    setUpCancelled_ = true;
    // A channel the set-up may have opened is closed behind it ("C" is taken in
    // order); then the line goes, and every wait of the set-up ends at once.
    if (line_->isOpen()) {
        std::string why;
        line_->write("C\r", timeout_, why);
        line_->close();
    }
    for (int i = 0; i < 100000 && !setUp_->done(); ++i) setUp_->step();
    if (!setUp_->done()) {
        // Never seen: a set-up that will not end keeps its stack rather than
        // lose what lives on it.
        (void)setUp_.release();
    }
    setUp_.reset();
    closeFd();
    setUpOpened_ = false;
    fail("set-up stopped");
}

size_t SerialCanusbPort::pumpStepped(int waitMs) {
    const auto until = now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const size_t n = pump(0);
        if (n > 0 || !line_->isOpen() || setUpCancelled_ || now() >= until) return n;
        setUp_->pause();
    }
}

}  // namespace vrx
