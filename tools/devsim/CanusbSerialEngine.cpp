/*
 * Emulates the adapter's serial side. feed splits host bytes into command lines, logs each one and
 * answers it through a test override or through handle. handle tracks the open/closed state, the
 * bit rate index and the time stamp setting, and passes transmits through the fault hooks to the
 * bus port. drainBus turns frames waiting on that port into reply lines, but only while the
 * channel is open. closeChannel and powerDown reset state but keep the port, so the same engine
 * serves again after a reset or an unplug.
 */
#include "tools/devsim/CanusbSerialEngine.h"

#include <cctype>
#include <chrono>

namespace vrx::devsim {

using canusb_ascii::BEL;

CanusbSerialEngine::CanusbSerialEngine(VirtualBus& bus, std::string serial)
    : bus_(bus), port_(bus.makePort("devsim-canusb")), serial_(std::move(serial)) {
    // The whole log's room up front: growing it mid-transfer would hold up the
    // adapter's answers for milliseconds.
    commands_.reserve(COMMAND_LOG_LIMIT);
}

std::string CanusbSerialEngine::feed(std::string_view bytes) {
    std::string out;
    splitter_.feed(
        bytes,
        [&](std::string_view line) {
            // When the log is full, the older half goes at once. At 100000 lines the first 50000
            // are erased and the new line becomes the 50001st, so the erase cost comes once per
            // 50000 commands, not on each one.
            if (commands_.size() >= COMMAND_LOG_LIMIT)
                commands_.erase(commands_.begin(), commands_.begin() + COMMAND_LOG_LIMIT / 2);
            commands_.emplace_back(line);
            // An override that returns a reply replaces handle entirely, so that command changes
            // no state and counts no transmit.
            if (replyOverride)
                if (auto r = replyOverride(line)) {
                    out += *r;
                    return;
                }
            out += handle(line);
        },
        [&](bool) { out += BEL; });  // a BEL from the host is no command
    return out;
}

std::string CanusbSerialEngine::handle(std::string_view cmd) {
    const std::string ok(1, '\r'), refuse(1, BEL);
    if (cmd.empty()) return ok;
    const char c = cmd[0];
    // True only for the command letter followed by exactly `digits` hex digits, e.g. "s031C" for
    // 4; a shorter or longer line is refused.
    auto hexArg = [&](size_t digits) {
        if (cmd.size() != 1 + digits) return false;
        for (char d : cmd.substr(1))
            if (!std::isxdigit(static_cast<unsigned char>(d))) return false;
        return true;
    };
    switch (c) {
        case 'S':
            // Only indexes 0..8 are taken, and only while closed; "S9" or a bare "S" gets BEL.
            if (open_ || cmd.size() != 2 || cmd[1] < '0' || cmd[1] > '8') return refuse;
            rate_ = cmd[1] - '0';
            return ok;
        case 's':
            return !open_ && hexArg(4) ? ok : refuse;
        case 'O':
        case 'L': {
            if (open_ || cmd.size() != 1) return refuse;
            PortSettings ps;
            ps.bitrateKbit = canusb_ascii::bitrateFromIndex(rate_);
            if (!port_->open(ps)) return refuse;
            open_ = true;
            listenOnly_ = c == 'L';
            return ok;
        }
        case 'C':
            if (!open_) return refuse;
            port_->close();
            open_ = false;
            return ok;
        case 't':
        case 'T':
        case 'r':
        case 'R': {
            if (!open_ || listenOnly_) return refuse;
            // The counter advances for every transmit made while open and not listen-only, before
            // decoding, so a refuse pattern also counts lines that fail to decode.
            const uint64_t n = transmits_++;
            if (refuse_ && refuse_(n)) {
                ++refused_;
                return refuse;
            }
            auto f = canusb_ascii::decodeFrame(cmd);
            if (!f) return refuse;
            // A command already in stuck_ is refused by its exact text without asking pick again;
            // a newly picked one joins the set.
            if (stuck_.count(std::string(cmd)) || (pickStuck_ && pickStuck_(n, *f))) {
                stuck_.insert(std::string(cmd));
                ++refused_;
                return refuse;
            }
            if (refuseFrame_ && refuseFrame_(*f)) {
                ++refused_;
                return refuse;
            }
            if (port_->send(*f) != SendStatus::Sent) return refuse;
            ++carried_;
            return std::string(1, (c == 't' || c == 'r') ? 'z' : 'Z') + '\r';
        }
        case 'F':
            if (!open_ || cmd.size() != 1) return refuse;
            return "F" + canusb_ascii::hex(status.toCanusbFlags(), 2) + "\r";
        case 'V':
            return "V1013\r";
        case 'N':
            return "N" + serial_ + "\r";
        case 'M':
        case 'm':
            return !open_ && hexArg(8) ? ok : refuse;
        case 'Z':
            if (cmd.size() != 2 || (cmd[1] != '0' && cmd[1] != '1')) return refuse;
            stamps_ = cmd[1] == '1';
            return ok;
        case 'X':
        case 'Q':
        case 'P':
        case 'A':
            return ok;
        default:
            return refuse;
    }
}

void CanusbSerialEngine::closeChannel() {
    if (open_) port_->close();
    open_ = false;
    listenOnly_ = false;
}

void CanusbSerialEngine::powerDown() {
    closeChannel();
    splitter_.clear();
    stamps_ = false;
    // 8 is the index the engine is constructed with, so a power cycle restores the starting bit
    // rate.
    rate_ = 8;
}

std::string CanusbSerialEngine::drainBus() {
    std::string out;
    if (!open_) return out;
    TrameCAN f;
    bool echo;
    while (port_->receive(f, echo)) {
        std::optional<std::string> line;
        if (f.DLC > 8 && f.DLC <= 15) {
            // A length code above 8 still carries 8 bytes; the adapter shows the code as is.
            TrameCAN eight = f;
            eight.DLC = 8;
            line = canusb_ascii::encodeFrame(eight);
            // The length digit follows the identifier. It sits at index 4 after "t" and three id
            // digits, and at index 9 after "T" and eight, so DLC 12 shows as its hex digit while 8
            // data bytes follow.
            if (line) (*line)[f.extended() ? 9 : 4] = canusb_ascii::hex(f.DLC, 1)[0];
        } else {
            line = canusb_ascii::encodeFrame(f);
        }
        if (!line) continue;
        out += *line;
        if (stamps_) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bus_.now()).count();
            // Stamps wrap each minute: at bus time 61234 ms the stamp is 1234, written as four hex
            // digits.
            out += canusb_ascii::hex(uint32_t(ms % 60000), 4);
        }
        out += '\r';
    }
    return out;
}

}  // namespace vrx::devsim
