/*
 * Routes CAN traffic to whichever of four vendor adapters TypeCable selects. The constructor takes
 * the backends and fills any missing one with a host port. Send_CAN_Msg and Read_CAN_Msg convert
 * between TrameCAN and each vendor's frame type and reduce the vendor's status to 1 or 0.
 * Cable_Port finds the port behind the selected adapter, and the status queries forward to it,
 * giving neutral answers when TypeCable names no known adapter. InnoMaker and Skynam also keep
 * device, context and buffer state in members that Init_InnoMaker and the Set_Skynam_ functions
 * prepare.
 */
#include "link/CanAdapters.h"

#include "link/SerialCanusbPort.h"
#include "link/SocketCanPort.h"

namespace vrx {

namespace {
template <class Port>
std::unique_ptr<CanPort> orHost(std::unique_ptr<CanPort> p) {
    return p ? std::move(p) : std::make_unique<Port>();
}
}  // namespace

CanAdapters::CanAdapters(AdapterBackends b)
    : Lawicel(orHost<SerialCanusbPort>(std::move(b.lawicel))),
      Skynam(orHost<SocketCanPort>(std::move(b.skynam))),
      Peak(orHost<SocketCanPort>(std::move(b.peak))),
      Inno(orHost<SocketCanPort>(std::move(b.inno))) {}

std::chrono::nanoseconds CanAdapters::now() const {
    // A clock set in Now replaces the steady clock, so the Skynam busy deadline follows that clock
    // instead.
    if (Now) return Now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

int16_t CanAdapters::Send_CAN_Msg(const TrameCAN& frame) {
    // For an unknown TypeCable nothing is sent, and CAN_Result keeps the value of the previous
    // send.
    switch (TypeCable) {
        case LAWICEL:
            CAN_Result = int16_t(Lawicel.canusb_Write(Handle_CANUSB, frame));
            break;
        case SKYNAM: {
            const Skynam_Msg msg = TrameCAN_To_Skynam(frame);
            int32_t r = Skynam.WC_Write(msg);
            if (r == SkynamApi::WC_BUSY) {
                // The adapter's queue is full: try again for a few milliseconds at most.
                const auto deadline = now() + Skynam_Busy_Budget;
                while (r == SkynamApi::WC_BUSY && now() < deadline) r = Skynam.WC_Write(msg);
            }
            CAN_Result = r == SkynamApi::WC_OK ? 1 : 0;
            break;
        }
        case PEAK:
            CAN_Result = Peak.CAN_Write(uint16_t(PCAN_Channel), TrameCAN_To_PCAN(frame)) == PcanApi::Ok ? 1 : 0;
            break;
        case INNOMAKER:
            CAN_Result = Write_InnoMaker(frame) != 0 ? 1 : 0;
            break;
        default:
            break;
    }
    return CAN_Result;
}

int CanAdapters::Read_CAN_Msg(TrameCAN& frame) {
    switch (TypeCable) {
        case LAWICEL:
            // Returns 1 for a frame and 0 for none or a read error; only the InnoMaker path can
            // also return 2, for an echo of its own frame.
            return Lawicel.canusb_Read(Handle_CANUSB, frame) == LawicelApi::CANUSB_OK ? 1 : 0;
        case SKYNAM: {
            Skynam_Msg msg;
            if (Skynam.WC_Read(msg) != SkynamApi::WC_OK) return 0;
            frame = Skynam_To_TrameCAN(msg);
            return 1;
        }
        case PEAK: {
            PCAN_Msg msg;
            if (Peak.CAN_Read(uint16_t(PCAN_Channel), msg) != PcanApi::Ok) return 0;
            frame = PCAN_To_TrameCAN(msg);
            return 1;
        }
        case INNOMAKER:
            return Read_InnoMaker(frame);
        default:
            return 0;
    }
}

CanPort* CanAdapters::Cable_Port() {
    switch (TypeCable) {
        // Returns nullptr for an unknown TypeCable; callers then treat the cable as ready to send,
        // as having no descriptor (-1) and as giving neutral query answers.
        case LAWICEL: return &Lawicel.port();
        case SKYNAM: return &Skynam.port();
        case PEAK: return &Peak.port();
        case INNOMAKER: return &Inno.port();
        default: return nullptr;
    }
}

bool CanAdapters::Send_Ready() {
    CanPort* port = Cable_Port();
    return !port || port->sendReady();
}

int CanAdapters::Receive_Fd() {
    CanPort* port = Cable_Port();
    return port ? port->readableFd() : -1;
}

// ---- InnoMaker

int16_t CanAdapters::Init_InnoMaker(uint8_t mode) {
    // Exactly one attached device is required. With none or several it returns 0 and leaves
    // Inno_Device as it was.
    Inno.VB_ScanInnoMakerDevice(Inno_Lib);
    if (Inno.VB_GetInnoMakerDeviceCount(Inno_Lib) != 1) return 0;
    Inno_Device = Inno.VB_GetInnoMakerDevice(Inno_Lib, 0);
    // A mode whose bit rate is 0 reuses a channel set up before and succeeds only if the port is
    // already open. Any other mode sets the channel up, and on failure the device is closed and
    // forgotten.
    if (InnoMakerApi::BitrateOfMode(mode) != 0) {
        // A device whose channel did not open is no open adapter.
        if (Inno.VB_UrbSetupDevice(Inno_Lib, Inno_Device, 0, mode) == 0) {
            Inno.VB_CloseInnoMakerDevice(Inno_Lib, Inno_Device);
            Inno_Device = 0;
            return 0;
        }
    } else if (!Inno.port().isOpen()) {
        return 0;  // no bit rate given and no channel set up before
    }
    // On success the result is whatever resetting the transmit contexts returns.
    return int16_t(Inno.VB_Innomaker_reset_tx_content(Inno_Lib, Inno_TxContext));
}

void CanAdapters::Close_InnoMaker() {
    // Inno_Device 0 stands for no open device, so closing before any init does nothing.
    if (Inno_Device == 0) return;
    Inno.VB_UrbResetDevice(Inno_Lib, Inno_Device);
    Inno.VB_CloseInnoMakerDevice(Inno_Lib, Inno_Device);
}

bool CanAdapters::Rx_Buffer_Empty() const { return Inno_Rx.timeStamp() == 0; }
bool CanAdapters::Rx_Is_Bus_Frame() const { return Inno_Rx.echoId() == Inno_Frame::BUS_ECHO_ID; }

uint8_t CanAdapters::Read_InnoMaker(TrameCAN& frame) {
    // Only an over-long frame loops again, so this bound means that after 4096 such frames in a
    // row the read reports no frame instead of spinning.
    for (int guard = 0; guard < 4096; ++guard) {
        const int32_t r =
            Inno.VB_RecvInnoMakerDeviceBuf(Inno_Lib, Inno_Device, Inno_Rx.Bytes.data(), int32_t(Inno_Rx.Bytes.size()), 1);
        // A zero time stamp in the buffer means nothing was received.
        if (r == 0 || Rx_Buffer_Empty()) return 0;
        if (!Rx_Is_Bus_Frame()) return 2;     // our own frame coming back; not converted
        if (Inno_Rx.dlc() > 8) continue;      // a length above 8 is no CAN frame: dropped
        uint32_t id = Inno_Rx.canId();
        uint8_t flags = 0;
        if (id & Inno_Frame::EXTENDED_BIT) {
            flags = TrameCAN::EXTENDED;
            id &= ~Inno_Frame::EXTENDED_BIT;
        }
        // A standard ID above 0x7FF does not fit 11 bits; this ends the read with 0 rather than
        // moving on to the next frame.
        if (flags == 0 && id > 0x7FF) return 0;
        frame = TrameCAN{};
        frame.ID = id;
        frame.Flags = flags;
        frame.DLC = Inno_Rx.dlc();
        // All eight data bytes, buffer offsets 12..19, are copied whatever the DLC, so bytes past
        // the DLC carry whatever the buffer held.
        for (int i = 0; i < 8; ++i) frame.Data[size_t(i)] = Inno_Rx.Bytes[size_t(12 + i)];
        return 1;
    }
    return 0;
}

int16_t CanAdapters::Write_InnoMaker(const TrameCAN& frame) {
    // Each frame takes its own transmit context, which is released after the send whatever the
    // send's outcome; with no free context nothing is sent.
    const int32_t index = Inno.VB_Innomaker_alloc_tx_context(Inno_Lib, Inno_TxContext);
    if (index == InnoMakerApi::NO_FREE_CONTEXT || index < 0) return 0;
    const Inno_Frame tx = Inno_Tx_Frame(frame, uint32_t(index));
    const int32_t sent =
        Inno.VB_SendInnoMakerDeviceBuf(Inno_Lib, Inno_Device, tx.Bytes.data(), int32_t(tx.Bytes.size()), 1);
    const int32_t context = Inno.VB_Innomaker_get_tx_context(Inno_Lib, Inno_TxContext, index);
    Inno.VB_Innomaker_free_tx_context(Inno_Lib, context);
    return sent != 0 ? 1 : 0;  // the send decides, not the release of the context
}

// ---- Skynam buffers

void CanAdapters::Set_Skynam_Name() {
    static constexpr char NAME[] = "CAN-USB";
    // Writes "CAN-USB" as 7 two-byte units (the character, then 0) in bytes 0..13. The open buffer
    // takes the same 14 bytes, then the unit 0x2C, 0, and Put_Skynam_Rate fills the rate from byte
    // 16.
    for (int i = 0; i < 7; ++i) {
        Skynam_Name_Buf[size_t(2 * i)] = uint8_t(NAME[i]);
        Skynam_Name_Buf[size_t(2 * i + 1)] = 0;
    }
    Skynam_Name_Buf[15] = 0;
    Skynam_Name_Buf[16] = 0;
    for (size_t i = 0; i < 14; ++i) Skynam_Open_Buf[i] = Skynam_Name_Buf[i];
    Skynam_Open_Buf[14] = 0x2C;
    Skynam_Open_Buf[15] = 0;
}

void CanAdapters::Put_Skynam_Rate(const char* text) {
    size_t at = 16;
    // Example: "500000" fills bytes 16..27 and ends with two zero bytes at 28 and 29; "1000000"
    // reaches byte 29 and ends at 30 and 31.
    for (const char* c = text; *c; ++c, at += 2) {
        Skynam_Open_Buf[at] = uint8_t(*c);
        Skynam_Open_Buf[at + 1] = 0;
    }
    Skynam_Open_Buf[at] = 0;
    Skynam_Open_Buf[at + 1] = 0;
}

void CanAdapters::Set_Skynam_Rate_1000k() { Put_Skynam_Rate("1000000"); }
void CanAdapters::Set_Skynam_Rate_500k() { Put_Skynam_Rate("500000"); }
void CanAdapters::Set_Skynam_Rate_250k() { Put_Skynam_Rate("250000"); }
void CanAdapters::Set_Skynam_Rate_125k() { Put_Skynam_Rate("125000"); }

void CanAdapters::Set_Skynam_Bitrate(uint8_t code) {
    // Codes 0..3 choose 1000k down to 125k; any other code leaves the rate in the buffer
    // unchanged.
    switch (code) {
        case 0: Set_Skynam_Rate_1000k(); break;
        case 1: Set_Skynam_Rate_500k(); break;
        case 2: Set_Skynam_Rate_250k(); break;
        case 3: Set_Skynam_Rate_125k(); break;
        default: break;
    }
}

bool CanAdapters::Adapter_Lost(std::string& why) {
    CanPort* port = Cable_Port();
    if (!port || !port->lost()) return false;
    why = port->lastError();
    // When the port gives no reason, one is built from its device name.
    if (why.empty()) why = port->deviceName() + ": adapter disconnected";
    return true;
}

bool CanAdapters::Frames_Given_Up(std::string& why, bool& unanswered, std::vector<CanPort::GivenUpFrame>& frames) {
    // The outputs are cleared first, so with no port the caller sees no frames and unanswered
    // false.
    unanswered = false;
    frames.clear();
    CanPort* port = Cable_Port();
    return port && port->takeGivenUp(why, unanswered, frames);
}

// This and the following queries forward to the selected port and answer 0, false, empty or
// nullopt when there is none.
uint64_t CanAdapters::Last_Send_Number() {
    const CanPort* port = Cable_Port();
    return port ? port->lastSendNumber() : 0;
}

bool CanAdapters::Send_Pending(uint64_t number) {
    const CanPort* port = Cable_Port();
    return port && port->sendPending(number);
}

std::chrono::milliseconds CanAdapters::Reply_Time() {
    const CanPort* port = Cable_Port();
    return port ? port->replyTime() : std::chrono::milliseconds(0);
}

uint64_t CanAdapters::Refusal_Count() {
    const CanPort* port = Cable_Port();
    return port ? port->refusalCount() : 0;
}

uint64_t CanAdapters::Late_Refusal_Count() {
    const CanPort* port = Cable_Port();
    return port ? port->lateRefusalCount() : 0;
}

uint64_t CanAdapters::Late_Reply_Count() {
    const CanPort* port = Cable_Port();
    return port ? port->lateReplyCount() : 0;
}

uint64_t CanAdapters::Held_Reply_Count() {
    const CanPort* port = Cable_Port();
    return port ? port->heldReplyCount() : 0;
}

uint64_t CanAdapters::Damage_Count() {
    const CanPort* port = Cable_Port();
    return port ? port->damageCount() : 0;
}

std::optional<bool> CanAdapters::Adapter_Silent() {
    const CanPort* port = Cable_Port();
    // Here nullopt means there is no port, which is distinct from a port answering false.
    return port ? port->adapterSilent() : std::nullopt;
}

bool CanAdapters::Adapter_Silent_Beyond_Late() {
    const CanPort* port = Cable_Port();
    return port && port->adapterSilentBeyondLate();
}

bool CanAdapters::Adapter_May_Yet_Answer() {
    const CanPort* port = Cable_Port();
    return port && port->adapterMayYetAnswer();
}

bool CanAdapters::Adapter_Drowned() {
    const CanPort* port = Cable_Port();
    return port && port->adapterDrowned();
}

std::string CanAdapters::Line_Trouble() {
    const CanPort* port = Cable_Port();
    return port ? port->lineTrouble() : std::string();
}

void CanAdapters::Forget_Send(uint64_t number) {
    if (CanPort* port = Cable_Port()) port->forgetSend(number);
}

void CanAdapters::Send_Once(uint64_t number) {
    if (CanPort* port = Cable_Port()) port->sendOnce(number);
}

void CanAdapters::Drop_Pending_Sends() {
    if (CanPort* port = Cable_Port()) port->dropPendingSends();
}

std::string CanAdapters::Device_Name() {
    CanPort* port = Cable_Port();
    return port ? port->deviceName() : std::string();
}

std::string CanAdapters::lastError() const {
    // The error is taken from the vendor object TypeCable selects; an unknown TypeCable gives an
    // empty text.
    switch (TypeCable) {
        case LAWICEL: return Lawicel.lastError();
        case SKYNAM: return Skynam.lastError();
        case PEAK: return Peak.lastError();
        case INNOMAKER: return Inno.lastError();
        default: return {};
    }
}

}  // namespace vrx
