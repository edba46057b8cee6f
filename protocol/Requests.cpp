// Request frames of the device protocol and the builders that queue them.
#include "protocol/Fields.h"
#include "protocol/Protocol.h"

namespace vrx {

namespace {
constexpr uint32_t REQUEST_BASE = 0x10000000;
constexpr uint32_t FIXED_REQUEST_ID = 0x10;

void Put_Address(TrameCAN& frame, uint32_t address) {
    frame.Data[1] = static_cast<uint8_t>((address >> 16) & 0xFF);
    frame.Data[2] = static_cast<uint8_t>((address >> 8) & 0xFF);
    frame.Data[3] = static_cast<uint8_t>(address & 0xFF);
}

std::string Hex_Address(uint32_t address) { return "0x" + Long_To_Hex(static_cast<int32_t>(address & 0xFFFFFF), 6); }
}  // namespace

void Protocol::Set_Request_Header(TrameCAN& frame) const {
    if (Mode_11bit) {
        frame.ID = FIXED_REQUEST_ID;
        frame.Flags = 0;
    } else {
        frame.ID = Fixed_Request_ID ? FIXED_REQUEST_ID : REQUEST_BASE + Adresse_Module;
        frame.Flags = TrameCAN::EXTENDED;
    }
    frame.DLC = 8;
    frame.TimeStamp = 0;
}

uint8_t Protocol::Checksum_Trame(const TrameCAN& frame) {
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i) sum += frame.Data[i];
    return static_cast<uint8_t>(0xFF - (sum % 256));
}

bool Protocol::Is_Null_Trame(const TrameCAN& frame) {
    for (int i = 0; i < 7; ++i)
        if (frame.Data[i] != 0) return false;
    return frame.Data[7] == 0xFF;
}

namespace {
// A one-frame read block; the header is already set.
Bloc_Envoi Read_Block(TrameCAN f, uint32_t address, uint32_t count) {
    f.Data[0] = 0;
    Put_Address(f, address);
    f.Data[4] = static_cast<uint8_t>((count >> 8) & 0xFF);
    f.Data[5] = static_cast<uint8_t>(count & 0xFF);
    f.Data[6] = 0;
    f.Data[7] = Protocol::Checksum_Trame(f);
    Bloc_Envoi block;
    block.Trames[1] = f;
    block.Count = 1;
    return block;
}
}  // namespace

bool Protocol::Send_Read(uint32_t address, uint32_t count) {
    if (Refused_While_Upgrading("read of " + Hex_Address(address))) return false;
    Img.Set_Pending(address, count);
    TrameCAN f;
    Set_Request_Header(f);
    return Add_File_Envoi(Read_Block(f, address, count));
}

bool Protocol::Send_Read_ID(uint32_t id, uint32_t address, uint32_t count) {
    // Always a 29-bit frame, whatever the 11-bit mode of the selected device.
    if (Refused_While_Upgrading("read of " + Hex_Address(address))) return false;
    TrameCAN f;
    f.ID = Fixed_Request_ID ? FIXED_REQUEST_ID : id;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    return Add_File_Envoi(Read_Block(f, address, count));
}

void Protocol::Update_Image_Param(uint32_t address, int offset, uint8_t value) {
    const uint32_t index = ((address % 65536) + static_cast<uint32_t>(offset)) % 65536;
    if (index < static_cast<uint32_t>(PARAM_SIZE)) Img.Image_Param[index].Value = value;
}

TrameCAN Protocol::Write_Block_Frame(const TrameCAN& first, int k, int count, uint8_t byte) {
    TrameCAN f = first;
    const uint32_t address = ((uint32_t(first.Data[1]) << 16) | (uint32_t(first.Data[2]) << 8) | first.Data[3]) +
                             static_cast<uint32_t>(k - 1);
    Put_Address(f, address);
    f.Data[5] = static_cast<uint8_t>(count - k + 1);
    f.Data[6] = byte;
    f.Data[7] = Checksum_Trame(f);
    return f;
}

// Builds one frame per data byte. Each frame carries the full address of its
// byte, so a write that runs over a 256-byte page still lands where the image
// mirrors it.
bool Protocol::Queue_Write_Block(uint8_t command, uint32_t address, int count, const Data_Buffer& data,
                                 bool queue) {
    if (count < 1 || count > MAX_BLOCK_FRAMES) {
        Add_Text_Debug("Write refused: count" + Str(count));
        return false;
    }
    TrameCAN first{};
    Set_Request_Header(first);
    first.Data[0] = command;
    Put_Address(first, address);
    first.Data[4] = 0;
    Bloc_Envoi block;
    for (int i = 1; i <= count; ++i) {
        block.Trames[i] = Write_Block_Frame(first, i, count, data(i));
        if (((address >> 16) & 0xFF) == 0xF0)
            Update_Image_Param(address, i - 1, data(i));
    }
    block.Count = static_cast<uint8_t>(count);
    if (!queue) return false;
    return Add_File_Envoi(block);
}

bool Protocol::Send_Write(uint32_t address, int count, const Data_Buffer& data, bool SaveFile) {
    const bool queue = Device_Identified() && !SaveFile;
    // A write refused while the upgrade runs is not mirrored either: the device keeps
    // its value. Refused and said even while the device in its boot loader is not
    // identified (it would not be queued, but the user would not be told).
    if (!SaveFile && Refused_While_Upgrading("write of " + Hex_Address(address))) return false;
    if (queue && ((address >> 16) & 0xFF) == 0xF0 && Toolbox.Write_Locked()) {
        // The pages refuse such a write with a message before they get here; one
        // that still comes is neither sent (the device's refusal would empty the
        // ring of what follows) nor mirrored (the device keeps its value).
        Errors.Add_Text_Erreur("Write memory must be unlocked: nothing written at " + Hex_Address(address));
        return false;
    }
    return Queue_Write_Block(1, address, count, data, queue);
}

bool Protocol::Send_Upgrade_Write(uint32_t address, int count, const Data_Buffer& data) {
    return Queue_Write_Block(1, address, count, data, true);
}

bool Protocol::Send_Write_Protected(uint32_t address, int count, const Data_Buffer& data) {
    if (Refused_While_Upgrading("write of " + Hex_Address(address))) return false;
    return Queue_Write_Block(5, address, count, data, true);
}

// One request frame of seven given bytes and its checksum (or eight bytes as
// they stand), queued as a block of its own.
bool Protocol::Queue_Single(const std::array<uint8_t, 8>& data, bool checksum) {
    static const char* const COMMANDS[] = {"read", "write", "reset", "zone erase", "checksum", "protected write", "command 6",
                                           "command 7", "null frame"};
    if (Refused_While_Upgrading(data[0] < 9 ? std::string(COMMANDS[data[0]]) : std::string("boot swap"))) return false;
    TrameCAN f;
    Set_Request_Header(f);
    f.Data = data;
    if (checksum) f.Data[7] = Checksum_Trame(f);
    Bloc_Envoi block;
    block.Trames[1] = f;
    block.Count = 1;
    return Add_File_Envoi(block);
}

bool Protocol::Send_Checksum_Invert() {
    return Queue_Single({0x01, 0xF0, 0x00, 0x14, 0x00, 0x00, static_cast<uint8_t>(~Img.Image_Param[20].Value), 0});
}

bool Protocol::Send_Reset() { return Queue_Single({0x02, 0, 0, 0, 0, 0, 0, 0}); }

bool Protocol::Send_Zone_Reset(uint32_t address, uint8_t count) {
    if (!Device_Identified()) return false;
    return Queue_Single({0x03, static_cast<uint8_t>((address >> 16) & 0xFF), static_cast<uint8_t>((address >> 8) & 0xFF),
                         static_cast<uint8_t>(address & 0xFF), 0, count, 0, 0});
}

bool Protocol::Send_Ask_Checksum() { return Queue_Single({0x04, 0xF0, 0x00, 0x14, 0, 0, 0, 0}); }

bool Protocol::Send_Null_Trame() {
    Clear_File_Envoi();
    if (Can.TypeCable == 0) Can.Lawicel.canusb_Flush(Can.Handle_CANUSB, 1);
    return Queue_Single({0x08, 0, 0, 0, 0, 0, 0, 0});
}

bool Protocol::Send_SwapBoot() { return Queue_Single({'S', 'W', 'A', 'P', 'B', 'O', 'O', 'T'}, false); }

}  // namespace vrx
