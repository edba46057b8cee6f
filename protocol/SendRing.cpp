// The send ring: blocks of request frames queued by the builders and sent one
// block at a time, each after the device acknowledged the previous one. A long
// block goes out over several turns of the event loop, never busy-waiting
// more than SEND_TURN_BUDGET_US in one.
#include "protocol/Protocol.h"

#include <algorithm>
#include <cmath>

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

void Protocol::Update_BufferBar() {
    ui::ProgressBar& bar = Toolbox.BufferBar();
    if (bar.Max >= File_Envoi_Level()) bar.Value = File_Envoi_Level();
}

// Queues a block and pumps. A full ring refuses the block: an unsent block is
// never overwritten.
bool Protocol::Add_File_Envoi(const Bloc_Envoi& block) {
    if (Next_Slot(Ring_Write) == Ring_Read) {
        Add_Text_Debug("Send buffer full, block refused");
        return false;
    }
    File_Envoi.put(static_cast<size_t>(Ring_Write), block);
    Update_BufferBar();
    Ring_Write = Next_Slot(Ring_Write);
    Send_Next_File_Envoi(0);
    return true;
}

void Protocol::Send_Next_File_Envoi(int mode) {
    if (blockSending_) return;  // the block on its way goes out first
    const bool empty = File_Envoi_Empty();
    if (empty || Wait_Answer || (mode != 1 && !Ready_Next)) return;
    File_Envoi.copy_out(static_cast<size_t>(Ring_Read), blockOut_);
    Last_Sent_Head = blockOut_.Trames[1];
    Last_Sent_Ms = Svc.clock->GetTickCount();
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
        sent = true;
        Wait_Answer = true;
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
    if (Can.CAN_Result == 1) {
        Ring_Read = Next_Slot(Ring_Read);
        if (Fast_Receive && BusOpen) Fast_Receive_Start();
    } else
        Add_Text_Debug("Erreur API : " + Str(Can.CAN_Result));
    Update_BufferBar();
}

bool Protocol::File_Envoi_Empty() {
    if (Ring_Write != Ring_Read) return false;
    if (Compare_Pending) {
        Img.Update_Modified_Params();
        Img.Update_Modified_Mem();
        Compare_Pending = false;
    }
    ui::TextBox& wip = Toolbox.WorkInProgress();
    if (!Ready_Next) {
        wip.BackColor = COLOR_WIP_BUSY;
        wip.Text = "Nothing in buffer. Receiving from device";
    } else {
        const std::string why = !Failure_Status.empty() ? Failure_Status : Toolbox.Not_Identified_Reason();
        wip.BackColor = why.empty() ? COLOR_WIP_DONE : COLOR_WIP_BUSY;
        wip.Text = why.empty() ? std::string("Nothing in buffer to send or not receiving from device") : why;
        ReadWrite_Flag = false;
        Toolbox.CheckMainTB_ExtFilter().Value = 0;
        Transfer_Busy = false;
        if (Device_Identified()) {
            Toolbox.SetWriteGris();
            Toolbox.SetReadGris();
            Toolbox.Timer1().Enabled = true;
        }
    }
    return true;
}

void Protocol::Reset_Upload_Count() {
    Upload_Count = 0;
    uploadAnswered_.assign(uploadAnswered_.size(), false);
}

std::string Protocol::Unwritten_Text() const {
    const int level = File_Envoi_Level();
    if (level == 0) return "the last request sent not written whole";
    const TrameCAN head = File_Envoi[static_cast<size_t>(Ring_Read)].Trames[1];
    int32_t address = head.Data[1] * 65536 + head.Data[2] * 256 + head.Data[3];
    return std::to_string(level) + (level == 1 ? " request" : " requests") + " not written, the first at H" +
           Long_To_Hex(address, 6);
}

// Empties the ring; a block partly sent goes no further.
void Protocol::Clear_File_Envoi() {
    Ring_Write = Ring_Read;
    blockSending_ = false;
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
