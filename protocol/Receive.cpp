// The receive tick: drains the selected adapter, keeps the bus tree, hands the
// selected device's answers to the decoder and every frame to the page decoder.
#include <algorithm>

#include "protocol/DeviceKinds.h"
#include "protocol/Fields.h"
#include "protocol/Protocol.h"
#include "protocol/Text.h"

namespace vrx {

namespace {
bool Is_Name_Answer(const TrameCAN& f) {
    return f.Data[0] == 0 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] >= 24 && f.Data[3] <= 31;
}

// Answers of every device of a known kind (kinds 0..22 of any serial, and 240).
bool Is_Device_Answer_ID(uint32_t id) {
    if ((id & 0xFF000000u) != 0x18000000u) return false;
    const uint32_t kind = (id >> 16) & 0xFF;
    return kind <= 22 || kind == 240;
}

std::string Char_Of(uint8_t code) { return Device_To_Text(std::string(1, static_cast<char>(code))); }
}  // namespace

// A device's answer carries in byte 7 the checksum of bytes 0..6. A line of
// the serial adapter damaged by noise can still read as a frame: an answer
// whose checksum is wrong is not the device's word, and is dropped as if lost
// (the request goes again by the ring's rules).
bool Protocol::Answer_Damaged(const TrameCAN& f) const {
    if (f.DLC != 8 || (f.Flags & TrameCAN::REMOTE)) return false;
    const bool answer = (f.extended() && Is_Device_Answer_ID(f.ID)) || (Mode_11bit && f.ID == 0x11);
    return answer && f.Data[7] != Checksum_Trame(f);
}

bool Protocol::Read_Adapter_Frame(TrameCAN& frame) {
    const int r = Can.Read_CAN_Msg(frame);
    if (r == 2) frame = TrameCAN{};  // our own frame echoed back: routed with identifier 0
    return r == 1 || r == 2;
}

ui::Node* Protocol::Touch_Node(const std::string& key, const std::string& text, bool& created) {
    created = false;
    ui::TreeView& tree = Toolbox.tvwCANbus();
    ui::Node* node = tree.Nodes.Find(key);
    if (!node) {
        if (tree.Nodes.Count() >= MAX_TREE_NODES) {
            Add_Text_Debug("Bus tree full, no node for " + key);
            return nullptr;
        }
        node = tree.Nodes.Add("BUS", ui::tvwChild, key, text);
        if (!node) return nullptr;
        node->EnsureVisible();
        if (node->Index >= 0 && node->Index <= MAX_TREE_NODES) Bus_Devices[node->Index] = Bus_Device{key, 0, {}, {}, {}, 0};
        created = true;
    }
    if (node->Index >= 0 && node->Index <= MAX_TREE_NODES) Bus_Devices[node->Index].Missed = 0;
    node->Bold = true;
    node->Checked = true;
    return node;
}

void Protocol::Device_Node() {
    const TrameCAN& f = RX_Frame;
    const bool nameAnswer = Is_Name_Answer(f);
    if (!Is_Device_Answer_ID(f.ID) || (Transfer_Busy && !nameAnswer)) return;

    const uint32_t address = f.ID & 0xE7FFFFFFu;
    if (address != nodeTexts_.Address || Mode_11bit != nodeTexts_.Mode11) {
        nodeTexts_.Key = "ID" + std::to_string(address);
        nodeTexts_.Label = Device_Label(address);
        nodeTexts_.Address = address;
        nodeTexts_.Mode11 = Mode_11bit;
    }
    // Copies: what this frame's node work runs may meet another device's answer.
    const std::string key = nodeTexts_.Key;
    const std::string label = nodeTexts_.Label;
    ui::TreeView& tree = Toolbox.tvwCANbus();

    bool created = false;
    ui::Node* node = Touch_Node(key, label, created);
    if (!node) return;
    if (created) {
        Bus_Device& d = Bus_Devices[node->Index];
        d.Label = label;
        d.UserName = "(Name)";
        d.Name_Received = 0;
        const Program_Requests own(*this);  // the tree's name reads go on under an upgrade
        Send_Read_ID(0x10000000 + address, 0xF00018, 8);
    } else if (nameAnswer) {
        const int count = tree.Nodes.Count();
        for (int i = 1; i <= count && i <= MAX_TREE_NODES; ++i) {
            Bus_Device& d = Bus_Devices[i];
            // The node of this address, also when its label names a serial
            // number written since (the device answers where it answered).
            if (d.Label != label && d.Key != key) continue;
            const int cell = f.Data[3] - 24;  // 24 .. 31
            if (cell < 0 || cell > 7) continue;
            d.Name_Cells[size_t(cell)] = Char_Of(f.Data[6]);
            d.Name_Received = uint8_t(d.Name_Received | 1u << cell);
            if (d.Name_Received == 0xFF) {
                d.UserName.clear();
                for (const std::string& c : d.Name_Cells) d.UserName += c;
                if (ui::Node* n = tree.Nodes.Find(d.Key)) n->Text = d.Label + " / " + d.UserName;
            }
        }
    }

    // No automatic selection while an upgrade runs: it would blank the images
    // the upgrade relies on.
    if (tree.Nodes.Count() == 2 && !Device_Identified() && !AutoSelect_Done && !Upgrade_Running()) {
        AutoSelect_Done = true;
        tree.SelectedItem = node;
        node->BackColor = COLOR_GREEN;
        Toolbox.tvwCANbus_NodeClick(*node);
        // The selection emptied the ring, and the user-name read of the new node
        // with it: ask again.
        const ui::Node* selected = tree.Nodes.Find(key);
        if (selected && selected->Index >= 0 && selected->Index <= MAX_TREE_NODES &&
            Bus_Devices[selected->Index].UserName == "(Name)")
            Send_Read_ID(0x10000000 + address, 0xF00018, 8);
    }
}

// The user-name read of a device that is not the selected one is in flight:
// its target device (0 with the fixed request identifier: any device).
bool Protocol::Foreign_Name_Read(uint32_t& target) const {
    const TrameCAN& sent = Last_Sent_Head;
    if (!Wait_Answer || sent.Data[0] != 0 || sent.Data[1] != 0xF0 || sent.Data[2] != 0 || sent.Data[3] != 0x18)
        return false;
    if (sent.ID == 0x10) {
        target = 0;
        return true;
    }
    if (sent.ID < 0x10000000u || sent.ID == 0x10000000u + Adresse_Module) return false;
    target = sent.ID - 0x10000000u;
    return true;
}

// That read ends with any answer of its device that ends it: the last name
// byte, an error answer or an answer of its boot loader. The handshake is then
// released as the selected device's own end of block would.
void Protocol::Name_Read_Answer() {
    const TrameCAN& f = RX_Frame;
    uint32_t target = 0;
    if ((f.ID & 0xFF000000u) != 0x18000000u || !Foreign_Name_Read(target)) return;
    const uint32_t address = f.ID & 0xE7FFFFFFu;
    if (address == Adresse_Module || (target != 0 && address != target)) return;
    const bool last = f.Data[4] == 0 && f.Data[5] == 0;
    const bool ends = (f.Data[0] & 0x80) || (f.Data[0] & 0x3F) || (last && Is_Name_Answer(f));
    if (!ends) return;
    Single_Left_Answered();
    Release_Handshake();
}

void Protocol::Release_Handshake() {
    Wait_Answer = false;
    Ready_Next = true;
    Send_Next_File_Envoi(2);
}

void Protocol::Data_Acquisition_Node() {
    if (!QMS7_Option || RX_Frame.Flags == TrameCAN::EXTENDED || RX_Frame.ID != 17) return;
    bool created = false;
    Touch_Node("ID17", "QMS7", created);
}

void Protocol::Keypad_Node() {
    const TrameCAN& f = RX_Frame;
    // A CANopen boot-up message: standard identifier 0x700 + node (1..127), one byte 00.
    if (f.extended() || (f.Flags & TrameCAN::REMOTE) || f.DLC != 1 || f.Data[0] != 0 || f.ID < 0x701 || f.ID > 0x77F)
        return;
    PKP2600NodeID = static_cast<uint8_t>(f.ID & 0xFF);
    int32_t id = PKP2600NodeID;
    bool created = false;
    Touch_Node("ID" + std::to_string(f.ID), "Keypad Idx: 0x" + Long_To_Hex(id, 2), created);
}

void Protocol::Answer_Handling(bool& nullSeen) {
    const TrameCAN& f = RX_Frame;
    bool answered = false;
    if (Mode_11bit) {
        if (f.ID == 0x11) {
            Ident_Retries = 2;
            Decode_Answer(RX_Frame);
            answered = true;
        }
    } else if (f.ID == 0x18000000u + Adresse_Module) {
        Ident_Retries = 4;
        if (Is_Null_Trame(f)) {
            if (!nullSeen) Decode_Answer(RX_Frame);
            Add_Text_Debug("ACKnulRX" + Str(f.Data[6]) + Str(nullSeen ? -1 : 0));
            nullSeen = true;
            if (!Ready_Next || Wait_Answer) {
                Wait_Answer = false;
                Ready_Next = true;
                // A device acknowledges a reset with a null answer: the reset
                // awaited is answered, nothing timed out.
                if (Last_Sent_Head.Data[0] != 0x02 && !Show_Upgrade_Status()) {
                    ui::TextBox& wip = Toolbox.WorkInProgress();
                    wip.BackColor = COLOR_WIP_BUSY;
                    wip.Text = "Timeout write/read sequence";
                }
            }
        } else {
            Decode_Answer(RX_Frame);
        }
        answered = true;
    }
    if (answered) ++answersInTick_;
}

// The answer counter counts once for the whole tick: the box shows the same
// number as counting each answer in turn, for one change of its text.
void Protocol::Show_Answer_Count() {
    if (answersInTick_ == 0) return;
    ui::TextBox& counter = Toolbox.TB_debug();
    const double first = Leading_Number(counter.Text) + 1;
    bool wrapped = first > 32766;
    int32_t value = wrapped ? 0 : static_cast<int32_t>(first);
    for (int i = 1; i < answersInTick_; ++i) {
        wrapped = value >= 32766;
        value = wrapped ? 0 : value + 1;
    }
    answersInTick_ = 0;
    counter.Text = wrapped ? std::string("0") : Str(value);
}

void Protocol::Adapter_Lost(const std::string& why) {
    Add_Text_Debug("Adapter lost: " + why);
    BusOpen = false;
    Stop_Arrival_Watch();
    // The toolbox says what the transfer running did not write before it is dropped.
    Toolbox.Adapter_Lost(why);
    Clear_File_Envoi();
    Wait_Answer = false;
    Ready_Next = true;
    Img.Clear_Pending(0xF00000, PARAM_SIZE);
    Img.Clear_Pending(0x000000, MEM_SIZE);
}

// What the adapter gave up sends again only the request it belongs to: the
// block awaited (what the device has not confirmed of it) or the request
// followed until it left. A report of another frame (a page's own) changes
// neither.
void Protocol::Frames_Given_Up(const std::string& why, bool unanswered,
                               const std::vector<CanPort::GivenUpFrame>& frames) {
    Add_Text_Debug("Frames given up: " + why);
    // Frames given up unsure while the adapter answered (noise on its line made
    // its replies unsure) are no silence of the adapter.
    const bool noise = unanswered && std::any_of(frames.begin(), frames.end(), [](const CanPort::GivenUpFrame& g) { return g.noise; }) &&
                       std::all_of(frames.begin(), frames.end(), [](const CanPort::GivenUpFrame& g) { return !g.unanswered || g.noise; });
    const Link_Trouble trouble = noise        ? Link_Trouble::None
                                 : unanswered ? Link_Trouble::Adapter_Silent
                                              : Link_Trouble::Adapter_Refusing;
    Fates_Given_Up(frames, trouble);
    Awaited_Given_Up(frames, trouble);
    Single_Given_Up(frames, trouble, why);
}

namespace {
// One receive step (a 1 ms, arrival or 40 ms tick): the sends it chains (blocks
// started by the answers it decodes) share one budget, however long its other
// work takes. A step inside another is part of it.
struct Receive_Step {
    bool& active;
    bool& stretchSet;
    bool outer;
    Receive_Step(bool& a, bool& s) : active(a), stretchSet(s), outer(!a) {
        if (outer) stretchSet = false;
        active = true;
    }
    ~Receive_Step() {
        if (outer) active = stretchSet = false;
    }
};
}  // namespace

bool Protocol::Fast_Receive_Wanted() {
    // A device that went quiet is left to the 40 ms tick: no point looking every
    // millisecond for answers that do not come.
    const uint32_t now = Svc.clock->GetTickCount();
    const bool quiet = now - Last_Sent_Ms > FAST_RECEIVE_QUIET_MS && now - Last_Answer_Ms > FAST_RECEIVE_QUIET_MS;
    return Fast_Receive && BusOpen && Wait_Answer && !quiet;
}

void Protocol::Fast_Receive_Start() {
    const int fd = Svc.fds ? Can.Receive_Fd() : -1;
    if (fd < 0) {
        Stop_Arrival_Watch();
        LinkWindow.FastRX.Enabled = true;
        return;
    }
    if (watchedFd_ != fd) {
        Stop_Arrival_Watch();
        watchedFd_ = fd;
        arrivalHeld_ = false;
        Svc.fds->watch(fd, [this] { Receive_On_Arrival(); });
    }
    // What is already waiting is not news to the descriptor: look once now.
    if (!blockSending_) LinkWindow.FastRX.Enabled = true;
}

void Protocol::Stop_Arrival_Watch() {
    if (watchedFd_ < 0) return;
    if (Svc.fds) Svc.fds->unwatch(watchedFd_);
    watchedFd_ = -1;
    arrivalHeld_ = false;
}

void Protocol::Hold_Arrivals(bool on) {
    if (watchedFd_ < 0 || arrivalHeld_ == on) return;
    arrivalHeld_ = on;
    Svc.fds->setEnabled(watchedFd_, !on);
}

void Protocol::Receive_On_Arrival() {
    if (watchedFd_ < 0 || Can.Receive_Fd() != watchedFd_ || !Fast_Receive_Wanted()) {
        // Left to the 40 ms tick until the next block goes out.
        Stop_Arrival_Watch();
        return;
    }
    if (inReceiveTick_) {
        // A box opened inside a receive tick runs the event loop: the descriptor,
        // still readable, would call back without end. Polled until the next block.
        Stop_Arrival_Watch();
        LinkWindow.FastRX.Enabled = true;
        return;
    }
    const uint64_t now = Svc.clock->Micros();
    if (now - lastReceiveStepUs_ < ARRIVAL_STEP_GAP_US) {
        // Frames keep coming (a flood, or a long block's answers): one look a
        // millisecond is enough; the timer takes it and watches again.
        Hold_Arrivals(true);
        LinkWindow.FastRX.Enabled = true;
        return;
    }
    lastReceiveStepUs_ = now;
    Receive_Step step(receiveStep_, stretchSetInStep_);
    Continue_Block();
    AskCANBufferTimer_Timer();
    // A tick that hit its cap leaves frames the descriptor may not announce again.
    if (lastTickCount_ >= RX_MaxPerTick) LinkWindow.FastRX.Enabled = true;
}

void Protocol::Fast_Receive_Tick() {
    Receive_Step step(receiveStep_, stretchSetInStep_);
    // The rest of a long block first.
    Continue_Block();
    if (!Fast_Receive_Wanted()) {
        if (!blockSending_) LinkWindow.FastRX.Enabled = false;
        Stop_Arrival_Watch();
        return;
    }
    const bool watched = watchedFd_ >= 0 && Can.Receive_Fd() == watchedFd_;
    lastReceiveStepUs_ = Svc.clock->Micros();
    AskCANBufferTimer_Timer();
    if (!watched || watchedFd_ < 0) return;
    // Arrivals wake the receive work from here on; the timer stays for the block's pacing.
    Hold_Arrivals(false);
    if (!blockSending_ && lastTickCount_ < RX_MaxPerTick) LinkWindow.FastRX.Enabled = false;
}

void Protocol::AskCANBufferTimer_Timer() {
    // One receive tick at a time: a box opened inside it lets the other timer run.
    if (!BusOpen || inReceiveTick_) return;
    inReceiveTick_ = true;
    Receive_Step step(receiveStep_, stretchSetInStep_);
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{inReceiveTick_};
    RX_Tick_Count += 1;
    int count = 0;
    bool nullSeen = false;
    TrameCAN frame;
    bool got = Read_Adapter_Frame(frame);
    while (got && count < RX_MaxPerTick) {
        ++count;
        RX_Frame = frame;
        Bus_Bits += static_cast<int32_t>(TrameCAN_Bits(RX_Frame));
        if (Answer_Damaged(RX_Frame)) {
            // Damage on the line all the same: the answer is lost.
            ++answersDamaged_;
            damagedAnswerMs_ = Svc.clock->GetTickCount();
            Add_Text_Debug("Answer dropped, checksum wrong: ID " + Long_To_Hex(int32_t(RX_Frame.ID), 8) + " H" +
                           Long_To_Hex(RX_Frame.Data[1] * 65536 + RX_Frame.Data[2] * 256 + RX_Frame.Data[3], 6));
            if (count < RX_MaxPerTick) got = Read_Adapter_Frame(frame);
            continue;
        }
        Device_Node();
        Name_Read_Answer();
        if (!Transfer_Busy) {
            Data_Acquisition_Node();
            Keypad_Node();
        }
        Answer_Handling(nullSeen);
        if (!Transfer_Busy) {
            auto it = PageDecoders.find(DeviceKind);
            if (it != PageDecoders.end() && it->second) it->second();
            if (MasterMode && DCDC_Decoder) DCDC_Decoder();
        }
        if (count < RX_MaxPerTick) got = Read_Adapter_Frame(frame);
    }
    Show_Answer_Count();
    // A name read whose last answer was lost holds the ring only for a while.
    uint32_t target = 0;
    if (Foreign_Name_Read(target) && Svc.clock->GetTickCount() - Last_Sent_Ms >= NAME_READ_TIMEOUT_MS) {
        Add_Text_Debug("Name read timeout");
        Release_Handshake();
    }
    // So does a read of the selected device that no transfer follows (the
    // identification, the keep-alive, cells asked again) whose end of block was
    // lost: once the adapter has taken it, the device answered, and nothing
    // more came for the resend gap, what waits behind it goes. Left waiting, it held the ring
    // until the identification time-out said a device "not identified" that
    // had just been identified; the cells whose answers were lost are asked again.
    const bool readEndLost = [&] {
        if (!Wait_Answer || blockSending_ || awaited_.Tracked || single_.Active || Upgrade_Running()) return false;
        const TrameCAN& head = Last_Sent_Head;
        TrameCAN own;
        Set_Request_Header(own);
        if (head.ID != own.ID || head.Flags != own.Flags || head.DLC != 8 || head.Data[0] != 0) return false;
        // The device answered since it was sent (a device silent throughout is
        // the identification time-out's to say), and nothing more came for the gap.
        if (static_cast<int32_t>(Last_Answer_Ms - Last_Sent_Ms) < 0) return false;
        return Svc.clock->GetTickCount() - Last_Answer_Ms >= Resend_Gap_Ms();
    }();
    if (readEndLost) {
        Add_Text_Debug("Read end lost, send next");
        Release_Handshake();
    }
    std::string why;
    if (Can.Adapter_Lost(why)) {
        Adapter_Lost(why);
        return;
    }
    bool unanswered = false;
    if (Can.Frames_Given_Up(why, unanswered, givenUp_)) Frames_Given_Up(why, unanswered, givenUp_);
    Resend_Check();
    lastTickCount_ = count;
    Toolbox.LabelReceivedMsg().Caption = count >= RX_MaxPerTick ? std::string("Too much CANmsg") : Str(count);
    Add_Text_Debug("Nb msg Read: " + Str(count));
    if (After_Receive_Tick) After_Receive_Tick();
}

}  // namespace vrx
