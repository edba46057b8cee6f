#pragma once
// Firmware and boot upgrade: the firmware window's buttons and the state
// machine its 500 ms timer steps. The answer decoder moves the state on when
// the device enters boot mode, reports its code checksum or reports an error.
#include <string>

#include "protocol/IntelHex.h"
#include "protocol/Protocol.h"

namespace vrx {

class FirmwareUpgrade {
public:
    FirmwareUpgrade(Protocol& p, FirmwareFile& file);

    Protocol& P;
    FirmwareFile& File;
    ProtCAN_VRX& W;

    std::string NomFichier;  // full name of the loaded firmware file

    // Ticks a wait may last before the run is given up (30 s of 500 ms ticks).
    static constexpr int WAIT_LIMIT_TICKS = 60;

    void OpenFile_Click();
    void LoadDevice_Click();
    void LoadBoot_Click();
    void FWTimer1_Timer();

    void Write_Block(int area, int32_t index, int count);
    void Upload_Code_Params();
    void Upload_Flash_Code();
    void Upload_Params();
    void Upload_Flash_Data();
    void Upload_Boot();
    void Read_Back_Boot();
    bool Boot_Read_Complete();
    bool Compare_Boot() const;

    // Memory base of the boot staging area: 0xF000 for kind 20, 0x7000 otherwise.
    int32_t Boot_Base() const;
    // The boot area of the loaded file can be staged and read back inside the memory.
    bool Boot_Area_Valid() const;

private:
    void Log(const std::string& line) { W.Log_On_Top(line); }
    void Log_Blank() { W.WStatus.Text = "\r\n" + std::string(W.WStatus.Text); }
    void Enter(int state);
    void Reset_Progress();
    bool Waited_Too_Long(const std::string& line);
    int waitTicks_ = 0;   // ticks spent in the current state
    int waitState_ = -1;  // the state they were counted in
};

}  // namespace vrx
