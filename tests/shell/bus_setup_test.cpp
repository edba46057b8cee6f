// A set-up the adapter refuses (BEL to its bit-rate command) or does not
// answer at all, on the re-initialisation of a device click and on the open of
// "CAN is Closed": the bus closes and says so, a click on the closed bus sends
// nothing, and once the adapter answers again "CAN is Closed" opens the bus
// and a device click selects and identifies the device. The program's real
// CANUSB serial backend, the simulated adapter on a pseudo-terminal with two
// power boxes behind it, served on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "ShellWorld.h"
#include "link/SerialCanusbPort.h"
#include "tools/devsim/PtyServer.h"

namespace vrx::testing {
namespace {

enum class Path { DeviceClick, OpenButton };

struct Case {
    const char* name;
    Path path;
    const char* reply;  // the adapter's whole reply to the command ("": none)
    const char* cause;  // the adapter's own words for it, after its device
    bool underReadAll;  // the first device's Read All runs at the click
    const char* command = "S8";  // the set-up command refused or unanswered
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case CASES[] = {
    {"DeviceClickRefused", Path::DeviceClick, "\a", "adapter refused S8", false},
    {"DeviceClickUnanswered", Path::DeviceClick, "", "no answer from the adapter to S8", false},
    {"DeviceClickUnderReadAllRefused", Path::DeviceClick, "\a", "adapter refused S8", true},
    {"OpenRefused", Path::OpenButton, "\a", "adapter refused S8", false},
    {"OpenUnanswered", Path::OpenButton, "", "no answer from the adapter to S8", false},
    // "O" never answered, asked again for the set-up time: the channel is closed
    // again ("C") before the bus is said closed.
    {"DeviceClickChannelOpenUnanswered", Path::DeviceClick, "", "no answer from the adapter to O", false, "O"},
};

class BusSetUpFails : public ::testing::TestWithParam<Case> {};

TEST_P(BusSetUpFails, ClosesTheBusSaysSoAndOpensAgain) {
    const Case& c = GetParam();
    devsim::PtyServer server;
    std::string error;
    ASSERT_TRUE(server.open(error)) << error;
    // Two devices: the bus opens on no selection of its own, the user clicks.
    devsim::SimDevice& first = server.sim().add(7, 1);
    devsim::SimDevice& second = server.sim().add(7, 2);
    server.setLive(false);
    server.start();
    const std::string tty = server.slavePath();

    ShellWorldOptions o;
    o.backends = Serial_Backends(tty);
    ShellWorld w(o);
    Form_MainToolBox& tb = w.tb();
    auto until = [&](auto done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            w.run(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    auto sim = [&](auto f) { return server.locked(f); };
    auto commands = [&] { return sim([&] { return server.engine().commands(); }); };
    auto sent_since = [](const std::vector<std::string>& log, size_t from, const std::string& command) {
        return std::find(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end(), command) != log.end();
    };
    auto identified = [&](const devsim::SimDevice& d) {
        return w.P().Device_Identified() &&
               std::string(tb.LabelDevice_.Caption) == "MiniKRM1 HW:1.0 FW:2.10.0   S/N:" + std::to_string(d.address() & 0x7FFF);
    };
    auto click = [&](const devsim::SimDevice& d) {
        ui::Node* n = w.node(d);
        return n && tb.tvwCANbus_.userClickNode(*n);
    };
    auto refuse_set_up = [&](bool on) {
        const std::string reply = c.reply, command = c.command;
        sim([&] {
            server.engine().replyOverride = [on, reply, command](std::string_view cmd) -> std::optional<std::string> {
                if (on && cmd == command) return reply;
                return std::nullopt;
            };
            return 0;
        });
    };

    // The devices make themselves heard once the bus is open, again while one
    // is not (the first heard is selected by itself, and the re-initialisation
    // of that selection drops what the adapter's line held).
    auto heard = [&] {
        for (int round = 0; round < 20 && !(w.node(first) && w.node(second)); ++round) {
            sim([&] {
                if (!w.node(first)) w.announce(first);
                if (!w.node(second)) w.announce(second);
                return 0;
            });
            for (int i = 0; i < 100 && !(w.node(first) && w.node(second)); ++i) {
                w.run(40);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return w.node(first) && w.node(second);
    };
    w.openBus();
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    ASSERT_TRUE(heard()) << tb.tvwCANbus_.Nodes.Count();
    ASSERT_TRUE(click(first));
    ASSERT_TRUE(until([&] { return identified(first); })) << std::string(tb.LabelDevice_.Caption);
    if (c.path == Path::OpenButton) {
        ASSERT_TRUE(until([&] { return !tb.ReadWrite_Running(); })) << "the automatic Read All is over";
        tb.cmdOpen.userClick();
        ASSERT_FALSE(w.P().BusOpen);
    }
    if (c.underReadAll) {
        ASSERT_TRUE(until([&] { return !tb.ReadWrite_Running(); })) << "the automatic Read All is over";
        tb.ReadAll_.userClick();
        ASSERT_EQ(std::string(tb.ReadAll_.Caption), "Reading");
    }

    refuse_set_up(true);
    w.V().Form_Erreur.Hide();
    const size_t from = commands().size();
    const size_t identificationsBefore = sim([&] { return second.countRequests(0); });
    if (c.path == Path::DeviceClick)
        ASSERT_TRUE(click(second));
    else
        tb.cmdOpen.userClick();

    // The adapter was asked its bit rate, never opened (or closed again after
    // an "O" it did not answer). It reads what the set-up wrote on its own thread.
    auto all_read = [&] {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             server.pendingIn() > 0 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return server.pendingIn() == 0;
    };
    ASSERT_TRUE(all_read()) << "the adapter read what the set-up wrote";
    std::vector<std::string> asked = commands();
    EXPECT_TRUE(sent_since(asked, from, "S8"));
    if (std::string(c.command) == "O") {
        // The failed open writes "C" as it gives up: the adapter reads it on its own thread.
        auto closedAfterO = [&] {
            asked = commands();
            const auto o = std::find(asked.begin() + std::ptrdiff_t(std::min(from, asked.size())), asked.end(), "O");
            return std::find(o, asked.end(), "C") != asked.end();
        };
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
             !closedAfterO() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(closedAfterO()) << "no C after O";
    } else {
        EXPECT_FALSE(sent_since(asked, from, "O"));
    }
    EXPECT_FALSE(sim([&] { return server.engine().channelOpen(); }));
    EXPECT_FALSE(w.V().Can.Lawicel.port().isOpen());
    // The bus shows closed, the error log names the adapter and the cause, the
    // status box says it failed in the failure colour.
    auto expect_said = [&](const char* when) {
        EXPECT_FALSE(w.P().BusOpen) << when;
        EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Closed") << when;
        EXPECT_EQ(tb.cmdOpen.BackColor, 0x0000FFu) << when;
        EXPECT_NE(w.errorLog().find("X   CAN adapter set-up failed: Lawicel Std: " + tty + ": " + c.cause),
                  std::string::npos)
            << when << "\n" << w.errorLog();
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "CAN adapter set-up failed") << when;
        EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_BUSY) << when;
        EXPECT_NE(std::string(tb.lblStatus.Caption).find(tty + ": " + c.cause), std::string::npos)
            << when << ": " << std::string(tb.lblStatus.Caption);
    };
    expect_said("at once");
    EXPECT_TRUE(w.V().Form_Erreur.Visible) << "the error log comes to the front";
    EXPECT_FALSE(w.P().Device_Identified());
    // A Read All of the device selected before ends with that selection: nothing
    // of it is left under way on the closed bus.
    EXPECT_FALSE(tb.ReadWrite_Running());
    EXPECT_EQ(std::string(tb.ReadAll_.Caption), "Read All");
    EXPECT_EQ(w.P().File_Envoi_Level(), 0);

    // Time passes, the adapter answering again: nothing goes to it, the
    // status goes on saying why the bus is closed; a device click on the
    // closed bus opens no adapter and asks nothing.
    refuse_set_up(false);
    ASSERT_TRUE(all_read()) << "the adapter read what the failed set-up wrote";
    const size_t line = server.received().size();
    w.run(3000);
    expect_said("3 s later");
    ASSERT_TRUE(click(second));
    w.run(1000);
    expect_said("after a click on the closed bus");
    EXPECT_FALSE(w.V().Can.Lawicel.port().isOpen()) << "no adapter opened behind a bus shown closed";
    const std::string after = server.received();
    EXPECT_EQ(after.size(), line) << "nothing written to the adapter: " << after.substr(std::min(line, after.size()));
    EXPECT_EQ(sim([&] { return second.countRequests(0); }), identificationsBefore) << "nothing asked of the device";

    // "CAN is Closed" opens the bus on the adapter that answers again.
    const size_t reopen = commands().size();
    tb.cmdOpen.userClick();
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Open");
    EXPECT_TRUE(sent_since(commands(), reopen, "O"));
    EXPECT_TRUE(sim([&] { return server.engine().channelOpen(); }));
    EXPECT_EQ(w.P().Failure_Status, "") << "what closed the bus is over";

    // A device click re-initialises the adapter and the device is identified.
    ASSERT_TRUE(heard()) << tb.tvwCANbus_.Nodes.Count();
    const size_t select = commands().size();
    ASSERT_TRUE(click(second));
    EXPECT_TRUE(sent_since(commands(), select, "S8"));
    EXPECT_TRUE(sent_since(commands(), select, "O"));
    EXPECT_TRUE(w.P().BusOpen);
    EXPECT_TRUE(until([&] { return identified(second); }))
        << std::string(tb.LabelDevice_.Caption) << " / " << std::string(tb.WorkInProgress_.Text);
    EXPECT_GT(sim([&] { return second.countRequests(0); }), identificationsBefore) << "the device was asked";
    EXPECT_NE(std::string(tb.WorkInProgress_.Text), "CAN adapter set-up failed");

    tb.cmdOpen.userClick();
    EXPECT_FALSE(w.P().BusOpen);
    server.stop();
}

INSTANTIATE_TEST_SUITE_P(Adapter, BusSetUpFails, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vrx::testing
