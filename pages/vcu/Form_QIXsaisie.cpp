/*
 * Edit dialog for one entry of the VCU page, working in one of two modes picked by the page's
 * SaisieMode: an analog/frequency input setup or a CAN message setup (mode 2). Build lays out both
 * frames and Wire attaches handlers. On load, fields are filled from the page grid and the
 * parameter image, and Record_Sources remembers their text and ties each control to its image
 * cells. Field checks run when a field is left. Apply rechecks every changed field, writes only
 * changed controls back to the image and re-records the sources. The changed_ flag drives the
 * discard prompt on Close, Next and Escape, while events_ mutes edit handling during a load.
 */
#include "pages/vcu/Form_QIXsaisie.h"

#include <cmath>

#include "pages/vcu/Form_VCU.h"
#include "pages/vcu/VcuLogic.h"
#include "protocol/Cells.h"
#include "protocol/Fields.h"
#include "protocol/SignalNames.h"
#include "protocol/Text.h"
#include "shell/Shell.h"

namespace vrx {

using namespace vcu;

namespace {
// Count of signal names put in each CAN word list; a stored word selection at or above this count
// is shown as entry 0.
constexpr int SIGNALS = 117;

// Help texts shown in the locked help box when a field gets focus or is edited; Wire pairs each
// one with its control.
const char* const HELP_NAME = "Enter input name up to 16 chars.\r\n Use it also as small comment adding unit.";
const char* const HELP_REC =
    "Period (ms) during what all samples are averaged.\r\nAveraging is Sum(samples) / sample number.\r\nCan be from 1 to 65535ms.";
const char* const HELP_AXCB[] = {
    "'A' multiplier coeficient. Must be integer value.\r\nResult will be integer value from -32768 to 32767.",
    "'C' divisor coeficient. Must be integer value.\r\nResult will be integer value from -32768 to 32767.",
    "'B' offset coeficient. Must be integer value.\r\nResult will be integer value from -32768 to 32767."};
const char* const HELP_DEC =
    "Decimal place is only used for show the value on the laptop.\r\nNo relevant for embeded use with logger, ECUs,...";
const char* const HELP_MINMAX[] = {"select min virtual rotary. From 0 to 15.\r\nMust be less than max value.",
                                   "select max virtual rotary. From 0 to 15.\r\nMust be higher than min value."};
const char* const HELP_ID =
    "Message CAN ID. Up to 0x7FF for standard ID.\r\nEnter more than 4 char for extended format. Ex: '0x0CFF0010'";
const char* const HELP_RECMSG = "CAN message period. From 0 (no message) to 65535ms";
const char* const HELP_PU[] = {
    "Automatic pull up will select pull up if input signal is less\r\nthan 50mV when the device start to work.\r\nThis can be "
    "used only if analog sensor are not working from 0mV.\r\nIn case of doubt, select 'PullUp Off'.",
    "Switch On 1k21 input pullup to 5V.\r\nOnly available on QIX light and Full device.", "Switch Off input pullup."};
const char* const HELP_PD = "Switch On internal 1k21 input pullDown.\r\nOnly available on QIX light device.";
const char* const HELP_INSTP =
    "If checked, period measured is the last signal period.\r\nElse, period is the average signal period during previously "
    "period time set.\r\nMUST BE SET for PWM measurement.";
const char* const HELP_HZ = "If checked, frequency has 1Hz resolution instead of 0.1Hz.\r\nFor frequencies higher than 6553Hz.";
const char* const HELP_FLIN =
    "If checked, conversion coeficients are used for Frequency canal.\r\nUsefull to convert frequency to speed or other.";
const char* const HELP_DIGBYTE =
    "If checked, digital byte info will be \"0\" or \"1\"\r\nthis setting affect 2 analog inputs and 2 digital "
    "inputs.\r\nToggles, long push and Virtual rotary are not working in this mode.";
const char* const HELP_MAP = "Choose pre-define lookup table.";
const char* const HELP_INTEL =
    "If cheched, Intel format is seleceted.\r\nIntel send D0=lsb, D1=msb, and so on.\r\nMotorola send D0=msb, D1=lsb, and so on.";
const char* const HELP_SIFDIFF =
    "If cheched, message is sent only if datas are differents\r\nor each second minimum if no change max period.";
const char* const HELP_DLC =
    "Byte number in the CAN message. Must be at least 2 and up to 8.\r\nThis can obtimise the CAN traffic in case of high speed.";
const char* const HELP_WORD =
    "Select the canal for each of the 4 words sent on the CAN message.\r\nAll 'Not used' data sent will be a not plausible "
    "values because not\r\nmanaged on the selected device.";
const char* const HELP_SKYNAM =
    "Select the WinjNet sensor on the list\r\nID and CAN profil will be automaticaly set\r\nNote that CAN baudrate will be also "
    "switch to 1Mb.";

}  // namespace

// Build must run before Wire, because Wire indexes the control arrays (AXCB, MinMax, PU options,
// words) that Build adds.
Form_QIXsaisie::Form_QIXsaisie(Shell& v, Form_VCU& page) : ui::Form(v.Forms, "Form_QIXsaisie"), V(v), page_(page) {
    Build();
    Wire();
}

// True when Is_Large_Module accepts the connected or the file device kind; it sets the input count
// to 8 instead of 4 in Next and hides the pull options.
bool Form_QIXsaisie::Large() const { return Is_Large_Module(V.P.DeviceKind, V.FileDeviceKind); }
// True when either the connected or the file device kind is 3; such devices get a fixed lookup
// table and no virtual rotary fields.
bool Form_QIXsaisie::Kind3() const { return V.P.DeviceKind == 3 || V.FileDeviceKind == 3; }

void Form_QIXsaisie::Build() {
    Caption = "QIX/VCU setup";
    MDIChild = false;
    BorderStyle = 3;
    KeyPreview = true;
    Move(2000, 1500, 6600, 6300);

    Frame_QIXsetting.Caption = "Input Setting";
    Frame_QIXsetting.Move(150, 120, 6200, 4300);
    // Adds label i to the LabelSaisie array under the given frame with a fixed height of 240;
    // indices 4 and 5 are later hidden by Load_Input_Setup, so their order matters.
    auto label = [this](int i, ui::Control& parent, const char* caption, int left, int top, int width) {
        ui::Label& l = LabelSaisie.add(i, &parent);
        l.Caption = caption;
        l.Move(left, top, width, 240);
        return &l;
    };
    label(0, Frame_QIXsetting, "Input Name", 120, 300, 1800);
    // Placeholder texts; each load overwrites them from the grid before the fields are recorded.
    Text_QIXsaisie_Name.Text = "ABCDEFGHJKLMNOPQ";
    Text_QIXsaisie_Name.ToolTipText = "input channel name (16 caracters max)";
    Text_QIXsaisie_Name.Move(2000, 280, 2400, 285);
    label(1, Frame_QIXsetting, "Averaging Period (ms)", 120, 700, 1800);
    Text_QIXsaisie_Rec.Text = "100";
    Text_QIXsaisie_Rec.ToolTipText = "Average periode in ms. All samples are averaged during this period.";
    Text_QIXsaisie_Rec.Move(2000, 680, 900, 285);
    label(2, Frame_QIXsetting, "LookUp Table", 120, 1100, 1800);
    // List position is the stored table byte: Apply writes ListIndex to record offset 19, and Load
    // selects the stored value directly, so index 4 is the table forced for kind 3 devices.
    for (const char* s : {"Not Used", "PT1000", "CTN Bosch", "TCK2ANA", "QIX TCK"}) Combo_QIXsaisie_Map.AddItem(s);
    Combo_QIXsaisie_Map.Style = 2;
    Combo_QIXsaisie_Map.ToolTipText = "Select the lookup table used for scale conversion.";
    Combo_QIXsaisie_Map.Move(2000, 1080, 1800, 315);
    label(3, Frame_QIXsetting, " ( A * X   /    C)   +    Offset      Decimal place", 120, 1500, 5000);
    const char* axcbTips[] = {"Gain. Must be integer from -32768 to 32767.",
                              "Divisor. Must be different than zero and  integer from -32768 to 32767.",
                              "Offset. Should be multipliy by 10^decimal place."};
    const char* axcbText[] = {"1", "1", "0"};
    // Array index 0 is gain A, 1 is divisor C and 2 is offset B; index 1 is the one checked
    // against zero. Boxes sit at x = 300, 1400 and 2500.
    for (int i = 0; i < 3; ++i) {
        ui::TextBox& t = Text_QIXsaisie_AXCB.add(i, &Frame_QIXsetting);
        t.Text = axcbText[i];
        t.ToolTipText = axcbTips[i];
        t.Move(300 + i * 1100, 1780, 800, 285);
    }
    Text_QIXsaisie_Dec.Text = "0";
    Text_QIXsaisie_Dec.ToolTipText = "Décimal place. Only is used for GUI representation.";
    Text_QIXsaisie_Dec.Move(3700, 1780, 500, 285);
    const char* mmTips[] = {"Min value for virtual rotary. Must be positive and less tha max value.",
                            "Max value for virtual rotary. Must be positive and greater tha min value."};
    label(4, Frame_QIXsetting, "Virtual Rotary Min Value", 120, 2250, 1900);
    label(5, Frame_QIXsetting, "Virtual Rotary Max Value", 120, 2650, 1900);
    for (int i = 0; i < 2; ++i) {
        ui::TextBox& t = Text_QIXsaisie_MinMax.add(i, &Frame_QIXsetting);
        t.ToolTipText = mmTips[i];
        t.Text = i == 0 ? "0" : "15";
        t.Move(2100, 2230 + i * 400, 600, 285);
    }
    // Option order maps to the two low config bits: Apply writes 1 for index 0, 2 for index 1 and
    // 0 for index 2, and Load maps the bits back the same way.
    const char* pu[] = {"PullUp Automatic", "PullUp On", "PullUp Off"};
    for (int i = 0; i < 3; ++i) {
        ui::OptionButton& o = Option_QIXsetting_PU.add(i, &Frame_QIXsetting);
        o.Caption = pu[i];
        o.Move(3100, 2200 + i * 330, 1700, 285);
    }
    Check_QIXsetting_PD.Caption = "PullDown On";
    Check_QIXsetting_InstP.Caption = "Inst Period";
    Check_QIXsetting_InstP.ToolTipText = "If selected, period is not averaged. Must be set for PWM measurment.";
    Check_QIXsetting_Hz.Caption = "Freq. Hz";
    Check_QIXsetting_Hz.ToolTipText =
        "Check it for have 1Hz resolution instead 0.1Hz. This for measure frequency higher than 6553Hz";
    Check_QIXsetting_Flin.Caption = "Freq. Lin.";
    Check_QIXsetting_Flin.ToolTipText = "If checked, conversion factor are applied to frequency input value. ";
    Check_QIXsetting_DigByte.Caption = "Basic Dig Byte";
    Check_QIXsetting_DigByte.ToolTipText =
        "Checked, the byte will take only value \"0\" or \"1\". Else, several bit will informe of realtime value, toggle, long push,...";
    // Two columns of check boxes: tops 3250 and 3575 stay at x 120 (PD, InstP), then 3900, 4225
    // and 4550 move to x 3100 at 3250, 3575 and 3900 (Hz, Flin, DigByte).
    int top = 3250;
    for (ui::CheckBox* c : {&Check_QIXsetting_PD, &Check_QIXsetting_InstP, &Check_QIXsetting_Hz, &Check_QIXsetting_Flin,
                            &Check_QIXsetting_DigByte}) {
        c->Move(top < 3900 ? 120 : 3100, top < 3900 ? top : top - 650, 1700, 285);
        top += 325;
    }
    // Index 0 and 1 select the coefficient presets applied in Wire.
    const char* ctof[] = {"ºC to ºF", "ºC to ºK"};
    for (int i = 0; i < 2; ++i) {
        ui::CommandButton& b = CommandQIX_CtoF.add(i, &Frame_QIXsetting);
        b.Caption = ctof[i];
        b.Move(4600, 1000 + i * 400, 1200, 330);
    }

    Frame_CANQIXsetting.Caption = "CAN setting";
    Frame_CANQIXsetting.Move(6500, 120, 5200, 4300);
    label(6, Frame_CANQIXsetting, "ID", 120, 300, 900);
    Text_QIXsaisie_ID.Text = "0x00000000";
    Text_QIXsaisie_ID.ToolTipText =
        "\"0xNNN\" format for standard ID. Extended ID must be set with \"0xNNNNNNNN\" format.";
    Text_QIXsaisie_ID.Move(1100, 280, 1400, 285);
    label(7, Frame_CANQIXsetting, "Nº of Word", 120, 700, 900);
    // Entry k stands for (k+1)*2 data bytes in the config low nibble, so "3 word" is index 2 and
    // writes 6.
    for (const char* s : {"1 word", "2 word", "3 word", "4 word"}) Combo_QIXsaisie_DLC.AddItem(s);
    Combo_QIXsaisie_DLC.Style = 2;
    Combo_QIXsaisie_DLC.ToolTipText =
        "Select the number of word sent in the message. Ex: if \" 1 word\" is selected, all other word will be not sent. Only 2 first byte.";
    Combo_QIXsaisie_DLC.Move(1100, 680, 1200, 315);
    label(8, Frame_CANQIXsetting, "Msg Period", 120, 1100, 900);
    Text_QIXsaisie_RecMSG.Text = "100";
    Text_QIXsaisie_RecMSG.ToolTipText = "CAN message periode in ms. Set \"0\" make that message will be never sent. ";
    Text_QIXsaisie_RecMSG.Move(1100, 1080, 900, 285);
    Check_QIXsaisie_Intel.Caption = "Intel format";
    Check_QIXsaisie_Intel.ToolTipText = "Check this for send LSB first and then MSB.";
    Check_QIXsaisie_Intel.Move(2700, 680, 1500, 285);
    Check_QIXsaisie_SifDiff.Caption = "Sent only if #";
    Check_QIXsaisie_SifDiff.ToolTipText =
        "If checked, the message will be sent only if contain have change during less than 1s.";
    Check_QIXsaisie_SifDiff.Move(2700, 1080, 1500, 285);
    // Word lists stay empty here; each CAN load refills them with the device's signal names.
    const char* ordinal[] = {"first", "second", "third", "fourth"};
    for (int w = 0; w < 4; ++w) {
        label(9 + w, Frame_CANQIXsetting, ("Word " + std::to_string(w + 1)).c_str(), 120, 1550 + w * 400, 800);
        ui::ComboBox& c = Combo_QIXsaisie_Word.add(w, &Frame_CANQIXsetting);
        c.Style = 2;
        c.ToolTipText = std::string("Select the channel sent as ") + ordinal[w] + " word";
        c.Move(1100, 1530 + w * 400, 2400, 315);
    }
    label(13, Frame_CANQIXsetting, "Skynam Protocol setup", 120, 3250, 2000);
    Combo_QIXsaisie_Skynam.Text = "Skynam WinjNet sensor set ";
    // Sixteen entries, indices 0 to 15, each index becoming the last hex digit of the CAN ID set
    // by the Skynam click.
    for (int i = 1; i <= 16; ++i) Combo_QIXsaisie_Skynam.AddItem("WinjNet sensor " + std::to_string(i));
    Combo_QIXsaisie_Skynam.ToolTipText = "Select the WinjNet sensor. CAN setup will be automaticaly set.";
    Combo_QIXsaisie_Skynam.Move(120, 3500, 2600, 315);

    TextSaisie_Help.Text = "Help !!";
    TextSaisie_Help.MultiLine = true;
    TextSaisie_Help.Locked = true;
    TextSaisie_Help.Move(150, 4500, 6200, 900);
    Command_QIXsaisie_Apply.Caption = "Apply";
    Command_QIXsaisie_Apply.Move(150, 5500, 1200, 400);
    Command_QIXsaisie_Close.Caption = "Close";
    Command_QIXsaisie_Close.Move(3000, 5500, 1200, 400);
    // Index 0 steps back and index 1 steps forward; Next_Click receives this index.
    const char* next[] = {"<< Previous", "Next >>"};
    for (int i = 0; i < 2; ++i) {
        ui::CommandButton& b = Command_QIXsaisie_Next.add(i, this);
        b.Caption = next[i];
        b.Move(i == 0 ? 1500 : 4400, 5500, 1200, 400);
    }
}

// Does nothing while a load runs (events_ false). Otherwise it colours the control with the colour
// of the current AppState, shows the field's help and marks the form as holding unapplied changes.
void Form_QIXsaisie::Edited(ui::Control& c, const std::string& help) {
    if (!events_) return;
    c.BackColor = V.P.Etat_Color(V.P.AppState);
    Help(help);
    changed_ = true;
}

// Connects every control to help display, edit marking and validation, plus the Escape key and the
// load sequence.
void Form_QIXsaisie::Wire() {
    struct TextHelp {
        ui::TextBox* box;
        const char* help;
    };
    std::vector<TextHelp> texts{{&Text_QIXsaisie_Name, HELP_NAME},    {&Text_QIXsaisie_Rec, HELP_REC},
                                {&Text_QIXsaisie_Dec, HELP_DEC},      {&Text_QIXsaisie_ID, HELP_ID},
                                {&Text_QIXsaisie_RecMSG, HELP_RECMSG}};
    for (int i = 0; i < 3; ++i) texts.push_back({&Text_QIXsaisie_AXCB(i), HELP_AXCB[i]});
    for (int i = 0; i < 2; ++i) texts.push_back({&Text_QIXsaisie_MinMax(i), HELP_MINMAX[i]});
    for (const TextHelp& t : texts) {
        // Changes not typed by the user (load, restore, presets, clamping) become the value
        // Restore falls back to.
        t.box->onChange([this, t](ui::Origin o) {
            if (o != ui::Origin::User) lastGood_[t.box] = t.box->Text;
        });
        // Takes no origin, so it fires on every change; changes made during a load are filtered
        // out by events_ inside Edited.
        t.box->onChange([this, t] { Edited(*t.box, t.help); });
        t.box->onGotFocus([this, t] { Help(t.help); });
    }
    struct ClickHelp {
        ui::Control* c;
        const char* help;
    };
    std::vector<ClickHelp> clicks{{&Check_QIXsetting_PD, HELP_PD},         {&Check_QIXsetting_InstP, HELP_INSTP},
                                  {&Check_QIXsetting_Hz, HELP_HZ},         {&Check_QIXsetting_Flin, HELP_FLIN},
                                  {&Check_QIXsetting_DigByte, HELP_DIGBYTE}, {&Check_QIXsaisie_Intel, HELP_INTEL},
                                  {&Check_QIXsaisie_SifDiff, HELP_SIFDIFF}, {&Combo_QIXsaisie_DLC, HELP_DLC}};
    // The three pull-up options and the four word lists are also treated as edits when clicked.
    for (int i = 0; i < 3; ++i) clicks.push_back({&Option_QIXsetting_PU(i), HELP_PU[i]});
    for (int w = 0; w < 4; ++w) clicks.push_back({&Combo_QIXsaisie_Word(w), HELP_WORD});
    for (const ClickHelp& c : clicks) c.c->onClick([this, c] { Edited(*c.c, c.help); });
    // With index 0 ("Not Used") or a load, the decimal place is left as it is.
    Combo_QIXsaisie_Map.onClick([this](ui::Origin o) {
        Edited(Combo_QIXsaisie_Map, HELP_MAP);
        // A table reads in tenths; a load keeps the decimals it found.
        if (events_ && o == ui::Origin::User && Combo_QIXsaisie_Map.ListIndex > 0) Text_QIXsaisie_Dec.Text = "1";
    });
    Combo_QIXsaisie_Skynam.onGotFocus([this] { Help(HELP_SKYNAM); });
    // Only a user click triggers the overwrite prompt; setting ListIndex from code does not.
    Combo_QIXsaisie_Skynam.onClick([this](ui::Origin o) {
        if (o == ui::Origin::User) Combo_QIXsaisie_Skynam_Click();
    });

    // Each validator runs when its field is left and may restore, clamp or rewrite the text.
    Text_QIXsaisie_Name.onValidate([this] { Validate_Name(); });
    Text_QIXsaisie_Rec.onValidate([this] { Validate_Period(Text_QIXsaisie_Rec); });
    Text_QIXsaisie_RecMSG.onValidate([this] { Validate_Period(Text_QIXsaisie_RecMSG); });
    Text_QIXsaisie_AXCB.onValidate([this](int i) { Validate_Coef(i); });
    Text_QIXsaisie_Dec.onValidate([this] { Validate_Decimals(); });
    Text_QIXsaisie_MinMax.onValidate([this](int i) { Validate_MinMax(i); });
    Text_QIXsaisie_ID.onValidate([this] { Validate_ID(); });

    // Values are in tenths: index 0 gives X*9/5+320, so 250 (25.0) becomes 770 (77.0); index 1
    // gives X*1/1+2730, so 250 becomes 2980 (298.0).
    CommandQIX_CtoF.onClick([this](int i) {
        static const char* const PRESETS[2][3] = {{"9", "5", "320"}, {"1", "1", "2730"}};
        for (int k = 0; k < 3; ++k) Text_QIXsaisie_AXCB(k).Text = PRESETS[i][k];
        changed_ = true;
    });
    Command_QIXsaisie_Apply.onClick([this] { Command_QIXsaisie_Apply_Click(); });
    Command_QIXsaisie_Close.onClick([this] { Command_QIXsaisie_Close_Click(); });
    Command_QIXsaisie_Next.onClick([this](int i) { Command_QIXsaisie_Next_Click(i); });
    // Key 27 (Escape) is consumed by setting it to 0 and closes the form through the same discard
    // prompt as the Close button.
    onKeyDown([this](int& key, int) {
        if (key == 27) {
            key = 0;
            Command_QIXsaisie_Close_Click();
        }
    });
    // Field filling runs with events_ off so it neither colours fields nor sets changed_. An index
    // outside 1 to 8, for example 0 or 9, restarts at 1.
    onLoad([this] {
        events_ = false;
        V.P.AppState = 0;
        if (page_.SaisieIndex < 1 || page_.SaisieIndex > 8) page_.SaisieIndex = 1;
        if (page_.SaisieMode == 2)
            Load_CANmsg_Setup();
        else
            Load_Input_Setup();
        events_ = true;
        changed_ = false;
    });
}

// ---- Loading ----

void Form_QIXsaisie::Load_Input_Setup() {
    // Text fields come from grid row n (columns 1, 2, 5 to 7, 8, 9 and 10), while the config and
    // table bytes are read straight from the image record at offsets 18 and 19.
    const int n = page_.SaisieIndex;
    const ui::Grid& g = page_.MSFG_SetupQIX;
    const Images& img = V.P.Img;
    Caption = "Input " + std::to_string(n) + " setup";
    Frame_CANQIXsetting.Visible = false;
    Frame_QIXsetting.Visible = true;
    Command_QIXsaisie_Close.Left = 3000;
    // The Next button moves back beside Close after a CAN load has stacked it below.
    Command_QIXsaisie_Next(1).Move(4400, Command_QIXsaisie_Close.Top);
    Width = Frame_QIXsetting.Width + 400;
    TextSaisie_Help.Width = Frame_QIXsetting.Width.get();
    Text_QIXsaisie_Name.Text = g.TextMatrix(n, 1);
    Text_QIXsaisie_Rec.Text = g.TextMatrix(n, 2);
    for (int i = 0; i < 3; ++i) Text_QIXsaisie_AXCB(i).Text = g.TextMatrix(n, 5 + i);
    Text_QIXsaisie_MinMax(0).Text = g.TextMatrix(n, 8);
    Text_QIXsaisie_MinMax(1).Text = g.TextMatrix(n, 9);
    Text_QIXsaisie_Dec.Text = g.TextMatrix(n, 10);
    // config_ is kept so Apply can change only the bits whose controls were edited and preserve
    // the rest.
    config_ = img.Image_Param[static_cast<size_t>(Input_Record(n) + 18)].Value;
    table_ = img.Image_Param[static_cast<size_t>(Input_Record(n) + 19)].Value;

    const bool kind3 = Kind3(), large = Large();
    Combo_QIXsaisie_Map.Enabled = !kind3;
    // Kind 3 always shows table 4 with the list disabled, whatever byte is stored.
    if (kind3) table_ = 4;
    // Pull options and four check boxes appear only on devices that are neither kind 3 nor large;
    // Basic Dig Byte stays visible for all.
    const bool showPull = !kind3 && !large;
    for (int i = 0; i < 3; ++i) Option_QIXsetting_PU(i).Visible = showPull;
    for (ui::CheckBox* c : {&Check_QIXsetting_PD, &Check_QIXsetting_InstP, &Check_QIXsetting_Hz, &Check_QIXsetting_Flin})
        c->Visible = showPull;
    for (int i = 0; i < 2; ++i) {
        Text_QIXsaisie_MinMax(i).Visible = !kind3;
        LabelSaisie(4 + i).Visible = !kind3;
    }
    // A stored table above 4 has no list entry, so the selection is left as it was.
    if (table_ <= 4) Combo_QIXsaisie_Map.ListIndex = table_;
    // Bit 1 wins over bit 0: config 0x03 or 0x02 selects "PullUp On" (index 1), 0x01 selects
    // "Automatic" (index 0), and neither bit selects "Off" (index 2).
    const int pull = (config_ & 2) ? 1 : (config_ & 1) ? 0 : 2;
    Option_QIXsetting_PU(pull).Value = true;
    Check_QIXsetting_PD.Value = (config_ & 4) ? 1 : 0;
    Check_QIXsetting_InstP.Value = (config_ & 8) ? 1 : 0;
    Check_QIXsetting_Hz.Value = (config_ & 16) ? 1 : 0;
    Check_QIXsetting_Flin.Value = (config_ & 32) ? 1 : 0;
    Check_QIXsetting_DigByte.Value = (config_ & 64) ? 1 : 0;
    // Must run after every field is filled, so the recorded texts and sources match what is shown.
    Record_Sources();
}

void Form_QIXsaisie::Load_CANmsg_Setup() {
    // Only the ID and period come from the grid (columns 1 and 3); the config byte and the four
    // word selections are read from the image.
    const int n = page_.SaisieIndex;
    const ui::Grid& g = page_.MSFG_CANQIX;
    const Images& img = V.P.Img;
    Caption = "CAN msg " + std::to_string(n) + " setup";
    Width = Frame_CANQIXsetting.Width + 400;
    TextSaisie_Help.Width = Frame_CANQIXsetting.Width.get();
    Frame_QIXsetting.Visible = false;
    Frame_CANQIXsetting.Visible = true;
    // The CAN frame takes the place of the hidden input frame, and Next is stacked under Close at
    // 1700.
    Frame_CANQIXsetting.Left = 150;
    Command_QIXsaisie_Close.Left = 1700;
    Command_QIXsaisie_Next(1).Left = 1700;
    Command_QIXsaisie_Next(1).Top = Command_QIXsaisie_Close.Top + 450;
    Text_QIXsaisie_ID.Text = g.TextMatrix(n, 1);
    Text_QIXsaisie_RecMSG.Text = g.TextMatrix(n, 3);
    // Low nibble is the data length, bit 0x10 is Intel byte order and bit 0x20 is
    // send-only-if-different.
    config_ = img.Image_Param[static_cast<size_t>(MSG_CONFIG + n - 1)].Value;
    // Examples: low nibble 6 gives index 2 ("3 word"); 15 is capped to 8 and gives index 3; 5
    // gives 5/2-1 = 1; 1 or 0 gives index 0.
    const int dlc = std::min(config_ & 0x0F, 8);
    // A length the list cannot show falls back to its first entry.
    Combo_QIXsaisie_DLC.ListIndex = dlc >= 2 ? dlc / 2 - 1 : 0;
    Check_QIXsaisie_Intel.Value = (config_ & 0x10) ? 1 : 0;
    Check_QIXsaisie_SifDiff.Value = (config_ & 0x20) ? 1 : 0;
    for (int w = 0; w < 4; ++w) {
        ui::ComboBox& c = Combo_QIXsaisie_Word(w);
        // The list is refilled on every load because signal names depend on the connected and file
        // device kinds.
        c.Clear();
        for (int s = 0; s < SIGNALS; ++s) c.AddItem(Get_Signal_Name(static_cast<uint8_t>(s), V.P.DeviceKind, V.FileDeviceKind));
        const uint8_t sel = img.Image_Param[static_cast<size_t>(MSG_WORDS + 4 * (n - 1) + w)].Value;
        c.ListIndex = sel < SIGNALS ? sel : 0;
    }
    Record_Sources();
}

// ---- What the fields were loaded from ----

void Form_QIXsaisie::Record_Sources() {
    // The loaded texts become the fallback values for Restore, and each control is registered with
    // the image cells it shows (offset and size); Changed_Since_Load later asks these sources
    // whether the control is still untouched.
    for (ui::TextBox* t : {&Text_QIXsaisie_Name, &Text_QIXsaisie_Rec, &Text_QIXsaisie_Dec, &Text_QIXsaisie_ID,
                           &Text_QIXsaisie_RecMSG, &Text_QIXsaisie_AXCB(0), &Text_QIXsaisie_AXCB(1), &Text_QIXsaisie_AXCB(2),
                           &Text_QIXsaisie_MinMax(0), &Text_QIXsaisie_MinMax(1)})
        lastGood_[t] = t->Text;
    Images& img = V.P.Img;
    Field_Sources& src = img.Sources;
    const int n = page_.SaisieIndex;
    if (page_.SaisieMode == 2) {
        // Per-message blocks: 4 ID bytes, 2 period bytes, 1 config byte and 4 word bytes, so
        // message 3 starts at MSG_ID+8, MSG_PERIOD+4, MSG_CONFIG+2 and MSG_WORDS+8.
        src.Painted(Text_QIXsaisie_ID, img, MSG_ID + 4 * (n - 1), 4);
        src.Painted(Text_QIXsaisie_RecMSG, img, MSG_PERIOD + 2 * (n - 1), 2);
        // Length, Intel and send-if-different share one config byte, so a change to any of them
        // rewrites that byte.
        for (ui::Control* c : std::initializer_list<ui::Control*>{&Combo_QIXsaisie_DLC, &Check_QIXsaisie_Intel, &Check_QIXsaisie_SifDiff})
            src.Painted(*c, img, MSG_CONFIG + n - 1, 1);
        for (int w = 0; w < 4; ++w) src.Painted(Combo_QIXsaisie_Word(w), img, MSG_WORDS + 4 * (n - 1) + w, 1);
    } else {
        // Input record layout from R: name, period at +16, config at +18, table at +19, A, C and B
        // at +20, +22 and +24, min/max at +26, decimals at +31.
        const int R = Input_Record(n);
        src.Painted(Text_QIXsaisie_Name, img, R, INPUT_NAME_SIZE);
        src.Painted(Text_QIXsaisie_Rec, img, R + 16, 2);
        for (int i = 0; i < 3; ++i) src.Painted(Text_QIXsaisie_AXCB(i), img, R + 20 + 2 * i, 2);
        // Min and max share the single byte at +26, which Apply packs as min*16+max.
        for (int i = 0; i < 2; ++i) src.Painted(Text_QIXsaisie_MinMax(i), img, R + 26, 1);
        src.Painted(Text_QIXsaisie_Dec, img, R + 31, 1);
        src.Painted(Combo_QIXsaisie_Map, img, R + 19, 1);
        for (int i = 0; i < 3; ++i) src.Painted(Option_QIXsetting_PU(i), img, R + 18, 1);
        for (ui::Control* c : std::initializer_list<ui::Control*>{&Check_QIXsetting_PD, &Check_QIXsetting_InstP, &Check_QIXsetting_Hz,
                                                                 &Check_QIXsetting_Flin, &Check_QIXsetting_DigByte})
            src.Painted(*c, img, R + 18, 1);
    }
}

// A control counts as changed when the image sources no longer report it as untouched.
bool Form_QIXsaisie::Changed_Since_Load(const ui::Control& c) const { return V.P.Img.Sources.Untouched(c) == nullptr; }

// Validate_Coef and Validate_MinMax pick entries by position (1+i and 5+i), so the input-mode
// order must be kept. The CAN mode list holds only the message period.
std::vector<Form_QIXsaisie::Number_Field> Form_QIXsaisie::Number_Fields() {
    if (page_.SaisieMode == 2) return {{&Text_QIXsaisie_RecMSG, "Msg Period", {0, 65535}}};
    return {{&Text_QIXsaisie_Rec, "Averaging Period (ms)", {1, 65535}},
            {&Text_QIXsaisie_AXCB(0), "Gain", {-32768, 32767}},
            {&Text_QIXsaisie_AXCB(1), "Divisor", {-32768, 32767}},
            {&Text_QIXsaisie_AXCB(2), "Offset", {-32768, 32767}},
            {&Text_QIXsaisie_Dec, "Decimal place", {0, 4}},
            {&Text_QIXsaisie_MinMax(0), "Virtual Rotary Min Value", {0, 15}},
            {&Text_QIXsaisie_MinMax(1), "Virtual Rotary Max Value", {0, 15}}};
}

// ---- Field checks (on leaving a field or at Enter) ----

void Form_QIXsaisie::Restore(ui::TextBox& box) {
    // Puts back the last non-user text, or empty if none was recorded, and reports the refusal to
    // the image sources.
    const auto it = lastGood_.find(&box);
    box.Text = it != lastGood_.end() ? it->second : std::string();
    V.P.Img.Sources.Refused(box);
}

// An unchanged box is accepted without checking. Otherwise Check_Entry's verdict is reported
// through the message service. A failure restores the previous text and returns false, a clamped
// value is written back as text, and the accepted text becomes the new fallback.
bool Form_QIXsaisie::Enter_Number(ui::TextBox& box, const std::string& caption, const Entry_Range& range, bool clamp) {
    if (!Changed_Since_Load(box)) return true;
    const Entry_Result r = Check_Entry(caption, box.Text, range, clamp);
    Tell_Entry(r, caption, *V.Svc.msg);
    if (!r.Ok()) {
        Restore(box);
        return false;
    }
    if (r.Status == Entry_Status::Clamped) box.Text = Num_Text(r.Value);
    lastGood_[&box] = box.Text;
    return true;
}

void Form_QIXsaisie::Validate_Name() {
    // Length is measured in device bytes, not screen characters; a name longer than
    // INPUT_NAME_SIZE bytes is cut to that many bytes and converted back for display.
    std::string bytes = Text_To_Device(Text_QIXsaisie_Name.Text.get());
    if (bytes.size() > INPUT_NAME_SIZE) Text_QIXsaisie_Name.Text = Device_To_Text(bytes.substr(0, INPUT_NAME_SIZE));
}

// Finds the box's own range in Number_Fields: 1 to 65535 for the averaging period and 0 to 65535
// for the message period.
void Form_QIXsaisie::Validate_Period(ui::TextBox& box) {
    for (const Number_Field& f : Number_Fields())
        if (f.box == &box) Enter_Number(box, f.caption, f.range);
}

void Form_QIXsaisie::Validate_Coef(int i) {
    const Number_Field f = Number_Fields()[static_cast<size_t>(1 + i)];
    ui::TextBox& box = *f.box;
    if (!Changed_Since_Load(box)) return;
    const std::optional<double> v = Typed_Number(box.Text);
    // Rounded, so 0.4 counts as zero and is refused with a restore; text that is not a number
    // falls through to Enter_Number, which reports it.
    if (i == 1 && v && std::nearbyint(*v) == 0) {
        // The module divides by it.
        V.Svc.msg->MsgBox("\"Divisor\" must be different from 0: a whole number between -32768 and 32767. It keeps "
                          "its previous value.",
                          ui::vbExclamation, f.caption);
        Restore(box);
        return;
    }
    Enter_Number(box, f.caption, f.range);
}

// An out-of-range number such as "7" is not restored but set to "0"; text that is not a number
// goes to Enter_Number without clamping.
void Form_QIXsaisie::Validate_Decimals() {
    ui::TextBox& box = Text_QIXsaisie_Dec;
    if (!Changed_Since_Load(box)) return;
    const Entry_Range range{0, 4};
    const std::optional<double> v = Typed_Number(box.Text);
    if (v && (*v < range.Min || *v > range.Max)) {
        // A number out of range sets the field to 0, and says so.
        V.Svc.msg->MsgBox("value out off range. must be " + Range_Text(range) +
                              " (\"Decimal place\"). \"Decimal place\" was set to 0.",
                          ui::vbExclamation, "Decimal place");
        box.Text = "0";
        return;
    }
    Enter_Number(box, "Decimal place", range, false);
}

// After the range check, a max below min takes the other field's value: with min 10, typing max 5
// sets max to 10, and typing min 12 with max 8 sets min to 8.
void Form_QIXsaisie::Validate_MinMax(int i) {
    const Number_Field f = Number_Fields()[static_cast<size_t>(5 + i)];
    ui::TextBox& box = *f.box;
    if (!Changed_Since_Load(box) || !Enter_Number(box, f.caption, f.range)) return;
    const auto mn = Typed_Number(Text_QIXsaisie_MinMax(0).Text), mx = Typed_Number(Text_QIXsaisie_MinMax(1).Text);
    if (mn && mx && *mx < *mn) {
        const std::string other = Text_QIXsaisie_MinMax(1 - i).Text;
        V.Svc.msg->MsgBox("\"Virtual Rotary Max Value\" must not be less than \"Virtual Rotary Min Value\": \"" + f.caption +
                              "\" was set to " + other + ".",
                          ui::vbExclamation, f.caption);
        box.Text = other;
    }
}

// Check_CAN_ID reports its own errors and returns the normalised form; the text is rewritten only
// when it differs, so an already normal entry fires no change.
bool Form_QIXsaisie::Validate_ID() {
    if (!Changed_Since_Load(Text_QIXsaisie_ID)) return true;
    std::string normalised;
    if (!Check_CAN_ID(Text_QIXsaisie_ID.Text, normalised, *V.Svc.msg)) return false;
    if (std::string(Text_QIXsaisie_ID.Text) != normalised) Text_QIXsaisie_ID.Text = normalised;
    return true;
}

// Apply stores nothing while a changed field holds no value of its range:
// one message names every such field.
bool Form_QIXsaisie::Validate_All() {
    // A bad CAN ID stops Apply with its own message before the others are gathered; an overlong
    // name is trimmed rather than refused.
    if (page_.SaisieMode == 2) {
        if (!Validate_ID()) return false;
    } else if (Changed_Since_Load(Text_QIXsaisie_Name)) {
        Validate_Name();
    }
    Write_Refusals refusals;
    // Every changed numeric field is checked and refusals are collected so a single message lists
    // them all; the divisor is only tested for zero once its text is a valid entry.
    for (const Number_Field& f : Number_Fields()) {
        if (!Changed_Since_Load(*f.box)) continue;
        if (!Check_Entry(f.caption, f.box->Text, f.range).Ok())
            refusals.Add(f.caption, "\"" + std::string(f.box->Text) + "\" is not a number " + Range_Text(f.range) + ".");
        else if (f.box == &Text_QIXsaisie_AXCB(1) && std::nearbyint(Leading_Number(f.box->Text)) == 0)
            refusals.Add(f.caption, "must be different from 0.");
    }
    if (page_.SaisieMode != 2) {
        const auto mn = Typed_Number(Text_QIXsaisie_MinMax(0).Text), mx = Typed_Number(Text_QIXsaisie_MinMax(1).Text);
        // Min and max are compared after rounding and only when either one changed.
        if ((Changed_Since_Load(Text_QIXsaisie_MinMax(0)) || Changed_Since_Load(Text_QIXsaisie_MinMax(1))) && mn && mx &&
            std::nearbyint(*mx) < std::nearbyint(*mn))
            refusals.Add("Virtual Rotary Max Value", "must not be less than \"Virtual Rotary Min Value\".");
        if (Changed_Since_Load(Combo_QIXsaisie_Map) && Combo_QIXsaisie_Map.ListIndex < 0)
            refusals.Add("LookUp Table", "no table selected.");
    }
    // Refuse shows the collected refusals; Validate_All succeeds only when it has nothing to
    // refuse.
    return !refusals.Refuse(*V.Svc.msg, "Apply");
}

// ---- Buttons ----

bool Form_QIXsaisie::Command_QIXsaisie_Apply_Click() {
    // Every changed field passes its check first; a field that is not changed
    // leaves its cells as they are, whatever the field shows for them.
    if (!Validate_All()) return false;
    // Each target cell is written only if its control changed, so untouched cells keep their image
    // values even if the field shows something else.
    Images& img = V.P.Img;
    const int n = page_.SaisieIndex;
    auto changed = [this](const ui::Control& c) { return Changed_Since_Load(c); };
    // Rounds the leading number of the text, so "12.6" is stored as 13.
    auto number = [](const ui::TextBox& box) { return static_cast<int32_t>(std::nearbyint(Leading_Number(box.Text))); };
    // Sets or clears one mask bit, but only when its box changed: cfg 0x15 with Intel unchecked
    // gives 0x05.
    auto bit = [&](uint8_t& cfg, const ui::CheckBox& box, uint8_t mask) {
        if (!changed(box)) return;
        cfg = static_cast<uint8_t>(box.Value == ui::vbChecked ? (cfg | mask) : (cfg & ~mask));
    };
    if (page_.SaisieMode == 2) {
        if (changed(Text_QIXsaisie_ID)) Put_Param_CAN_ID(img, Text_QIXsaisie_ID.Text, MSG_ID + 4 * (n - 1));
        if (changed(Text_QIXsaisie_RecMSG)) Put_Param_UInt16(img, number(Text_QIXsaisie_RecMSG), MSG_PERIOD + 2 * (n - 1));
        // Merging starts from the loaded config byte so bits of unchanged controls survive.
        uint8_t cfg = config_;
        // Keeps the high nibble and replaces the length: cfg 0x31 with index 2 gives 0x30 | 6 =
        // 0x36.
        if (changed(Combo_QIXsaisie_DLC) && Combo_QIXsaisie_DLC.ListIndex >= 0)
            cfg = static_cast<uint8_t>((cfg & 0xF0) | ((Combo_QIXsaisie_DLC.ListIndex + 1) * 2));
        bit(cfg, Check_QIXsaisie_Intel, 0x10);
        bit(cfg, Check_QIXsaisie_SifDiff, 0x20);
        // The config byte is stored only when one of its three controls changed.
        if (changed(Combo_QIXsaisie_DLC) || changed(Check_QIXsaisie_Intel) || changed(Check_QIXsaisie_SifDiff))
            Put_Param_Byte(img, cfg, MSG_CONFIG + n - 1);
        for (int w = 0; w < 4; ++w)
            if (changed(Combo_QIXsaisie_Word(w)) && Combo_QIXsaisie_Word(w).ListIndex >= 0)
                Put_Param_Byte(img, static_cast<uint8_t>(Combo_QIXsaisie_Word(w).ListIndex.get()), MSG_WORDS + 4 * (n - 1) + w);
    } else {
        const int R = Input_Record(n);
        if (changed(Text_QIXsaisie_Name)) Put_Param_Text(img, Text_QIXsaisie_Name.Text, INPUT_NAME_SIZE, R);
        if (changed(Text_QIXsaisie_Rec)) Put_Param_UInt16(img, number(Text_QIXsaisie_Rec), R + 16);
        uint8_t cfg = config_;
        bool cfgChanged = false;
        // The two pull bits are rewritten as a group when any option changed: cfg 0x7E with
        // "Automatic" gives 0x7D.
        if (changed(Option_QIXsetting_PU(0)) || changed(Option_QIXsetting_PU(1)) || changed(Option_QIXsetting_PU(2))) {
            cfg = static_cast<uint8_t>((cfg & ~0x03) | (Option_QIXsetting_PU(0).Value ? 1 : Option_QIXsetting_PU(1).Value ? 2 : 0));
            cfgChanged = true;
        }
        // cfgChanged is updated before bit() so any changed box forces the config byte to be
        // written.
        for (const auto& [box, mask] : std::initializer_list<std::pair<ui::CheckBox*, uint8_t>>{
                 {&Check_QIXsetting_PD, 4}, {&Check_QIXsetting_InstP, 8}, {&Check_QIXsetting_Hz, 16},
                 {&Check_QIXsetting_Flin, 32}, {&Check_QIXsetting_DigByte, 64}}) {
            cfgChanged = cfgChanged || changed(*box);
            bit(cfg, *box, mask);
        }
        if (cfgChanged) Put_Param_Byte(img, cfg, R + 18);
        if (changed(Combo_QIXsaisie_Map) && Combo_QIXsaisie_Map.ListIndex >= 0)
            Put_Param_Byte(img, static_cast<uint8_t>(Combo_QIXsaisie_Map.ListIndex.get()), R + 19);
        for (int i = 0; i < 3; ++i)
            if (changed(Text_QIXsaisie_AXCB(i))) Put_Param_Int16(img, number(Text_QIXsaisie_AXCB(i)), R + 20 + 2 * i);
        // Either field changing rewrites both halves from the fields: min 3 and max 12 give
        // 3*16+12 = 60.
        if (changed(Text_QIXsaisie_MinMax(0)) || changed(Text_QIXsaisie_MinMax(1))) {
            const int32_t mn = number(Text_QIXsaisie_MinMax(0)), mx = number(Text_QIXsaisie_MinMax(1));
            Put_Param_Byte(img, static_cast<uint8_t>(mn * 16 + mx), R + 26);
        }
        if (changed(Text_QIXsaisie_Dec)) Put_Param_Byte(img, static_cast<uint8_t>(number(Text_QIXsaisie_Dec)), R + 31);
    }
    // After the page refreshes, config_ is read back and the sources are recorded again, so the
    // next Apply merges against the stored byte and every field counts as unchanged.
    V.P.AppState = 0;
    page_.Refresh_Value_QIX(true);
    // The fields now stand for what the image holds.
    config_ = img.Image_Param[static_cast<size_t>(page_.SaisieMode == 2 ? MSG_CONFIG + n - 1 : Input_Record(n) + 18)].Value;
    Record_Sources();
    changed_ = false;
    return true;
}

// Returns true when nothing is pending or the user does not cancel the prompt.
bool Form_QIXsaisie::Ask_Discard() {
    if (!changed_) return true;
    return V.Svc.msg->MsgBox("Changes not applied. Continue?", ui::vbOKCancel, "Apply") != ui::vbCancel;
}

void Form_QIXsaisie::Command_QIXsaisie_Close_Click() {
    if (Ask_Discard()) Unload();
}

// The last index is 8 for CAN messages and 8 or 4 for inputs depending on Large. A target outside
// 1 to last loads nothing: input 4 on a small device, stepped forward, stays at 4.
void Form_QIXsaisie::Command_QIXsaisie_Next_Click(int Index) {
    if (!Ask_Discard()) return;
    int n = page_.SaisieIndex;
    const bool input = page_.SaisieMode != 2;
    const int last = input ? (Large() ? 8 : 4) : 8;
    const int target = Index == 0 ? n - 1 : n + 1;
    if (target >= 1 && target <= last) {
        // The next entry loads with AppState 4 and events_ still on. The state returns to 0
        // afterwards, and changed_ is cleared whether or not anything was loaded.
        V.P.AppState = 4;
        n = target;
        page_.SaisieIndex = static_cast<uint8_t>(n);
        input ? Load_Input_Setup() : Load_CANmsg_Setup();
    }
    V.P.AppState = 0;
    changed_ = false;
}

// After confirmation, presets the message for the chosen sensor index k (0 to 15). The ID ends in
// k as one hex digit, so k=3 gives 0x005AFF03. The length is set to index 0 (2 bytes) and Intel
// and send-if-different are checked. Word 1 is kept if already 8 to 11, otherwise set to 8, and
// words 2 to 4 get the last list entry.
void Form_QIXsaisie::Combo_QIXsaisie_Skynam_Click() {
    if (V.Svc.msg->MsgBox("Select this option will overwrite the actual CAN setup. Are you sure to continue?",
                          ui::vbOKCancel, "Warning") == ui::vbCancel)
        return;
    const int k = Combo_QIXsaisie_Skynam.ListIndex;
    if (k < 0 || k > 15) return;
    int32_t digit = k;
    Text_QIXsaisie_ID.Text = "0x005AFF0" + Long_To_Hex(digit, 1);
    Combo_QIXsaisie_DLC.ListIndex = 0;
    Check_QIXsaisie_Intel.Value = 1;
    Check_QIXsaisie_SifDiff.Value = 1;
    ui::ComboBox& w1 = Combo_QIXsaisie_Word(0);
    if (w1.ListIndex < 8 || w1.ListIndex > 11) w1.ListIndex = 8;
    for (int w = 1; w < 4; ++w) Combo_QIXsaisie_Word(w).ListIndex = Combo_QIXsaisie_Word(w).ListCount() - 1;
}

}  // namespace vrx
