// Form_VCU for the input modules: Read All, Write All, the painting of the
// parameters and of the live messages, the live decoder and the LIN block.
#include <string>

#include "pages/vcu/Form_QIXsaisie.h"
#include "pages/vcu/Form_VCU.h"
#include "pages/vcu/VcuLogic.h"
#include "protocol/Cells.h"
#include "protocol/Fields.h"
#include "protocol/SignalNames.h"

namespace vrx {

using namespace vcu;

namespace {
// A name as the grids show it: a zero byte ends it, the cells after it are padding.
std::string Shown_Name(std::string s) {
    // Everything from the first zero byte on is dropped, then trailing spaces. Both "AB\0\0" and
    // "AB  " become "AB".
    if (const size_t zero = s.find('\0'); zero != std::string::npos) s.resize(zero);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
}  // namespace

// ---- The page interface ----

void Form_VCU::ReadAll(uint8_t kind) { kind == 16 ? ReadAll_VCU() : ReadAll_QIX(); }

// Kind 16 goes to the unit's method, and every other kind goes to the input module's.
void Form_VCU::WriteAll(uint8_t kind, bool& SaveFile) { kind == 16 ? WriteAll_VCU(SaveFile) : WriteAll_QIX(SaveFile); }

void Form_VCU::Refresh_Value(uint8_t kind, bool& ReadFromFile) {
    kind == 16 ? Refresh_Value_VCU(ReadFromFile) : Refresh_Value_QIX(ReadFromFile);
}

void Form_VCU::Decripte_Protocole(uint8_t kind) { kind == 16 ? Decripte_Protocole_VCU() : Decripte_Protocole_QIX(); }

// Both arguments are ignored. The known cells are reset, so Write All refuses every area until the
// new device has been read or a file loaded.
void Form_VCU::Select_Form(uint8_t, bool) {
    // Another device: nothing of the previous one is shown or written for it.
    Clear_Live_Slots();
    known_.reset();
    Forget_Unit_Fields();
    if (TextVCU_GridEdit.Visible) Cancel_DIN_Edit();
    if (laidOutKind_ != Kind()) Layout_Grids_By_Kind();
}

void Form_VCU::Clear_Live_Slots() {
    for (int n = 1; n <= 12; ++n) {
        MSG[static_cast<size_t>(n)] = TrameCAN{};
        slotSeen_[static_cast<size_t>(n)] = false;
        // Marking every slot changed makes the next Paint_Live_QIX blank its cells, because
        // slotSeen_ is now false.
        MSG_Changed[static_cast<size_t>(n)] = true;
    }
    // The unit's decoder paints its lamps and boxes at once: they go blank
    // too, so that nothing of the previous device is shown as the new one's.
    for (auto* row : {&Shape_RealTime, &Shape_ToggleShort, &ShapeToggleLong, &ShapeLongPush, &ShapeDobleClick})
        for (ui::Shape* s : row->elements()) s->FillColor = KEY_OFF;
    for (int i = 8; i <= 11; ++i) TextVCU_VANA(i).Text = "";
    for (int r = 0; r < 16; ++r) TextVCU_VirtualRotary(r).Text = "";
    TextVCU_EncoderLeft.Text = "";
    TextVCU_EncoderRight.Text = "";
}

// ---- What Write All may send ----

void Form_VCU::Note_Known_Cells() {
    // Cells are only added here. known_ is cleared in Select_Form alone, so typed, loaded and read
    // cells add up for the current device.
    const Images& img = V.P.Img;
    for (int i = 0; i < PARAM_SIZE; ++i)
        if (img.Image_Param[static_cast<size_t>(i)].Received) known_.set(static_cast<size_t>(i));
}

// Any index outside 0..PARAM_SIZE-1 makes the range unknown, while a count of 0 gives true.
bool Form_VCU::Known(int first, int count) const {
    for (int i = first; i < first + count; ++i)
        if (i < 0 || i >= PARAM_SIZE || !known_.test(static_cast<size_t>(i))) return false;
    return true;
}

void Form_VCU::Mark_Known(int first, int count) {
    for (int i = first; i < first + count; ++i)
        if (i >= 0 && i < PARAM_SIZE) known_.set(static_cast<size_t>(i));
}

// ---- Read All / Write All ----

void Form_VCU::ReadAll_QIX() {
    // A closed bus sends nothing. The text of the message box's answer is kept in Last_Message.
    Protocol& P = V.P;
    if (!P.BusOpen) {
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    P.AppState = 1;
    // Each request of the plan for the connected device's kind is sent in order.
    for (const Read_Request& r : QIX_Read_Plan(P.DeviceKind)) P.Send_Read(r.address, r.count);
    P.ReadAll_Requested = true;
    V.ReadAll_Marker = 25;
    V.CfgFileLoaded = false;
}

void Form_VCU::WriteAll_QIX(bool SaveFile) {
    Protocol& P = V.P;
    // Saving to a file needs no device; writing to the device needs an identified one.
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message =
            std::to_string(V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        P.Write_Refused = true;
        return;
    }
    Note_Known_Cells();
    // A file is written with the page's kind, the device with its own kind.
    const std::vector<Write_Block> plan = QIX_Write_Plan(SaveFile ? Kind() : P.DeviceKind);
    // Every byte sent was read, loaded or typed: a blank area stops the whole
    // write, and one message names every such area. A file takes the image as
    // it stands.
    Write_Refusals refusals;
    // Saving iterates an empty list, so no area is checked against known_.
    for (const Write_Block& b : SaveFile ? std::vector<Write_Block>{} : plan) {
        // The offset in the image: 0xF00280 gives 0x280.
        const int first = static_cast<int>(b.address - 0xF00000);
        if (!Known(first, b.count))
            refusals.Add(b.area + " (0x" + Long_To_Hex(static_cast<int32_t>(b.address), 6) + ")",
                         "never read from the device nor loaded from a file. Use Read All first.");
    }
    // When any area was added, the write stops before a single block is sent.
    if (refusals.Refuse(*V.Svc.msg)) {
        P.Write_Refused = true;
        return;
    }
    // The toolbox timer stays off while the blocks go out and is switched on again afterwards.
    ui::Timer& timer = V.Form_MainToolBox.Timer1();
    timer.Enabled = false;
    for (const Write_Block& b : plan) {
        const int first = static_cast<int>(b.address - 0xF00000);
        // WriteBuffer is 1-based: image byte first + i goes to WriteBuffer(i + 1).
        for (int i = 0; i < b.count; ++i) P.WriteBuffer(i + 1) = P.Img.Image_Param[static_cast<size_t>(first + i)].Value;
        P.Send_Write(b.address, b.count, P.WriteBuffer, SaveFile);
    }
    timer.Enabled = true;
    // After a device write, everything is read back, so the grids show what the device now holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_QIX();
}

// ---- Live frames ----

void Form_VCU::Decripte_Protocole_QIX() {
    Protocol& P = V.P;
    const int n = QIX_Message_Number(P.RX_Frame, P.Adresse_Module, P.Mode_11bit);
    // Frames that are no message of this module do not feed the watchdog.
    if (n == 0) return;
    const size_t i = static_cast<size_t>(n);
    V.Frame_Watchdog = 20;  // the module is alive, whether its values move or not
    // A slot's first frame is always stored, even if its bytes equal the blank frame. Later frames
    // are stored only when a data byte differs, which keeps unchanged frames from repainting.
    if (!slotSeen_[i] || Compare_TrameCAN(P.RX_Frame, MSG[i])) {
        MSG[i] = P.RX_Frame;
        slotSeen_[i] = true;
        MSG_Changed[i] = true;
    }
}

void Form_VCU::Paint_Din_State(int row, uint8_t state) {
    const auto colors = Din_State_Colors(state);
    for (int c = 1; c <= 5; ++c) MSFG_DIN.CellBackColor(row, c) = colors[static_cast<size_t>(c - 1)];
}

// Only slots marked changed are painted, and a slot never seen blanks its cells. Messages 1, 2, 5
// and 6 are raw words. Messages 3 and 4 are linearised values, 7 and 8 are frequencies or
// digital-input states, 9 and 12 are rotaries and analog values, and 10 and 11 are digital-input
// states.
void Form_VCU::Paint_Live_QIX() {
    const bool large = Large();
    const Images& img = V.P.Img;
    auto param = [&](int i) { return img.Image_Param[static_cast<size_t>(i)].Value; };
    for (int n = 1; n <= 12; ++n) {
        const size_t ni = static_cast<size_t>(n);
        if (!MSG_Changed[ni]) continue;
        MSG_Changed[ni] = false;
        const TrameCAN& f = MSG[ni];
        const bool seen = slotSeen_[ni];
        auto word = [&](int k) { return Word(f, k); };
        // Each call fills rows firstRow..firstRow+3 of one column from words 1..4.
        auto column = [&](int col, int firstRow, auto text) {
            for (int k = 1; k <= 4; ++k) MSFG_QIXData.TextMatrix(firstRow + k - 1, col) = seen ? text(k) : std::string();
        };
        auto din = [&](int firstRow) {
            for (int d = 0; d < 8; ++d) Paint_Din_State(firstRow + d, seen ? f.Data[static_cast<size_t>(d)] : 0);
        };
        // Byte b puts its high nibble in item firstItem + 2b and its low nibble in the next item.
        // For example, 0x3A at item 8 shows "3" and "10".
        auto nibbles = [&](int firstItem, int firstByte, int bytes) {
            for (int b = 0; b < bytes; ++b) {
                const uint8_t v = f.Data[static_cast<size_t>(firstByte + b)];
                TextVCU_VirtualRotary(firstItem + 2 * b).Text = seen ? std::to_string(v >> 4) : std::string();
                TextVCU_VirtualRotary(firstItem + 2 * b + 1).Text = seen ? std::to_string(v & 15) : std::string();
            }
        };
        // Bit 4 of input k's config byte, the "1Hz" item, shows the raw word. Otherwise the word
        // is shown in tenths: 125 becomes 12.5 with pattern "#0.0".
        auto frequency = [&](int k) {
            const uint16_t v = word(k);
            return (param(Input_Record(k) + 18) & 0x10) ? Str(v) : Format_Pattern(v / 10.0, "#0.0");
        };
        switch (n) {
        case 1: column(1, 1, [&](int k) { return Str(word(k)); }); break;
        case 2: column(1, 5, [&](int k) { return Str(word(k)); }); break;
        case 3:
        case 4: {
            // Message 3 carries inputs 1..4 and message 4 inputs 5..8. Each word is shown with the
            // decimals byte (R + 31) of its own input.
            const int first = n == 3 ? 1 : 5;
            column(2, first, [&](int k) {
                const uint8_t hi = f.Data[static_cast<size_t>(2 * k - 2)], lo = f.Data[static_cast<size_t>(2 * k - 1)];
                return Format_Decimals(Bytes_To_Int16(hi, lo), param(Input_Record(first + k - 1) + 31));
            });
            break;
        }
        case 5: column(3, 1, [&](int k) { return Str(word(k)); }); break;
        case 6: column(3, 5, [&](int k) { return Str(word(k)); }); break;
        case 7:
        case 8:
            // Digital-input rows 1..8 (message 7) and 9..16 (message 8) are painted only on a
            // large module while the name editor is closed.
            if (large && !TextVCU_GridEdit.Visible)
                din(n == 7 ? 1 : 9);
            else
                column(n == 7 ? 4 : 5, 1, frequency);
            break;
        case 9:
            if (large) {
                nibbles(0, 0, 4);
                TextVCU_VANA(8).Text = seen ? Word_To_Int16_Text(int32_t{word(3)}) : std::string();
                TextVCU_VANA(9).Text = seen ? Word_To_Int16_Text(int32_t{word(4)}) : std::string();
            } else {
                // On a small module message 9 shows its four words in tenths in column 6.
                column(6, 1, [&](int k) { return Str(word(k) / 10.0); });
            }
            break;
        case 10: din(17); break;
        case 11: din(25); break;
        case 12:
            // Bytes 0..1 feed rotaries 8..11. On a large module bytes 2..3 feed rotaries 12..15;
            // otherwise those show "#".
            nibbles(8, 0, 2);
            if (large) {
                nibbles(12, 2, 2);
            } else {
                for (int r = 12; r <= 15; ++r) TextVCU_VirtualRotary(r).Text = seen ? "#" : "";
            }
            TextVCU_VANA(10).Text = seen ? Word_To_Int16_Text(int32_t{word(3)}) : std::string();
            // Word 4 is read as signed and shown in tenths, so 0xFF9C (-100) gives -10 with
            // pattern "##0.#".
            TextVCU_VANA(11).Text = seen ? Format_Pattern(Word_To_Int16(word(4)) / 10.0, "##0.#") : std::string();
            break;
        default: break;
        }
    }
}

// ---- Painting the parameters ----

void Form_VCU::Refresh_Value_QIX(bool ReadFromFile) {
    Protocol& P = V.P;
    // With no device identified and no file read, nothing is painted. A loaded configuration file
    // only sets AppState 2.
    if (!ReadFromFile && !P.Device_Identified()) {
        if (V.CfgFileLoaded) P.AppState = 2;
        return;
    }
    // The Received flags are noted before Paint_Params_QIX calls Forget_Params on what it paints.
    Note_Known_Cells();
    if (laidOutKind_ != Kind()) Layout_Grids_By_Kind();
    // The first pass paints the live slots with the parameters painted so far.
    Paint_Live_QIX();
    Paint_Params_QIX();
    // Live values shown through a parameter just painted (decimals, 1 Hz item).
    Paint_Live_QIX();
    P.AppState = 0;
    P.Auto_WriteAll();
}

// An area is painted only when all its cells have been received, and it takes the colour of the
// current AppState. Most areas are then forgotten, so a later refresh repaints only what arrived
// since.
void Form_VCU::Paint_Params_QIX() {
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    const bool large = Large();
    const uint8_t kind = Kind();
    auto value = [&](int i) { return img.Image_Param[static_cast<size_t>(i)].Value; };
    auto flag = [&](int i) { return img.Image_Param[static_cast<size_t>(i)].Received; };
    auto colour = [&] { return P.Etat_Color(P.AppState); };

    if (img.Params_Received(CAN_SETTINGS, 1)) {
        const uint8_t s = value(CAN_SETTINGS);
        tb.Baudrate(1).BackColor = colour();
        // Bits 2..3 give the baud list index: s = 0x0B gives 8 / 4 = 2. Bit 0 is termination and
        // bit 1 is auto baud rate.
        tb.Baudrate(1).ListIndex = (s & 0x0C) / 4;
        tb.CheckQIX_CANterm.BackColor = colour();
        tb.CheckQIX_CANterm.Value = (s & 1) ? ui::vbChecked : ui::vbUnchecked;
        tb.CheckQIX_AutoBaudRate.BackColor = colour();
        tb.CheckQIX_AutoBaudRate.Value = (s & 2) ? ui::vbChecked : ui::vbUnchecked;
        tb.CAN_Settings_Painted(CAN_SETTINGS);
        img.Forget_Params(CAN_SETTINGS, 1);
    }
    if (img.Params_Received(DEVICE_NAME, 8)) {
        bool erased = false;
        for (int i = 0; i < 8; ++i) erased = erased || value(DEVICE_NAME + i) == 0xFF;
        tb.DeviceName.Text = " ";
        tb.DeviceName.Text = Get_Param_Text(img, DEVICE_NAME, 8);
        if (erased) {
            tb.DeviceName.BackColor = P.Etat_Color(0);
            tb.DeviceName.Text = "??";
        }
    }
    if (flag(22)) tb.Set_Bouton_Lock();

    // A large module has inputs 1..8. Kind 3 has inputs 1..4 and 8, the records it reads. Other
    // kinds have inputs 1..4.
    const int inputs = large ? 8 : (kind == 3 ? 8 : 4);
    for (int i = 1; i <= inputs; ++i) {
        if (!large && kind != 3 && i > 4) break;
        if (!large && kind == 3 && i > 4 && i < 8) continue;
        const int R = Input_Record(i);
        ui::Grid& g = MSFG_SetupQIX;
        if (img.Params_Received(R, 16)) {
            const std::string name = Shown_Name(Get_Param_Text(img, R, 16));
            g.TextMatrix(i, 1) = name;
            g.CellBackColor(i, 1) = colour();
            MSFG_QIXData.TextMatrix(i, 0) = name;
        }
        // The record's layout: R+16 is an unsigned word (column 2), R+18 the config (3), R+19 the
        // table (4), R+20/22/24 signed words (5..7), R+26 two nibbles (8, 9) and R+31 the decimals
        // (10).
        if (img.Params_Received(R + 16, 2)) {
            g.TextMatrix(i, 2) = Get_Param_UInt16_Text(img, R + 16);
            g.CellBackColor(i, 2) = colour();
            img.Forget_Params(R + 16, 2);
        }
        if (flag(R + 18)) {
            g.TextMatrix(i, 3) = Input_Config_Text(value(R + 18), large);
            g.CellBackColor(i, 3) = colour();
            img.Forget_Params(R + 18, 1);
            // The frequencies of inputs 1..4 are shown by their "1Hz" item.
            if (i <= 4) MSG_Changed[7] = MSG_Changed[8] = true;
        }
        if (flag(R + 19)) {
            g.TextMatrix(i, 4) = Table_Text(value(R + 19));
            g.CellBackColor(i, 4) = colour();
            img.Forget_Params(R + 19, 1);
        }
        for (int c = 0; c < 3; ++c) {
            const int a = R + 20 + 2 * c;
            if (img.Params_Received(a, 2)) {
                g.TextMatrix(i, 5 + c) = Get_Param_Int16_Text(img, a);
                g.CellBackColor(i, 5 + c) = colour();
                img.Forget_Params(a, 2);
            }
        }
        if (img.Params_Received(R + 26, 1)) {
            g.TextMatrix(i, 8) = Str(value(R + 26) >> 4);
            g.TextMatrix(i, 9) = Str(value(R + 26) & 15);
            g.CellBackColor(i, 8) = colour();
            g.CellBackColor(i, 9) = colour();
            img.Forget_Params(R + 26, 1);
        }
        if (flag(R + 31)) {
            g.TextMatrix(i, 10) = Str(value(R + 31));
            g.CellBackColor(i, 10) = colour();
            img.Forget_Params(R + 31, 1);
            // The linearised value is shown in these decimals, even when its frame does not change.
            MSG_Changed[i <= 4 ? 3 : 4] = true;
        }
    }

    for (int m = 1; m <= 8; ++m) {
        ui::Grid& g = MSFG_CANQIX;
        // Message m's identifier occupies 4 bytes at 0x20 + 4(m - 1), so message 8 is at 0x3C.
        const int id = MSG_ID + 4 * (m - 1);
        if (img.Params_Received(id, 4)) {
            g.TextMatrix(m, 1) = CAN_ID_Bytes_To_Text(value(id), value(id + 1), value(id + 2), value(id + 3));
            g.CellBackColor(m, 1) = colour();
            img.Forget_Params(id, 4);
        }
        const int cfg = MSG_CONFIG + m - 1;
        if (img.Params_Received(cfg, 1)) {
            // One config byte feeds both the DLC column 2 and the order column 4. Word names
            // follow in columns 5..8.
            g.TextMatrix(m, 2) = Msg_DLC_Text(value(cfg));
            g.TextMatrix(m, 4) = Msg_Order_Text(value(cfg));
            g.CellBackColor(m, 2) = colour();
            g.CellBackColor(m, 4) = colour();
            img.Forget_Params(cfg, 1);
        }
        const int per = MSG_PERIOD + 2 * (m - 1);
        if (img.Params_Received(per, 2)) {
            g.TextMatrix(m, 3) = Get_Param_UInt16_Text(img, per);
            g.CellBackColor(m, 3) = colour();
            img.Forget_Params(per, 2);
        }
        for (int w = 1; w <= 4; ++w) {
            const int sel = MSG_WORDS + 4 * (m - 1) + w - 1;
            if (flag(sel)) {
                // The signal name depends on both the device's kind and the file's kind.
                g.TextMatrix(m, 4 + w) = Get_Signal_Name(value(sel), P.DeviceKind, V.FileDeviceKind);
                g.CellBackColor(m, 4 + w) = colour();
                img.Forget_Params(sel, 1);
            }
        }
    }

    auto din = [&](int row) {
        // Row 17 reads its name at 0x80 and row 32 at 0xF8, while rows 1..16 start at 0x200.
        const int a = Din_Name_Address(row);
        if (img.Params_Received(a, 8)) {
            MSFG_DIN.TextMatrix(row, 0) = Shown_Name(Get_Param_Text(img, a, 8));
            MSFG_DIN.CellBackColor(row, 0) = colour();
        }
    };
    if (large) {
        for (int row = 1; row <= 32; ++row) din(row);
    } else if (kind == 1 || kind == 2) {
        for (int row = 17; row <= 24; ++row) din(row);
    }

    if (large) Paint_LIN();
}

// ---- LIN block ----

void Form_VCU::Paint_LIN() {
    Images& img = V.P.Img;
    // Nothing is painted until all 12 LIN bytes have arrived.
    if (!img.Params_Received(LIN_BLOCK, LIN_SIZE)) return;
    auto value = [&](int off) { return img.Image_Param[static_cast<size_t>(LIN_BLOCK + off)].Value; };
    auto hex = [](uint8_t v) {
        int32_t x = v;
        return "0x" + Long_To_Hex(x, 2);
    };
    // The image holds the device's bytes: painting shows them and stores nothing.
    painting_ = true;
    const uint8_t flags = value(2);
    Check_LINenable.Value = (flags & 0x80) ? 1 : 0;
    Check_LINmaster.Value = (flags & 0x01) ? 1 : 0;
    Check_LINenhancedChkSum.Value = (flags & 0x02) ? 1 : 0;
    // The baud is big-endian: bytes 0x06 0x82 give 1666, which is item 0, and 0x03 0x40 give 832,
    // which is item 1. Any other value leaves the list as it was.
    const int baud = value(0) * 256 + value(1);
    if (baud == 1666) Combo_LINbaudrate.ListIndex = 0;
    if (baud == 832) Combo_LINbaudrate.ListIndex = 1;
    Text_LINidTx(0).Text = hex(value(4));
    auto count = [](ui::ComboBox& list, uint8_t code) {
        // A count code is the list index plus 4, so code 7 is item 3. Codes outside the list show
        // item 0.
        const int index = code - 4;
        list.ListIndex = (index >= 0 && index < list.ListCount()) ? index : 0;
    };
    count(Combo_LINrxNbytes, value(5));
    Text_LINidTx(1).Text = hex(value(6));
    count(Combo_LINtxNbytes, value(7));
    // Called after the Tx count list is set, so the visible byte fields match that count.
    Show_TX_Fields();
    for (int i = 0; i < 4; ++i) Text_TXBytes(i).Text = hex(value(8 + i));
    painting_ = false;
    // What each control stands for: a preset stores only the controls it changed.
    Field_Sources& src = V.P.Img.Sources;
    // The three check boxes share byte LIN_BLOCK + 2, one bit each.
    for (ui::Control* c : std::initializer_list<ui::Control*>{&Check_LINenable, &Check_LINmaster, &Check_LINenhancedChkSum})
        src.Painted(*c, img, LIN_BLOCK + 2, 1);
    src.Painted(Combo_LINbaudrate, img, LIN_BLOCK, 2);
    src.Painted(Text_LINidTx(0), img, LIN_BLOCK + 4, 1);
    src.Painted(Combo_LINrxNbytes, img, LIN_BLOCK + 5, 1);
    src.Painted(Text_LINidTx(1), img, LIN_BLOCK + 6, 1);
    src.Painted(Combo_LINtxNbytes, img, LIN_BLOCK + 7, 1);
    for (int i = 0; i < 4; ++i) src.Painted(Text_TXBytes(i), img, LIN_BLOCK + 8 + i, 1);
    img.Forget_Params(LIN_BLOCK, LIN_SIZE);
}

void Form_VCU::Store_LIN_Flag(uint8_t bit, const ui::CheckBox& box) {
    if (painting_) return;
    Image_Cell& c = V.P.Img.Image_Param[LIN_BLOCK + 2];
    // Only the box's bit changes. For example, 0x81 with master cleared becomes 0x80.
    c.Value = static_cast<uint8_t>(box.Value == ui::vbChecked ? (c.Value | bit) : (c.Value & ~bit));
    Mark_Known(LIN_BLOCK + 2, 1);
}

void Form_VCU::Store_LIN_Baud() {
    if (painting_ || Combo_LINbaudrate.ListIndex < 0) return;
    // Item 0 stores 1666 and any other item 832, big-endian in two bytes.
    Put_Param_UInt16(V.P.Img, Combo_LINbaudrate.ListIndex == 0 ? 1666 : 832, LIN_BLOCK);
    Mark_Known(LIN_BLOCK, 2);
}

void Form_VCU::Store_LIN_Count(const ui::ComboBox& list, int cell) {
    if (painting_ || list.ListIndex < 0) return;
    // This is the inverse of the painting: item 3 stores code 7.
    Put_Param_Byte(V.P.Img, static_cast<uint8_t>(list.ListIndex + 4), cell);
    Mark_Known(cell, 1);
}

void Form_VCU::Show_TX_Fields() {
    const int last = Combo_LINtxNbytes.ListIndex;
    if (last < 0) return;
    // Fields 0..last are shown, so item 3 shows all four bytes.
    for (int i = 0; i < 4; ++i) Text_TXBytes(i).Visible = i <= last;
}

bool Form_VCU::Store_LIN_Hex(ui::TextBox& box, int cell) {
    // A field still showing its painted byte stores nothing and counts as accepted.
    if (V.P.Img.Sources.Untouched(box)) return true;  // shows what the device holds
    std::string_view t(box.Text.get());
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    // "0x5" and "A" are accepted. "0x" (no digit) and "123" (three digits) are refused.
    bool ok = !t.empty() && t.size() <= 2;
    for (char c : t) ok = ok && Hex_Digit(c) >= 0;
    if (!ok) {
        const std::string caption =
            &box == &Text_LINidTx(0) ? "LIN Rx ID" : &box == &Text_LINidTx(1) ? "LIN Tx ID" : "Bytes to sent " + std::to_string(box.Index + 1);
        V.Svc.msg->MsgBox("\"" + std::string(box.Text.get()) + "\" is not a LIN byte: \"" + caption +
                              "\" takes 0x and one or two hexadecimal digits. It keeps its previous value.",
                          ui::vbExclamation, caption);
        // The field shows again the byte it stands for.
        int32_t held = V.P.Img.Image_Param[static_cast<size_t>(cell)].Value;
        // The refused field shows the image's byte again, in the form "0x" plus two digits.
        box.Text = "0x" + Long_To_Hex(held, 2);
        return false;
    }
    Put_Param_Byte(V.P.Img, Hex_To_Byte(t), cell);
    Mark_Known(cell, 1);
    return true;
}

void Form_VCU::Apply_LIN_Preset(int item) {
    struct Preset {
        int baud, rx;
        const char* idRx;
        const char* idTx;
        const char* bytes[4];
    };
    static const Preset PRESETS[] = {
        {1, 3, "0x15", "0x29", {"0x8C", "0xFA", "0xFC", "0x79"}},
        {0, 1, "0x11", "0x29", {"0x2C", "0x85", "0x1F", "0x00"}},
    };
    // Item 0 only disables LIN. Items 1 and 2 fill the fields from PRESETS[item - 1]. Other items
    // do nothing.
    if (item < 0 || item > 2) return;
    Check_LINenable.Value = item == 0 ? 0 : 1;
    if (item > 0) {
        const Preset& p = PRESETS[item - 1];
        Check_LINmaster.Value = 1;
        Check_LINenhancedChkSum.Value = 0;
        Combo_LINbaudrate.ListIndex = p.baud;
        Text_LINidTx(0).Text = p.idRx;
        Combo_LINrxNbytes.ListIndex = p.rx;
        Text_LINidTx(1).Text = p.idTx;
        // Tx count item 3 means 4 bytes, so every preset byte is shown.
        Combo_LINtxNbytes.ListIndex = 3;
        for (int i = 0; i < 4; ++i) Text_TXBytes(i).Text = p.bytes[i];
    }
    // Then every control stores what it shows, in the device's order; a control
    // that still shows what it was painted from leaves its bytes as they are
    // (a list cannot show every code the device may hold).
    const Field_Sources& src = V.P.Img.Sources;
    // A control counts as changed when Untouched finds no painted source for it.
    auto changed = [&](const ui::Control& c) { return src.Untouched(c) == nullptr; };
    if (changed(Combo_LINbaudrate)) Store_LIN_Baud();
    if (changed(Combo_LINrxNbytes)) Store_LIN_Count(Combo_LINrxNbytes, LIN_BLOCK + 5);
    if (changed(Combo_LINtxNbytes)) Store_LIN_Count(Combo_LINtxNbytes, LIN_BLOCK + 7);
    if (changed(Check_LINenable)) Store_LIN_Flag(0x80, Check_LINenable);
    if (changed(Check_LINmaster)) Store_LIN_Flag(0x01, Check_LINmaster);
    if (changed(Check_LINenhancedChkSum)) Store_LIN_Flag(0x02, Check_LINenhancedChkSum);
    // The Rx ID goes to LIN_BLOCK + 4 and the Tx ID to LIN_BLOCK + 6. An empty field is skipped.
    for (int i = 0; i < 2; ++i)
        if (!std::string(Text_LINidTx(i).Text).empty()) Store_LIN_Hex(Text_LINidTx(i), LIN_BLOCK + 4 + 2 * i);
    for (int i = 0; i < 4; ++i)
        if (!std::string(Text_TXBytes(i).Text).empty()) Store_LIN_Hex(Text_TXBytes(i), LIN_BLOCK + 8 + i);
}

}  // namespace vrx
