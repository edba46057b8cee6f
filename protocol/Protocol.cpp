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

uint32_t Protocol::Etat_Color(uint8_t state) const { return vrx::Etat_Color(state, Img.Value_Modified); }

void Protocol::Auto_WriteAll() {
    if (Img.Write_After_Open && Toolbox.WriteAll().Enabled && Device_Identified()) {
        Img.Write_After_Open = false;
        Toolbox.WriteAll_Click();
    }
    Img.Write_After_Open = false;
}

}  // namespace vrx
