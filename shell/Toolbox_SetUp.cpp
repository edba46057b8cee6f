// The toolbox: the adapter's set-up in steps. Opening the bus and selecting a
// device set the CANUSB adapter up (its questions, their replies, asked again
// on a bad line: up to seconds on a slow adapter); the set-up goes on in steps
// on a window timer, so the window's timers and the user's view keep running.
// The toolbox says it at once, and the bus button and the tree refuse clicks
// until it ended (said, not queued).
#include <string>

#include "protocol/Fields.h"
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

void Form_MainToolBox::SetUp_Starts(bool opening) {
    wipBefore_ = {WorkInProgress_.Text, WorkInProgress_.BackColor};
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = SETUP_TEXT;
    // What an earlier opening said of the adapter is no word on this one.
    lblVersion.Caption = "";
    lblVersion.ToolTipText = "";
    lblStatus.Caption = "";
    lblStatus.ToolTipText = "";
    // Nor of a device: this set-up's device is not identified yet.
    LabelDevice_.Caption = "No Device Identified";
    LabelBoot.Caption = "Boot:";
    DeviceName.Text.setNoEvent("");
    if (opening) {
        // What the status box said goes back once the bus opened, but the
        // failure that closed the bus before: that is over, this opening says its own.
        if (!Bus_Failure_.empty()) {
            V.P.Failure_Status.clear();
            wipBefore_ = {"", ui::colors::ButtonFace};
        }
        Bus_Failure_.clear();
    }
}

void Form_MainToolBox::SetUp_Said_Ended(bool opening) {
    if (!std::string_view(WorkInProgress_.Text).starts_with(SETUP_TEXT)) return;
    if (opening) {
        WorkInProgress_.Text = wipBefore_.first;
        WorkInProgress_.BackColor = wipBefore_.second;
    } else {
        // The page of the selection is loaded; its device is asked next.
        WorkInProgress_.BackColor = COLOR_WIP_DONE;
        WorkInProgress_.Text = "Form loaded";
    }
}

void Form_MainToolBox::SetUp_Runs(SetUp_Kind kind) {
    setUp_ = kind;
    V.P.Add_Text_Debug(SETUP_TEXT);
    SetUpTimer.Interval = 1;
    SetUpTimer.Enabled = true;
}

void Form_MainToolBox::SetUp_Step() {
    if (!SetUp_Running()) {
        SetUpTimer.Enabled = false;
        return;
    }
    CanAdapters& can = V.Can;
    const int32_t r = can.Lawicel.canusb_OpenStep();
    if (r == LawicelApi::CANUSB_SETUP_RUNNING) return;
    SetUpTimer.Enabled = false;
    const SetUp_Kind kind = setUp_;
    setUp_ = SetUp_Kind::None;
    can.Handle_CANUSB = r;
    if (kind == SetUp_Kind::Open) {
        Open_Bus_Ended();
        return;
    }
    const bool ok = LawicelApi::Handle_Valid(r);
    if (ok) {
        V.P.BusOpen = true;
        CmdGetVersion_Click();
        SetUp_Said_Ended(false);
    } else {
        // A dead adapter never leaves a bus that looks open, nor a user not told.
        Setup_Failed(true);
    }
    Select_SetUp_Ended(ok);
}

void Form_MainToolBox::SetUp_Refused(const std::string& what) {
    const std::string said = std::string(SETUP_TEXT) + " Wait until it is done: the click was not taken.";
    V.P.Add_Text_Debug("Refused while the CAN adapter is set up: " + what);
    if (V.Svc.beep) V.Svc.beep->MessageBeep(0);
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = said;
}

void Form_MainToolBox::SetUp_Cancel() {
    if (!SetUp_Running()) return;
    SetUpTimer.Enabled = false;
    setUp_ = SetUp_Kind::None;
    V.Can.Lawicel.canusb_OpenCancel();
    V.Can.Handle_CANUSB = 0;
}

}  // namespace vrx
