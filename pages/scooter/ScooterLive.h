#pragma once
// The three frames the scooter control unit broadcasts on standard identifiers
// 0x400 (drive request and sensors), 0x401 (drive mode and status, in two
// layouts by firmware) and 0x402 (derating, diagnosis, power), decoded into the
// texts and check-box rows of its page. Plain data in, plain data out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/TrameCAN.h"

namespace vrx::scooter {

constexpr uint32_t ID_DRIVE = 0x400;
constexpr uint32_t ID_STATUS = 0x401;
constexpr uint32_t ID_POWER = 0x402;

// The live text boxes, in the order of the page.
enum Live_Text : int {
    TorqueReq, TorqueIN, TorqueOUT, Speed, VAccel, VBrake, VTouchL, VTouchR, LUX, DriveMode, Status, DriveFLAG,
    Power, PwrMax, LIVE_TEXT_COUNT
};
// The six rows of eight check boxes (box i shows bit i of one byte).
enum Live_Row : int { Row_Status, Row_Status2, Row_Status3, Row_Drive, Row_Derating, Row_Diag, LIVE_ROW_COUNT };

struct Live_Text_Info {
    const char* Name;     // the control
    const char* Label;    // the caption beside it
    const char* Design;   // what it shows before the first frame
    const char* ToolTip;  // "" none
};
extern const std::array<Live_Text_Info, LIVE_TEXT_COUNT> LIVE_TEXTS;

struct Live_Row_Info {
    const char* Name;
    std::array<const char*, 8> Captions;
};
extern const std::array<Live_Row_Info, LIVE_ROW_COUNT> LIVE_ROWS;

// What one frame changes on the page; what it leaves alone is empty.
struct Live_Update {
    bool Kept = false;  // one of the three identifiers
    std::array<std::optional<std::string>, LIVE_TEXT_COUNT> Text{};
    std::array<std::optional<uint8_t>, LIVE_ROW_COUNT> Bits{};
};

// Parameter cell 8 (the firmware's first version byte) picks the layout of
// 0x401: 6 and above (and 0xFF, before identification) the newer one.
bool Newer_Status_Layout(uint8_t firmwareCell8);

// Decodes one received frame. The identifier is compared as a whole number;
// all eight data bytes are used. `chargerOn`: the "Charger On" box is checked
// now (0x402 then shows the maximum power unscaled).
Live_Update Decode_Scooter_Frame(const TrameCAN& frame, uint8_t firmwareCell8, bool chargerOn);

}  // namespace vrx::scooter
