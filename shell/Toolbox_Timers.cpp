// The toolbox's timers: bus load and the automatic Read All (Timer1),
// identification polling (Timer2), ageing of the tree's nodes (Timer4).
#include <algorithm>
#include <cmath>
#include <string>

#include "protocol/DeviceKinds.h"
#include "protocol/Fields.h"
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr uint32_t GREEN = 0x00FF00, RED = 0x0000FF;
// Ticks (500 ms) a selected device may answer without being identified.
constexpr int IDENT_TIMEOUT_TICKS = 4;
constexpr const char* NOT_READ = "?";     // a byte of the device whose answer never came

// The boot version of memory cells 0x50 (major and minor, a digit each) and
// 0x51 (build), as Version_Text writes it; the digits of a cell not read are "?".
std::string Boot_Text(const Image_Cell& major, const Image_Cell& build) {
    std::string text = Version_Text(major.Value, build.Value);
    const size_t first = text.find('.'), second = text.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return text;
    std::string parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
    auto unknown = [](std::string& part) { part = std::string(" ") + NOT_READ; };  // as Str writes a digit
    if (!major.Received) {
        unknown(parts[0]);
        unknown(parts[1]);
    }
    if (!build.Received) unknown(parts[2]);
    return parts[0] + "." + parts[1] + "." + parts[2];
}
}

void Form_MainToolBox::Timer1_Timer() {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        V.Frame_Watchdog = 20;
        Label21.Caption = "0";
        return;
    }
    ++Timer1_CNT;
    const bool empty = P.File_Envoi_Empty();
    // The automatic Read All waits for the end of an upgrade (which reads the
    // device itself), and, for a device whose node names no kind, for the kind
    // byte of its identification (taken by the identification tick): its page,
    // or that it has none, is known then. It waits too for the answers of the
    // selection's identification on their way (its two requests, each for as
    // long as its answers may take: the ring's resend gap): what they leave
    // out, it reads first.
    const Image_Cell& kindByte = P.Img.Image_Param[13];
    const bool kindKnown = P.DeviceKind != 0 || (kindByte.Received && kindByte.Value == 0);
    bool notCome = !P.Img.Image_Memoire[0x50].Received || !P.Img.Image_Memoire[0x51].Received;
    for (int i = 0; i < 16; ++i) notCome = notCome || !P.Img.Image_Param[i].Received;
    const bool identificationDue = notCome && (P.Wait_Answer || P.Block_On_Its_Way()) &&
                                   V.Svc.clock->GetTickCount() - Ident_Asked_Ms < 2 * P.Resend_Gap_Ms();
    if (empty && V.Auto_ReadAll && !P.Upgrade_Running() && kindKnown && !identificationDue) {
        ReadAll_Click();
        V.Auto_ReadAll = false;
    }
    // Once the automatic Read All has started (on this very tick too), every
    // tick repaints the page.
    if (!V.Auto_ReadAll) Refresh_Form();
    // The bits counted since the load was last shown, over the time that really
    // passed: the timer stands still during a Read All, and what the bus carried
    // meanwhile is not one tick's.
    const uint32_t now = V.Svc.clock->GetTickCount();
    const uint32_t elapsed = std::max<uint32_t>(now - Load_Since_Ms, static_cast<uint32_t>(std::max(1, Timer1_.Interval.get())));
    Load_Since_Ms = now;
    const double baud = Leading_Number(Baudrate(0).Text);
    if (baud != 0) {
        // Frames are counted when handed to the adapter and when read from it, both
        // in bunches: a tick may count a little more than the line carried in it.
        const double load = std::min(100.0, std::nearbyint(P.Bus_Bits * 100.0 / elapsed / baud));
        std::string text = Num_Text(load) + "% ";
        if (V.MDIForm1.MasterMode) {
            // The factory figures follow the percentage on its line, each number
            // named: bits counted since the load was last shown, blocks waiting in
            // the send ring. The "Msg/tick:" caption is hidden; its count stays.
            Label1(1).Visible = false;
            text += " " + std::to_string(P.Bus_Bits) + " bits  ring " + std::to_string(P.File_Envoi_Level());
        }
        Label21.Caption = text;
    }
    P.Bus_Bits = 0;
}

void Form_MainToolBox::Timer2_Timer() {
    Protocol& P = V.P;
    if (!P.BusOpen) return;
    Transfer_Stall_Check();
    Say_Line_Trouble();
    Show_Transfer_Status();
    Images& img = P.Img;
    auto cell = [&](int i) { return static_cast<int>(img.Image_Param[i].Value); };

    P.Device_IdentString.clear();
    for (int i = 0; i < 8; ++i) P.Device_IdentString += static_cast<char>(img.Image_Param[i].Value);

    if (P.Is_Known_Device()) {
        Ident_Wait_Ticks = 0;
        Ident_Timeout_Said = false;
        // One keep-alive at a time: on an adapter that answers later than a
        // tick, the next would wait behind the one still out and hold the ring
        // without a break, each request of the user waiting behind a poll.
        if (P.File_Envoi_Empty() && !P.Request_Held()) {
            const Protocol::Program_Requests own(P);  // the keep-alive goes on under an upgrade
            P.Send_Read(0xF00014, 1);
            P.Add_Text_Debug("Demande chksum");
        }
        P.Add_Text_Debug("Accès buffer: " + Str(P.RX_Tick_Count));
        P.RX_Tick_Count = 0;

        // A byte whose answer never came is said not read ("?"), never shown
        // as the blank it holds.
        auto shown = [&](int i) { return img.Image_Param[i].Received ? std::to_string(cell(i)) : std::string(NOT_READ); };
        const bool serialRead = img.Image_Param[14].Received && img.Image_Param[15].Received;
        LabelDevice_.Caption = P.Device_IdentString + " HW:" + shown(10) + "." + shown(11) + " FW:" + shown(8) + "." +
                               shown(9) + "." + shown(12) + "   S/N:" +
                               (serialRead ? std::to_string((cell(14) & 0x7F) * 256 + cell(15)) : std::string(NOT_READ));
        LabelBoot.Caption = "Boot: " + Boot_Text(img.Image_Memoire[0x50], img.Image_Memoire[0x51]);
        Show_Serial_In_Tree();

        if (auto* su = dynamic_cast<FactoryPage*>(V.Pages.Find(WINDOW_SUPERUSER))) {
            // A field the operator is typing in keeps what is typed.
            auto show = [su](ui::TextBox& box, const std::string& value) {
                if (!su->Editing(box)) box.Text = value;
            };
            show(su->Texte_HWmsb(), shown(10));
            show(su->Texte_HWlsb(), shown(11));
            show(su->Texte_TDev(), shown(13));
            if (su->Check_AutoRefreshDevInfo().Value == ui::vbChecked &&
                su->Check_AutoSendSN().Value == ui::vbUnchecked && su->Check_AutoIncrement().Value == ui::vbUnchecked)
                show(su->Texte_SN(), serialRead ? std::to_string(cell(14) * 256 + cell(15)) : std::string(NOT_READ));
        }

        // The kind byte once the device gave it: until then (its answer still on
        // the way, or lost and asked again) the kind the selection took from the
        // node's address stands, never the blank the image holds, which would
        // leave a Read All reading nothing and the page without its settings.
        if (img.Image_Param[13].Received) P.DeviceKind = static_cast<uint8_t>(cell(13));
        if (P.Device_Identified() && P.DeviceKind != V.FileDeviceKind) {
            V.Config_FileName.clear();
            Update_DashCaption(V.Config_FileName);
        }
        if (Is_Power_Box_Kind(P.DeviceKind)) {
            if (DevicePage* page = V.Page(P.DeviceKind)) page->Set_DiviseurCourant(P.DeviceKind);
        }
        if (P.File_Envoi_Empty()) {
            ReadAll_.Enabled = true;
            ReadForCompare.Enabled = true;
            if (BoutonLock(0).Visible) WriteAll_.Enabled = true;
        }
        Timer2.Interval = 500;
        const bool yellow = ReadAll_.BackColor == COLOR_YELLOW || WriteAll_.BackColor == COLOR_YELLOW;
        if (P.FW_State != 32 && P.Device_Identified() && !yellow) {
            const Protocol::Program_Requests own(P);
            Read_Missing_Identification();
            P.Read_Missing();
            P.Retry_Read_Flash();
        }
    } else {
        LabelDevice_.Caption = "No Device Identified";
        LabelBoot.Caption = "Boot:";
        Refresh_Form();
        // A selected device is never left waiting for an identification nobody
        // asks for: once nothing is queued or awaited and no identification
        // answer is outstanding (the time-out below dropped it, answers were
        // lost), it is asked at once. One that answers (its keep-alive, its own
        // announcements) but whose identification never comes is asked again at
        // the identification time-out, and the toolbox says so.
        if (!P.Upgrade_Running() && Device_Node_Selected()) {
            bool outstanding = false;
            for (int i = 0; i < 16; ++i) outstanding = outstanding || img.Image_Param[i].Pending;
            const bool idle = P.File_Envoi_Level() == 0 && !P.Wait_Answer && !P.Block_On_Its_Way();
            if (++Ident_Wait_Ticks > IDENT_TIMEOUT_TICKS && P.Ident_Retries != 0) {
                Ident_Wait_Ticks = 0;
                Identification_Timeout();
                P.Add_Text_Debug("Identification not received, ask Identification");
                const Protocol::Program_Requests own(P);
                P.Demande_Identification();
            } else if (idle && !outstanding) {
                P.Add_Text_Debug("Identification not asked, ask Identification");
                const Protocol::Program_Requests own(P);
                P.Demande_Identification();
            }
        }
    }

    // With no device selected (the bus just opened on several devices, a keypad's
    // node) nobody is polled: nothing is asked of the empty address, and no
    // time-out is reported. The ring is still kept moving.
    const bool selected = Device_Node_Selected();
    if (P.Ident_Retries == 1 && P.FW_State != 255) {
        if (selected && P.File_Envoi_Empty()) {
            const Protocol::Program_Requests own(P);
            P.Send_Read(0xF00014, 1);
            P.Add_Text_Debug("Ask chksum 1s");
        }
        P.Send_Next_File_Envoi(2);
    }
    if (P.Ident_Retries != 0) {
        --P.Ident_Retries;
        return;
    }
    // A block the device has not confirmed, or a request the adapter refused,
    // is sent again by the ring, never skipped; a transfer's stall limit ends
    // it with its cause, and a device that does not answer it is no
    // identification time-out meanwhile. Outside a transfer nothing ends that
    // wait with a word (a read held is dropped unsaid after the stall limit):
    // where the device is what keeps it (a copy left, nothing answered) or the
    // line is late, the selected device's time-out is said, the request left
    // held as it is; an adapter refusing or silent is no device's time-out.
    if (P.Awaiting_Confirmation() || P.Request_Held()) {
        P.Ident_Retries = 4;
        const Protocol::Link_Trouble cause = P.Stall_Cause();
        if (selected && !ReadWrite_Running() && !P.Upgrade_Running() &&
            (cause == Protocol::Link_Trouble::None || cause == Protocol::Link_Trouble::Adapter_Late))
            Identification_Timeout();
        return;
    }
    Ident_Wait_Ticks = 0;
    P.Ready_Next = true;
    P.Wait_Answer = false;
    P.Send_Next_File_Envoi(1);
    P.Ident_Retries = 4;
    if (!selected) return;
    // A Read All or Write All goes on while the device answers again, or stops
    // by its own rule (the stall limit) saying so: the time-out is said, and
    // ends nothing of it.
    if (ReadWrite_Running()) {
        P.Add_Text_Debug("Timeout ACK during " + Transfer_Name);
        Identification_Timeout();
        return;
    }
    // The fifth silent tick: the identification is no longer valid.
    P.Add_Text_Debug("Timeout ACK, ask Identification");
    img.Image_Param[0].Value = 255;
    img.Image_Param[0].Received = false;
    if (P.FW_State != 255) {
        const Protocol::Program_Requests own(P);
        P.Demande_Identification();
    }
    Identification_Timeout();
    ReadAll_.Caption = "Read";
    ReadAll_.BackColor = ui::colors::ButtonFace;
    ReadAll_.Enabled = false;
    ReadForCompare.Enabled = false;
    WriteAll_.Enabled = false;
    P.ReadWrite_Flag = false;
    CheckMainTB_ExtFilter_.Value = ui::vbUnchecked;
    P.Add_Text_Debug("Timeout device");
}

// The identification bytes the device label shows (versions, type, serial
// number, boot version) whose answers were lost are asked again, one read of
// each run, once nothing else is queued (as the parameters Read_Missing asks
// again): the label says "?" for them until they come. Never during an
// upgrade, whose steps own the ring.
void Form_MainToolBox::Read_Missing_Identification() {
    Protocol& P = V.P;
    if (P.Upgrade_Running() || !P.File_Envoi_Empty()) return;
    Ask_Identification_Not_Come(8);
}

// Reads each run of the identification cells from parameter `from` up to 15,
// and of the boot version, whose answers have not come.
void Form_MainToolBox::Ask_Identification_Not_Come(int from) {
    Protocol& P = V.P;
    auto ask = [&](const auto& cells, uint32_t base, int first, int end) {
        for (int i = first; i < end;) {
            if (cells[static_cast<size_t>(i)].Received) {
                ++i;
                continue;
            }
            int n = 1;
            while (i + n < end && !cells[static_cast<size_t>(i + n)].Received) ++n;
            P.Send_Read(base + static_cast<uint32_t>(i), static_cast<uint32_t>(n));
            P.Add_Text_Debug("Demande identification manquante");
            i += n;
        }
    };
    ask(P.Img.Image_Param, 0xF00000, from, 16);
    ask(P.Img.Image_Memoire, 0, 0x50, 0x52);
}

// The tree's selected node is a device's (not the root, not a keypad) and the
// one the commands address.
bool Form_MainToolBox::Device_Node_Selected() {
    const ui::Node* node = tvwCANbus_.SelectedItem;
    return node && std::string(node->Key) == "ID" + std::to_string(V.P.Adresse_Module) &&
           std::string(node->Text).find("Keypad") == std::string::npos;
}

// The adapter answering later than the serial port can wait for is said once
// a selection and once a transfer, naming the adapter, and the status says it
// in place of the device's time-out: a slow line is never left to be taken for
// a silent device.
void Form_MainToolBox::Say_Line_Trouble() {
    const std::string trouble = V.Can.Line_Trouble();
    if (trouble.empty()) return;
    if (!Line_Trouble_Said) {
        Line_Trouble_Said = true;
        const std::string what = V.P.Upgrade_Running() ? V.P.Upgrade_Name : ReadWrite_Running() ? Transfer_Name : std::string();
        // A warning: the port waits for it, and a run goes on.
        V.Form_Erreur.Add_Text_Erreur("Warning: " + (what.empty() ? std::string() : what + ": ") + "CAN adapter " +
                                      Adapter_Text() + ": " + trouble + (what.empty() ? "" : "; the run goes on"));
    }
}

// The selected device was not identified within the time-out: the toolbox
// says so (its status box goes on saying it, Not_Identified_Reason), and the
// error log names the device once per selection.
void Form_MainToolBox::Identification_Timeout() {
    // Said until the device answers again (Not_Identified_Reason).
    Device_Timed_Out = true;
    Timed_Out_Answers = V.P.Answer_Count;
    // An upgrade running goes on saying so, and a transfer that failed goes on
    // saying how until the next transfer or selection. Otherwise the time-out
    // is said in the failure colour, whatever the status said before (a run done).
    if (!V.P.Show_Upgrade_Status()) {
        WorkInProgress_.BackColor = COLOR_WIP_BUSY;
        // A line slower than the port waits for is the adapter's, not the device's silence.
        const std::string silent = V.Can.Line_Trouble().empty() ? "Timeout from device" : "CAN adapter answers late";
        WorkInProgress_.Text = V.P.Failure_Status.empty() ? silent : V.P.Failure_Status;
    }
    // A keypad's node opens its window; a keypad has no identification to give.
    if (Ident_Timeout_Said || V.P.Upgrade_Running() || !Device_Node_Selected()) return;
    const ui::Node* node = tvwCANbus_.SelectedItem;
    Ident_Timeout_Said = true;
    V.Form_Erreur.Add_Text_Erreur("Timeout from device: " + std::string(node->Text) + " not identified");
}

// The status box goes on saying that the selected device timed out while it
// has not answered since, and why it is not identified until it is identified
// or another device is selected: the refresh of an idle ring never shows the
// idle text in between.
std::string Form_MainToolBox::Not_Identified_Reason() {
    if (V.P.Upgrade_Running() || !Device_Node_Selected()) return {};
    const bool silent = Device_Timed_Out && V.P.Answer_Count == Timed_Out_Answers;
    if (!silent && (!Ident_Timeout_Said || V.P.Device_Identified())) return {};
    return V.Can.Line_Trouble().empty() ? "Timeout from device" : "CAN adapter answers late";
}

void Form_MainToolBox::Show_Serial_In_Tree() {
    Protocol& P = V.P;
    const auto& cells = P.Img.Image_Param;
    for (int i = 13; i <= 15; ++i)
        if (!cells[i].Received || cells[i].Pending) return;  // not yet what the device holds
    const uint32_t address = P.Adresse_Module;
    if (P.Mode_11bit || cells[13].Value != ((address >> 16) & 0xFF)) return;
    // The serial number of the cells; the address's own bit 15 (the side of a dual box) kept.
    const uint32_t serial = uint32_t(cells[14].Value & 0x7F) << 8 | cells[15].Value;
    const std::string label = P.Device_Label((address & 0xFF8000u) | serial);
    ui::Node* node = tvwCANbus_.Nodes.Find("ID" + std::to_string(address));
    if (!node || node->Index < 0 || node->Index > MAX_TREE_NODES) return;
    Bus_Device& d = P.Bus_Devices[static_cast<size_t>(node->Index)];
    if (d.Label.empty() || d.Label == label) return;
    // The node keeps its key (the device answers where it answered) and its name.
    const std::string text = node->Text;
    node->Text = text.rfind(d.Label, 0) == 0 ? label + text.substr(d.Label.size()) : label;
    d.Label = label;
}

void Form_MainToolBox::Timer4_Timer() {
    Protocol& P = V.P;
    if (!P.BusOpen || P.Transfer_Busy) return;
    V.Answer_Tick_Count = 0;
    ui::Node* root = tvwCANbus_.Nodes.Find("BUS");
    if (!root) return;
    const int n = root->Children();
    for (int i = 2; i <= n + 1 && i <= MAX_TREE_NODES; ++i) {
        Bus_Device& d = P.Bus_Devices[static_cast<size_t>(i)];
        if (d.Missed < 3) {
            ++d.Missed;
            continue;
        }
        ui::Node* node = tvwCANbus_.Nodes.Find(d.Key);
        if (!node) continue;
        node->Bold = false;
        node->Checked = false;
        if (node->BackColor == GREEN && !P.Device_Identified()) node->BackColor = RED;
    }
}

}  // namespace vrx
