#pragma once
// The lambda controller's live side as plain functions: which slot a received
// frame goes to, and the dashboard texts decoded from the slots. The page
// (Form_LSU49) only copies frames and paints these texts.
#include <array>
#include <cstdint>
#include <string>

#include "link/TrameCAN.h"

namespace vrx::lambda {

// The controller's five broadcast frames: base + the device address.
constexpr std::array<uint32_t, 5> LIVE_BASES = {0x19000000, 0x1A000000, 0x1B000000, 0x1C000000, 0x1D000000};

// Where a frame goes: Own (MSG1..MSG5, slot 1..5), Display (Display_Slots 1..4)
// or nowhere. Only the identifier is compared; own frames win over the learned
// identifiers, and the lowest display slot wins among equal learned ones.
struct Capture {
    enum Kind { None, Own, Display } kind = None;
    int slot = 0;
};
Capture Capture_Frame(uint32_t id, uint32_t Adresse_Module, const std::array<int32_t, 5>& Display_MsgID);

// The live slots of the page.
struct Live_Slots {
    std::array<TrameCAN, 6> MSG{};            // 1..5
    std::array<TrameCAN, 5> Display_Slots{};  // 1..4
};

// Captions of the diagnostic boxes (bit 0..7) and their tool tips.
extern const std::array<const char*, 8> DIAG_CAPTIONS;
extern const std::array<const char*, 8> DIAG_TIPS;

// Items of the show-mode list.
extern const std::array<const char*, 4> SCALE_MODE_ITEMS;

// Label captions of the four main boxes in a show mode (0..3); names 1..4.
std::array<std::string, 4> Show_Mode_Captions(int mode, const std::array<std::string, 5>& Display_Name);

// Everything the dashboard shows, as texts.
struct Dashboard {
    std::array<std::string, 4> Main;       // Richesse, Lambda, AFR, O2
    std::array<bool, 4> MainPainted{};     // false: the box keeps its text
    std::string VoutRaw, VoutCorr, VoutApply, Vgnd;
    std::string Vbat, Vheat, Iheat, Tsonde, VsAbs, Vs;
    uint8_t Diag = 0;
    std::string IpRaw, Ip, Correction, RPMvalue, P3;
    std::string ExtInput, HeatDutyTip;
};

// Decodes the slots. showMode: the page's Show_Mode; scaleIndex: the index of
// the show-mode list; intel: the "Intel" box (display frames read byte-swapped,
// from a copy); typeAin: the index of the input-type list.
Dashboard Decode_Dashboard(const Live_Slots& s, int showMode, int scaleIndex, bool intel, int typeAin);

// The ID-2 message of another controller, as learned by a double click: the
// identifier text of "ID 2" without its first two characters read by
// Hex8_To_Long, plus the CAN index. False (nothing learned) when the text
// holds no digits after its prefix.
bool Learned_Display_ID(const std::string& idText, int canIndex, int32_t& id);

}  // namespace vrx::lambda
