/*
 * Shows the broadcast frames of a two-sided DC/DC converter and sends it two command frames on a
 * 100 ms timer. Each received frame goes through Decripte_Protocol_DCDC_BL to dcdc::Decode, which
 * turns it into (box id, text) pairs; Box maps each id to a text box in one of four control
 * arrays. The four set-point fields write into Latched only through Take. Every Timer1 tick builds
 * Frame_700 from DCDC_Counter and the side option, and Frame_260 from Latched and the Run box.
 * Both frames go out only while Send Messages is ticked, and Firmware_Upgrade_Starts unticks it
 * together with Run.
 */
#include "pages/distribution/Form_DCDC_BL.h"

#include <algorithm>
#include <cmath>

#include "protocol/Fields.h"
#include "protocol/Sources.h"
#include "shell/Shell.h"

namespace vrx {

namespace dcdc {

// Frames with any other identifier give an empty list. word(i) reads bytes i and i+1 most
// significant first.
std::vector<Shown> Decode(const TrameCAN& f) {
    const auto& d = f.Data;
    auto word = [&](int i) { return d[static_cast<size_t>(i)] * 256 + d[static_cast<size_t>(i + 1)]; };
    std::vector<Shown> out;
    switch (f.ID) {
    case 0x268:
        // Example: bytes 0x12 0x34 give word 4660, shown as 46.6. The other two words are offset
        // before scaling: a raw 1250 in bytes 6..7 shows as 25.
        out.push_back({0, Num_Text(word(0) * 0.01)});
        out.push_back({10, Num_Text(word(2) * 0.01)});
        out.push_back({3, Num_Text((word(6) - 1000) * 0.1)});
        out.push_back({13, Num_Text((word(4) - 2500) * 0.1)});
        break;
    case 0x702: {
        const int bytes[5] = {0, 1, 2, 6, 7};
        for (int i = 0; i < 5; ++i) out.push_back({30 + i, Num_Text(d[static_cast<size_t>(bytes[i])])});
        break;
    }
    case 0x703:
        // A 0x703 frame is shown only when byte 0 is zero. Each temperature byte carries an offset
        // of 40, so a byte of 65 shows 25.
        if (d[0] != 0) break;
        for (int i = 0; i < 4; ++i) out.push_back({20 + i, Num_Text(d[static_cast<size_t>(1 + i)] - 40)});
        break;
    case 0x705:
    case 0x706: {
        // 0x705 fills the side A boxes 0..5 and 0x706 fills the side B boxes 10..15.
        const int base = f.ID == 0x705 ? 0 : 10;
        // The four 12-bit fields are packed across nibbles. For example, vmax takes the high
        // nibble of byte 1 as its low four bits and byte 2 as its upper eight: d1 = 0x3A and d2 =
        // 0x12 give 3 + 288 = 291, shown as about 7.14.
        const int vavg = d[3] + (d[4] & 0x0F) * 256;
        const int vmax = (d[1] >> 4) + d[2] * 16;
        const int vmin = d[0] + (d[1] & 0x0F) * 256;
        const int iavg = (d[4] >> 4) + d[5] * 16;
        out.push_back({base + 0, Num_Text(vavg * 0.0245324)});
        out.push_back({base + 1, Num_Text(vmax * 0.0245324)});
        out.push_back({base + 2, Num_Text(vmin * 0.0245324)});
        // The current is offset by 500: a raw 2000 gives 0.
        out.push_back({base + 3, Num_Text(iavg * 0.25 - 500)});
        out.push_back({base + 4, Num_Text(d[6] * 0.25)});
        out.push_back({base + 5, Num_Text(d[7])});
        break;
    }
    default: break;
    }
    return out;
}

TrameCAN Frame_700(uint8_t counter, bool sideA) {
    TrameCAN f;
    f.ID = 0x700;
    f.DLC = 3;
    // The caller moves the counter forward. Because it is a uint8_t, it wraps from 255 back to 0.
    f.Data[0] = counter;
    f.Data[1] = 1;
    // Byte 2 selects the side: 1 for side A, 2 for side B.
    f.Data[2] = sideA ? 1 : 2;
    return f;
}

TrameCAN Frame_260(const SetPoints& s, bool run) {
    TrameCAN f;
    f.ID = 0x260;
    f.DLC = 8;
    // Byte 0 is the run flag and byte 1 is zero. VA and VB follow most significant first, then IB
    // comes before IA. The casts keep only the low byte of IA and IB, which Take limits to 0..255.
    f.Data = {static_cast<uint8_t>(run ? 1 : 0), 0,
              static_cast<uint8_t>(s.VA >> 8), static_cast<uint8_t>(s.VA & 0xFF),
              static_cast<uint8_t>(s.VB >> 8), static_cast<uint8_t>(s.VB & 0xFF),
              static_cast<uint8_t>(s.IB), static_cast<uint8_t>(s.IA)};
    return f;
}

}  // namespace dcdc

Form_DCDC_BL::Form_DCDC_BL(Shell& v) : ui::Form(v.Forms, PAGE_DCDC), V(v) {
    Caption = "DCDC";
    static const char* ROWS[10] = {"V setting", "I setting", "V Avg", "V Max", "V Min", "I Avg", "I unbalance", "I ovl cnt",
                                   "Temp", "Status"};
    for (int r = 0; r < 10; ++r) {
        ui::Label& l = Label_Row.add(r);
        l.Caption = ROWS[r];
        l.Move(120, 600 + 360 * r, 1100, 255);
    }
    Text1.Move(1300, 560, 1000, 315);
    Text3.Move(2400, 560, 1000, 315);
    Text2.Move(1300, 920, 1000, 315);
    Text4.Move(2400, 920, 1000, 315);
    Text1.Text = "47";
    Text3.Text = "13";
    Text2.Text = "1";
    Text4.Text = "1";
    for (int i = 0; i < 6; ++i) {
        TextDCDC_ValSideA.add(i).Move(1300, 1280 + 360 * i, 1000, 315);
        TextDCDC_ValSideB.add(i).Move(2400, 1280 + 360 * i, 1000, 315);
    }
    for (int i = 0; i < 4; ++i) TextDCDC_Temp.add(i).Move(1300 + 600 * i, 3440, 560, 315);
    for (int i = 0; i < 5; ++i) Text_Status.add(i).Move(1300 + 600 * i, 3800, 560, 315);
    CheckDCDC_Run.Caption = "Run";
    CheckDCDC_Run.Move(120, 120, 900, 255);
    CheckDCDC_SendMSG.Caption = "Send Messages";
    CheckDCDC_SendMSG.Move(1100, 120, 1600, 255);
    Option_Side.add(0).Caption = "SideA";
    Option_Side.add(1).Caption = "SideB";
    Option_Side(0).Move(1300, 4300, 900, 255);
    Option_Side(1).Move(2400, 4300, 900, 255);

    // The voltage fields are typed in volts and stored in tenths (factor 10), so the highest value
    // that can be typed is 3276.7. The current fields are stored as typed.
    Text1.onValidate([this] { Take(Text1, "V setting A", Latched.VA, 10, 32767); });
    Text3.onValidate([this] { Take(Text3, "V setting B", Latched.VB, 10, 32767); });
    Text2.onValidate([this] { Take(Text2, "I setting A", Latched.IA, 1, 255); });
    Text4.onValidate([this] { Take(Text4, "I setting B", Latched.IB, 1, 255); });
    Timer1.onTimer([this] { Timer1_Timer(); });
    CheckDCDC_SendMSG.onClick([this] {
        if (CheckDCDC_SendMSG.Value == ui::vbChecked && V.P.Refused_While_Upgrading("DC/DC set-points"))
            CheckDCDC_SendMSG.Value = ui::vbUnchecked;
    });
    // Loaded at start in factory mode: as a child window of the main window it shows as it loads.
    onLoad([this] { Show(); });

    // Form_Load
    DCDC_Counter = 0;
    // Side B is the default, so until side A is chosen the 0x700 frames carry 2 in byte 2.
    Option_Side(1).Value = true;
    Move(v.Form_MainToolBox.Width, 0, 5000, 5300);  // tall enough for the side options under the status row
    Timer1.Interval = 100;
    Timer1.Enabled = true;
}

void Form_DCDC_BL::Take(ui::TextBox& box, const char* caption, int& target, double factor, int max) {
    // The typed range is 0 to max/factor, with one decimal when a factor applies. Example: a
    // voltage allows 0..3276.7 and a current allows 0..255 with no decimals.
    const Entry_Range range{0, max / factor, factor == 1 ? 0 : 1, false};
    // The frames go out every tick by themselves: a value out of range is refused, never brought to a bound.
    const Entry_Result r = Check_Entry(caption, std::string(box.Text), range);
    // The accepted value is scaled, rounded, then clamped. Example: 3276.74 × 10 rounds to 32767.
    // A refused entry leaves the target unchanged.
    if (Tell_Entry(r, caption, *V.Svc.msg)) target = static_cast<int>(std::clamp(std::nearbyint(r.Value * factor), 0.0, double(max)));
    // The field shows the value the frames carry.
    box.Text = Num_Text(target / factor);
}

ui::TextBox* Form_DCDC_BL::Box(int id) {
    // Ids 0..9 map to side A, 10..19 to side B, 20..29 to temperatures and anything from 30 up to
    // status boxes, each less its base.
    if (id < 10) return TextDCDC_ValSideA.find(id);
    if (id < 20) return TextDCDC_ValSideB.find(id - 10);
    if (id < 30) return TextDCDC_Temp.find(id - 20);
    return Text_Status.find(id - 30);
}

void Form_DCDC_BL::Decripte_Protocol_DCDC_BL() {
    for (const dcdc::Shown& s : dcdc::Decode(V.P.RX_Frame))
        if (ui::TextBox* b = Box(s.box)) b->Text = s.text;
}

void Form_DCDC_BL::Timer1_Timer() {
    // Both frames are built and the counter advances on every tick even while nothing is sent, so
    // the counter keeps running between sends.
    const TrameCAN f700 = dcdc::Frame_700(DCDC_Counter, Option_Side(0).Value.get());
    ++DCDC_Counter;
    const TrameCAN f260 = dcdc::Frame_260(Latched, CheckDCDC_Run.Value == ui::vbChecked);
    if (CheckDCDC_SendMSG.Value != ui::vbChecked) return;
    V.P.Send_Page_Frame(f700);
    V.P.Send_Page_Frame(f260);
}

// The set-points stop, the converter's run order with them.
void Form_DCDC_BL::Firmware_Upgrade_Starts(uint8_t) {
    // Unticking Send Messages is enough to stop the timer's sends. Run is cleared too, so the next
    // send does not carry a run order.
    CheckDCDC_SendMSG.Value = ui::vbUnchecked;
    CheckDCDC_Run.Value = ui::vbUnchecked;
}

}  // namespace vrx
