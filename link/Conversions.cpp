/*
 * Converts frames between the program's TrameCAN and the vendor records: PCAN and Skynam messages,
 * and the InnoMaker byte frame sent with a transmit context. Identifier, length and data are
 * copied each way, and the extended-identifier flag is translated into each record's own form.
 */
#include "link/VendorRecords.h"

namespace vrx {

PCAN_Msg TrameCAN_To_PCAN(const TrameCAN& frame) {
    PCAN_Msg m;
    m.ID = frame.ID;
    // Only the extended flag is mapped here; a remote flag in the TrameCAN is not carried into
    // MSGTYPE.
    m.MSGTYPE = (frame.Flags & TrameCAN::EXTENDED) ? PCAN_Msg::EXTENDED : PCAN_Msg::STANDARD;
    m.LEN = frame.DLC;
    m.DATA = frame.Data;
    return m;
}

TrameCAN PCAN_To_TrameCAN(const PCAN_Msg& msg) {
    TrameCAN f;
    f.ID = msg.ID;
    // Only a plain extended record counts as 29-bit; an extended remote one (3) does not.
    f.Flags = msg.MSGTYPE == PCAN_Msg::EXTENDED ? TrameCAN::EXTENDED : 0;
    f.DLC = msg.LEN;
    f.Data = msg.DATA;
    return f;
}

Skynam_Msg TrameCAN_To_Skynam(const TrameCAN& frame) {
    Skynam_Msg m;
    m.ID = frame.ID;
    m.Extended = frame.Flags >> 7;
    m.DLC = frame.DLC;
    m.Data = frame.Data;
    return m;
}

TrameCAN Skynam_To_TrameCAN(const Skynam_Msg& msg) {
    TrameCAN f;
    f.ID = msg.ID;
    f.Flags = msg.Extended == 1 ? TrameCAN::EXTENDED : 0;
    // Only the low byte of the Skynam length is kept, so a length of 0x108 becomes 8.
    f.DLC = uint8_t(msg.DLC & 0xFF);
    f.Data = msg.Data;
    return f;
}

Inno_Frame Inno_Tx_Frame(const TrameCAN& frame, uint32_t contextIndex) {
    Inno_Frame r;
    r.setEchoId(contextIndex);
    uint32_t id = frame.ID;
    // The extended flag travels as EXTENDED_BIT ORed into the identifier word, which the receive
    // side masks off again.
    if (frame.Flags & TrameCAN::EXTENDED) id |= Inno_Frame::EXTENDED_BIT;
    r.setCanId(id);
    r.Bytes[8] = frame.DLC;
    // Data occupies bytes 12 to 19; bytes 9 to 11 are not written here.
    for (int i = 0; i < 8; ++i) r.Bytes[12 + i] = frame.Data[i];
    return r;
}

}  // namespace vrx
