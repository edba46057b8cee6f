/*
 * Builds and runs the dialog that edits one keypad key's record, or the brightness record, held in
 * the parameter image V.P.Img.Image_Param. Form_Load reads the record's bytes from the image,
 * decodes them with the KeyPadModel helpers and fills the controls. The click handlers only set
 * Key_Changed and repaint the colour previews. Apply encodes the controls back into the image and,
 * when allowed, writes the record to the device and reads it back. Key_Changed links the handlers
 * to Exit, which asks before leaving edits that were not applied; the brightness page reuses the
 * dialog, swapping the colour and mask controls for two sliders.
 */
#include "pages/powerbox/Form_KeyPad.h"

#include "channels/ShellChannelsHost.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
// Captions repeat every 8 bits: bit i gets BIT_WORDS[i % 8], so bit 8 reads "Feedback state or
// bit8".
const char* const BIT_WORDS[8] = {"Feedback state", "Output state", "Open Load",    "Overload",
                                  "Voltage Prot.",  "Mosfet Prot.", "Always On",    "Strategy state"};
}  // namespace

Form_KeyPad::Form_KeyPad(Shell& v) : ui::Form(v.Forms, "Form_KeyPad"), V(v) {
    MDIChild = false;
    BorderStyle = 3;
    MaxButton = false;
    MinButton = false;
    Move(0, 0, 9000, 6300);

    LabelKeyPad1.Caption = "State Channel";
    LabelKeyPad1.Move(120, 120, 2400, 255);
    ComboKey_Channel.Style = 2;
    ComboKey_Channel.Move(120, 400, 3000, 315);
    LabelKeyPad2.Move(120, 840, 8400, 255);
    for (int i = 0; i < 16; ++i) {
        ui::OptionButton& o = OptionKey_Bit.add(i);
        o.Caption = std::string(BIT_WORDS[i % 8]) + " or bit" + std::to_string(i);
        // Two columns of eight: bits 0..7 at x 120 and bits 8..15 4200 twips further right, so bit
        // 9 lands at x 4320, y 1440.
        o.Move(120 + (i / 8) * 4200, 1140 + (i % 8) * 300, 3000, 285);
        o.onMouseMove([this] {
            Help("Select the bit on the channel which is ON condition.\r\n"
                 "In case of brightness, this bit define the low brightness condition.");
        });
        ui::CheckBox& m = CheckKey_Mask.add(i);
        m.ToolTipText = "Bit  " + std::to_string(i);
        // Each blink-mask box sits in the same row as its bit's option button, just right of it.
        m.Move(3180 + (i / 8) * 4200, 1140 + (i % 8) * 300, 285, 285);
        m.onMouseMove([this] { Help("Select the several bits on the channel for what blinking mode is requested."); });
    }
    LabelKeyPad4.Move(120, 3660, 2400, 255);
    LabelKeyPad5.Move(2700, 3660, 2400, 255);
    LabelKeyPad6.Caption = "Led drived in blinking mode ";
    LabelKeyPad6.Move(5280, 3660, 2400, 255);
    const char* colorCaptions[3] = {"Off Color", "On Color", "Blink Color"};
    for (int i = 0; i < 3; ++i) {
        ui::ComboBox& c = ComboKey_Color.add(i);
        c.Style = 2;
        c.ToolTipText = colorCaptions[i];
        // Eight entries per list make ListIndex equal the colour code 0..7; the third list, the
        // blink colour, uses the blink captions.
        for (int code = 0; code < 8; ++code) c.AddItem(i == 2 ? KeyPad_Blink_Color_Text(code) : KeyPad_Color_Text(code));
        c.Move(120 + i * 2580, 3960, 2400, 315);
        c.onClick([this, i] { ComboKey_Color_Click(i); });
    }
    const char* previewCaptions[2] = {"Color if On", "Color if Off"};
    for (int i = 0; i < 2; ++i) {
        ui::TextBox& t = TextKey_ColorOn.add(i);
        t.Locked = true;
        t.Text = previewCaptions[i];
        t.ToolTipText = previewCaptions[i];
        // Each preview stands under the label and the list of its own condition:
        // the On preview under "Color for On", the Off preview under "Color for Off".
        t.Move(120 + (1 - i) * 2580, 4440, 2400, 315);
    }
    for (int i = 0; i < 2; ++i) {
        ui::Slider& s = SliderKRM_Keypad.add(i);
        s.Min = 0;
        s.Max = 100;
        s.LargeChange = 10;
        s.TickFrequency = 10;
        // The sliders take the places of the Off and On colour lists; Form_Load shows either the
        // sliders or the lists, not both.
        s.Move(120 + i * 2580, 3960, 2400, 450);
    }
    CommandKey_Apply.Caption = "Apply";
    CommandKey_Apply.Move(5280, 5160, 1500, 435);
    CommandKey_Exit.Caption = "Exit";
    CommandKey_Exit.Move(6960, 5160, 1500, 435);

    onLoad([this] { Form_Load(); });
    ComboKey_Channel.onClick([this] { ComboKey_Channel_Click(); });
    ComboKey_Channel.onGotFocus([this] {
        Help(Brightness_Page() ? "Select the channel used for define the low broightness mode.\r\n"
                                 "Then, you must select the bit of this channel."
                               : "Select the channel used for define the ON/OFF condition of the key.\r\n"
                                 "Then, you must select the bit of this channel. Also, select the bits used for "
                                 "blinking mode.");
    });
    CommandKey_Apply.onClick([this] { CommandKey_Apply_Click(); });
    CommandKey_Exit.onClick([this] { CommandKey_Exit_Click(); });
}

// Help text goes to the shell's help window, not to this dialog.
void Form_KeyPad::Help(const std::string& text) { V.Form_Help.Text_HelpCANsetup.Text = text; }

void Form_KeyPad::Form_Load() {
    const bool bright = Brightness_Page();
    if (!bright) {
        Caption = "Cfg PKPxx00 Key  " + std::to_string(KeyPadIndex + 1);
        LabelKeyPad4.Caption = "Color for Off";
        LabelKeyPad5.Caption = "Color for On";
        LabelKeyPad2.Caption = "Bit for on/off condition and mask for blinking mode";
    } else {
        Caption = "Cfg PKPxx00 Brightness";
        LabelKeyPad4.Caption = "Brightness High";
        LabelKeyPad5.Caption = "Brightness Low";
        LabelKeyPad2.Caption = "Select the bit for switch brightness from High to Low";
    }
    // The brightness page has no colours, previews or blink mask, only the two sliders.
    for (int i = 0; i < 3; ++i) ComboKey_Color[i].Visible = !bright;
    for (int i = 0; i < 2; ++i) {
        TextKey_ColorOn[i].Visible = !bright;
        SliderKRM_Keypad[i].Visible = bright;
    }
    LabelKeyPad6.Visible = !bright;
    for (int i = 0; i < 16; ++i) CheckKey_Mask[i].Visible = !bright;

    // The list order makes ListIndex equal the record's channel byte: 0 "No channel", 1..6
    // outputs, 7..22 CAN channels, 23 entries as KEYPAD_CHANNELS counts. A missing OutName or
    // channel editor adds empty entries, so the positions stay the same.
    ComboKey_Channel.Clear();
    ComboKey_Channel.AddItem("No channel");
    for (int i = 0; i < 6; ++i) ComboKey_Channel.AddItem(OutName ? OutName(i) : std::string());
    CANchannels* editor = Channel_Editor(V);
    for (int i = 0; i < 16; ++i) ComboKey_Channel.AddItem(editor ? editor->Ch_Name[i].Text.get() : std::string());

    const uint32_t address = KeyPad_Record_Address(KeyPadIndex);
    // The image is indexed from 0xF00000: key 3's record at 0xF003CF becomes offset 975.
    const int d = int(address - 0xF00000);
    auto& cells = V.P.Img.Image_Param;
    // Zero-filled because the brightness page reads only 4 bytes, leaving b[4] at 0.
    std::array<uint8_t, 5> b{};
    for (int i = 0; i < (bright ? 4 : 5); ++i) b[size_t(i)] = cells[size_t(d + i)].Value;
    const Key_Record r = Decode_Key_Record(b);
    // Decode_Key_Record masks bit to 0..15, so this index is always inside the array.
    OptionKey_Bit[r.bit].Value = true;
    ComboKey_Channel.ListIndex = r.channel;
    if (!bright) {
        for (int i = 0; i < 16; ++i) CheckKey_Mask[i].Value = (r.blinkMask >> i) & 1 ? ui::vbChecked : ui::vbUnchecked;
        ComboKey_Color[0].ListIndex = r.offColor;
        ComboKey_Color[1].ListIndex = r.onColor;
        ComboKey_Color[2].ListIndex = r.blinkColor;
    } else {
        // A stored brightness of 63 or more is also corrected in the image: a High byte of 200
        // shows 100 % and its cell becomes 63, a Low byte of 200 shows 20 % and becomes 16. A byte
        // of 40 shows 40*100/63 = 63 %.
        uint8_t after = 0;
        SliderKRM_Keypad[0].Value = KeyPad_Normal_Percent(b[2], after);
        cells[size_t(d + 2)].Value = after;
        SliderKRM_Keypad[1].Value = KeyPad_Low_Percent(b[3], after);
        cells[size_t(d + 3)].Value = after;
    }
    // Filling the controls does not count as a change.
    Key_Changed = false;
}

// Bits 8..15 are enabled only for CAN channels (list index 7 and up); with no channel or an output
// (0..6) they are disabled.
void Form_KeyPad::Enable_Key_High_Bits(int channel) {
    for (int i = 8; i < 16; ++i) {
        OptionKey_Bit[i].Enabled = channel > 6;
        CheckKey_Mask[i].Enabled = channel > 6;
    }
    Key_Changed = true;
}

void Form_KeyPad::ComboKey_Channel_Click() {
    Enable_Key_High_Bits(ComboKey_Channel.ListIndex);
    Key_Changed = true;
}

void Form_KeyPad::Paint_Color(ui::Control& c, int code) {
    c.BackColor = KeyPad_Color_Back(code);
    c.ForeColor = KeyPad_Color_Fore(code);
}

void Form_KeyPad::ComboKey_Color_Click(int index) {
    Key_Changed = true;
    // Only the Off and On lists paint themselves; the blink list keeps its own colours.
    if (index == 0 || index == 1) {
        const int code = ComboKey_Color[index].ListIndex;
        if (code >= 0 && code <= 7) Paint_Color(ComboKey_Color[index], code);
    }
    const int off = ComboKey_Color[0].ListIndex, on = ComboKey_Color[1].ListIndex, blink = ComboKey_Color[2].ListIndex;
    // Each preview paints the XOR of a colour code with the blink code: On red (1) with blink Led
    // Green (2) gives 3, painted Orange. A preview is skipped while either of its lists has no
    // selection (-1).
    if (on >= 0 && blink >= 0) Paint_Color(TextKey_ColorOn[0], (on ^ blink) & 0x07);
    if (off >= 0 && blink >= 0) Paint_Color(TextKey_ColorOn[1], (off ^ blink) & 0x07);
}

void Form_KeyPad::CommandKey_Apply_Click() {
    Protocol& P = V.P;
    const uint32_t address = KeyPad_Record_Address(KeyPadIndex);
    const int d = int(address - 0xF00000);
    auto& cells = P.Img.Image_Param;
    Key_Record r;
    // No selection (-1) is stored as channel 0, "No channel".
    r.channel = uint8_t(std::max(0, int(ComboKey_Channel.ListIndex)));
    // The highest set option button gives the bit; with none set, the bit stays 0.
    for (int i = 0; i < 16; ++i)
        if (OptionKey_Bit[i].Value) r.bit = uint8_t(i);
    if (Brightness_Page()) {
        // The brightness record is four raw bytes: channel, bit, High and Low brightness 0..63. A
        // slider at 50 % stores 50*63/100 = 31, which reloads as 49 %.
        cells[size_t(d)].Value = r.channel;
        cells[size_t(d + 1)].Value = r.bit;
        cells[size_t(d + 2)].Value = KeyPad_Percent_To_Byte(SliderKRM_Keypad[0].Value);
        cells[size_t(d + 3)].Value = KeyPad_Percent_To_Byte(SliderKRM_Keypad[1].Value);
        // WriteBuffer is filled from index 1.
        for (int i = 0; i < 4; ++i) P.WriteBuffer(i + 1) = cells[size_t(d + i)].Value;
        // The image is updated in every case. The device receives the write, followed by a read of
        // the same bytes, only when Sends is unset or returns true and Refused_While_Locked
        // returns false.
        if ((!Sends || Sends()) && !P.Refused_While_Locked("the keypad key")) {
            P.Send_Write(address, 4, P.WriteBuffer, false);
            P.Send_Read(address, 4);
        }
    } else {
        r.blinkColor = uint8_t(std::max(0, int(ComboKey_Color[2].ListIndex)));
        r.offColor = uint8_t(std::max(0, int(ComboKey_Color[0].ListIndex)));
        r.onColor = uint8_t(std::max(0, int(ComboKey_Color[1].ListIndex)));
        for (int i = 0; i < 16; ++i)
            if (CheckKey_Mask[i].Value == ui::vbChecked) r.blinkMask = uint16_t(r.blinkMask | 1u << i);
        // The encoded record is five bytes, copied both to the image and to WriteBuffer 1..5.
        const std::array<uint8_t, 5> b = Encode_Key_Record(r);
        for (int i = 0; i < 5; ++i) {
            cells[size_t(d + i)].Value = b[size_t(i)];
            P.WriteBuffer(i + 1) = b[size_t(i)];
        }
        if ((!Sends || Sends()) && !P.Refused_While_Locked("the keypad key")) {
            P.Send_Write(address, 5, P.WriteBuffer, false);
            P.Send_Read(address, 5);
        }
    }
    // Cleared even when nothing was sent, because the image already holds the change.
    Key_Changed = false;
}

void Form_KeyPad::CommandKey_Exit_Click() {
    if (Key_Changed) {
        const int answer = V.Svc.msg->MsgBox("Some changes was done and not applied. Are you sure to exit?",
                                             ui::vbYesNo | ui::vbQuestion, "Keyboard setting exit");
        // The numeric MsgBox answer is kept in Last_Message.
        V.P.Last_Message = std::to_string(answer);
        if (answer != ui::vbYes) return;
    }
    Unload();
}

}  // namespace vrx
