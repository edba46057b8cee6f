// The send ring: blocks of request frames queued by the builders and sent one
// block at a time, each after the device acknowledged the previous one. A long
// block goes out over several turns of the event loop, never busy-waiting
// more than SEND_TURN_BUDGET_US in one.
#include "protocol/Protocol.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <set>

namespace vrx {

namespace {
int16_t Next_Slot(int16_t i) { return static_cast<int16_t>(i >= RING_SIZE - 1 ? 0 : i + 1); }
}  // namespace

// A block packs only when every frame, and every unused one, comes back
// exactly as it was.
bool Send_Ring::Pack(const Bloc_Envoi& block, Packed_Write& out) {
    const int count = block.Count;
    if (count < 1 || count > MAX_BLOCK_FRAMES) return false;
    static const TrameCAN blank{};
    if (!(block.Trames[0] == blank)) return false;
    const TrameCAN& first = block.Trames[1];
    for (int k = 1; k <= count; ++k)
        if (!(block.Trames[k] == Protocol::Write_Block_Frame(first, k, count, block.Trames[k].Data[6]))) return false;
    for (int k = count + 1; k <= MAX_BLOCK_FRAMES; ++k)
        if (!(block.Trames[k] == blank)) return false;
    out.First = first;
    out.Count = block.Count;
    for (int k = 1; k <= count; ++k) out.Bytes[k - 1] = block.Trames[k].Data[6];
    return true;
}

void Send_Ring::Unpack(const Packed_Write& in, Bloc_Envoi& out) {
    out = Bloc_Envoi{};
    out.Count = in.Count;
    for (int k = 1; k <= in.Count; ++k) out.Trames[k] = Protocol::Write_Block_Frame(in.First, k, in.Count, in.Bytes[k - 1]);
}

void Send_Ring::put(size_t i, const Bloc_Envoi& block) {
    Slot& slot = slots_.at(i);
    Packed_Write packed;
    slot.packed = Pack(block, packed);
    if (slot.packed) {
        if (!slot.write) slot.write = std::make_unique<Packed_Write>();
        *slot.write = packed;
        return;
    }
    if (!slot.whole) slot.whole = std::make_unique<Bloc_Envoi>();
    *slot.whole = block;
}

void Send_Ring::copy_out(size_t i, Bloc_Envoi& out) const {
    const Slot& slot = slots_.at(i);
    if (slot.packed)
        Unpack(*slot.write, out);
    else
        out = slot.whole ? *slot.whole : Bloc_Envoi{};
}

int16_t Protocol::File_Envoi_Level() const {
    int level = Ring_Write - Ring_Read;
    if (level < 0) level += RING_SIZE;
    return static_cast<int16_t>(level);
}

bool Protocol::Counting_Transfer() const { return (Transfer_Busy || ReadWrite_Flag) && !Upgrade_Running(); }

void Protocol::Start_Transfer_Progress() {
    Transfer_Asked = 0;
    Transfer_Confirmed = 0;
    Update_BufferBar();
}

uint32_t Protocol::Request_Bytes(const Bloc_Envoi& block) const {
    if (block.Count < 1) return 0;
    const TrameCAN& head = block.Trames[1];
    TrameCAN own;
    Set_Request_Header(own);
    if (head.ID != own.ID || head.Flags != own.Flags || head.DLC != 8) return 0;
    switch (head.Data[0]) {
    case 0: return uint32_t(std::max(1, head.Data[4] * 256 + head.Data[5]));
    case 1: case 5: return block.Count;
    default: return 0;
    }
}

void Protocol::Update_BufferBar() {
    ui::ProgressBar& bar = Toolbox.BufferBar();
    if (BusOpen && Counting_Transfer() && Transfer_Asked > 0) {
        // What the device confirmed of what the run asked, moving with each
        // confirmation (the ring's level says nothing of a run whose blocks
        // wait for a slow line one at a time).
        const int asked = int(std::min<uint32_t>(Transfer_Asked, INT32_MAX));
        const int confirmed = int(std::min(Transfer_Confirmed, Transfer_Asked));
        if (bar.Max != asked) {
            bar.Value = 0;
            bar.Max = asked;
        }
        bar.Value = confirmed;
        bar.ToolTipText = std::to_string(confirmed) + " of " + std::to_string(asked) + " bytes confirmed by the device";
        return;
    }
    if (bar.Max != RING_SIZE - 1) {
        bar.Max = RING_SIZE - 1;
        bar.ToolTipText = "";
    }
    // Nothing moves on a closed bus.
    const int level = BusOpen ? File_Envoi_Level() : 0;
    if (bar.Max >= level) bar.Value = level;
}

// Queues a block and pumps. A full ring refuses the block: an unsent block is
// never overwritten.
bool Protocol::Add_File_Envoi(const Bloc_Envoi& block) {
    if (Next_Slot(Ring_Write) == Ring_Read) {
        Add_Text_Debug("Send buffer full, block refused");
        return false;
    }
    File_Envoi.put(static_cast<size_t>(Ring_Write), block);
    pollSlot_[static_cast<size_t>(Ring_Write)] = Polling_Queued();
    // What a Read All or Write All asks (the program's own polling meanwhile is none of it).
    if (Counting_Transfer() && !Polling_Queued()) Transfer_Asked += Request_Bytes(block);
    queuedMsSlot_[static_cast<size_t>(Ring_Write)] = Svc.clock->GetTickCount();
    Update_BufferBar();
    Ring_Write = Next_Slot(Ring_Write);
    ++queuedSeq_;
    Send_Next_File_Envoi(0);
    return true;
}

// The later of when the block was queued and when the ring last moved.
uint32_t Protocol::Waiting_Since_Ms(uint32_t queuedMs) const {
    if (!ringMoved_) return queuedMs;
    return static_cast<int32_t>(ringMovedMs_ - queuedMs) > 0 ? ringMovedMs_ : queuedMs;
}

void Protocol::Send_Next_File_Envoi(int mode) {
    if (blockSending_) return;  // the block on its way goes out first
    const bool empty = File_Envoi_Empty();
    // A request the adapter refused or gave up goes again before anything behind it.
    if (empty || Wait_Answer || (mode != 1 && !Ready_Next) || Request_Held()) return;
    blockSeq_ = queuedSeq_ - uint64_t(File_Envoi_Level()) + 1;
    File_Envoi.copy_out(static_cast<size_t>(Ring_Read), blockOut_);
    blockPolling_ = pollSlot_[static_cast<size_t>(Ring_Read)];
    blockWaitingSinceMs_ = Waiting_Since_Ms(queuedMsSlot_[static_cast<size_t>(Ring_Read)]);
    Last_Sent_Head = blockOut_.Trames[1];
    Last_Sent_Ms = Svc.clock->GetTickCount();
    resending_ = false;
    Track_Block();
    const TrameCAN& first = blockOut_.Trames[1];
    if (first.Data[0] == 1 && first.Data[1] == 0xF0) Ready_Next = false;
    blockSending_ = true;
    blockNext_ = 1;
    blockMode_ = mode;
    // The spacing holds from the previous frame, even of another block; a
    // block never starts behind its pace.
    nextFrameDueUs_ = std::max(nextFrameDueUs_, Svc.clock->Micros());
    Continue_Block();
}

// The frames of a block leave 110 us apart (2 ms more after each frame but the
// last to a device in boot mode on the fixed request identifier). A turn sends
// for SEND_TURN_BUDGET_US at most; a frame not due within it waits for the
// next 1 ms tick, and a block that fell behind by a tick catches up at once.
void Protocol::Continue_Block() {
    if (!blockSending_) return;
    // Calls with no pause between them (two timers of the same turn) share one
    // budget, and so do all the calls of one receive step (blocks chained by
    // the answers it decodes), however long its other work takes.
    const uint64_t start = Svc.clock->Micros();
    if (start - lastSendEndUs_ > SEND_TURN_GAP_US && !stretchSetInStep_) busyStretchStartUs_ = start;
    if (receiveStep_) stretchSetInStep_ = true;
    const uint64_t turnStart = busyStretchStartUs_;
    struct Mark {
        Protocol& p;
        ~Mark() { p.lastSendEndUs_ = p.Svc.clock->Micros(); }
    } mark{*this};
    Can.CAN_Result = 1;
    bool sent = false;
    while (blockNext_ <= blockOut_.Count && Can.CAN_Result == 1) {
        const uint64_t now = Svc.clock->Micros();
        // The turn is over once its time is spent, waiting or sending (an
        // adapter may hold a send until it has room), or when the next frame
        // is not due before it ends.
        const bool spent = sent && now - turnStart >= SEND_TURN_BUDGET_US;
        if (spent || (now < nextFrameDueUs_ && nextFrameDueUs_ - turnStart > SEND_TURN_BUDGET_US)) {
            LinkWindow.FastRX.Enabled = true;
            if (Fast_Receive && BusOpen) Fast_Receive_Start();
            return;
        }
        // An adapter still holding earlier frames is not waited for: the block
        // goes on when its acknowledgements arrive, or at the next 1 ms tick.
        if (!Can.Send_Ready()) {
            LinkWindow.FastRX.Enabled = true;
            if (Fast_Receive && BusOpen) Fast_Receive_Start();
            return;
        }
        if (now < nextFrameDueUs_) Svc.clock->BusyWait(static_cast<uint32_t>(nextFrameDueUs_ - now));
        const int i = blockNext_++;
        const TrameCAN& frame = blockOut_.Trames[i];
        Can.Send_CAN_Msg(frame);
        if (Can.CAN_Result == 1) {
            // The adapter's number of the frame: what it says of that frame
            // (acknowledged, given up) is what it says of this request.
            const uint64_t number = Can.Last_Send_Number();
            const uint32_t handed = Svc.clock->GetTickCount();
            if (single_.Active) {
                // A reset or "SWAPBOOT": the adapter itself never sends it again on a reply it is not sure of.
                if (!single_.Blind) Can.Send_Once(number);
                single_.Frames.push_back(number);
                single_.Handed_Ms = handed;
                Fate_Handed(number);
            } else if (awaited_.Tracked) {
                Awaited_Frame_Taken(frame, number);
                awaited_.Handed_Ms = handed;
                Fate_Handed(number);
            }
        }
        sent = true;
        Wait_Answer = true;
        if (awaited_.Tracked) awaited_.Moved_Ms = Svc.clock->GetTickCount();
        Bus_Bits += static_cast<int32_t>(TrameCAN_Bits(frame));
        // A frame handed to the adapter is no progress of an upload: the answer
        // of the device to it is (Decode_Answer).
        const uint64_t sentAt = Svc.clock->Micros();
        if (i + 1 < blockOut_.Count && Toolbox.Shape_BootMode().FillColor == COLOR_GREEN && Fixed_Request_ID)
            nextFrameDueUs_ = sentAt + BOOT_FIXED_ID_PAUSE_US + FRAME_SPACING_US;
        else {
            const uint64_t floor = sentAt + FRAME_SPACING_US;
            nextFrameDueUs_ = std::max(nextFrameDueUs_ + FRAME_SPACING_US,
                                       floor > SEND_CATCH_UP_US ? floor - SEND_CATCH_UP_US : 0);
        }
    }
    blockSending_ = false;
    const bool again = resending_;
    resending_ = false;
    if (Can.CAN_Result == 1) {
        if (!again) Ring_Read = Next_Slot(Ring_Read);
        if (single_.Active) {
            // Taken by the adapter: it has left once the adapter acknowledged
            // its frames (or the device answered it).
            single_.Handed = true;
            single_.Taken = true;
            if (!Single_Pending()) Single_Left();
        } else {
            leftSeq_ = std::max(leftSeq_, blockSeq_);
        }
        if (Fast_Receive && BusOpen) Fast_Receive_Start();
    } else {
        Add_Text_Debug("Erreur API : " + Str(Can.CAN_Result));
        const bool refused = Can.TypeCable != CanAdapters::LAWICEL || Can.CAN_Result == LawicelApi::CANUSB_ERR_TX_FULL;
        if (refused && (awaited_.Tracked || single_.Active)) fates_.Last = Fate::Refused;
        if (awaited_.Tracked) {
            // The block is followed by what the device confirms of it: what the
            // adapter did not take is sent again from there.
            if (!again) Ring_Read = Next_Slot(Ring_Read);
            Want_Resend(refused ? Link_Trouble::Adapter_Refusing : Link_Trouble::None);
            if (Fast_Receive && BusOpen) Fast_Receive_Start();
        } else if (single_.Active) {
            // Any other request the adapter did not take goes again, whole.
            if (!again) Ring_Read = Next_Slot(Ring_Read);
            single_.Handed = false;
            if (refused) Trouble = Link_Trouble::Adapter_Refusing;
            if (Fast_Receive && BusOpen) Fast_Receive_Start();
        }
    }
    Update_BufferBar();
}

// Read All, Write All, or an upgrade moving its code, data or boot (not while
// it waits for the device to enter its boot loader or report its checksum).
bool Protocol::Transfer_Running() const {
    if (Transfer_Busy || ReadWrite_Flag) return true;
    if (!Upgrade_Running()) return false;
    switch (FW_State) {
    case 1: case 2: case 3: case 5: case 30: case 31: case 32: return true;
    default: return false;
    }
}

bool Protocol::Awaiting_Confirmation() const {
    return awaited_.Tracked && awaited_.Left > 0 && (Transfer_Running() || !awaited_.Read);
}

// Follows the block just taken from the ring when it is a write of the
// selected device, or a read of a transfer: its bytes, none confirmed yet. A
// read outside a transfer, or the program's own polling while one runs (a
// keep-alive, an identification), keeps the plain handshake: the
// identification time-out looks after it.
void Protocol::Track_Block() {
    Awaited_Block& a = awaited_;
    a.Tracked = false;
    resendWanted_ = false;
    // The request before, taken and acknowledged by the adapter (the ring
    // holds until then): it has left.
    if (single_.Active) Single_Left();
    Fates_Restart(true);
    if (blockOut_.Count < 1) return;
    const TrameCAN& head = blockOut_.Trames[1];
    TrameCAN own;
    Set_Request_Header(own);
    const uint8_t command = head.Data[0];
    if (head.ID != own.ID || head.Flags != own.Flags || head.DLC != 8 || !(command == 0 || command == 1 || command == 5) ||
        (command == 0 && (!Transfer_Running() || blockPolling_))) {
        Follow_Single(blockSeq_);
        single_.Polling = command == 0 && blockPolling_;
        return;
    }
    a.Read = command == 0;
    a.First = uint32_t(head.Data[1]) << 16 | uint32_t(head.Data[2]) << 8 | head.Data[3];
    a.Count = a.Read ? std::max(1, head.Data[4] * 256 + head.Data[5]) : blockOut_.Count;
    a.Left = a.Count;
    a.Read_Ends.assign(1, a.Count);
    a.Confirmed.assign(static_cast<size_t>(a.Count), false);
    a.Differ.assign(static_cast<size_t>(a.Count), 0);
    a.Differ_Frame.assign(static_cast<size_t>(a.Count), 0);
    a.Differ_Value.assign(static_cast<size_t>(a.Count), 0);
    a.Frames.clear();
    a.Block = blockOut_;
    const uint32_t now = Svc.clock->GetTickCount();
    a.Moved_Ms = now;
    a.Progress_Ms = blockWaitingSinceMs_;
    a.Resent_Ms = a.Handed_Ms = now;
    a.Resent_Since_Progress = false;
    a.Damage_Seen = Line_Damage();
    a.Copy_Ms = now;
    a.Damaged_At_Copy = answersDamaged_;
    a.Tracked = true;
}

// An answer of the device is a confirmation of a byte of the block awaited
// when it carries what that byte's frame asked: a written byte is confirmed by
// the answer at its address carrying the value written, with the remaining
// count its frame asks for; a cell read by the answer at its address with the
// remaining count of the read (the same for the read and for what is sent
// again of it, which ends where the read ends).
// A written byte answered so with another value is sent once more: that first
// answer may be a late or unasked one crossing a lost frame. Answered so again
// once sent again, the value is the device's word: the byte is answered, and
// the difference said.
Protocol::Confirmation Protocol::Confirm_Awaited(const TrameCAN& f) {
    Awaited_Block& a = awaited_;
    if (!a.Tracked) return Confirmation::Foreign;
    const uint32_t address = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
    if (address < a.First || address - a.First >= uint32_t(a.Count)) return Confirmation::Foreign;
    const size_t i = address - a.First;
    const int remaining = f.Data[4] * 256 + f.Data[5];
    if (a.Read) {
        // The remaining count of the read, or of a read of cells asked again, each ending where its run ends.
        const int end = int(i) + 1 + remaining;
        if (std::find(a.Read_Ends.begin(), a.Read_Ends.end(), end) == a.Read_Ends.end()) return Confirmation::Foreign;
    } else {
        const TrameCAN& sent = a.Block.Trames[i + 1];
        if (remaining != std::max(1, sent.Data[4] * 256 + sent.Data[5]) - 1) return Confirmation::Foreign;
        if (f.Data[6] != sent.Data[6]) {
            if (a.Confirmed[i]) return Confirmation::Foreign;  // late, and of no matter now
            // Held only once the frame sent once more has left: an answer before
            // that (the device announcing itself) is no answer to it.
            if (a.Differ[i] >= 2 && Can.Send_Pending(a.Differ_Frame[i])) {
                // Its frame sent once more is taken but not known to have left: an
                // answer after it counts once the adapter is done with it.
                a.Differ[i] = 3;
                a.Differ_Value[i] = f.Data[6];
                return Confirmation::Differs;
            }
            if (a.Differ[i] < 2) {
                a.Differ[i] = std::max<uint8_t>(a.Differ[i], 1);
                // Once nothing more of the block is to come, it goes at once.
                bool last = true;
                for (size_t j = i + 1; j < a.Confirmed.size() && last; ++j) last = a.Confirmed[j];
                if (last || remaining == 0) Want_Resend(Link_Trouble::None);
                return Confirmation::Differs;
            }
            Confirm_Byte(i);
            Byte_Held(address, sent.Data[6], f.Data[6]);
            return Confirmation::Held;
        }
    }
    if (a.Confirmed[i]) return Confirmation::Again;
    Confirm_Byte(i);
    return Confirmation::Fresh;
}

// Byte `i` of the block awaited confirmed: the block moved, and what kept it
// from progress is over.
void Protocol::Confirm_Byte(size_t i) {
    Awaited_Block& a = awaited_;
    a.Confirmed[i] = true;
    --a.Left;
    a.Moved_Ms = a.Progress_Ms = Svc.clock->GetTickCount();
    Ring_Moved();
    a.Resent_Since_Progress = false;
    Trouble = Link_Trouble::None;
}

// A frame of the block awaited the adapter took: followed by its number; a
// byte answered otherwise goes "once more" with it.
void Protocol::Awaited_Frame_Taken(const TrameCAN& frame, uint64_t number) {
    Awaited_Block& a = awaited_;
    a.Frames.push_back(number);
    if (a.Read || !resending_) return;
    const uint32_t address = uint32_t(frame.Data[1]) << 16 | uint32_t(frame.Data[2]) << 8 | frame.Data[3];
    if (address < a.First || address - a.First >= uint32_t(a.Count)) return;
    const size_t i = address - a.First;
    if (a.Differ[i] == 0 || a.Confirmed[i]) return;
    a.Differ[i] = 2;
    a.Differ_Frame[i] = number;
}

// Frames of the block awaited the adapter gave up: what the device has not
// confirmed of it goes again, and a byte answered otherwise whose once more was
// among them has not gone once more when it was surely not sent. Given up
// unanswered (its fate unknown, it may never have reached the device), it has
// gone only if the device answered it while it was out (3); an answer after
// that may be another's (the device announcing itself carries its code
// checksum at HF00014 with no count left, as that cell's write is answered),
// and so may one of that shape while it was out: it goes once more again.
// A report of other frames changes nothing.
void Protocol::Awaited_Given_Up(const std::vector<CanPort::GivenUpFrame>& frames, Link_Trouble why) {
    Awaited_Block& a = awaited_;
    if (!a.Tracked || !Any_Of(frames, a.Frames)) return;
    Want_Resend(why);
    for (size_t i = 0; i < a.Differ.size(); ++i) {
        if (a.Differ[i] < 2) continue;
        const TrameCAN& sent = a.Block.Trames[i + 1];
        const bool announced = a.First + uint32_t(i) == ANNOUNCED_CELL && std::max(1, sent.Data[4] * 256 + sent.Data[5]) == 1;
        for (const CanPort::GivenUpFrame& g : frames)
            if (g.number != 0 && g.number == a.Differ_Frame[i] && (!g.unanswered || a.Differ[i] == 2 || announced))
                a.Differ[i] = 1;
    }
}

// A byte answered otherwise after its frame sent once more was taken: once the
// adapter is done with that frame (carried, or given up with its fate unknown:
// the device answered after it was taken), the answer is the device's word.
// Given up as surely not sent, or unsure of an answer that may be another's,
// it went back to 1 (Awaited_Given_Up), and the report comes before this look.
void Protocol::Held_Once_Left() {
    Awaited_Block& a = awaited_;
    if (!a.Tracked || a.Read) return;
    for (size_t i = 0; i < a.Differ.size(); ++i) {
        if (a.Differ[i] != 3 || a.Confirmed[i] || Can.Send_Pending(a.Differ_Frame[i])) continue;
        const uint32_t address = a.First + uint32_t(i);
        Confirm_Byte(i);
        Byte_Held(address, a.Block.Trames[i + 1].Data[6], a.Differ_Value[i]);
        Fresh_Answer_Counted();
        if (a.Left == 0) {
            Awaited_Block_Done(int(address & 0xFFFF));
            return;
        }
    }
}

void Protocol::Want_Resend(Link_Trouble why) {
    if (why != Link_Trouble::None) Trouble = why;
    if (awaited_.Tracked && awaited_.Left > 0) resendWanted_ = true;
}

uint32_t Protocol::Reply_Time_Ms() {
    const auto reply = Can.Reply_Time().count();
    return reply <= 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(reply, 60000));
}

uint32_t Protocol::Copy_Gap_Ms() { return 2 * Reply_Time_Ms(); }

uint32_t Protocol::Resend_Gap_Ms() { return RESEND_GAP_MS + Copy_Gap_Ms(); }

void Protocol::Resend_Check() {
    if (BusOpen) Fates_Look();
    if (BusOpen) Held_Once_Left();
    if (BusOpen && single_.Active) Single_Check(Svc.clock->GetTickCount());
    if (!BusOpen || !Awaiting_Confirmation()) {
        resendWanted_ = false;
        return;
    }
    const uint32_t now = Svc.clock->GetTickCount();
    Awaited_Block& a = awaited_;
    // Outside a transfer (whose own stall limit ends it), a write nobody
    // confirms for the stall limit is given up and said.
    if (!Transfer_Running() && now - a.Progress_Ms >= Stall_Limit_Ms) {
        Block_Not_Written();
        return;
    }
    if (blockSending_) return;  // the block, or what is sent again of it, is on its way
    // The device answered the last copy, an answer of it damaged on the
    // adapter's line (its checksum wrong, dropped): the copy's round trip took
    // that long. Once its last frame has had as long and its answers stopped
    // for the resend gap, what is missing goes again now, not after the reply
    // time a copy's answers are otherwise given.
    if (answersDamaged_ != a.Damaged_At_Copy) {
        const uint32_t took = damagedAnswerMs_ - a.Copy_Ms;
        if (now - std::max(a.Moved_Ms, damagedAnswerMs_) >= RESEND_GAP_MS && now - a.Handed_Ms >= took + RESEND_GAP_MS) {
            Resend_Unconfirmed();
            return;
        }
    }
    // Nothing of it confirmed for a while: the device did not get it, or its
    // answers were lost.
    const uint32_t gap = Resend_Gap_Ms();
    if (now - a.Moved_Ms >= std::max(BLOCK_RESEND_MS, gap)) resendWanted_ = true;
    // The adapter's line was damaged since its last copy went, and its answers
    // stopped: the frame was carried, but an answer may have been lost on that
    // line. Asked again at the resend gap rather than after the long silence.
    if (Line_Damage() != a.Damage_Seen && now - a.Moved_Ms >= std::max(RESEND_GAP_MS, Copy_Gap_Ms()))
        resendWanted_ = true;
    if (!resendWanted_) return;
    // The answer to the copy that went last may still be on its way: an answer
    // to any copy confirms what it carries.
    if (now - a.Handed_Ms < Copy_Gap_Ms()) return;
    if (a.Resent_Since_Progress && now - a.Resent_Ms < gap) return;
    Resend_Unconfirmed();
}

// Sends again the frames of the block awaited whose bytes the device has not
// confirmed (a read: from its first cell not received), in order.
void Protocol::Resend_Unconfirmed() {
    Awaited_Block& a = awaited_;
    resendWanted_ = false;
    const uint32_t now = Svc.clock->GetTickCount();
    a.Resent_Ms = a.Moved_Ms = a.Handed_Ms = now;
    a.Resent_Since_Progress = true;
    a.Damage_Seen = Line_Damage();
    a.Copy_Ms = now;
    a.Damaged_At_Copy = answersDamaged_;
    Bloc_Envoi out;
    int firstMissing = 0;
    while (firstMissing < a.Count && a.Confirmed[static_cast<size_t>(firstMissing)]) ++firstMissing;
    if (a.Read) {
        // Only the cells not confirmed, a read for each run of them (the last
        // one up to the block's end when the runs are more than a block holds).
        int n = 0;
        for (int i = firstMissing; i < a.Count;) {
            int end = i + 1;
            while (end < a.Count && !a.Confirmed[static_cast<size_t>(end)]) ++end;
            if (n + 1 == int(out.Trames.size()) - 1) end = a.Count;
            TrameCAN f = a.Block.Trames[1];
            const uint32_t address = a.First + uint32_t(i);
            const int count = end - i;
            f.Data[1] = uint8_t(address >> 16);
            f.Data[2] = uint8_t(address >> 8);
            f.Data[3] = uint8_t(address);
            f.Data[4] = uint8_t(count >> 8);
            f.Data[5] = uint8_t(count);
            f.Data[7] = Checksum_Trame(f);
            out.Trames[static_cast<size_t>(++n)] = f;
            if (std::find(a.Read_Ends.begin(), a.Read_Ends.end(), end) == a.Read_Ends.end()) a.Read_Ends.push_back(end);
            i = end;
            while (i < a.Count && a.Confirmed[static_cast<size_t>(i)]) ++i;
        }
        out.Count = static_cast<uint8_t>(n);
    } else {
        int n = 0;
        for (int k = 1; k <= a.Block.Count; ++k)
            if (!a.Confirmed[static_cast<size_t>(k - 1)]) out.Trames[++n] = a.Block.Trames[k];
        out.Count = static_cast<uint8_t>(n);
    }
    Add_Text_Debug("Sent again: " + Str(a.Left) + " byte(s) from H" + Long_To_Hex(int32_t(a.First + uint32_t(firstMissing)), 6));
    Ready_Next = false;
    Send_Again(out);
}

// Puts `out` on its way again in place of the block it repeats (the ring has
// moved past that one already).
void Protocol::Send_Again(const Bloc_Envoi& out) {
    blockOut_ = out;
    blockSending_ = true;
    resending_ = true;
    blockNext_ = 1;
    Wait_Answer = true;
    Last_Sent_Ms = Svc.clock->GetTickCount();
    nextFrameDueUs_ = std::max(nextFrameDueUs_, Svc.clock->Micros());
    Continue_Block();
}

namespace {
bool Is_Swap_Boot(const TrameCAN& f) {
    static const char WORD[] = "SWAPBOOT";
    for (int i = 0; i < 8; ++i)
        if (f.Data[i] != uint8_t(WORD[i])) return false;
    return true;
}

// What a request without an address is, for the lines that name it.
std::string Command_Name(const TrameCAN& f) {
    if (Is_Swap_Boot(f)) return "the boot swap";
    switch (f.Data[0]) {
    case 2: return "the reset";
    case 3: return "the zone erase";
    case 4: return "the checksum question";
    case 8: return "the boot probe";
    default: return {};
    }
}
}  // namespace

void Protocol::Follow_Single(uint64_t seq) {
    Single_Request& s = single_;
    s = Single_Request{};
    s.Active = true;
    s.Seq = seq;
    s.Block = blockOut_;
    // A reset or "SWAPBOOT" given up unanswered may have reached the device:
    // it goes once, never repeated blindly.
    s.Blind = !Is_Swap_Boot(blockOut_.Trames[1]) && blockOut_.Trames[1].Data[0] != 2;
    s.Since_Ms = Svc.clock->GetTickCount();
    s.Waiting_Ms = blockWaitingSinceMs_;
}

void Protocol::Ring_Moved() {
    ringMoved_ = true;
    ringMovedMs_ = Svc.clock->GetTickCount();
}

void Protocol::Single_Left() {
    if (!single_.Active) return;
    single_.Active = false;
    leftSeq_ = std::max(leftSeq_, single_.Seq);
    // The adapter carried it: whatever it refused before is over.
    Trouble = Link_Trouble::None;
}

bool Protocol::Any_Of(const std::vector<CanPort::GivenUpFrame>& frames, const std::vector<uint64_t>& ours,
                      bool* unanswered) {
    bool any = false;
    for (const CanPort::GivenUpFrame& g : frames) {
        if (g.number == 0 || std::find(ours.begin(), ours.end(), g.number) == ours.end()) continue;
        any = true;
        if (unanswered && g.unanswered) *unanswered = true;
    }
    return any;
}

bool Protocol::Single_Pending() const {
    for (uint64_t number : single_.Frames)
        if (Can.Send_Pending(number)) return true;
    return false;
}

// What the adapter gave up of the request followed: one of its own frames, or
// nothing of it (a report of another frame leaves it as it is).
void Protocol::Single_Given_Up(const std::vector<CanPort::GivenUpFrame>& frames, Link_Trouble why,
                               const std::string& report) {
    Single_Request& s = single_;
    bool unanswered = false;
    if (!s.Active || !Any_Of(frames, s.Frames, &unanswered)) return;
    Trouble = why;
    if (unanswered && !s.Blind && s.Handed && !blockSending_) {
        // Its fate is unknown: it is not sent again, and the device's answer may
        // still say that it left.
        Add_Text_Debug("Given up unanswered, not sent again: " + Command_Name(s.Block.Trames[1]));
        s.Unsure = true;
        s.Unsure_Ms = Svc.clock->GetTickCount();
        s.Unsure_Why = report;
        return;
    }
    s.Handed = false;
}

// A request to a device other than the one selected (the reset the reboot
// question sends to the device selected before): " " and that device's label;
// empty for the selected device's.
std::string Protocol::Other_Target(const TrameCAN& head) const {
    TrameCAN own;
    Set_Request_Header(own);
    constexpr uint32_t REQUEST_BASE = 0x10000000;
    if ((head.ID == own.ID && head.Flags == own.Flags) || head.Flags != TrameCAN::EXTENDED || head.ID < REQUEST_BASE)
        return {};
    return " " + Device_Label(head.ID - REQUEST_BASE);
}

// A request that goes once, given up unanswered and still not answered by the
// device: it is not sent again, and the error log says that it may not have
// reached the device.
void Protocol::Single_Lost() {
    Single_Request& s = single_;
    s.Active = false;
    lostSeq_ = s.Seq;
    leftSeq_ = std::max(leftSeq_, s.Seq);
    Say_Once_Unsure("gave it up unanswered (" + s.Unsure_Why + ")");
    Release_Handshake();
}

void Protocol::Hear_Given_Up() {
    std::string why;
    bool unanswered = false;
    if (BusOpen && Can.Frames_Given_Up(why, unanswered, givenUp_)) Frames_Given_Up(why, unanswered, givenUp_);
}

void Protocol::Say_Once_Unsure(const std::string& what) {
    const std::string adapter = Toolbox.Adapter_Text();
    const TrameCAN& head = single_.Block.Trames[1];
    Errors.Add_Text_Erreur("X   Not sure the device" + Other_Target(head) + " got " + Command_Name(head) + ": the CAN adapter" +
                           (adapter.empty() ? std::string() : " " + adapter) + " " + what + ". It is not sent again.");
    Errors.BringToFront();
}

void Protocol::Single_Answered(const TrameCAN& answer) {
    Single_Request& s = single_;
    if (!s.Active || !s.Taken) return;
    const TrameCAN& head = s.Block.Trames[1];
    TrameCAN own;
    Set_Request_Header(own);
    if (head.ID != own.ID || head.Flags != own.Flags) return;  // a request to another device
    // Its answer: an error answer, or the one its command gives (a frame the
    // device sends by itself, such as its announcement, is none).
    if ((answer.Data[0] & 0x3F) == 0) {
        const uint32_t first = uint32_t(head.Data[1]) << 16 | uint32_t(head.Data[2]) << 8 | head.Data[3];
        const uint32_t address = uint32_t(answer.Data[1]) << 16 | uint32_t(answer.Data[2]) << 8 | answer.Data[3];
        const bool last = answer.Data[4] == 0 && answer.Data[5] == 0;
        bool null = true;  // the answer of a reset, the boot probe and "SWAPBOOT"
        for (int i = 1; i < 7; ++i) null = null && answer.Data[i] == 0;
        const uint8_t command = Is_Swap_Boot(head) ? 0xFF : head.Data[0];
        bool its = false;
        switch (command) {
        case 0: {  // a read: an answer of one of its cells
            const uint32_t count = std::max<uint32_t>(uint32_t(head.Data[4]) << 8 | head.Data[5], 1);
            its = address >= first && address - first < count;
            break;
        }
        case 2: case 8: case 0xFF: its = null; break;
        case 4: its = address == 0xF00014 && last; break;  // the code checksum
        default: its = address == first && last; break;
        }
        if (!its) return;
    }
    Single_Left_Answered();
}

void Protocol::Single_Left_Answered() {
    if (!single_.Active || !single_.Taken) return;
    Ring_Moved();
    if (single_.Polling) ++Polling_Answered;
    for (uint64_t number : single_.Frames) Can.Forget_Send(number);
    Single_Left();
}

bool Protocol::Request_Stalled() const {
    return single_.Active && Upgrade_Running() && Svc.clock->GetTickCount() - single_.Since_Ms >= Stall_Limit_Ms;
}

void Protocol::Single_Check(uint32_t now) {
    Single_Request& s = single_;
    if (blockSending_) return;  // on its way
    if (s.Unsure) {
        if (now - s.Unsure_Ms >= UNSURE_ANSWER_MS) Single_Lost();
        return;
    }
    if (s.Handed) {
        if (Single_Pending()) return;
        // Acknowledged: what waits behind it may go.
        Single_Left();
        Send_Next_File_Envoi(2);
        return;
    }
    // Outside an upgrade (whose timer ends the run), a request the adapter
    // would not carry for the stall limit is dropped: the ring goes on. The
    // limit counts from when it was queued or the ring last moved, whichever
    // is later: one that waited behind a request dropped so has waited as long.
    if (!Upgrade_Running() && now - s.Waiting_Ms >= Stall_Limit_Ms) {
        const TrameCAN head = s.Block.Trames[1];
        const std::string name = Command_Name(head);
        s.Active = false;
        leftSeq_ = std::max(leftSeq_, s.Seq);
        if (!name.empty())
            Errors.Add_Text_Erreur("X   Not sent to the device" + Other_Target(head) + ": " + name + ": " + Stall_Reason());
        Add_Text_Debug("Request dropped, not sent: H" + Long_To_Hex(head.Data[1] * 65536 + head.Data[2] * 256 + head.Data[3], 6));
        Trouble = Link_Trouble::None;
        Release_Handshake();
        return;
    }
    // A copy the adapter took may still be answered: the next waits for it.
    if (s.Taken && now - s.Handed_Ms < Copy_Gap_Ms()) return;
    if (s.Resent && now - s.Resent_Ms < Resend_Gap_Ms()) return;
    Resend_Single();
}

void Protocol::Resend_Single() {
    Single_Request& s = single_;
    const uint32_t now = Svc.clock->GetTickCount();
    s.Resent = true;
    s.Resent_Ms = now;
    s.Frames.clear();
    Add_Text_Debug("Sent again: request " + Str(s.Block.Trames[1].Data[0]));
    Send_Again(s.Block);
}

// A write the device never confirmed, outside a transfer: it goes no further
// and the page is told which bytes the device does not hold.
void Protocol::Block_Not_Written() {
    Awaited_Block& a = awaited_;
    int first = 0;
    while (first < a.Count && a.Confirmed[static_cast<size_t>(first)]) ++first;
    std::vector<uint32_t> missing;
    for (int i = first; i < a.Count; ++i)
        if (!a.Confirmed[static_cast<size_t>(i)]) missing.push_back(a.First + uint32_t(i));
    const std::string reason = Stall_Reason();
    a.Tracked = false;
    resendWanted_ = false;
    blockSending_ = resending_ = false;
    Wait_Answer = false;
    Ready_Next = true;
    Trouble = Link_Trouble::None;
    Can.Drop_Pending_Sends();  // what the adapter still holds of it goes no further
    Toolbox.Not_Written(missing, reason);
    Send_Next_File_Envoi(2);
}

namespace {
std::string Held_Values(uint8_t written, uint8_t held) {
    return "written " + std::to_string(written) + ", the device holds " + std::to_string(held);
}
}  // namespace

std::string Protocol::Held_Text(const Held_Byte& h) {
    return "H" + Long_To_Hex(int32_t(h.Address), 6) + ": " + Held_Values(h.Written, h.Held);
}

std::string Protocol::Held_Summary() const {
    if (Held_Otherwise.empty()) return {};
    const size_t more = Held_Otherwise.size() - 1;
    return "the device holds another value at " + Held_Text(Held_Otherwise.front()) +
           (more == 0 ? std::string() : " (and " + std::to_string(more) + " more)");
}

// The device holds another value than written: said at once, in the error log
// for a transfer (whose end says it again), in the "not written" line of a
// write made at once.
void Protocol::Byte_Held(uint32_t address, uint8_t written, uint8_t held) {
    const Held_Byte h{address, written, held};
    Add_Text_Debug("Held otherwise: " + Held_Text(h));
    if (Transfer_Running() || Upgrade_Running()) {
        Held_Otherwise.push_back(h);
        const std::string what = Upgrade_Running() ? Upgrade_Name : Toolbox.Transfer_Under_Way();
        Errors.Add_Text_Erreur("X   " + what + ": the device holds another value than written: " + Held_Text(h));
        Errors.BringToFront();
        return;
    }
    Toolbox.Not_Written({address}, Held_Values(written, held));
}

void Protocol::Fates_Restart(bool followed) {
    if (!followed) leftSinceProgress_ = {};
    fates_.Followed = followed;
    fates_.Last = Fate::None;
    fates_.Unsure = fates_.Noise = fates_.Bells = fates_.Judged = false;
    fates_.Refusals_At = Can.Refusal_Count();
    fates_.Late_Refusals_At = Can.Late_Refusal_Count();
    fates_.Late_Replies_At = Can.Late_Reply_Count();
    fates_.Damage_At = Can.Damage_Count();
    fates_.Held_At = Can.Held_Reply_Count();
    fates_.Open.clear();
}

// A frame of the request followed, taken by the adapter: a port that hands a
// frame over for good (it numbers none) has sent it; any other says later.
void Protocol::Fate_Handed(uint64_t number) {
    if (number == 0) {
        fates_.Last = Fate::Left;
        return;
    }
    constexpr size_t OPEN_LIMIT = 4096;  // a port that never settles them keeps no more
    if (fates_.Open.size() >= OPEN_LIMIT) fates_.Open.pop_front();
    fates_.Open.push_back(number);
}

// A frame the adapter gave up after refusing it did not leave. One given up
// because the adapter's replies stopped or could not be matched (its line
// silent, late or noisy) may or may not have left: it says nothing sure, and
// frames that left before it still say the device got them.
void Protocol::Fates_Given_Up(const std::vector<CanPort::GivenUpFrame>& frames, Link_Trouble why) {
    std::deque<uint64_t>& open = fates_.Open;
    std::set<uint64_t> reported;
    for (const CanPort::GivenUpFrame& g : frames) reported.insert(g.number);
    for (const CanPort::GivenUpFrame& g : frames) {
        const auto it = std::find(open.begin(), open.end(), g.number);
        if (g.number == 0 || it == open.end()) continue;
        // The frames before it that the adapter settled left before it was
        // given up: its fate is the later word (a frame that left before the
        // adapter went silent does not speak for the silence after).
        const size_t at = size_t(it - open.begin());
        // (A frame given up in the same report is no frame that left: the
        // port may give a window's frames up before a refused one it held.)
        std::deque<uint64_t> pending;
        for (size_t i = 0; i < at; ++i)
            if (Can.Send_Pending(open[i]) || reported.count(open[i])) pending.push_back(open[i]);
        if (pending.size() < at) {
            fates_.Last = Fate::Left;
            fates_.Unsure = false;
        }
        if (pending.size() < at) {
            leftSinceProgress_.Count += uint32_t(at - pending.size());
            leftSinceProgress_.Last_Ms = Svc.clock->GetTickCount();
        }
        open.erase(open.begin(), open.begin() + long(at) + 1);
        open.insert(open.begin(), pending.begin(), pending.end());
        // (Refusals read while the line added replies leave the frame's fate
        // unknown, but a frame refused over and over was the adapter refusing.)
        if (why == Link_Trouble::Adapter_Refusing && (!g.unanswered || g.refusing)) {
            fates_.Last = Fate::Refused;
            continue;
        }
        // Replies made unsure by noise, or a reply lost while the adapter
        // answers its questions, say nothing of what the adapter did: its last
        // sure word stands.
        fates_.Bells = fates_.Bells || g.bell;
        fates_.Judged = fates_.Judged || g.judged;
        if (g.noise) {
            // A refusal among those replies may have been its own: what the
            // adapter did with it is unknown, and a frame that left before
            // no longer speaks for it.
            if (g.bell) fates_.Last = Fate::None;
            fates_.Noise = true;
            fates_.Noise_Ms = Svc.clock->GetTickCount();
        } else {
            if (Can.Adapter_Silent().value_or(true)) fates_.Last = Fate::None;
            fates_.Unsure = true;
        }
    }
}

// The adapter settles its frames in order: the oldest one it still holds
// holds the look (the rest are seen at a later one). One given up was taken
// out by its report, which comes first.
void Protocol::Fates_Look() {
    while (!fates_.Open.empty() && !Can.Send_Pending(fates_.Open.front())) {
        fates_.Open.pop_front();
        ++leftSinceProgress_.Count;
        leftSinceProgress_.Last_Ms = Svc.clock->GetTickCount();
        // The adapter answers: a frame given up unsure before says nothing of now.
        fates_.Last = Fate::Left;
        fates_.Unsure = false;
    }
}

Protocol::Link_Trouble Protocol::Stall_Cause() const {
    // The adapter's questions unanswered while noise came on its line lately:
    // the noise left its replies unsure, which is no sure silence of it.
    const Link_Trouble fates = Stall_Cause_Of_Fates();
    Link_Trouble cause =
        fates == Link_Trouble::Adapter_Silent && Can.Adapter_Drowned() ? Link_Trouble::Line_Noise : fates;
    // A line slower than the port waits for is the adapter's, never the device's
    // silence; an adapter silent for longer than its lateness explains is
    // silent, not late.
    if (cause != Link_Trouble::Adapter_Refusing && !Can.Line_Trouble().empty() &&
        !(cause == Link_Trouble::Adapter_Silent && Can.Adapter_Silent_Beyond_Late()))
        return Link_Trouble::Adapter_Late;
    // The adapter silent now, but it acknowledged frames since the last
    // progress, the last one lately: the device was asked (a copy before the
    // last left while the adapter still answered), and did not answer; the
    // adapter's silence is shorter than its replies may come late (a line
    // turned slow under way), no cause of the stall.
    if (cause == Link_Trouble::Adapter_Silent && leftSinceProgress_.Count >= 2 &&
        Svc.clock->GetTickCount() - leftSinceProgress_.Last_Ms <= ADAPTER_LATE_MEMORY_MS)
        return Link_Trouble::None;
    return cause;
}

bool Protocol::Late_Replies_Lately() const {
    return fates_.Followed && Can.Late_Reply_Count() > fates_.Late_Replies_At;
}

Protocol::Link_Trouble Protocol::Stall_Cause_Of_Fates() const {
    const Link_Trouble cause = Stall_Cause_Of_Last_Word();
    // The adapter refused frames since the last progress (each sent again by
    // its port, the request's one refused again and again, so that none was
    // given up yet): the refusals kept it from progress, not the device's
    // silence. With the device answering lately (nothing it confirms new) one
    // refusal says so; without, a few (one now and then is the adapter's
    // buffer full for a moment); or one, where no frame is known to have left
    // since (its refusal is the adapter's last sure word).
    const uint64_t refused = Can.Refusal_Count() - std::min(Can.Refusal_Count(), fates_.Refusals_At);
    const bool answering = Last_Answer_Ms != 0 && Svc.clock->GetTickCount() - Last_Answer_Ms <= NOISE_ANSWERED_MS;
    if (cause == Link_Trouble::None && fates_.Followed &&
        (refused >= 3 || (refused > 0 && (answering || fates_.Last == Fate::None))))
        return Link_Trouble::Adapter_Refusing;
    // None of its frames is known to have left since its last progress, given
    // up unsure (not among replies the adapter's marker answered cleanly)
    // while the adapter answers its questions now: the device may never have
    // been asked. Noise that left their replies unsure is the cause, else the
    // adapter's silence when they went.
    // (Given up on time-outs while its replies came later than the longest
    // of them: the adapter answers late, not nothing; while noise damaged
    // its line, no reply of it was sure. Replies it held through a hang, sent
    // back since, are no noise: it was silent when they went.)
    if (cause == Link_Trouble::None && fates_.Followed && fates_.Last == Fate::None && fates_.Unsure && !Noise_Lately()) {
        const uint64_t damage = Can.Damage_Count() - std::min(Can.Damage_Count(), fates_.Damage_At);
        const uint64_t held = Can.Held_Reply_Count() - std::min(Can.Held_Reply_Count(), fates_.Held_At);
        return fates_.Judged                ? Link_Trouble::Line_Noise
               : Late_Replies_Lately()      ? Link_Trouble::Adapter_Late
               : damage > held              ? Link_Trouble::Line_Noise
                                            : Link_Trouble::Adapter_Silent;
    }
    // The same given up unsure while the adapter is silent now, but its
    // replies came later than its longest time-out since the last progress:
    // the frames were given up on a late adapter, not a silent one (its
    // replies still to come); with noise judging them, no reply was sure.
    // (Silent for longer than that lateness explains, it hung since: silent.)
    if (cause == Link_Trouble::Adapter_Silent && fates_.Followed && fates_.Last == Fate::None && fates_.Unsure &&
        Late_Replies_Lately() && !Can.Adapter_Silent_Beyond_Late())
        return fates_.Judged ? Link_Trouble::Line_Noise : Link_Trouble::Adapter_Late;
    return cause;
}

Protocol::Link_Trouble Protocol::Stall_Cause_Of_Last_Word() const {
    if (!fates_.Followed) return Trouble;
    // The port's word on the adapter's silence now, where it has one: an
    // adapter that answers its questions is not silent, whatever became of
    // frames before; one that leaves them unanswered is, whatever frames left
    // before it went silent.
    const std::optional<bool> silent = Can.Adapter_Silent();
    switch (fates_.Last) {
    case Fate::Left: return silent.value_or(false) ? Link_Trouble::Adapter_Silent : Link_Trouble::None;
    case Fate::Refused: return Link_Trouble::Adapter_Refusing;
    case Fate::None: break;
    }
    // Nothing sure: given up unanswered, or held by the adapter unacknowledged.
    if (fates_.Unsure && silent.value_or(true)) return Link_Trouble::Adapter_Silent;
    // The same while the adapter answers its markers, refusals among the
    // replies it could not match (or come for frames already given up so):
    // neither its silence nor the device's.
    if (fates_.Unsure && (fates_.Bells || Can.Late_Refusal_Count() > fates_.Late_Refusals_At))
        return Link_Trouble::Line_Noise;
    // Given up only as unsure, the adapter answering each time, lately (noise
    // on its line): no silence of the adapter. (Frames are sent again within
    // 500 ms and twice the reply time, at most 2 s, of their last copy: an
    // adapter that answered none since is held by something else.)
    // Refusals came among those replies: the adapter may have refused the
    // frames, and the device cannot be blamed; the noise is the cause. Without
    // any, the adapter carried what it answered.
    if (fates_.Noise && Svc.clock->GetTickCount() - fates_.Noise_Ms <= NOISE_ANSWERED_MS)
        return fates_.Bells ? Link_Trouble::Line_Noise : Link_Trouble::None;
    if ((!fates_.Open.empty() || blockSending_) && silent.value_or(true)) return Link_Trouble::Adapter_Silent;
    if (Trouble == Link_Trouble::Adapter_Silent && !silent.value_or(true)) return Link_Trouble::None;
    return Trouble;
}

uint32_t Protocol::Request_Held_Ms() const {
    if (!Request_Held() || single_.Since_Ms == 0) return 0;
    return Svc.clock->GetTickCount() - single_.Since_Ms;
}

bool Protocol::Noise_Lately() const {
    return fates_.Followed && fates_.Noise && Svc.clock->GetTickCount() - fates_.Noise_Ms <= NOISE_ANSWERED_MS;
}

std::string Protocol::Stall_Reason(Link_Trouble cause) const {
    const std::string adapter = Toolbox.Adapter_Text();
    const std::string named = "CAN adapter" + (adapter.empty() ? std::string() : " " + adapter);
    const std::string time = std::to_string(Stall_Limit_Ms / 1000) + " s";
    switch (cause) {
    case Link_Trouble::Adapter_Late: {
        const std::string late = Can.Line_Trouble();
        return "no answer in time from the " + named + " for " + time + ": " +
               (late.empty() ? std::string("the adapter answers later than it is waited for") : late);
    }
    case Link_Trouble::Adapter_Refusing: return named + " kept refusing frames for " + time;
    case Link_Trouble::Adapter_Silent: return "no answer from the " + named + " for " + time;
    case Link_Trouble::Line_Noise:
        // (The device's answers coming damaged say more: it answered.)
        if (Answers_Damaged_Lately()) break;
        return "no sure reply from the " + named + " for " + time +
               ": noise on its serial line left none of its replies sure";
    default: break;
    }
    // Answers came, their checksum wrong: damaged on the adapter's line, not the device's silence.
    if (Answers_Damaged_Lately())
        return "no whole answer from the device for " + time + " through the " + named +
               ": its answers came damaged (checksum wrong), noise on the adapter's serial line";
    return "no answer from the device for " + time + " through the " + named +
           (Noise_Lately() ? std::string(" (noise on the adapter's serial line)") : std::string());
}

std::string Protocol::Stall_Status(Link_Trouble cause) const {
    switch (cause) {
    case Link_Trouble::Adapter_Late: return "failed: CAN adapter answers late";
    case Link_Trouble::Adapter_Refusing: return "failed: CAN adapter refuses frames";
    case Link_Trouble::Adapter_Silent: return "failed: no answer from the CAN adapter";
    case Link_Trouble::Line_Noise:
        if (Answers_Damaged_Lately()) break;
        return "failed: noise on the CAN adapter's line";
    default: break;
    }
    return Answers_Damaged_Lately() ? "failed: device's answers damaged" : "failed: no answer from the device";
}

bool Protocol::Answers_Damaged_Lately() const {
    return answersDamaged_ > 0 && Svc.clock->GetTickCount() - damagedAnswerMs_ < Stall_Limit_Ms;
}

bool Protocol::File_Envoi_Empty() {
    if (Ring_Write != Ring_Read) return false;
    if (Compare_Pending) {
        Img.Update_Modified_Params();
        Img.Update_Modified_Mem();
        Compare_Pending = false;
    }
    ui::TextBox& wip = Toolbox.WorkInProgress();
    // A block the device has not confirmed whole, or a request waiting to be
    // sent again, is still under way; the program's own polling holds no
    // transfer from its end.
    if (!Ready_Next || Awaiting_Confirmation() || (Request_Held() && !single_.Polling)) {
        // A transfer that failed, or an upgrade that ended well, goes on saying
        // so meanwhile; an upgrade says it runs.
        if (!Show_Upgrade_Status()) {
            const bool done = Failure_Status.empty() && !Done_Status.empty();
            wip.BackColor = done ? COLOR_WIP_DONE : COLOR_WIP_BUSY;
            wip.Text = !Failure_Status.empty() ? Failure_Status
                       : done                  ? Done_Status
                                               : std::string("Nothing in buffer. Receiving from device");
        }
    } else {
        // A Write All whose bytes the device holds otherwise ends failed, saying where.
        const std::string transfer = Toolbox.Transfer_Under_Way();
        if (!transfer.empty() && !Upgrade_Running() && Failure_Status.empty() && !Held_Otherwise.empty())
            Failure_Status = transfer + " failed: " + Held_Summary();
        // One that ended right says so where the toolbox has more to say than idle.
        if (!transfer.empty() && !Upgrade_Running() && Failure_Status.empty()) {
            const std::string done = Toolbox.Transfer_Done(transfer);
            if (!done.empty()) Done_Status = done;
        }
        const std::string why = !Failure_Status.empty() ? Failure_Status : Toolbox.Not_Identified_Reason();
        wip.BackColor = why.empty() ? COLOR_WIP_DONE : COLOR_WIP_BUSY;
        wip.Text = !why.empty()          ? why
                   : !Done_Status.empty() ? Done_Status
                                          : std::string("Nothing in buffer to send or not receiving from device");
        ReadWrite_Flag = false;
        Toolbox.CheckMainTB_ExtFilter().Value = 0;
        Transfer_Busy = false;
        if (Device_Identified()) {
            Toolbox.SetWriteGris();
            Toolbox.SetReadGris();
            Toolbox.Timer1().Enabled = true;
        }
        Update_BufferBar();
        Show_Upgrade_Status();
    }
    return true;
}

bool Protocol::Show_Upgrade_Status() {
    if (!Upgrade_Running()) return false;
    ui::TextBox& wip = Toolbox.WorkInProgress();
    wip.BackColor = COLOR_WIP_BUSY;
    wip.Text = Failure_Status.empty() ? Upgrade_Status : Failure_Status;
    return true;
}

void Protocol::Reset_Upload_Count() {
    Upload_Count = 0;
    uploadAnswered_.assign(uploadAnswered_.size(), false);
}

std::string Protocol::Unwritten_Text() const {
    const bool awaiting = awaited_.Tracked && awaited_.Left > 0;
    const bool single = !awaiting && single_.Active;
    const int level = File_Envoi_Level() + (awaiting || single ? 1 : 0);
    if (level == 0) return "the last request sent not written whole";
    int32_t address = 0;
    const std::string count = std::to_string(level) + (level == 1 ? " request" : " requests") + " not written, the first";
    if (awaiting) {
        int i = 0;
        while (i < awaited_.Count && awaited_.Confirmed[static_cast<size_t>(i)]) ++i;
        address = int32_t(awaited_.First) + i;
    } else {
        const TrameCAN head = single ? single_.Block.Trames[1] : File_Envoi[static_cast<size_t>(Ring_Read)].Trames[1];
        const std::string name = Command_Name(head);
        if (!name.empty()) return count + ": " + name;
        address = head.Data[1] * 65536 + head.Data[2] * 256 + head.Data[3];
    }
    return count + " at H" + Long_To_Hex(address, 6);
}

bool Protocol::Reset_Queued() const {
    TrameCAN own;
    Set_Request_Header(own);
    auto reset = [&own](const Bloc_Envoi& b) {
        const TrameCAN& f = b.Trames[1];
        bool is = b.Count == 1 && f.ID == own.ID && f.Flags == own.Flags && f.Data[0] == 0x02;
        for (int k = 1; k < 7; ++k) is = is && f.Data[k] == 0;
        return is;
    };
    // The block on its way has left the ring once its frames are handed over.
    int16_t i = blockSending_ && !resending_ ? Next_Slot(Ring_Read) : Ring_Read;
    for (; i != Ring_Write; i = Next_Slot(i))
        if (reset(File_Envoi[static_cast<size_t>(i)])) return true;
    // The one last taken, refused or not taken by the adapter and waiting to
    // go again: it never left either.
    return single_.Active && !single_.Blind && !single_.Handed && !single_.Unsure && reset(single_.Block);
}

// Empties the ring; a block partly sent goes no further.
void Protocol::Clear_File_Envoi() {
    // A reset that left with its fate unknown (given up unanswered, or still
    // held by the adapter without a word) is not dropped unsaid: it is not
    // sent again, and the device may or may not have got it. (An upgrade says
    // what became of its own in its log.)
    const Single_Request& s = single_;
    if (s.Active && !s.Blind && !Upgrade_Running()) Hear_Given_Up();  // the adapter's last word on it first
    if (s.Active && !s.Blind && !Upgrade_Running()) {
        if (s.Unsure)
            Say_Once_Unsure("gave it up unanswered (" + s.Unsure_Why + ")");
        else if (s.Handed && Single_Pending())
            Say_Once_Unsure("had not answered it yet when the requests waiting were dropped");
    }
    Ring_Write = Ring_Read;
    Fates_Restart(false);
    blockSending_ = false;
    resending_ = false;
    resendWanted_ = false;
    awaited_.Tracked = false;
    single_.Active = false;
    leftSeq_ = queuedSeq_;
    Update_BufferBar();
}

// Busy-wait. Counted turns (raw) use the loop the calibration timed; a wait in
// microseconds goes through the clock, so that tests take no time.
void Protocol::Delay_Loop(uint32_t count, bool raw) {
    if (raw) {
        volatile uint32_t turns = 0;
        for (uint64_t i = 0; i <= count; ++i) turns = turns + 1;
        return;
    }
    Svc.clock->BusyWait(count);
}

int32_t Protocol::Calibrate_Delay() {
    const int32_t t0 = static_cast<int32_t>(Svc.clock->GetTickCount());
    Delay_Loop(1000000, true);
    const int32_t t1 = static_cast<int32_t>(Svc.clock->GetTickCount());
    double elapsed = static_cast<double>(t1) - t0;
    if (t1 < t0) elapsed = 4294967295.0 - (static_cast<double>(t0) - t1);
    if (elapsed == 0) elapsed = 1;
    return static_cast<int32_t>(std::nearbyint(1000.0 / elapsed));
}

}  // namespace vrx
