// Form_VCU for the vehicle control unit (kind 16): its live frames, Read All,
// the painting of its settings, Write All and the odometer reset.
#include <string>

#include "pages/vcu/Form_VCU.h"
#include "pages/vcu/VcuLogic.h"
#include "protocol/Cells.h"
#include "protocol/Fields.h"

namespace vrx {

using namespace vcu;

namespace {
// Cell indices in the parameter image. Write All sends each at 0xF00000 plus the cell, so PERIODS
// covers the seven cells 0x50 to 0x56, and BASE_ID and ID_RX each cover four.
constexpr int APP_TYPE = 0x20, BAUD = 0x38, OPTIONS = 0x39, BASE_ID = 0x40, PERIODS = 0x50, ID_RX = 0x100,
              SET_POINT = 0x288, EXC_MAX = 0x28A, PWM = 0x290;
// ODOMETER is a full write address, 0xF00000 plus 0x308. VERSION is an index into the memory
// image, where two cells are read as major and minor.
constexpr uint32_t ODOMETER = 0xF00308, VERSION = 0x808;
}  // namespace

// Paints column input-1 of the five shape rows with the five colours Key_State_Colors gives for
// the state, in row order. The input is 1-based.
void Form_VCU::Show_Key_State(int input, uint8_t state) {
    const auto colors = Key_State_Colors(state);
    ui::ControlArray<ui::Shape>* rows[] = {&Shape_RealTime, &Shape_ToggleShort, &ShapeToggleLong, &ShapeLongPush, &ShapeDobleClick};
    for (int r = 0; r < 5; ++r) (*rows[r])(input - 1).FillColor = colors[static_cast<size_t>(r)];
}

void Form_VCU::Decripte_Protocole_VCU() {
    const TrameCAN& f = V.P.RX_Frame;
    // The frame is matched against the base ID text in vcuBase_. A negative index is a frame of no
    // concern to this unit, so it does not refresh the watchdog.
    const int index = VCU_Frame_Index(f, vcuBase_);
    if (index < 0) return;
    V.Frame_Watchdog = 20;
    auto byte = [&](int i) { return f.Data[static_cast<size_t>(i)]; };
    switch (index) {
    case 0:
        // Frame 0 carries only inputs 17 and 18, in bytes 6 and 7.
        for (int k = 0; k < 2; ++k) Show_Key_State(17 + k, byte(6 + k));
        break;
    case 1:
    case 2:
        // Frames 1 and 2 carry eight inputs each. For example, byte 3 of frame 2 is input 3+1+8 =
        // 12.
        for (int k = 0; k < 8; ++k) Show_Key_State(k + 1 + (index == 2 ? 8 : 0), byte(k));
        break;
    case 4:
    case 5:
        // Frames 4 and 5 are kept whole in MSG slots 1 and 2 and flagged as seen.
        // Refresh_Value_VCU later shows their words in the grid.
        MSG[index == 4 ? 1 : 2] = f;
        slotSeen_[index == 4 ? 1 : 2] = true;
        break;
    case 3: {
        const bool intel = Check_VCUintel.Value == ui::vbChecked;
        // The byte order follows the Intel box. Bytes 0x12, 0x34 give 0x3412 = 13330 when it is
        // checked, and 0x1234 = 4660 when it is not.
        auto word = [&](int i) { return intel ? byte(i + 1) * 256 + byte(i) : byte(i) * 256 + byte(i + 1); };
        // Boxes 10, 8 and 9 show the words at bytes 0, 2 and 4. Box 11 shows byte 6 alone.
        TextVCU_VANA(10).Text = std::to_string(word(0));
        TextVCU_VANA(8).Text = std::to_string(word(2));
        TextVCU_VANA(9).Text = std::to_string(word(4));
        TextVCU_VANA(11).Text = std::to_string(byte(6));
        break;
    }
    case 6: {
        for (int k = 0; k < 4; ++k) {
            // Each of bytes 0 to 3 is split into nibbles. Byte 0xA5 shows 10 in box 2k and 5 in
            // box 2k+1.
            TextVCU_VirtualRotary(2 * k).Text = std::to_string(byte(k) >> 4);
            TextVCU_VirtualRotary(2 * k + 1).Text = std::to_string(byte(k) & 15);
        }
        // With application type 3, the same four bytes are also shown as two big-endian 16-bit
        // counts, whatever the Intel box says.
        const bool encoders = V.P.Img.Image_Param[APP_TYPE].Value == 3;
        if (encoders) {
            // Visibility is only changed when it differs, and the left label stands for all four
            // controls.
            if (!LabelVCU_EncoderLeft.Visible)
                for (ui::Control* c : std::initializer_list<ui::Control*>{&LabelVCU_EncoderLeft, &LabelVCU_EncoderRight,
                                                                         &TextVCU_EncoderLeft, &TextVCU_EncoderRight})
                    c->Visible = true;
            TextVCU_EncoderLeft.Text = Str(byte(0) * 256 + byte(1));
            TextVCU_EncoderRight.Text = Str(byte(2) * 256 + byte(3));
        } else if (LabelVCU_EncoderLeft.Visible) {
            for (ui::Control* c : std::initializer_list<ui::Control*>{&LabelVCU_EncoderLeft, &LabelVCU_EncoderRight,
                                                                     &TextVCU_EncoderLeft, &TextVCU_EncoderRight})
                c->Visible = false;
        }
        break;
    }
    default: break;
    }
}

void Form_VCU::ReadAll_VCU() {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        // The message box answer is kept in Last_Message, and nothing is requested.
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    // AppState stays 1 while the reads are out, and its colour is used for what gets painted.
    // Refresh_Value_VCU sets it back to 0.
    P.AppState = 1;
    // One read request is sent for each area of the read plan, with its address and count.
    for (const VCU_Area& a : VCU_Read_Plan()) P.Send_Read(a.address, static_cast<uint32_t>(a.count));
    P.ReadAll_Requested = true;
    V.ReadAll_Marker = 25;
    // Cleared, so that a later Refresh_Value_VCU without an identified device picks state 3 rather
    // than 2.
    V.CfgFileLoaded = false;
}

// A blank is set first, so the text is assigned a new value even when the new text equals the old
// one.
void Form_VCU::Show_Text(ui::TextBox& box, const std::string& text) {
    box.Text = " ";
    box.Text = text;
}

// ---- The unit's settings fields ----

std::vector<Form_VCU::Unit_Field> Form_VCU::Unit_Fields() {
    // The order is relied on by WriteAll_VCU: entry 0 is the application type, entries 1 to 7 are
    // the periods, and entries 8 onward are written one by one.
    std::vector<Unit_Field> f{{&TextVCU_App, "Applicatif", APP_TYPE, Unit_Scale::Plain}};
    static const char* const PERIODS_CAPTIONS[] = {"Periode msg Misc",    "Periode msg DIN1-8", "Periode msg DIN9-16",
                                                   "Periode msg Vref",    "Periode msg Vana1-4", "Periode msg Vana5-8",
                                                   "Periode msg Virt.Rot"};
    for (int i = 0; i < 7; ++i) f.push_back({&Text_PeriodeCAN(i), PERIODS_CAPTIONS[i], PERIODS + i, Unit_Scale::Period});
    f.push_back({&TextVCU_VsetPoint, "Set point (V)", SET_POINT, Unit_Scale::SetPoint});
    f.push_back({&TextVCU_ExcMax, "Exc Max (A)", EXC_MAX, Unit_Scale::ExcMax});
    // The trailing true is the pwm flag that Unit_Range receives for this field.
    f.push_back({&TextVCU_PWMslowDown, "PWM slowDown", PWM, Unit_Scale::Plain, true});
    return f;
}

// Records the cells the field was painted from and drops it from edited_, so Write All treats it
// as untouched until it is edited again.
void Form_VCU::Painted_Unit(ui::Control& field, int cell, int count) {
    V.P.Img.Sources.Painted(field, V.P.Img, cell, count);
    edited_.erase(&field);
}

// With no last good value, the box gets empty text and keeps its colour. That value is stored, so
// a later restore gives the same result.
void Form_VCU::Restore_Field(ui::TextBox& box) {
    const auto it = lastGood_.find(&box);
    const Shown_Value before = it != lastGood_.end() ? it->second : Shown_Value{"", box.BackColor};
    box.Text = before.text;
    box.BackColor = before.colour;
    lastGood_[&box] = before;
}

// Enter (or leaving the field): a typed value is checked against the field's
// range. Not a number: refused, the field shows its previous value again; out
// of range: clamped, shown and said. Nothing is sent before Write All.
void Form_VCU::Enter_Unit_Field(const Unit_Field& f) {
    ui::TextBox& box = *f.box;
    // A typed text is checked whatever it shows, the painted text included.
    Field_Sources& src = V.P.Img.Sources;
    // Only a pending entry is checked. Take_Entry consumes it, so a second Enter on unchanged text
    // checks nothing.
    if (!src.Entry_Pending(box)) return;
    src.Take_Entry(box);
    const std::string typed = box.Text;
    const Entry_Result r = Check_Entry(f.caption, typed, Unit_Range(f.scale, f.pwm), true);
    Tell_Entry(r, f.caption, *V.Svc.msg);
    // A refused entry brings back the previous text and colour, and the sources are told of the
    // refusal.
    if (!r.Ok()) {
        Restore_Field(box);
        V.P.Img.Sources.Refused(box);
        return;
    }
    // The shown text can differ from the typed one, for example after clamping. It becomes the
    // last good value that a later refusal restores.
    const std::string shown = Unit_Entry_Text(f.scale, r.Value, typed, r.Status == Entry_Status::Clamped);
    if (shown != typed) box.Text = shown;
    lastGood_[&box] = {shown, box.BackColor};
}

void Form_VCU::Forget_Unit_Fields() {
    edited_.clear();
    lastGood_.clear();
    // Nothing of the previous unit is shown as this one's until it is read.
    painting_ = true;
    for (const Unit_Field& f : Unit_Fields()) f.box->Text = "";
    BaseID.Text = "0x000";
    TextVCU_IDRX.Text = "";
    TextVCU_VersionApp.Text = "";
    Check_VCU_CANTerminaison.Value = 0;
    Check_VCUintel.Value = 0;
    painting_ = false;
    // Live frames are matched against 0x000 until the unit's base ID is read again.
    vcuBase_ = "0x000";
    lastGood_.clear();
}

namespace {
// Check_CAN_ID without its message boxes: whether it had something to say.
struct Quiet_Box : ui::MessageBoxService {
    // Counts the messages Check_CAN_ID would have shown, and always answers OK.
    int said = 0;
    int MsgBox(const std::string&, int, const std::string&) override {
        ++said;
        return ui::vbOK;
    }
};
}  // namespace

// Write All's byte for one of the unit's numeric fields: the painted byte when
// untouched, the typed value when edited (refused when it is no number of the
// field's range); nothing for a field never read (refused on the bus, the
// image's byte kept in a file).
std::optional<uint8_t> Form_VCU::Unit_Field_Byte(const Unit_Field& f, Write_Refusals& refusals, bool SaveFile) {
    const Field_Sources& src = V.P.Img.Sources;
    // An untouched field painted from exactly one byte gives that byte back, and its text is not
    // parsed.
    if (const auto* b = src.Untouched(*f.box); b && b->size() == 1) return (*b)[0];
    // A field neither painted nor edited is refused on the bus. When saving a file it only yields
    // nothing, so its cell is skipped.
    if (!src.Has(*f.box) && !edited_.count(f.box)) {
        if (!SaveFile) refusals.Add(f.caption, "never read from the unit. Use Read All first.");
        return std::nullopt;
    }
    const Entry_Range range = Unit_Range(f.scale, f.pwm);
    const Entry_Result r = Check_Entry(f.caption, f.box->Text, range);
    uint8_t byte = 0;
    // A value can pass the range check and still fail conversion. It gets the same refusal.
    if (!r.Ok() || !Unit_Value_To_Byte(f.scale, r.Value, byte)) {
        refusals.Add(f.caption, "\"" + std::string(f.box->Text) + "\" is not a number " + Range_Text(range) + ".");
        return std::nullopt;
    }
    return byte;
}

std::optional<std::vector<uint8_t>> Form_VCU::Unit_ID_Bytes(ui::TextBox& box, const std::string& caption,
                                                           Write_Refusals& refusals, bool SaveFile) {
    const Field_Sources& src = V.P.Img.Sources;
    // An untouched ID painted from four bytes is written back exactly as read.
    if (const auto* b = src.Untouched(box); b && b->size() == 4) return *b;
    if (!src.Has(box) && !edited_.count(&box)) {
        if (!SaveFile) refusals.Add(caption, "never read from the unit. Use Read All first.");
        return std::nullopt;
    }
    Quiet_Box quiet;
    std::string normalised;
    const std::string text = box.Text;
    // Blank text, a failed check or any message the check would have shown all refuse the field.
    if (text.find_first_not_of(" \t") == std::string::npos || !Check_CAN_ID(text, normalised, quiet) || quiet.said) {
        refusals.Add(caption, "\"" + text + "\" is not a CAN identifier (0x000 to 0x7FF, or up to 0x1FFFFFFF).");
        return std::nullopt;
    }
    const Data_Buffer bytes = Parse_ID_Text(normalised);
    // The parsed buffer is 1-based, so its bytes 1 to 4 are the four cells.
    return std::vector<uint8_t>{bytes(1), bytes(2), bytes(3), bytes(4)};
}

void Form_VCU::Refresh_Value_VCU(bool ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    // Without an identified device and no file, only the state colour of BaseID changes: 2 if a
    // configuration file was loaded, 3 otherwise.
    if (!ReadFromFile && !P.Device_Identified()) {
        P.AppState = V.CfgFileLoaded ? 2 : 3;
        BaseID.BackColor = P.Etat_Color(P.AppState);
        return;
    }
    // The grids are laid out again only when the device kind differs from the last layout.
    if (laidOutKind_ != Kind()) Layout_Grids_By_Kind();
    // Slot 1 fills grid rows 1 to 4 and slot 2 fills rows 5 to 8. A slot never seen shows empty
    // cells.
    for (int slot = 1; slot <= 2; ++slot)
        for (int k = 1; k <= 4; ++k)
            MSFG_QIXData.TextMatrix(4 * (slot - 1) + k, 1) =
                slotSeen_[static_cast<size_t>(slot)] ? Str(Word(MSG[static_cast<size_t>(slot)], k)) : std::string();

    auto value = [&](int i) { return img.Image_Param[static_cast<size_t>(i)].Value; };
    auto colour = [&] { return P.Etat_Color(P.AppState); };
    auto paint = [&](ui::TextBox& box, const std::string& text) {
        box.Text = text;
        box.BackColor = colour();
        lastGood_[&box] = {text, box.BackColor};
    };
    // Cells 0x808 and 0x809 give a text such as "2.5". They are then forgotten, so the version is
    // painted once for each reception.
    if (img.Mem_Received(VERSION, 2)) {
        const auto& m = img.Image_Memoire;
        paint(TextVCU_VersionApp, Str(m[VERSION].Value) + "." + Str(m[VERSION + 1].Value));
        img.Forget_Mem(VERSION, 2);
    }
    for (const Unit_Field& f : Unit_Fields()) {
        if (!img.Params_Received(f.cell, 1)) continue;
        // The periods and the application type go through Show_Text, so their text is blanked
        // first. The other fields are painted directly.
        if (f.scale == Unit_Scale::Period || f.box == &TextVCU_App) {
            Show_Text(*f.box, Unit_Byte_Text(f.scale, value(f.cell)));
            f.box->BackColor = colour();
            lastGood_[f.box] = {f.box->Text, f.box->BackColor};
        } else {
            paint(*f.box, Unit_Byte_Text(f.scale, value(f.cell)));
        }
        Painted_Unit(*f.box, f.cell, 1);
        // Forgetting the cell means each received answer is painted only once.
        img.Forget_Params(f.cell, 1);
    }
    if (img.Params_Received(BAUD, 1)) {
        ui::ComboBox& list = V.Form_MainToolBox.Baudrate(1);
        // Bits 2 and 3 pick the list entry: 0x04 gives 1, 0x08 gives 2, 0x0C gives 3, anything
        // else 0. For example, 0x2D & 0x0C = 0x0C gives entry 3.
        const int code = value(BAUD) & 0x0C;
        list.BackColor = colour();
        list.ListIndex = code == 4 ? 1 : code == 8 ? 2 : code == 12 ? 3 : 0;
        V.Form_MainToolBox.CAN_Settings_Painted(BAUD);
        Mark_Known(BAUD, 1);
        img.Forget_Params(BAUD, 1);
    }
    if (img.Params_Received(OPTIONS, 1)) {
        painting_ = true;
        // Bit 1 is the termination and bit 0 is Intel order, so 0x03 checks both boxes.
        Check_VCU_CANTerminaison.Value = (value(OPTIONS) & 0x02) ? 1 : 0;
        Check_VCUintel.Value = (value(OPTIONS) & 0x01) ? 1 : 0;
        painting_ = false;
        Check_VCU_CANTerminaison.BackColor = colour();
        Check_VCUintel.BackColor = colour();
        Painted_Unit(Check_VCU_CANTerminaison, OPTIONS, 1);
        Painted_Unit(Check_VCUintel, OPTIONS, 1);
        img.Forget_Params(OPTIONS, 1);
    }
    if (img.Params_Received(DEVICE_NAME, 8)) {
        bool erased = false;
        for (int i = 0; i < 8; ++i) erased = erased || value(DEVICE_NAME + i) == 0xFF;
        ui::TextBox& name = V.Form_MainToolBox.DeviceName;
        name.Text = Get_Param_Text(img, DEVICE_NAME, 8);
        if (erased) {
            name.BackColor = P.Etat_Color(0);
            name.Text = "??";
        }
    }
    if (img.Params_Received(22, 1)) V.Form_MainToolBox.Set_Bouton_Lock();
    if (img.Params_Received(BASE_ID, 4)) {
        Show_Text(BaseID, CAN_ID_Bytes_To_Text(value(BASE_ID), value(BASE_ID + 1), value(BASE_ID + 2), value(BASE_ID + 3)));
        // From here on, Decripte_Protocole_VCU matches live frames against the base ID just read.
        vcuBase_ = BaseID.Text;
        Painted_Unit(BaseID, BASE_ID, 4);
        img.Forget_Params(BASE_ID, 4);
    }
    if (img.Params_Received(ID_RX, 4)) {
        Show_Text(TextVCU_IDRX, CAN_ID_Bytes_To_Text(value(ID_RX), value(ID_RX + 1), value(ID_RX + 2), value(ID_RX + 3)));
        Painted_Unit(TextVCU_IDRX, ID_RX, 4);
        img.Forget_Params(ID_RX, 4);
    }
    P.AppState = 0;
    P.Auto_WriteAll();
}

void Form_VCU::WriteAll_VCU(bool SaveFile) {
    Protocol& P = V.P;
    // A write to the bus needs an identified device. A file save goes ahead without one.
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message =
            std::to_string(V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        P.Write_Refused = true;
        return;
    }
    // An untouched field writes back the bytes it was painted from; an edited
    // one its typed value, when that is a number of its range. A field never
    // read refuses a write to the unit (a file keeps the image's byte for it).
    // Any refusal names every refused field at once, and nothing is written.
    Write_Refusals refusals;
    const std::vector<Unit_Field> fields = Unit_Fields();
    std::vector<std::optional<uint8_t>> bytes;
    // bytes runs parallel to fields, one entry per field, empty where that field gives nothing.
    for (const Unit_Field& f : fields) bytes.push_back(Unit_Field_Byte(f, refusals, SaveFile));
    const auto baseId = Unit_ID_Bytes(BaseID, "Base ID Tx", refusals, SaveFile);
    const auto rxId = Unit_ID_Bytes(TextVCU_IDRX, "ID RX", refusals, SaveFile);

    const Field_Sources& src = P.Img.Sources;
    std::optional<uint8_t> options;
    const bool termination = Check_VCU_CANTerminaison.Value == ui::vbChecked, intel = Check_VCUintel.Value == ui::vbChecked;
    // The painted options byte is written back unchanged while both boxes are untouched. Otherwise
    // the two box states are merged into it. A file with an edited box uses the image's byte. A
    // bus write with nothing read is refused.
    const Field_Sources::Source* held = src.Find(Check_VCUintel);
    if (held && held->Bytes.size() == 1 && src.Untouched(Check_VCUintel) && src.Untouched(Check_VCU_CANTerminaison))
        options = held->Bytes[0];
    else if (held && held->Bytes.size() == 1)
        options = Unit_Options_Byte(held->Bytes[0], termination, intel);
    else if (SaveFile && (edited_.count(&Check_VCUintel) || edited_.count(&Check_VCU_CANTerminaison)))
        options = Unit_Options_Byte(P.Img.Image_Param[OPTIONS].Value, termination, intel);
    else if (!SaveFile)
        refusals.Add("120R on CAN / Intel (little-endian)", "never read from the unit. Use Read All first.");
    // The baud rate is written back from the image byte only once it is known.
    const bool baudOk = Known(BAUD, 1);
    if (!baudOk && !SaveFile) refusals.Add("Baudrate", "never read from the unit. Use Read All first.");
    // Every refusal collected above is shown together, and then nothing at all is written.
    if (refusals.Refuse(*V.Svc.msg)) {
        P.Write_Refused = true;
        return;
    }

    ui::Timer& timer = V.Form_MainToolBox.Timer1();
    // Timer1 is stopped while the blocks are queued and started again once they are.
    timer.Enabled = false;
    Data_Buffer& wb = P.WriteBuffer;
    // Copies the bytes into WriteBuffer from index 1 and sends them to 0xF00000 plus the cell. For
    // example, PERIODS goes to 0xF00050 with a count of 7.
    auto block = [&](int cell, const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < b.size(); ++i) wb(static_cast<int>(i) + 1) = b[i];
        P.Send_Write(0xF00000u + static_cast<uint32_t>(cell), static_cast<int>(b.size()), wb, SaveFile);
    };
    if (bytes[0]) block(APP_TYPE, {*bytes[0]});
    if (baudOk) block(BAUD, {P.Img.Image_Param[BAUD].Value});
    if (options) block(OPTIONS, {*options});
    if (baseId) block(BASE_ID, *baseId);
    if (rxId) block(ID_RX, *rxId);
    // The seven periods go as one block only when every one of them has a byte. Otherwise each one
    // is sent alone.
    bool periodsOk = true;
    for (int i = 1; i <= 7; ++i) periodsOk = periodsOk && bytes[static_cast<size_t>(i)].has_value();
    if (periodsOk) {
        std::vector<uint8_t> periods;
        for (int i = 1; i <= 7; ++i) periods.push_back(*bytes[static_cast<size_t>(i)]);
        block(PERIODS, periods);
    } else {
        for (int i = 1; i <= 7; ++i)
            if (bytes[static_cast<size_t>(i)]) block(fields[static_cast<size_t>(i)].cell, {*bytes[static_cast<size_t>(i)]});
    }
    // Set point, Exc Max and PWM are sent one cell at a time.
    for (size_t i = 8; i < fields.size(); ++i)
        if (bytes[i]) block(fields[i].cell, {*bytes[i]});
    timer.Enabled = true;
    // After a bus write, Read All reads everything again, so the screen shows what the unit now
    // holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_VCU();
}

void Form_VCU::Bouton_VCU_RAZodo_Click() {
    Protocol& P = V.P;
    if (!P.Device_Identified()) {
        P.Last_Message =
            std::to_string(V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        return;
    }
    // A locked device refuses the reset before the question is asked.
    if (P.Refused_While_Locked("the odometer")) return;  // nor is the device restarted
    const int answer = V.Svc.msg->MsgBox("Reset the odometer to 0? The device restarts afterwards.",
                                         ui::vbOKCancel | ui::vbQuestion, "RAZ Odo");
    P.Last_Message = std::to_string(answer);
    if (answer != ui::vbOK) return;
    // Four zero bytes are written at the odometer address, and then the device is restarted.
    for (int i = 1; i <= 4; ++i) P.WriteBuffer(i) = 0;
    P.Send_Write(ODOMETER, 4, P.WriteBuffer, false);
    P.Send_Reset();
}

}  // namespace vrx
