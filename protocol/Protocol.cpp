/*
 * Connects the core to the link window's timers and routes image debug lines into its log. It also
 * holds the guards that refuse page requests during an upgrade or on a write-locked device, a
 * direct page send, and the automatic Write All after a file is opened.
 */
#include "protocol/Protocol.h"

#include "protocol/Fields.h"

namespace vrx {

Protocol::Protocol(CanAdapters& can, ui::Services services, ToolboxPort& toolbox, ErrorLogPort& errors,
                   ProtCAN_VRX& linkWindow)
    : Can(can), Svc(services), Toolbox(toolbox), Errors(errors), LinkWindow(linkWindow) {
    Img.Debug = [this](const std::string& line) { Add_Text_Debug(line); };
    LinkWindow.AskCANBufferTimer.onTimer([this] { AskCANBufferTimer_Timer(); });
    LinkWindow.TimerVRX_ReadDump.onTimer([this] { TimerVRX_ReadDump_Timer(); });
    LinkWindow.FastRX.onTimer([this] { Fast_Receive_Tick(); });
}

bool Protocol::Refused_While_Upgrading(const std::string& what) {
    // Requests made inside a Program_Requests scope (programRequests_ > 0) pass even while an
    // upgrade runs.
    if (!Upgrade_Running() || programRequests_ > 0) return false;
    const std::string line = "Refused while the firmware upgrade runs: " + what;
    const uint32_t now = Svc.clock->GetTickCount();
    // The same text within 1000 ms is still refused but not logged again. The unsigned subtraction
    // stays correct across a tick-count wrap.
    if (line != lastRefusal_ || now - lastRefusalMs_ >= 1000) {
        Errors.Add_Text_Erreur(line);
        Errors.BringToFront();  // the refusal is seen, not left behind the pages
        lastRefusal_ = line;
        lastRefusalMs_ = now;
    }
    return true;
}

bool Protocol::Refused_While_Locked(const std::string& what, const std::string& value) {
    // Forgetting the last refusal means the next refusal on a locked device shows its box again.
    if (!Device_Identified() || !Toolbox.Write_Locked()) {  // nothing would be sent, or it goes
        lockRefusedWhat_.clear();
        lockRefusedValue_.clear();
        return false;
    }
    const std::string said = std::to_string(Adresse_Module) + ":" + what;
    // An empty value never suppresses the box.
    if (!value.empty() && said == lockRefusedWhat_ && value == lockRefusedValue_) return true;
    lockRefusedWhat_ = said;
    lockRefusedValue_ = value;
    Last_Message = std::to_string(
        Svc.msg->MsgBox("Write memory must be unlocked for writing " + what, ui::vbExclamation, "Warning"));
    return true;
}

bool Protocol::Send_Page_Frame(const TrameCAN& frame) {
    if (Refused_While_Upgrading("frame 0x" + Long_To_Hex(static_cast<int32_t>(frame.ID), frame.extended() ? 8 : 3)))
        return false;
    // Only a return of 1 counts as sent.
    return Can.Send_CAN_Msg(frame) == 1;
}

uint32_t Protocol::Etat_Color(uint8_t state) const { return vrx::Etat_Color(state, Img.Value_Modified); }

void Protocol::Auto_WriteAll() {
    // Write_After_Open is cleared either way, so a Write All skipped now is not done later.
    if (Img.Write_After_Open && Toolbox.WriteAll().Enabled && Device_Identified()) {
        Img.Write_After_Open = false;
        Toolbox.WriteAll_Click();
    }
    Img.Write_After_Open = false;
}

}  // namespace vrx
