/*
 * Builds and runs the CAN messages setup window: a tab strip over a message frame, a channel table
 * and one frame per strategy, all made as control arrays placed in twips. Every field edit goes
 * through a rule, run on Validate or on a user Click, that encodes the value into the host
 * protocol's WriteBuffer. Write_At_Once then writes those bytes to the device and reads them back,
 * but only for a field the user edited while sending is allowed. Paint records, for each control,
 * whether it holds a shown value (held_) or a user edit (edited_) and colours it to match. quiet_
 * counts nested program-made changes that Paint and the Kill mirror must ignore. The message and
 * channel-name lists are rebuilt at construction and renamed in place after later edits.
 */
#include "channels/CANchannels.h"

#include <algorithm>
#include <string>

#include "channels/ChannelsTransfer.h"
#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx {

namespace {

// ---- Geometry (twips) ----

constexpr int TAB_LEFT = 120;
constexpr int TAB_TOP = 120;
constexpr int TAB_HEAD = 420;  // the tabs above the frames
constexpr int INSET = 60;
constexpr int GAP = 20;
// Added to the window height in Apply_Layout on top of the frames.
constexpr int TITLE_BAR = 480;

constexpr int MSG_WIDTH = 3600;
constexpr int CH_WIDTH = 8760;
constexpr int ST_WIDTH = 3960;
constexpr int FRAME_HEIGHT = 7500;

constexpr int ROW_TOP = 540;
constexpr int ROW_PITCH = 330;
constexpr int ROW_HEIGHT = 300;
// 540 + 16 × 330 + 390 = 6210 twips: the special-channel rows start below the sixteen channel
// rows.
constexpr int SPECIAL_TOP = ROW_TOP + 16 * ROW_PITCH + 390;

// The channel table's columns.
struct Column {
    int left, width;
    const char* head;
};
// Indexes into COLUMNS, in the same order as the table's columns.
enum { COL_NAME, COL_MSG, COL_INTEL, COL_SIGNED, COL_TOGGLE, COL_START, COL_LENGTH, COL_A, COL_B, COL_C, COL_DEF, COL_VALUE };
// Left edge, width and header of each column, in twips; Build_Channels places every cell and
// header from these.
constexpr Column COLUMNS[] = {
    {120, 945, "Name"},       {1110, 1155, "Message"}, {2325, 540, "Intel"},  {2865, 540, "Signed"},
    {3405, 540, "Toggle"},    {3960, 495, "Start"},    {4500, 495, "Length"}, {5040, 735, "A (mult.)"},
    {5820, 735, "B (offset)"}, {6600, 735, "C (div.)"}, {7380, 600, "Default"}, {8040, 600, "Value"},
};

// Rows of a strategy frame: the ON set's, and the OFF set's 2640 twips lower.
constexpr int OFF_SHIFT = 2640;
// Tops inside a strategy frame for the ON set; the OFF set uses the same tops plus OFF_SHIFT, e.g.
// TOP_OFF_HEAD 3720 = TOP_ON_HEAD 1080 + 2640. TOP_TABLE shares TOP_OP2's row. Layout_Strategy
// moves rows between these tops by strategy type.
constexpr int TOP_TYPE = 360;
constexpr int TOP_ON_HEAD = 1080;
constexpr int TOP_OFF_HEAD = 3720;
constexpr int TOP_COND1 = 1320;
constexpr int TOP_OP1 = 1680;
constexpr int TOP_COND2 = 2040;
constexpr int TOP_OP2 = 2400;
constexpr int TOP_COND3 = 2760;
constexpr int TOP_DELAY = 3120;
constexpr int TOP_TABLE = 2400;

constexpr ui::Color HEAD_ON_COLOR = 0xC0FFC0;
constexpr ui::Color HEAD_OFF_COLOR = 0xC0E0FF;

// ---- Vocabularies ----

const char* const STRAT_TYPES[] = {"Std", "PWM lin.", "Fuel Pump", "Flash", "True Table"};
// List position is the stored code: List_Rule writes the ListIndex itself, so the order of these
// arrays must not change.
const char* const COMPARISONS[] = {"Equal",          "Not equal",     "Greater than",  "Lower than",
                                   "Greater or equal", "Lower or equal", "AND Mask is 1", "AND Mask is 0"};
// OPERATORS1 and OPERATORS2 differ only in their first entry, which stands for no further
// condition.
const char* const OPERATORS1[] = {"No 2d Cond.", "AND", "OR", "NAND", "NOR", "XOR", "NXOR"};
const char* const OPERATORS2[] = {"No 3rd Cond.", "AND", "OR", "NAND", "NOR", "XOR", "NXOR"};
// The default channel names: index c is channel c, so "Rearm", "IGN" and "KILL" are channels 13,
// 14 and 15.
const char* const CHANNEL_NAMES[] = {"Ch1",  "Ch2",  "Ch3",  "Ch4",  "Ch5",   "Ch6", "Ch7", "Ch8",
                                     "Ch9",  "Ch10", "Ch11", "Ch12", "Ch13", "Rearm", "IGN", "KILL"};
const char* const SPECIAL_LABELS[] = {"Force Rearm output channel", "Ignition channel (IGN)", "Kill channel (KILL)"};

// ---- Help texts ----

std::string Lines(std::initializer_list<const char*> lines) {
    // Joins with CRLF, with no separator before the first line or after the last; an empty list
    // gives an empty string.
    std::string s;
    for (const char* l : lines) {
        if (!s.empty()) s += "\r\n";
        s += l;
    }
    return s;
}

const std::string HELP_COND_CHANNEL = Lines({
    "CAN channel and internal channel list.",
    "Tout_on/Tout_off are counter in 0,1s during what the corresponding output is On/Off.",
    "Flash/Blink is counter channel at 5Hz used for blinking function. AND mask with bit 0 make blink at 5Hz.",
    "AND mask with bit 1 make 2,5Hz blink. AND mask with several bit value can make acyclic blink. Ex: AND mask is 1 "
    "with 6 (B'00000110).",
});
const std::string HELP_STRAT_TYPE = Lines({
    "Select the strategy type.",
    "STD is normal logical condition. 'Fuel Pump' is special management as FIA request.",
    "'Flash' is special management for blinking head light if on or off.",
    "'True table' is another way for combine logical conditions.",
});
const std::string HELP_SPECIAL = Lines({
    "Three special channel can be defined using a bit in a CAN message.",
    "Rearm : when the bit is set to 1, all I2t are set to 0 and the tripped output will be not tripped.",
    "Ign : Ignition bit is toggle. Then it can be used in each strategy as a logical condition (AND).",
    "Kill : Kill bit is also a toggle bit. It can be used as 'Ign' bit but switching Off the output if set to 1.",
});
const std::string HELP_DELAY = Lines({
    "Delay is 0,01s counter. The ON or Off condition must be stable during this delay to validate the logical result.",
    "EX: setting at '100' will delay of 1s the ON or OFF condition.",
});
const std::string HELP_SEUIL12 = Lines({
    "Fisrt and second condition value are integer.",
    "The value will be between -32768 to +32767 after convertion factor.",
});
const std::string HELP_SEUIL3 = Lines({
    "Due to memory space, third condition value is only a signed byte.",
    "The value must be between -128 to +127.",
    "Take care to reduce the final value enough during convertion",
});
const std::string HELP_SIGNED = Lines({
    "If 'signed' is unchecked, the input value from CAN will be considered as WORD instead INTEGER.",
    "Range is 0 to 65536. After convertion factor application, the result will be INTEGER (-32768/+32767).",
    "Ex: RPM with 0,25 rpm/bit. Set divider by 4 to convert it at 1 rpm/bit usable as integer value.",
});
const std::string HELP_TOGGLE = Lines({
    "Toggle work only if channel bit length is 1.",
    "Each bit change from 0 to 1 will toggle the value. '(xx)' show the real time value state.",
});
const std::string HELP_TRUE_TABLE = Lines({
    "'True table' is an another way of logical result between the three conditions.",
    "Each condition can be True or False. So, the 8 possibilities are resumed on the true table.",
    "Set 'true' or 'false' for each possible condicion.",
});
// Indexed by the strategy type's list position. The PWM entry is left empty, because Type_Click
// maps type 1 to entry 0.
const std::string HELP_TYPES[] = {
    Lines({
        "Set the conditions to switch ON and switch OFF the strategy logic level",
        "Logical priority is as follow : (Cond1 . Cond2) . Cond3",
        "If both conditions are true (ON & OFF), OFF overrun the ON and result is OFF",
    }),
    "",  // PWM lin. shares the text of Std
    Lines({
        "For FuelPump setup, you must select RPM channel as first channel and the engine ON condition (ex: RPM greater "
        "then 50).",
        "Then, you can also select another channel as Fuel Drain switch (ex: Fuel Drain > 1).",
        "Operator doesn't work here. Is always considered as 'OR'",
        "'IGN' channel must be set to start pump.",
        "'KILL' channel is also active and must be also set with properly values",
        "Last, the delay set the timeout when Ign is ON and Engine is OFF (usualy set at 3s)",
    }),
    Lines({
        "First condition is for Flash/blink internal channel (with 'AND Mask is 1' condition and value for set bit "
        "frequency)",
        "Second one for Flash switch",
        "Third one for Light switch",
        "If both conditions are true, OFF overrun the ON and result is OFF",
    }),
    Lines({
        "Set True table output for each logical possibilities.",
        "3 conditions give 8 possibilities.",
        "If both conditions are true, OFF overrun the ON and result is OFF.",
    }),
};

// ---- Small helpers ----

bool Is_Power_Box(uint8_t kind) { return kind == 7 || kind == 9 || kind == 15 || kind == 22; }

// Sets an item's text only when it differs (a rename touches nothing else).
void Rename(ui::ComboBox& list, int i, const std::string& text) {
    // An index at or beyond the list's count is skipped, so renaming never adds items; an equal
    // text is not rewritten.
    if (i < list.ListCount() && list.List(i).str() != text) list.List(i) = text;
}

// Puts a selection back after a rebuild, raising nothing.
void Restore_Selection(ui::ListControl& list, int index) {
    // A negative or out-of-range index, such as -1 kept from an empty list, leaves the list with
    // no selection. Both ListIndex and Text are set without raising events, so Paint and the rules
    // do not see the rebuild.
    if (index < 0 || index >= list.ListCount()) return;
    list.ListIndex.setNoEvent(index);
    list.Text.setNoEvent(list.List(index).str());
}

std::string Trim_Left(std::string s) {
    // An all-blank string gives an empty result; only spaces and tabs are removed.
    const size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first);
}

// The 48 items of a condition-channel list, code order.
std::vector<std::string> Condition_Channel_Items(CANchannels& w) {
    // With 16 channels, positions run as follows: channel names 0..15, Ton/Toff pairs 16..27, Vbat
    // 28, Temp 29, Blink 30, the two mV inputs 31 and 32, the host's two analog names 33 and 34,
    // currents 35..40, output states 41..46, and strategy state 47. Actualise_Liste_Canaux_CAN
    // renames 31..34 by device kind.
    std::vector<std::string> items;
    for (int c = 0; c < CHANNEL_COUNT; ++c) items.push_back(w.Ch_Name(c).Text);
    for (int n = 1; n <= 6; ++n) {
        items.push_back("Ton OUT" + std::to_string(n));
        items.push_back("Toff OUT" + std::to_string(n));
    }
    items.push_back("Intern. Vbat");
    items.push_back("Intern. Temp");
    items.push_back("Blink/Flash");
    items.push_back("AIn1 mV");
    items.push_back("AIn2 mV");
    items.push_back(w.Host().AnalogName(0));
    items.push_back(w.Host().AnalogName(1));
    for (int n = 1; n <= 6; ++n) items.push_back("I Out " + std::to_string(n));
    for (int n = 1; n <= 6; ++n) items.push_back("Out State " + std::to_string(n));
    items.push_back("Strat. State");
    return items;
}

// Check_CAN_ID's messages when the program gave no message box.
class SilentBox : public ui::MessageBoxService {
public:
    // Answers every message with vbOK and shows nothing, so Encode_CAN_ID can run when the
    // protocol has no message box.
    int MsgBox(const std::string&, int, const std::string&) override { return ui::vbOK; }
};

}  // namespace

// ---- Construction ----

CANchannels::CANchannels(ui::FormRegistry& registry, ChannelsHost& host) : ui::Form(registry, "CANchannels"), host_(host) {
    // The order matters. The controls are built, the events are wired, and then the lists are
    // filled and the start-up selections are set, which may already reach the handlers. held_ and
    // edited_ are therefore cleared last, so those start-up values count as neither shown nor
    // edited.
    Caption = "CAN messages setup";
    BorderStyle = 1;
    MaxButton = false;

    // 8760 + 20 + 3960 + 2 × 60 = 12860 twips wide, 420 + 7500 + 60 = 7980 high: room for the
    // channel table and a strategy frame side by side.
    TabStrip_SETUP.Move(TAB_LEFT, TAB_TOP, CH_WIDTH + GAP + ST_WIDTH + 2 * INSET, TAB_HEAD + FRAME_HEIGHT + INSET);
    for (const char* t : {"Messages Filter", "Channels Setup"}) TabStrip_SETUP.Tabs.Add(t);
    // Tab 1 is the messages, tab 2 the channels, and tab s + 3 is strategy s, as Apply_Layout
    // reads them.
    for (int s = 1; s <= STRATEGY_COUNT; ++s) TabStrip_SETUP.Tabs.Add("Strategy " + std::to_string(s));

    Build_Messages();
    Build_Channels();
    Build_Strategies();
    Wire_Events();

    // Lists, then the selections the window starts with.
    Actualise_Liste_des_Msg_CAN(true);
    Actualise_Liste_Canaux_CAN(true);
    for (int c = 0; c < CHANNEL_COUNT; ++c) Ch_NumMsg(c).ListIndex = 0;
    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        ComboKRM_SpecialCH(j).ListIndex = 0;
        ComboKRM_BitNb(j).ListIndex = 0;
    }
    for (int s = 0; s < STRATEGY_COUNT; ++s) Combo_StratType(s).ListIndex = 0;
    for (int k = 0; k < CONDITION_SET_COUNT; ++k)
        for (auto* a : {&Combo_Ch1, &Combo_Cond1, &Combo_Ch2, &Combo_Cond2, &Combo_Ch3, &Combo_Cond3, &Combo_OpLogique,
                        &Combo_OpLogique2})
            (*a)(k).ListIndex = 0;
    // Selects the message tab; Apply_Layout then shows the frames for it.
    TabStrip_SETUP.SelectedItem = 1;
    Apply_Layout();

    held_.clear();
    edited_.clear();
    setup_ = false;

    onLoad([this] { Form_Load(); });
    onUnload([this](bool& cancel) { Form_Unload(cancel); });
}

void CANchannels::Build_Messages() {
    Frame_MSG.Caption = "CAN Frame ID filter";
    Frame_MSG.Move(TAB_LEFT + INSET, TAB_TOP + TAB_HEAD, MSG_WIDTH, FRAME_HEIGHT);
    Label_MsgID.Caption = "MSG ID";
    Label_MsgID.Move(600, 240, 1380, 255);
    Label_MsgName.Caption = "MSG Name";
    Label_MsgName.Move(2100, 240, 1380, 255);
    // Paint returns while quiet_ is above zero, so the default texts set here are not recorded as
    // shown or edited.
    ++quiet_;
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        const int top = ROW_TOP + ROW_PITCH * m;
        ui::Label& n = Label_NumMsg.add(m, &Frame_MSG);
        n.Caption = std::to_string(m + 1);
        n.Alignment = ui::vbRightJustify;
        n.Move(120, top + 30, 360, 255);
        ui::TextBox& id = ID_CANmsg.add(m, &Frame_MSG);
        id.Move(600, top, 1380, ROW_HEIGHT);
        id.Text = "0x1FFFFFFF";
        ui::TextBox& name = Name_CANmsg.add(m, &Frame_MSG);
        name.Move(2100, top, 1380, ROW_HEIGHT);
        name.Text = "MSG" + std::to_string(m + 1);
    }
    --quiet_;
}

void CANchannels::Build_Channels() {
    Frame_Channels.Caption = "Channels descriptions";
    Frame_Channels.Move(TAB_LEFT + INSET, TAB_TOP + TAB_HEAD, CH_WIDTH, FRAME_HEIGHT);
    for (int i = 0; i < static_cast<int>(std::size(COLUMNS)); ++i) {
        ui::Label& h = Label_ChHead.add(i, &Frame_Channels);
        h.Caption = COLUMNS[i].head;
        h.Alignment = ui::vbCenter;
        h.Move(COLUMNS[i].left, 240, COLUMNS[i].width, 255);
    }
    // place fills a cell of the column. placeCheck centres a 255-twip box in it: the Intel box
    // lands at 2325 + (540 - 255) / 2 = 2467.
    const auto place = [](ui::Control& c, int column, int top) {
        c.Move(COLUMNS[column].left, top, COLUMNS[column].width, ROW_HEIGHT);
    };
    const auto placeCheck = [](ui::Control& c, int column, int top) {
        c.Move(COLUMNS[column].left + (COLUMNS[column].width - 255) / 2, top + 30, 255, 255);
    };
    ++quiet_;
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const int top = ROW_TOP + ROW_PITCH * c;
        ui::TextBox& name = Ch_Name.add(c, &Frame_Channels);
        place(name, COL_NAME, top);
        name.Text = CHANNEL_NAMES[c];
        name.ToolTipText = "Channel name (7 car max length)";
        ui::ComboBox& msg = Ch_NumMsg.add(c, &Frame_Channels);
        msg.Style = 2;
        place(msg, COL_MSG, top);
        msg.ToolTipText = "Select the CAN message where the channel is present";
        placeCheck(Check_Intel.add(c, &Frame_Channels), COL_INTEL, top);
        ui::CheckBox& sign = Check_Signed.add(c, &Frame_Channels);
        placeCheck(sign, COL_SIGNED, top);
        sign.ToolTipText = "Check this box if CAN value is Sinteger.";
        ui::CheckBox& toggle = Check_Toggle.add(c, &Frame_Channels);
        placeCheck(toggle, COL_TOGGLE, top);
        toggle.ToolTipText = "Check this box to manage one bit length channel as toggle switch";
        for (auto* a : {&Ch_BStart, &Ch_BLength}) {
            ui::TextBox& b = a->add(c, &Frame_Channels);
            place(b, a == &Ch_BStart ? COL_START : COL_LENGTH, top);
            b.Locked = true;  // changed only through the bit-position dialog
            b.Alignment = ui::vbCenter;
            b.ToolTipText = "Click to open the setup tool box for define the channel position in the message ";
        }
        Ch_BStart(c).Text = Str(0);
        Ch_BLength(c).Text = Str(1);
        ui::TextBox& a = Ch_CoefA.add(c, &Frame_Channels);
        place(a, COL_A, top);
        a.Text = Str(1);
        a.ToolTipText = "Multiplier coefficient (Sinteger)";
        ui::TextBox& b = Ch_CoefB.add(c, &Frame_Channels);
        place(b, COL_B, top);
        b.Text = Str(0);
        b.ToolTipText = "Offset (Sinteger)";
        ui::TextBox& cc = Ch_CoefC.add(c, &Frame_Channels);
        place(cc, COL_C, top);
        cc.Text = Str(1);
        cc.ToolTipText = "Divider (Sinteger)";
        ui::TextBox& def = Ch_DefVal.add(c, &Frame_Channels);
        place(def, COL_DEF, top);
        def.Text = Str(0);
        // The same c < MESSAGE_COUNT split as Default_Rule: the lower channels take a two-byte
        // default, the rest a one-byte value mirrored into the Kill lists.
        def.ToolTipText = c < MESSAGE_COUNT ? "Value in case of CAN failure (Timeout)"
                                            : "Value in case of CAN failure (Timeout). This should be \"0\" or \"1\"";
        ui::TextBox& value = Ch_Value.add(c, &Frame_Channels);
        place(value, COL_VALUE, top);
        value.Locked = true;
        value.TabStop = false;
        value.ToolTipText = "Value read from CAN";
    }
    --quiet_;

    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        ui::Label& l = Label_Special.add(j, &Frame_Channels);
        l.Caption = SPECIAL_LABELS[j];
        l.Move(120, SPECIAL_TOP + 360 * j + 30, 2400, 255);
    }
    Frame_SpecialChannels.BorderStyle = 0;
    // A borderless frame, 300 + 3 × 360 = 1380 twips high: a header row, then one row per special
    // channel at 360 twips apart, level with Label_Special's rows.
    Frame_SpecialChannels.Move(2580, SPECIAL_TOP - 300, 2700, 300 + 3 * 360);
    Label_SpecialCH.Caption = "Channel";
    Label_SpecialCH.Move(0, 30, 1395, 255);
    Label_BitNb.Caption = "Bit";
    Label_BitNb.Move(1500, 30, 1095, 255);
    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        ui::ComboBox& src = ComboKRM_SpecialCH.add(j, &Frame_SpecialChannels);
        src.Style = 2;
        src.Move(0, 300 + 360 * j, 1395, 315);
        ui::ComboBox& bit = ComboKRM_BitNb.add(j, &Frame_SpecialChannels);
        bit.Style = 2;
        bit.Move(1500, 300 + 360 * j, 1095, 315);
        bit.ToolTipText = "Bit position";
        // The bit list offers 0..15; its position is the bit number written by Special_Rule.
        for (int i = 0; i < 16; ++i) bit.AddItem(std::to_string(i));
    }
}

void CANchannels::Build_Strategies() {
    for (int s = 0; s < STRATEGY_COUNT; ++s) Build_Strategy(s);
}

// Type, IGN and KILL are indexed by strategy s, while condition controls are indexed by condition
// set k: 2s for ON and 2s + 1 for OFF. Strategy 2, for example, uses sets 4 and 5.
void CANchannels::Build_Strategy(int s) {
    ui::Frame& f = Frame_Strategies.add(s);
    f.Caption = "ON/OFF Conditions " + std::to_string(s + 1);
    f.Move(TAB_LEFT + INSET + CH_WIDTH + GAP, TAB_TOP + TAB_HEAD, ST_WIDTH, FRAME_HEIGHT);
    f.Visible = false;

    ui::ComboBox& type = Combo_StratType.add(s, &f);
    type.Style = 2;
    type.Move(120, TOP_TYPE, 1800, 315);
    for (const char* t : STRAT_TYPES) type.AddItem(t);
    ui::CheckBox& ign = Check_IGN.add(s, &f);
    ign.Caption = "IGN";
    ign.Move(2040, TOP_TYPE + 30, 900, 255);
    ign.ToolTipText = "If checked, IGN must be ON for switch ON the output";
    ui::CheckBox& kill = Check_KILL.add(s, &f);
    kill.Caption = "KILL";
    kill.Move(3000, TOP_TYPE + 30, 900, 255);
    kill.ToolTipText = "If checked, output will be forced OFF if KILL channel =1";

    for (int h = 0; h < 2; ++h) {
        ui::Label& head = (h == 0 ? Label13 : Label14).add(s, &f);
        head.Caption = h == 0 ? "ON    if" : "OFF   if";
        head.FontBold = true;
        head.Alignment = ui::vbCenter;
        head.BorderStyle = 1;
        head.BackColor = h == 0 ? HEAD_ON_COLOR : HEAD_OFF_COLOR;
        // The head bar is raised 15 twips and made 285 high, so it frames its row slightly.
        head.Move(120, (h == 0 ? TOP_ON_HEAD : TOP_OFF_HEAD) - 15, ST_WIDTH - 240, 285);

        const int k = 2 * s + h;
        const int shift = h * OFF_SHIFT;
        const auto row = [&](ui::ControlArray<ui::ComboBox>& ch, ui::ControlArray<ui::ComboBox>& cond,
                             ui::ControlArray<ui::TextBox>& seuil, int top) {
            ui::ComboBox& a = ch.add(k, &f);
            a.Style = 2;
            a.Move(120, top, 1155, 315);
            ui::ComboBox& b = cond.add(k, &f);
            b.Style = 2;
            b.Move(1320, top, 1500, 315);
            for (const char* t : COMPARISONS) b.AddItem(t);
            ui::TextBox& c = seuil.add(k, &f);
            c.Move(2880, top, 960, 315);
            c.Text = "0";
        };
        // Raised for the whole set, so the default "0" texts and the list items count as neither
        // shown nor edited.
        ++quiet_;
        row(Combo_Ch1, Combo_Cond1, Seuil1, TOP_COND1 + shift);
        row(Combo_Ch2, Combo_Cond2, Seuil2, TOP_COND2 + shift);
        row(Combo_Ch3, Combo_Cond3, Seuil3, TOP_COND3 + shift);
        Seuil1(k).ToolTipText = "Integer value (-32768 to 32767)";
        Seuil2(k).ToolTipText = "Integer value (-32768 to 32767)";
        Seuil3(k).ToolTipText = "Byte value (-128 to 127)";

        ui::ComboBox& op1 = Combo_OpLogique.add(k, &f);
        op1.Style = 2;
        op1.Move(1320, TOP_OP1 + shift, 1500, 315);
        for (const char* t : OPERATORS1) op1.AddItem(t);
        ui::ComboBox& op2 = Combo_OpLogique2.add(k, &f);
        op2.Style = 2;
        op2.Move(1320, TOP_OP2 + shift, 1500, 315);
        for (const char* t : OPERATORS2) op2.AddItem(t);

        // Hidden until the strategy type is True Table; Layout_Strategy shows it, and
        // TrueTable_Click edits it through the dialog.
        ui::TextBox& table = TrueTable.add(k, &f);
        table.Move(2520, TOP_TABLE + shift, 1215, 315);
        table.Alignment = ui::vbCenter;
        table.Text = Byte_To_Bin8(0);
        table.Visible = false;

        ui::Label& dl = Label17.add(k, &f);
        dl.Caption = "Delay";
        dl.Move(240, TOP_DELAY + shift + 30, 600, 255);
        ui::TextBox& delay = Delai.add(k, &f);
        delay.Move(840, TOP_DELAY + shift, 960, 315);
        delay.Text = "0";
        delay.ToolTipText = h == 0 ? "Condition ON timer to enable strategy (in 0,01s resolution)"
                                   : "Condition OFF timer to enable strategy (in 0,01s resolution)";
        --quiet_;
    }
}

// Paint is attached to every field first, with the event's Origin, so program changes and user
// changes are told apart. The per-field rules attached below decide what is encoded and sent.
void CANchannels::Wire_Events() {
    using ui::Origin;

    // Every field: the state colour rule on Change (text boxes) or Click (lists, boxes).
    for (auto* a : {&ID_CANmsg, &Name_CANmsg, &Ch_Name, &Ch_CoefA, &Ch_CoefB, &Ch_CoefC, &Ch_DefVal, &Ch_BStart,
                    &Ch_BLength, &Seuil1, &Seuil2, &Seuil3, &Delai, &TrueTable})
        a->onChange([this, a](int i, Origin o) { Paint((*a)(i), o); });
    for (auto* a : {&Ch_NumMsg, &ComboKRM_SpecialCH, &ComboKRM_BitNb, &Combo_StratType, &Combo_Ch1, &Combo_Cond1,
                    &Combo_OpLogique, &Combo_Ch2, &Combo_Cond2, &Combo_OpLogique2, &Combo_Ch3, &Combo_Cond3})
        a->onClick([this, a](int i, Origin o) { Paint((*a)(i), o); });
    for (auto* a : {&Check_Intel, &Check_Signed, &Check_Toggle, &Check_IGN, &Check_KILL})
        a->onClick([this, a](int i, Origin o) { Paint((*a)(i), o); });

    // Messages.
    ID_CANmsg.onValidate([this](int m) { ID_Rule(m); });
    Name_CANmsg.onValidate([this](int m) { Msg_Name_Rule(m); });

    // Channels.
    Ch_NumMsg.onClick([this](int c, Origin o) {
        // Intel, Signed and Toggle share byte 0 with the message index, so each of these clicks
        // recomputes that whole byte.
        if (o == Origin::User) Byte0_Rule(c, Ch_NumMsg(c));
    });
    Check_Intel.onClick([this](int c, Origin o) {
        if (o == Origin::User) Byte0_Rule(c, Check_Intel(c));
    });
    Check_Signed.onClick([this](int c, Origin o) {
        if (o == Origin::User) Byte0_Rule(c, Check_Signed(c));
    });
    Check_Toggle.onClick([this](int c, Origin o) {
        if (o != Origin::User) return;
        Help(HELP_TOGGLE);
        Byte0_Rule(c, Check_Toggle(c));
    });
    Check_Signed.onMouseMove([this] { Help(HELP_SIGNED); });
    Check_Toggle.onMouseMove([this] { Help(HELP_TOGGLE); });
    Ch_BStart.onClick([this](int c, Origin o) {
        if (o == Origin::User) Bit_Position_Rule(c, false);
    });
    Ch_BLength.onClick([this](int c, Origin o) {
        if (o == Origin::User) Bit_Position_Rule(c, true);
    });
    // In a channel record, A lies at +3, C at +5 and B at +7, each two bytes. On screen B's column
    // sits between A and C, but it is stored last.
    Ch_CoefA.onValidate([this](int c) { Coef_Rule(Ch_CoefA(c), Channel_Address(c) + 3); });
    Ch_CoefC.onValidate([this](int c) { Coef_Rule(Ch_CoefC(c), Channel_Address(c) + 5); });
    Ch_CoefB.onValidate([this](int c) { Coef_Rule(Ch_CoefB(c), Channel_Address(c) + 7); });
    Ch_DefVal.onValidate([this](int c) { Default_Rule(c); });
    Ch_DefVal.onChange([this](int c) {
        // Mirrors a one-byte default into the Kill lists while it is being typed;
        // Kill_From_Default ignores program-made changes through quiet_.
        if (c >= MESSAGE_COUNT) Kill_From_Default(c);
    });
    Ch_Name.onValidate([this](int c) { Ch_Name_Rule(c); });

    // Special channels.
    ComboKRM_SpecialCH.onGotFocus([this] { Help(HELP_SPECIAL); });
    ComboKRM_SpecialCH.onClick([this](int j, Origin o) {
        if (o == Origin::User) Special_Rule(j, false);
    });
    ComboKRM_BitNb.onClick([this](int j, Origin o) {
        if (o == Origin::User) Special_Rule(j, true);
    });

    // Strategies.
    Combo_StratType.onGotFocus([this] { Help(HELP_STRAT_TYPE); });
    Combo_StratType.onClick([this](int s, Origin o) { Type_Click(s, o); });
    Check_IGN.onClick([this](int s, Origin o) {
        if (o == Origin::User) Flags_Rule(s, Check_IGN(s));
    });
    Check_KILL.onClick([this](int s, Origin o) {
        if (o == Origin::User) Flags_Rule(s, Check_KILL(s));
    });
    // Byte offsets inside a condition set: Ch1 +1, Cond1 +2, Ch2 +5, Cond2 +6, Op1 +9, Ch3 +10,
    // Cond3 +11, Op2 +13. Thresholds lie at +3, +7 and +12, and the delay at +14. Byte +13 is also
    // where TrueTable_Validate writes.
    struct ListField {
        ui::ControlArray<ui::ComboBox>* list;
        uint32_t offset;
    };
    for (ListField f : {ListField{&Combo_Ch1, 1}, {&Combo_Cond1, 2}, {&Combo_Ch2, 5}, {&Combo_Cond2, 6},
                        {&Combo_OpLogique, 9}, {&Combo_Ch3, 10}, {&Combo_Cond3, 11}, {&Combo_OpLogique2, 13}})
        f.list->onClick([this, f](int k, Origin o) {
            if (o == Origin::User) List_Rule((*f.list)(k), Condition_Set_Address(k) + f.offset);
        });
    Combo_Ch1.onGotFocus([this] { Help(HELP_COND_CHANNEL); });
    Combo_Ch2.onGotFocus([this] { Help(HELP_COND_CHANNEL); });
    // Ch3 shows the channel help on a user click, while Ch1 and Ch2 show it on focus.
    Combo_Ch3.onClick([this](int, Origin o) {
        if (o == Origin::User) Help(HELP_COND_CHANNEL);
    });
    Seuil1.onGotFocus([this] { Help(HELP_SEUIL12); });
    Seuil2.onGotFocus([this] { Help(HELP_SEUIL12); });
    Seuil3.onGotFocus([this] { Help(HELP_SEUIL3); });
    Delai.onGotFocus([this] { Help(HELP_DELAY); });
    Seuil1.onValidate([this](int k) { Threshold_Rule(Seuil1(k), Condition_Set_Address(k) + 3, false); });
    Seuil2.onValidate([this](int k) { Threshold_Rule(Seuil2(k), Condition_Set_Address(k) + 7, false); });
    Seuil3.onValidate([this](int k) { Threshold_Rule(Seuil3(k), Condition_Set_Address(k) + 12, true); });
    Delai.onValidate([this](int k) { Delay_Rule(k); });
    TrueTable.onClick([this](int k, Origin o) {
        if (o == Origin::User) TrueTable_Click(k);
    });
    TrueTable.onValidate([this](int k) { TrueTable_Validate(k); });

    TabStrip_SETUP.onClick([this] { Apply_Layout(); });
}

// ---- Window life ----

void CANchannels::Form_Load() {
    // The host may give no help frame or text. When it does, the frame is matched to the tab
    // strip's width and the text is made 200 twips narrower.
    if (ui::Frame* frame = host_.HelpFrame()) {
        frame->Width = TabStrip_SETUP.Width();
        if (ui::TextBox* text = host_.HelpText()) text->Width = frame->Width - 200;
    }
    Apply_Layout();
}

void CANchannels::Form_Unload(bool& cancel) {
    // Unless the program is exiting, the unload is cancelled and the window is only hidden, so its
    // controls and their shown or edited state last between openings.
    Hide();
    if (!host_.ProgramExiting()) cancel = true;
}

void CANchannels::onPropertySet(ui::PropId id, ui::Origin origin, bool changed) {
    ui::Form::onPropertySet(id, origin, changed);
    // Every time the window turns visible, the layout is redone for the device now selected.
    if (id == ui::PropId::Visible && changed && Visible) Apply_Layout();
}

void CANchannels::Show_Editor() {
    Show();
    Apply_Layout();
    // ZOrder(0) brings the window to the front after it is shown.
    ZOrder(0);
}

bool CANchannels::Editor_Kind(uint8_t kind) { return Is_Power_Box(kind) || kind == 16; }

// A full setup is offered when either the connected device or the loaded file is a power box.
bool CANchannels::Full_Setup() const {
    return Is_Power_Box(host_.P().DeviceKind) || Is_Power_Box(host_.FileDeviceKind());
}

void CANchannels::Device_Selected() {
    // Another device: what the fields show stands for nothing of it until read.
    held_.clear();
    edited_.clear();
    // For a device this editor does not handle, the window is hidden rather than relaid out.
    if (!Editor_Kind(host_.P().DeviceKind)) {
        Hide();
        return;
    }
    Apply_Layout();
}

void CANchannels::Apply_Layout() {
    const bool full = Full_Setup();
    TabStrip_SETUP.Visible = full;
    Frame_SpecialChannels.Visible = full;
    for (int j = 0; j < SPECIAL_COUNT; ++j) Label_Special(j).Visible = full;

    const int left = TAB_LEFT + INSET;
    if (full) {
        // SelectedItem 0 is treated as the message tab.
        const int tab = TabStrip_SETUP.SelectedItem == 0 ? 1 : TabStrip_SETUP.SelectedItem();
        Frame_MSG.Move(left, TAB_TOP + TAB_HEAD);
        Frame_Channels.Move(left, TAB_TOP + TAB_HEAD);
        Frame_MSG.Visible = tab == 1;
        Frame_Channels.Visible = tab >= 2;
        for (int s = 0; s < STRATEGY_COUNT; ++s) Frame_Strategies(s).Visible = tab == s + 3;
        // With the strip at 120, 120 and 12860 × 7980, the window is 2 × 120 + 12860 + 100 = 13200
        // twips wide and 120 + 7980 + 120 + 480 = 8700 high.
        Width = 2 * TabStrip_SETUP.Left + TabStrip_SETUP.Width + 100;
        Height = TabStrip_SETUP.Top + TabStrip_SETUP.Height + 120 + TITLE_BAR;
    } else {
        // Messages and channels side by side; no strategy can be reached.
        Frame_MSG.Move(TAB_LEFT, TAB_TOP);
        // Without the tab strip, the channel frame starts right after the message frame, at 120 +
        // 3600 = 3720. The window is 12700 × 8220 twips.
        Frame_Channels.Move(TAB_LEFT + MSG_WIDTH, TAB_TOP);
        Frame_MSG.Visible = true;
        Frame_Channels.Visible = true;
        for (int s = 0; s < STRATEGY_COUNT; ++s) Frame_Strategies(s).Visible = false;
        Width = 2 * TAB_LEFT + MSG_WIDTH + CH_WIDTH + 100;
        Height = TAB_TOP + FRAME_HEIGHT + 120 + TITLE_BAR;
    }
}

// ---- Lists ----

void CANchannels::Actualise_Liste_des_Msg_CAN(bool First) {
    // With First set, every channel's message list is rebuilt as Msg1..MsgN and its selection
    // kept. Without it, the items are renamed to the message name texts, with the selection and
    // any extra item left alone.
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        ui::ComboBox& list = Ch_NumMsg(c);
        if (First) {
            const int keep = list.ListIndex;
            list.Clear();
            for (int m = 0; m < MESSAGE_COUNT; ++m) list.AddItem("Msg" + std::to_string(m + 1));
            Restore_Selection(list, keep);
        } else {
            for (int m = 0; m < MESSAGE_COUNT; ++m) Rename(list, m, Name_CANmsg(m).Text);
        }
    }
    // Called after the rebuild because Clear drops the DirectDRV item; Follow_Firmware adds it
    // back when it applies.
    Follow_Firmware();

    // The host's keypad and sleep lists may be absent. The sleep list takes one more item, "No
    // Msg", at position MESSAGE_COUNT.
    ui::ComboBox* lists[] = {host_.KeyPadNumMsg(), host_.SleepMsg()};
    for (ui::ComboBox* list : lists) {
        if (!list) continue;
        if (First) {
            const int keep = list->ListIndex;
            list->Clear();
            for (int m = 0; m < MESSAGE_COUNT; ++m) list->AddItem("Msg" + std::to_string(m + 1));
            if (list == lists[1]) list->AddItem("No Msg");
            Restore_Selection(*list, keep);
        } else {
            for (int m = 0; m < MESSAGE_COUNT; ++m) Rename(*list, m, Name_CANmsg(m).Text);
        }
    }
}

void CANchannels::Follow_Firmware() {
    const Images& img = host_.P().Img;
    // The two image parameters are combined as a × 100 + b and compared with 305: 3 and 6 give 306
    // and add DirectDRV, while 3 and 5 give 305 and remove it.
    const bool direct = img.Image_Param[8].Value * 100 + img.Image_Param[9].Value > 305;
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        ui::ComboBox& list = Ch_NumMsg(c);
        // Adding only at exactly MESSAGE_COUNT items and removing only above it makes repeated
        // calls change nothing once the list matches.
        if (direct && list.ListCount() == MESSAGE_COUNT)
            list.AddItem("DirectDRV");
        else if (!direct && list.ListCount() > MESSAGE_COUNT)
            list.RemoveItem(MESSAGE_COUNT);
    }
}

void CANchannels::Actualise_Liste_Canaux_CAN(bool First) {
    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        ui::ComboBox& list = ComboKRM_SpecialCH(j);
        if (First) {
            const int keep = list.ListIndex;
            list.Clear();
            // The special-channel lists name the channels themselves, so position c written by
            // Special_Rule is channel c.
            for (int c = 0; c < CHANNEL_COUNT; ++c) list.AddItem(Ch_Name(c).Text);
            Restore_Selection(list, keep);
        } else {
            for (int c = 0; c < CHANNEL_COUNT; ++c) Rename(list, c, Ch_Name(c).Text);
        }
    }

    const std::vector<std::string> items = Condition_Channel_Items(*this);
    const uint8_t kind = host_.P().DeviceKind;
    const uint8_t fileKind = host_.FileDeviceKind();
    for (int k = 0; k < CONDITION_SET_COUNT; ++k) {
        for (auto* a : {&Combo_Ch1, &Combo_Ch2, &Combo_Ch3}) {
            ui::ComboBox& list = (*a)(k);
            // A rebuild refills the whole list in code order. A rename touches only the channel
            // names and positions 31..34: kind 15 (device or file) shows both mV inputs and the
            // host's analog names, kind 8 leaves them as they are, and any other kind shows "Not
            // available".
            if (First) {
                const int keep = list.ListIndex;
                list.Clear();
                for (const std::string& item : items) list.AddItem(item);
                Restore_Selection(list, keep);
                continue;
            }
            for (int c = 0; c < CHANNEL_COUNT; ++c) Rename(list, c, items[static_cast<size_t>(c)]);
            if (kind == 15 || fileKind == 15) {
                for (int i = 0; i < 2; ++i) {
                    Rename(list, 31 + i, "AIn" + std::to_string(i + 1) + " mV");
                    Rename(list, 33 + i, host_.AnalogName(i));
                }
            } else if (kind != 8 && fileKind != 8) {
                for (int code = 31; code <= 34; ++code) Rename(list, code, "Not available");
            }
        }
    }
}

// ---- State and sending ----

void CANchannels::Paint(ui::Control& c, ui::Origin origin) {
    // Nothing is tracked while quiet_ is raised. A control is added to held_ only while setup_ is
    // false. A user change marks it edited with state colour 0; a program change removes the
    // edited mark and colours it by the application state.
    if (quiet_) return;
    Protocol& P = host_.P();
    if (!setup_) held_.insert(&c);
    if (origin == ui::Origin::User) {
        edited_.insert(&c);
        c.BackColor = P.Etat_Color(0);
    } else {
        edited_.erase(&c);
        c.BackColor = P.Etat_Color(P.AppState);
    }
}

void CANchannels::Normalise(ui::TextBox& box, const std::string& text) {
    // Rewrites the text under quiet_, so the box keeps its shown or edited status and its colour;
    // the rules use it to show the value as encoded.
    ++quiet_;
    box.Text = text;
    --quiet_;
}

// The Show_ methods put a value on a control as shown, not as an edit: held_ is set, edited_ is
// cleared and the state colour is applied, so Write_At_Once will not send it.
void CANchannels::Show_Text(ui::TextBox& box, const std::string& text) {
    Protocol& P = host_.P();
    box.Text = text;
    held_.insert(&box);
    edited_.erase(&box);
    box.BackColor = P.Etat_Color(P.AppState);
}

void CANchannels::Show_Index(ui::ComboBox& list, int index) {
    Protocol& P = host_.P();
    list.BackColor = P.Etat_Color(P.AppState);
    // Only -1..count-1 is applied, -1 clearing the selection. An index out of that range leaves
    // the selection as it was, but the list is still marked as shown.
    if (index >= -1 && index < list.ListCount()) list.ListIndex = index;
    held_.insert(&list);
    edited_.erase(&list);
}

void CANchannels::Show_Check(ui::CheckBox& box, bool checked) {
    Protocol& P = host_.P();
    box.BackColor = P.Etat_Color(P.AppState);
    box.Value = checked ? ui::vbChecked : ui::vbUnchecked;
    held_.insert(&box);
    edited_.erase(&box);
}

// Uses the same colour as a user edit, state 0, without touching held_ or edited_.
void CANchannels::Show_Out_Of_Range(ui::Control& c) { c.BackColor = host_.P().Etat_Color(0); }

bool CANchannels::Can_Send() {
    Protocol& P = host_.P();
    return Editor_Kind(P.DeviceKind) && P.Device_Identified() && host_.AutoSend();
}

void CANchannels::Write_At_Once(const ui::Control& c, uint32_t address, int count) {
    // Sends nothing unless the control is an edit and the device is an editor kind, identified,
    // with auto-send on, and not refused while locked. It then writes count bytes from WriteBuffer
    // at address, followed by a read of the same range.
    if (!Edited(c) || !Can_Send()) return;
    Protocol& P = host_.P();
    if (P.Refused_While_Locked("the CAN channels and strategies")) return;
    P.Send_Write(address, count, P.WriteBuffer, false);
    P.Send_Read(address, static_cast<uint32_t>(count));
}

void CANchannels::Help(const std::string& text) {
    if (ui::TextBox* t = host_.HelpText()) t->Text = text;
}

// ---- Channel rules ----

void CANchannels::Byte0_Rule(int c, const ui::Control& clicked) {
    // A ListIndex of -1 counts as message 0. Byte 0 holds the message index in bits 0..3, Intel
    // 16, Signed 32 and Toggle 64: Msg3 with Intel and Toggle gives 2 + 16 + 64 = 82.
    const int index = std::max(0, Ch_NumMsg(c).ListIndex());
    Protocol& P = host_.P();
    const auto computed = static_cast<uint8_t>(index + (Check_Intel(c).Value == 1 ? 16 : 0) +
                                               (Check_Signed(c).Value == 1 ? 32 : 0) + (Check_Toggle(c).Value == 1 ? 64 : 0));
    // The other controls of the byte still showing what was read keep their bits as read
    // (a message index no list offers, bit 7).
    P.WriteBuffer(1) = Keep_Painted_Bits(
        P.Img.Sources, {{&Ch_NumMsg(c), 0x0F}, {&Check_Intel(c), 0x10}, {&Check_Signed(c), 0x20}, {&Check_Toggle(c), 0x40}},
        computed);
    Write_At_Once(clicked, Channel_Address(c), 1);
}

void CANchannels::Bit_Position_Rule(int c, bool lengthClicked) {
    StartLength_Exchange& x = host_.BitsExchange();
    // The fields are clamped to 0..63 and 1..16 before the modal dialog opens, so it always starts
    // inside its range.
    x.BitStart = static_cast<uint8_t>(std::clamp(Field_Value(Ch_BStart(c).Text), 0, 63));
    x.BitLength = static_cast<uint8_t>(std::clamp(Field_Value(Ch_BLength(c).Text), 1, 16));
    x.ByteOrder = Check_Intel(c).Value == 1 ? 1 : 0;
    host_.BitsDialog().Show(true);

    Protocol& P = host_.P();
    const std::string start = Str(x.BitStart);
    if (Ch_BStart(c).Text != start) {
        // Set with User origin, so Paint marks the box as edited and Write_At_Once sends it. The
        // start goes to +1 and the length to +2, each only when its text changed.
        Ch_BStart(c).Text.set(start, ui::Origin::User);
        P.WriteBuffer(1) = x.BitStart;
        Write_At_Once(Ch_BStart(c), Channel_Address(c) + 1, 1);
    }
    const std::string length = Str(x.BitLength);
    if (Ch_BLength(c).Text != length) {
        Ch_BLength(c).Text.set(length, ui::Origin::User);
        P.WriteBuffer(1) = x.BitLength;
        Write_At_Once(Ch_BLength(c), Channel_Address(c) + 2, 1);
    }
    // A toggle channel is one bit long.
    if (lengthClicked && x.BitLength > 1) Check_Toggle(c).Value.set(ui::vbUnchecked, ui::Origin::User);
}

void CANchannels::Coef_Rule(ui::TextBox& box, uint32_t address) {
    int32_t v = Field_Value(box.Text);
    Put_Int16_Buffer(host_.P().WriteBuffer, v);
    Normalise(box, Str(v));
    Write_At_Once(box, address, 2);
}

void CANchannels::Default_Rule(int c) {
    ui::TextBox& box = Ch_DefVal(c);
    Protocol& P = host_.P();
    int32_t v = Field_Value(box.Text);
    // The lower channels store a two-byte default; the rest, below, one byte.
    if (c < MESSAGE_COUNT) {
        Put_Int16_Buffer(P.WriteBuffer, v);
        Normalise(box, Str(v));
        Write_At_Once(box, Channel_Default_Address(c), 2);
        return;
    }
    // Channels 14 and 15 keep a one-byte default (the Kill special channel's bytes).
    v = std::clamp(v, 0, 255);
    P.WriteBuffer(1) = static_cast<uint8_t>(v);
    Normalise(box, Str(v));
    Kill_From_Default(c);
    Write_At_Once(box, Channel_Default_Address(c), 1);
}

void CANchannels::Ch_Name_Rule(int c) {
    ui::TextBox& box = Ch_Name(c);
    // The name is converted to the device's form and encoded to CHANNEL_NAME_LENGTH bytes at +9.
    // The box is rewritten to show what the device will hold, and every channel list is then
    // renamed.
    std::string name = Text_To_Device(box.Text());
    const Param_Block block{Channel_Address(c) + 9, Encode_Name(name, CHANNEL_NAME_LENGTH)};
    Normalise(box, Device_To_Text(name));
    Fill_Buffer(block, host_.P().WriteBuffer);
    Write_At_Once(box, block.Address, CHANNEL_NAME_LENGTH);
    Actualise_Liste_Canaux_CAN(false);
}

// ---- Message rules ----

void CANchannels::ID_Rule(int m) {
    ui::TextBox& box = ID_CANmsg(m);
    Protocol& P = host_.P();
    SilentBox silent;
    std::string id = box.Text;
    // The protocol's message box is used when there is one, SilentBox otherwise. The box then
    // shows id as it stands after encoding.
    const std::vector<uint8_t> bytes = Encode_CAN_ID(id, P.Svc.msg ? *P.Svc.msg : silent);
    if (bytes.empty()) return;  // refused: the text stays as typed, nothing is sent
    Normalise(box, id);
    Fill_Buffer({Message_Address(m), bytes}, P.WriteBuffer);
    Write_At_Once(box, Message_Address(m), 4);
}

void CANchannels::Msg_Name_Rule(int m) {
    ui::TextBox& box = Name_CANmsg(m);
    std::string name = Text_To_Device(box.Text());
    const Param_Block block{Message_Address(m) + 8, Encode_Name(name, MESSAGE_NAME_LENGTH)};
    Normalise(box, Device_To_Text(name));
    Fill_Buffer(block, host_.P().WriteBuffer);
    Write_At_Once(box, block.Address, MESSAGE_NAME_LENGTH);
    // Renames the message items in every list that offers them, without rebuilding.
    Actualise_Liste_des_Msg_CAN(false);
}

// ---- Strategy and special-channel rules ----

void CANchannels::List_Rule(ui::ComboBox& list, uint32_t address) {
    // No selection (-1) is written as 0.
    host_.P().WriteBuffer(1) = static_cast<uint8_t>(std::max(0, list.ListIndex()));
    Write_At_Once(list, address, 1);
}

void CANchannels::Special_Rule(int j, bool bit) {
    ui::ComboBox& list = bit ? ComboKRM_BitNb(j) : ComboKRM_SpecialCH(j);
    // The channel is written at Special_Address(j) and the bit at +1. For Kill, the choice is also
    // mirrored into the default of channel 14 (channel) or 15 (bit).
    List_Rule(list, Special_Address(j) + (bit ? 1 : 0));
    if (j == SPECIAL_KILL) Default_From_Kill(bit ? 15 : 14);
}

void CANchannels::Kill_From_Default(int c) {
    // The quiet_ guard breaks the loop with Default_From_Kill, whose Normalise raises quiet_
    // before it changes the default text. ListIndex is set under quiet_, so Paint does not mark
    // the list, and a value outside the list clears its selection. The list takes the box's colour
    // and shown status.
    if (quiet_) return;
    ui::TextBox& box = Ch_DefVal(c);
    ui::ComboBox& list = c == 14 ? ComboKRM_SpecialCH(SPECIAL_KILL) : ComboKRM_BitNb(SPECIAL_KILL);
    const int32_t v = Field_Value(box.Text);
    ++quiet_;
    list.ListIndex = v >= 0 && v < list.ListCount() ? v : -1;
    --quiet_;
    list.BackColor = box.BackColor();
    if (Holds_Value(box)) held_.insert(&list);
}

void CANchannels::Default_From_Kill(int c) {
    ui::ComboBox& list = c == 14 ? ComboKRM_SpecialCH(SPECIAL_KILL) : ComboKRM_BitNb(SPECIAL_KILL);
    ui::TextBox& box = Ch_DefVal(c);
    // With no selection, the default is left as it is.
    if (list.ListIndex < 0) return;
    Normalise(box, Str(list.ListIndex));
    box.BackColor = list.BackColor();
    if (Holds_Value(list)) held_.insert(&box);
}

void CANchannels::Flags_Rule(int s, const ui::Control& clicked) {
    // IGN is bit 0 and KILL bit 1 of the byte at Strategy_Address(s) + 16.
    const auto computed = static_cast<uint8_t>((Check_IGN(s).Value == 1 ? 1 : 0) + (Check_KILL(s).Value == 1 ? 2 : 0));
    // Bits 2..7 belong to no box: they stay as read.
    host_.P().WriteBuffer(1) =
        Keep_Painted_Bits(host_.P().Img.Sources, {{&Check_IGN(s), 0x01}, {&Check_KILL(s), 0x02}}, computed);
    Write_At_Once(clicked, Strategy_Address(s) + 16, 1);
}

void CANchannels::Threshold_Rule(ui::TextBox& box, uint32_t address, bool oneByte) {
    std::string t = Trim_Left(box.Text);
    // A leading b or B reads the rest as 8 binary digits and a leading h or H as hex, after
    // leading blanks are removed: " b101" gives 5. A converted text starts with a digit or '-', so
    // at most one prefix applies.
    if (!t.empty() && (t[0] == 'b' || t[0] == 'B')) t = Num_Text(Bin8_To_Byte(t.substr(1)));
    if (!t.empty() && (t[0] == 'h' || t[0] == 'H')) t = Num_Text(Hex4_To_Int16(t.substr(1)));
    const int32_t lo = oneByte ? -128 : -32768;
    const int32_t hi = oneByte ? 127 : 32767;
    // Values are clamped rather than refused: 40000 becomes 32767, and 200 in the third threshold
    // becomes 127.
    int32_t v = std::clamp(Field_Value(t), lo, hi);
    Protocol& P = host_.P();
    if (oneByte)
        Put_Int8_Buffer(P.WriteBuffer, v);
    else
        Put_Int16_Buffer(P.WriteBuffer, v);
    Normalise(box, Num_Text(v));
    Write_At_Once(box, address, oneByte ? 1 : 2);
}

void CANchannels::Delay_Rule(int k) {
    ui::TextBox& box = Delai(k);
    int32_t v = Field_Value(box.Text);
    Put_Int16_Buffer(host_.P().WriteBuffer, v);
    Normalise(box, Num_Text(v));
    Write_At_Once(box, Condition_Set_Address(k) + 14, 2);
}

void CANchannels::Type_Click(int s, ui::Origin origin) {
    ui::ComboBox& list = Combo_StratType(s);
    const int type = list.ListIndex;
    // A type outside the list, such as no selection, changes neither the device nor the layout.
    if (type < 0 || type >= STRAT_TYPE_COUNT) return;
    if (origin == ui::Origin::User && Edited(list) && Can_Send() &&
        !host_.P().Refused_While_Locked("the CAN channels and strategies")) {
        // The type, and byte +13 of both sets as the new type reads it.
        Protocol& P = host_.P();
        // Changing the type rewrites the type and byte +13 of both sets. Each block from
        // Type_Change_Blocks is written and read back on its own.
        Strategy st = Read_Strategy(*this, s);
        for (const Param_Block& b : Type_Change_Blocks(st, s)) {
            Fill_Buffer(b, P.WriteBuffer);
            P.Send_Write(b.Address, static_cast<int>(b.Bytes.size()), P.WriteBuffer, false);
            P.Send_Read(b.Address, static_cast<uint32_t>(b.Bytes.size()));
        }
    }
    // Runs for program changes too, so a type shown from the device also lays the frame out.
    Layout_Strategy(s);
    if (origin == ui::Origin::User) Help(HELP_TYPES[type == 1 ? 0 : type]);
}

void CANchannels::Layout_Strategy(int s) {
    // By type t: Std (0) shows all three conditions, both operators and the OFF set. PWM (1) keeps
    // only the ON channel, under the "PWM channel" head. Fuel Pump (2) hides IGN and KILL and
    // moves condition 2 and the delay up. Flash (3) and True Table (4) move conditions 2 and 3 up
    // into the operators' rows, and only True Table shows the OFF set and the tables.
    const int t = Combo_StratType(s).ListIndex;
    const int on = 2 * s;
    const int off = on + 1;
    const auto row = [this](int k, int which, bool shown, int top) {
        ui::ComboBox* ch[] = {&Combo_Ch1(k), &Combo_Ch2(k), &Combo_Ch3(k)};
        ui::ComboBox* cond[] = {&Combo_Cond1(k), &Combo_Cond2(k), &Combo_Cond3(k)};
        ui::TextBox* seuil[] = {&Seuil1(k), &Seuil2(k), &Seuil3(k)};
        for (ui::Control* c : std::initializer_list<ui::Control*>{ch[which], cond[which], seuil[which]}) {
            c->Visible = shown;
            c->Top = top;
        }
    };
    const auto delay = [this](int k, bool shown, int top) {
        Delai(k).Visible = shown;
        Delai(k).Top = top;
        Label17(k).Visible = shown;
        Label17(k).Top = top + 30;
    };

    Label13(s).Caption = t == 1 ? "PWM channel" : "ON    if";
    Label14(s).Visible = t != 1;
    Check_IGN(s).Visible = t != 2;
    Check_KILL(s).Visible = t != 2;

    // ON set.
    Combo_Ch1(on).Visible = true;
    Combo_Cond1(on).Visible = t != 1;
    Seuil1(on).Visible = t != 1;
    Combo_OpLogique(on).Visible = t == 0;
    Combo_OpLogique2(on).Visible = t == 0;
    row(on, 1, t != 1, t <= 1 ? TOP_COND2 : TOP_OP1);
    row(on, 2, t == 0 || t == 3 || t == 4, t <= 2 ? TOP_COND3 : TOP_COND2);
    // The ON delay sits at TOP_DELAY for types 0 and 1, TOP_COND2 for Fuel Pump and TOP_OP2 for
    // Flash and True Table, beside the table at TOP_TABLE.
    delay(on, t != 1, t <= 1 ? TOP_DELAY : t == 2 ? TOP_COND2 : TOP_OP2);
    TrueTable(on).Visible = t == 4;

    // OFF set.
    const bool offShown = t == 0 || t == 4;
    row(off, 0, offShown, TOP_COND1 + OFF_SHIFT);
    Combo_OpLogique(off).Visible = t == 0;
    Combo_OpLogique2(off).Visible = t == 0;
    // For True Table, the OFF rows close up into the operators' places, as the ON set does.
    row(off, 1, offShown, (t == 4 ? TOP_OP1 : TOP_COND2) + OFF_SHIFT);
    row(off, 2, offShown, (t == 4 ? TOP_COND2 : TOP_COND3) + OFF_SHIFT);
    delay(off, offShown, (t == 4 ? TOP_OP2 : TOP_DELAY) + OFF_SHIFT);
    TrueTable(off).Visible = t == 4;
}

void CANchannels::TrueTable_Click(int k) {
    Help(HELP_TRUE_TABLE);
    TrueTable_Exchange& x = host_.TrueTableExchange();
    x.TrueTable_Value = Bin8_To_Byte(std::string(TrueTable(k).Text));
    x.TrueTable_Ch1Name = Combo_Ch1(k).Text;
    x.TrueTable_Ch2Name = Combo_Ch2(k).Text;
    x.TrueTable_Ch3Name = Combo_Ch3(k).Text;
    // Odd sets are OFF sets, so the dialog learns which half it edits.
    x.TrueTable_IsOff = k % 2 == 1;
    const uint8_t given = x.TrueTable_Value;
    host_.TrueTableDialog().Show(true);
    // A table the user changed is an edit; one closed untouched only takes the field's form.
    if (x.TrueTable_Value != given)
        TrueTable(k).Text.set(Byte_To_Bin8(x.TrueTable_Value), ui::Origin::User);
    else
        Normalise(TrueTable(k), Byte_To_Bin8(given));
    // Always run, so the field takes its binary form; Write_At_Once sends only when the table
    // became an edit.
    TrueTable_Validate(k);
}

void CANchannels::TrueTable_Validate(int k) {
    ui::TextBox& box = TrueTable(k);
    // The binary text is read back and written as one byte at +13, the byte the second operator
    // uses in other types.
    int32_t v = Bin8_To_Byte(std::string(box.Text));
    Put_Byte_Buffer(host_.P().WriteBuffer, v);
    Normalise(box, Byte_To_Bin8(static_cast<uint8_t>(v)));
    Write_At_Once(box, Condition_Set_Address(k) + 13, 1);
}

}  // namespace vrx
