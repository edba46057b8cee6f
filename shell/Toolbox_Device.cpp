// The toolbox's controls that act on the selected device itself: its bit rate,
// termination and automatic bit rate, user name, write lock, reset and the
// start of a firmware upgrade.
#include <string>

#include "protocol/Fields.h"
#include "shell/Pages.h"
#include "protocol/Text.h"
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr uint32_t ORANGE = 0x0080FF;
constexpr uint32_t CAN_SETTINGS_QIX = 0xF00017;   // bits 2..3 bit rate, bit 0 termination, bit 1 auto
constexpr uint32_t CAN_SETTINGS_OTHER = 0xF00038;
constexpr uint32_t DEVICE_NAME = 0xF00018;
// The other kinds take a new bit rate from the toolbox, outside factory mode,
// when bit 5 of this byte (as the device holds it) is set.
constexpr int RATE_RULE_CELL = 0x39;
constexpr uint8_t RATE_FROM_TOOLBOX = 0x20;
constexpr const char* NEVER_READ_TEXT =
    "The CAN settings of the device were never read: the bit rate is not written. Use Read All first.";
}  // namespace

void Form_MainToolBox::Baudrate_Change(int Index) {
    if (Index == 1) Baudrate(1).BackColor = V.P.Etat_Color(V.P.AppState);
}

void Form_MainToolBox::Baudrate_Click(int Index) {
    ui::ComboBox& box = Baudrate(Index);
    if (box.ListIndex >= 0 && std::string(box.Text) != box.List(box.ListIndex)) box.Text = box.List(box.ListIndex);
    if (Index != 1) return;

    Protocol& P = V.P;
    const bool qix = TypeQIX();
    int answer = 0;
    if (P.Device_Identified() && P.AppState == 0)
        answer = V.Svc.msg->MsgBox(
            "Change baudrate can generate trouble on the bus. Make sure that device is alone. Laptop baudrate must also be change.",
            ui::vbOKCancel, "Warning");
    if (answer == ui::vbCancel) {
        if (P.Device_Identified()) P.Send_Read(qix || P.DeviceKind == 20 ? CAN_SETTINGS_QIX : CAN_SETTINGS_OTHER, 1);
        return;
    }

    box.BackColor = P.Etat_Color(P.AppState);
    if (P.DeviceKind == 20 || V.FileDeviceKind == 20) {
        // The distribution module keeps its code 0..3 in the CAN settings cell.
        static const char* RATES[4] = {"1000", "500", "250", "125"};
        int rate = -1;
        for (int i = 0; i < 4; ++i)
            if (std::string(box.Text) == RATES[i]) rate = i;
        if (rate < 0) {
            const uint8_t kept = P.Img.Image_Param[23].Value;
            V.Form_Erreur.Add_Text_Erreur("Device baudrate \"" + std::string(box.Text) + "\" unknown: the device keeps its code " +
                                          std::to_string(kept));
            if (kept > 3) return;
            rate = kept;
        }
        if (box.BackColor == COLOR_EDITED && P.Device_Identified() && V.AutoSend) {
            if (P.Refused_While_Locked("the CAN settings")) return;
            P.WriteBuffer(1) = static_cast<uint8_t>(rate);
            P.Send_Write(CAN_SETTINGS_QIX, 1, P.WriteBuffer, false);
            BoutonAsk4Reset.BackColor = ORANGE;
        }
        return;
    }
    const std::string text = box.Text;
    uint8_t code = 0;
    if (text == "1000")
        code = 0;
    else if (text == "500")
        code = 4;
    else if (text == "250")
        code = 8;
    else if (text == "125")
        code = 12;
    else
        box.Text = "1000";
    const uint8_t fileKind = V.FileDeviceKind;
    CheckQIX_CANterm.Visible = P.DeviceKind == 18 || P.DeviceKind == 19 || fileKind == 18 || fileKind == 19;
    CheckQIX_AutoBaudRate.Visible = Auto_Bit_Rate_Shown();
    if (box.BackColor == COLOR_EDITED && P.Device_Identified() && V.AutoSend) {
        // The input modules take the rate from here at once; the other kinds in
        // factory mode, or when their byte 0x39 as they hold it says so. The
        // power boxes' Write All writes the rate the list shows in any case.
        const bool byWriteAll = !qix && Kind_Write_All_Sends_Device_Rate(P.DeviceKind);
        bool now = qix || V.MDIForm1.MasterMode;
        if (!now) {
            if (const std::optional<uint8_t> mode = P.Img.Param_From_Device(RATE_RULE_CELL))
                now = (*mode & RATE_FROM_TOOLBOX) != 0;
            else if (!byWriteAll)
                return Rate_Not_Written(NEVER_READ_TEXT);
        }
        if (now) {
            if (P.Refused_While_Locked("the CAN settings")) return;
            const std::optional<uint8_t> byte = CAN_Settings_To_Write(code, qix);
            if (!byte) {
                // Its other bits are unknown: writing the rate alone would clear them.
                V.Svc.msg->MsgBox(NEVER_READ_TEXT, ui::vbExclamation, "Device baudrate");
                return;
            }
            P.WriteBuffer(1) = *byte;
            P.Send_Write(qix ? CAN_SETTINGS_QIX : CAN_SETTINGS_OTHER, 1, P.WriteBuffer, false);
            CAN_Settings_Written(*byte);
        } else if (!byWriteAll) {
            return Rate_Not_Written(
                "The bit rate is not written: this device takes a new bit rate from the toolbox only in factory mode, "
                "or when bit 5 of its parameter 0xF00039 is set.");
        }
        BoutonAsk4Reset.BackColor = ORANGE;
    }
}

void Form_MainToolBox::Rate_Not_Written(const std::string& why) {
    V.Svc.msg->MsgBox(why, ui::vbExclamation, "Device baudrate");
    // The list shows the device's rate again, as painted.
    ui::ComboBox& box = Baudrate(1);
    if (const std::optional<uint8_t> held = CAN_Settings_Held()) {
        const int index = (*held & 0x0C) / 4;
        if (index < box.ListCount()) {
            box.ListIndex.setNoEvent(index);
            box.Text.setNoEvent(box.List(index));
        }
    }
    box.BackColor = V.P.Etat_Color(1);
}

std::optional<uint8_t> Form_MainToolBox::CAN_Settings_Held() const {
    const Field_Sources::Source* read = V.P.Img.Sources.Find(Baudrate(1));
    if (!read || read->Bytes.size() != 1) return std::nullopt;
    return read->Bytes[0];
}

void Form_MainToolBox::CAN_Settings_Written(uint8_t byte) {
    // The device holds it now: a later write from here starts from it.
    V.P.Img.Sources.Painted(Baudrate(1), Field_Sources::Shown(Baudrate(1)), {byte});
}

std::optional<uint8_t> Form_MainToolBox::CAN_Settings_To_Write(uint8_t rateCode, bool qix) const {
    const std::optional<uint8_t> held = CAN_Settings_Held();
    if (!held) return std::nullopt;
    uint8_t shown = 0x0C, value = rateCode & 0x0C;
    if (CheckQIX_AutoBaudRate.Visible) {
        shown |= 0x02;
        if (CheckQIX_AutoBaudRate.Value == ui::vbChecked) value |= 0x02;
    }
    if (qix && CheckQIX_CANterm.Visible) {
        shown |= 0x01;
        if (CheckQIX_CANterm.Value == ui::vbChecked) value |= 0x01;
    }
    return static_cast<uint8_t>((*held & ~shown) | value);
}

void Form_MainToolBox::CAN_Settings_Painted(int cell) {
    Images& img = V.P.Img;
    img.Sources.Painted(Baudrate(1), img, cell, 1);
}

bool Form_MainToolBox::Auto_Bit_Rate_Shown() const {
    const bool lambda = V.P.DeviceKind == 14 || V.FileDeviceKind == 14;
    return TypeQIX() || (lambda && V.MDIForm1.MasterMode);
}

void Form_MainToolBox::CheckQIX_AutoBaudRate_Click() {
    Protocol& P = V.P;
    CheckQIX_AutoBaudRate.BackColor = P.Etat_Color(P.AppState);
    if (CheckQIX_AutoBaudRate.Value == ui::vbChecked && (P.DeviceKind == 14 || V.FileDeviceKind == 14)) {
        bool refuse = !V.MDIForm1.MasterMode;
        if (!refuse && P.Img.Image_Param[8].Value == 3 && P.Img.Image_Param[9].Value < 11) {
            V.Svc.msg->MsgBox("Firmware must be at least 3.11 for this option", ui::vbCritical);
            refuse = true;
        }
        if (refuse) {
            // Nothing changes on the device: the box shows its bit clear again.
            CheckQIX_AutoBaudRate.Value.setNoEvent(ui::vbUnchecked);
            return;
        }
    }
    Set_CAN_Settings_Bit(CheckQIX_AutoBaudRate, 0x02);
}

void Form_MainToolBox::CheckQIX_CANterm_Click() {
    CheckQIX_CANterm.BackColor = V.P.Etat_Color(V.P.AppState);
    Set_CAN_Settings_Bit(CheckQIX_CANterm, 0x01);
}

void Form_MainToolBox::Set_CAN_Settings_Bit(ui::CheckBox& box, uint8_t bit) {
    Protocol& P = V.P;
    const bool on = box.Value == ui::vbChecked;
    // The byte that holds the bit: the input modules' CAN settings byte; the
    // lambda controller keeps its automatic bit rate in its own (0x38).
    const uint8_t kind = P.DeviceKind, fileKind = V.FileDeviceKind;
    int cell = -1;
    if (TypeQIX())
        cell = 0x17;
    else if (bit == 0x02 && (kind == 14 || fileKind == 14))
        cell = 0x38;
    auto put_back = [&box, on] { box.Value.setNoEvent(on ? ui::vbUnchecked : ui::vbChecked); };
    if (!P.Device_Identified()) {
        // A configuration shown without a device: the image it is saved from takes the bit.
        if (cell >= 0) {
            Image_Cell& c = P.Img.Image_Param[static_cast<size_t>(cell)];
            c.Value = static_cast<uint8_t>((c.Value & ~bit) | (on ? bit : 0));
        }
        return;
    }
    if (P.AppState != 0) return;  // a page painting the box from the byte
    if (cell < 0) {
        put_back();
        V.Svc.msg->MsgBox(std::string("This device keeps no ") + (bit == 0x01 ? "CAN termination" : "automatic bit rate") +
                              " in its CAN settings byte: nothing is written.",
                          ui::vbExclamation, "Device baudrate");
        return;
    }
    const std::optional<uint8_t> held = CAN_Settings_Held();
    if (!held) {
        put_back();
        V.Svc.msg->MsgBox(std::string("The CAN settings of the device were never read: the ") +
                              (bit == 0x01 ? "CAN termination" : "automatic bit rate") + " is not written. Use Read All first.",
                          ui::vbExclamation, "Device baudrate");
        return;
    }
    if (P.Refused_While_Locked("the CAN settings")) {
        put_back();
        return;
    }
    const uint8_t byte = static_cast<uint8_t>((*held & ~bit) | (on ? bit : 0));
    P.WriteBuffer(1) = byte;
    P.Send_Write(0xF00000u + static_cast<uint32_t>(cell), 1, P.WriteBuffer, false);
    CAN_Settings_Written(byte);
}

void Form_MainToolBox::Check_MainTbox_WrtIfNew_Click() { V.AutoSend = Check_MainTbox_WrtIfNew.Value == ui::vbChecked; }

void Form_MainToolBox::DeviceName_Validate() {
    Protocol& P = V.P;
    // A name still showing what the page painted it from (even "??") is not the user's: nothing to write.
    if (P.Img.Sources.Untouched(DeviceName)) return;
    // Eight characters of the device's code page: the rightmost ones are kept.
    std::string bytes = Text_To_Device(DeviceName.Text);
    if (bytes.size() > 8) bytes = bytes.substr(bytes.size() - 8);
    const std::string shown = Device_To_Text(bytes);
    if (std::string(DeviceName.Text) != shown) DeviceName.Text = shown;
    Put_Text_Buffer(P.WriteBuffer, shown);
    if (DeviceName.BackColor == COLOR_EDITED && P.Device_Identified()) {
        // Refused on a locked device: the name stays typed, not sent, until the
        // memory is unlocked or read again.
        if (P.Refused_While_Locked("the name", shown)) return;
        P.Send_Write(DEVICE_NAME, 8, P.WriteBuffer, false);
        P.Send_Read(DEVICE_NAME, 8);
    }
}

void Form_MainToolBox::BoutonLock_Click(int Index) {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        V.Svc.msg->MsgBox("Bus not open", ui::vbOKOnly, "Cde not valid");
        return;
    }
    const bool unlock = Index == 1;
    P.WriteBuffer(1) = unlock ? 0xFF : 0x00;
    P.Send_Write_Protected(WRITE_LOCK, 1, P.WriteBuffer);
    BoutonLock(0).Visible = unlock;
    BoutonLock(1).Visible = !unlock;
    WriteAll_.Enabled = unlock;
    ButtonFirmware.Enabled = unlock;
    V.MDIForm1.OpenFirmware.Enabled = unlock;
}

void Form_MainToolBox::BoutonAsk4Reset_Click() {
    V.P.Send_Reset();
    BoutonAsk4Reset.BackColor = ui::colors::ButtonFace;
}

void Form_MainToolBox::ButtonFirmware_Click() {
    Protocol& P = V.P;
    ProtCAN_VRX& link = V.ProtCAN_VRX;
    link.ZOrder(0);
    if (P.Upgrade_Running()) {
        // The window of the run going on comes forward as it stands: its log and
        // its buttons are the run's.
        link.Show();
        return;
    }
    if (!BoutonLock(0).Visible) {
        V.Svc.msg->MsgBox("Write memory must be unlocked for update firmware", ui::vbCritical, "Warning");
    } else if (P.Device_Identified()) {
        V.Firmware_Upgrade_Starts();
        link.WStatus.Text = "";
        link.LoadDevice.Enabled = false;
        link.Show();
        link.Top = Height - link.Height - 500;
        link.WStatus.Text = "Boot version: " +
                            Version_Text(P.Img.Image_Memoire[0x50].Value, P.Img.Image_Memoire[0x51].Value) + "\r\n";
    } else {
        V.Svc.msg->MsgBox("CAN bus must be open and device identified to allow firmware upgrade", ui::vbCritical,
                          "Invalid Conditions");
    }
}

}  // namespace vrx
