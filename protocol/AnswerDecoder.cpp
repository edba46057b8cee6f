// Answers of the selected device: mode light, image cells, device errors and
// the end-of-block handshake of the send ring.
#include "protocol/Fields.h"
#include "protocol/Protocol.h"

#include <algorithm>

namespace vrx {

namespace {
const char* const CRLF = "\r\n";

std::string Hex6(const TrameCAN& f) {
    int32_t a = f.Data[1] * 65536 + f.Data[2] * 256 + f.Data[3];
    return Long_To_Hex(a, 6);
}
}  // namespace

std::string Protocol::Device_Error_Text(uint8_t status, const TrameCAN& f, bool masterMode,
                                        int expectedChecksum) {
    std::string line;
    if (status & 0x40) line = "(Error uP Real Time) ";
    const int code = status & 0x3F;
    switch (code) {
    case 1: line += "DLC Error" + Str(f.ID) + " " + Str(f.DLC) + " " + Str(status); break;
    case 2: line += "Header Error"; break;
    case 3: line += "Version Error"; break;
    case 4: line += "Adresse Error"; break;
    case 6: line += "Cde Error : " + Str(status); break;
    case 7: line += "Flash not errased"; break;
    case 8: line += "Checksum programme zone error." + Str(f.Data[6]) + " vs " + Str(expectedChecksum); break;
    case 9: line += "Chksum CAN message error"; break;
    case 10: line += "Write error at H" + Hex6(f); break;
    case 11: line += "Write Protect enable. "; if (masterMode) line += Hex6(f); break;
    case 12: line += "Real time processor timeout. "; if (masterMode) line += Hex6(f); break;
    case 13: line += "Real time processor not in boot mode. "; if (masterMode) line += Hex6(f); break;
    case 14: line += "Real time processor in boot mode. "; if (masterMode) line += Hex6(f); break;
    default:
        line += "Unknow error code. ";
        if (masterMode) line += Hex6(f) + " Err: " + Str(status);
        break;
    }
    return line;
}

void Protocol::Put_Error_On_Top(const std::string& line) {
    ui::TextBox& log = Errors.Text_Erreur();
    log.Text = line + CRLF + std::string(log.Text);
}

// A byte of the upload the device acknowledged moves the progress bar, once.
void Protocol::Count_Upload_Answer(int index) {
    if (index < 0 || index >= MEM_SIZE) return;
    if (uploadAnswered_.empty()) uploadAnswered_.assign(MEM_SIZE, false);
    if (uploadAnswered_[static_cast<size_t>(index)]) return;
    uploadAnswered_[static_cast<size_t>(index)] = true;
    if (Upload_Count >= Upload_Total) return;
    ++Upload_Count;
    LinkWindow.Show_Upload_Progress(Upload_Count);
}

// A byte of the block awaited confirmed for the first time: progress.
void Protocol::Fresh_Answer_Counted() {
    ++Progress_Count;
    if (Counting_Transfer() && Transfer_Confirmed < Transfer_Asked) {
        ++Transfer_Confirmed;
        Update_BufferBar();
    }
    Fates_Restart(fates_.Followed);  // what kept it from progress starts again
    leftSinceProgress_ = {};
}

// Every byte of the block awaited confirmed (the last at `index`): the next
// block may go.
void Protocol::Awaited_Block_Done(int index) {
    Add_Text_Debug("ACK EndOfBloc- " + Str(index) + " Buffer=" + Str(File_Envoi_Level()));
    awaited_.Tracked = false;
    if (resending_) blockSending_ = resending_ = false;  // the rest of what goes again is not needed
    Ready_Next = true;
    Wait_Answer = false;
    ReadAll_Requested = false;
}

void Protocol::Decode_Answer(const TrameCAN& f) {
    const uint8_t status = f.Data[0];
    const bool tracked = awaited_.Tracked;
    const bool good = (status & 0x7F) == 0 && f.DLC == 8;
    // A followed block counts each byte once, when the device first confirms
    // it, whichever copy of its frame the answer is to; the same answer again
    // is no progress, and an answer that does not carry what was sent confirms
    // nothing. Nor does any answer to a block not followed (the program's own
    // polling, a reset): a transfer moves only by new data of its own.
    const Confirmation confirmation = good ? Confirm_Awaited(f) : Confirmation::Foreign;
    // A byte the device holds otherwise is answered: it moves the transfer on.
    const bool fresh = confirmation == Confirmation::Fresh || confirmation == Confirmation::Held;
    if (fresh) Fresh_Answer_Counted();
    // The request followed until it left, answered: it has left.
    Single_Answered(f);
    Last_Answer_Ms = Svc.clock->GetTickCount();
    ++Answer_Count;
    Last_Answer_Boot = (status & 0x80) != 0;
    bool null = (status & 0x3F) == 0;
    for (int i = 1; i < 7; ++i) null = null && f.Data[i] == 0;
    if (null) ++Null_Answer_Count;

    // Mode light.
    ui::Shape& light = Toolbox.Shape_BootMode();
    ui::Label& mode = Toolbox.Label18();
    if ((status & 0x80) && light.FillColor == COLOR_GREEN) {
        light.FillColor = COLOR_RED;
        mode.Caption = "Boot mode";
        mode.ToolTipText = "Device in boot mode";
    } else if (!(status & 0x80) && light.FillColor == COLOR_RED) {
        light.FillColor = COLOR_GREEN;
        mode.Caption = "Normal mode";
        mode.ToolTipText = "Device in nominal mode";
    }

    // A device found in boot mode while no upgrade runs.
    if ((status & 0x80) && (FW_State == 0 || FW_State == 255)) {
        FW_State = 1;
        if (!LinkWindow.Visible) {
            const int answer = Svc.msg->MsgBox(
                "Boot mode On. Firmware checksum not match.\n\rAny firmware must be loaded.\n\rOpen bus with 1000kb baudrate.",
                ui::vbCritical, "Boot mode ON");
            Last_Message = std::to_string(answer);
        }
    }

    if ((status & 0x7F) != 0 || f.DLC != 8) {
        // Device error.
        const int code = status & 0x3F;
        Ready_Next = true;
        Svc.beep->MessageBeep(16);
        if (code != 0) Errors.BringToFront();
        // The checksum the program expects: the one of the open firmware file
        // when there is one, else the last one the device reported.
        const int expected = File_Checksum >= 0 ? File_Checksum : Img.Image_Param[20].Value;
        const std::string line = Device_Error_Text(status, f, MasterMode, expected);
        // The error empties the send ring: what was queued behind the refused
        // request (a Read All clicked meanwhile) is not sent, and the log says so
        // beneath the error's own line.
        const int dropped = File_Envoi_Level() - (blockSending_ ? 1 : 0);
        if (code != 0 && dropped > 0 && !Upgrade_Running()) {
            const std::string what = Toolbox.ReadAll().BackColor == COLOR_YELLOW    ? "Read All stopped"
                                     : Toolbox.WriteAll().BackColor == COLOR_YELLOW ? "Write All stopped"
                                                                                    : "Queued requests dropped";
            Put_Error_On_Top(what + " by this error: " + std::to_string(dropped) + " request(s) not sent");
        }
        // A Read All or Write All the device stopped ends failed, naming its
        // word: never "done", however the rest of its end reads.
        if (code != 0 && !Upgrade_Running()) {
            const std::string transfer = Toolbox.Transfer_Under_Way();
            std::string word = line;
            while (!word.empty() && word.back() == ' ') word.pop_back();
            if (!transfer.empty()) Failure_Status = transfer + " failed: " + word;
        }
        Put_Error_On_Top(line);
        if (code != 0) {
            // A run ended by the device says why in its own log too.
            if (Upgrade_Running() && FW_State != 20) LinkWindow.Log_On_Top("X   Device error: " + line);
            Checksum_Asked = false;
            FW_State = 20;
            Clear_File_Envoi();  // the block refused is not sent again either
            // Nor is what the adapter still holds of the run: a copy of a
            // request sent again after its fate was unknown, waiting to be
            // written, goes no further once the device stopped the run.
            Can.Drop_Pending_Sends();
            Img.Clear_Pending(0xF00000, PARAM_SIZE);
            Img.Clear_Pending(0x000000, MEM_SIZE);
            const int cable = Can.TypeCable;
            if (cable == 0)
                Last_Message = std::to_string(Can.Lawicel.canusb_Flush(Can.Handle_CANUSB, 1));
            else if (cable == 2)
                Last_Message = std::to_string(Can.Peak.CAN_Reset(Can.PCAN_Channel));
        }
    } else {
        const int index = f.Data[2] * 256 + f.Data[3];
        const uint8_t value = f.Data[6];
        auto store = [&](auto& image, int i) {
            if (i < 0 || i >= static_cast<int>(image.size())) {
                Add_Text_Debug("Answer index out of range:" + Str(i));
                return;
            }
            image[i].Value = value;
            image[i].Received = true;
            image[i].Pending = false;
        };
        switch (f.Data[1]) {
        case 0xF0:
            if (index > 20) AppState = 1;
            store(Img.Image_Param, index);
            if (index >= 0 && index < PARAM_SIZE) Img.Param_Answered[static_cast<size_t>(index)] = value;
            // Only the answer to the checksum question moves the upgrade on; a
            // read or write of parameter 20 meanwhile (the toolbox's keep-alive,
            // the device announcing itself) is no checksum result.
            if ((FW_State == 2 || FW_State == 4) && index == 20 && Checksum_Asked && Last_Sent_Head.Data[0] == 4 &&
                f.Data[4] == 0 && f.Data[5] == 0) {
                Checksum_Asked = false;
                FW_State = 3;
                LinkWindow.Log_On_Top("- CheckSum recieved.");
            }
            break;
        case 0x00:
            store(Img.Image_Memoire, index);
            // The device acknowledged a write of the code (or of the staged boot)
            // of a running upgrade; a read answered meanwhile is no upload.
            if (fresh && !awaited_.Read && Upgrade_Running() &&
                (FW_State == 1 || FW_State == 2 || FW_State == 30 || FW_State == 31))
                Count_Upload_Answer(index);
            if (FW_State == 32) {
                if (DeviceKind == 20 && index >= 0xF000)
                    LinkWindow.ProgressBar_Upgrade.Value = index - 0xF000;
                else if (DeviceKind != 20 && index > 0x7000)
                    LinkWindow.ProgressBar_Upgrade.Value = index - 0x7000;
            }
            break;
        case 0x10:
            store(Img.Image_RAM, index % 256);
            break;
        default:
            break;
        }
        if (tracked) {
            // The block awaited ends when the device has confirmed every byte of
            // it, whatever answer came last. When its last answer comes with
            // bytes still missing (frames lost on the way), those are sent
            // again. A frame that is no answer to it (the device announcing
            // itself, a late answer to an earlier frame) moves nothing: a frame
            // lost goes again at the resend time.
            if (fresh && awaited_.Left == 0) {
                Awaited_Block_Done(index);
            } else if (confirmation != Confirmation::Foreign) {
                Ready_Next = false;
                if (f.Data[4] == 0 && f.Data[5] == 0 && awaited_.Left > 0) Want_Resend(Link_Trouble::None);
            }
        } else if (f.Data[4] != 0 || f.Data[5] != 0) {
            Ready_Next = false;
        } else {
            if (!Is_Null_Trame(f)) {
                Add_Text_Debug("ACK EndOfBloc- " + Str(index) + " Buffer=" + Str(File_Envoi_Level()));
                Ready_Next = true;
                Wait_Answer = false;
            }
            ReadAll_Requested = false;
        }
    }

    if (Ready_Next && !Wait_Answer) {
        Add_Text_Debug("EOB, send next");
        Send_Next_File_Envoi(2);
    }
}

}  // namespace vrx
