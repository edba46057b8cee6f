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
constexpr int APP_TYPE = 0x20, BAUD = 0x38, OPTIONS = 0x39, BASE_ID = 0x40, PERIODS = 0x50, ID_RX = 0x100,
              SET_POINT = 0x288, EXC_MAX = 0x28A, PWM = 0x290;
constexpr uint32_t ODOMETER = 0xF00308, VERSION = 0x808;
}  // namespace

void Form_VCU::Show_Key_State(int input, uint8_t state) {
    const auto colors = Key_State_Colors(state);
    ui::ControlArray<ui::Shape>* rows[] = {&Shape_RealTime, &Shape_ToggleShort, &ShapeToggleLong, &ShapeLongPush, &ShapeDobleClick};
    for (int r = 0; r < 5; ++r) (*rows[r])(input - 1).FillColor = colors[static_cast<size_t>(r)];
}

void Form_VCU::Decripte_Protocole_VCU() {
    const TrameCAN& f = V.P.RX_Frame;
    const int index = VCU_Frame_Index(f, vcuBase_);
    if (index < 0) return;
    V.Frame_Watchdog = 20;
    auto byte = [&](int i) { return f.Data[static_cast<size_t>(i)]; };
    switch (index) {
    case 0:
        for (int k = 0; k < 2; ++k) Show_Key_State(17 + k, byte(6 + k));
        break;
    case 1:
    case 2:
        for (int k = 0; k < 8; ++k) Show_Key_State(k + 1 + (index == 2 ? 8 : 0), byte(k));
        break;
    case 4:
    case 5:
        MSG[index == 4 ? 1 : 2] = f;
        slotSeen_[index == 4 ? 1 : 2] = true;
        break;
    case 3: {
        const bool intel = Check_VCUintel.Value == ui::vbChecked;
        auto word = [&](int i) { return intel ? byte(i + 1) * 256 + byte(i) : byte(i) * 256 + byte(i + 1); };
        TextVCU_VANA(10).Text = std::to_string(word(0));
        TextVCU_VANA(8).Text = std::to_string(word(2));
        TextVCU_VANA(9).Text = std::to_string(word(4));
        TextVCU_VANA(11).Text = std::to_string(byte(6));
        break;
    }
    case 6: {
        for (int k = 0; k < 4; ++k) {
            TextVCU_VirtualRotary(2 * k).Text = std::to_string(byte(k) >> 4);
            TextVCU_VirtualRotary(2 * k + 1).Text = std::to_string(byte(k) & 15);
        }
        const bool encoders = V.P.Img.Image_Param[APP_TYPE].Value == 3;
        if (encoders) {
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
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    P.AppState = 1;
    for (const VCU_Area& a : VCU_Read_Plan()) P.Send_Read(a.address, static_cast<uint32_t>(a.count));
    P.ReadAll_Requested = true;
    V.ReadAll_Marker = 25;
    V.CfgFileLoaded = false;
}

void Form_VCU::Show_Text(ui::TextBox& box, const std::string& text) {
    box.Text = " ";
    box.Text = text;
    filled_.insert(&box);
}

void Form_VCU::Refresh_Value_VCU(bool ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    if (!ReadFromFile && !P.Device_Identified()) {
        P.AppState = V.CfgFileLoaded ? 2 : 3;
        BaseID.BackColor = P.Etat_Color(P.AppState);
        return;
    }
    if (laidOutKind_ != Kind()) Layout_Grids_By_Kind();
    for (int slot = 1; slot <= 2; ++slot)
        for (int k = 1; k <= 4; ++k)
            MSFG_QIXData.TextMatrix(4 * (slot - 1) + k, 1) =
                slotSeen_[static_cast<size_t>(slot)] ? Str(Word(MSG[static_cast<size_t>(slot)], k)) : std::string();

    auto value = [&](int i) { return img.Image_Param[static_cast<size_t>(i)].Value; };
    auto colour = [&] { return P.Etat_Color(P.AppState); };
    auto paint = [&](ui::TextBox& box, const std::string& text) {
        box.Text = text;
        box.BackColor = colour();
        filled_.insert(&box);
    };
    if (img.Mem_Received(VERSION, 2)) {
        const auto& m = img.Image_Memoire;
        paint(TextVCU_VersionApp, Str(m[VERSION].Value) + "." + Str(m[VERSION + 1].Value));
        img.Forget_Mem(VERSION, 2);
    }
    if (img.Params_Received(SET_POINT, 1)) {
        paint(TextVCU_VsetPoint, SetPoint_Text(value(SET_POINT)));
        img.Forget_Params(SET_POINT, 1);
    }
    if (img.Params_Received(EXC_MAX, 1)) {
        paint(TextVCU_ExcMax, ExcMax_Text(value(EXC_MAX)));
        img.Forget_Params(EXC_MAX, 1);
    }
    if (img.Params_Received(PWM, 1)) {
        paint(TextVCU_PWMslowDown, Str(value(PWM)));
        img.Forget_Params(PWM, 1);
    }
    if (img.Params_Received(APP_TYPE, 1)) {
        Show_Text(TextVCU_App, Str(value(APP_TYPE)));
        img.Forget_Params(APP_TYPE, 1);
    }
    if (img.Params_Received(BAUD, 1)) {
        ui::ComboBox& list = V.Form_MainToolBox.Baudrate(1);
        const int code = value(BAUD) & 0x0C;
        list.BackColor = colour();
        list.ListIndex = code == 4 ? 1 : code == 8 ? 2 : code == 12 ? 3 : 0;
        Mark_Known(BAUD, 1);
        img.Forget_Params(BAUD, 1);
    }
    if (img.Params_Received(OPTIONS, 1)) {
        Check_VCU_CANTerminaison.Value = (value(OPTIONS) & 0x02) ? 1 : 0;
        Check_VCUintel.Value = (value(OPTIONS) & 0x01) ? 1 : 0;
        Check_VCU_CANTerminaison.BackColor = colour();
        Check_VCUintel.BackColor = colour();
        filled_.insert(&Check_VCUintel);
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
        vcuBase_ = BaseID.Text;
        img.Forget_Params(BASE_ID, 4);
    }
    if (img.Params_Received(ID_RX, 4)) {
        Show_Text(TextVCU_IDRX, CAN_ID_Bytes_To_Text(value(ID_RX), value(ID_RX + 1), value(ID_RX + 2), value(ID_RX + 3)));
        img.Forget_Params(ID_RX, 4);
    }
    for (int i = 0; i < 7; ++i) {
        if (img.Params_Received(PERIODS + i, 1)) {
            Show_Text(Text_PeriodeCAN(i), Period_Text(value(PERIODS + i)));
            Text_PeriodeCAN(i).BackColor = colour();
            img.Forget_Params(PERIODS + i, 1);
        }
    }
    P.AppState = 0;
    P.Auto_WriteAll();
}

void Form_VCU::WriteAll_VCU(bool SaveFile) {
    Protocol& P = V.P;
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message =
            std::to_string(V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        return;
    }
    // Every field passes its own rule first. A field that was never filled, or
    // whose value does not fit its byte, stops a write to the unit before
    // anything is sent; a file keeps the image's bytes for it.
    struct Field {
        ui::TextBox* box;
        std::string caption;
        uint32_t address;
        bool (*pack)(const std::string&, uint8_t&);
        uint8_t byte = 0;
        bool ok = false;
    };
    std::vector<Field> fields{{&TextVCU_App, "Applicatif", 0xF00000 + APP_TYPE, Plain_To_Byte}};
    for (int i = 0; i < 7; ++i)
        fields.push_back({&Text_PeriodeCAN(i), LabelVCU_Periode(i).Caption, 0xF00000 + PERIODS + static_cast<uint32_t>(i), Period_To_Byte});
    fields.push_back({&TextVCU_VsetPoint, "Set point (V)", 0xF00000 + SET_POINT, SetPoint_To_Byte});
    fields.push_back({&TextVCU_ExcMax, "Exc Max (A)", 0xF00000 + EXC_MAX, ExcMax_To_Byte});
    fields.push_back({&TextVCU_PWMslowDown, "PWM slowDown", 0xF00000 + PWM, Plain_To_Byte});
    std::string problem;
    auto fail = [&problem](const std::string& text) {
        if (problem.empty()) problem = text;
    };
    bool idOk[2] = {false, false};
    ui::TextBox* ids[2] = {&BaseID, &TextVCU_IDRX};
    for (int k = 0; k < 2; ++k) {
        const std::string caption = k == 0 ? "Base ID Tx" : "ID RX";
        if (!filled_.count(ids[k]))
            fail(caption + " was never read from the unit. Use Read All first.");
        else if (ids[k]->raiseValidate())
            fail(caption + " is not a valid CAN identifier.");
        else
            idOk[k] = true;
    }
    for (Field& f : fields) {
        if (!filled_.count(f.box)) {
            fail("\"" + f.caption + "\" was never read from the unit. Use Read All first.");
            continue;
        }
        f.box->raiseValidate();
        f.ok = f.pack(f.box->Text, f.byte);
        if (!f.ok) fail("\"" + f.caption + "\" = " + std::string(f.box->Text) + " does not fit the unit's setting.");
    }
    const bool baudOk = Known(BAUD, 1), optionsOk = filled_.count(&Check_VCUintel) != 0;
    if (!baudOk || !optionsOk) fail("The CAN settings were never read from the unit. Use Read All first.");
    if (!SaveFile && !problem.empty()) return void(Refuse(problem));

    ui::Timer& timer = V.Form_MainToolBox.Timer1();
    timer.Enabled = false;
    Data_Buffer& wb = P.WriteBuffer;
    auto one = [&](uint32_t address, uint8_t b) {
        wb(1) = b;
        P.Send_Write(address, 1, wb, SaveFile);
    };
    auto id = [&](uint32_t address, const ui::TextBox& box) {
        const Data_Buffer bytes = Parse_ID_Text(box.Text);
        for (int i = 1; i <= 4; ++i) wb(i) = bytes(i);
        P.Send_Write(address, 4, wb, SaveFile);
    };
    if (fields[0].ok) one(fields[0].address, fields[0].byte);
    if (baudOk) one(0xF00000 + BAUD, P.Img.Image_Param[BAUD].Value);
    if (optionsOk)
        one(0xF00000 + OPTIONS, static_cast<uint8_t>((Check_VCU_CANTerminaison.Value == ui::vbChecked ? 2 : 0) |
                                                     (Check_VCUintel.Value == ui::vbChecked ? 1 : 0)));
    if (idOk[0]) id(0xF00000 + BASE_ID, BaseID);
    if (idOk[1]) id(0xF00000 + ID_RX, TextVCU_IDRX);
    bool periodsOk = true;
    for (int i = 1; i <= 7; ++i) periodsOk = periodsOk && fields[static_cast<size_t>(i)].ok;
    if (periodsOk) {
        for (int i = 0; i < 7; ++i) wb(i + 1) = fields[static_cast<size_t>(1 + i)].byte;
        P.Send_Write(0xF00000 + PERIODS, 7, wb, SaveFile);
    } else {
        for (int i = 1; i <= 7; ++i)
            if (fields[static_cast<size_t>(i)].ok) one(fields[static_cast<size_t>(i)].address, fields[static_cast<size_t>(i)].byte);
    }
    for (size_t i = 8; i < fields.size(); ++i)
        if (fields[i].ok) one(fields[i].address, fields[i].byte);
    timer.Enabled = true;
    if (P.Device_Identified() && !SaveFile) ReadAll_VCU();
}

void Form_VCU::Bouton_VCU_RAZodo_Click() {
    Protocol& P = V.P;
    if (!P.Device_Identified()) {
        P.Last_Message =
            std::to_string(V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        return;
    }
    const int answer = V.Svc.msg->MsgBox("Reset the odometer to 0? The device restarts afterwards.",
                                         ui::vbOKCancel | ui::vbQuestion, "RAZ Odo");
    P.Last_Message = std::to_string(answer);
    if (answer != ui::vbOK) return;
    for (int i = 1; i <= 4; ++i) P.WriteBuffer(i) = 0;
    P.Send_Write(ODOMETER, 4, P.WriteBuffer, false);
    P.Send_Reset();
}

}  // namespace vrx
