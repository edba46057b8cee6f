#pragma once
// The link core: request builders, the send ring and its pump, the answer
// decoder, identification and the receive tick that routes every frame.
// One object holds the state the windows share; a test builds a fresh one.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/CanAdapters.h"
#include "link/TrameCAN.h"
#include "protocol/Conversions.h"
#include "protocol/Fields.h"
#include "protocol/Images.h"
#include "protocol/LinkWindow.h"
#include "protocol/Ports.h"
#include "ui/Services.h"

namespace vrx {

// One send block: frames 1..Count are sent in order (frame 0 is never used).
struct Bloc_Envoi {
    uint8_t Count = 0;
    std::array<TrameCAN, 129> Trames{};
};

// One node of the bus tree.
struct Bus_Device {
    std::string Key;
    uint8_t Missed = 0;
    std::string Label;
    std::string UserName;
    // The name's eight cells as their answers came, each at its place (an
    // answer lost and asked again comes again out of order), and which came.
    std::array<std::string, 8> Name_Cells;
    uint8_t Name_Received = 0;
};

constexpr int RING_SIZE = 2001;       // blocks 0..2000
constexpr int MAX_BLOCK_FRAMES = 128;

// The send ring's RING_SIZE slots. A block of write frames (one byte a frame,
// each frame its own address, a count down and a checksum, as the write
// builders make them) is kept as its first frame and its data bytes, about
// 150 bytes: a whole upgrade's code (a thousand blocks) is queued in about a
// millisecond, where whole slots (2.6 KB each, fresh memory the first time)
// held the event loop for ten. Any other block is kept whole. A slot holds its
// storage from the first time it is written, so a program that never queues
// long transfers never pays for them.
class Send_Ring {
public:
    // Keeps the block in slot i.
    void put(size_t i, const Bloc_Envoi& block);
    // The block of slot i, every frame as it was put.
    void copy_out(size_t i, Bloc_Envoi& out) const;
    // A copy of the block of slot i.
    Bloc_Envoi operator[](size_t i) const {
        Bloc_Envoi b;
        copy_out(i, b);
        return b;
    }
    size_t size() const { return slots_.size(); }

private:
    struct Packed_Write {
        TrameCAN First;
        uint8_t Count = 0;
        std::array<uint8_t, MAX_BLOCK_FRAMES> Bytes{};
    };
    struct Slot {
        bool packed = false;
        std::unique_ptr<Packed_Write> write;
        std::unique_ptr<Bloc_Envoi> whole;
    };
    static bool Pack(const Bloc_Envoi& block, Packed_Write& out);
    static void Unpack(const Packed_Write& in, Bloc_Envoi& out);
    std::vector<Slot> slots_ = std::vector<Slot>(RING_SIZE);
};
constexpr int MAX_TREE_NODES = 256;
// How long the user-name read of another device may hold the send ring.
constexpr uint32_t NAME_READ_TIMEOUT_MS = 200;
// How long the fast receive path keeps looking without a block sent or an answer.
constexpr uint32_t FAST_RECEIVE_QUIET_MS = 100;
// Frames leave at least this far apart (the device's and the adapter's pace).
constexpr uint32_t FRAME_SPACING_US = 110;
// The pause after each frame but the last of a block sent with the fixed
// request identifier to a device in boot mode.
constexpr uint32_t BOOT_FIXED_ID_PAUSE_US = 2000;
// The longest a send may busy-wait in one turn of the event loop; a long block
// goes on at the next 1 ms tick.
constexpr uint32_t SEND_TURN_BUDGET_US = 1000;
// How far a block may fall behind its pace and still catch up at once.
constexpr uint32_t SEND_CATCH_UP_US = 1000;
// Sends closer together than this count as one turn of the event loop.
constexpr uint32_t SEND_TURN_GAP_US = 250;
// A transfer (upgrade, Read All, Write All) that makes no progress for this
// long (no byte of it newly confirmed by the device), whatever the device sends
// by itself and however often its frames are sent again, has stalled and ends.
constexpr uint32_t TRANSFER_STALL_MS = 30000;
// A block the device has not confirmed whole is sent again (the frames it did
// not confirm) when the adapter gave frames up, when the device ended the block
// with frames missing, or when nothing of it was confirmed for this long.
constexpr uint32_t BLOCK_RESEND_MS = 2000;
// Sending again without progress in between waits at least this long (and
// twice the adapter's reply time more, on an adapter that measures it).
constexpr uint32_t RESEND_GAP_MS = 500;
// How long a request that goes once, given up unanswered, waits for the device's answer.
constexpr uint32_t UNSURE_ANSWER_MS = 1000;
// Arrivals wake the receive work at most once a millisecond: under a flood an
// arrival sooner than that is left to the 1 ms timer.
constexpr uint32_t ARRIVAL_STEP_GAP_US = 1000;

// Colours shared by the toolbox and the core.
constexpr uint32_t COLOR_YELLOW = 0x00FFFF;
constexpr uint32_t COLOR_BUTTON_FACE = 0x8000000F;
constexpr uint32_t COLOR_GREEN = 0x00FF00;
constexpr uint32_t COLOR_RED = 0x0000FF;
constexpr uint32_t COLOR_WIP_BUSY = 0xC0C0FF;
constexpr uint32_t COLOR_WIP_DONE = 0xC0FFC0;

class Protocol {
public:
    Protocol(CanAdapters& can, ui::Services services, ToolboxPort& toolbox, ErrorLogPort& errors,
             ProtCAN_VRX& linkWindow);

    CanAdapters& Can;
    ui::Services Svc;
    ToolboxPort& Toolbox;
    ErrorLogPort& Errors;
    ProtCAN_VRX& LinkWindow;

    // ---- Images and shared buffers ----
    Images Img;
    Data_Buffer WriteBuffer;
    uint8_t AppState = 3;

    // ---- Selected device ----
    uint32_t Adresse_Module = 0x7FFF;
    uint8_t DeviceKind = 0;
    bool Fixed_Request_ID = false;
    bool Mode_11bit = false;
    std::string Device_IdentString;

    // ---- Mode flags of the main window ----
    bool MasterMode = false;
    bool QMS7_Option = false;

    // ---- Send ring and handshake ----
    Send_Ring File_Envoi;
    int16_t Ring_Read = 0;
    int16_t Ring_Write = 0;
    bool Wait_Answer = false;
    bool Ready_Next = true;
    int32_t Bus_Bits = 0;
    int32_t Upload_Count = 0;
    int32_t Upload_Total = 0;
    int32_t CPU_Speed = 0;
    bool Compare_Pending = false;
    // A page's Write All (to the device or into a file) refused to write: set by
    // the page, read by the toolbox and the File menu, which then change nothing.
    bool Write_Refused = false;
    bool Transfer_Busy = false;
    bool ReadWrite_Flag = false;
    bool ReadAll_Requested = false;
    TrameCAN Last_Sent_Head;  // first frame of the block whose answers are awaited
    uint32_t Last_Sent_Ms = 0;  // when that block went out (clock tick count)
    uint32_t Last_Answer_Ms = 0;  // when the selected device last answered
    // Answers of the selected device decoded so far, and whether the last one
    // carried the boot-mode bit (bit 7 of its status byte): the device's own
    // word on whether it runs its boot loader or its code.
    uint64_t Answer_Count = 0;
    bool Last_Answer_Boot = false;
    // Of them, the answers a reset, the boot probe and "SWAPBOOT" get (nothing
    // but the status byte and the checksum).
    uint64_t Null_Answer_Count = 0;
    // New data the device confirmed: a byte of a write block answered, a cell
    // of a read block received, for the first time, whichever copy of its frame
    // the answer is to (never a frame handed to the adapter, the same answer
    // again, an answer to the program's own polling, nor a frame the device
    // sends by itself). A transfer that sees it move is making progress.
    uint64_t Progress_Count = 0;
    // Requests of the program's own polling taken from the ring and answered
    // by the device: the ring moving on them. A transfer whose requests wait
    // behind them (queued after them, or its end waiting for the ring to empty)
    // is not stalled while they move, however slow the line makes each.
    uint64_t Polling_Answered = 0;
    // A Read All or Write All: the bytes it asked of the selected device (cells
    // to read, bytes to write) and, of them, those the device confirmed (as
    // Progress_Count counts them). While it runs the toolbox's bar shows the
    // one of the other, and its tip says both.
    uint32_t Transfer_Asked = 0;
    uint32_t Transfer_Confirmed = 0;
    // A Read All or Write All starts: nothing asked or confirmed yet.
    void Start_Transfer_Progress();
    // The toolbox's bar: a Read All or Write All running shows its progress;
    // otherwise the send ring's level, and nothing on a closed bus.
    void Update_BufferBar();
    // How long a transfer may make no progress before it fails: the program's
    // TRANSFER_STALL_MS (a test may shorten it).
    uint32_t Stall_Limit_Ms = TRANSFER_STALL_MS;
    // Why frames of the transfer did not get through since its last progress:
    // the adapter refused them, or stopped answering; none seen: the device
    // did not answer what reached it.
    // Adapter_Late: the adapter answers later than the port can wait for.
    // Line_Noise: the adapter answered, but noise on its serial line left no
    // reply sure, and no frame is known to have left.
    enum class Link_Trouble { None, Adapter_Refusing, Adapter_Silent, Adapter_Late, Line_Noise };
    Link_Trouble Trouble = Link_Trouble::None;
    // What kept a transfer from progress since its last, by the adapter's last
    // sure word on the frames of the request awaited: the device (None) when
    // one left and the device answered nothing; the adapter refusing when one
    // was refused; the adapter silent when none is known to have left (given up
    // unanswered, or held unacknowledged).
    Link_Trouble Stall_Cause() const;
    // Replies of the adapter later than its longest time-out came since the
    // last progress of the request followed.
    bool Late_Replies_Lately() const;
    Link_Trouble Stall_Cause_Of_Fates() const;  // what the requests' fates say, the line's speed aside
    Link_Trouble Stall_Cause_Of_Last_Word() const;  // the adapter's last word on them alone
    // A transfer that made no progress for the stall limit: its true cause, as
    // the failure line says it, and as the status box says it ("failed: ...").
    std::string Stall_Reason() const { return Stall_Reason(Stall_Cause()); }
    std::string Stall_Reason(Link_Trouble cause) const;
    std::string Stall_Status() const { return Stall_Status(Stall_Cause()); }
    std::string Stall_Status(Link_Trouble cause) const;
    // A frame of the request followed was given up unsure lately, the adapter answering.
    bool Noise_Lately() const;
    static constexpr uint32_t NOISE_ANSWERED_MS = 5000;
    // An answer dropped for its checksum within the stall limit.
    bool Answers_Damaged_Lately() const;
    // A block the device has not confirmed whole is awaited: it is sent again
    // (what was not confirmed) rather than skipped or left, while a transfer
    // runs or when it writes. The identification time-out leaves it alone.
    bool Awaiting_Confirmation() const;
    // Sends again what the device has not confirmed of the block awaited, when
    // it is due (called by the receive tick).
    void Resend_Check();
    // The selected adapter's reply time, as its port measures it (0: not measured).
    uint32_t Reply_Time_Ms();
    // No copy of a request follows the one before sooner than this after it
    // went to the adapter: the answer to that copy comes through the adapter's
    // line too, and would find its request sent again (0 when the adapter's
    // reply time is not measured).
    uint32_t Copy_Gap_Ms();
    // Sends again without progress in between are at least this far apart.
    uint32_t Resend_Gap_Ms();
    // The upload's progress starts again from zero: Upload_Count counts each
    // byte of the upload the device acknowledged once.
    void Reset_Upload_Count();
    // How the last transfer failed, for the toolbox's status box: it goes on
    // saying so while nothing is queued or awaited, until another transfer
    // starts or another device is selected (empty: none failed).
    std::string Failure_Status;
    // How the last upgrade or boot update ended well ("Upgrade done", "Boot
    // update done"): said the same way, in the colour of work done, unless a
    // failure or a device not identified is to be said (empty: none).
    std::string Done_Status;
    // The requests not written when a transfer stops here, for its failure line:
    // "N request(s) not written, the first at H0xxxxx" (or naming the request,
    // when the first is a command without an address: "the first: the reset").
    std::string Unwritten_Text() const;
    // A reset of the device selected waits in the ring, or to go again, and never left.
    bool Reset_Queued() const;
    // Takes what the adapter gave up since the last receive tick (before the ring is judged or emptied).
    void Hear_Given_Up();

    // ---- Requests followed until they left ----
    // Every block taken from the ring is numbered in the order it was queued.
    // A block leaves when the adapter has taken all of it and, for a request
    // the byte tracking does not follow (the checksum question, a reset, the
    // boot probe, "SWAPBOOT", identification, keep-alive and name reads), once
    // the adapter acknowledged its very frames (what it says of another frame
    // changes nothing of it) or the device answered it. Until then one the
    // adapter refused or gave up is sent again, as first built, by the same rule
    // as a block awaiting confirmation. A block dropped from the ring counts as gone.
    uint64_t Last_Queued() const { return queuedSeq_; }
    bool Request_Left(uint64_t seq) const { return leftSeq_ >= seq; }
    // The request numbered `seq` was given up unanswered by the adapter and, its
    // fate unknown, not sent again ("SWAPBOOT").
    bool Request_Lost(uint64_t seq) const { return lostSeq_ == seq && seq != 0; }
    // A request is refused or given up and waits to be sent again, or the
    // adapter has not acknowledged it yet: nothing behind it goes out, and no
    // time-out skips it.
    // A request that goes once, its fate unknown, holds the ring while the device may still answer it.
    bool Request_Held() const {
        return single_.Active && (!single_.Handed || single_.Unsure || Single_Pending());
    }
    // How long the request held has been tried without leaving (0: none held).
    uint32_t Request_Held_Ms() const;
    // While an upgrade runs, a request that has not left for the stall limit
    // ends the run (outside an upgrade it is dropped: the error log names it,
    // unless it is a read, which the identification polling asks again).
    bool Request_Stalled() const;

    // ---- Bytes the device holds otherwise ----
    // A write the device answered, at its address and to the frame as last
    // sent, with another value than written is sent once more; answered so
    // again, the device holds that value: the byte counts as answered, the
    // image holds what the device holds, and the difference is said at once.
    struct Held_Byte {
        uint32_t Address = 0;
        uint8_t Written = 0;
        uint8_t Held = 0;
    };
    // The cell a device that heard nothing for a while answers by itself (its
    // code checksum), in the shape of the answer to a write of its last byte.
    static constexpr uint32_t ANNOUNCED_CELL = 0xF00014;
    // Those of the transfer running (emptied when a transfer starts).
    std::vector<Held_Byte> Held_Otherwise;
    // "HF00090: written 9, the device holds 8".
    static std::string Held_Text(const Held_Byte& h);
    // The first of them for a status or a failure line, with how many more.
    std::string Held_Summary() const;

    // ---- Upgrade state shared with the decoder ----
    int FW_State = 0;
    // What the toolbox status says while an upgrade or a boot update runs,
    // whatever the send ring holds ("Uploading Firmware", "Uploading Boot").
    std::string Upgrade_Status;
    std::string Upgrade_Name;  // "Upgrade" or "Boot update", as its failure lines say it
    // The code checksum of the firmware file open in the firmware window (the
    // one its upgrade writes), -1 while none is: the checksum a device's error
    // answer is compared with.
    int File_Checksum = -1;
    // While an upgrade runs, the status box shows it in the busy colour (or how
    // it failed): true when it did.
    bool Show_Upgrade_Status();
    std::string Last_Message;
    // The upgrade's own requests (its upload, its read-back, its questions, the
    // Read All of its end) are queued inside an Upgrade_Requests scope: they are
    // its transfer. Any other request the program makes by itself (keep-alive,
    // identification, missing cells asked again) is polling: a read of it
    // belongs to no Read All, Write All or upgrade running, is neither awaited
    // as theirs nor counted as their progress, and holds none of them from its end.
    class Upgrade_Requests {
    public:
        explicit Upgrade_Requests(Protocol& p) : p_(p) { ++p_.upgradeRequests_; }
        ~Upgrade_Requests() { --p_.upgradeRequests_; }
        Upgrade_Requests(const Upgrade_Requests&) = delete;
        Upgrade_Requests& operator=(const Upgrade_Requests&) = delete;

    private:
        Protocol& p_;
    };
    // The upgrade asked for the code checksum (command 4) and waits for its answer.
    bool Checksum_Asked = false;
    // An upgrade or boot update runs (its timer is on).
    bool Upgrade_Running() const { return LinkWindow.FWTimer1.Enabled; }

    // ---- While an upgrade runs ----
    // The device is in its boot loader and the send ring carries the upgrade:
    // nothing the user or a page asks reaches the bus. Every request builder and
    // Send_Page_Frame refuse it and say so in the error log. The program's own
    // requests (the upgrade itself, the identification polling, the receive
    // tick's name reads) are made inside a Program_Requests scope and go on.
    class Program_Requests {
    public:
        explicit Program_Requests(Protocol& p) : p_(p) { ++p_.programRequests_; }
        ~Program_Requests() { --p_.programRequests_; }
        Program_Requests(const Program_Requests&) = delete;
        Program_Requests& operator=(const Program_Requests&) = delete;

    private:
        Protocol& p_;
    };
    // True when an upgrade runs and `what` is not one of the program's own
    // requests: the refusal is written to the error log (once a second at most
    // for the same text, so a held button or a timer does not flood it).
    bool Refused_While_Upgrading(const std::string& what);
    // True when the selected, identified device reads as write-locked. Such a device refuses
    // a parameter write, and its refusal empties the send ring of everything
    // queued after it (a Read All clicked next): the write is not sent, and a
    // message box says "Write memory must be unlocked for writing " + `what`.
    // A field validated again with the same `value` (Enter, then leaving the
    // field) is refused again without a second box.
    bool Refused_While_Locked(const std::string& what, const std::string& value = {});
    // A frame a page sends by itself, not through the send ring (output drive,
    // direct drive, keypad commands, DC/DC set-points): sent at once through the
    // selected adapter; refused while an upgrade runs. True when sent.
    bool Send_Page_Frame(const TrameCAN& frame);

    // ---- Receive tick ----
    bool BusOpen = false;
    int16_t RX_MaxPerTick = 363;
    TrameCAN RX_Frame;
    double RX_Tick_Count = 0;
    std::array<Bus_Device, MAX_TREE_NODES + 1> Bus_Devices{};  // by node index 1..256
    bool AutoSelect_Done = false;
    uint8_t PKP2600NodeID = 21;
    int16_t Ident_Retries = 0;

    // ---- History dump ----
    bool Dump_Active = false;
    int32_t Dump_Address = 0;
    int32_t Dump_End = 0;
    HistoryPagePort* HistoryPage = nullptr;  // the battery page, once it exists

    // Page decoders by device kind: each reads RX_Frame. The DC/DC decoder runs
    // for every frame in factory mode.
    std::map<uint8_t, std::function<void()>> PageDecoders;
    std::function<void()> DCDC_Decoder;

    // ---- Requests ----
    void Set_Request_Header(TrameCAN& frame) const;
    static uint8_t Checksum_Trame(const TrameCAN& frame);
    // Frame k (1-based) of a write block of `count` bytes whose first frame is
    // `first`: the next address, the count down, its byte and the checksum.
    static TrameCAN Write_Block_Frame(const TrameCAN& first, int k, int count, uint8_t byte);
    bool Send_Read(uint32_t address, uint32_t count);
    bool Send_Read_ID(uint32_t id, uint32_t address, uint32_t count);
    bool Send_Write(uint32_t address, int count, const Data_Buffer& data, bool SaveFile);
    bool Send_Write_Protected(uint32_t address, int count, const Data_Buffer& data);
    // A write of the upgrade: queued whatever the identification label says (a
    // device in its boot loader may not be identified); false when not queued.
    bool Send_Upgrade_Write(uint32_t address, int count, const Data_Buffer& data);
    bool Send_Checksum_Invert();
    bool Send_Reset();
    bool Send_Zone_Reset(uint32_t address, uint8_t count);
    bool Send_Ask_Checksum();
    bool Send_Null_Trame();
    bool Send_SwapBoot();
    static bool Is_Null_Trame(const TrameCAN& frame);
    void Update_Image_Param(uint32_t address, int offset, uint8_t value);

    // ---- Send ring ----
    bool Add_File_Envoi(const Bloc_Envoi& block);
    void Send_Next_File_Envoi(int mode);
    // Sends the next frames of the block on its way, each at its time, until
    // the block is out, a send fails or the turn's budget is spent.
    void Continue_Block();
    // A block is partly sent: nothing else goes out before its last frame.
    bool Block_On_Its_Way() const { return blockSending_; }
    int16_t File_Envoi_Level() const;
    bool File_Envoi_Empty();
    void Clear_File_Envoi();
    void Delay_Loop(uint32_t count, bool raw);
    int32_t Calibrate_Delay();
    uint32_t TrameCAN_Bits(const TrameCAN& frame) {
        const uint32_t bits = 8u * frame.DLC + 33u + (frame.Flags == TrameCAN::EXTENDED ? 29u : 11u);
        if (Bus_Bits > 1000000) Bus_Bits = 1000000;
        return bits;
    }

    // ---- Answers ----
    void Decode_Answer(const TrameCAN& frame);
    static std::string Device_Error_Text(uint8_t status, const TrameCAN& frame, bool masterMode,
                                         int expectedChecksum);

    // ---- Identification ----
    std::string Device_Label(uint32_t address) const;
    bool Is_Known_Device() const;
    void Demande_Identification();
    bool Device_Identified();
    void Read_Missing();
    void Retry_Read_Flash();

    // ---- Receive tick ----
    void AskCANBufferTimer_Timer();
    // While a sent block waits for its answers, the receive tick's work also runs
    // every millisecond, so an answer is decoded (and the next block sent) as
    // soon as it is there rather than at the next 40 ms tick. Off: 40 ms only.
    // Where the host can watch the adapter's descriptor, that work runs when
    // something arrives instead of every millisecond; the 1 ms timer then only
    // paces the rest of a long block (and drains a tick that hit its cap).
    bool Fast_Receive = true;
    void Fast_Receive_Tick();
    void Fast_Receive_Start();
    void Receive_On_Arrival();
    void Stop_Arrival_Watch();
    bool Watching_Arrivals() const { return watchedFd_ >= 0; }
    // Runs after every receive tick (the upgrade moves on from here).
    std::function<void()> After_Receive_Tick;
    // The selected adapter vanished: the bus is closed, nothing more is sent,
    // and the toolbox shows why.
    void Adapter_Lost(const std::string& why);
    // The selected adapter gave up frames it had taken: what the device has not
    // confirmed of the block awaited is sent again; the cause is kept for the
    // failure of a transfer that then stalls.
    void Frames_Given_Up(const std::string& why, bool unanswered, const std::vector<CanPort::GivenUpFrame>& frames);

    // ---- History dump: one 64-byte read per tick ----
    void TimerVRX_ReadDump_Timer();

    // ---- Shared helpers ----
    void Add_Text_Debug(const std::string& line) { LinkWindow.Add_Text_Debug(line, MasterMode); }
    uint32_t Etat_Color(uint8_t state) const;
    void Auto_WriteAll();

private:
    int programRequests_ = 0;
    int upgradeRequests_ = 0;
    // Which ring slots hold a polling read (see Upgrade_Requests), and whether
    // the block on its way is one.
    std::vector<bool> pollSlot_ = std::vector<bool>(RING_SIZE, false);
    bool blockPolling_ = false;
    // When each ring slot's block was queued, and when the ring last moved (the
    // device confirmed new data, or answered a request followed until it
    // left): a request taken from the ring has waited since the later of the
    // two, and its stall limit counts from then, not from when it is taken (one
    // queued behind a request dropped after the stall limit gets no stall limit
    // of its own on top).
    std::vector<uint32_t> queuedMsSlot_ = std::vector<uint32_t>(RING_SIZE, 0);
    uint32_t blockWaitingSinceMs_ = 0;  // the block taken last: since when it waits
    uint32_t ringMovedMs_ = 0;
    bool ringMoved_ = false;
    uint32_t Waiting_Since_Ms(uint32_t queuedMs) const;
    void Ring_Moved();
    bool Polling_Queued() const { return programRequests_ > 0 && upgradeRequests_ == 0; }
    std::string lastRefusal_;
    std::string lockRefusedWhat_, lockRefusedValue_;  // the last refusal of a locked device (device:what, value)
    uint32_t lastRefusalMs_ = 0;
    bool inReceiveTick_ = false;
    int watchedFd_ = -1;
    bool arrivalHeld_ = false;       // the watch is off until the 1 ms timer looks
    uint64_t lastReceiveStepUs_ = 0;  // when a 1 ms or arrival step last read the adapter
    int lastTickCount_ = 0;
    // The tree key and label of the device whose answer came last: a stream of
    // answers names the same device again and again.
    struct Node_Texts {
        uint32_t Address = 0xFFFFFFFFu;
        bool Mode11 = false;
        std::string Key, Label;
    } nodeTexts_;
    void Hold_Arrivals(bool on);
    bool Fast_Receive_Wanted();
    // The block on its way: a copy (its ring slot may be reused once the ring
    // is cleared), the next frame to send, and when it may go.
    Bloc_Envoi blockOut_;
    bool blockSending_ = false;
    int blockNext_ = 1;
    int blockMode_ = 0;
    uint64_t blockSeq_ = 0;  // its number in the order blocks were queued
    uint64_t nextFrameDueUs_ = 0;
    uint64_t busyStretchStartUs_ = 0;  // when the current run of sends began
    bool receiveStep_ = false;         // inside one receive step: one send budget for it all
    bool stretchSetInStep_ = false;    // this step's first send decided where its run began
    uint64_t lastSendEndUs_ = 0;
    bool Read_Adapter_Frame(TrameCAN& frame);
    // An answer of the maker's protocol whose checksum byte is wrong.
    bool Answer_Damaged(const TrameCAN& f) const;
    uint64_t answersDamaged_ = 0;  // answers dropped for their checksum
    uint32_t damagedAnswerMs_ = 0;  // and when the last one came
    // Damage seen on the adapter's line: what the adapter counts, and the
    // answers dropped for their checksum (an answer lost as surely).
    uint64_t Line_Damage() { return Can.Damage_Count() + answersDamaged_; }
    void Device_Node();
    void Data_Acquisition_Node();
    void Keypad_Node();
    void Answer_Handling(bool& nullSeen);
    int answersInTick_ = 0;  // answers counted, not shown yet
    std::vector<bool> uploadAnswered_;  // memory bytes of the upload the device acknowledged
    void Count_Upload_Answer(int index);
    void Show_Answer_Count();
    bool Foreign_Name_Read(uint32_t& target) const;
    void Name_Read_Answer();
    void Release_Handshake();
    // The block awaited, as first sent, and which of its frames (a write) or
    // cells (a read) the device confirmed. Only reads and writes of the selected
    // device are followed; other blocks keep the plain handshake.
    struct Awaited_Block {
        bool Tracked = false;
        bool Read = false;
        uint32_t First = 0;  // address of its first byte
        int Count = 0;       // its bytes
        int Left = 0;        // bytes not confirmed yet
        std::vector<bool> Confirmed;
        // A read: where the reads of it sent end (the block's end, and the ends
        // of the runs of cells asked again): an answer's remaining count says
        // which read it answers.
        std::vector<int> Read_Ends;
        Bloc_Envoi Block;
        uint32_t Moved_Ms = 0;      // last frame handed over or byte confirmed
        uint32_t Progress_Ms = 0;   // last byte confirmed (or since when the block waits)
        uint32_t Resent_Ms = 0;     // last time it was sent again
        uint32_t Handed_Ms = 0;     // last frame of it handed to the adapter
        bool Resent_Since_Progress = false;
        // The adapter's count of damaged-line events when its last copy went:
        // grown since, an answer of it may have been lost on that line.
        uint64_t Damage_Seen = 0;
        // When its last copy (or the block itself) began to go, and the device's
        // answers dropped for their checksum by then.
        uint32_t Copy_Ms = 0;
        uint64_t Damaged_At_Copy = 0;
        // A written byte answered with another value: 1 once (it is to be sent
        // once more), 2 once its frame went again (the adapter's number of it in
        // Differ_Frame); answered so again once that frame has left, the device
        // holds it. A frame of it the adapter refused, or gave up (its fate unknown)
        // with no answer while it was out, goes back to 1.
        // 3: answered so again after that frame was taken, before the adapter said
        // it left (the device's answer may come first): the device's value waits
        // in Differ_Value until the frame is off the adapter's hands.
        std::vector<uint8_t> Differ;
        std::vector<uint64_t> Differ_Frame;
        std::vector<uint8_t> Differ_Value;
        std::vector<uint64_t> Frames;  // the adapter's numbers of its frames, every try
    } awaited_;
    // The request the byte tracking does not follow, taken last from the ring.
    struct Single_Request {
        bool Active = false;   // taken from the ring, not known to have left
        bool Handed = false;   // the adapter took it and has not given it up since (else,
                               // once off its way, it is to be sent again)
        bool Taken = false;    // the adapter took it on some try: an answer may be its
        std::vector<uint64_t> Frames;  // the adapter's numbers of its frames, last try
        bool Blind = true;     // sent again also when the adapter gave it up unanswered
        bool Unsure = false;   // given up unanswered and not sent again: only the device's answer says it left
        uint32_t Unsure_Ms = 0;
        std::string Unsure_Why;  // the adapter's words on it
        uint64_t Seq = 0;
        Bloc_Envoi Block;
        uint32_t Since_Ms = 0;   // when it was first tried
        uint32_t Waiting_Ms = 0; // since when it waits: queued, or the ring last moved
        uint32_t Resent_Ms = 0;  // when it was last sent again
        uint32_t Handed_Ms = 0;  // when a frame of it was last handed to the adapter
        bool Resent = false;
        bool Polling = false;    // a read of the program's own polling (see Upgrade_Requests)
    } single_;
    uint64_t queuedSeq_ = 0;  // blocks queued so far
    uint64_t leftSeq_ = 0;    // every block up to this one has left (or was dropped)
    uint64_t lostSeq_ = 0;    // the last request given up unanswered and not sent again
    // What became of the frames of the request followed (the block awaited, or
    // the request followed until it left) handed to the adapter since the last
    // progress: the last sure word on one (it left: the adapter acknowledged it
    // or took it for good; or it was refused), whether one was given up with
    // its fate unknown, and those whose fate is not known yet (the adapter's
    // numbers, in the order taken).
    enum class Fate { None, Left, Refused };
    struct Frame_Fates {
        bool Followed = false;  // a request was taken from the ring since it was emptied
        Fate Last = Fate::None;
        bool Unsure = false;
        bool Noise = false;  // given up unsure while the adapter answered (noise on its line)
        bool Bells = false;  // and a refusal came among their replies
        // Given up unsure on replies that came but could not be matched (noise
        // on the adapter's line), not on a silence of the adapter.
        bool Judged = false;
        uint32_t Noise_Ms = 0;  // the last time
        uint64_t Refusals_At = 0;  // the adapter's refusals when they started again
        uint64_t Late_Refusals_At = 0;  // and its refusals of frames given up unsure
        uint64_t Late_Replies_At = 0;   // and its replies later than its longest time-out
        uint64_t Damage_At = 0;         // and the damage seen on its line
        uint64_t Held_At = 0;           // and the replies the adapter held through a hang among it
        std::deque<uint64_t> Open;
    } fates_;
    // Frames the adapter acknowledged since the last progress (of every
    // request followed, not only the one now), and when the last one left:
    // the device was asked, through an adapter that answered.
    struct Left_Since_Progress {
        uint32_t Count = 0;
        uint32_t Last_Ms = 0;
    } leftSinceProgress_;
    // The adapter's replies may come this late and still come: a silence of
    // it no longer than that since it last acknowledged a frame is not yet
    // the cause of a stall (four of its port's longest reply time-outs).
    static constexpr uint32_t ADAPTER_LATE_MEMORY_MS = 8000;
    void Fates_Restart(bool followed);
    void Fate_Handed(uint64_t number);
    void Fates_Given_Up(const std::vector<CanPort::GivenUpFrame>& frames, Link_Trouble why);
    // The frames whose fate was open and that the adapter no longer holds left.
    void Fates_Look();
    std::vector<CanPort::GivenUpFrame> givenUp_;  // the adapter's last report of frames given up
    void Follow_Single(uint64_t seq);
    void Single_Left();
    // `report`: the adapter's words on the frames it gave up.
    void Single_Given_Up(const std::vector<CanPort::GivenUpFrame>& frames, Link_Trouble why, const std::string& report);
    void Single_Lost();
    // The error log says that the device may not have got the request that goes once (`what`: the adapter's part).
    void Say_Once_Unsure(const std::string& what);
    std::string Other_Target(const TrameCAN& head) const;
    // The adapter has not acknowledged every frame of the request's last try.
    bool Single_Pending() const;
    // An answer of the selected device to the request followed: it has left,
    // whatever the adapter says of its frame.
    void Single_Answered(const TrameCAN& answer);
    // The device answered the request followed (taken by the adapter on some
    // try): it has left, and the adapter sends none of it again.
    void Single_Left_Answered();
    // Some frame of `frames` is one of `ours`.
    static bool Any_Of(const std::vector<CanPort::GivenUpFrame>& frames, const std::vector<uint64_t>& ours,
                       bool* unanswered = nullptr);
    void Single_Check(uint32_t now);
    void Resend_Single();
    void Send_Again(const Bloc_Envoi& out);
    bool resending_ = false;     // the block on its way sends again what was not confirmed
    bool resendWanted_ = false;  // send again at the next look, once the gap allows
    void Track_Block();
    // What an answer is to the block awaited: a confirmation of one of its bytes
    // not confirmed before, the same again (an answer to a frame sent again),
    // or nothing of it (an announcement, a keep-alive answer, a late answer to
    // an earlier frame, a write answered with another value).
    // Differs: a written byte answered with another value (it goes once more);
    // Held: answered so again once sent again, the device holds that value.
    enum class Confirmation { Foreign, Fresh, Again, Differs, Held };
    void Byte_Held(uint32_t address, uint8_t written, uint8_t held);
    Confirmation Confirm_Awaited(const TrameCAN& f);
    void Held_Once_Left();
    void Confirm_Byte(size_t i);
    void Fresh_Answer_Counted();
    void Awaited_Block_Done(int index);
    void Awaited_Frame_Taken(const TrameCAN& frame, uint64_t number);
    void Awaited_Given_Up(const std::vector<CanPort::GivenUpFrame>& frames, Link_Trouble why);
    void Want_Resend(Link_Trouble why);
    void Resend_Unconfirmed();
    void Block_Not_Written();
    bool Transfer_Running() const;
    ui::Node* Touch_Node(const std::string& key, const std::string& text, bool& created);
    void Put_Error_On_Top(const std::string& line);
    // A Read All or Write All (not an upgrade) runs: its bytes are counted.
    bool Counting_Transfer() const;
    // The bytes a request block asks of the selected device: the cells of a
    // read, the bytes of a write; 0 for any other block.
    uint32_t Request_Bytes(const Bloc_Envoi& block) const;
    bool Any_Transfer_Button_Yellow();
    bool Queue_Single(const std::array<uint8_t, 8>& data, bool checksum = true);
    bool Queue_Write_Block(uint8_t command, uint32_t address, int count, const Data_Buffer& data,
                           bool queue);
};

}  // namespace vrx
