/*
 * Drives the factory window. It lays out the controls, turns each identity field's validation into
 * a write of one or two bytes, and runs the output test, the offset calibration and the
 * C-to-include conversion from its buttons. The set editing_ is the state the fields share: a
 * change the operator types or an Enter adds a box, a change made by code or a finished validation
 * removes it, and a box is written on validation only while it is in the set. Each device write
 * first asks the shell's Protocol whether it is refused while locked. Message shows every prompt
 * and records the answer.
 */
#include "shell/Form_SuperUser.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>

#include "files/IncludeConvert.h"
#include "protocol/Fields.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr uint32_t ADDR_HW_MSB = 0xF0000A;
constexpr uint32_t ADDR_HW_LSB = 0xF0000B;
constexpr uint32_t ADDR_TYPE = 0xF0000D;
constexpr uint32_t ADDR_SERIAL = 0xF0000E;  // 2 bytes, high byte first
constexpr uint32_t ADDR_OFFSETS = 0xF00042; // one byte per output 1..6
constexpr int OUTPUTS = 6;
constexpr uint32_t YELLOW = 0x00FFFF;
constexpr const char* CRLF = "\r\n";
constexpr const char* C2INC_TITLE = "Convert C -> INC";

// The whole number a field holds, when it holds one within 0..max: a leading
// decimal number (blanks before it allowed), rounded half to even.
std::optional<int> Field_Number(const std::string& text, int max) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // The sign and a leading point are only stepped over so the digit test below sees the first
    // digit. The value itself comes from Leading_Number, so "-3" gets past this point and is then
    // refused by the range test.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    // Text with no digit right after the blanks, sign and point is refused before any parsing,
    // such as "abc" or an empty field.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const double v = std::nearbyint(Leading_Number(text));
    // The test is written as a negated conjunction so that a NaN fails it too. For example, " 300"
    // with max 255 gives nullopt.
    if (!(v >= 0 && v <= max)) return std::nullopt;
    return static_cast<int>(v);
}
}  // namespace

Form_SuperUser::Form_SuperUser(Shell& v) : ui::Form(v.Forms, "Form_SuperUser"), V(v) {
    Layout();
    onLoad([this] { Form_Load(); });

    struct Field {
        ui::TextBox* box;
        void (Form_SuperUser::*validate)(bool&);
    };
    for (Field f : {Field{&Texte_HWmsb_, &Form_SuperUser::Texte_HWmsb_Validate},
                    Field{&Texte_HWlsb_, &Form_SuperUser::Texte_HWlsb_Validate},
                    Field{&Texte_TDev_, &Form_SuperUser::Texte_TDev_Validate},
                    Field{&Texte_SN_, &Form_SuperUser::Texte_SN_Validate}}) {
        // A typed change marks the box as being edited, and a change from code unmarks it.
        // Editing() reports this mark to the FactoryPage side.
        f.box->onChange([this, box = f.box](ui::Origin o) {
            if (o == ui::Origin::User)
                editing_.insert(box);
            else
                editing_.erase(box);
        });
        // Enter asks for the write; leaving the field writes only what the
        // operator changed there, so tabbing through the fields says nothing.
        f.box->onKeyPress([this, box = f.box](int& key) {
            if (key == 13) editing_.insert(box);
        });
        // The Field pair is captured by value, so the box and member pointer outlive the loop. An
        // unmarked box skips its validator entirely.
        f.box->onValidate([this, f](bool& cancel) {
            if (editing_.count(f.box) != 0) (this->*f.validate)(cancel);
        });
    }
    Command1_.onClick([this] { Command1_Click(); });
    Calibration_Offset.onClick([this] { Calibration_Offset_Click(); });
    Calibration_ResetOffset.onClick([this] { Calibration_ResetOffset_Click(); });
    Command_C2INC.onClick([this] { Command_C2INC_Click(); });
}

void Form_SuperUser::Layout() {
    Caption = "SUPER USER";
    Width = 9000;
    Height = 1650;

    Frame_DeviceInfo.Move(60, 0, 4440, 1140);
    // The fields start empty (the identification poll fills them); a caption
    // over each names it.
    struct Identity {
        ui::Label& label;
        ui::TextBox& box;
        const char* caption;
        const char* tip;
        int left, width;
    };
    // Each label sits at top 180 and its box at top 420, with the same left and width, so each
    // caption stands over its field.
    for (const Identity& f : {Identity{Label_HWmsb, Texte_HWmsb_, "HW msb", "msb", 120, 780},
                              Identity{Label_HWlsb, Texte_HWlsb_, "HW lsb", "lsb", 960, 780},
                              Identity{Label_TDev, Texte_TDev_, "Type", "type", 1800, 780},
                              Identity{Label_SN, Texte_SN_, "Num Serie", "Num Serie", 2640, 1620}}) {
        f.label.Caption = f.caption;
        f.label.Move(f.left, 180, f.width, 240);
        f.box.ToolTipText = f.tip;
        f.box.Move(f.left, 420, f.width, 315);
    }
    Check_AutoRefreshDevInfo_.Caption = "AutoRefresh";
    Check_AutoRefreshDevInfo_.ToolTipText = "Rafraichi à chaque demande d'identification";
    Check_AutoRefreshDevInfo_.Move(120, 810, 1320, 255);
    Check_AutoIncrement_.Caption = "Auto incrément";
    Check_AutoIncrement_.Move(1500, 810, 1440, 255);
    Check_AutoSendSN_.Caption = "AutoSend SN";
    Check_AutoSendSN_.Move(2960, 810, 1440, 255);

    Command1_.Style = 1;  // graphical: the test's yellow and green show
    Command1_.Caption = "Auto Test";
    Command1_.Move(4560, 120, 1560, 495);

    Frame_Calibration.Caption = "Master KRM";
    Frame_Calibration.Move(6240, 0, 2400, 1140);
    Calibration_Offset.Caption = "Offset";
    Calibration_Offset.Move(120, 240, 1020, 315);
    Calibration_ResetOffset.Caption = "Reset Off";
    Calibration_ResetOffset.Move(1200, 240, 1080, 315);
    Calibration_Gain.Caption = "Gain";
    Calibration_Gain.Move(120, 660, 1020, 315);
    UpDown_Offset.Move(1200, 660, 255, 315);

    Command_C2INC.Caption = "Convert C -> INC";
    Command_C2INC.Move(4560, 660, 1560, 480);
}

void Form_SuperUser::Form_Load() {
    Left = 9000;
    // Places the form so that its bottom lies 500 above the toolbox's height.
    Top = V.Form_MainToolBox.Height - Height - 500;
}

int Form_SuperUser::Message(const std::string& text, int style, const std::string& title) {
    const int answer = V.Svc.msg->MsgBox(text, style, title);
    // The answer is also kept, as text, in the protocol's Last_Message.
    V.P.Last_Message = std::to_string(answer);
    return answer;
}

// ---- Identity ----

void Form_SuperUser::Identity_Field(ui::TextBox& box, uint32_t address, int bytes) {
    // The box is unmarked first, so a refused value or a locked device still ends the edit.
    editing_.erase(&box);
    const int max = bytes == 2 ? 65535 : 255;
    const std::optional<int> v = Field_Number(box.Text, max);
    if (!v) {
        Message(std::string(bytes == 2 ? "Serial number" : "Value") + " out of range. Must be 0 to " +
                    std::to_string(max) + ".",
                ui::vbExclamation, "SUPER USER");
        return;
    }
    Protocol& P = V.P;
    if (bytes == 2) {
        // The value is split big-endian into WriteBuffer(1) and (2), which is indexed from 1. For
        // example, 1000 gives 3 and then 232.
        P.WriteBuffer(1) = static_cast<uint8_t>(*v / 256);
        P.WriteBuffer(2) = static_cast<uint8_t>(*v % 256);
    } else {
        P.WriteBuffer(1) = static_cast<uint8_t>(*v);
    }
    // The refusal message is chosen from the address. Any address other than the serial number or
    // the type is named as the hardware version.
    if (P.Refused_While_Locked(address == ADDR_SERIAL ? "the serial number"
                               : address == ADDR_TYPE ? "the device type"
                                                      : "the hardware version"))
        return;
    auto& cells = P.Img.Image_Param;
    // Cells 14 and 15 are copied before Send_Write so that whatever it leaves in them can be put
    // back.
    const uint8_t held[2] = {cells[14].Value, cells[15].Value};
    const bool queued = P.Send_Write(address, bytes, P.WriteBuffer, false);
    // Only a write that Send_Write reports as queued leads to the restore and read-back.
    if (queued && address == ADDR_SERIAL) {
        // The serial number becomes the device's when it reads back: until then
        // the toolbox and the tree show the one it had (a locked device refuses
        // the write and keeps it).
        for (int i = 0; i < 2; ++i) {
            cells[static_cast<size_t>(14 + i)].Value = held[i];
            // The cells are marked not received so that the Send_Read below refills them with what
            // the device holds.
            cells[static_cast<size_t>(14 + i)].Received = false;
        }
        P.Send_Read(ADDR_SERIAL, 2);
    }
}

void Form_SuperUser::Texte_HWlsb_Validate(bool&) { Identity_Field(Texte_HWlsb_, ADDR_HW_LSB, 1); }
void Form_SuperUser::Texte_HWmsb_Validate(bool&) { Identity_Field(Texte_HWmsb_, ADDR_HW_MSB, 1); }
void Form_SuperUser::Texte_SN_Validate(bool&) { Identity_Field(Texte_SN_, ADDR_SERIAL, 2); }
void Form_SuperUser::Texte_TDev_Validate(bool&) { Identity_Field(Texte_TDev_, ADDR_TYPE, 1); }

// ---- Output test and calibration ----

void Form_SuperUser::Command1_Click() {
    Protocol& P = V.P;
    // The test runs on the power box's page: without an identified power box
    // shown there it would never end.
    const bool powerBox = P.BusOpen && Is_Power_Box_Kind(P.DeviceKind) && P.Device_Identified();
    // The && short-circuits: with the bus closed, another device kind or no identification,
    // Power_Box is never called and krm stays null.
    PowerBoxPort* krm = powerBox ? V.Power_Box(false) : nullptr;
    // The port must also be a DevicePage so that its form's visibility can be checked.
    auto* page = dynamic_cast<DevicePage*>(krm);
    if (!krm || !page || !page->form().Visible) {
        Message("Auto Test needs an identified power box with its page open: select the power box in the tree first.",
                ui::vbExclamation, "Test Warning");
        return;
    }
    const double vbat = Leading_Number(std::string(krm->Vbat().Text));
    // The range 11 to 13 is inclusive, and the negated test also refuses a reading that parses as
    // NaN.
    if (!(vbat >= 11 && vbat <= 13)) {
        Message("La tension d'alim doit être 11 < V < 13 pour cette fonction", ui::vbCritical, "Test Warning");
        return;
    }
    // Only list item 0 is accepted.
    if (krm->Combo_Mode().ListIndex != 0) {
        Message("Le module doit être en mode standard pour cette fonction", ui::vbCritical, "Test Warning");
        return;
    }
    // Sets the page's Timer3 interval to 1000, turns sending on, flags the test as active and
    // turns the button yellow.
    krm->Timer3().Interval = 1000;
    krm->Check_SendTrameCAN().Value = ui::vbChecked;
    V.AutoTest_Active = true;
    V.AutoTest_Step = 128;
    Command1_.BackColor = YELLOW;
}

void Form_SuperUser::Calibration_Offset_Click() {
    PowerBoxPort* krm = V.Power_Box();
    // With no power box there is nothing to calibrate, and no message is shown.
    if (!krm) return;
    if (krm->Check_SendTrameCAN().Value != ui::vbChecked) {
        Message("les sorties doivent être activée et en circuit ouvert", ui::vbInformation, "Info");
        return;
    }
    Protocol& P = V.P;
    if (P.Refused_While_Locked("the current offsets")) return;
    // An output that is on and unloaded reads its own offset.
    for (int i = 0; i < OUTPUTS; ++i) {
        // Byte i of the page's MSG1 data is paired with output i.
        const uint8_t reading = krm->MSG1().Data[static_cast<size_t>(i)];
        // An output is skipped when its On box is unchecked or its reading is 0. For example, i =
        // 2 with reading 7 writes 7 at ADDR_OFFSETS + 2, as one write per output.
        if (krm->Check_On(i).Value != ui::vbChecked || reading == 0) continue;
        P.WriteBuffer(1) = reading;
        P.Send_Write(ADDR_OFFSETS + static_cast<uint32_t>(i), 1, P.WriteBuffer, false);
    }
}

void Form_SuperUser::Calibration_ResetOffset_Click() {
    Protocol& P = V.P;
    if (P.Refused_While_Locked("the current offsets")) return;
    // Slots 1 to 6 hold the six zeros that a single write stores from ADDR_OFFSETS onward.
    for (int i = 1; i <= OUTPUTS; ++i) P.WriteBuffer(i) = 0;
    P.Send_Write(ADDR_OFFSETS, OUTPUTS, P.WriteBuffer, false);
}

// ---- C array to include file ----

void Form_SuperUser::Command_C2INC_Click() {
    ui::FileDialogRequest request;
    request.title = "Open Data File";
    request.filter = "C File|*.C";
    request.fileMustExist = true;
    request.initDir = V.LastCfgDir;
    const std::optional<std::string> chosen = V.Svc.files->ShowDialog(request);
    if (!chosen) return;
    const std::filesystem::path source(*chosen);
    // target only names the folder in the replace prompt. The converter reports the path it
    // actually wrote in written.
    const std::filesystem::path target = Include_Path_For(source);
    if (Include_Exists(source)) {
        const int answer = Message(std::string(INCLUDE_FILE_NAME) + " already exists in " +
                                       target.parent_path().string() + ". Replace it?",
                                   ui::vbYesNo | ui::vbQuestion, C2INC_TITLE);
        // Any answer other than Yes keeps the existing file and stops.
        if (answer != ui::vbYes) return;
    }
    std::filesystem::path written;
    std::string error;
    // On failure, error holds the converter's reason, which is shown on a second line after the
    // file name.
    if (!Convert_C_To_Include(source, written, error)) {
        Message("Fail to open file " + *chosen + CRLF + error, ui::vbCritical, "Error");
        return;
    }
    Message("Include file written: " + written.string(), ui::vbInformation, C2INC_TITLE);
}

}  // namespace vrx
