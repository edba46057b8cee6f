#pragma once
// What the link core needs of the windows above it. The toolbox and the error
// log are shell windows; the core reaches their controls and methods through
// these small interfaces, which the shell's windows implement (and tests fake).
#include <string>
#include <vector>

#include "ui/Ui.h"

namespace vrx {

class ToolboxPort {
public:
    virtual ~ToolboxPort() = default;

    // Controls of the toolbox the core paints or reads.
    virtual ui::TextBox& WorkInProgress() = 0;        // status box
    virtual ui::ProgressBar& BufferBar() = 0;         // send-ring level
    virtual ui::Shape& Shape_BootMode() = 0;          // boot/normal-mode light
    virtual ui::Label& Label18() = 0;                 // text beside the light
    virtual ui::Label& LabelDevice() = 0;             // identified device, or "No Device Identified"
    virtual ui::Label& LabelReceivedMsg() = 0;        // frames read by the last receive tick
    virtual ui::TextBox& TB_debug() = 0;              // answer counter "AckCnt"
    virtual ui::TreeView& tvwCANbus() = 0;            // the bus tree
    virtual ui::CheckBox& CheckMainTB_ExtFilter() = 0;
    virtual ui::CommandButton& ReadAll() = 0;
    virtual ui::CommandButton& WriteAll() = 0;
    virtual ui::Timer& Timer1() = 0;

    // Toolbox methods the core calls.
    virtual void SetWriteGris() = 0;
    virtual void SetReadGris() = 0;
    virtual void WriteAll_Click() = 0;
    virtual void ReadAll_Click() = 0;
    virtual void tvwCANbus_NodeClick(ui::Node& node) = 0;
    // The adapter went away under the open bus (`why` names the device); the
    // core has already closed the bus and emptied the send ring.
    virtual void Adapter_Lost(const std::string& why) { (void)why; }
    // The adapter gave up frames it had taken (`why` names the device and the
    // frame): a running transfer ends with a failure naming the adapter.
    // A write made outside a transfer could not be written for `why`: the
    // device does not hold the bytes at `addresses`.
    virtual void Not_Written(const std::vector<uint32_t>& addresses, const std::string& why) {
        (void)addresses;
        (void)why;
    }
    // The Read All or Write All under way ("Read All", "Write All"; empty: none).
    virtual std::string Transfer_Under_Way() { return {}; }
    // The Read All or Write All `what` ended with everything confirmed and no
    // failure: what the status then says (empty: the idle text).
    virtual std::string Transfer_Done(const std::string& what) {
        (void)what;
        return {};
    }
    // The adapter as the toolbox shows it, with its host device.
    virtual std::string Adapter_Text() { return {}; }
    // Why the selected device is not identified, once its identification timed
    // out (empty otherwise): the status box keeps saying it while nothing is
    // queued or awaited, instead of the idle text.
    virtual std::string Not_Identified_Reason() { return {}; }
    // The selected device reads as write-locked (the toolbox shows its locked
    // button): it refuses every parameter write.
    virtual bool Write_Locked() { return false; }
};

class ErrorLogPort {
public:
    virtual ~ErrorLogPort() = default;
    virtual ui::TextBox& Text_Erreur() = 0;           // the log's text, created on first use
    virtual void BringToFront() = 0;
    virtual void Add_Text_Erreur(const std::string& line) = 0;  // appends at the bottom
};

// The battery page's history controls, which the dump reader paints.
class HistoryPagePort {
public:
    virtual ~HistoryPagePort() = default;
    virtual ui::CommandButton& CommandBMS_ReadStat() = 0;
    virtual ui::TextBox& TextBMS_Stat() = 0;
    virtual ui::ProgressBar& ProgressBarBMS_ReadDump() = 0;
    virtual void BMS_Refresh_History() = 0;
    // Asked before every read of a running dump: false ends the dump at once
    // (the device it was started for is no longer the selected one).
    virtual bool Dump_May_Continue() { return true; }
};

}  // namespace vrx
