#pragma once
// What the channel editor needs of the rest of the program. The application
// shell implements it; tests use a stand-in.
#include <cstdint>
#include <string>

#include "channels/CANStartLength.h"
#include "channels/TrueTable.h"
#include "protocol/Protocol.h"
#include "ui/Ui.h"

namespace vrx {

class ChannelsHost {
public:
    virtual ~ChannelsHost() = default;

    // The link core: images, write buffer, AppState, DeviceKind, Send_Write/Send_Read.
    virtual Protocol& P() = 0;
    // The toolbox's "Write If Changed" box.
    virtual bool AutoSend() = 0;
    // The kind of the configuration file shown (0 when none).
    virtual uint8_t FileDeviceKind() = 0;
    // The program is ending: a close request destroys the editor instead of hiding it.
    virtual bool ProgramExiting() = 0;

    // The help window's frame and text box (Form_Help's Frame_HelpCANsetup and
    // Text_HelpCANsetup), the window created on first use; nullptr when there is none.
    virtual ui::Frame* HelpFrame() = 0;
    virtual ui::TextBox* HelpText() = 0;

    // Text of the power-box page's analog-input name box i (0, 1); "" while the page
    // does not exist.
    virtual std::string AnalogName(int i) = 0;
    // The power-box page's keypad-message and sleep lists, which the editor builds and
    // renames after the message names; nullptr while the page does not exist.
    virtual ui::ComboBox* KeyPadNumMsg() = 0;
    virtual ui::ComboBox* SleepMsg() = 0;

    // The bit-position dialog and its exchange bytes (shared with the lambda page).
    virtual CANStartLength& BitsDialog() = 0;
    virtual StartLength_Exchange& BitsExchange() = 0;
    // The true-table dialog and its exchange.
    virtual Check_TrueTable_Bit& TrueTableDialog() = 0;
    virtual TrueTable_Exchange& TrueTableExchange() = 0;
};

}  // namespace vrx
