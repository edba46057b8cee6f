// The battery history dump: one 64-byte read queued per tick from 0x5800 up to
// the unit's flash pointer; the answers land in the memory image.
#include "protocol/Protocol.h"

namespace vrx {

namespace {
constexpr int32_t HISTORY_START = 0x5800;
constexpr int32_t DUMP_BLOCK = 64;
}  // namespace

void Protocol::TimerVRX_ReadDump_Timer() {
    if (!Dump_Active) return;
    // A firmware upgrade started: the history is not read into its send ring.
    if (Upgrade_Running()) {
        Dump_Active = false;
        LinkWindow.TimerVRX_ReadDump.Enabled = false;
        if (HistoryPage) HistoryPage->CommandBMS_ReadStat().Enabled = true;
        return;
    }
    if (HistoryPage && !HistoryPage->Dump_May_Continue()) {
        Dump_Active = false;
        LinkWindow.TimerVRX_ReadDump.Enabled = false;
        return;
    }
    const bool shown = HistoryPage && HistoryPage->CommandBMS_ReadStat().Visible;
    if (shown) {
        HistoryPage->TextBMS_Stat().Text = Str(Dump_Address);
        if (Dump_End > HISTORY_START)
            HistoryPage->ProgressBarBMS_ReadDump().Value =
                static_cast<int>((Dump_Address - HISTORY_START) * 100.0 / (Dump_End - HISTORY_START));
    }
    Send_Read(static_cast<uint32_t>(Dump_Address), DUMP_BLOCK);
    Dump_Address += DUMP_BLOCK;
    if (Dump_Address >= Dump_End) {
        if (HistoryPage) HistoryPage->ProgressBarBMS_ReadDump().Value = 100;
        Dump_Active = false;
        LinkWindow.TimerVRX_ReadDump.Enabled = false;
        if (shown) {
            HistoryPage->CommandBMS_ReadStat().Enabled = true;
            HistoryPage->BMS_Refresh_History();
        }
    }
}

}  // namespace vrx
