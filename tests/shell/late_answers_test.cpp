// Read All and Write All through an adapter whose line is slow: every answer of
// the device reaches the program hundreds of milliseconds late, as through a
// serial adapter whose replies (and the device's answers with them) come late.
// The program's own polling goes on meanwhile. What counts is what the device
// received and holds, and that each transfer ends and says how.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

// The slow line between the program and the bus, shared by the test and the port.
struct Slow_Line {
    ui::VirtualClock* clock = nullptr;  // set once the world exists
    uint32_t minMs = 0, maxMs = 0;      // each answer is this late (in the order it came)
    uint32_t replyMs = 0;               // the reply time the port says it measured
    // The adapter acknowledges each frame as late as the answers come; one not
    // acknowledged within this is given up unanswered (0: never), as a port
    // whose time-out has not learned the line yet gives frames up.
    uint32_t giveUpMs = 0;
    uint64_t damage = 0;                // damaged-line events the port reports
    std::function<bool(const TrameCAN&)> loseIf;  // answers lost on the line
    std::mt19937 random{7};
    struct Sent {
        uint64_t atMs;
        TrameCAN frame;
    };
    std::vector<Sent> sent;  // every frame the program handed over, with when
    uint64_t now() const { return clock ? clock->nowMs() : 0; }
    uint32_t late() {
        std::uniform_int_distribution<uint32_t> d(minMs, std::max(minMs, maxMs));
        return d(random);
    }
};

// A CAN channel on the virtual bus behind a slow line.
class Slow_Line_Port : public CanPort {
public:
    Slow_Line_Port(std::unique_ptr<VirtualBus::Port> inner, std::shared_ptr<Slow_Line> line)
        : inner_(std::move(inner)), line_(std::move(line)) {}

    bool open(const PortSettings& s) override {
        held_.clear();
        return inner_->open(s);
    }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    SendStatus send(const TrameCAN& frame) override {
        const SendStatus status = inner_->send(frame);
        if (status != SendStatus::Sent) return status;
        Slow_Line& l = *line_;
        l.sent.push_back({l.now(), frame});
        ++number_;
        if (l.giveUpMs > 0) followed_[number_] = {l.now() + l.late(), l.now() + l.giveUpMs};
        return status;
    }
    uint64_t lastSendNumber() const override { return numbered() ? number_ : 0; }
    bool sendPending(uint64_t number) const override {
        const auto it = followed_.find(number);
        return it != followed_.end() && it->second.ackAt > line_->now();
    }
    void forgetSend(uint64_t number) override { followed_.erase(number); }
    bool takeGivenUp(std::string& what, bool& unanswered, std::vector<GivenUpFrame>& frames) override {
        frames.clear();
        unanswered = true;
        const uint64_t now = line_->now();
        for (auto it = followed_.begin(); it != followed_.end();) {
            if (it->second.ackAt > it->second.giveUpAt && it->second.giveUpAt <= now) {
                frames.push_back({it->first, true});
                it = followed_.erase(it);
            } else if (it->second.ackAt <= now) {
                it = followed_.erase(it);
            } else {
                ++it;
            }
        }
        what = "slow: no reply";
        return !frames.empty();
    }
    bool receive(TrameCAN& frame, bool& ownEcho) override {
        Slow_Line& l = *line_;
        TrameCAN f;
        bool echo = false;
        while (inner_->receive(f, echo)) {
            if (l.loseIf && l.loseIf(f)) continue;
            const uint64_t due = std::max(lastDue_, l.now() + l.late());
            lastDue_ = due;
            held_.push_back({due, f, echo});
        }
        if (held_.empty() || held_.front().due > l.now()) return false;
        frame = held_.front().frame;
        ownEcho = held_.front().echo;
        held_.pop_front();
        return true;
    }
    std::optional<PortStatus> status() override { return inner_->status(); }
    std::optional<std::string> version() override { return inner_->version(); }
    void flushReceive() override {
        inner_->flushReceive();
        held_.clear();
    }
    int probe() override { return inner_->probe(); }
    bool lost() const override { return inner_->lost(); }
    std::chrono::milliseconds replyTime() const override { return std::chrono::milliseconds(line_->replyMs); }
    uint64_t damageCount() const override { return line_->damage; }
    const std::string& lastError() const override { return inner_->lastError(); }
    std::string deviceName() const override { return "slow"; }

private:
    struct Held {
        uint64_t due;
        TrameCAN frame;
        bool echo;
    };
    // Frames are numbered and followed only on a line whose port gives them up.
    bool numbered() const { return line_->giveUpMs > 0; }
    struct Followed {
        uint64_t ackAt, giveUpAt;
    };
    std::unique_ptr<VirtualBus::Port> inner_;
    std::shared_ptr<Slow_Line> line_;
    std::deque<Held> held_;
    uint64_t lastDue_ = 0;
    uint64_t number_ = 0;
    std::map<uint64_t, Followed> followed_;
};

constexpr uint32_t SETUP = StandInPage::SETUP;
constexpr int SETUP_SIZE = StandInPage::SETUP_SIZE;

uint32_t Address_Of(const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; }
// A request or answer of the page's areas: the lock byte, the name, the setup bytes.
bool Page_Area(const TrameCAN& f) { return Address_Of(f) >= 0xF00016 && Address_Of(f) < SETUP + SETUP_SIZE; }

// A world whose serial adapter (the toolbox's default) sits behind a slow line.
struct Slow_World {
    std::shared_ptr<Slow_Line> line = std::make_shared<Slow_Line>();
    std::unique_ptr<ShellWorld> w;
    devsim::SimDevice* dev = nullptr;

    Slow_World() {
        ShellWorldOptions o;
        o.backends = [l = line](VirtualBus& bus) {
            AdapterBackends b = AdapterBackends::Virtual(bus);
            b.lawicel = std::make_unique<Slow_Line_Port>(bus.makePort("slow"), l);
            return b;
        };
        w = std::make_unique<ShellWorld>(o);
        line->clock = &w->clock;
        dev = &w->sim.add(7, 5);
        for (int i = 0; i < SETUP_SIZE; ++i) dev->setParam(SETUP + i - 0xF00000, uint8_t(0x40 + i));
    }
    Form_MainToolBox& tb() { return w->tb(); }
    bool running() { return tb().ReadWrite_Running(); }
    // Runs until `done` holds, at most `limitMs` of virtual time.
    bool until(uint64_t limitMs, const std::function<bool()>& done) {
        for (uint64_t t = 0; t < limitMs && !done(); t += 10) w->run(10);
        return done();
    }
    // The bus opens, the device is heard, selected, identified and read (the
    // Read All of its selection), and both buttons wait for the user.
    void meet() {
        w->openBus();
        w->announce(*dev);
        ASSERT_TRUE(until(60000, [&] {
            return w->P().Device_Identified() && w->P().Img.Image_Param[SETUP + SETUP_SIZE - 1 - 0xF00000].Received &&
                   !running() && tb().ReadAll_.Enabled && tb().WriteAll_.Enabled;
        })) << std::string(tb().WorkInProgress_.Text);
    }
    // The copies of each request of the page's areas (the lock byte, the name,
    // the setup bytes) the program handed over since `from`: when each went. A
    // write goes again as it was; a read asks again the cells not received
    // (each cell a read asks is a copy of that cell's request).
    std::map<std::pair<bool, uint64_t>, std::vector<uint64_t>> copies(size_t from) const {
        std::map<std::pair<bool, uint64_t>, std::vector<uint64_t>> out;
        for (size_t i = from; i < line->sent.size(); ++i) {
            const TrameCAN& f = line->sent[i].frame;
            if (!Page_Area(f)) continue;
            uint64_t key = 0;
            if (f.Data[0] == 0) {
                // A read asks its cells again: each cell it covers is a copy.
                const int count = std::max(1, f.Data[4] * 256 + f.Data[5]);
                for (int c = 0; c < count; ++c) out[{true, Address_Of(f) + uint32_t(c)}].push_back(line->sent[i].atMs);
                continue;
            }
            for (uint8_t b : f.Data) key = key << 8 | b;
            out[{false, key}].push_back(line->sent[i].atMs);
        }
        return out;
    }
    // Every copy of a request went at least `gapMs` after the one before; how many went again.
    size_t expect_copies_apart(size_t from, uint32_t gapMs) const {
        size_t again = 0;
        for (const auto& [request, at] : copies(from))
            for (size_t k = 1; k < at.size(); ++k) {
                ++again;
                EXPECT_GE(at[k] - at[k - 1], gapMs) << "copy " << k << (request.first ? " of a read" : " of a write");
            }
        return again;
    }
};

// Read All then Write All of the page's cells with every answer of the device
// 450 ms, 600 to 800 ms (jittered, in order) or 1 s late, the toolbox's
// keep-alive asking meanwhile, two answers of each transfer lost (so cells are
// asked again) and, on a port whose time-out has not learned the line, frames
// given up unanswered long before their answers come: an answer counts for
// whichever copy of its request it answers. Each transfer reads every cell
// right or leaves every setting on the device, and ends done within a time
// that follows the line, never stalled nor failed. With the adapter's reply
// time measured, no request goes again sooner than twice that after its last copy.
TEST(SlowLine, ReadAllAndWriteAllEndRightWhateverTheDelay) {
    struct Case {
        const char* name;
        uint32_t minMs, maxMs, replyMs, giveUpMs;
    };
    static const Case CASES[] = {
        {"450 ms", 450, 450, 0, 0},
        {"600 to 800 ms", 600, 800, 0, 0},
        {"600 to 800 ms, given up at 250 ms", 600, 800, 0, 250},
        {"600 to 800 ms, given up at 250 ms, the reply time measured", 600, 800, 700, 250},
        {"1 s, the reply time measured", 1000, 1000, 1000, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Slow_World s;
        s.line->minMs = c.minMs;
        s.line->maxMs = c.maxMs;
        s.meet();
        s.line->replyMs = c.replyMs;
        s.line->giveUpMs = c.giveUpMs;
        Protocol& P = s.w->P();
        // The first answer at two of the setup bytes is lost, in each transfer.
        std::map<uint32_t, int> answers;
        s.line->loseIf = [&](const TrameCAN& f) {
            const uint32_t a = Address_Of(f);
            return (a == SETUP + 5 || a == SETUP + 20) && answers[a]++ == 0;
        };

        // Read All: the settings changed behind the page come in.
        for (int i = 0; i < SETUP_SIZE; ++i) s.dev->setParam(SETUP + i - 0xF00000, uint8_t(0x90 + i * 3));
        size_t from = s.line->sent.size();
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.running());
        ASSERT_TRUE(s.until(30000, [&] { return !s.running(); }))
            << "still " << std::string(s.tb().WorkInProgress_.Text) << ", ring " << P.File_Envoi_Level();
        for (int i = 0; i < SETUP_SIZE; ++i) {
            const Image_Cell& cell = P.Img.Image_Param[0x20 + size_t(i)];
            EXPECT_TRUE(cell.Received) << i;
            EXPECT_EQ(cell.Value, s.dev->param(0x20 + size_t(i))) << i;
        }
        EXPECT_EQ(std::string(s.tb().ReadAll_.Caption), "Read All");
        EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Nothing in buffer to send or not receiving from device");
        EXPECT_EQ(s.w->errorLog().find("stopped"), std::string::npos) << s.w->errorLog();
        EXPECT_GT(s.expect_copies_apart(from, 2 * c.replyMs), 0u) << "the cells whose answers were lost, asked again";

        // Write All: the page's settings reach the device.
        answers.clear();
        StandInPage* page = s.w->page(PAGE_KRM);
        ASSERT_NE(page, nullptr);
        for (int i = 0; i < SETUP_SIZE; ++i) page->Setup[size_t(i)] = 0x10 + i * 5;
        from = s.line->sent.size();
        s.tb().WriteAll_.userClick();
        ASSERT_TRUE(s.running());
        ASSERT_TRUE(s.until(40000, [&] { return !s.running(); }))
            << "still " << std::string(s.tb().WorkInProgress_.Text) << ", ring " << P.File_Envoi_Level();
        for (int i = 0; i < SETUP_SIZE; ++i) EXPECT_EQ(s.dev->param(0x20 + size_t(i)), 0x10 + i * 5) << i;
        EXPECT_EQ(std::string(s.tb().WriteAll_.Caption), "Write All");
        EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Nothing in buffer to send or not receiving from device");
        EXPECT_EQ(s.w->errorLog().find("stopped"), std::string::npos) << s.w->errorLog();
        EXPECT_GT(s.expect_copies_apart(from, 2 * c.replyMs), 0u);
    }
}

// Through the slow line the device answers none of Read All's or Write All's
// requests, sent again and again, while it announces itself: its
// announcements are no progress. 30 s after its start the transfer stops and
// says so.
TEST(SlowLine, ATransferWithoutNewDataStopsAfterThirtySeconds) {
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "Write All" : "Read All");
        Slow_World s;
        s.line->minMs = 600;
        s.line->maxMs = 800;
        s.meet();
        const std::string what = write ? "Write All" : "Read All";
        // The page's areas (the lock byte, the name, the setup bytes) go unanswered.
        s.line->loseIf = [](const TrameCAN& f) { return (f.Data[0] & 0x3F) == 0 && Page_Area(f); };
        const size_t from = s.line->sent.size();
        const uint64_t start = s.w->clock.nowMs();
        (write ? s.tb().WriteAll_ : s.tb().ReadAll_).userClick();
        // The device announces itself once a second meanwhile: no answer to anything.
        for (int t = 0; t < 60 && s.running(); ++t) {
            s.dev->emit(s.dev->announcement());
            s.until(1000, [] { return false; });
        }
        ASSERT_FALSE(s.running()) << std::string(s.tb().WorkInProgress_.Text);
        const uint64_t took = s.w->clock.nowMs() - start;
        EXPECT_GE(took, 30000u);
        EXPECT_LE(took, 33000u);
        size_t tries = 0;  // the transfer's requests sent again meanwhile
        for (size_t i = from; i < s.line->sent.size(); ++i) tries += Page_Area(s.line->sent[i].frame);
        EXPECT_GT(tries, 10u);
        const std::string stopped = "X   " + what + " stopped: no answer from the device for 30 s";
        EXPECT_NE(s.w->errorLog().find(stopped), std::string::npos) << s.w->errorLog();
        EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), what + " failed: no answer from the device");
    }
}

// A device's answer lost on a damaged line (the port carried the frame and
// counts the damage): the cell is asked again at the resend gap (500 ms, or
// twice the adapter's reply time when longer) after the answers stopped, not
// after the two seconds of silence that would otherwise be waited.
TEST(SlowLine, AnAnswerLostOnADamagedLineIsAskedAgainAtTheResendGap) {
    struct Case {
        const char* name;
        uint32_t lateMs, replyMs, gapMs;
    };
    static const Case CASES[] = {
        {"a fast line", 0, 0, 500},
        {"a line 300 ms late", 300, 300, 600},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Slow_World s;
        s.line->minMs = s.line->maxMs = c.lateMs;
        s.line->replyMs = c.replyMs;
        s.meet();
        Protocol& P = s.w->P();
        // The answer of the last setup byte (the end of its read) is lost once,
        // with damage on the line.
        constexpr uint32_t LOST = SETUP + SETUP_SIZE - 1;
        int lost = 0;
        uint64_t lostAt = 0;
        s.line->loseIf = [&](const TrameCAN& f) {
            if (Address_Of(f) != LOST || lost++ > 0) return false;
            ++s.line->damage;
            lostAt = s.w->clock.nowMs();
            return true;
        };
        s.dev->clearRequests();
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.until(20000, [&] { return !s.running(); })) << std::string(s.tb().WorkInProgress_.Text);
        EXPECT_EQ(lost, 2) << "lost once, then answered";
        // The read asked again from the lost cell on.
        const auto again = std::find_if(s.line->sent.begin(), s.line->sent.end(), [&](const Slow_Line::Sent& x) {
            return x.frame.Data[0] == 0 && Address_Of(x.frame) == LOST;
        });
        ASSERT_NE(again, s.line->sent.end());
        // The read's other answers came in together, as late as the line makes
        // them: the gap runs from there.
        const uint64_t lastAnswer = lostAt + c.lateMs;
        EXPECT_GE(again->atMs, lastAnswer + c.gapMs - 50);
        EXPECT_LT(again->atMs, lastAnswer + c.gapMs + 100) << "waited for the long silence";
        EXPECT_EQ(P.Img.Image_Param[LOST - 0xF00000].Value, s.dev->param(LOST - 0xF00000));
        EXPECT_TRUE(P.Img.Image_Param[LOST - 0xF00000].Received);
        EXPECT_EQ(s.w->errorLog().find("stopped"), std::string::npos) << s.w->errorLog();
    }
}

}  // namespace
}  // namespace vrx::testing
