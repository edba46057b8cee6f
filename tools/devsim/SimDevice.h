#pragma once
// A simulated device of the maker's protocol.
//
// Address: kind << 16 | serial (bit 15 = the left unit of a dual box); the 11-bit
// data-acquisition module has address 17. Requests arrive on 0x10000000 + address
// (29-bit), on 0x10 29-bit (fixed-ID mode) or on standard 0x10 (11-bit mode);
// answers leave on 0x18000000 + address, or standard 0x11 in 11-bit mode.
//
// Answer: byte 0 status (bit 7 boot mode, bit 6 real-time processor, bits 0..5 error
// code), 1..3 the address concerned, 4..5 answers still to come (0 = end of block),
// 6 the value, 7 = 0xFF - sum of bytes 0..6.
//
// Commands: 0 read (one answer per byte, counting down to 0), 1 write and 5 protected
// write (one answer per frame, remaining = the frame's count - 1), 2 reset, 3 zone
// erase (count bytes set to 0xFF), 4 code checksum, 8 null frame, "SWAPBOOT".
// The null frame is an upgrade's boot probe: the device enters its boot loader and
// answers in boot mode from then on, until a reset with a matching code checksum
// (the end of the upgrade) takes it out.
// Areas: 0xF0 the 1024 parameters, 0x00 the 64 KB memory, 0x10 the 256 bytes of RAM.
//
// Code checksum: the same rule as the firmware file's: 0xFF minus the byte sum of
// memory code start .. code end - 1 (parameters 16..17 and 18..19, most significant
// first, the end clipped to 0x10000). Command 4 answers parameter 20 when it matches
// the code, else error 8 with the computed checksum as value. A reset puts the device
// in boot mode when they differ (and takes it out when they match).
// SWAPBOOT copies the staged boot (memory base + 64 .. base + boot length - 1, base
// 0xF000 for kind 20, 0x7000 otherwise, boot length = min(code start, 4032)) over the
// boot area 64 .. boot length - 1 and answers the null answer.
//
// Write lock: while parameter 22 is 0x00 and the device runs its application, a
// command-1 write to the parameters answers error 11; command 5 always writes.
// Other errors the device finds itself: 1 length not 8, 4 address outside its area,
// 6 unknown command, 9 wrong checksum byte.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/TrameCAN.h"

namespace vrx::devsim {

enum class RequestMode { Extended, FixedId, Std11 };

class SimDevice {
public:
    static constexpr uint32_t REQUEST_BASE = 0x10000000, ANSWER_BASE = 0x18000000;
    static constexpr uint32_t FIXED_REQUEST_ID = 0x10, STD_ANSWER_ID = 0x11;
    static constexpr uint32_t DATA_ACQUISITION_ADDRESS = 17;
    static constexpr size_t PARAMS = 1024, MEMORY = 65536, RAM = 256;

    enum Error : uint8_t {
        DLC_ERROR = 1, HEADER_ERROR = 2, VERSION_ERROR = 3, ADDRESS_ERROR = 4, COMMAND_ERROR = 6,
        FLASH_NOT_ERASED = 7, CHECKSUM_ZONE_ERROR = 8, FRAME_CHECKSUM_ERROR = 9, WRITE_ERROR = 10,
        WRITE_PROTECTED = 11,
    };

    SimDevice(uint8_t kind, uint16_t serial, bool left = false);
    // The kind-18 data-acquisition module on standard identifiers (address 17).
    static SimDevice DataAcquisition();

    uint32_t address() const { return address_; }
    uint8_t kind() const { return kind_; }
    uint32_t requestId() const;
    uint32_t answerId() const;
    bool requestExtended() const { return mode_ != RequestMode::Std11; }
    RequestMode requestMode() const { return mode_; }
    void setRequestMode(RequestMode m) { mode_ = m; }

    // ---- memories
    uint8_t param(size_t i) const { return params_.at(i); }
    void setParam(size_t i, uint8_t v) { params_.at(i) = v; }
    uint8_t mem(size_t a) const { return memory_.at(a); }
    void setMem(size_t a, uint8_t v) { memory_.at(a) = v; }
    uint8_t ram(size_t i) const { return ram_.at(i); }
    void setRam(size_t i, uint8_t v) { ram_.at(i) = v; }

    // ---- identification cells
    std::string identString() const;              // parameters 0..7
    void setIdentString(std::string_view text);   // padded with blanks to 8
    std::string userName() const;                 // parameters 24..31
    void setUserName(std::string_view cp1252);    // padded with blanks to 8
    void setFirmware(uint8_t major, uint8_t minor, uint8_t build);  // 8, 9, 12
    void setHardware(uint8_t major, uint8_t minor);                 // 10, 11
    void setBootVersion(uint8_t hi, uint8_t lo);                    // memory 0x50, 0x51
    void setCodeRange(uint16_t start, uint16_t end);                // 16..19, recomputes 20
    uint32_t codeStart() const;
    uint32_t codeEnd() const;
    uint8_t codeChecksum() const;                 // computed from the memory
    void storeCodeChecksum() { params_[20] = codeChecksum(); }
    static std::string DefaultIdent(uint8_t kind);

    // ---- modes
    void setBootMode(bool on) { boot_ = on; }
    bool bootMode() const { return boot_; }
    void setEnforceWriteLock(bool on) { enforceLock_ = on; }
    // A device whose boot loader does not start on the boot probe (it stays in its
    // application).
    void setBootOnProbe(bool on) { bootOnProbe_ = on; }
    // Called after each reset the device takes, once its mode is set by its code
    // checksum: a test makes its boot loader linger (answering in boot mode) or
    // keep quiet for a while before the code starts. Empty: none.
    void onReset(std::function<void(SimDevice&)> hook) { resetHook_ = std::move(hook); }
    void silence() { silent_ = true; }
    void revive() { silent_ = false; }
    bool silent() const { return silent_; }

    // A cell that keeps the bits of `mask` clear whatever is written to it: a
    // write stores the value without them and answers the value kept (as a
    // device that masks a setting answers what it holds). `address` as the
    // requests give it (0xF00090: parameter 0x90); a zero mask: none.
    void keepBitsClear(uint32_t address, uint8_t mask) {
        keepAddress_ = address;
        keepMask_ = mask;
    }

    // ---- faults on demand (answers counted from the call on, 1 = the next answer)
    // The k-th answer becomes an error answer (code 0..63, with the real-time bit when
    // asked); the request it belongs to gets no further answers.
    void failAnswer(uint8_t code, bool realTime = false, unsigned k = 1);
    // The error answers put on the bus so far, and the error answers asked for
    // that have not come yet given up.
    uint64_t errorAnswersSent() const { return errorAnswersSent_; }
    void cancelFailAnswers() { errorFaults_.clear(); }
    // The k-th answer is lost.
    void dropAnswer(unsigned k = 1);
    // Every answer the predicate picks is lost (until cleared with an empty function).
    void dropAnswersIf(std::function<bool(const TrameCAN&)> pred) { dropIf_ = std::move(pred); }

    // ---- traffic
    // Handles one frame seen on the bus; returns the answers to put on the bus.
    std::vector<TrameCAN> onFrame(const TrameCAN& frame);
    // Every request frame that reached this device, in order.
    const std::vector<TrameCAN>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // Room for this many requests, so that a timed run never waits for the log to grow.
    void reserveRequests(size_t n) { requests_.reserve(n); }
    uint64_t requestTotal() const { return requestTotal_; }  // requests ever received
    size_t countRequests(uint8_t command) const;  // frames with that command byte
    size_t swapBootCount() const { return swapBoots_; }
    size_t resetCount() const { return resets_; }
    static bool IsSwapBoot(const TrameCAN& frame);

    // A device that nobody talks to makes itself heard: the report of its code
    // checksum (an answer of parameter 20 with nothing more to come), as a unit
    // just powered on would give it. Nothing while silenced.
    TrameCAN announcement() const { return answer(0, 0xF00014, 0, params_[20]); }

    // Live frames: the device puts any frame on the bus through the sink its bus set.
    void emit(const TrameCAN& frame) const;
    void setSink(std::function<void(const TrameCAN&)> sink) { sink_ = std::move(sink); }

    static uint8_t Checksum(const std::array<uint8_t, 8>& data);  // 0xFF - sum of bytes 0..6

    // Scratch bytes the live-frame simulation of the device's kind keeps between calls
    // (see Live.h); empty until that code sizes it.
    std::vector<uint8_t>& liveState() { return live_; }

private:
    struct Area {
        std::vector<uint8_t>* bytes = nullptr;  // nullptr: no such area
        size_t size = 0;
    };
    Area area(uint8_t a2);
    TrameCAN answer(uint8_t code, uint32_t address, uint16_t remaining, uint8_t value, bool realTime = false) const;
    void handleRequest(const TrameCAN& frame, std::vector<TrameCAN>& out);
    void reset();
    void swapBoot();
    std::vector<TrameCAN> applyFaults(std::vector<TrameCAN> answers);

    uint8_t kind_;
    uint32_t address_;
    RequestMode mode_ = RequestMode::Extended;
    std::vector<uint8_t> params_, memory_, ram_;
    bool boot_ = false;
    bool enforceLock_ = true;
    bool bootOnProbe_ = true;
    bool silent_ = false;

    struct ErrorFault {
        unsigned k;
        uint8_t code;
        bool realTime;
    };
    std::vector<ErrorFault> errorFaults_;
    uint64_t errorAnswersSent_ = 0;
    std::vector<unsigned> dropFaults_;
    std::function<bool(const TrameCAN&)> dropIf_;

    std::vector<TrameCAN> requests_;
    uint64_t requestTotal_ = 0;
    size_t swapBoots_ = 0, resets_ = 0;
    uint32_t keepAddress_ = 0;
    uint8_t keepMask_ = 0;
    std::function<void(const TrameCAN&)> sink_;
    std::function<void(SimDevice&)> resetHook_;
    std::vector<uint8_t> live_;
};

}  // namespace vrx::devsim
