// The toolbox: device selection from the bus tree, showing and hiding pages.
#include <string>

#include "protocol/Fields.h"
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr uint32_t ORANGE = 0x0080FF, WHITE = 0xFFFFFF, GREEN = 0x00FF00;

// The device's label: the node text without the user name the receive tick
// appends after " / ". The kind is read from the label only, so a user name
// holding a kind word never changes the kind.
std::string Label_Of(const ui::Node& node) {
    const std::string text = node.Text;
    const size_t cut = text.find(" / ");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

int32_t Address_Of_Key(const std::string& key) {
    return key.size() > 2 ? static_cast<int32_t>(Leading_Number(std::string_view(key).substr(2))) : 0;
}
}  // namespace

bool Form_MainToolBox::TypeQIX() const {
    auto qix = [](uint8_t k) { return k == 1 || k == 2 || k == 3 || k == 18 || k == 19; };
    return qix(V.P.DeviceKind) || qix(V.FileDeviceKind);
}

void Form_MainToolBox::tvwCANbus_NodeClick(ui::Node&) {
    // A box opened here lets time pass: a click (or the receive tick's automatic
    // selection) arriving meanwhile must not run the selection inside itself.
    if (inNodeClick_) return;
    // The adapter's set-up under way (the bus opening, or the selection before)
    // is not followed by another: the click is said refused, not queued, and
    // the tree goes on naming the device being set up.
    if (SetUp_Running()) {
        ui::Node* clicked = tvwCANbus_.SelectedItem;
        ui::Node* selected = setUp_ == SetUp_Kind::Select ? tvwCANbus_.Nodes.Find(selectKey_) : nullptr;
        if (clicked != selected) tvwCANbus_.SelectedItem = selected;
        SetUp_Refused("selection of " + std::string(clicked ? std::string(clicked->Text) : std::string("a device")));
        return;
    }
    // A selection blanks the images and the edit copies: never while an upgrade runs.
    if (V.P.Upgrade_Running()) {
        Refuse_Selection_While_Upgrading();
        return;
    }
    inNodeClick_ = true;
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{inNodeClick_};
    Node_Click_Body();
}

// The tree goes on naming the device being upgraded: a click on another node is
// refused and said, and the highlight goes back to the upgraded device's node.
void Form_MainToolBox::Refuse_Selection_While_Upgrading() {
    ui::Node* clicked = tvwCANbus_.SelectedItem;
    ui::Node* upgraded = tvwCANbus_.Nodes.Find("ID" + std::to_string(V.P.Adresse_Module));
    if (clicked == upgraded) return;
    if (clicked && clicked->Key != "BUS") V.P.Refused_While_Upgrading("selection of " + std::string(clicked->Text));
    tvwCANbus_.SelectedItem = upgraded;
}

void Form_MainToolBox::Node_Click_Body() {
    Protocol& P = V.P;
    // A Write All under way is not asked about a reset: the device holds only
    // part of it. A click on another device ends it (said below); the root's
    // changes nothing, and the question comes once the run has ended.
    bool reboot = false;
    if (BoutonAsk4Reset.BackColor == ORANGE && !Write_All_Running()) {
        const int answer = V.Svc.msg->MsgBox("Device need powercycle. Do you want to reboot it?", ui::vbOKCancel, "Warning");
        P.Last_Message = std::to_string(answer);
        reboot = answer != ui::vbCancel;
    }
    // The device the question is about: the one selected until this click.
    const Request_Target asked{P.Adresse_Module, P.Fixed_Request_ID, P.Mode_11bit};
    ui::Node* node = tvwCANbus_.SelectedItem;
    if (!node || node->Key == "BUS") {
        if (reboot) Reset_Previous_Device(asked);
        return;
    }
    const std::string key = node->Key;
    const std::string label = Label_Of(*node);
    // A CANopen keypad's node ("Keypad Idx: 0x15") opens its setup window; the
    // keypad is no device of ours: nothing is read from it or asked of it.
    const bool keypad = Has(label, "Keypad");
    const uint32_t previousAddress = P.Adresse_Module;
    const uint32_t address = static_cast<uint32_t>(Address_Of_Key(key));

    P.Last_Message = "0";
    if (V.CfgFileLoaded) {
        const int answer = V.Svc.msg->MsgBox("Configuration file is open. Read data from device? This will erase file values.",
                                             ui::vbYesNo, "Read data autorisation");
        P.Last_Message = std::to_string(answer);
        if (P.Last_Message != "6") {
            // "No" keeps the file and the device in work: the commands, the label
            // and the tree go on naming the device selected before.
            tvwCANbus_.SelectedItem = tvwCANbus_.Nodes.Find("ID" + std::to_string(previousAddress));
            if (reboot) Reset_Previous_Device(asked);
            return;
        }
    }
    // What was under way for the previous device ends here. The reset asked
    // for it is queued once the adapter is set up for the new selection (a
    // re-initialisation forgets the frames the adapter still held): nothing
    // drops it, and it still goes to that device.
    // A reset the user asked that the adapter has not had yet (it waited behind
    // a request the device left unanswered, the device's time-out selecting it
    // again) is not dropped with the ring: it goes as the reboot question's does.
    P.Hear_Given_Up();
    if (P.Reset_Queued()) reboot = true;
    End_Previous_Transfer(address == previousAddress ? "the device was selected again" : "another device was selected");
    P.Adresse_Module = address;
    P.Fixed_Request_ID = P.Adresse_Module == 17 && !P.QMS7_Option;
    {
        // Nothing shown names the device selected before: not its name, its
        // boot version, nor the log of its last upgrade (which stays for the
        // device it was about, selected again when the upgrade reset it).
        LabelDevice_.Caption = "No Device Identified";
        LabelBoot.Caption = "Boot:";
        DeviceName.Text.setNoEvent("");
        DeviceName.BackColor = ui::colors::WindowBackground;
        if (address != previousAddress) V.ProtCAN_VRX.WStatus.Text = "";
        const uint8_t previous = P.DeviceKind;
        P.DeviceKind = 0;
        P.Img.Image_Param[0].Value = 0;

        // Every click on a device node selects it: a node not heard lately and a
        // transfer still running for the previous device (its Read All paints
        // WorkInProgress in the same light red as "Loading Form") no longer skip
        // the selection and leave the new device without page or identification.
        // A device that does not answer shows "Timeout from device" (Timer2).
        {
            WorkInProgress_.Text = "Loading Form";
            WorkInProgress_.BackColor = COLOR_WIP_BUSY;
            P.Img.Init_Image_Param(true);
            P.Img.Init_Image_Memoire(true);
            Refresh_Form();
            P.Img.Init_Image_Param(false);
            P.Img.Init_Image_Memoire(false);
            // Another device: no field stands any more for bytes of the previous one.
            P.Img.Sources.Forget_All();
            Hide_Form(previous);

            static const std::pair<const char*, uint8_t> KINDS[] = {
                {"DSX4810", 20},   {"KRM", 7},       {"KRM HP", 9},       {"KRM Dual", 15}, {"KRM 3HB", 22},
                {"LUXdim", 8},     {"ZADevav", 12},  {"PwrCradle", 21},   {"BMSN16", 17},   {"ZODozav", 13},
                {"LSU49-MQ", 14},  {"VCUbasic", 16}, {"QIX Light", 1},    {"QIX Full", 2},  {"QIX Tck", 3},
                {"7C20RAL", 18},   {"RemTAG", 19},
            };
            for (const auto& [word, kind] : KINDS)
                if (Has(label, word)) P.DeviceKind = kind;
            P.Mode_11bit = Has(label, "QMS7");
            if (P.Mode_11bit) P.DeviceKind = 18;
            if (Has(label, "HND_qMOD")) P.DeviceKind = 240;

            if (auto* su = dynamic_cast<FactoryPage*>(V.Pages.Find(WINDOW_SUPERUSER)))
                su->Command1().BackColor = ui::colors::ButtonFace;
            BoutonAsk4Reset.BackColor = ui::colors::ButtonFace;

            if (P.DeviceKind != V.FileDeviceKind) V.Config_FileName.clear();
            V.FileDeviceKind = P.DeviceKind;

            V.Dual_Left = Has(label, "KRM Dual") && Has(label, " - L");
            Baudrate(1).Enabled = !V.Dual_Left;
            CheckQIX_CANterm.Visible = Has(label, "VCUbasic") || Has(label, "7C20RAL");
            CheckQIX_AutoBaudRate.Visible = Auto_Bit_Rate_Shown();
            // The boxes show the new device's bits once its settings byte is read,
            // never the previous device's (a rate written from the list takes them).
            for (ui::CheckBox* b : {&CheckQIX_CANterm, &CheckQIX_AutoBaudRate}) {
                b->Value.setNoEvent(ui::vbUnchecked);
                b->BackColor = ui::colors::ButtonFace;
            }

            Select_Form();
            if (V.Channel_Editor.Device_Selected) V.Channel_Editor.Device_Selected();
            selectKey_ = key;
            selectKeypad_ = keypad;
            selectReboot_ = reboot;
            selectAsked_ = asked;
            switch (Reset_Interface()) {
                case SetUp_Result::Running: return;  // Select_SetUp_Ended follows
                case SetUp_Result::Done: Select_SetUp_Ended(true); break;
                case SetUp_Result::Failed: Select_SetUp_Ended(false); break;
            }
        }
    }
}

// The rest of a selection, once the adapter is set up for it (or its set-up failed).
void Form_MainToolBox::Select_SetUp_Ended(bool adapterOk) {
    Protocol& P = V.P;
    const bool keypad = selectKeypad_;
    ui::Node* node = tvwCANbus_.Nodes.Find(selectKey_);
    if (selectReboot_) {
        selectReboot_ = false;
        Reset_Previous_Device(selectAsked_);
    }
    {
        {
            P.AppState = 1;
            if (keypad || !adapterOk) {
                // Nothing is asked of a keypad, nor of a device behind an adapter
                // whose set-up failed: no field goes on naming the device before it.
                Forget_Shown_Device();
            } else {
                V.Auto_ReadAll = true;
                P.Img.Write_After_Open = false;
                // This selection is the one the receive tick would make by
                // itself: the device's first answers to it must not select it
                // again (a second set-up of the adapter, the images blanked and
                // the answers already in thrown away) before it is identified.
                P.AutoSelect_Done = true;
                P.Demande_Identification();
                Ident_Asked_Ms = V.Svc.clock->GetTickCount();
            }
        }

        if (keypad) {
            if (auto* window = V.Pages.Get_As<KeypadWindow>(WINDOW_PKP2600)) {
                window->form().Show();
                int32_t id = P.PKP2600NodeID;
                window->PKP2600_CANindex().Text = "0x" + Long_To_Hex(id, 2);
                window->form().ZOrder(0);
            }
        }
    }

    if (ui::Node* root = tvwCANbus_.Nodes.Find("BUS")) {
        for (ui::Node* child : root->children()) child->BackColor = WHITE;
    }
    if (node) node->BackColor = GREEN;
}

// A Write All whose requests are not all confirmed yet: queued, on their way,
// or awaited.
bool Form_MainToolBox::Write_All_Running() const {
    const Protocol& P = V.P;
    return WriteAll_.BackColor == COLOR_YELLOW && (P.File_Envoi_Level() != 0 || P.Wait_Answer || P.Block_On_Its_Way() ||
                                                   P.Awaiting_Confirmation() || P.Request_Held());
}

// The reset the reboot question asked for goes to the device selected until
// the click (`target`), whatever is selected now. Not queued (the bus closed,
// the adapter's set-up failed), the error log says so, naming the device, and
// on an open bus "Reset Device" stays orange.
void Form_MainToolBox::Reset_Previous_Device(const Request_Target& target) {
    Protocol& P = V.P;
    bool queued = false;
    if (P.BusOpen) {
        const Request_Target now{P.Adresse_Module, P.Fixed_Request_ID, P.Mode_11bit};
        P.Adresse_Module = target.Address;
        P.Fixed_Request_ID = target.Fixed;
        P.Mode_11bit = target.Mode11;
        queued = P.Send_Reset();
        P.Adresse_Module = now.Address;
        P.Fixed_Request_ID = now.Fixed;
        P.Mode_11bit = now.Mode11;
    }
    if (queued) {
        BoutonAsk4Reset.BackColor = ui::colors::ButtonFace;
        return;
    }
    const ui::Node* node = tvwCANbus_.Nodes.Find("ID" + std::to_string(target.Address));
    const std::string device = node ? Label_Of(*node) : P.Device_Label(target.Address);
    V.Form_Erreur.Add_Text_Erreur("X   Not sent to the device " + device + ": the reset: " +
                                  (P.BusOpen ? "it could not be queued" : "the CAN bus is closed") +
                                  ". Power-cycle the device to run its new settings.");
    P.Errors.BringToFront();
    if (P.BusOpen) BoutonAsk4Reset.BackColor = ORANGE;
}

// What was queued or awaited for the previous device ends with its selection:
// the ring is emptied, and the handshake of a block sent to it is released, as
// its answers are no longer decoded (they would hold the new device's
// identification until the identification timer gave up). A Write All cut
// short ends as when the bus closes: the error log names what was not written,
// the status says so in the failure colour until the next transfer starts, and
// nothing more of it goes out. The new device gets the whole identification
// time-out. Only what was queued before this end is dropped.
void Form_MainToolBox::End_Previous_Transfer(const std::string& why) {
    Protocol& P = V.P;
    Paint_At_End = false;  // the images are blanked: nothing read is left to show
    std::string failure;
    if (Write_All_Running()) {
        Transfer_Failed(why, "stopped: " + why + ": " + P.Unwritten_Text());
        failure = P.Failure_Status;
    }
    P.Clear_File_Envoi();
    P.Wait_Answer = false;
    P.Ready_Next = true;
    P.Transfer_Busy = false;
    P.ReadWrite_Flag = false;
    P.Compare_Pending = false;
    P.Failure_Status = failure;
    P.Done_Status.clear();
    P.Ident_Retries = 4;
    Ident_Wait_Ticks = 0;
    Ident_Timeout_Said = false;
    Line_Trouble_Said = false;
    Device_Timed_Out = false;
    ReadAll_.Caption = "Read All";
    ReadAll_.BackColor = ui::colors::ButtonFace;
    ReadAll_.Enabled = false;
    WriteAll_.Caption = "Write All";
    WriteAll_.BackColor = ui::colors::ButtonFace;
    WriteAll_.Enabled = false;
    CheckMainTB_ExtFilter_.Value = ui::vbUnchecked;
    Timer1_.Enabled = true;  // a Read All stopped it; it runs the new device's Read All
}

// No device is selected any more (a keypad's node was clicked, or the adapter's
// set-up for the device clicked failed): the Read All the previous selection
// left to start never starts, and the toolbox no longer shows that device's
// name, identification or boot version.
void Form_MainToolBox::Forget_Shown_Device() {
    V.Auto_ReadAll = false;
    V.P.Img.Write_After_Open = false;
    LabelDevice_.Caption = "No Device Identified";
    LabelBoot.Caption = "Boot:";
    DeviceName.Text.setNoEvent("");
    DeviceName.BackColor = ui::colors::WindowBackground;
}

void Form_MainToolBox::Select_Form() {
    Protocol& P = V.P;
    Check_MainTbox_WrtIfNew.Visible = false;
    const uint8_t kind = P.DeviceKind;
    if (DevicePage* page = V.Page(kind)) {
        page->Select_Form(kind, V.Dual_Left);
        page->form().Show();
        if (Kind_Exports_DBC_On_Select(kind)) V.MDIForm1.ExportDBC.Enabled = true;
        if (Page_Name_Of_Kind(kind) == std::string(PAGE_KRM)) {
            // The box appears showing the sending mode in force.
            Check_MainTbox_WrtIfNew.Value = V.AutoSend ? ui::vbChecked : ui::vbUnchecked;
            Check_MainTbox_WrtIfNew.Visible = true;
        }
    }
    Update_DashCaption(V.Config_FileName);
    // A Write All the selection cut short goes on being said.
    const bool failed = !P.Failure_Status.empty();
    WorkInProgress_.BackColor = failed ? COLOR_WIP_BUSY : COLOR_WIP_DONE;
    WorkInProgress_.Text = failed ? P.Failure_Status : std::string("Form loaded");
}

void Form_MainToolBox::Hide_Form(uint8_t TypeModule) {
    if (TypeModule == 255) {
        for (const std::string& name : Device_Page_Names())
            if (ShellWindow* w = V.Pages.Find(name)) w->form().Hide();
    } else if (const char* name = Page_Name_Of_Kind(TypeModule)) {
        if (ShellWindow* w = V.Pages.Find(name)) w->form().Hide();
    }
    V.MDIForm1.ExportDBC.Enabled = false;
}

}  // namespace vrx
