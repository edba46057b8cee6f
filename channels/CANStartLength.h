#pragma once
// "Bits Selection tool": the modal dialog in which the user picks where a signal
// lies in an 8-byte CAN frame (start bit and length) on two sliders. The caller
// fills the exchange bytes, shows the dialog modally (Show(true)) and reads
// BitStart and BitLength back when it returns.
#include <cstdint>

#include "ui/Ui.h"

namespace vrx {

// The bytes exchanged with the dialog (one instance shared by its callers).
struct StartLength_Exchange {
    uint8_t BitLength = 1;  // 1..16
    uint8_t BitStart = 0;   // 0..63
    uint8_t ByteOrder = 0;  // 1 Intel, anything else Motorola; not read back
};

class CANStartLength : public ui::Form {
public:
    CANStartLength(ui::FormRegistry& registry, ui::MessageBoxService& msg, StartLength_Exchange& exchange);

    // Start bit in the DBC numbering: the bit itself for Intel; for Motorola the
    // byte counted from the other end of the frame, the bit within it kept.
    static int DBC_Position(int bitStart, bool intel);

    ui::Label Label_Title{*this, "Label_Title"};
    ui::Slider Slider_Start{*this, "Slider_Start"};
    ui::ControlArray<ui::TextBox> myByteOrder{*this, "myByteOrder"};
    ui::Slider Slider_Length{*this, "Slider_Length"};
    ui::Label Label_Bit0{*this, "Label_Bit0"};
    ui::Label Label_BitStart{*this, "Label_BitStart"};
    ui::TextBox Txt_BitStart{*this, "Txt_BitStart"};
    ui::Label Label_BitLength{*this, "Label_BitLength"};
    ui::TextBox Txt_BitLength{*this, "Txt_BitLength"};
    ui::Label Label_VectorPos{*this, "Label_VectorPos"};
    ui::TextBox TextCANbox_VectorPos{*this, "TextCANbox_VectorPos"};
    ui::Label Comment{*this, "Comment"};
    ui::Label Label_Note{*this, "Label_Note"};
    ui::CommandButton BitApply{*this, "BitApply"};
    ui::CommandButton BitCancel{*this, "BitCancel"};

    // The values found at load, restored by "CANCEL" and Escape.
    uint8_t BitLength_Save = 1;
    uint8_t BitStart_Save = 0;

private:
    void Form_Load();
    void Slider_Start_Moved();
    void Slider_Length_Moved();
    void Cancel_And_Close();

    ui::MessageBoxService& msg_;
    StartLength_Exchange& x_;
};

}  // namespace vrx
