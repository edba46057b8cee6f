/*
 * Builds the PKP2600 startup-setting window, which sends a CANopen keypad one frame for each user
 * action. Every handler reaches the bus through Node_For_Send, which checks the bus and the node
 * ID in V.P.PKP2600NodeID. It then passes an SDO or NMT frame to V.P.Send_Page_Frame and reports a
 * successful send in Label_LastSent. The handlers are wired through a filter that runs them only
 * for user-originated events. Form_Load and the code that restores a list after a declined change
 * can therefore set selections without sending anything. baudrateIndex_ keeps the last accepted
 * bit rate entry for that restore.
 */
#include "pages/powerbox/Form_PKP2600.h"

#include "pages/powerbox/CanOpenKeypad.h"
#include "protocol/Fields.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
// Node IDs are shown as "0x" followed by Long_To_Hex with argument 2, so list entries, the text
// box and messages spell a node the same way.
std::string Node_Text(int node) {
    int32_t v = node;
    return "0x" + Long_To_Hex(v, 2);
}
}  // namespace

Form_PKP2600::Form_PKP2600(Shell& v) : ui::Form(v.Forms, WINDOW_PKP2600), V(v) {
    Caption = "PKP2600 startup setting";
    Move(0, 0, 6300, 5700);

    Label_Warning.Caption = "VRX Doraviz is not able to read PKP setting. Any change will overwrite original setting";
    Label_Warning.WordWrap = true;
    Label_Warning.ForeColor = 0x0000C0;
    Label_Warning.Move(120, 120, 5940, 435);

    Label_Index.Caption = "CAN ID device index";
    Label_Index.ToolTipText = "CAN interface must be change after this change.";
    Label_Index.Move(120, 720, 2160, 255);
    PKP2600_CANindex_.Locked = true;
    PKP2600_CANindex_.Move(2400, 660, 735, 315);
    Combo_PKP_Index.Style = 2;
    Combo_PKP_Index.Move(3240, 660, 1335, 315);
    Button_PKP2600_DefaultIndex.Caption = "Default";
    Button_PKP2600_DefaultIndex.ToolTipText = "Force Index to default index (0x15)";
    Button_PKP2600_DefaultIndex.Move(4680, 660, 1095, 315);

    Label_Baudrate.Caption = "CAN Baudrate";
    Label_Baudrate.ToolTipText = "CAN interface baudrate must be change after this change.";
    Label_Baudrate.Move(120, 1200, 2160, 255);
    ComboPKP2600_CANbaudrate.Style = 2;
    // The list position is the index passed to PKP_Baudrate_Code when a rate is sent.
    for (const char* s : {"1000k", "500k", "250k", "125k"}) ComboPKP2600_CANbaudrate.AddItem(s);
    ComboPKP2600_CANbaudrate.Move(2400, 1140, 1335, 315);

    CheckPKP2600_ActiveStartup.Caption = "Device active at startup (must be checked)";
    CheckPKP2600_ActiveStartup.ToolTipText = "Must be checked for use with Kelvaro products.";
    CheckPKP2600_ActiveStartup.Move(120, 1620, 5000, 315);

    Label_StUpLED.Caption = "Start Up LED show";
    Label_StUpLED.Move(120, 2100, 2160, 255);
    ComboPKP2600_StUpLED.Style = 2;
    ComboPKP2600_StUpLED.ToolTipText = "Set Startup LED show";
    // The list index itself is the value written: 0 Disable, 1 Complete LED Show, 2 Fast Flash.
    for (const char* s : {"Disable", "Complete LED Show", "Fast Flash"}) ComboPKP2600_StUpLED.AddItem(s);
    ComboPKP2600_StUpLED.Move(2400, 2040, 2535, 315);

    Label_BckLColor.Caption = "BackLight color";
    Label_BckLColor.Move(120, 2520, 2160, 255);
    ComboPKP2600_BckLColor.Style = 2;
    ComboPKP2600_BckLColor.ToolTipText = "Set backlight color";
    // As for the LED show, the list index 0..9 is the colour value sent.
    for (const char* s : {"Off", "Red", "Green", "Blue", "Yellow", "Cyan", "Violet", "White/light blue", "Amber/Orange",
                          "Yellow/green"})
        ComboPKP2600_BckLColor.AddItem(s);
    ComboPKP2600_BckLColor.Move(2400, 2460, 2535, 315);

    Label_LedBright.Caption = "LED Brightness";
    Label_LedBright.Move(120, 3000, 2160, 255);
    Label_BckLBright.Caption = "BackLight Brightness";
    Label_BckLBright.Move(120, 3540, 2160, 255);
    SliderPKP2600_LedBright.ToolTipText = "LED brightness when LED is ON";
    SliderPKP2600_BckLBright.ToolTipText =
        "Backlight brightness. For disable backlight, set color black or brightness at Off (black).";
    for (ui::Slider* s : {&SliderPKP2600_LedBright, &SliderPKP2600_BckLBright}) {
        s->Min = 0;
        s->Max = 100;
        s->LargeChange = 10;
        s->TickFrequency = 10;
    }
    SliderPKP2600_LedBright.Move(2400, 2940, 3600, 450);
    SliderPKP2600_BckLBright.Move(2400, 3480, 3600, 450);

    CommandPKP2600_Start.Caption = "Start CANopen node";
    CommandPKP2600_Start.ToolTipText =
        "Manual activation. Will be not save and keypad will not keep active after power cycle";
    CommandPKP2600_Start.Move(120, 4200, 2535, 435);
    CommandPKP2600_Reset.Caption = "Reset Device";
    CommandPKP2600_Reset.Move(3000, 4200, 2535, 435);
    Label_LastSent.Move(120, 4740, 5940, 255);

    onLoad([this] { Form_Load(); });
    // Unloading only hides the window; the bool argument is left as it was passed in.
    onUnload([this](bool&) { Hide(); });

    // Wraps a handler so that it runs only when the event's origin is User; selections changed
    // from code reach the wrapper but do nothing.
    auto user = [](auto f) {
        return [f](ui::Origin o) {
            if (o == ui::Origin::User) f();
        };
    };
    ComboPKP2600_CANbaudrate.onClick(user([this] { ComboPKP2600_CANbaudrate_Click(); }));
    CheckPKP2600_ActiveStartup.onClick(user([this] { CheckPKP2600_ActiveStartup_Click(); }));
    Combo_PKP_Index.onClick(user([this] { Combo_PKP_Index_Click(); }));
    Button_PKP2600_DefaultIndex.onClick(user([this] { Button_PKP2600_DefaultIndex_Click(); }));
    ComboPKP2600_StUpLED.onClick(user([this] { ComboPKP2600_StUpLED_Click(); }));
    ComboPKP2600_BckLColor.onClick(user([this] { ComboPKP2600_BckLColor_Click(); }));
    SliderPKP2600_LedBright.onChange(user([this] { SliderPKP2600_LedBright_Change(); }));
    SliderPKP2600_BckLBright.onChange(user([this] { SliderPKP2600_BckLBright_Change(); }));
    CommandPKP2600_Start.onClick(user([this] { CommandPKP2600_Start_Click(); }));
    CommandPKP2600_Reset.onClick(user([this] { CommandPKP2600_Reset_Click(); }));
}

void Form_PKP2600::Form_Load() {
    // Placed just to the right of the main toolbox.
    Move(V.Form_MainToolBox.Width, 0);
    Combo_PKP_Index.Clear();
    Combo_PKP_Index.AddItem("Not used");
    // With "Not used" at index 0, list index n is node n for 1..127.
    for (int n = 1; n <= 127; ++n) Combo_PKP_Index.AddItem(Node_Text(n));
    Show_Node_Entry();
    PKP2600_CANindex_.Text = Node_Text(V.P.PKP2600NodeID);
    Show_Factory_Settings();
    Label_LastSent.Caption = "Nothing sent yet: the lists show the keypad's factory settings.";
}

void Form_PKP2600::Show_Factory_Settings() {
    // baudrateIndex_ follows the list, so declining the first bit rate change returns the list to
    // the factory entry.
    ComboPKP2600_CANbaudrate.ListIndex = PKP_FACTORY_BAUDRATE;
    baudrateIndex_ = PKP_FACTORY_BAUDRATE;
    ComboPKP2600_StUpLED.ListIndex = PKP_FACTORY_STARTUP_LED;
    ComboPKP2600_BckLColor.ListIndex = PKP_FACTORY_BACKLIGHT_COLOR;
}

void Form_PKP2600::Sent(uint8_t node, const std::string& what) {
    Label_LastSent.Caption = "Sent to keypad " + Node_Text(node) + ": " + what;
}

void Form_PKP2600::Show_Node_Entry() {
    const int node = V.P.PKP2600NodeID;
    // A node that fails PKP_Valid_Node leaves the list with no selection instead of showing "Not
    // used".
    Combo_PKP_Index.ListIndex = PKP_Valid_Node(node) ? node : -1;
}

bool Form_PKP2600::Node_For_Send(uint8_t& node) {
    // Returns false without a message when the bus is closed; Refused_While_Upgrading is asked
    // only when the bus is open.
    if (!V.P.BusOpen || V.P.Refused_While_Upgrading("CANopen keypad command")) return false;
    node = V.P.PKP2600NodeID;
    if (!PKP_Valid_Node(node)) {
        V.Svc.msg->MsgBox("The keypad's node ID " + Node_Text(node) +
                              " is not a CANopen node ID (0x01 to 0x7F): nothing was sent.",
                          ui::vbExclamation, "PKP2600");
        return false;
    }
    return true;
}

void Form_PKP2600::Send_SDO(uint16_t index, uint8_t sub, uint8_t value, const std::string& what) {
    uint8_t node = 0;
    if (!Node_For_Send(node)) return;
    // The result line changes only when Send_Page_Frame reports success.
    if (V.P.Send_Page_Frame(PKP_SDO_Frame(node, index, sub, value)))
        Sent(node, what);
}

void Form_PKP2600::Send_NMT(uint8_t command, const char* what) {
    uint8_t node = 0;
    if (!Node_For_Send(node)) return;
    // Yes broadcasts with node 0, which CANopen NMT treats as every node; No addresses the keypad
    // alone; Cancel sends nothing.
    const int answer = V.Svc.msg->MsgBox(std::string(what) + " every CANopen node on the bus?\r\n\r\nYes: every node.\r\nNo: only the keypad " +
                                             Node_Text(node) + ".",
                                         ui::vbYesNoCancel | ui::vbQuestion, "PKP2600");
    if (answer == ui::vbCancel) return;
    if (V.P.Send_Page_Frame(PKP_NMT_Frame(command, answer == ui::vbYes ? 0 : node)))
        Label_LastSent.Caption = std::string(what) + (answer == ui::vbYes ? " sent to every CANopen node" : " sent to keypad " + Node_Text(node));
}

// Only asks: V.P.PKP2600NodeID is not changed here, so later frames still go to the present node.
bool Form_PKP2600::Confirm_Node_Change(uint8_t newNode) {
    const std::string text = "Change the keypad's node ID from " + Node_Text(V.P.PKP2600NodeID) + " to " +
                             Node_Text(newNode) +
                             "?\r\nThis window keeps addressing the present node ID until the keypad's next start-up message.";
    return V.Svc.msg->MsgBox(text, ui::vbYesNo | ui::vbQuestion, "PKP2600") == ui::vbYes;
}

void Form_PKP2600::ComboPKP2600_CANbaudrate_Click() {
    const int i = ComboPKP2600_CANbaudrate.ListIndex;
    uint8_t node = 0;
    // Node_For_Send runs before the question, so no question is asked when nothing could be sent.
    if (i < 0 || !Node_For_Send(node)) return;
    const std::string text = "Change the keypad's CAN bit rate to " + ComboPKP2600_CANbaudrate.List(i) +
                             "?\r\nThe adapter's bit rate must then be changed to talk to the keypad again.";
    if (V.Svc.msg->MsgBox(text, ui::vbYesNo | ui::vbQuestion, "PKP2600") != ui::vbYes) {
        // Setting ListIndex from code is filtered out as a non-user event, so this restore sends
        // nothing.
        ComboPKP2600_CANbaudrate.ListIndex = baudrateIndex_;
        return;
    }
    // Recorded before the send, so a declined later change returns to this rate even if this frame
    // was not sent.
    baudrateIndex_ = i;
    if (V.P.Send_Page_Frame(PKP_SDO_Frame(node, PKP_OBJ_BAUDRATE, 0, PKP_Baudrate_Code(i))))
        Sent(node, "CAN Baudrate " + ComboPKP2600_CANbaudrate.List(i));
}

void Form_PKP2600::CheckPKP2600_ActiveStartup_Click() {
    const bool on = CheckPKP2600_ActiveStartup.Value != 0;
    // Checked writes 1 and unchecked writes 0, to sub-index 0.
    Send_SDO(PKP_OBJ_ACTIVE_STARTUP, 0, on ? 1 : 0, std::string("device active at startup ") + (on ? "on" : "off"));
}

void Form_PKP2600::Combo_PKP_Index_Click() {
    const int i = Combo_PKP_Index.ListIndex;
    uint8_t node = 0;
    // Entry 0, "Not used", sends nothing.
    if (i <= 0 || !Node_For_Send(node)) return;
    if (!Confirm_Node_Change(uint8_t(i))) {
        // Declining puts the list back on the present node without sending.
        Show_Node_Entry();
        return;
    }
    // The frame goes to the present node and carries the new ID, which is the chosen list index.
    if (V.P.Send_Page_Frame(PKP_SDO_Frame(node, PKP_OBJ_NODE_ID, 0, uint8_t(i))))
        Sent(node, "CAN ID device index " + Node_Text(i));
}

void Form_PKP2600::Button_PKP2600_DefaultIndex_Click() {
    uint8_t node = 0;
    if (!Node_For_Send(node) || !Confirm_Node_Change(PKP_DEFAULT_NODE)) return;
    const bool sent = V.P.Send_Page_Frame(PKP_SDO_Frame(node, PKP_OBJ_NODE_ID, 0, PKP_DEFAULT_NODE));
    // The list shows the default node even when the frame was not sent.
    Combo_PKP_Index.ListIndex = PKP_DEFAULT_NODE;  // shown, not sent a second time
    if (sent) Sent(node, "CAN ID device index " + Node_Text(PKP_DEFAULT_NODE) + " (default)");
}

void Form_PKP2600::ComboPKP2600_StUpLED_Click() {
    const int i = ComboPKP2600_StUpLED.ListIndex;
    // No selection (-1) sends nothing.
    if (i >= 0) Send_SDO(PKP_OBJ_STARTUP_LED, 0, uint8_t(i), "Start Up LED show " + ComboPKP2600_StUpLED.List(i));
}

void Form_PKP2600::ComboPKP2600_BckLColor_Click() {
    const int i = ComboPKP2600_BckLColor.ListIndex;
    if (i >= 0)
        Send_SDO(PKP_OBJ_LIGHTS, PKP_SUB_BACKLIGHT_COLOR, uint8_t(i), "BackLight color " + ComboPKP2600_BckLColor.List(i));
}

void Form_PKP2600::SliderPKP2600_LedBright_Change() {
    const int v = SliderPKP2600_LedBright.Value;
    // Every user change of the slider sends one frame, with the percent converted by
    // PKP_Brightness.
    Send_SDO(PKP_OBJ_LIGHTS, PKP_SUB_LED_BRIGHTNESS, PKP_Brightness(v), "LED Brightness " + std::to_string(v) + " %");
}

void Form_PKP2600::SliderPKP2600_BckLBright_Change() {
    const int v = SliderPKP2600_BckLBright.Value;
    Send_SDO(PKP_OBJ_LIGHTS, PKP_SUB_BACKLIGHT_BRIGHTNESS, PKP_Brightness(v), "BackLight Brightness " + std::to_string(v) + " %");
}

// Start and Reset differ only in the NMT command and the word used in the question and the result
// line.
void Form_PKP2600::CommandPKP2600_Start_Click() { Send_NMT(NMT_START, "Start"); }

void Form_PKP2600::CommandPKP2600_Reset_Click() { Send_NMT(NMT_RESET, "Reset"); }

void Register_PKP2600_Window(Shell& V) {
    // The factory captures V by reference, and each call builds a new window bound to that Shell.
    V.Pages.Register(WINDOW_PKP2600, [&V] { return std::make_unique<Form_PKP2600>(V); });
}

}  // namespace vrx
