// The devsim program on a real pseudo-terminal, reached through the program's
// own LAWICEL backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "link/SerialCanusbPort.h"
#include "link/VirtualBus.h"
#include "tests/link/AdapterTestSupport.h"

namespace vrx {
namespace {

using namespace std::chrono_literals;
using test::Request;

const char* DevsimPath() {
    const char* env = std::getenv("VRX_DEVSIM");
    return env && *env ? env : VRX_DEVSIM_BUILT;
}

// devsim started with its stdout on a pipe; stopped with SIGTERM at the end.
class Devsim {
public:
    explicit Devsim(std::vector<std::string> args) {
        const char* path = DevsimPath();
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            std::vector<char*> argv{const_cast<char*>(path)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(path, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~Devsim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The first line of its stdout, within the time limit.
    std::string FirstLine(std::chrono::milliseconds limit) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
    // SIGTERM, then its exit status within the time limit (-1: still running).
    int Terminate(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    // Exit status of a run that ends by itself.
    int Wait(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::string Ident(const std::vector<TrameCAN>& answers) {
    std::string s;
    for (size_t i = 0; i < answers.size() && i < 8; ++i) s += char(answers[i].Data[6]);
    return s;
}

TEST(devsimProgram, IdentifiesDevicesThroughTheCanusbBackend) {
    ASSERT_EQ(::access(DevsimPath(), X_OK), 0) << DevsimPath();
    Devsim sim({"--pty", "--kind", "7", "--serial", "1", "--kind", "12", "--serial", "2", "--name", "Batterie"});
    const std::string tty = sim.FirstLine(5000ms);
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;

    VirtualBus spare;
    AdapterBackends b = AdapterBackends::Virtual(spare);
    b.lawicel = std::make_unique<SerialCanusbPort>(tty, 1000ms);
    CanAdapters a{std::move(b)};
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();

    ASSERT_EQ(a.Send_CAN_Msg(Request(0x10070001, 0, 0xF00000, 16)), 1);
    auto answers = test::ReadFrames(a, 16, 3000ms);
    ASSERT_EQ(answers.size(), 16u);
    EXPECT_EQ(Ident(answers), "MiniKRM1");
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(answers[i].ID, 0x18070001u);
        EXPECT_EQ(answers[i].Data[3], i);
        EXPECT_EQ(answers[i].Data[5], 15 - i);
    }

    // The tty closed and opened again (a new bus open) still finds the adapter and devices.
    test::CloseAdapter(a);
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL)) << a.lastError();
    ASSERT_EQ(a.Send_CAN_Msg(Request(0x100C0002, 0, 0xF00018, 8)), 1);
    EXPECT_EQ(Ident(test::ReadFrames(a, 8, 3000ms)), "Batterie");
    test::CloseAdapter(a);

    EXPECT_EQ(sim.Terminate(3000ms), 0);
}

TEST(devsimProgram, RefusesBadArguments) {
    ASSERT_EQ(::access(DevsimPath(), X_OK), 0) << DevsimPath();
    for (auto args : std::vector<std::vector<std::string>>{
             {"--kind", "7"}, {"--pty", "--kind", "256"}, {"--pty", "--serial", "1"}, {"--pty", "--kind", "7", "--serial", "40000"}}) {
        Devsim sim(args);
        EXPECT_EQ(sim.Wait(3000ms), 2) << args.back();
    }
}

}  // namespace
}  // namespace vrx
