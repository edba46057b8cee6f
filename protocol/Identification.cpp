// Device kinds, tree labels, identification and the re-read passes.
#include "protocol/DeviceKinds.h"
#include "protocol/Protocol.h"

namespace vrx {

std::string Protocol::Device_Label(uint32_t address) const {
    return vrx::Device_Label(address, Mode_11bit);
}

bool Protocol::Is_Known_Device() const { return Is_Known_Ident(Device_IdentString); }

void Protocol::Demande_Identification() {
    if (!File_Envoi_Empty()) return;
    Add_Text_Debug("Demande identification");
    Send_Read(0xF00000, 16);
    Send_Read(0x000050, 2);
}

bool Protocol::Device_Identified() {
    if (Toolbox.LabelDevice().Caption.view() != "No Device Identified" && BusOpen) {
        AutoSelect_Done = false;
        return true;
    }
    return false;
}

bool Protocol::Any_Transfer_Button_Yellow() {
    return Toolbox.ReadAll().BackColor == COLOR_YELLOW || Toolbox.WriteAll().BackColor == COLOR_YELLOW;
}

void Protocol::Read_Missing() {
    const bool empty = File_Envoi_Empty();
    if (!empty || Any_Transfer_Button_Yellow()) return;
    for (int index = 22; index < PARAM_SIZE; ++index) {
        if (Img.Image_Param[index].Pending) {
            Send_Read(0xF00000 + static_cast<uint32_t>(index), 1);
            Add_Text_Debug("Demande Read manquant");
        }
    }
}

// Re-reads the memory bytes 0xE000..0xFFFF whose answers were lost. Runs only
// with an empty ring, asks contiguous pending bytes in reads of up to 64 bytes
// and writes one error-log line per pass.
void Protocol::Retry_Read_Flash() {
    if (FW_State >= 32 || Any_Transfer_Button_Yellow()) return;
    if (!File_Envoi_Empty()) return;
    std::string addresses;
    for (int a = 0xE000; a < MEM_SIZE;) {
        if (!Img.Image_Memoire[a].Pending) {
            ++a;
            continue;
        }
        int n = 1;
        while (a + n < MEM_SIZE && n < 64 && Img.Image_Memoire[a + n].Pending) ++n;
        Send_Read(static_cast<uint32_t>(a), static_cast<uint32_t>(n));
        addresses += Str(a);
        a += n;
    }
    if (!addresses.empty()) Errors.Add_Text_Erreur("Retry read Address " + addresses);
}

}  // namespace vrx
