// The toolbox: Read All, Write All, Compare, their button states, and the
// services the pages call (Set_Bouton_Lock, Init_BufferDataSave, Refresh_Form).
#include <algorithm>
#include <string>

#include "protocol/DeviceKinds.h"
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

void Form_MainToolBox::ReadAll_Click() {
    Protocol& P = V.P;
    if (P.Refused_While_Upgrading("Read All")) return;  // the upgrade's own Read All goes on
    if (No_Page_Refused("Read All")) return;
    P.AppState = 1;
    SetReadYellow();
    if (!P.Compare_Pending) {
        P.Img.Clear_Modified_Params();
        P.Img.Clear_Modified_Mem();
    }
    Timer1_.Enabled = false;  // started again when the send ring runs empty
    const uint8_t kind = P.DeviceKind;
    if (Kind_Reads_And_Writes(kind)) {
        // The identification's answers lost on the way (a noisy line) are
        // read first, as this run's own: the device is identified while the
        // run goes on, not only once it ends.
        Ask_Identification_Not_Come(0);
        if (DevicePage* page = V.Page(kind)) page->ReadAll(kind);
    } else if (P.BusOpen && Page_Name_Of_Kind(kind) != nullptr) {
        // A kind whose settings are not read (the charger board) still shows its
        // name in the toolbox: read again, so that a name the device refused
        // gives way to the one it holds. Nothing of its settings is read.
        P.Send_Read(0xF00018, 8);
    }
}

namespace {
std::string Kind_Text(uint8_t kind) {
    const std::string name = kind == 15 ? std::string("KRM Dual") : Device_Name(kind);
    return name + " (type " + std::to_string(kind) + ")";
}
}  // namespace

bool Form_MainToolBox::Nothing_To_Write(uint8_t kind) {
    // A kind with a page but no settings the program reads (the charger board):
    // a write would claim to have written what nobody read.
    if (Kind_Reads_And_Writes(kind) || Page_Name_Of_Kind(kind) == nullptr) return false;
    V.P.Last_Message = std::to_string(V.Svc.msg->MsgBox(
        "Nothing to write: the settings of a " + Kind_Text(kind) + " are neither read nor written by this program.",
        ui::vbInformation, "Write All"));
    V.P.Write_Refused = true;
    return true;
}

bool Form_MainToolBox::No_Page_Refused(const std::string& what) {
    Protocol& P = V.P;
    const uint8_t kind = P.DeviceKind;
    if (Page_Name_Of_Kind(kind) != nullptr) return false;
    const std::string type = kind == 0 ? "a device of unknown type" : "a device of type " + std::to_string(kind);
    const ui::Node* node = tvwCANbus_.SelectedItem;
    std::string device;
    if (node && Device_Node_Selected()) {
        const std::string text = node->Text;
        device = " (" + text.substr(0, text.find(" / ")) + ")";  // its label, without the user name
    }
    const std::string verb = what == "Write All" ? "write" : "read";
    P.Add_Text_Debug(what + ": no page for " + type);
    V.Form_Erreur.Add_Text_Erreur("X   " + what + " not done: nothing to " + verb + ": this program has no page for " +
                                  type + device + ", nothing was sent to it");
    // The Read All a selection starts by itself says it without taking the front.
    if (!V.Auto_ReadAll) P.Errors.BringToFront();
    // A Compare waits for no read: nothing is to be marked modified at its end.
    P.Compare_Pending = false;
    P.Failure_Status = what + " not done: no page for " + type;
    P.Done_Status.clear();
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = P.Failure_Status;
    return true;
}

bool Form_MainToolBox::Config_Kind_Refused() {
    const uint8_t fileKind = V.FileDeviceKind, deviceKind = V.P.DeviceKind;
    if (!V.CfgFileLoaded || fileKind == 0 || deviceKind == 0 || fileKind == deviceKind) return false;
    const int answer = V.Svc.msg->MsgBox("The configuration shown is for a " + Kind_Text(fileKind) +
                                             " but the device is a " + Kind_Text(deviceKind) +
                                             ". It is not written to the device.",
                                         ui::vbCritical, "Write Error");
    V.P.Last_Message = std::to_string(answer);
    return true;
}

void Form_MainToolBox::WriteAll_Click() {
    Protocol& P = V.P;
    if (P.Refused_While_Upgrading("Write All")) return;
    if (Config_Kind_Refused()) return;
    if (No_Page_Refused("Write All")) return;
    // What a refused Write All puts back: it wrote nothing, so nothing needs a reset.
    const uint32_t resetColour = BoutonAsk4Reset.BackColor;
    const std::string wip = WorkInProgress_.Text;
    const uint32_t wipColour = WorkInProgress_.BackColor;
    const std::string failure = P.Failure_Status, done = P.Done_Status;
    SetWriteYellow();
    P.Clear_File_Envoi();
    P.Write_Refused = false;
    const uint8_t kind = P.DeviceKind;
    if (!Nothing_To_Write(kind) && Kind_Reads_And_Writes(kind)) {
        if (DevicePage* page = V.Page(kind)) {
            bool SaveFile = false;
            page->WriteAll(kind, SaveFile);
        }
    }
    if (P.Write_Refused) {
        P.Clear_File_Envoi();
        P.Transfer_Busy = false;
        P.ReadWrite_Flag = false;
        SetWriteGris();
        ReadAll_.Enabled = true;
        BoutonAsk4Reset.BackColor = resetColour;
        WorkInProgress_.Text = wip;
        WorkInProgress_.BackColor = wipColour;
        P.Failure_Status = failure;
        P.Done_Status = done;
        return;
    }
    P.Compare_Pending = true;
    V.Fw.Copy_Images_To_Edit();
}

void Form_MainToolBox::ReadForCompare_Click() {
    if (V.P.Refused_While_Upgrading("Compare")) return;
    // Comparing needs a device to read: without one nothing starts (no "Reading"
    // left waiting for a bus that is closed).
    if (!V.P.Device_Identified()) {
        V.P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        return;
    }
    Init_BufferDataSave();
    V.P.Compare_Pending = true;
    V.Fw.Copy_Images_To_Edit();
    ReadAll_Click();
}

bool Form_MainToolBox::Init_BufferDataSave() {
    const uint8_t kind = V.FileDeviceKind;
    V.P.Write_Refused = false;
    if (!Nothing_To_Write(kind) && Kind_Reads_And_Writes(kind)) {
        if (DevicePage* page = V.Page(kind)) {
            bool SaveFile = true;
            page->WriteAll(kind, SaveFile);
        }
    }
    Images& img = V.P.Img;
    for (int i = 0; i < PARAM_SIZE; ++i) img.Param_Copy[static_cast<size_t>(i)] = img.Image_Param[static_cast<size_t>(i)].Value;
    return !V.P.Write_Refused;
}

void Form_MainToolBox::SetReadYellow() {
    ReadAll_.Caption = "Reading";
    ReadAll_.BackColor = COLOR_YELLOW;
    ReadAll_.Enabled = false;
    WriteAll_.Enabled = false;
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = "Reading all from device";
    Transfer_Name = "Read All";
    Line_Trouble_Said = false;
    Transfer_Done_Said = false;
    Paint_At_End = true;
    V.P.Failure_Status.clear();
    V.P.Done_Status.clear();
    V.P.Held_Otherwise.clear();
    V.P.Transfer_Busy = true;
    V.P.ReadWrite_Flag = true;
    V.P.Start_Transfer_Progress();
    CheckMainTB_ExtFilter_.Value = ui::vbChecked;
}

void Form_MainToolBox::SetWriteYellow() {
    ReadAll_.Enabled = false;
    WriteAll_.Caption = "Writing";
    WriteAll_.BackColor = COLOR_YELLOW;
    WriteAll_.Enabled = false;
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = "Writing all to device";
    BoutonAsk4Reset.BackColor = 0x0080FF;  // the device needs a reset
    Transfer_Name = "Write All";
    Line_Trouble_Said = false;
    Transfer_Done_Said = false;
    Paint_At_End = true;
    V.P.Failure_Status.clear();
    V.P.Done_Status.clear();
    V.P.Held_Otherwise.clear();
    V.P.Transfer_Busy = true;
    V.P.ReadWrite_Flag = true;
    V.P.Start_Transfer_Progress();
    CheckMainTB_ExtFilter_.Value = ui::vbChecked;
}

// The page shows what the transfer read before its buttons come back: a Write
// All clicked the moment they do writes what the device holds, never the
// values the page showed before the read (its next timer tick is too late).
void Form_MainToolBox::Show_Transfer_Read() {
    if (!Paint_At_End) return;
    Paint_At_End = false;
    // An "Open and Write" waiting for its page waits on: this repaint starts nothing.
    Images& img = V.P.Img;
    const bool armed = img.Write_After_Open;
    img.Write_After_Open = false;
    Refresh_Form();
    img.Write_After_Open = armed;
}

void Form_MainToolBox::SetReadGris() {
    if (V.P.DeviceKind == 20 && ReadAll_.BackColor == COLOR_YELLOW)
        if (DevicePage* page = V.Page(20)) page->Refresh_Live(20);
    // In the same step as the buttons (the send ring greys both at once): no
    // click comes in between.
    Show_Transfer_Read();
    ReadAll_.Caption = "Read All";
    ReadAll_.BackColor = ui::colors::ButtonFace;
    ReadAll_.Enabled = true;
}

void Form_MainToolBox::SetWriteGris() {
    WriteAll_.Caption = "Write All";
    WriteAll_.BackColor = ui::colors::ButtonFace;
    WriteAll_.Enabled = BoutonLock(0).Visible.get();
}

void Form_MainToolBox::Set_Bouton_Lock() {
    Protocol& P = V.P;
    if (P.Img.Image_Param[22].Value != 0) {
        BoutonLock(0).Visible = true;
        BoutonLock(1).Visible = false;
        ButtonFirmware.Enabled = true;
        V.MDIForm1.OpenFirmware.Enabled = true;
        if (P.File_Envoi_Empty()) WriteAll_.Enabled = true;
    } else {
        BoutonLock(0).Visible = false;
        BoutonLock(1).Visible = true;
        ButtonFirmware.Enabled = false;
        V.MDIForm1.OpenFirmware.Enabled = false;
        WriteAll_.Enabled = false;
    }
    P.Img.Forget_Params(22, 1);
}

std::string Form_MainToolBox::Adapter_Text() {
    const int index = Combo_TypeCable.ListIndex;
    std::string text = index >= 0 && index < Combo_TypeCable.ListCount() ? Combo_TypeCable.itemText(index) : std::string();
    const std::string device = V.Can.Device_Name();
    if (!device.empty()) text += (text.empty() ? "" : " ") + ("(" + device + ")");
    return text;
}

void Form_MainToolBox::Transfer_Failed(const std::string& reason, const std::string& status) {
    Protocol& P = V.P;
    const bool upgrade = V.Upgrade.Running();
    const bool transfer = ReadWrite_Running();
    const std::string what = upgrade ? V.P.Upgrade_Name : transfer ? Transfer_Name : std::string();
    if (what.empty()) return;
    const std::string line = "X   " + what + " stopped: " + reason + ": " + P.Unwritten_Text();
    V.Form_Erreur.Add_Text_Erreur(line);
    P.Errors.BringToFront();
    stallWatching_ = false;
    if (upgrade) {
        V.Upgrade.Abort("X   Upload failed. Update aborted.", line);
    } else {
        P.Clear_File_Envoi();
        P.Can.Drop_Pending_Sends();
        P.Wait_Answer = false;
        P.Ready_Next = true;
        P.Img.Clear_Pending(0xF00000, PARAM_SIZE);
        P.Img.Clear_Pending(0x000000, MEM_SIZE);
        Transfer_Stopped();
        Timer1_.Enabled = true;  // a Read All stopped it: the page is painted again
    }
    P.Failure_Status = what + " " + status;
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = P.Failure_Status;
}

void Form_MainToolBox::Not_Written(const std::vector<uint32_t>& addresses, const std::string& why) {
    if (addresses.empty()) return;
    std::string list;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Runs of addresses as "HF00040..HF00043".
        size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
        if (!list.empty()) list += ", ";
        list += "H" + Long_To_Hex(int32_t(addresses[i]), 6);
        if (j > i) list += "..H" + Long_To_Hex(int32_t(addresses[j]), 6);
        i = j;
    }
    // The page's fields behind those bytes, by name.
    std::vector<std::string> fields;
    for (uint32_t a : addresses) {
        if ((a >> 16) != 0xF0) continue;
        for (std::string& f : V.P.Img.Sources.Fields_At_Param(int(a & 0xFFFF)))
            if (std::find(fields.begin(), fields.end(), f) == fields.end()) fields.push_back(std::move(f));
    }
    std::string named;
    for (const std::string& f : fields) named += (named.empty() ? "" : ", ") + f;
    V.Form_Erreur.Add_Text_Erreur("X   Not written to the device: " + (named.empty() ? list : named + " (" + list + ")") +
                                  ": " + why);
    V.P.Errors.BringToFront();
    // The lock buttons turned at the click, and the image took the byte written:
    // both go back to what the device last answered, which it kept.
    Images& img = V.P.Img;
    const size_t lock = WRITE_LOCK & 0xFFFF;
    if (std::find(addresses.begin(), addresses.end(), WRITE_LOCK) != addresses.end() &&
        img.Param_Answered[lock] != COPY_UNDEFINED) {
        img.Image_Param[lock].Value = uint8_t(img.Param_Answered[lock]);
        Set_Bouton_Lock();
    }
}

bool Form_MainToolBox::ReadWrite_Running() const {
    const Protocol& P = V.P;
    return P.Transfer_Busy || P.ReadWrite_Flag || ReadAll_.BackColor == COLOR_YELLOW || WriteAll_.BackColor == COLOR_YELLOW;
}

// A Read All or Write All that cannot go on: the flags drop and both buttons
// are greyed until the user asks again.
void Form_MainToolBox::Transfer_Stopped() {
    Protocol& P = V.P;
    P.Transfer_Busy = false;
    P.ReadWrite_Flag = false;
    P.Compare_Pending = false;
    CheckMainTB_ExtFilter_.Value = ui::vbUnchecked;
    SetReadGris();
    SetWriteGris();
    P.Update_BufferBar();
}

std::string Form_MainToolBox::Transfer_Done(const std::string& what) {
    // A run on an adapter that answered late said so in the error log: its
    // end is said there and in the status, so that nothing reads as failed.
    if (!Line_Trouble_Said && V.Can.Line_Trouble().empty()) return {};
    const std::string done = what + " done: the adapter answered late";
    if (!Transfer_Done_Said) {
        Transfer_Done_Said = true;
        V.Form_Erreur.Add_Text_Erreur(done);
    }
    return done;
}

void Form_MainToolBox::Show_Transfer_Status() {
    Protocol& P = V.P;
    if (!ReadWrite_Running() || P.Upgrade_Running() || !P.Failure_Status.empty()) return;
    // Its last requests awaited, the ring's own words stand ("Nothing in
    // buffer. Receiving from device"): two texts never take turns.
    if (P.File_Envoi_Level() == 0) return;
    // The device's time-out stands while it has not answered since, or is
    // still not identified.
    if (!Not_Identified_Reason().empty()) return;
    std::string text = Transfer_Name == "Write All" ? "Writing all to device" : "Reading all from device";
    if (!V.Can.Line_Trouble().empty()) text += " (the CAN adapter answers late)";
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = text;
}

void Form_MainToolBox::Transfer_Stall_Check() {
    Protocol& P = V.P;
    const bool running = !P.Upgrade_Running() && (P.Transfer_Busy || P.ReadWrite_Flag) &&
                         (P.File_Envoi_Level() != 0 || P.Wait_Answer || P.Block_On_Its_Way() ||
                          P.Awaiting_Confirmation());
    const uint32_t now = V.Svc.clock->GetTickCount();
    if (!running || !stallWatching_ || P.Progress_Count != stallSeen_) {
        stallWatching_ = running;
        stallSeen_ = P.Progress_Count;
        stallSinceMs_ = now;
        return;
    }
    if (now - stallSinceMs_ < P.Stall_Limit_Ms) return;
    // The stop would name the adapter's silence, but its questions went
    // unanswered for no longer than a late reply may still come: the run
    // waits until its reply comes (the adapter answers late) or its silence
    // is sure.
    const Protocol::Link_Trouble cause = P.Stall_Cause();
    if (cause == Protocol::Link_Trouble::Adapter_Silent && V.Can.Adapter_May_Yet_Answer()) return;
    Transfer_Failed(P.Stall_Reason(cause), P.Stall_Status(cause));
}

void Form_MainToolBox::Refresh_Form() {
    const uint8_t kind = V.P.DeviceKind;
    DevicePage* page = V.Page(kind);
    if (!page) return;
    V.P.AppState = 1;
    bool ReadFromFile = false;
    page->Refresh_Value(kind, ReadFromFile);
    if (Kind_Has_Live_Refresh(kind)) page->Refresh_Live(kind);
}

}  // namespace vrx
