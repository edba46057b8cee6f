/*
 * Implements one simulated device of the request/answer protocol over three byte areas:
 * parameters, memory and RAM. onFrame keeps only frames addressed to the device by ID, format and
 * remote flag, logs them, and hands them to handleRequest. handleRequest checks length and
 * checksum, dispatches the command and builds the answers. applyFaults then rewrites or drops
 * answers according to the queued fault counters and the drop predicate. The constructor seeds the
 * identification parameters and fills the code range with a fixed pattern whose checksum it stores
 * in parameter 20, so a fresh device starts in its application.
 */
#include "tools/devsim/SimDevice.h"

#include <algorithm>

namespace vrx::devsim {

namespace {
constexpr size_t REQUEST_LOG_LIMIT = 200000;
}

SimDevice::SimDevice(uint8_t kind, uint16_t serial, bool left)
    : kind_(kind),
      address_(uint32_t(kind) << 16 | (serial & 0x7FFFu) | (left ? 0x8000u : 0u)),
      params_(PARAMS, 0x00),
      memory_(MEMORY, 0xFF),
      ram_(RAM, 0x00) {
    setIdentString(DefaultIdent(kind));
    setFirmware(2, 10, 0);
    setHardware(1, 0);
    // Parameters 13..15 mirror the address bytes, so the device reports its own address when read.
    params_[13] = kind;
    params_[14] = uint8_t(address_ >> 8);  // bit 7: left unit
    params_[15] = uint8_t(address_);
    params_[21] = 0;
    params_[22] = 0xFF;  // write lock open
    params_[23] = 0x00;  // CAN settings: 1000 kbit/s
    setUserName("SIM-" + std::to_string(serial & 0x7FFF));
    setBootVersion(0x43, 0x02);
    // Kind 20 gets a code range ending at 0xE000; the fill depends only on the address, so every
    // fresh device of a kind has the same code checksum.
    const uint16_t start = 0x1000, end = kind == 20 ? 0xE000 : 0x6000;
    for (uint32_t a = start; a < end; ++a) memory_[a] = uint8_t((a * 7 + 0x35) ^ (a >> 8));
    // setCodeRange stores the matching checksum in parameter 20, so reset() finds them equal and
    // leaves boot mode off.
    setCodeRange(start, end);
}

SimDevice SimDevice::DataAcquisition() {
    SimDevice d(18, 0);
    // The constructor wrote parameters 14 and 15 from the serial-0 address; address_ is replaced
    // afterwards, so they are cleared by hand.
    d.address_ = DATA_ACQUISITION_ADDRESS;
    d.params_[14] = 0;
    d.params_[15] = 0;
    d.mode_ = RequestMode::Std11;
    return d;
}

std::string SimDevice::DefaultIdent(uint8_t kind) {
    switch (kind) {
        case 1: case 2: case 3: case 18: return "QIX Gen2";
        case 7: case 9: case 15: case 22: return "MiniKRM1";
        case 8: return "LUX6dim1";
        case 12: return "BMS_MIVO";
        case 13: return "VCU_MIVO";
        case 14: return "LSU49-MQ";
        case 16: return "VCUbasic";
        case 17: return "BMS_N16 ";
        case 19: return "RemTAG  ";
        case 20: return "DSX4810 ";
        case 21: return "PWR_CRDL";
        case 240: return "HNDqMOD1";
        default: return "UNKNOWN ";
    }
}

uint32_t SimDevice::requestId() const {
    // FixedId and Std11 both listen on FIXED_REQUEST_ID; requestExtended() tells them apart in
    // onFrame.
    return mode_ == RequestMode::Extended ? REQUEST_BASE + address_ : FIXED_REQUEST_ID;
}

uint32_t SimDevice::answerId() const {
    // Only Std11 answers on the fixed standard ID; FixedId still answers on ANSWER_BASE + address.
    return mode_ == RequestMode::Std11 ? STD_ANSWER_ID : ANSWER_BASE + address_;
}

std::string SimDevice::identString() const { return std::string(params_.begin(), params_.begin() + 8); }

void SimDevice::setIdentString(std::string_view text) {
    // Longer text is cut to eight bytes, shorter text is padded with blanks.
    for (size_t i = 0; i < 8; ++i) params_[i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}

std::string SimDevice::userName() const { return std::string(params_.begin() + 24, params_.begin() + 32); }

void SimDevice::setUserName(std::string_view cp1252) {
    for (size_t i = 0; i < 8; ++i) params_[24 + i] = i < cp1252.size() ? uint8_t(cp1252[i]) : uint8_t(' ');
}

void SimDevice::setFirmware(uint8_t major, uint8_t minor, uint8_t build) {
    params_[8] = major;
    params_[9] = minor;
    params_[12] = build;
}

void SimDevice::setHardware(uint8_t major, uint8_t minor) {
    params_[10] = major;
    params_[11] = minor;
}

void SimDevice::setBootVersion(uint8_t hi, uint8_t lo) {
    memory_[0x50] = hi;
    memory_[0x51] = lo;
}

void SimDevice::setCodeRange(uint16_t start, uint16_t end) {
    params_[16] = uint8_t(start >> 8);
    params_[17] = uint8_t(start);
    params_[18] = uint8_t(end >> 8);
    params_[19] = uint8_t(end);
    storeCodeChecksum();
}

uint32_t SimDevice::codeStart() const { return uint32_t(params_[16]) << 8 | params_[17]; }
uint32_t SimDevice::codeEnd() const { return uint32_t(params_[18]) << 8 | params_[19]; }

uint8_t SimDevice::codeChecksum() const {
    uint8_t s = 0;
    // The end is clipped to MEMORY; with start at or past the end the sum stays 0 and the checksum
    // is 0xFF.
    const uint32_t end = std::min<uint32_t>(codeEnd(), MEMORY);
    for (uint32_t a = codeStart(); a < end; ++a) s = uint8_t(s + memory_[a]);
    return uint8_t(0xFF - s);
}

uint8_t SimDevice::Checksum(const std::array<uint8_t, 8>& d) {
    unsigned s = 0;
    // Only bytes 0..6 are summed, since byte 7 carries the checksum itself.
    for (int i = 0; i < 7; ++i) s += d[size_t(i)];
    return uint8_t(0xFF - (s & 0xFF));
}

bool SimDevice::IsSwapBoot(const TrameCAN& f) {
    static constexpr uint8_t SWAP[8] = {'S', 'W', 'A', 'P', 'B', 'O', 'O', 'T'};
    // Matches any frame with DLC 8 whose eight bytes spell SWAPBOOT; the ID is not checked here.
    return f.DLC == 8 && std::equal(f.Data.begin(), f.Data.end(), SWAP);
}

size_t SimDevice::countRequests(uint8_t command) const {
    return size_t(std::count_if(requests_.begin(), requests_.end(), [&](const TrameCAN& f) {
        // SWAPBOOT frames are left out, so their first byte 'S' is not counted as a command.
        return f.DLC >= 1 && f.Data[0] == command && !IsSwapBoot(f);
    }));
}

void SimDevice::failAnswer(uint8_t code, bool realTime, unsigned k) {
    // k is raised to at least 1, so 0 means the next answer; the code is masked to 6 bits to fit
    // the status byte.
    errorFaults_.push_back({std::max(k, 1u), uint8_t(code & 0x3F), realTime});
}

void SimDevice::dropAnswer(unsigned k) { dropFaults_.push_back(std::max(k, 1u)); }

void SimDevice::emit(const TrameCAN& frame) const {
    if (sink_ && !silent_) sink_(frame);
}

SimDevice::Area SimDevice::area(uint8_t a2) {
    switch (a2) {
        case 0xF0: return {&params_, PARAMS};
        case 0x00: return {&memory_, MEMORY};
        case 0x10: return {&ram_, RAM};
        default: return {};
    }
}

TrameCAN SimDevice::answer(uint8_t code, uint32_t address, uint16_t remaining, uint8_t value, bool realTime) const {
    TrameCAN f;
    f.ID = answerId();
    f.Flags = mode_ == RequestMode::Std11 ? 0 : TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data[0] = uint8_t((code & 0x3F) | (realTime ? 0x40 : 0) | (boot_ ? 0x80 : 0));
    f.Data[1] = uint8_t(address >> 16);
    f.Data[2] = uint8_t(address >> 8);
    f.Data[3] = uint8_t(address);
    f.Data[4] = uint8_t(remaining >> 8);
    f.Data[5] = uint8_t(remaining);
    f.Data[6] = value;
    f.Data[7] = Checksum(f.Data);
    return f;
}

std::vector<TrameCAN> SimDevice::onFrame(const TrameCAN& frame) {
    // A frame must match format and ID and not be remote; in FixedId mode every such device shares
    // ID 0x10, so each of them takes the frame.
    const bool mine = frame.extended() == requestExtended() && frame.ID == requestId() &&
                      !(frame.Flags & TrameCAN::REMOTE);
    if (!mine) return {};
    // When the log reaches 200000 entries the oldest half is erased, so it keeps the most recent
    // 100000 to 200000.
    if (requests_.size() >= REQUEST_LOG_LIMIT) requests_.erase(requests_.begin(), requests_.begin() + REQUEST_LOG_LIMIT / 2);
    requests_.push_back(frame);
    // requestTotal_ rises even while silent, so heartbeat sees traffic to a silenced device too.
    ++requestTotal_;
    if (silent_) return {};
    std::vector<TrameCAN> out;
    handleRequest(frame, out);
    return applyFaults(std::move(out));
}

void SimDevice::handleRequest(const TrameCAN& f, std::vector<TrameCAN>& out) {
    // SWAPBOOT is checked before the length and checksum tests, because its eight bytes are text
    // with no checksum byte.
    if (IsSwapBoot(f)) {
        out.push_back(answer(0, 0, 0, 0));
        swapBoot();
        return;
    }
    // The address is read before the DLC check, so an error answer to a short frame reports
    // whatever sits in bytes 1..3.
    const uint32_t addr = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
    if (f.DLC != 8) {
        out.push_back(answer(DLC_ERROR, addr, 0, 0));
        return;
    }
    if (f.Data[7] != Checksum(f.Data)) {
        out.push_back(answer(FRAME_CHECKSUM_ERROR, addr, 0, 0));
        return;
    }
    const uint8_t cmd = f.Data[0];
    const uint8_t a2 = f.Data[1];
    const size_t index = size_t(f.Data[2]) << 8 | f.Data[3];
    const uint16_t count = uint16_t(f.Data[4] << 8 | f.Data[5]);
    const uint8_t value = f.Data[6];

    switch (cmd) {
        case 0: {  // read: one answer per byte
            Area ar = area(a2);
            // A count of 0 reads one byte; index 0x10 with count 3 gives three answers for
            // 0x10..0x12, with remaining 2, 1, 0.
            const size_t n = std::max<size_t>(count, 1);
            if (!ar.bytes || index + n > ar.size) {
                out.push_back(answer(ADDRESS_ERROR, addr, 0, 0));
                return;
            }
            for (size_t i = 0; i < n; ++i)
                out.push_back(answer(0, uint32_t(addr + i), uint16_t(n - 1 - i), (*ar.bytes)[index + i]));
            return;
        }
        case 1:
        case 5: {  // write / protected write: one byte per frame
            Area ar = area(a2);
            if (!ar.bytes || index >= ar.size) {
                out.push_back(answer(ADDRESS_ERROR, addr, 0, 0));
                return;
            }
            // Only command 1 to the parameters honours the lock; command 5, boot mode or a
            // disabled lock bypass it.
            if (cmd == 1 && a2 == 0xF0 && enforceLock_ && !boot_ && params_[22] == 0x00) {
                out.push_back(answer(WRITE_PROTECTED, addr, 0, 0));
                return;
            }
            // keepAddress_ is compared with the full 24-bit request address; writing 0xFF under
            // mask 0x03 stores and answers 0xFC.
            const uint8_t kept = keepMask_ != 0 && addr == keepAddress_ ? uint8_t(value & ~keepMask_) : value;
            (*ar.bytes)[index] = kept;
            // Remaining is count - 1, and 0 when the count is 0.
            out.push_back(answer(0, addr, uint16_t(std::max<int>(count, 1) - 1), kept));
            return;
        }
        case 2:  // reset
            // The answer is built before reset(), so its boot bit shows the mode from before the
            // reset.
            out.push_back(answer(0, 0, 0, 0));
            reset();
            return;
        case 3: {  // zone erase
            Area ar = area(a2);
            // Unlike a read, a count of 0 erases nothing yet still answers success.
            const size_t n = count;
            if (!ar.bytes || index + n > ar.size) {
                out.push_back(answer(ADDRESS_ERROR, addr, 0, 0));
                return;
            }
            std::fill_n(ar.bytes->begin() + std::ptrdiff_t(index), n, uint8_t(0xFF));
            out.push_back(answer(0, addr, 0, 0xFF));
            return;
        }
        case 4: {  // code checksum
            const uint8_t c = codeChecksum();
            // 0xF00014 addresses parameter 20, the stored checksum; the value sent is always the
            // computed one.
            out.push_back(answer(c == params_[20] ? 0 : CHECKSUM_ZONE_ERROR, 0xF00014, 0, c));
            return;
        }
        case 8:  // null frame: the boot probe of an upgrade starts the boot loader
            // boot_ is set before the answer is built, so the answer to the probe already carries
            // the boot bit.
            if (bootOnProbe_) boot_ = true;
            out.push_back(answer(0, 0, 0, 0));
            return;
        default:
            out.push_back(answer(COMMAND_ERROR, addr, 0, 0));
            return;
    }
}

void SimDevice::reset() {
    ++resets_;
    std::fill(ram_.begin(), ram_.end(), uint8_t(0));
    // Each reset sets the mode from the checksum test: a mismatch keeps the device in its boot
    // loader, a match takes it out; the hook then runs and may change that.
    boot_ = codeChecksum() != params_[20];
    if (resetHook_) resetHook_(*this);
}

void SimDevice::swapBoot() {
    ++swapBoots_;
    // Bytes 0..63 are never touched; with code start 0x1000 the length is 4032, so base + 64 ..
    // base + 4031 are copied.
    const uint32_t base = kind_ == 20 ? 0xF000 : 0x7000;
    const uint32_t length = std::min<uint32_t>(codeStart(), 4032);
    for (uint32_t a = 64; a < length && base + a < MEMORY; ++a) memory_[a] = memory_[base + a];
}

std::vector<TrameCAN> SimDevice::applyFaults(std::vector<TrameCAN> answers) {
    std::vector<TrameCAN> out;
    for (const TrameCAN& a : answers) {
        bool drop = false;
        std::optional<ErrorFault> error;
        // Every queued error counter counts down on each answer; of those reaching 0 on the same
        // answer, only the first in queue order is used and the rest are discarded.
        for (auto it = errorFaults_.begin(); it != errorFaults_.end();) {
            if (--it->k == 0) {
                if (!error) error = *it;
                it = errorFaults_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = dropFaults_.begin(); it != dropFaults_.end();) {
            if (--*it == 0) {
                drop = true;
                it = dropFaults_.erase(it);
            } else {
                ++it;
            }
        }
        // The error answer keeps the original's address and value, but carries the error code and
        // remaining 0.
        if (error) {
            const uint32_t addr = uint32_t(a.Data[1]) << 16 | uint32_t(a.Data[2]) << 8 | a.Data[3];
            TrameCAN e = answer(error->code, addr, 0, a.Data[6], error->realTime);
            // An error answer that is dropped does not count in errorAnswersSent_.
            if (!drop && !(dropIf_ && dropIf_(e))) {
                out.push_back(e);
                ++errorAnswersSent_;
            }
            // Leaving the loop drops the request's later answers without counting any queued
            // counters down for them.
            break;  // the request gets no further answers
        }
        if (drop || (dropIf_ && dropIf_(a))) continue;
        out.push_back(a);
    }
    return out;
}

}  // namespace vrx::devsim
