// The devsim program on a real pseudo-terminal, reached through the program's
// own LAWICEL backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <termios.h>

#include "link/SerialCanusbPort.h"
#include "link/VirtualBus.h"
#include "tests/link/AdapterTestSupport.h"
#include "tests/support/DevsimProcess.h"
#include "tools/devsim/LineOptions.h"
#include "tools/devsim/SimDevice.h"
#include "tools/devsim/SimulatedBus.h"

namespace vrx {
namespace {

using test::Devsim;
using test::DevsimPath;

using namespace std::chrono_literals;
using test::Request;

// The program's adapters with the CANUSB one on the simulator's pseudo-terminal
// (the others on a virtual bus nobody else is on).
struct Serial_Link {
    // Declared before `a` so that it is built first: the backends made in the constructor keep a
    // reference to this bus, and members are initialised in declaration order.
    VirtualBus spare;
    CanAdapters a;
    explicit Serial_Link(const std::string& tty) : a(Backends(spare, tty)) {}
    // Starts from the all-virtual backends on `spare` and replaces only the LAWICEL slot with the
    // serial port on the pseudo-terminal, given 1000 ms. Opening any other adapter kind reaches
    // the idle virtual bus, and opening LAWICEL reaches the simulator.
    static AdapterBackends Backends(VirtualBus& spare, const std::string& tty) {
        AdapterBackends b = AdapterBackends::Virtual(spare);
        b.lawicel = std::make_unique<SerialCanusbPort>(tty, 1000ms);
        return b;
    }
};

// Collects byte 6, the value byte of each answer, from at most the first eight answers. Fewer
// answers give a shorter string, so the comparison fails instead of reading past the end. For
// example, the sixteen answers to a read at 0xF00000 give "MiniKRM1" from their first eight.
std::string Ident(const std::vector<TrameCAN>& answers) {
    std::string s;
    for (size_t i = 0; i < answers.size() && i < 8; ++i) s += char(answers[i].Data[6]);
    return s;
}

TEST(devsimProgram, IdentifiesDevicesThroughTheCanusbBackend) {
    // Checks first that the built program is there and executable, so a missing build fails with
    // its path rather than with a timeout.
    ASSERT_EQ(::access(DevsimPath(), X_OK), 0) << DevsimPath();
    // Two devices, kind 7 serial 1 and kind 12 serial 2, the second named "Batterie". With
    // --no-live, the 16 frames read below are expected to be answers only.
    Devsim sim({"--pty", "--no-live", "--kind", "7", "--serial", "1", "--kind", "12", "--serial", "2", "--name", "Batterie"});
    // The program's first output line is the pseudo-terminal path; it must start with "/dev/pts/".
    const std::string tty = sim.FirstLine(5000ms);
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;

    Serial_Link link(tty);
    CanAdapters& a = link.a;
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();

    // Request identifier 0x10000000 plus the address 0x070001 of kind 7 serial 1, command 0
    // (read), 16 bytes from 0xF00000. Send_CAN_Msg gives 1 for the one frame sent.
    ASSERT_EQ(a.Send_CAN_Msg(Request(0x10070001, 0, 0xF00000, 16)), 1);
    auto answers = test::ReadFrames(a, 16, 3000ms);
    ASSERT_EQ(answers.size(), 16u);
    EXPECT_EQ(Ident(answers), "MiniKRM1");
    for (size_t i = 0; i < 16; ++i) {
        // Answers come on 0x18000000 plus the same address. Byte 3 is the low byte of the address
        // read, which counts up from 0xF00000. Byte 5 is the low byte of the count left, which
        // counts down from 15 to 0.
        EXPECT_EQ(answers[i].ID, 0x18070001u);
        EXPECT_EQ(answers[i].Data[3], i);
        EXPECT_EQ(answers[i].Data[5], 15 - i);
    }

    // The tty closed and opened again (a new bus open) still finds the adapter and devices.
    test::CloseAdapter(a);
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();
    // Kind 12 serial 2, eight bytes from 0xF00018; the --name given to that device reads back from
    // there.
    ASSERT_EQ(a.Send_CAN_Msg(Request(0x100C0002, 0, 0xF00018, 8)), 1);
    EXPECT_EQ(Ident(test::ReadFrames(a, 8, 3000ms)), "Batterie");
    test::CloseAdapter(a);

    // Terminate gives the program's exit status; a clean stop must be 0.
    EXPECT_EQ(sim.Terminate(3000ms), 0);
}

// The bus of "run.sh --simulate", started as run.sh starts it: every device of the
// table answers its identification, the power box's firmware file is written, and
// the keypad, the converter, both distribution modules and the vehicle control
// unit (on the base the table gives it) send their frames; nothing goes out on a
// zero identifier.
TEST(devsimProgram, SimulatedBusAsRunShStartsIt) {
    // The temporary path carries the process id, so that runs at the same time do not share a
    // file. The file is removed at the end.
    const std::string hex = ::testing::TempDir() + "devsim_bus_fw_" + std::to_string(::getpid()) + ".hex";
    Devsim sim({"--pty", "--simulated-bus", "--firmware", hex});
    const std::string tty = sim.FirstLine(5000ms);
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
    // The file is read straight after the path line, so the test expects it to be written by then.
    // Its first line must start with ':', as each Intel HEX record does.
    std::ifstream firmware(hex);
    std::string first;
    std::getline(firmware, first);
    EXPECT_EQ(first.rfind(":", 0), 0u) << "the power box's firmware file";

    Serial_Link link(tty);
    CanAdapters& a = link.a;
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();
    // Frames into `seen` until `done` holds, up to `wait`: a busy machine may hold
    // the simulator back, so the wait is a limit, not a window the frames must fall in.
    std::vector<TrameCAN> seen;
    // Each try appends whatever ReadFrames returns to `seen`, then Eventually checks `done` again.
    // Tries are 1 ms apart and stop at `wait`. Because `seen` only grows, frames from earlier
    // phases stay in it.
    auto readUntil = [&](auto done, std::chrono::milliseconds wait) {
        test::Eventually(done, [&] {
            const std::vector<TrameCAN> more = test::ReadFrames(a, 100000);
            seen.insert(seen.end(), more.begin(), more.end());
        }, 1ms, wait);
    };
    // Counts the frames in `seen` with this identifier in this format. The same number in 11 and
    // in 29 bits counts separately, as with count(0, false) and count(0, true) at the end.
    auto count = [&](uint32_t id, bool extended) {
        size_t n = 0;
        for (const TrameCAN& f : seen) n += f.ID == id && f.extended() == extended;
        return n;
    };

    // Each device's identification: its eight answers, however late they come.
    for (const devsim::Simulated_Member& m : devsim::Simulated_Bus()) {
        if (m.type != devsim::Simulated_Member::Type::Device) continue;
        const uint32_t address = m.address();
        // Only frames that arrive after this request are searched, so an earlier device's answers
        // or live traffic on the same identifier cannot be taken for these.
        const size_t before = seen.size();
        // Read command to 0x10000000 plus the device's address: eight bytes from 0xF00018, where
        // the device name is stored.
        ASSERT_EQ(a.Send_CAN_Msg(Request(0x10000000 + address, 0, 0xF00018, 8)), 1);
        std::vector<TrameCAN> answers;
        // The list is rebuilt from `before` on each try because `seen` has grown since the last
        // one. It is done once eight answers are there.
        readUntil([&] {
            answers.clear();
            for (size_t i = before; i < seen.size(); ++i)
                if (seen[i].ID == 0x18000000 + address) answers.push_back(seen[i]);
            return answers.size() >= 8;
        }, 10000ms);
        // A named device answers its name padded with spaces to eight characters, so "Box" becomes
        // "Box     ". A device with no name answers "SIM-", its serial and three spaces, so serial
        // 5 gives "SIM-5   ".
        EXPECT_EQ(Ident(answers), *m.name ? std::string(m.name) + std::string(8 - std::strlen(m.name), ' ')
                                          : "SIM-" + std::to_string(m.serial) + "   ")
            << m.window;
    }

    // The frames the bus sends by itself: enough of each.
    auto sentEnough = [&] {
        for (const devsim::Simulated_Member& m : devsim::Simulated_Bus()) {
            switch (m.type) {
            case devsim::Simulated_Member::Type::Device:
                if (m.kind == 20 && count(0x19000000 + m.address(), true) < 20) return false;
                if (m.kind == 16 && count(0x0018FF06, true) < 10) return false;
                break;
            case devsim::Simulated_Member::Type::Keypad:
                // Keypad frames are 11-bit, at 0x700 and 0x180 plus the node: node 0x10 gives
                // 0x710 for the heartbeat and 0x190 for the key states.
                if (count(0x700u + m.node, false) < 2 || count(0x180u + m.node, false) < 10) return false;
                break;
            case devsim::Simulated_Member::Type::Dcdc:
                for (uint32_t id : {0x268u, 0x702u, 0x703u, 0x705u, 0x706u})
                    if (count(id, false) < 10) return false;
                break;
            }
        }
        return true;
    };
    // readUntil only stops at the limit and reports nothing. The checks below repeat the
    // thresholds with EXPECTs, so a shortfall names the member that fell short.
    readUntil(sentEnough, 15000ms);
    for (const devsim::Simulated_Member& m : devsim::Simulated_Bus()) {
        switch (m.type) {
        case devsim::Simulated_Member::Type::Device:
            if (m.kind == 20) {
                EXPECT_GE(count(0x19000000 + m.address(), true), 20u) << m.window;
            }
            if (m.kind == 16) {
                for (uint32_t id = 0x0018FF00; id <= 0x0018FF06; ++id) EXPECT_GE(count(id, true), 10u) << m.window;
            }
            break;
        case devsim::Simulated_Member::Type::Keypad: {
            const uint32_t heartbeat = 0x700u + m.node;
            // An ASSERT, not an EXPECT, so that the find_if below cannot return end(). It finds
            // the earliest heartbeat, because `seen` keeps frames in arrival order.
            ASSERT_GE(count(heartbeat, false), 2u);
            const auto first = std::find_if(seen.begin(), seen.end(), [&](const TrameCAN& f) { return f.ID == heartbeat; });
            EXPECT_EQ(first->DLC, 1);
            EXPECT_EQ(first->Data[0], 0) << "the boot-up message when the bus opens";
            EXPECT_GE(count(0x180u + m.node, false), 10u) << "key states";
            break;
        }
        case devsim::Simulated_Member::Type::Dcdc:
            for (uint32_t id : {0x268u, 0x702u, 0x703u, 0x705u, 0x706u}) EXPECT_GE(count(id, false), 10u) << std::hex << id;
            break;
        }
    }
    // No frame on identifier zero in either format.
    EXPECT_EQ(count(0, false) + count(0, true), 0u) << "frames on a zero identifier";
    test::CloseAdapter(a);
    EXPECT_EQ(sim.Terminate(3000ms), 0);
    std::remove(hex.c_str());
}

// "--dead-output 2" after "--simulated-bus": the power box takes its output-drive
// message on 0x220; output 1 then draws current, output 2 stays dead (no current,
// an open load in its 0x1D frame).
TEST(devsimProgram, SimulatedPowerBoxWithADeadOutput) {
    // The dead output is chosen on the command line; the drive frame below turns on outputs 1 and
    // 2.
    Devsim sim({"--pty", "--simulated-bus", "--dead-output", "2"});
    const std::string tty = sim.FirstLine(5000ms);
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
    Serial_Link link(tty);
    CanAdapters& a = link.a;
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();
    // The test takes the first member of the simulated bus table to be the power box.
    const uint32_t box = devsim::Simulated_Bus().front().address();
    // Default-built, so its byte 0 does not satisfy the check until a real 0x1D frame from the box
    // has been kept.
    TrameCAN status;  // the box's last 0x1D frame
    // Keeps the latest extended frame on 0x1D000000 | box. The check is met when byte 0 is
    // non-zero (output 1 drawing) and bit 0x02 of byte 6 is set (output 2 an open load).
    auto driven = [&] {
        for (const TrameCAN& f : test::ReadFrames(a, 100000))
            if (f.extended() && f.ID == (0x1Du << 24 | box)) status = f;
        return status.Data[0] > 0 && (status.Data[6] & 0x02) != 0;
    };
    // Sends the 11-bit drive frame on 0x220 every 100 ms until the box's status shows the outputs
    // driven, or for up to 10 s. Byte 1 of the frame is 0x03, the two low bits of the output mask.
    // Sending again covers a box that has not yet taken a frame.
    const bool seen = test::Eventually(driven, [&] { a.Send_CAN_Msg(test::Frame(0x220, false, {0, 0x03, 0, 0, 0, 0, 0, 0})); },
                                       100ms, 10000ms);
    EXPECT_TRUE(seen) << "output 1 on and drawing, output 2 an open load";
    EXPECT_EQ(status.Data[1], 0) << "no current on the dead output";
    test::CloseAdapter(a);
    EXPECT_EQ(sim.Terminate(3000ms), 0);
}

TEST(devsimProgram, RefusesBadArguments) {
    ASSERT_EQ(::access(DevsimPath(), X_OK), 0) << DevsimPath();
    // Each set must end with exit status 2. Among them are a device with neither --pty nor
    // --socketcan, kind 256 past a byte, --socketcan or --dump with no value, a word where a
    // number goes, and a line fault given with --socketcan.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--kind", "7"}, {"--pty", "--kind", "256"}, {"--pty", "--serial", "1"}, {"--pty", "--kind", "7", "--serial", "40000"},
             {"--pty", "--socketcan", "vcan0", "--kind", "7"}, {"--kind", "7", "--socketcan"}, {"--pty", "--dump"},
             {"--pty", "--keypad", "0"}, {"--pty", "--keypad", "128"}, {"--pty", "--dcdc", "--name", "X"},
             {"--pty", "--kind", "7", "--keypad", "21", "--serial", "3"}, {"--pty", "--dead-output", "1"},
             {"--pty", "--kind", "7", "--dead-output", "7"}, {"--pty", "--kind", "7", "--dead-output", "0"},
             {"--pty", "--kind", "7", "--reply-delay", "soon"}, {"--pty", "--noise", "fog", "10"},
             {"--socketcan", "vcan0", "--kind", "7", "--reply-delay", "100"}}) {
        Devsim sim(args);
        // The last argument labels the case that failed.
        EXPECT_EQ(sim.Wait(3000ms), 2) << args.back();
    }
    // An interface that does not exist: devsim says so and ends.
    Devsim missing({"--socketcan", "vrxnocan7", "--kind", "7"});
    EXPECT_EQ(missing.FirstLine(3000ms), "");
    EXPECT_EQ(missing.Wait(3000ms), 1);
}

// What the program wrote into the devices is in the dump devsim writes on its way out.
TEST(devsimProgram, DumpsTheDevicesMemoriesOnExit) {
    const std::string dump = ::testing::TempDir() + "devsim_dump_" + std::to_string(::getpid());
    Devsim sim({"--pty", "--no-live", "--kind", "7", "--serial", "1", "--kind", "12", "--serial", "2", "--dump", dump});
    const std::string tty = sim.FirstLine(5000ms);
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
    Serial_Link link(tty);
    CanAdapters& a = link.a;
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();
    // Command 1 (write) of one byte: 0x5A into parameter 0x30 of kind 12 serial 2. The next write
    // puts 0xC3 into memory 0x1234 of kind 7 serial 1.
    ASSERT_EQ(a.Send_CAN_Msg(Request(0x100C0002, 1, 0xF00030, 1, 0x5A)), 1);  // parameter 0x30 of the second
    ASSERT_EQ(a.Send_CAN_Msg(Request(0x10070001, 1, 0x001234, 1, 0xC3)), 1);  // memory 0x1234 of the first
    // Waits for both answers, one per write, so that both writes have landed before the program is
    // stopped.
    EXPECT_EQ(test::ReadFrames(a, 2, 3000ms).size(), 2u);
    test::CloseAdapter(a);
    ASSERT_EQ(sim.Terminate(3000ms), 0);

    std::ifstream in(dump, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dump holds one image per device, in command-line order. Each image is the parameters
    // followed by the memory. So memory 0x1234 of the first device is at PARAMS + 0x1234, and
    // parameter 0x30 of the second is at one + 0x30.
    const size_t one = devsim::SimDevice::PARAMS + devsim::SimDevice::MEMORY;
    ASSERT_EQ(bytes.size(), 2 * one);
    EXPECT_EQ(uint8_t(bytes[devsim::SimDevice::PARAMS + 0x1234]), 0xC3);
    EXPECT_EQ(uint8_t(bytes[one + 0x30]), 0x5A);
    // The first eight bytes are parameters 0 to 7 of the first device: the same name that a read
    // at 0xF00000 returns.
    EXPECT_EQ(std::string(bytes.data(), 8), "MiniKRM1");
    std::remove(dump.c_str());
}

// The line options as the program reads them: each fault with its values,
// and what it refuses.
TEST(devsimLineOptions, ParsesEachFaultAndRefusesBadValues) {
    // `holds` is only called when `ok` is true; the refused cases leave it null.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::function<bool(const devsim::LineOptions&)> holds;
    };
    using devsim::LineOptions;
    using Noise = devsim::PtyServer::Noise;
    // Conversions the cases pin down: --refuse is a percentage held in parts per million, so 2.5
    // becomes 25000. --silent-after and --silent-for are seconds, so 20 becomes 20000 ms. --seed
    // alone does not make any() true, but --silent-for does.
    const std::vector<Case> cases{
        {{"--reply-delay", "1500"}, true, [](const LineOptions& o) { return o.delay == 1500ms; }},
        {{"--reply-jitter", "250"}, true, [](const LineOptions& o) { return o.jitter == 250ms; }},
        {{"--noise", "run-into", "250"}, true,
         [](const LineOptions& o) { return o.noise == Noise::RunInto && o.noiseRate == 250; }},
        {{"--noise", "lines", "20"}, true, [](const LineOptions& o) { return o.noise == Noise::PrintableLines; }},
        {{"--noise", "bytes", "5"}, true, [](const LineOptions& o) { return o.noise == Noise::RandomBytes; }},
        {{"--noise", "replies", "5"}, true, [](const LineOptions& o) { return o.noise == Noise::StrayReplies; }},
        {{"--refuse", "2.5"}, true, [](const LineOptions& o) { return o.refusePpm == 25000; }},
        {{"--refuse-run", "6"}, true, [](const LineOptions& o) { return o.refuseRun == 6; }},
        {{"--silent-after", "20"}, true, [](const LineOptions& o) { return o.silentAfter == 20000ms; }},
        {{"--silent-for", "8"}, true, [](const LineOptions& o) { return o.silentFor == 8000ms && o.any(); }},
        {{"--seed", "77"}, true, [](const LineOptions& o) { return o.seed == 77 && !o.any(); }},
        {{"--reply-delay"}, false, nullptr},
        {{"--reply-delay", "-5"}, false, nullptr},
        {{"--reply-jitter", "1e9"}, false, nullptr},
        {{"--noise", "run-into"}, false, nullptr},
        {{"--noise", "hum", "10"}, false, nullptr},
        {{"--noise", "lines", "0"}, false, nullptr},
        {{"--refuse", "101"}, false, nullptr},
        {{"--refuse-run", "0"}, false, nullptr},
        {{"--silent-for", "x"}, false, nullptr},
    };
    for (const Case& c : cases) {
        // The trace shows the option and its first value, as in "--noise run-into".
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        devsim::LineOptions o;
        std::string error;
        size_t i = 0;
        // Parse_Line_Option gives true for every case, because each one starts with a line option.
        // A refusal shows up only as a non-empty `error`.
        ASSERT_TRUE(devsim::Parse_Line_Option(c.args, i, o, error));
        EXPECT_EQ(error.empty(), c.ok) << error;
        if (c.ok) {
            // `i` is left on the last argument taken: {"--noise", "run-into", "250"} leaves it at
            // 2.
            EXPECT_EQ(i, c.args.size() - 1) << "every value taken";
            EXPECT_TRUE(c.holds(o));
        }
    }
    devsim::LineOptions o;
    std::string error;
    size_t i = 0;
    // An option that is not a line option gives false and leaves `i` where it was.
    EXPECT_FALSE(devsim::Parse_Line_Option({"--kind", "7"}, i, o, error)) << "not a line option";
    EXPECT_EQ(i, 0u);
}

// The raw serial line of the simulator's pseudo-terminal, as the adapter's host sees it.
struct Raw_Tty {
    // Stays -1 if the open fails; each test checks fd >= 0 before using the line.
    int fd = -1;
    explicit Raw_Tty(const std::string& path) {
        // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
        // O_NONBLOCK lets read return at once after poll.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        // cfmakeraw turns off echo, line editing and CR-to-NL translation, so the adapter's '\r'
        // and BEL bytes arrive exactly as sent.
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~Raw_Tty() {
        if (fd >= 0) ::close(fd);
    }
    // The whole string must go out in one write call.
    void write(const std::string& bytes) const { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // What comes within `limit`, until `enough` holds of it.
    std::string read(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& enough) const {
        // The predicate is checked before each wait, so if it already holds of an empty string,
        // nothing is read. On the deadline, whatever came so far is returned.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!enough(got) && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            // A 5 ms poll lets the deadline be checked often. A timeout (0) and an error (< 0) are
            // both retried until the deadline.
            if (::poll(&p, 1, 5) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
        return got;
    }
};

// Each line fault given on the command line reaches the line: replies late,
// frames refused, noise lines, an adapter silent after its channel opened.
TEST(devsimProgram, LineFaultsGivenReachTheLine) {
    using Clock = std::chrono::steady_clock;
    // Builds a predicate that holds once the given reply appears anywhere in what came.
    auto hasReply = [](const std::string& reply) {
        return [reply](const std::string& got) { return got.find(reply) != std::string::npos; };
    };
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // A frame to send once the channel is open: the adapter's reply says whether it took it.
    const std::string frame = "T1007000180000000000000000\r";
    {
        SCOPED_TRACE("--reply-delay 400");
        Devsim sim({"--pty", "--no-live", "--kind", "7", "--reply-delay", "400"});
        Raw_Tty tty(sim.FirstLine(5000ms));
        ASSERT_GE(tty.fd, 0);
        const auto sent = Clock::now();
        tty.write("V\r");
        // With a 400 ms delay, the version reply must still come, and at least 390 ms after the
        // command went out.
        EXPECT_NE(tty.read(5000ms, hasReply("V1013\r")).find("V1013\r"), std::string::npos);
        EXPECT_GE(ms(Clock::now() - sent), 390) << "the reply came late by the delay given";
        EXPECT_EQ(sim.Terminate(3000ms), 0);
    }
    {
        SCOPED_TRACE("--refuse 100");
        Devsim sim({"--pty", "--no-live", "--kind", "7", "--refuse", "100"});
        Raw_Tty tty(sim.FirstLine(5000ms));
        ASSERT_GE(tty.fd, 0);
        // S8 and O are each answered with a bare '\r' when taken, so the first two bytes must both
        // be '\r'.
        tty.write("S8\rO\r");
        EXPECT_EQ(tty.read(3000ms, [](const std::string& g) { return g.size() >= 2; }).substr(0, 2), "\r\r");
        tty.write(frame);
        // The device announces itself on the bus meanwhile: its frames are no reply.
        const std::string got = tty.read(3000ms, hasReply("\a"));
        // The refusal is a BEL byte. "Z\r", the reply an accepted extended frame gets, must not be
        // there.
        EXPECT_NE(got.find('\a'), std::string::npos) << "the frame refused";
        EXPECT_EQ(got.find("Z\r"), std::string::npos) << "and not carried";
        EXPECT_EQ(sim.Terminate(3000ms), 0);
    }
    {
        SCOPED_TRACE("--noise lines 200");
        Devsim sim({"--pty", "--no-live", "--kind", "7", "--noise", "lines", "200"});
        Raw_Tty tty(sim.FirstLine(5000ms));
        ASSERT_GE(tty.fd, 0);
        // Nothing is written: at least 20 '\r'-ended lines must arrive within 5 s.
        const std::string got = tty.read(5000ms, [](const std::string& g) { return std::count(g.begin(), g.end(), '\r') >= 20; });
        EXPECT_GE(std::count(got.begin(), got.end(), '\r'), 20) << "lines of noise with nothing asked";
        EXPECT_EQ(sim.Terminate(3000ms), 0);
    }
    {
        SCOPED_TRACE("--silent-after 0 --silent-for 1");
        Devsim sim({"--pty", "--no-live", "--kind", "7", "--silent-after", "0", "--silent-for", "1"});
        Raw_Tty tty(sim.FirstLine(5000ms));
        ASSERT_GE(tty.fd, 0);
        tty.write("V\r");
        // Before the channel opens, the reply must be exactly the version line, with nothing else
        // in front of it.
        EXPECT_EQ(tty.read(3000ms, hasReply("V1013\r")), "V1013\r") << "the adapter answers before its channel opens";
        tty.write("S8\rO\r");
        const auto opened = Clock::now();
        tty.read(3000ms, [](const std::string& g) { return g.size() >= 2; });
        tty.write("V\r");
        // Within 500 ms of opening, the V sent during the silence gets no reply. The next read
        // sends nothing more, yet must get the reply, and at least 950 ms after the channel
        // opened.
        EXPECT_EQ(tty.read(500ms, hasReply("V1013\r")).find("V1013\r"), std::string::npos) << "silent once the channel opened";
        EXPECT_NE(tty.read(5000ms, hasReply("V1013\r")).find("V1013\r"), std::string::npos)
            << "and answers once the silence is over";
        EXPECT_GE(ms(Clock::now() - opened), 950);
        EXPECT_EQ(sim.Terminate(3000ms), 0);
    }
}

// "devsim --help" lists the line faults it takes.
TEST(devsimProgram, HelpListsTheLineFaults) {
    Devsim sim({"--help"});
    std::string help;
    // Reads up to 200 lines, stopping once "--seed" has appeared, then checks that every line
    // fault is named.
    for (int n = 0; n < 200 && help.find("--seed") == std::string::npos; ++n) help += sim.FirstLine(2000ms) + "\n";
    for (const char* option : {"--reply-delay", "--reply-jitter", "--noise", "run-into", "--refuse", "--refuse-run",
                               "--silent-after", "--silent-for", "--seed"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace vrx
