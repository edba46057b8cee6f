#pragma once
// The tests' tools on a real kernel's CAN interface: iproute2's `ip` to take the
// interface down, delete and add it, and can-utils as the independent peer
// (`candump -L` records every frame on the interface, `cansend` injects one).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/SocketCanPort.h"
#include "link/TrameCAN.h"

namespace vrx::vm {

using namespace std::chrono_literals;

// The interface under test ($VRX_CAN_IF, set to vcan0 inside the test machine).
inline std::string Interface() { return SocketCanPort::defaultInterface(); }

inline int Shell(const std::string& command) {
    const int r = std::system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

inline bool Ip(const std::string& args) { return Shell("ip " + args + " >/dev/null 2>&1") == 0; }
inline bool InterfaceDown() { return Ip("link set dev " + Interface() + " down"); }
inline bool InterfaceUp() { return Ip("link set dev " + Interface() + " up"); }
inline bool InterfaceDelete() { return Ip("link delete dev " + Interface()); }
// A virtual CAN interface of that name, up (made again when it is gone).
inline bool InterfaceRestore() {
    if (!Ip("link show dev " + Interface()) && !Ip("link add dev " + Interface() + " type vcan")) return false;
    return InterfaceUp();
}

// A frame as can-utils write it: 3 hex digits for an 11-bit identifier, 8 for a
// 29-bit one (and for an error frame's class), "#", the data bytes, or "R" for a
// remote request.
inline std::string CanUtilsText(uint32_t id, bool eightDigits, uint8_t dlc, const uint8_t* data, bool remote) {
    char text[16];
    std::snprintf(text, sizeof text, eightDigits ? "%08X#" : "%03X#", id);
    std::string s = text;
    if (remote) return s + "R";
    for (int i = 0; i < dlc; ++i) {
        std::snprintf(text, sizeof text, "%02X", data[i]);
        s += text;
    }
    return s;
}
inline std::string CanUtilsText(const TrameCAN& f) {
    return CanUtilsText(f.ID, f.extended(), f.DLC, f.Data.data(), (f.Flags & TrameCAN::REMOTE) != 0);
}

// Injects one frame with cansend; the text is cansend's ("123#11", "10070001#", "20000040#...").
inline bool Cansend(const std::string& text) {
    return Shell("cansend " + Interface() + " " + text) == 0;
}
inline bool Cansend(const TrameCAN& f) { return Cansend(CanUtilsText(f)); }

// One line of `candump -L`: "(1700000000.000000) vcan0 10070001#00F0000000100001".
struct DumpLine {
    std::string iface;
    std::string frame;  // the text after the interface name
    bool extended() const { return frame.find('#') == 8; }
};

// Receivers the CAN core holds on the interface (every bound raw socket is one).
inline int Receivers() {
    std::ifstream f("/proc/net/can/rcvlist_all");
    std::string line;
    int n = 0;
    const std::string name = Interface();
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == name) ++n;
    }
    return n;
}

// `candump -L IFACE` running while the object lives; lines() stops it and reads its log.
class Candump {
public:
    explicit Candump(const std::string& path) : path_(path) {
        const int before = Receivers();
        pid_ = ::fork();
        if (pid_ == 0) {
            std::FILE* out = std::freopen(path.c_str(), "w", stdout);
            if (!out) ::_exit(126);
            const std::string iface = Interface();
            ::execlp("candump", "candump", "-L", iface.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Recording once its socket is bound: the CAN core lists one more receiver.
        for (int i = 0; i < 500 && Receivers() <= before; ++i) std::this_thread::sleep_for(10ms);
    }
    ~Candump() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);  // candump leaves its loop and flushes its output
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::vector<DumpLine> lines() {
        stop();
        return recorded();
    }
    // What it has recorded so far, while it goes on (candump flushes each line).
    std::vector<DumpLine> recorded() const {
        std::vector<DumpLine> out;
        std::ifstream f(path_);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string stamp;
            DumpLine d;
            in >> stamp >> d.iface >> d.frame;
            if (!d.frame.empty()) out.push_back(d);
        }
        return out;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

// Writable scratch folder inside the test machine.
inline std::string Scratch(const std::string& name) {
    const char* env = std::getenv("VRX_TEST_OUTPUT");
    return std::string(env && *env ? env : "/tmp") + "/" + name;
}

}  // namespace vrx::vm
