#pragma once
// Between the channel editor's controls and the parameter image: what the device
// pages call to paint the editor (their refresh) and to write it (their Write All
// and configuration-file save). Built on ChannelMap's records and encoders.
#include <cstdint>
#include <string>
#include <vector>

#include "channels/CANchannels.h"
#include "channels/ChannelMap.h"
#include "protocol/Protocol.h"
#include "protocol/Sources.h"

namespace vrx {

// The number a field's text stands for: its leading decimal number, rounded to the
// nearest integer (half to even), kept inside the 32-bit range; 0 for no number.
int32_t Field_Value(const std::string& text);

// ---- Painting from the image ----

struct Channels_Refresh {
    bool Out_Of_Range = false;   // a stored value no list can show: its first item is shown, coloured as edited
    bool Names_Changed = false;  // a message or channel name was painted
};

// Paints every area of the editor whose bytes have all arrived in the parameter
// image (read from the device, or loaded from a file), in the colour of AppState,
// and clears the received flags of what it painted; nothing is sent. Then renames
// the lists and lays the window out for the current kind. The caller reports
// Out_Of_Range in the error log.
Channels_Refresh Refresh_Channels(CANchannels& w, Protocol& P);

// The refresh without an identified device: every field the power-box page colours
// takes the colour of AppState, values unchanged (the strategies' type lists and
// IGN/KILL boxes only while the window is shown).
void Colour_Channels(CANchannels& w, Protocol& P);

// ---- What a field stands for ----

// What a control shows as the painted record compares it: a list by its index
// (renaming the messages or channels renames the lists' items).
std::string Source_Key(const ui::Control& c);

// A byte several controls share (each owning some bits), as a user's edit of one
// of them writes it: `computed` from the controls, with the painted byte's bits
// kept wherever their control still shows what was painted and wherever no
// control shows them. `computed` as it is when nothing was painted.
uint8_t Keep_Painted_Bits(const Field_Sources& sources, std::initializer_list<std::pair<const ui::Control*, uint8_t>> owners,
                          uint8_t computed);

// ---- Reading the controls ----

// The records the controls hold; a value is present when its control holds a read,
// loaded or typed value. Texts are in the device's code page.
ChannelArea Read_Channels(CANchannels& w);
Strategy Read_Strategy(CANchannels& w, int s);

// ---- Write All ----

struct Channels_Write_All {
    std::vector<Param_Block> Blocks;   // in the order they are to be sent
    std::vector<std::string> Blank;    // areas still blank: nothing may be written
    std::vector<std::string> Clamped;  // edited values brought into their range (shown as sent)
};

// What Write All sends of the editor, in the order of Write_All_Blocks: a field
// that still shows what was painted from the image sends those bytes back as they
// were (bits no control shows included); an edited field goes through its rule.
// An edited identifier that is empty or not hexadecimal, or an edited number that
// is no number, is added to `refusals`; so is every blank area, and then there
// are no blocks. An edited number or identifier beyond its range is brought into
// it, shown as sent and listed in Clamped.
Channels_Write_All WriteAll_Channels(CANchannels& w, Protocol& P, Write_Refusals& refusals);

// Sends the blocks with Send_Write (into the image only when SaveFile).
void Send_Blocks(Protocol& P, const std::vector<Param_Block>& blocks, bool SaveFile);

}  // namespace vrx
