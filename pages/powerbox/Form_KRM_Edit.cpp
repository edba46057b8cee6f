// The setting editors, Write All and the output-drive message.
#include <cmath>

#include "channels/ChannelsTransfer.h"
#include "pages/powerbox/Form_KRM.h"
#include "protocol/Text.h"

namespace vrx {

namespace {
// Line break used between the sentences of every message box and help text built in this file.
constexpr const char* CRLF = "\r\n";

// The drive message checks its identifier every tick: a refusal must not open a box each time.
// Also collects what the identifier check would say, to say it once, naming the field.
class Silent_MsgBox : public ui::MessageBoxService {
public:
    // Shows nothing: each text Check_CAN_ID would have shown is appended, separated by a space,
    // and vbOK is returned so the check goes on as if the user had acknowledged it.
    int MsgBox(const std::string& text, int, const std::string&) override {
        said += (said.empty() ? "" : " ") + text;
        return ui::vbOK;
    }
    // Everything the identifier check said during one call; empty when it said nothing.
    std::string said;
};

// An identifier as typed: refused when empty or not hexadecimal; a value too high
// is brought to the highest identifier and said.
bool Check_Identifier(const std::string& text, std::string& normalised, std::string& said) {
    // The trimmed copy only decides emptiness; Check_CAN_ID below still receives the text exactly
    // as typed.
    std::string t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    // Blank text or a bare "0x" is refused here with its own wording, before Check_CAN_ID is
    // consulted.
    if (t.empty() || t == "0x") {
        said = "empty: a CAN identifier is expected (0x000 to 0x7FF, or 0x00000000 to 0x1FFFFFFF)";
        return false;
    }
    // A true result with a non-empty said means the check accepted the value but changed it;
    // callers show that text together with the normalised value, and Write All refuses it.
    Silent_MsgBox box;
    const bool ok = Check_CAN_ID(text, normalised, box);
    said = box.said;
    return ok;
}

// One help text per identifier box, indexed by the box index given to ID's mouse-move handler, so
// only indices 0 to 4 have a text.
const char* ID_HELP[5] = {
    "CAN ID message for output current values.\r\nByte 0 for output 1,..., Byte 5 for output 6. Two last byte for total consumption.\r\n"
    "If the device is powerbox STD, current resolution is 0,1A/bit.\r\nPowerbox HP, 1A/bit. Dual: Out1=1A/bit, Out2 and 3=0,2A/bit, Out3 to 6=0,1A/bit.",
    "CAN ID message for output states.\r\nByte0 to 5 for output state 1 to 6. Byte6 = Vbat (0,1A/bit), Byte7= uP temperature (\xC2\xBA" "C/bit).\r\n"
    "If the device is powerbox STD, current resolution is 0,1A/bit.\r\nConsulte the complete documentation for detail of Output state bits.",
    "CAN ID message for drive output from another device.\r\nByte0=reset tripped output, Byte1= output mask, Byte2 to 7= PWM.\r\n"
    "PWM use is not allowed with inductive load.\r\nTake care before set PWM different from 0 or 100.",
    "CAN ID message for I2t values.\r\nByte0 to 5 = I2t for output 1 to 6.\r\n"
    "When this value is over the square of I2t threshold, the output is tripeed. Ex: I2t thres=4, output tripped if I2t>16.\r\n"
    "When tripped, the I2t value decrease. Output will be rearm when I2t=0 (if option selected).",
    "CAN ID message for Analog values.\r\n1st word=raw value AN1 (mV). 2nd word=Physical AN1. 3rd and 4th same for AN2.\r\n"
    "These function is only available with Dual device.\r\nThis message is sent at 100Hz (Big endian). Not user settable.",
};
}  // namespace

// Replaces the whole text of the help form's setup panel; each focus or mouse-move handler below
// calls it with its own text.
void Form_KRM::Help(const std::string& text) { V.Form_Help.Text_HelpCANsetup.Text = text; }

// Keeps the control when the change came from the user, or when AppState is 1 or 2; any other
// programmatic change leaves its held state as it was.
void Form_KRM::Mark(const ui::Control& c, ui::Origin o) {
    if (o == ui::Origin::User || P.AppState == 1 || P.AppState == 2) Keep(c);
}

// Does nothing unless Field_Sources reports an entry pending for this box; otherwise the entry is
// taken, the box gets the colour of the current state and is marked as the user's.
void Form_KRM::Note_Typing(ui::TextBox& box) {
    Field_Sources& src = P.Img.Sources;
    if (!src.Entry_Pending(box)) return;
    src.Take_Entry(box);
    box.BackColor = P.Etat_Color(P.AppState);
    Mark(box, ui::Origin::User);
}

// ---- What a field stands for ----

std::string Form_KRM::Key(const ui::Control& c) {
    // A list is identified by its selected index ("#3" for ListIndex 3), so a recorded choice
    // matches on position rather than on the text shown; other controls use what Field_Sources
    // reads from them.
    if (auto* l = dynamic_cast<const ui::ListControl*>(&c)) return "#" + std::to_string(int(l->ListIndex));
    return Field_Sources::Shown(c);
}

// Tells Field_Sources what was just painted into c, keyed as Key describes, so Untouched can
// recognise it later.
void Form_KRM::Record(const ui::Control& c, int cell, int count, int context) {
    P.Img.Sources.Painted(c, Key(c), P.Img, cell, count, context);
}

// Returns the bytes recorded for c under its current key and the given context; callers take a
// non-null result as "still shows what was read or loaded" and write those bytes back unchanged.
const std::vector<uint8_t>* Form_KRM::Untouched(const ui::Control& c, int context) const {
    return P.Img.Sources.Untouched(c, Key(c), context);
}

// The output's divisor scaled by 1000 and rounded, e.g. 0.1 gives 100 and 1 gives 1000; Iovl text
// is recorded under this context, so a value painted under one divisor is not taken as untouched
// under another.
int Form_KRM::Divisor_Context(int i) const {
    return static_cast<int>(std::lround(DiviseurCourant[static_cast<size_t>(i)] * 1000));
}

// Redisplays each Iovl threshold whose divisor changed, from the byte recorded under the old
// divisor, so the field stays untouched and writes the same byte.
void Form_KRM::Repaint_Thresholds(const std::array<double, 7>& before) {
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        const size_t u = static_cast<size_t>(i);
        // Outputs whose divisor did not change, or that have no Iovl box, are left as they are.
        if (before[u] == DiviseurCourant[u] || !Iovl.exists(i)) continue;
        ui::TextBox& box = Iovl(i);
        // The record is looked up under the old divisor's context; only a one-byte record can be
        // shown again with the new divisor.
        const auto* b = P.Img.Sources.Untouched(box, Key(box), static_cast<int>(std::lround(before[u] * 1000)));
        if (!b || b->size() != 1) continue;
        // Copied because Painted below replaces the record that b points into.
        const std::vector<uint8_t> bytes = *b;
        // Assigning Text fires the change handler, which recolours and may mark the box; colour
        // and held state are saved here and put back afterwards.
        const uint32_t colour = box.BackColor;
        const bool held = Holds_Value(box);
        // An intermediate text, so the next assignment differs from what the box shows.
        box.Text = " ";
        box.Text = Iovl_Byte_To_Text(bytes[0], DiviseurCourant[u]);
        box.BackColor = colour;
        if (held) Keep(box);
        // Recorded under the new divisor's context, so Untouched and Write All find it.
        P.Img.Sources.Painted(box, Key(box), bytes, Divisor_Context(i));
        // The repainted value becomes the one Restore returns to.
        Settle(box);
    }
}

// Snapshot of text, colour and held state, keyed by the box's address; Restore returns the box to
// it.
void Form_KRM::Settle(const ui::TextBox& box) { settled_[&box] = Settled{box.Text, box.BackColor, Holds_Value(box)}; }

// Puts a box back to its last settled snapshot and tells Field_Sources the typed entry was
// refused; a box never settled is left untouched.
void Form_KRM::Restore(ui::TextBox& box) {
    const auto it = settled_.find(&box);
    if (it == settled_.end()) return;
    const Settled s = it->second;
    box.Text = s.Text;
    box.BackColor = s.Colour;
    // The held state is restored too, so a refused entry does not leave the box counted as holding
    // a value it no longer shows.
    if (s.Held) held_.insert(&box);
    else held_.erase(&box);
    P.Img.Sources.Refused(box);
}

// Drops every held state, including the ones kept in settled snapshots, so a later Restore cannot
// bring back a hold that belonged to the previous device.
void Form_KRM::Forget_Device() {
    held_.clear();
    for (auto& [c, s] : settled_) s.Held = false;
    keypadRead_ = {};
    nameHeld_ = false;
    baudHeld_ = false;
}

// Packs the six option boxes of output i into one byte through Output_Options_To_Byte, in the
// order listed here.
uint8_t Form_KRM::Options_Byte(int i) const {
    const ui::CheckBox* boxes[] = {&VminCheck(i), &VmaxCheck(i), &AutoRearmCheck(i), &TOcanCheck(i), &PermanentCheck(i),
                                   &Check_HalfBridge(i)};
    std::array<int, 6> values{};
    // The same six boxes are also listed, in this order, in Write_Output_Options and WriteAll_KRM.
    for (int k = 0; k < 6; ++k) values[static_cast<size_t>(k)] = boxes[k]->Value;
    uint8_t b = Output_Options_To_Byte(values);
    // Bits 6 and 7 belong to no box: they stay as read.
    if (const Field_Sources::Source* s = P.Img.Sources.Find(VminCheck(i)); s && s->Bytes.size() == 1)
        b = static_cast<uint8_t>(b | (s->Bytes[0] & 0xC0));
    // Example: a recorded byte 0xC5 with boxes that now pack to 0x01 gives 0x01 | 0xC0 = 0xC1;
    // with no one-byte record bits 6 and 7 are left at zero.
    return b;
}

// ---- Editing ----

bool Form_KRM::Box_Addressed() const {
    // A configuration of another kind shown while a device is selected is never
    // sent to it, field by field no more than by Write All.
    return P.Device_Identified() && krm::Is_Page_Kind(P.DeviceKind) && V.FileDeviceKind == P.DeviceKind;
}

// Fills the write buffer with the field's bytes in every case, but sends them only for an edited
// field on an addressed box with AutoSend on.
void Form_KRM::Write_Field(const ui::Control& c, uint32_t address, const std::vector<uint8_t>& bytes, bool alwaysReadBack,
                           const std::string& what) {
    // The upgrade writes the file's settings and reads the device again at its end:
    // an edit made meanwhile is not written, and the user is told.
    if (c.BackColor == COLOR_EDITED && P.Refused_While_Upgrading(what + " (not written)")) return;
    // The write buffer is used from index 1: bytes[0] goes to WriteBuffer(1).
    for (size_t k = 0; k < bytes.size(); ++k) P.WriteBuffer(static_cast<int>(k) + 1) = bytes[k];
    // A field painted from the device or a file, or one shown while no matching box is addressed,
    // only fills the buffer.
    if (c.BackColor == COLOR_EDITED && Box_Addressed() && V.AutoSend) {
        // A locked box is not sent the write (nor asked for its value back): the
        // field stays as typed until the memory is unlocked or read again.
        if (P.Refused_While_Locked(what, std::string(bytes.begin(), bytes.end()))) return;
        const int n = static_cast<int>(bytes.size());
        // The final false is the flag that WriteAll_KRM sets to SaveFile.
        P.Send_Write(address, n, P.WriteBuffer, false);
        // The same n bytes are asked back from the same address once written.
        if (alwaysReadBack) P.Send_Read(address, static_cast<uint32_t>(n));
    }
}

namespace {
// Starts with a line break, so it can be appended straight to an editor's or identifier check's
// message.
std::string Keeps(const std::string& caption) { return std::string(CRLF) + "\"" + caption + "\" keeps its previous value."; }
}  // namespace

// Order: take the typed entry, skip untouched values, refuse during an upgrade, apply the editor's
// rule, report a clamp, settle, then write; each refusal restores the last settled value.
void Form_KRM::Validate_Number(ui::TextBox& box, krm::Editor e, uint32_t address, bool always, const std::string& caption,
                               double divisor, int context) {
    Note_Typing(box);
    // Context matters only for Iovl; the other editors pass 0.
    if (Untouched(box, context)) return;  // still what was read or loaded: nothing to write
    // During an upgrade a typed value is neither written nor kept: the field shows
    // again what it showed before, and the refusal names what was typed.
    if (P.Refused_While_Upgrading(caption + " = " + std::string(box.Text) +
                                  " (not written; the field keeps its previous value)")) {
        Restore(box);
        return;
    }
    // The editor turns the text into device bytes, using the output's divisor where the rule needs
    // it.
    const krm::Edit_Result r = krm::Apply_Editor(e, box.Text, divisor);
    if (!r.Accepted) {
        V.Svc.msg->MsgBox(r.Message + Keeps(caption), ui::vbExclamation | ui::vbOKOnly, caption);
        Restore(box);
        return;
    }
    // A clamped value is accepted: the user is told, and the box shows and writes the brought
    // value r.Shown.
    if (r.Clamped) {
        V.Svc.msg->MsgBox(r.Message + CRLF + "\"" + caption + "\" was set to " + r.Shown + ".", ui::vbExclamation | ui::vbOKOnly,
                          caption);
        box.Text = r.Shown;
    }
    // Settled after any clamp, so a later refusal restores the value that was written.
    Settle(box);
    Write_Field(box, address, r.Bytes, always, caption);
}

// Warnings only: the value is still validated and written afterwards.
void Form_KRM::Iovl_Warnings(int i, double v) {
    const std::string over = "Overload threshold set exceeds the output cabability";
    auto warn = [&](const std::string& t) { V.Svc.msg->MsgBox(t, ui::vbCritical, "Warning"); };
    // With Regulator_Variant, the sixth output (i == 5) warns above 250 and the others above 10;
    // e.g. 12 on output 3 warns, 12 on output 6 does not.
    if (Regulator_Variant) {
        if (i == 5 && v > 250) warn(over + " (6)");
        else if (i < 5 && v > 10) warn(over);
    } else if (P.DeviceKind == 7 && v > 10) {
        warn(over);
    }
    // Independent of the checks above: kind 9 warns above 80 on outputs 2 and 5 (i 1 or 4) and
    // above 40 on the others, so a value may raise two warnings.
    if (P.DeviceKind == 9 && v > ((i == 1 || i == 4) ? 80 : 40)) warn(over);
}

// Connects every editable control of the page to its handler; the addresses used here match the
// blocks WriteAll_KRM builds.
void Form_KRM::Wire_Editors() {
    using O = ui::Origin;
    using E = krm::Editor;
    // Change handlers colour the control for the current state and mark it as Mark decides; they
    // write nothing.
    auto colour = [this](ui::Control& c, O o) {
        c.BackColor = P.Etat_Color(P.AppState);
        Mark(c, o);
    };
    // Per-output text fields: colour on Change, the rule on Validate.
    struct Out { ui::ControlArray<ui::TextBox>* a; E e; int offset; const char* name; };
    // offset is the byte within the 8-byte record of each output at 0xF00090 + 8*i: e.g. output 3
    // I2t goes to 0xF00090 + 16 + 1 = 0xF000A1; offset 5 is the option byte and 7 the strategy,
    // written by their own handlers.
    const Out outs[] = {{&Iovl, E::Iovl, 0, "Iovl"},       {&I2t, E::I2t, 1, "I2t"},   {&TextPWB_Inhibition, E::Inhibition, 2, "Inhibition"},
                        {&Vmin, E::Vmin, 3, "Vmin"},       {&Vmax, E::Vmax, 4, "Vmax"}, {&PWM0, E::PWM0, 6, "PWM0"}};
    for (const Out& o : outs) {
        ui::ControlArray<ui::TextBox>* a = o.a;
        // The array is captured by pointer, so one lambda per table row serves all of that array's
        // indices.
        a->onChange([this, a, colour](int i, O origin) { colour((*a)(i), origin); });
        a->onValidate([this, a, o](int i, bool&) {
            ui::TextBox& box = (*a)(i);
            // Every editor gets the output's divisor; only Iovl is recorded under a divisor
            // context.
            const double d = DiviseurCourant[static_cast<size_t>(i)];
            const int context = o.e == E::Iovl ? Divisor_Context(i) : 0;
            // The warnings belong to the Enter that typed the value: leaving the box
            // afterwards (another click, Read All) validates the same value again quietly.
            const auto settled = settled_.find(&box);
            // Fresh when the box has no snapshot yet or its text differs from the settled one,
            // i.e. the value has not been validated before.
            const bool fresh = settled == settled_.end() || settled->second.Text != std::string(box.Text);
            // The warnings are raised only for a fresh Iovl value that was typed, outside an
            // upgrade, and that the editor accepts.
            if (o.e == E::Iovl && fresh && !P.Upgrade_Running() && !Untouched(box, context) &&
                krm::Apply_Editor(E::Iovl, box.Text, d).Accepted)
                Iovl_Warnings(i, Leading_Number(std::string(box.Text)));
            // No read back is asked for these per-output values (always is false).
            Validate_Number(box, o.e, 0xF00090 + 8u * static_cast<uint32_t>(i) + static_cast<uint32_t>(o.offset), false,
                            "Output " + std::to_string(i + 1) + " " + o.name, d, context);
        });
    }
    // Help handlers: entering the box replaces the help panel text; none of them changes a value.
    I2t.onGotFocus([this] {
        Help(std::string("When output current is above the Iovl threshold, the I2t is increasing") + CRLF +
             "If Sum(square(I-Iovl)) is greater than I2t threshold, output is switched Off." + CRLF +
             "The I2t threshold is as fuse sensibility. 1 is fast, 8 is slow.");
    });
    Iovl.onGotFocus([this] {
        Help(std::string("Set current threshold above which the I2t begin to increase.") + CRLF +
             "See I2t help text for more explanation.");
    });
    PWM0.onGotFocus([this] {
        Help(std::string("Default PWM is the PWM apply in case of CAN timeout (1s) in Standard mode.") + CRLF +
             "This PWM is also apply when 'Always On' is set." + CRLF +
             " PWM <> from 100 or 0 ARE NOT ALLOWED WITH INDUCTIVE LOAD." + CRLF +
             "PWM between 0 and 100 are allowed only for resistive charge or similar (light, leds,....)");
    });
    TextPWB_Inhibition.onGotFocus([this] {
        Help(std::string("In case of inductiv load (motor, solenoid,...) the output can't be drive") + CRLF +
             "without relax time due to energy discharge on internal components." + CRLF +
             "Set 300ms or more if possible in case of inductive load.");
    });
    Tpwm.onGotFocus([this] {
        Help(std::string("PWM periode in ms (aproximative value).") + CRLF + "Output activation is done at each PWM periode." +
             CRLF + "Using a long periode will delay the output activation. Ex, 200ms set can delay of 200ms output activation.");
    });

    // Names.
    OutName.onChange([this, colour](int i, O o) { colour(OutName(i), o); });
    // Output names are at most 8 device characters; a longer name keeps its last 8, and the box is
    // rewritten to show what will be sent.
    OutName.onValidate([this](int i, bool&) {
        Note_Typing(OutName(i));
        if (Untouched(OutName(i))) return;
        std::string t = Text_To_Device(std::string(OutName(i).Text));
        if (t.size() > 8) {
            // E.g. a 10-character name keeps characters 3 to 10.
            t = t.substr(t.size() - 8);
            OutName(i).Text = Device_To_Text(t);
        }
        Put_Text_Buffer(P.WriteBuffer, t);
        // Bytes 1 to 8 of the write buffer, as filled by Put_Text_Buffer, are the ones sent to
        // 0xF00050 + 8*i.
        std::vector<uint8_t> bytes(P.WriteBuffer.b.begin() + 1, P.WriteBuffer.b.begin() + 9);
        Settle(OutName(i));
        Write_Field(OutName(i), 0xF00050 + 8u * static_cast<uint32_t>(i), bytes, true,
                    "Output " + std::to_string(i + 1) + " name");
    });
    TextKRM_AnalogName_.onChange([this, colour](int j, O o) { colour(TextKRM_AnalogName_(j), o); });
    // Analog input names keep their last 7 device characters and are padded with spaces to exactly
    // 7 bytes.
    TextKRM_AnalogName_.onValidate([this](int j, bool&) {
        Note_Typing(TextKRM_AnalogName_(j));
        if (!Untouched(TextKRM_AnalogName_(j))) {
            std::string t = Text_To_Device(std::string(TextKRM_AnalogName_(j).Text));
            if (t.size() > 7) {
                t = t.substr(t.size() - 7);
                TextKRM_AnalogName_(j).Text = Device_To_Text(t);
            }
            std::vector<uint8_t> bytes(t.begin(), t.end());
            bytes.resize(7, ' ');
            Settle(TextKRM_AnalogName_(j));
            Write_Field(TextKRM_AnalogName_(j), 0xF000D0 + 8u * static_cast<uint32_t>(j), bytes, true,
                        "Analog input " + std::to_string(j + 1) + " name");
        }
        // The channel list is refreshed after every validation, including an untouched one, when
        // Editor(false) returns an editor.
        if (CANchannels* w = Editor(false)) w->Actualise_Liste_Canaux_CAN(false);
    });

    // Identifiers.
    ID.onChange([this, colour](int i, O o) { colour(ID(i), o); });
    // Index i selects the matching identifier help text.
    ID.onMouseMove([this](int i) { Help(ID_HELP[i]); });
    ID.onValidate([this](int i, bool&) {
        Note_Typing(ID(i));
        if (Untouched(ID(i))) return;
        const std::string caption = "CAN ID " + std::to_string(i + 1);
        std::string normalised, said;
        // A refused identifier opens one message, with the reason collected by Check_Identifier,
        // and the box returns to its settled value.
        if (!Check_Identifier(std::string(ID(i).Text), normalised, said)) {
            V.Svc.msg->MsgBox(said + Keeps(caption), ui::vbExclamation | ui::vbOKOnly, caption);
            Restore(ID(i));
            return;
        }
        // Accepted but changed: the message names the value that replaces the typed one.
        if (!said.empty())
            V.Svc.msg->MsgBox(said + CRLF + "\"" + caption + "\" was set to " + normalised + ".",
                              ui::vbExclamation | ui::vbOKOnly, caption);
        // Rewriting the text fires the change handler, which recolours; the edited colour is put
        // back so Write_Field still sees an edit and sends it.
        const bool wasEdited = ID(i).BackColor == COLOR_EDITED;
        ID(i).Text = normalised;
        if (wasEdited) ID(i).BackColor = COLOR_EDITED;
        Settle(ID(i));
        // The identifier's four bytes are WriteBuffer entries 1 to 4 of the parsed buffer; boxes 1
        // to 4 go to 0xF00020 + 4*i (box 3 at 0xF00028), box 5 to 0xF0003C.
        const Data_Buffer id = Parse_ID_Text(normalised);
        Write_Field(ID(i), i < 4 ? 0xF00020 + 4u * static_cast<uint32_t>(i) : 0xF0003C, {id(1), id(2), id(3), id(4)}, true,
                    caption);
    });

    // Periods, PWM period, regulator targets, analog coefficients.
    RecurrenceTX.onChange([this, colour](int i, O o) { colour(RecurrenceTX(i), o); });
    // Two bytes per period from 0xF00030: period 2 goes to 0xF00032, and each is read back after
    // writing.
    RecurrenceTX.onValidate([this](int i, bool&) {
        Validate_Number(RecurrenceTX(i), E::Period, 0xF00030 + 2u * static_cast<uint32_t>(i), true,
                        "CAN period " + std::to_string(i + 1));
    });
    Tpwm.onChange([this, colour](O o) { colour(Tpwm, o); });
    Tpwm.onValidate([this](bool&) { Validate_Number(Tpwm, E::Tpwm, 0xF00040, false, "PWM period"); });
    TextKRM_VbatTarget.onChange([this, colour](O o) { colour(TextKRM_VbatTarget, o); });
    TextKRM_VbatTarget.onValidate([this](bool&) {
        Validate_Number(TextKRM_VbatTarget, E::VbatTarget, 0xF00042, false, "Vbat target");
    });
    TextKRM_IbatTarget.onChange([this, colour](O o) { colour(TextKRM_IbatTarget, o); });
    TextKRM_IbatTarget.onValidate([this](bool&) {
        Validate_Number(TextKRM_IbatTarget, E::IbatTarget, 0xF00043, false, "Ibat target");
    });
    TextKRM_analogLin.onChange([this, colour](int k, O o) { colour(TextKRM_analogLin(k), o); });
    TextKRM_analogLin.onValidate([this](int k, bool&) {
        // Input 1's coefficients are at 0xF000E0 + 2k and input 2's at 0xF000E8 + 2(k-3); names
        // follow k % 3 as A, C, B, e.g. k = 4 writes 0xF000EA as "Analog input 2 coefficient C".
        const uint32_t a = k < 3 ? 0xF000E0 + 2u * static_cast<uint32_t>(k) : 0xF000E8 + 2u * static_cast<uint32_t>(k - 3);
        static const char* coef[] = {"A", "C", "B"};
        Validate_Number(TextKRM_analogLin(k), E::AnalogLin, a, true,
                        "Analog input " + std::to_string(k / 3 + 1) + " coefficient " + coef[k % 3]);
    });

    // Option boxes.
    for (auto* a : {&VminCheck, &VmaxCheck, &AutoRearmCheck, &TOcanCheck, &PermanentCheck, &Check_HalfBridge})
        a->onClick([this, a](int i, O o) {
            (*a)(i).BackColor = P.Etat_Color(P.AppState);
            // The click is marked like a change, then the whole option byte of output i is
            // rewritten from its six boxes.
            Mark((*a)(i), o);
            Write_Output_Options(i);
        });
    PermanentCheck.onMouseMove([this] {
        Help(std::string("'Always On' force ON the output in standard mode.") + CRLF +
             "The PWM apply is the default PWM value." + CRLF +
             "In Stand Alone mode, this flag is apply to the corresponding strategy. No PWM apply.");
    });

    // Lists.
    Combo_Drive.onClick([this](int i, O o) {
        Combo_Drive(i).BackColor = P.Etat_Color(P.AppState);
        // The strategy goes to byte 7 of the output's record, 0xF00097 + 8*i, only for a selection
        // that is not the painted one.
        Mark(Combo_Drive(i), o);
        if (Combo_Drive(i).ListIndex >= 0 && !Untouched(Combo_Drive(i)))
            Write_Field(Combo_Drive(i), 0xF00097 + 8u * static_cast<uint32_t>(i),
                        {static_cast<uint8_t>(Combo_Drive(i).ListIndex.get())}, true,
                        "Output " + std::to_string(i + 1) + " strategy");
    });
    Combo_Mode_.onClick([this](O o) {
        Combo_Mode_.BackColor = P.Etat_Color(P.AppState);
        Mark(Combo_Mode_, o);
        // Combo_Mode_Click also runs for programmatic clicks, so painting the page updates the
        // mode-dependent controls too.
        Combo_Mode_Click();
    });
    Combo_Mode_.onGotFocus([this] {
        Help(std::string("Three modes available.") + CRLF +
             "Standard: each outut is switch On/Off by an external CAN message (ID=RX msg ID)." + CRLF +
             "CAN one msg: same as previous but each byte drive a device (up to 8). No PWM allowed in this mode." + CRLF +
             "Stand Alone: each output is drived using logical strategy. Open the Stand Alone menu for set all." + CRLF +
             "When strategies are set, they can be assigned to requested output. A strategy can be assigned to several outputs.)");
    });
    Combo_KRMindex.onClick([this](O o) {
        Combo_KRMindex.BackColor = P.Etat_Color(P.AppState);
        Mark(Combo_KRMindex, o);
        // The box index is sent without read back (alwaysReadBack is false).
        if (Combo_KRMindex.ListIndex >= 0 && !Untouched(Combo_KRMindex))
            Write_Field(Combo_KRMindex, 0xF0003A, {static_cast<uint8_t>(Combo_KRMindex.ListIndex.get())}, false,
                        "the box index");
    });
    ComboKRM_Sleep_.onClick([this](O o) {
        ComboKRM_Sleep_.BackColor = P.Etat_Color(P.AppState);
        Mark(ComboKRM_Sleep_, o);
        if (ComboKRM_Sleep_.ListIndex >= 0 && !Untouched(ComboKRM_Sleep_))
            Write_Field(ComboKRM_Sleep_, 0xF000FF, {static_cast<uint8_t>(ComboKRM_Sleep_.ListIndex.get())}, true,
                        "the Sleep message");
    });
    ComboKRM_Sleep_.onGotFocus([this] {
        Help(std::string("Select the CAN message on the ID filter list where the sleep commande will be sent.") + CRLF +
             "This message must contain 'SLEEPALL' string (8bytes) for put all configured power box in sleep mode." + CRLF +
             "All another devices have 1s to stop CAN trafic. Output are immediatly switched OFF." + CRLF +
             "When all are in sleep mode, any CAN activity will wake up power boxes." + CRLF +
             "This function is available only from firmware V3.2.");
    });
    // Both keypad lists share one handler, differing only in the address they write.
    Combo_KeyPad.onClick([this](O o) { Combo_KeyPad_Click(Combo_KeyPad, KEYPAD_MODEL_ADDR, o); });
    Combo_KeyPadNumMsg_.onClick([this](O o) { Combo_KeyPad_Click(Combo_KeyPadNumMsg_, KEYPAD_MESSAGE_ADDR, o); });
    for (ui::ComboBox* c : {&Combo_KeyPad, &Combo_KeyPadNumMsg_})
        c->onChange([this, c](O) { c->BackColor = P.Etat_Color(P.AppState); });
    Combo_KeyPad.onGotFocus([this] {
        Help(std::string("Select the keypad type.") + CRLF +
             "Grayhill model mode allow only manage the center key led in toggle or not." + CRLF +
             "Blink Marine PKP2600-SI (CANopen) is more complete handled." + CRLF +
             "Default ID sent by PKP2600 is 0x195. This ID is importante for set the CAN message reception channels." +
             CRLF + "IDs 0x215, 0x315 and 0x415 are used for set led and brightness." + CRLF +
             "If there is any conflict with other node, the Keypad index must be change");
    });
    Combo_KeyPadNumMsg_.onGotFocus([this] {
        Help(std::string("Select the CAN message sent by the keypad.") + CRLF +
             "This message must be previously set in message IDs and channels." + CRLF +
             "ex: set one filter ID at 0x195. Then set one channel name 'KeyPad' using the previous message ID." + CRLF +
             "If toggle key are need, several channel of one bit must be set.");
    });
    PictureKRM_KeyPad.onMouseDown([this](int index, int button, int shift, double x, double y) {
        PictureKRM_KeyPad_MouseDown(index, button, shift, x, y);
    });
    CommandKRM_SetBrighKeyPad.onClick([this] { CommandKRM_SetBrighKeyPad_Click(); });
    // Only a user's choice sends the force command; repainting the list sends nothing.
    Combo_ForceOUT.onClick([this](int, O o) {
        if (o == O::User) Combo_ForceOUT_Click();
    });

    // The toolbox fields this page writes.
    V.Form_MainToolBox.DeviceName.onChange([this, alive = alive_](O o) {
        // These toolbox controls are not on this page: the handler first checks the shared alive
        // flag and does nothing once it is false.
        if (*alive && (o == O::User || P.AppState == 1 || P.AppState == 2)) nameHeld_ = true;
    });
    // As for the name: a held bit rate is what lets Write All consider writing it.
    V.Form_MainToolBox.Baudrate(1).onClick([this, alive = alive_](O o) {
        if (*alive && (o == O::User || P.AppState == 1 || P.AppState == 2)) baudHeld_ = true;
    });

    // Output drive.
    StdAlone_Toolbox.onClick([this] { StdAlone_Toolbox_Click(); });
    Check_SendTrameCAN_.onClick([this] { Check_SendTrameCAN_Click(); });
    Check_SendTrameCAN_.onMouseMove([this] {
        Help(std::string("If checked, CAN message is sent with the 'RX ID Msg' configured ID.") + CRLF +
             "This allow to check switching on/off outputs as master module in standard mode." + CRLF +
             "If Stand Alone mode is selected, only reset of tripped output is available.");
    });
    // The drive message is built and sent on each tick, but only while the form is visible;
    // Drive_Allowed makes further checks.
    Timer3_.onTimer([this] {
        if (Visible) SEND_Msg_Activation_Sorties();
    });
    // A disabled reset button means a reset is pending; the next drive frame reports it, and the
    // button is enabled again once the frame says it was sent.
    Reset_I2t.onClick([this](int i) {
        Reset_I2t(i).Enabled = false;
        Fr_Ouput(i).BackColor = COLOR_BUTTON_FACE;
    });
    // The test PWM goes into the drive message only once accepted (Enter or leaving the box).
    PWM_Tst.onChange([this](int i, O o) {
        // Text typed by the user is ignored here and only taken by Test_PWM_Validate; programmatic
        // text is kept if it reads as a number from 0 to 255.
        if (o == O::User) return;
        const std::optional<double> v = Typed_Number(std::string(PWM_Tst(i).Text));
        if (v && *v >= 0 && *v <= 255) pwmTest_[static_cast<size_t>(i)] = PWM_Tst(i).Text;
    });
    PWM_Tst.onValidate([this](int i, bool&) { Test_PWM_Validate(i); });
    // Unticking on unload goes through the box's click handler, which turns Timer3_ off, so the
    // drive message stops with the form.
    onUnload([this](bool&) { Check_SendTrameCAN_.Value = ui::vbUnchecked; });
}

// Writes the option byte of output i at 0xF00095 + 8*i, only in AppState 0 and only when at least
// one of the six boxes differs from what was painted.
void Form_KRM::Write_Output_Options(int i) {
    if (P.AppState != 0) return;
    ui::CheckBox* boxes[] = {&VminCheck(i), &VmaxCheck(i), &AutoRearmCheck(i), &TOcanCheck(i), &PermanentCheck(i),
                             &Check_HalfBridge(i)};
    bool edited = false, untouched = true;
    for (ui::CheckBox* b : boxes) {
        // One edited box is enough to send; the byte is still built from all six boxes.
        edited |= b->BackColor == COLOR_EDITED;
        untouched = untouched && Untouched(*b);
    }
    // Skipped only when every box is untouched.
    if (untouched) return;  // the boxes show the byte as read
    if (edited && P.Refused_While_Upgrading("Output " + std::to_string(i + 1) + " options (not written)")) return;
    P.WriteBuffer(1) = Options_Byte(i);
    if (edited && Box_Addressed() && V.AutoSend) {
        // Read back only while locked, and a locked box is not sent the write:
        // nothing is asked back either.
        if (P.Refused_While_Locked("Output " + std::to_string(i + 1) + " options")) return;
        // Sent without read back.
        P.Send_Write(0xF00095 + 8u * static_cast<uint32_t>(i), 1, P.WriteBuffer, false);
    }
}

// Accepts a test PWM from 0 to 255 through Check_Entry; a refused entry returns the box to the
// last accepted text, which is what the drive message uses.
void Form_KRM::Test_PWM_Validate(int i) {
    ui::TextBox& box = PWM_Tst(i);
    const std::string caption = "Test PWM " + std::to_string(i + 1);
    const Entry_Result r = Check_Entry(caption, std::string(box.Text), Entry_Range{0, 255});
    if (!Tell_Entry(r, caption, *V.Svc.msg)) {
        box.Text = pwmTest_[static_cast<size_t>(i)];
        return;
    }
    pwmTest_[static_cast<size_t>(i)] = box.Text;
}

// ListIndex 2 is Stand Alone: strategy lists are shown, test PWMs and the Always On boxes are
// disabled, and the output labels become strategy labels; other modes undo this and hide the
// channel editor.
void Form_KRM::Combo_Mode_Click() {
    const bool standAlone = Combo_Mode_.ListIndex == 2;
    LabelStrategies.Visible = standAlone;
    if (!standAlone)
        if (CANchannels* w = Editor(false)) w->Hide();
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        Combo_Drive(i).Visible = standAlone;
        PWM_Tst(i).Enabled = !standAlone;
        if (standAlone) {
            // Painting the page shows the box as read; only the user's choice of the mode unticks it.
            if (P.AppState == 0) PermanentCheck(i).Value = ui::vbUnchecked;
            PermanentCheck(i).Enabled = false;
            Label_ForceONOFF(i).Caption = "Strategy " + std::to_string(i + 1);
        } else {
            // Check_On_ boxes are enabled here but are not disabled in the Stand Alone branch.
            Check_On_(i).Enabled = true;
            PermanentCheck(i).Enabled = true;
            Label_ForceONOFF(i).Caption = "Output " + std::to_string(i + 1);
        }
    }
    // The mode byte is written to 0xF00039 and read back, unless the selection is still the
    // painted one.
    if (Combo_Mode_.ListIndex >= 0 && !Untouched(Combo_Mode_))
        Write_Field(Combo_Mode_, 0xF00039, {static_cast<uint8_t>(Combo_Mode_.ListIndex.get())}, true, "the mode");
}

// Sent only to an addressed box and only while neither RAM image has been received.
void Form_KRM::Combo_ForceOUT_Click() {
    if (!Box_Addressed() || P.Img.Image_RAM[0].Received || P.Img.Image_RAM[1].Received) return;
    uint8_t on = 0, off = 0;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        // ListIndex 2 sets the output's bit in the "on" mask and 1 in the "off" mask; any other
        // choice sets neither, e.g. outputs 1 and 3 on give on = 0x05.
        if (Combo_ForceOUT(i).ListIndex == 2) on |= static_cast<uint8_t>(1u << i);
        if (Combo_ForceOUT(i).ListIndex == 1) off |= static_cast<uint8_t>(1u << i);
    }
    P.WriteBuffer(1) = on;
    P.WriteBuffer(2) = off;
    // Two bytes, on then off, written to 0x100000 without read back.
    P.Send_Write(0x100000, 2, P.WriteBuffer, false);
}

// ---- Output-drive message ----

void Form_KRM::Check_SendTrameCAN_Click() {
    // Ticking during an upgrade is refused and undone at once.
    if (Check_SendTrameCAN_.Value == ui::vbChecked && P.Refused_While_Upgrading("output-drive message")) {
        Check_SendTrameCAN_.Value = ui::vbUnchecked;  // its own click stops the timer
        return;
    }
    const bool on = Check_SendTrameCAN_.Value == ui::vbChecked;
    // The timer and the reset buttons follow the box: ticked enables both, unticked disables both.
    Timer3_.Enabled = on;
    for (int i = 0; i < krm::OUTPUTS; ++i)
        if (Reset_I2t.exists(i)) Reset_I2t(i).Enabled = on;
}

// Ticked, bus open and a box of the page's kind addressed; checked on every timer tick.
bool Form_KRM::Drive_Allowed() {
    return Check_SendTrameCAN_.Value == ui::vbChecked && P.BusOpen && Box_Addressed();
}

// Builds one drive frame per tick from the page state and sends it, or lets the factory auto-test
// fill the frame instead.
void Form_KRM::SEND_Msg_Activation_Sorties() {
    if (!Drive_Allowed()) return;
    const std::string idText = ID(2).Text;
    std::string normalised;
    Silent_MsgBox quiet;
    // Uses the drive identifier box (ID(2)) only when its text is already in normalised form;
    // anything else skips the tick silently rather than opening a box every tick.
    if (!Check_CAN_ID(idText, normalised, quiet) || normalised != idText) return;
    const uint32_t id = Hex_To_Long(idText);
    // While the auto-test runs, only the frame head is built and Auto_Test_Step chooses the output
    // byte.
    if (V.AutoTest_Active) {
        TrameCAN f = krm::Drive_Frame_Head(idText, id);
        Auto_Test_Step(f);
        P.Send_Page_Frame(f);
        return;
    }
    krm::Drive_Input in;
    in.Id = idText;
    in.Mode = Combo_Mode_.ListIndex;
    in.Index = Combo_KRMindex.ListIndex;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        const size_t u = static_cast<size_t>(i);
        in.On[u] = Check_On_(i).Value == ui::vbChecked;
        in.Pwm[u] = pwmTest_[u];
        // A disabled reset button asks for that output's reset in this frame.
        in.ResetPending[u] = !Reset_I2t(i).Enabled;
    }
    const std::optional<krm::Drive_Output> out = krm::Build_Drive_Frame(in, id);
    // When Build_Drive_Frame gives nothing, no frame is sent and the reset buttons stay as they
    // are.
    if (!out) return;
    for (int i = 0; i < krm::OUTPUTS; ++i)
        if (out->ResetSent[static_cast<size_t>(i)]) Reset_I2t(i).Enabled = true;
    P.Send_Page_Frame(out->Frame);
}

// Drives one output at a time: V.AutoTest_Step 0x80 restarts at output 1 (byte 0x01), and each
// passing output moves the bit to the next one.
void Form_KRM::Auto_Test_Step(TrameCAN& f) {
    if (V.AutoTest_Step == 0x80) {
        V.AutoTest_Step = 0;
        f.Data[1] = 0x01;
        return;
    }
    // Clamped to the last output, so the step indexes Iout_A within range.
    const int s = std::min<int>(V.AutoTest_Step, krm::OUTPUTS - 1);
    // A current shown as "?" is counted as 0 A.
    if (std::string(Iout_A(s).Text) == "?") Iout_A(s).Text = "0";
    const double vbat = Leading_Number(std::string(Vbat_.Text));
    const double amps = Leading_Number(std::string(Iout_A(s).Text));
    // Pass needs the current field coloured green, Vbat strictly between 11 and 13, and the
    // current accepted for the device kind.
    const bool pass = Iout_A(s).BackColor == COLOR_GREEN && vbat > 11 && vbat < 13 && krm::Test_Current_Ok(P.DeviceKind, amps);
    FactoryPage* factory = V.Pages.Get_As<FactoryPage>(WINDOW_SUPERUSER);
    if (pass && s < krm::OUTPUTS - 1) {
        V.AutoTest_Step = static_cast<uint8_t>(s + 1);
        // E.g. output 3 (s = 2) passing moves to step 3 and byte 0x08.
        f.Data[1] = static_cast<uint8_t>(1u << (s + 1));
        return;
    }
    // A failure or the last output ends the test: step 0x80, no output driven, and the timer
    // interval set to 100.
    V.AutoTest_Active = false;
    V.AutoTest_Step = 0x80;
    f.Data[1] = 0;
    Timer3_.Interval = 100;
    if (!factory) return;
    factory->Command1().BackColor = pass ? COLOR_GREEN : COLOR_RED;
    if (!pass) return;
    // The serial number is raised by 1 only after a pass.
    if (factory->Check_AutoIncrement().Value == ui::vbChecked)
        factory->Texte_SN().Text = Str(Leading_Number(std::string(factory->Texte_SN().Text)) + 1);
    if (factory->Check_AutoSendSN().Value == ui::vbChecked) {
        bool cancel = false;
        // Validated as if the user had left the box, then the device is reset.
        factory->Texte_SN_Validate(cancel);
        P.Send_Reset();
    }
}

// ---- Write All ----

void Form_KRM::WriteAll_KRM(bool& SaveFile) {
    // Collects every block to write, refuses the whole write if any field cannot be written, then
    // sends the blocks in order, or into the file buffer when SaveFile is set.
    ui::MessageBoxService& msg = *V.Svc.msg;
    // Without SaveFile an identified device is required; Write_Refused tells the caller nothing
    // was written.
    if (!SaveFile && !P.Device_Identified()) {
        msg.MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid");
        P.Write_Refused = true;
        return;
    }
    // With kind 8 on the device or in the file, CAN channels are neither required nor written.
    const bool led = P.DeviceKind == 8 || V.FileDeviceKind == 8;
    const std::string NEVER = "never read from the device nor loaded from a file";

    // Every field that cannot be written is named in one message, and then nothing
    // is written at all. An area never read, loaded or typed is one of them.
    Write_Refusals refusals;
    // Adds one refusal for the area at its first field that holds no value and returns false, so
    // that area's bytes are not built.
    auto held = [&](std::initializer_list<const ui::Control*> cs, const std::string& area) {
        for (const ui::Control* c : cs)
            if (!Holds_Value(*c)) {
                refusals.Add(area, NEVER);
                return false;
            }
        return true;
    };
    // A field still showing what was read or loaded writes those bytes back; an
    // edited one passes its editor's rule.
    auto number = [&](const ui::TextBox& box, krm::Editor e, const std::string& caption, double d, int context,
                      std::vector<uint8_t>& out) {
        // Unlike the single-field editors, a clamped value is refused here instead of being
        // written as brought.
        if (const auto* b = Untouched(box, context)) {
            out.insert(out.end(), b->begin(), b->end());
            return;
        }
        const krm::Edit_Result r = krm::Apply_Editor(e, box.Text, d);
        if (!r.Accepted || r.Clamped) refusals.Add(caption, r.Message);
        else out.insert(out.end(), r.Bytes.begin(), r.Bytes.end());
    };
    // A painted list gives its recorded byte; a changed one gives its index, and no selection is
    // refused.
    auto list = [&](const ui::ComboBox& c, const std::string& caption, std::vector<uint8_t>& out) {
        if (const auto* b = Untouched(c)) {
            out.insert(out.end(), b->begin(), b->end());
        } else if (c.ListIndex < 0) {
            refusals.Add(caption, "nothing selected");
        } else {
            out.push_back(static_cast<uint8_t>(c.ListIndex.get()));
        }
    };
    // Recorded bytes of the right length are returned unchanged; otherwise the device text is cut
    // to n, keeping the end when last is set, and padded with spaces, e.g. "ABCDEFGHIJ" with n = 8
    // gives "CDEFGHIJ" or "ABCDEFGH".
    auto text = [&](const ui::TextBox& box, size_t n, bool last) {
        if (const auto* b = Untouched(box); b && b->size() == n) return *b;
        std::string t = Text_To_Device(box.Text);
        if (t.size() > n) t = last ? t.substr(t.size() - n) : t.substr(0, n);
        std::vector<uint8_t> b(t.begin(), t.end());
        b.resize(n, ' ');
        return b;
    };

    ui::TextBox& deviceName = V.Form_MainToolBox.DeviceName;
    std::vector<uint8_t> name;
    // The device name is written when still as painted, or when held through its change handler;
    // otherwise it is refused.
    if (Untouched(deviceName) || nameHeld_) name = text(deviceName, 8, false);
    else refusals.Add("Device name", NEVER);

    std::vector<uint8_t> outputs;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        const std::string o = "Output " + std::to_string(i + 1);
        // One refusal names the whole output when any of its fields holds no value; its bytes are
        // then skipped.
        if (!held({&Iovl(i), &I2t(i), &TextPWB_Inhibition(i), &Vmin(i), &Vmax(i), &VminCheck(i), &VmaxCheck(i),
                   &AutoRearmCheck(i), &TOcanCheck(i), &PermanentCheck(i), &Check_HalfBridge(i), &PWM0(i), &Combo_Drive(i)},
                  o))
            continue;
        const double d = DiviseurCourant[static_cast<size_t>(i)];
        // Bytes go in the order of the offsets 0 to 7 used by the single-field editors: Iovl, I2t,
        // inhibition, Vmin, Vmax, options, PWM0, strategy.
        number(Iovl(i), krm::Editor::Iovl, o + " Iovl", d, Divisor_Context(i), outputs);
        number(I2t(i), krm::Editor::I2t, o + " I2t", d, 0, outputs);
        number(TextPWB_Inhibition(i), krm::Editor::Inhibition, o + " Inhibition", d, 0, outputs);
        number(Vmin(i), krm::Editor::Vmin, o + " Vmin", d, 0, outputs);
        number(Vmax(i), krm::Editor::Vmax, o + " Vmax", d, 0, outputs);
        bool options = true;
        for (const ui::CheckBox* b : {&VminCheck(i), &VmaxCheck(i), &AutoRearmCheck(i), &TOcanCheck(i), &PermanentCheck(i),
                                      &Check_HalfBridge(i)})
            options = options && Untouched(*b);
        // When all six boxes are untouched the recorded option byte goes back as read; otherwise
        // Options_Byte rebuilds it.
        outputs.push_back(options ? P.Img.Sources.Find(VminCheck(i))->Bytes.at(0) : Options_Byte(i));
        number(PWM0(i), krm::Editor::PWM0, o + " PWM0", d, 0, outputs);
        list(Combo_Drive(i), o + " strategy", outputs);
    }

    std::array<std::vector<uint8_t>, 5> ids;
    if (held({&ID(0), &ID(1), &ID(2), &ID(3), &ID(4)}, "CAN ID"))
        for (int i = 0; i < 5; ++i) {
            if (const auto* b = Untouched(ID(i))) {
                ids[static_cast<size_t>(i)] = *b;
                continue;
            }
            std::string normalised, said;
            // An identifier the check would change is refused too, since Write All writes no value
            // the user has not seen.
            if (!Check_Identifier(std::string(ID(i).Text), normalised, said) || !said.empty()) {
                refusals.Add("CAN ID " + std::to_string(i + 1), said);
                continue;
            }
            // A value that only differed in form is shown normalised.
            if (std::string(ID(i).Text) != normalised) ID(i).Text = normalised;
            const Data_Buffer id = Parse_ID_Text(normalised);
            ids[static_cast<size_t>(i)] = {id(1), id(2), id(3), id(4)};
        }
    std::vector<uint8_t> periods, tpwm, lin1, lin2, mode, index;
    if (held({&RecurrenceTX(0), &RecurrenceTX(1), &RecurrenceTX(2)}, "CAN periods"))
        for (int i = 0; i < 3; ++i)
            number(RecurrenceTX(i), krm::Editor::Period, "CAN period " + std::to_string(i + 1), 10, 0, periods);
    if (held({&Tpwm}, "PWM period")) number(Tpwm, krm::Editor::Tpwm, "PWM period", 10, 0, tpwm);
    if (held({&TextKRM_analogLin(0), &TextKRM_analogLin(1), &TextKRM_analogLin(2), &TextKRM_analogLin(3),
              &TextKRM_analogLin(4), &TextKRM_analogLin(5), &TextKRM_AnalogName_(0), &TextKRM_AnalogName_(1)},
             "Analog inputs"))
        for (int k = 0; k < 6; ++k) {
            static const char* coef[] = {"A", "C", "B"};
            number(TextKRM_analogLin(k), krm::Editor::AnalogLin,
                   "Analog input " + std::to_string(k / 3 + 1) + " coefficient " + coef[k % 3], 10, 0, k < 3 ? lin1 : lin2);
        }
    if (held({&Combo_Mode_, &Combo_KRMindex}, "Mode")) {
        list(Combo_Mode_, "Mode", mode);
        list(Combo_KRMindex, "Index", index);
    }
    std::array<std::vector<uint8_t>, krm::OUTPUTS> names;
    if (held({&OutName(0), &OutName(1), &OutName(2), &OutName(3), &OutName(4), &OutName(5)}, "Output names"))
        for (int i = 0; i < krm::OUTPUTS; ++i) names[static_cast<size_t>(i)] = text(OutName(i), 8, true);
    Channels_Write_All channels;
    if (!led) {
        // Refusals for the channels are collected in the same list, so a channel problem also
        // stops every other block.
        if (CANchannels* w = Editor(false)) channels = WriteAll_Channels(*w, P, refusals);
        else refusals.Add("CAN channels", NEVER);
    }
    // The key records: all of them or none (a key setup never read is left as the box has it).
    int keysKnown = 0;
    // keypadRead_ records which key records were read; a partial set is refused.
    for (const auto& k : keypadRead_) keysKnown += k ? 1 : 0;
    if (keysKnown != 0 && keysKnown != static_cast<int>(keypadRead_.size())) refusals.Add("Keypad keys", NEVER);

    // Any refusal stops everything: a save reports it in one message, a device write through
    // Refuse, and Write_Refused is set either way.
    if (refusals.Any()) {
        if (SaveFile) {
            // Into the file buffer (a save): no file is written either.
            std::string m = "Save refused: nothing was saved.";
            for (const std::string& l : refusals.Lines()) m += "\n" + l;
            msg.MsgBox(m, ui::vbExclamation, "Save");
        } else {
            refusals.Refuse(msg);
        }
        P.Write_Refused = true;
        return;
    }
    // Channel values brought into range are not refused: they are listed once and written as
    // shown.
    if (!channels.Clamped.empty()) {
        std::string list;
        for (const std::string& c : channels.Clamped) list += CRLF + c;
        msg.MsgBox("These values were brought into their range and are written as shown:" + list, ui::vbExclamation,
                   "Write All");
    }

    // The device bit rate: only bits 2..3 change, and only after the user agreed.
    std::optional<uint8_t> baud;
    ui::ComboBox& rate = V.Form_MainToolBox.Baudrate(1);
    // The bit rate is considered only when its list is enabled and held by the user or a state
    // change.
    if (rate.Enabled && baudHeld_) {
        const auto* painted = Untouched(rate);
        if (painted && painted->size() == 1) {
            baud = painted->at(0);
        } else {
            const std::string t = rate.Text;
            // 1000, 500, 250 and 125 give 0, 4, 8 and 12 in bits 2 and 3; any other text writes no
            // rate. E.g. old 0x41 with 250 gives (0x41 & ~0x0C) | 8 = 0x49.
            const int code = t == "1000" ? 0 : t == "500" ? 4 : t == "250" ? 8 : t == "125" ? 12 : -1;
            const Field_Sources::Source* s = P.Img.Sources.Find(rate);
            const uint8_t old = s && s->Bytes.size() == 1 ? s->Bytes[0] : P.Img.Image_Param[0x38].Value;
            if (code >= 0) {
                const uint8_t b = static_cast<uint8_t>((old & ~0x0Cu) | static_cast<unsigned>(code));
                // An unchanged rate is written without asking; a change needs the user's OK, and
                // Cancel leaves the rate out of the blocks.
                if ((old & 0x0C) == code) baud = b;
                else if (msg.MsgBox("Change baudrate can generate trouble on the bus. Make sure that device is alone. Laptop baudrate must also be change.",
                                    ui::vbOKCancel) == ui::vbOK)
                    baud = b;
            }
        }
    }

    // Now the blocks, in the device's order.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
    // Blocks are sent in the order queued here.
    auto put = [&](uint32_t a, const std::vector<uint8_t>& b) { blocks.emplace_back(a, b); };
    put(0xF00018, name);
    put(0xF00090, outputs);
    // The same identifier addresses as the single-field editor: 0xF00020 + 4*i for boxes 1 to 4,
    // 0xF0003C for box 5.
    for (int i = 0; i < 5; ++i) put(i < 4 ? 0xF00020 + 4u * static_cast<uint32_t>(i) : 0xF0003C, ids[static_cast<size_t>(i)]);
    put(0xF00030, periods);
    put(0xF00040, tpwm);
    if (baud) put(0xF00038, {*baud});
    put(0xF000E0, lin1);
    put(0xF000E8, lin2);
    put(0xF000D0, text(TextKRM_AnalogName_(0), 7, true));
    put(0xF000D8, text(TextKRM_AnalogName_(1), 7, true));
    put(0xF00039, mode);
    put(0xF0003A, index);
    // Keypad and sleep lists with no selection or no held value are left out without a refusal.
    for (auto [c, a] : {std::pair<ui::ComboBox*, uint32_t>{&Combo_KeyPad, 0xF000F0}, {&Combo_KeyPadNumMsg_, 0xF000F1},
                        {&ComboKRM_Sleep_, 0xF000FF}}) {
        if (c->ListIndex < 0 || !Holds_Value(*c)) continue;
        const auto* b = Untouched(*c);
        put(a, b ? *b : std::vector<uint8_t>{static_cast<uint8_t>(c->ListIndex.get())});
    }
    for (int i = 0; i < krm::OUTPUTS; ++i) put(0xF00050 + 8u * static_cast<uint32_t>(i), names[static_cast<size_t>(i)]);
    // The device name block is queued a second time, after the output names.
    put(0xF00018, name);
    for (const Param_Block& b : channels.Blocks) put(b.Address, b.Bytes);
    // Key records go only when all are known: 12 records of 5 bytes from 0x3C0 and 3 from 0x1F0
    // (records 12 to 14).
    if (keysKnown != 0) {
        // A record the key setup left as painted goes back as read (its 0xFF bytes included).
        auto keys = [&](int first, int record, int count) {
            std::vector<uint8_t> out;
            for (int r = record; r < record + count; ++r) {
                const int a = first + 5 * (r - record);
                // Every record is present here, since a partial set was refused above.
                std::array<uint8_t, 5> now{}, shown = *keypadRead_[static_cast<size_t>(r)];
                for (int k = 0; k < 5; ++k) {
                    now[static_cast<size_t>(k)] = P.Img.Image_Param[static_cast<size_t>(a + k)].Value;
                    if (shown[static_cast<size_t>(k)] == 0xFF) shown[static_cast<size_t>(k)] = 0;
                }
                // Bytes recorded as 0xFF are compared as 0; when the image matches, the recorded
                // bytes go back, e.g. recorded {0xFF,1,2,3,4} against image {0,1,2,3,4} sends the
                // recorded record.
                const std::array<uint8_t, 5>& b = now == shown ? *keypadRead_[static_cast<size_t>(r)] : now;
                out.insert(out.end(), b.begin(), b.end());
            }
            return out;
        };
        put(0xF003C0, keys(0x3C0, 0, 12));
        put(0xF001F0, keys(0x1F0, 12, 3));
    }

    // The toolbox Timer1 is stopped while the blocks go through the shared write buffer and
    // restarted afterwards.
    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    timer1.Enabled = false;
    for (const auto& [a, bytes] : blocks) {
        for (size_t k = 0; k < bytes.size(); ++k) P.WriteBuffer(static_cast<int>(k) + 1) = bytes[k];
        // Each block is copied from index 1 of the write buffer; SaveFile selects the file buffer
        // instead of the bus.
        P.Send_Write(a, static_cast<int>(bytes.size()), P.WriteBuffer, SaveFile);
    }
    timer1.Enabled = true;
    // After a device write everything is read again, so the page shows what the device now holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_KRM();
}

// ---- Keypad

void Form_KRM::Combo_KeyPad_Click(ui::ComboBox& c, uint32_t address, ui::Origin o) {
    c.BackColor = P.Etat_Color(P.AppState);
    Mark(c, o);
    // A repaint from the device or a file leaves another colour: it writes nothing.
    const int n = c.ListIndex;
    // A painted selection writes nothing; a changed one goes to the given address with read back.
    if (n >= 0 && !Untouched(c)) Write_Field(c, address, {static_cast<uint8_t>(n)}, true, "the keypad setup");
    // Only the model list with an index from 0 to 6 updates the pictures: index n shows picture
    // n-1 (index 3 shows picture 2), and index 0 shows none and hides the brightness button.
    if (&c != &Combo_KeyPad || n < 0 || n > 6) return;
    for (int k = 0; k < 6; ++k) PictureKRM_KeyPad(k).Visible = (k == n - 1);
    CommandKRM_SetBrighKeyPad.Visible = n != 0;
}

void Form_KRM::PictureKRM_KeyPad_MouseDown(int index, int button, int, double x, double y) {
    // Only a left click on one of the six pictures selects a key.
    if (button != ui::vbLeftButton || index < 0 || index > 5) return;
    const ui::PictureBox& pic = PictureKRM_KeyPad(index);
    // The picture number given is 1-based; a click outside every key returns KEYPAD_NO_KEY and
    // opens nothing.
    KeyPadIndex = KeyPad_Key_At(index + 1, pic.Width, pic.Height, x, y);
    if (KeyPadIndex == KEYPAD_NO_KEY) return;
    Show_KeyPad_Dialog();
}

void Form_KRM::CommandKRM_SetBrighKeyPad_Click() {
    // The brightness button opens the same dialog with its own index instead of a key.
    KeyPadIndex = KEYPAD_BRIGHTNESS_INDEX;
    Show_KeyPad_Dialog();
}

void Form_KRM::Show_KeyPad_Dialog() {
    // Every opening starts from a fresh dialog: the channel list and the record are
    // rebuilt from what the image holds now.
    KeyPad_Dialog.reset();
    // The old dialog is destroyed before the new one is created, so only one exists at a time.
    KeyPad_Dialog = std::make_unique<Form_KeyPad>(V);
    KeyPad_Dialog->KeyPadIndex = KeyPadIndex;
    // Both callbacks check the shared alive flag first, so a dialog outliving the page neither
    // sends nor reads its names.
    KeyPad_Dialog->Sends = [this, alive = alive_] { return *alive && Box_Addressed(); };
    KeyPad_Dialog->OutName = [this, alive = alive_](int i) {
        // An index outside 0 to 5, or a page that is gone, gives an empty name.
        return *alive && i >= 0 && i < krm::OUTPUTS ? OutName(i).Text.get() : std::string();
    };
    KeyPad_Dialog->Show(true);
}

}  // namespace vrx
