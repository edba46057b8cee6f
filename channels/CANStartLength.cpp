/*
 * Builds the bits selection dialog in twips and keeps the exchange's BitStart and BitLength in
 * step with two sliders whose values are negated bit numbers: 0 at the right end is bit 0, -63 at
 * the left is bit 63. Form_Load saves the incoming values, clamps them to what the sliders can
 * show, and sets the texts and both sliders. Each slider handler then rewrites the exchange and
 * the text boxes while the user drags. OK only unloads, so the values left in the exchange stand,
 * while CANCEL and Escape first put the saved ones back.
 */
#include "channels/CANStartLength.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/Fields.h"

namespace vrx {

namespace {
constexpr int MAX_LENGTH = 16;
constexpr int LAST_BIT = 63;
}  // namespace

CANStartLength::CANStartLength(ui::FormRegistry& registry, ui::MessageBoxService& msg, StartLength_Exchange& exchange)
    : ui::Form(registry, "CANStartLength"), msg_(msg), x_(exchange) {
    Caption = "Bits Selection tool";
    MDIChild = false;
    BorderStyle = 3;
    MaxButton = false;
    MinButton = false;
    KeyPreview = true;
    Move(0, 0, 10200, 5520);

    Label_Title.Caption = "WHOLE MESSAGE Kelvaro  BIT ORDER  ";
    Label_Title.FontBold = true;
    Label_Title.Move(240, 120, 9600, 255);

    // Both sliders run from bit 63 on the left to bit 0 on the right, over the byte boxes.
    for (ui::Slider* s : {&Slider_Start, &Slider_Length}) {
        // A slider value of -v stands for bit v, so Value = -BitStart and BitStart = abs(Value)
        // convert both ways; LargeChange and TickFrequency of 8 step one byte at a time.
        s->Min = -LAST_BIT;
        s->Max = 0;
        s->LargeChange = 8;
        s->TickFrequency = 8;
    }
    Slider_Start.Move(120, 420, 9840, 450);
    // Eight read-only byte boxes, 1200 twips apart, sit between the two sliders so each byte lines
    // up under its eight bit positions; Form_Load gives them their captions and colours for the
    // byte order.
    for (int i = 0; i < 8; ++i) {
        ui::TextBox& box = myByteOrder.add(i);
        box.Move(240 + 1200 * i, 900, 1170, 315);
        box.Alignment = ui::vbCenter;
        box.Locked = true;
        box.TabStop = false;
    }
    Slider_Length.Move(120, 1260, 9840, 450);
    Label_Bit0.Caption = "Bit 0";
    Label_Bit0.Alignment = ui::vbRightJustify;
    Label_Bit0.Move(9000, 1740, 840, 255);

    Label_BitStart.Caption = "Bit Start";
    Label_BitStart.Move(240, 2160, 1200, 255);
    Txt_BitStart.Move(1440, 2100, 735, 315);
    Label_BitLength.Caption = "Bit Length";
    Label_BitLength.Move(240, 2580, 1200, 255);
    Txt_BitLength.Move(1440, 2520, 735, 315);
    Label_VectorPos.Caption = "Bit Start as usual DBC  system";
    Label_VectorPos.Move(2520, 2160, 2400, 255);
    TextCANbox_VectorPos.ToolTipText = "Bit start using the standard DBC bit order";
    TextCANbox_VectorPos.Move(4920, 2100, 735, 315);

    Comment.Move(240, 3060, 9600, 255);
    Comment.FontBold = true;
    Label_Note.Caption =
        "Bit Length min value = 1 and max value = 16. Take care on the Byte order depending of message format. D0 is the "
        "first byte received and D7 the last.";
    Label_Note.WordWrap = true;
    Label_Note.Move(240, 3420, 9600, 495);

    BitApply.Caption = "OK";
    BitApply.Default = true;
    BitApply.Move(6840, 4200, 1335, 435);
    BitCancel.Caption = "CANCEL";
    BitCancel.Cancel = true;
    BitCancel.Move(8400, 4200, 1335, 435);

    onLoad([this] { Form_Load(); });
    // The slider handlers move the other slider themselves; the changes they make
    // by program raise nothing here.
    Slider_Start.onScroll([this] { Slider_Start_Moved(); });
    // Only user changes run the handler, because each handler sets the other slider's Value itself
    // and must not be re-entered by that change.
    Slider_Start.onChange([this](ui::Origin o) {
        if (o == ui::Origin::User) Slider_Start_Moved();
    });
    Slider_Length.onScroll([this] { Slider_Length_Moved(); });
    Slider_Length.onChange([this](ui::Origin o) {
        if (o == ui::Origin::User) Slider_Length_Moved();
    });
    BitApply.onClick([this] { Unload(); });
    BitCancel.onClick([this] { Cancel_And_Close(); });
    // Escape is consumed by setting ascii to 0 and then acts as CANCEL.
    onKeyPress([this](int& ascii) {
        if (ascii == ui::vbKeyEscape) {
            ascii = 0;
            Cancel_And_Close();
        }
    });
}

// For Intel the bit is returned as is. For Motorola with bitStart 10: (63 - 10) / 8 = 6, times 8 =
// 48, plus 10 % 8 = 2, gives 50. Bit 0 maps to 56 and bit 63 to 7.
int CANStartLength::DBC_Position(int bitStart, bool intel) {
    if (intel) return bitStart;
    return ((LAST_BIT - bitStart) / 8) * 8 + bitStart % 8;
}

void CANStartLength::Form_Load() {
    // For Intel, box i is captioned byte 7 - i, so byte 0 sits at the right end. The colour goes
    // to box 7 - i, stepping with i from the right. For Motorola, box i is byte i with its own
    // colour step.
    const bool intel = x_.ByteOrder == 1;
    for (int i = 0; i < 8; ++i) {
        if (intel) {
            myByteOrder(i).Text = "7      Byte" + Num_Text(7 - i) + "         0";
            myByteOrder(7 - i).BackColor = 0x101080u + 16u * static_cast<uint32_t>(i);
            myByteOrder(7 - i).ForeColor = ui::colors::White;
        } else {
            myByteOrder(i).Text = "7      Byte" + Num_Text(i) + "         0";
            myByteOrder(i).BackColor = 0x801010u + 0x100000u * static_cast<uint32_t>(i);
            myByteOrder(i).ForeColor = ui::colors::White;
        }
    }
    if (intel) {
        Comment.Caption = "Intel format. FIRST byte received is the RIGHT one. LAST recieved the LEFT one.";
        // Only the Intel order raises a message box, and it does so during load, before the dialog
        // is seen.
        msg_.MsgBox("Intel format. FIRST byte received is the RIGHT one. LAST received the LEFT one.", ui::vbExclamation,
                    "Warning");
    } else {
        Comment.Caption = "Motorola format. FIRST byte received is the LEFT one. LAST recieved the RIGHT one.";
    }

    // The values are saved before the clamping below, so Cancel_And_Close hands back exactly what
    // the caller gave, even when it lay outside the sliders' range.
    BitLength_Save = x_.BitLength;
    BitStart_Save = x_.BitStart;
    // What the sliders can show: a start inside the frame, a length of 1..16 that
    // ends at bit 63 at the latest.
    x_.BitStart = static_cast<uint8_t>(std::min<int>(x_.BitStart, LAST_BIT));
    // The length is clamped to 1..min(16, 64 - start). With start 60 and length 10, the upper
    // bound is min(16, 4) = 4, so the length becomes 4. A start of 70 is first cut to 63, which
    // leaves a length of 1.
    x_.BitLength = static_cast<uint8_t>(std::clamp<int>(x_.BitLength, 1, std::min(MAX_LENGTH, LAST_BIT + 1 - x_.BitStart)));
    Txt_BitLength.Text = Num_Text(x_.BitLength);
    Txt_BitStart.Text = Num_Text(x_.BitStart);
    TextCANbox_VectorPos.Text = Num_Text(DBC_Position(x_.BitStart, intel));
    Slider_Start.Value = -x_.BitStart;
    // The length slider marks the last bit: start 8 with length 4 puts it at -(8 + 4 - 1) = -11.
    Slider_Length.Value = -(x_.BitStart + x_.BitLength - 1);
}

void CANStartLength::Slider_Start_Moved() {
    // The length is kept and the end follows the start, as far as bit 63.
    Slider_Length.Value = Slider_Start.Value - x_.BitLength + 1;
    // The start and the length are both read back from the sliders rather than computed, so if the
    // length slider cannot go past bit 63, the shorter length it holds is taken. For example,
    // start slider -20 with length 4 sets the length slider to -23, and the length stays 4.
    x_.BitStart = static_cast<uint8_t>(std::abs(Slider_Start.Value()));
    const int length = std::abs(Slider_Length.Value()) - x_.BitStart + 1;
    if (length != x_.BitLength) {
        x_.BitLength = static_cast<uint8_t>(length);
        Txt_BitLength.Text = Num_Text(x_.BitLength);
    }
    Txt_BitStart.Text = Num_Text(x_.BitStart);
    TextCANbox_VectorPos.Text = Num_Text(DBC_Position(x_.BitStart, x_.ByteOrder == 1));
}

void CANStartLength::Slider_Length_Moved() {
    // The end may not lie below the start: a length slider dragged to the right of the start
    // slider is pulled back onto it, giving length 1.
    if (Slider_Start.Value < Slider_Length.Value) Slider_Length.Value = Slider_Start.Value();
    int length = std::abs(Slider_Length.Value()) - std::abs(Slider_Start.Value()) + 1;
    // Start at bit 0 with the length slider dragged to -20 gives 21 bits, which is more than 16,
    // so the length becomes 16 and the slider is set back to -15.
    if (length > MAX_LENGTH) {
        length = MAX_LENGTH;
        Slider_Length.Value = Slider_Start.Value - (MAX_LENGTH - 1);
    }
    x_.BitLength = static_cast<uint8_t>(length);
    Txt_BitLength.Text = Num_Text(x_.BitLength);
}

// The saved values are restored before Unload, so the caller reads back the values as they were at
// load.
void CANStartLength::Cancel_And_Close() {
    x_.BitLength = BitLength_Save;
    x_.BitStart = BitStart_Save;
    Unload();
}

}  // namespace vrx
