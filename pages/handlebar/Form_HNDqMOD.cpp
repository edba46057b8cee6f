#include "pages/handlebar/Form_HNDqMOD.h"

#include <memory>
#include <string>

#include "protocol/Cells.h"

namespace vrx {

using namespace handlebar;

Form_HNDqMOD::Form_HNDqMOD(Shell& v) : ui::Form(v.Forms, PAGE_HNDQMOD), V(v) {
    Caption = "HND qMOD";
    BorderStyle = 1;
    MaxButton = false;
    fields_ = {&STLdelay, &P2Prampe, &P2Pperiode, &P2Ppwm};
    ui::Label* labels[] = {&Label_STLdelay, &Label_P2Prampe, &Label_P2Pperiode, &Label_P2Ppwm};
    for (int i = 0; i < TIMING_COUNT; ++i) {
        const Timing_Field& f = TIMING_FIELDS[static_cast<size_t>(i)];
        ui::Label& label = *labels[i];
        ui::TextBox& box = Field(i);
        label.Caption = f.Label;
        label.Move(240, 300 + i * 480, 2100, 285);
        box.Move(2400, 270 + i * 480, 1095, 315);
        box.ToolTipText = f.ToolTip;
        box.Alignment = ui::vbRightJustify;
        {
            ++quiet_;  // the design text is no value
            box.Text = "0";
            --quiet_;
        }
        box.onChange([this, i](ui::Origin o) { Field_Change(i, o); });
        box.onValidate([this, i] { Field_Validate(i); });
    }
    onLoad([this] { Form_Load(); });
}

void Form_HNDqMOD::Form_Load() {
    Top = 0;
    if (Left.get() < V.Form_MainToolBox.Width.get()) Left = V.Form_MainToolBox.Width.get();
    Width = 4000;
    Height = 3000;
}

void Form_HNDqMOD::Field_Change(int i, ui::Origin origin) {
    Protocol& P = V.P;
    Field(i).BackColor = P.Etat_Color(P.AppState);
    if (quiet_ == 0 && origin == ui::Origin::User) held_.insert(i);
}

void Form_HNDqMOD::Field_Validate(int i) {
    ui::TextBox& box = Field(i);
    const std::string shown = Timing_Entry(i, box.Text);
    if (box.Text != shown) {
        ++quiet_;
        box.Text = shown;
        --quiet_;
    }
}

void Form_HNDqMOD::ReadAll_HNDqMOD() {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    P.AppState = 1;
    P.ReadAll_Requested = true;
    P.Send_Read(WRITE_LOCK, 1);
    P.Send_Read(USER_NAME, 8);
    P.Send_Read(TIMINGS, TIMING_COUNT);
    V.ReadAll_Marker = 25;
    V.CfgFileLoaded = false;
}

void Form_HNDqMOD::Refresh_Value_HNDqMOD(bool& ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    if (ReadFromFile || P.Device_Identified()) {
        if (img.Params_Received(22, 1)) tb.Set_Bouton_Lock();
        if (img.Params_Received(CAN_SETTINGS_CELL, 1)) {
            tb.Baudrate(1).BackColor = P.Etat_Color(P.AppState);
            tb.Baudrate(1).ListIndex = Baud_List_Index(img.Image_Param[CAN_SETTINGS_CELL].Value);
            img.Forget_Params(CAN_SETTINGS_CELL, 1);
        }
        if (img.Params_Received(0x18, 8)) {
            bool blank = false;
            for (int c = 0x18; c < 0x20; ++c) blank = blank || img.Image_Param[static_cast<size_t>(c)].Value == 0xFF;
            tb.DeviceName.BackColor = P.Etat_Color(P.AppState);
            tb.DeviceName.Text = " ";
            const std::string name = Get_Param_Text(img, 0x18, 8);
            tb.DeviceName.Text = blank ? std::string("??") : name;
            img.Forget_Params(0x18, 8);
        }
        for (int i = 0; i < TIMING_COUNT; ++i) {
            const int cell = 0x22 + i;
            if (!img.Params_Received(cell, 1)) continue;
            ui::TextBox& box = Field(i);
            box.Text = " ";
            box.Text = std::to_string(img.Image_Param[static_cast<size_t>(cell)].Value);
            held_.insert(i);
            img.Forget_Params(cell, 1);
        }
    }
    P.AppState = 0;
    P.Auto_WriteAll();
}

void Form_HNDqMOD::WriteAll_HNDqMOD(bool& SaveFile) {
    Protocol& P = V.P;
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message = std::to_string(
            V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        return;
    }
    // Only values read, loaded or typed are written. A file keeps what the
    // image holds for a field that has none; the unit gets nothing at all.
    std::string blank;
    for (int i = 0; i < TIMING_COUNT; ++i)
        if (!Holds_Value(i)) blank += std::string(blank.empty() ? "" : ", ") + TIMING_FIELDS[static_cast<size_t>(i)].Label;
    if (!blank.empty() && !SaveFile) {
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox(
            "Nothing written: no value read from the device, loaded from a file or typed for " + blank + ".",
            ui::vbExclamation, "Cde not valid"));
        return;
    }
    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    timer1.Enabled = false;
    for (int i = 0; i < TIMING_COUNT; ++i) {
        if (!Holds_Value(i)) {
            P.WriteBuffer(i + 1) = P.Img.Image_Param[static_cast<size_t>(0x22 + i)].Value;
            continue;
        }
        Field_Validate(i);  // the field's own rule, so nothing wraps
        P.WriteBuffer(i + 1) = Timing_Byte(i, Field(i).Text);
    }
    P.Send_Write(TIMINGS, TIMING_COUNT, P.WriteBuffer, SaveFile);
    timer1.Enabled = true;
    if (P.Device_Identified() && !SaveFile) ReadAll_HNDqMOD();
}

void Register_Handlebar_Page(Shell& v) {
    v.Pages.Register(PAGE_HNDQMOD, [&v] { return std::make_unique<Form_HNDqMOD>(v); });
}

}  // namespace vrx
