// Selecting devices one after the other on the simulated bus of
// "./run.sh --simulate", as a technician clicks through the tree: every device
// selected is identified and shown within the identification time-out, or the
// toolbox says why it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ProgramWorld.h"

namespace vrx::testing {
namespace {

// Timer2's identification time-out: its fifth tick without an identification.
constexpr uint64_t IDENT_TIMEOUT_MS = 2500;

size_t Identification_Requests(const devsim::SimDevice& d, size_t from) {
    size_t n = 0;
    const auto& r = d.requests();
    for (size_t i = from; i < r.size(); ++i)
        if (r[i].Data[0] == 0 && r[i].Data[1] == 0xF0 && r[i].Data[2] == 0 && r[i].Data[3] == 0 && r[i].Data[5] == 16) ++n;
    return n;
}

std::string Ident_Of(const devsim::SimDevice& d) {
    return d.identString() + " HW:1.0 FW:2.10.0   S/N:" + std::to_string(d.address() & 0x7FFF);
}

// The page the device's kind is shown on.
bool Page_Shown(ProgramWorld& x, const devsim::SimDevice& d) {
    const char* name = Page_Name_Of_Kind(d.kind());
    ShellWindow* page = name ? x.V().Pages.Find(name) : nullptr;
    return page && page->form().Visible;
}

// Every ordered pair of the bus's devices, in a seeded shuffle: the first is
// selected, the second is clicked after a while (at once, while the first one's
// Read All has just started, or later), and must be identified, shown and read.
TEST(ProgramSelection, EveryOrderOfTheSimulatedBus) {
    ProgramWorld x;
    std::vector<std::pair<devsim::SimDevice*, devsim::SimDevice*>> pairs;
    for (auto* a : x.devices())
        for (auto* b : x.devices())
            if (a != b) pairs.emplace_back(a, b);
    std::mt19937 rng(26);
    std::shuffle(pairs.begin(), pairs.end(), rng);
    std::uniform_int_distribution<int> pause(0, 1200);
    int selections = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        auto [a, b] = pairs[k];
        SCOPED_TRACE(Ident_Of(*a) + " then " + Ident_Of(*b) + " (pair " + std::to_string(k) + ")");
        for (devsim::SimDevice* d : {a, b}) {
            ASSERT_NE(x.w.node(*d), nullptr);
            const size_t asked = d->requests().size();
            ASSERT_TRUE(x.select(*d));
            ++selections;
            EXPECT_EQ(x.P().Adresse_Module, d->address());
            if (d == a) {
                // The second click comes right after the first device's Read All
                // began, a while later, or once the first device is identified.
                bool ready = true;
                switch (k % 3) {
                case 0:
                    ready = x.live_until(3000, [&] { return x.wip() == "Reading all from device"; });
                    break;
                case 1:
                    x.live(static_cast<uint64_t>(pause(rng)));
                    break;
                default:
                    ready = x.live_until(IDENT_TIMEOUT_MS, [&] { return x.identified(); });
                    break;
                }
                EXPECT_TRUE(ready) << "label \"" << x.label() << "\", toolbox \"" << x.wip() << "\"";
                continue;
            }
            const bool ok = x.live_until(IDENT_TIMEOUT_MS, [&] { return x.identified() && Page_Shown(x, *d); });
            ASSERT_TRUE(ok) << "label \"" << x.label() << "\", toolbox \"" << x.wip() << "\"";
            EXPECT_EQ(x.label(), Ident_Of(*d));
            EXPECT_EQ(x.P().DeviceKind, d->kind());
            EXPECT_GE(Identification_Requests(*d, asked), 1u) << "the identification reached the device";
            // Its own Read All follows.
            EXPECT_TRUE(x.live_until(3000, [&] {
                return std::string(x.tb().ReadAll_.Caption) == "Read All" && x.tb().ReadAll_.Enabled;
            }));
        }
    }
    EXPECT_GE(selections, 50);
}

// A device that does not identify itself is not left waiting in silence: a
// silent one, and one that answers (it announces itself) while its
// identification answers are lost, both show "Timeout from device" at the
// identification time-out, go on showing it in the toolbox's status box and are
// asked again; the error log names them; the second is identified as soon as
// its answers come through.
TEST(ProgramSelection, ADeviceNotIdentifiedSaysWhy) {
    ProgramWorld x;
    ASSERT_TRUE(x.select(x.krm));
    ASSERT_TRUE(x.live_until(IDENT_TIMEOUT_MS, [&] { return x.identified(); }));
    // The status box says why from the time-out on, whatever runs meanwhile.
    auto saysWhy = [&x](uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 10) {
            x.live(10);
            if (x.wip() != "Timeout from device" || x.identified()) return false;
        }
        return true;
    };

    x.lambda.silence();
    ASSERT_TRUE(x.select(x.lambda));
    const std::string lambdaNode = x.w.node(x.lambda)->Text;
    EXPECT_TRUE(Page_Shown(x, x.lambda));
    EXPECT_TRUE(x.live_until(IDENT_TIMEOUT_MS + 100, [&] { return x.wip() == "Timeout from device"; }));
    EXPECT_TRUE(saysWhy(3000));
    EXPECT_EQ(x.label(), "No Device Identified");
    EXPECT_NE(x.w.errorLog().find("Timeout from device: " + lambdaNode + " not identified"), std::string::npos)
        << x.w.errorLog();
    x.lambda.revive();

    auto identification = [](const TrameCAN& f) { return f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] < 16; };
    x.vcu.dropAnswersIf(identification);
    ASSERT_TRUE(x.select(x.vcu));
    const std::string vcuNode = x.w.node(x.vcu)->Text;
    const size_t asked = x.vcu.requests().size();
    EXPECT_TRUE(x.live_until(IDENT_TIMEOUT_MS + 100, [&] {
        return x.w.errorLog().find("Timeout from device: " + vcuNode + " not identified") != std::string::npos;
    })) << x.w.errorLog();
    EXPECT_TRUE(saysWhy(3000));
    EXPECT_EQ(x.label(), "No Device Identified");
    x.vcu.dropAnswersIf({});
    EXPECT_TRUE(x.live_until(2 * IDENT_TIMEOUT_MS + 100, [&] { return x.identified(); }));
    EXPECT_EQ(x.label(), Ident_Of(x.vcu));
    EXPECT_NE(x.wip(), "Timeout from device");
    EXPECT_GE(Identification_Requests(x.vcu, asked), 1u) << "asked again";
}

// The tests' bus holds every device of the simulated bus's table, in its order.
TEST(ProgramSelection, TheBusIsTheSimulatedBus) {
    ProgramWorld x("", false);
    std::vector<uint32_t> table, tests;
    for (const devsim::Simulated_Member& m : devsim::Simulated_Bus())
        if (m.type == devsim::Simulated_Member::Type::Device) table.push_back(m.address());
    for (devsim::SimDevice* d : x.devices()) tests.push_back(d->address());
    EXPECT_EQ(tests, table);
    EXPECT_GE(tests.size(), 9u);
}

// A Write All still running when another device is clicked ends there: the
// error log and the status say so, and nothing more reaches the first device.
TEST(ProgramSelection, AWriteAllCutShortSaysSo) {
    ProgramWorld x;
    ASSERT_TRUE(x.select(x.lambda));
    ASSERT_TRUE(x.live_until(3000, [&] { return x.identified() && x.tb().WriteAll_.Enabled; }));
    x.live(1000);  // its Read All painted the page
    x.tb().WriteAll_.userClick();
    ASSERT_EQ(std::string(x.tb().WriteAll_.Caption), "Writing");
    x.live_until(100, [&] { return x.lambda.countRequests(1) > 0; });
    ASSERT_TRUE(x.select(x.krm));
    const size_t writes = x.lambda.countRequests(1);
    EXPECT_NE(x.w.errorLog().find("X   Write All stopped: another device was selected: "), std::string::npos)
        << x.w.errorLog();
    EXPECT_NE(std::string(x.tb().WorkInProgress_.Text).find("Write All stopped: another device was selected: "),
              std::string::npos);
    EXPECT_TRUE(x.live_until(IDENT_TIMEOUT_MS, [&] { return x.identified(); }));
    x.live(1000);
    EXPECT_EQ(x.lambda.countRequests(1), writes);
    EXPECT_EQ(std::string(x.tb().WriteAll_.Caption), "Write All");
}

}  // namespace
}  // namespace vrx::testing
