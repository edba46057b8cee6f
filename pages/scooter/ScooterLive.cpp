/*
 * Turns one received CAN frame into a Live_Update. Decode_Scooter_Frame switches on the
 * identifier, then writes texts into slots indexed by Live_Text and bytes into rows indexed by
 * Live_Row. Every slot it does not fill stays empty, so the page keeps what it already shows
 * there. LIVE_TEXTS and LIVE_ROWS give the page its control names, captions and design texts in
 * the same enum order.
 */
#include "pages/scooter/ScooterLive.h"

#include "protocol/Conversions.h"

namespace vrx::scooter {

// Indexed by Live_Text, so the entries keep the enum's order; the third field is what a box shows
// before any frame arrives.
const std::array<Live_Text_Info, LIVE_TEXT_COUNT> LIVE_TEXTS{{
    {"TextVCU_TorqueReq", "T_Req", "TorReq", "Torque request (%)"},
    {"TextVCU_TorqueIN", "T_IN", "TorIN", "Torque IN (%)"},
    {"TextVCU_TorqueOUT", "T_OUT", "TorOUT", "Torque OUT (%)"},
    {"TextVCU_Speed", "Speed", "Speed", "Speed (km/h)"},
    {"TextVCU_VAccel", "Accel Sensor", "V accel", ""},
    {"TextVCU_VBrake", "Brake Sensor", "V brake", ""},
    {"TextVCU_VTouchL", "Touch Left", "V TouchL", ""},
    {"TextVCU_VTouchR", "Touch Right", "V TouchR", ""},
    {"TextVCU_LUX", "Light Sensor", "Light", ""},
    {"TextVCU_DriveMode", "Drive Mode", "DriveMode", ""},
    {"TextVCU_Status", "Status", "msb/lsb", ""},
    {"TextVCU_DriveFLAG", "Drive Flag", "msb/lsb", ""},
    {"TextVCU_Power", "Power", "PWR", "Power (W)"},
    {"TextVCU_PwrMax", "Power Max", "PwrMax", "Power (W)"},
}};

// Caption i labels the box showing bit i of its row's byte, so each row lists eight captions in
// bit order.
const std::array<Live_Row_Info, LIVE_ROW_COUNT> LIVE_ROWS{{
    {"CheckVCU_Status",
     {"SW brake", "KmRemaining", "Charger On", "Charging", "Tactil Right", "Tactil Left", "Rear Light", "Brake Light"}},
    {"CheckVCU_Status2",
     {"BMSmBoot", "BMSaBoot", "ChargerBoot", "BMSmPresent", "BMSaPresent", "ChargerPresent", "HeartBeat", "AskForOff"}},
    {"CheckVCU_Status3",
     {"BalancingCell", "Motor Locked", "Gateway Mode", "Check free", "Check free", "Check free", "PreSpeedLim",
      "Check free"}},
    {"CheckVCU_Drive",
     {"Coasting EN", "Coasting Act", "KickUp EN", "KickUp Act", "KickUpl Locked", "Accel Locked", "Locked by Brake",
      "Heartbeat 4 BMS"}},
    {"CheckVCU_Derating",
     {"Derat Tbattery", "Derat Tmotor", "Derat T FET", "Derat Vcell Low", "Derat Power", "Derat Vcell High",
      "Derat T inverter", "Derat I bat"}},
    {"CheckVCU_Diag",
     {"Err Pot. Accel", "Err Pot. Brk", "Timeout BMS aux", "Timeout Charger", "Timeout INV", "Timeout BMS", "Err BMS",
      "End Of Bat"}},
}};

bool Newer_Status_Layout(uint8_t firmwareCell8) { return firmwareCell8 >= 6; }

namespace {
std::string Bits_Pair(uint8_t a, uint8_t b) { return Byte_To_Bin8(a) + "/" + Byte_To_Bin8(b); }
}  // namespace

Live_Update Decode_Scooter_Frame(const TrameCAN& f, uint8_t firmwareCell8, bool chargerOn) {
    Live_Update u;
    const auto& d = f.Data;
    auto text = [&u](Live_Text t, std::string s) { u.Text[static_cast<size_t>(t)] = std::move(s); };
    auto bits = [&u](Live_Row r, uint8_t b) { u.Bits[static_cast<size_t>(r)] = b; };
    switch (f.ID) {
        case ID_DRIVE:
            text(TorqueReq, std::to_string(d[0]));
            text(TorqueIN, std::to_string(d[1]));
            // Read as a signed byte: 0xF6 shows -10.
            text(TorqueOUT, std::to_string(static_cast<int8_t>(d[2])));
            text(Speed, std::to_string(d[3]));
            // Most significant byte first: d[4]=0x01, d[5]=0x2C gives 300.
            text(VAccel, std::to_string(d[4] * 256 + d[5]));
            text(VBrake, std::to_string(d[6] * 256 + d[7]));
            break;
        case ID_STATUS:
            // The newer layout fills the Status2 and Status3 rows; the older fills the touch and
            // light texts instead and leaves those two rows as they were.
            if (Newer_Status_Layout(firmwareCell8)) {
                text(DriveMode, std::to_string(d[2]));
                bits(Row_Status2, d[4]);
                bits(Row_Status3, d[3]);
            } else {
                text(VTouchL, std::to_string(d[0]));
                text(VTouchR, std::to_string(d[1]));
                text(LUX, std::to_string(d[2]));
                text(DriveMode, std::to_string(d[2]));
            }
            // Both layouts share bytes 4..7; each pair is shown in binary with the first byte left
            // of the slash.
            text(Status, Bits_Pair(d[4], d[5]));
            text(DriveFLAG, Bits_Pair(d[6], d[7]));
            bits(Row_Status, d[5]);
            bits(Row_Drive, d[7]);
            break;
        case ID_POWER:
            bits(Row_Derating, d[1]);
            bits(Row_Diag, d[5]);
            // Sent in tens of watts: 25 shows 250.
            text(Power, std::to_string(d[2] * 10));
            // With the charger on the byte is shown as is, else times ten: 12 shows 12 or 120.
            text(PwrMax, std::to_string(chargerOn ? d[4] : d[4] * 10));
            break;
        default:
            // Any other identifier comes back with Kept false and every slot empty.
            return u;
    }
    u.Kept = true;
    return u;
}

}  // namespace vrx::scooter
