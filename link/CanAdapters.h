#pragma once
// The adapter layer as the program sees it: the state the toolbox sets when it
// opens the bus (handles, channel, InnoMaker objects, Skynam buffers), the four
// vendor call sets, the one-frame send through the selected adapter and the
// InnoMaker wrapper. One object per program (or per test); no globals.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/AdapterBackends.h"
#include "link/InnoMakerApi.h"
#include "link/LawicelApi.h"
#include "link/PcanApi.h"
#include "link/SkynamApi.h"
#include "link/TrameCAN.h"
#include "link/VendorRecords.h"

namespace vrx {

class CanAdapters {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    // Adapter type: the list index of the toolbox's Combo_TypeCable.
    static constexpr int LAWICEL = 0, SKYNAM = 1, PEAK = 2, INNOMAKER = 3;

    explicit CanAdapters(AdapterBackends backends = AdapterBackends::Host());

    // ---- state shared with the toolbox
    int TypeCable = LAWICEL;            // read at every send
    int32_t Handle_CANUSB = 0;          // LAWICEL handle (0 = none); 1 once open for the others
    int16_t PCAN_Channel = PcanApi::USB_CHANNEL_1;
    int32_t Inno_Lib = 0;               // VB_CreateInnoMakerUsb2CanLib
    int32_t Inno_Device = 0;            // open InnoMaker device (0 = none)
    int32_t Inno_TxContext = 0;         // VB_CreateInnoMakerCan
    int16_t CAN_Result = 0;             // last send: 1 = sent, anything else = not sent
    SkynamApi::Buffer Skynam_Name_Buf{};
    SkynamApi::Buffer Skynam_Open_Buf{};
    Inno_Frame Inno_Rx;                 // the InnoMaker receive buffer

    // ---- the vendor call sets
    LawicelApi Lawicel;
    SkynamApi Skynam;
    PcanApi Peak;
    InnoMakerApi Inno;

    // How long a Skynam send keeps trying while the adapter answers busy (-8).
    std::chrono::nanoseconds Skynam_Busy_Budget = std::chrono::milliseconds(5);
    Clock Now;  // defaults to the steady clock

    // Sends one frame at once through the selected adapter; sets and returns CAN_Result
    // (1 only when the adapter took the frame). Another TypeCable sends nothing and
    // leaves CAN_Result as it is.
    int16_t Send_CAN_Msg(const TrameCAN& frame);

    // Reads one frame from the selected adapter: 1 a frame from the bus (converted),
    // 2 InnoMaker's echo of one of our frames (frame left untouched), 0 nothing.
    int Read_CAN_Msg(TrameCAN& frame);

    // InnoMaker wrapper. mode: 15, 12, 10, 8 for 1000, 500, 250, 125 kbit/s.
    int16_t Init_InnoMaker(uint8_t mode);
    void Close_InnoMaker();
    uint8_t Read_InnoMaker(TrameCAN& frame);        // 1 frame, 2 own echo, 0 nothing
    int16_t Write_InnoMaker(const TrameCAN& frame);  // 1 sent, 0 not
    bool Rx_Buffer_Empty() const;                   // time stamp bytes all 0
    bool Rx_Is_Bus_Frame() const;                   // echo id 0xFFFFFFFF

    // Skynam name and open buffers.
    void Set_Skynam_Name();
    void Set_Skynam_Bitrate(uint8_t code);  // 0 1000000, 1 500000, 2 250000, 3 125000
    void Set_Skynam_Rate_1000k();
    void Set_Skynam_Rate_500k();
    void Set_Skynam_Rate_250k();
    void Set_Skynam_Rate_125k();

    // Why the selected adapter's last open (or send) failed; names the host device.
    std::string lastError() const;

    // The selected adapter would put a frame on its way now, not hold it behind
    // frames it has not acknowledged yet; never waits. A sender that paces its
    // frames asks before each one and comes back when the descriptor turns readable.
    bool Send_Ready();

    // The selected adapter's descriptor to watch for arrivals (-1: none, poll instead).
    int Receive_Fd();

    // The selected adapter went away while open; `why` names the device and the cause.
    bool Adapter_Lost(std::string& why);
    // The selected adapter gave up frames it had taken for sending (see
    // CanPort::takeGivenUp); `why` names the device and the cause, `unanswered`
    // says the adapter stopped answering rather than kept refusing.
    // `frames` gets the numbers of the frames given up (see CanPort::takeGivenUp).
    bool Frames_Given_Up(std::string& why, bool& unanswered, std::vector<CanPort::GivenUpFrame>& frames);
    // The number the selected adapter gave the frame it took last (0: it
    // numbers none, handing every frame over for good).
    uint64_t Last_Send_Number();
    // The frame numbered `number` is not acknowledged by the adapter yet.
    bool Send_Pending(uint64_t number);
    // The frame numbered `number` was answered by the device: the adapter does
    // not send it again.
    void Forget_Send(uint64_t number);
    // The frame numbered `number` goes once: never sent again on an unsure reply.
    void Send_Once(uint64_t number);
    // The selected adapter forgets the frames it holds and has not written yet.
    void Drop_Pending_Sends();
    // The selected adapter's reply time and damaged-line count (see CanPort::replyTime,
    // CanPort::damageCount); 0 when none is selected.
    std::chrono::milliseconds Reply_Time();
    uint64_t Damage_Count();
    uint64_t Refusal_Count();  // CanPort::refusalCount; 0 when none is selected
    uint64_t Late_Refusal_Count();  // CanPort::lateRefusalCount; 0 when none is selected
    uint64_t Late_Reply_Count();    // CanPort::lateReplyCount; 0 when none is selected
    uint64_t Held_Reply_Count();    // CanPort::heldReplyCount; 0 when none is selected
    // The selected adapter's port's word on its line (CanPort::lineTrouble); empty: none.
    std::string Line_Trouble();
    // The selected adapter's port's word on the adapter's silence now
    // (CanPort::adapterSilent); none: it cannot tell, or no adapter is selected.
    std::optional<bool> Adapter_Silent();
    // CanPort::adapterDrowned; false when no adapter is selected.
    bool Adapter_Drowned();
    // CanPort::adapterSilentBeyondLate; false when no adapter is selected.
    bool Adapter_Silent_Beyond_Late();
    // CanPort::adapterMayYetAnswer; false when no adapter is selected.
    bool Adapter_May_Yet_Answer();
    // The host device of the selected adapter ("/dev/ttyUSB0", "can0"); empty: none.
    std::string Device_Name();

private:
    // The port of the selected adapter (nullptr: none selected).
    CanPort* Cable_Port();
    void Put_Skynam_Rate(const char* text);
    std::chrono::nanoseconds now() const;
};

}  // namespace vrx
