// devsim: simulated devices of the maker's protocol behind a pseudo-terminal that
// speaks the LAWICEL CANUSB serial protocol, or on a SocketCAN interface.
//   devsim --pty | --socketcan IFACE  [--pace] [--no-live] [--simulated-bus]
//                [--kind K --serial N [--name TEXT] [--ident TEXT] [--11bit] [--fixed-id]
//                [--left] [--boot] [--firmware FILE] [--dead-output N]...]... [--keypad NODE]...
//                [--dcdc]...
//                [--dump FILE] [line faults: --reply-delay MS, --noise KIND RATE, ... (--help)]
// The first line on stdout is the slave path of the pseudo-terminal (point
// VRX_CANUSB_TTY at it), or the interface's name once the devices listen on it;
// everything else goes to stderr. Runs until SIGTERM/SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/devsim/FirmwareHex.h"
#include "tools/devsim/LineOptions.h"
#include "tools/devsim/Live.h"
#include "tools/devsim/PtyServer.h"
#include "tools/devsim/SimulatedBus.h"
#include "tools/devsim/SocketCanServer.h"

namespace {

// Set by onSignal on SIGTERM or SIGINT and passed to the server's run loop, which keeps going
// until it turns true; being atomic, the handler's store can be read safely from the loop.
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

// One bus member asked for on the command line, filled in while the arguments are parsed and
// turned into a device, keypad or converter only after all checks pass; keypad entries use only
// type and node, converter entries only type.
struct DeviceWanted {
    vrx::devsim::Simulated_Member::Type type = vrx::devsim::Simulated_Member::Type::Device;
    long node = 0;  // a keypad's node ID
    long kind = -1;
    long serial = 1;
    std::string name, ident, firmware;
    bool std11 = false, fixedId = false, left = false, boot = false;
    // Bit n-1 stands for output n, so "--dead-output 3 --dead-output 5" gives 0x14.
    uint8_t deadOutputs = 0;                           // a power box's outputs that stay dead
    // Copied from a simulated-bus member and applied to the built device before its dead outputs
    // and firmware file.
    void (*setup)(vrx::devsim::SimDevice&) = nullptr;  // its settings in the simulated bus
};

const char USAGE[] =
    "usage: devsim --pty | --socketcan IFACE  [--pace] [--no-live] [--simulated-bus]\n"
    "              [--kind K --serial N [--name TEXT] [--ident TEXT] [--11bit] [--fixed-id]\n"
    "              [--left] [--boot] [--firmware FILE] [--dead-output N]...]... [--keypad NODE]...\n"
    "              [--dcdc]...\n"
    "              [--dump FILE] [line faults]\n"
    "  --pty         the devices behind a pseudo-terminal speaking the CANUSB serial protocol\n"
    "  --socketcan IFACE  the devices on a SocketCAN interface (vcan0, can0: up already)\n"
    "  --simulated-bus  the bus of \"run.sh --simulate\": one device of every kind the\n"
    "                program has a window for, a CANopen keypad and a DC/DC converter;\n"
    "                device options right after it describe its power box\n"
    "  --kind K      a device of kind K (0..255); the options after it describe it\n"
    "  --serial N    its serial number (0..32767, default 1)\n"
    "  --name TEXT   its user name (8 characters, parameters 24..31)\n"
    "  --ident TEXT  its identification string (8 characters, parameters 0..7)\n"
    "  --11bit       requests on standard 0x10, answers on 0x11 (kind 18: the\n"
    "                data-acquisition module at address 17)\n"
    "  --fixed-id    requests on 29-bit 0x10\n"
    "  --left        left unit of a dual box (address bit 15)\n"
    "  --boot        starts in boot mode\n"
    "  --firmware FILE  writes FILE, an Intel-HEX firmware for this device (its\n"
    "                identification, firmware minor version + 1), to try an upgrade\n"
    "  --dead-output N  a power box's output N (1..6) stays dead: switched on, it draws\n"
    "                no current and the box reports an open load (the end-of-line test\n"
    "                of \"SUPER USER\" fails at it)\n"
    "  --keypad NODE a CANopen keypad at node NODE (1..127): boot-up, heartbeat, key\n"
    "                states, SDO answers, NMT\n"
    "  --dcdc        a DC/DC converter: its frames 0x268, 0x702, 0x703, 0x705, 0x706;\n"
    "                it follows the commands 0x700 and 0x260\n"
    "  --pace        answers at the pace of a 1 Mbit/s bus\n"
    "  --no-live     the devices send no live frames (only answers and announcements);\n"
    "                keypads and converters stay silent\n"
    "  --dump FILE   on exit, writes each device's 1024 parameters and 64 KB memory to\n"
    "                FILE, one device after the other in the order given\n";

void Usage(std::ostream& out) { out << USAGE << vrx::devsim::LINE_OPTIONS_HELP; }

// Base 0 lets strtol read "0x7FFF" as hex and "010" as octal; empty text, trailing characters
// ("12a" leaves end on 'a'), overflow (errno) and values outside lo..hi are all rejected, and out
// is left untouched on failure.
bool parseNumber(const std::string& s, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Every device's parameters and memory, written to a temporary file renamed into place.
bool Write_Dump(vrx::devsim::SimBus& sim, const std::string& path) {
    // Each device takes PARAMS bytes of parameters then MEMORY bytes of memory, in bus order; the
    // data goes to path.tmp first so an existing dump is replaced whole or not at all.
    const std::string temp = path + ".tmp";
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < sim.size(); ++i) {
        const vrx::devsim::SimDevice& d = sim[i];
        for (size_t p = 0; p < vrx::devsim::SimDevice::PARAMS; ++p) file.put(char(d.param(p)));
        for (size_t a = 0; a < vrx::devsim::SimDevice::MEMORY; ++a) file.put(char(d.mem(a)));
    }
    file.close();
    std::error_code ec;
    // The comma expression renames first and then tests ec; if the stream already failed, the
    // rename is skipped and the partial temporary file is removed.
    if (!file || (std::filesystem::rename(temp, path, ec), ec)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vrx::devsim;
    bool pty = false, pace = false, live = true;
    std::string socketcan, dump;
    std::vector<DeviceWanted> wanted;
    LineOptions line;
    // Index into wanted of the entry that device options modify; haveDevice says whether such an
    // entry exists at this point of the command line.
    size_t current = 0;  // the device the options describe
    bool haveDevice = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto bad = [](const std::string& why) {
        std::cerr << "devsim: " << why << "\n";
        Usage(std::cerr);
        return 2;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing i, so the outer loop does not read it again as
        // an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v, lineError;
        // Line-fault options are tried first; a true return with an error text means the option
        // was recognised but its value was bad.
        if (Parse_Line_Option(args, i, line, lineError)) {
            if (!lineError.empty()) return bad(lineError);
        } else if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return 0;
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--socketcan") {
            if (!value(socketcan) || socketcan.empty()) return bad("--socketcan needs an interface name");
        } else if (a == "--pace") {
            pace = true;
        } else if (a == "--no-live") {
            live = false;
        } else if (a == "--dump") {
            if (!value(dump) || dump.empty()) return bad("--dump needs a file name");
        } else if (a == "--kind") {
            DeviceWanted d;
            if (!value(v) || !parseNumber(v, 0, 255, d.kind)) return bad("--kind needs a number 0..255");
            wanted.push_back(d);
            // Device options that follow now modify this new entry.
            current = wanted.size() - 1;
            haveDevice = true;
        } else if (a == "--simulated-bus") {
            const size_t first = wanted.size();
            for (const Simulated_Member& m : Simulated_Bus()) {
                DeviceWanted d;
                d.type = m.type;
                d.kind = m.kind;
                d.serial = m.serial;
                d.name = m.name;
                d.node = m.node;
                d.setup = m.setup;
                wanted.push_back(d);
            }
            // Device options given right after --simulated-bus modify the first member of that
            // bus, its power box.
            current = first;  // its power box
            haveDevice = true;
        } else if (a == "--keypad") {
            DeviceWanted d;
            d.type = Simulated_Member::Type::Keypad;
            if (!value(v) || !parseNumber(v, 1, 127, d.node)) return bad("--keypad needs a node ID 1..127");
            wanted.push_back(d);
            // A keypad or converter ends the run of device options: these are refused until the
            // next --kind or --simulated-bus.
            haveDevice = false;  // device options do not describe a keypad
        } else if (a == "--dcdc") {
            DeviceWanted d;
            d.type = Simulated_Member::Type::Dcdc;
            wanted.push_back(d);
            haveDevice = false;
        } else if (!haveDevice) {
            return bad(a + " must follow --kind");
        } else if (a == "--serial") {
            if (!value(v) || !parseNumber(v, 0, 0x7FFF, wanted[current].serial))
                return bad("--serial needs a number 0..32767");
        } else if (a == "--name") {
            if (!value(wanted[current].name)) return bad("--name needs a text");
        } else if (a == "--ident") {
            if (!value(wanted[current].ident)) return bad("--ident needs a text");
        } else if (a == "--11bit") {
            wanted[current].std11 = true;
        } else if (a == "--fixed-id") {
            wanted[current].fixedId = true;
        } else if (a == "--left") {
            wanted[current].left = true;
        } else if (a == "--boot") {
            wanted[current].boot = true;
        } else if (a == "--dead-output") {
            long n = 0;
            if (!value(v) || !parseNumber(v, 1, 6, n)) return bad("--dead-output needs an output number 1..6");
            wanted[current].deadOutputs = uint8_t(wanted[current].deadOutputs | 1u << (n - 1));
        } else if (a == "--firmware") {
            if (!value(wanted[current].firmware)) return bad("--firmware needs a file name");
        } else {
            return bad("unknown option " + a);
        }
    }
    // Exactly one transport: giving both or neither is rejected.
    if (pty == !socketcan.empty()) return bad("either --pty or --socketcan IFACE is required");
    // Line faults act on the serial adapter only, so they are rejected without --pty.
    if (!pty && line.any()) return bad("line faults are faults of the serial adapter: they need --pty");

    // With SIGPIPE ignored, a write to a closed peer fails with an error instead of ending the
    // process; SIGHUP is ignored as well.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    // sa_flags stays zero, so SA_RESTART is not set.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    PtyServer ptyServer;
    // Both servers are constructed but only the chosen one is opened; the CAN server may be given
    // an empty interface name here.
    SocketCanServer canServer(socketcan);
    SimBus& sim = pty ? ptyServer.sim() : canServer.sim();
    for (const DeviceWanted& s : wanted) {
        if (s.type == Simulated_Member::Type::Keypad) {
            sim.addKeypad(uint8_t(s.node));
            continue;
        }
        if (s.type == Simulated_Member::Type::Dcdc) {
            sim.addDcdc();
            continue;
        }
        // With --11bit, kind 18 becomes the data-acquisition module; any other entry is built from
        // its kind, serial and left flag, kind being a value already checked to lie in 0..255.
        SimDevice d = (s.std11 && s.kind == 18) ? SimDevice::DataAcquisition()
                                                : SimDevice(uint8_t(s.kind), uint16_t(s.serial), s.left);
        // --11bit takes precedence over --fixed-id when both are given.
        if (s.std11) d.setRequestMode(RequestMode::Std11);
        else if (s.fixedId) d.setRequestMode(RequestMode::FixedId);
        if (!s.name.empty()) d.setUserName(Utf8ToCp1252(s.name));
        if (!s.ident.empty()) d.setIdentString(Utf8ToCp1252(s.ident));
        d.setBootMode(s.boot);
        if (s.setup) s.setup(d);
        if (s.deadOutputs) Set_Dead_Outputs(d, s.deadOutputs);
        // The firmware file is built from the device after its names, boot mode and setup are
        // applied, and is written through the same temporary-file-and-rename scheme; a failure
        // ends the program with status 1 before any server opens.
        if (!s.firmware.empty()) {
            const std::string temp = s.firmware + ".tmp";
            std::ofstream file(temp, std::ios::binary | std::ios::trunc);
            file << Firmware_Hex(d);
            file.close();
            std::error_code ec;
            if (!file || (std::filesystem::rename(temp, s.firmware, ec), ec)) {
                std::filesystem::remove(temp, ec);
                std::cerr << "devsim: cannot write " << s.firmware << "\n";
                return 1;
            }
        }
        // Devices enter the bus in command-line order, which is also the order of the dump.
        sim.add(std::move(d));
    }
    if (pace) sim.setPacing(true);
    // The live flag goes to both servers; only the one that is opened runs.
    ptyServer.setLive(live);
    if (pty) Apply_Line_Options(line, ptyServer);
    canServer.setLive(live);

    std::string error;
    if (pty ? !ptyServer.open(error) : !canServer.open(error)) {
        std::cerr << "devsim: " << error << "\n";
        return 1;
    }
    const std::string where = pty ? ptyServer.slavePath() : canServer.interfaceName();
    // std::endl flushes, so a parent reading stdout gets the path or interface name as soon as the
    // devices listen; all other output goes to stderr.
    std::cout << where << std::endl;  // the first line: flushed at once
    std::cerr << "devsim: " << sim.size() << " device(s) on " << where << "\n";
    for (size_t i = 0; i < sim.size(); ++i) {
        SimDevice& d = sim[i];
        std::cerr << "devsim:   address 0x" << std::hex << d.address() << std::dec << " kind " << int(d.kind())
                  << " \"" << d.identString() << "\" \"" << d.userName() << "\"\n";
    }
    for (size_t i = 0; i < sim.keypads(); ++i)
        std::cerr << "devsim:   CANopen keypad, node 0x" << std::hex << int(sim.keypad(i).node()) << std::dec << "\n";
    for (size_t i = 0; i < sim.dcdcs(); ++i) std::cerr << "devsim:   DC/DC converter\n";
    // Blocks until a signal sets g_stop.
    if (pty)
        ptyServer.run(g_stop);
    else
        canServer.run(g_stop);
    // The dump is taken only after the run loop returns, so it holds the state left by the whole
    // session; a failed write makes the exit status 1.
    if (!dump.empty() && !Write_Dump(sim, dump)) {
        std::cerr << "devsim: cannot write " << dump << "\n";
        return 1;
    }
    return 0;
}
