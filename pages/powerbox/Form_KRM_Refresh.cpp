// Live frames, Read All and the page refresh from the images.
#include <algorithm>
#include <cmath>

#include "channels/ChannelsTransfer.h"
#include "pages/powerbox/Form_KRM.h"
#include "protocol/Cells.h"
#include "protocol/Text.h"

namespace vrx {

namespace {
constexpr const char* OUT_OF_RANGE_LINE =
    "Out of Range values found on device. Click on 'Write All' for set good values range on it.";
// A byte 0xFF in a name, as the texts of the image read it.
constexpr const char* NEVER_WRITTEN = "\xC3\xBF";
}

// ---- Live frames ----

void Form_KRM::Decripte_Protocole_KRM() {
    // The frame just received; its ID decides which slot of MSG it fills, and
    // Refresh_Valeurs_Frame_KRM later reads the bytes from there.
    const TrameCAN& f = P.RX_Frame;
    std::string analog = ID(4).Text;
    // ID(4) is painted by Refresh_Value_KRM from cells 0x3C..0x3F; the text after its first
    // character goes through Hex_Digits_Value, and an empty box gives 0.
    const uint32_t analogId = analog.empty() ? 0 : Hex_Digits_Value(std::string_view(analog).substr(1));
    const int slot = krm::Slot_Of_Frame(f.ID, P.Adresse_Module, analogId);
    // Slot 0 means the frame is not one this page follows, so nothing is stored.
    if (slot == 0) return;
    MSG[static_cast<size_t>(slot)] = f;
    // Refresh_Valeurs_Frame_KRM counts this down once per call, so 20 refreshes in a row without a
    // reloading frame turn every current into "?".
    if (krm::Slot_Reloads_Watchdog(slot)) V.Frame_Watchdog = 20;
}

// Paints the live values only from the frames stored in MSG, so a slot that never got a frame
// keeps showing its old bytes.
void Form_KRM::Refresh_Valeurs_Frame_KRM() {
    const auto& m1 = MSG[1].Data;
    const auto& m2 = MSG[2].Data;
    const auto& m3 = MSG[3].Data;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        const size_t u = static_cast<size_t>(i);
        // Raw byte over the output's divisor, e.g. 25 / 10 gives 2.5 A; the bar takes that rounded
        // by nearbyint (2 under the default round-to-even mode) and clipped to its Max.
        const double amps = m1[u] / DiviseurCourant[u];
        Iout_A(i).Text = krm::One_Decimal(amps);
        ui::ProgressBar& bar = ProgressBar_Iout(i);
        bar.Value = static_cast<int>(std::min<double>(std::nearbyint(amps), bar.Max.get()));
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        // Bit i of four status bytes (MSG[2] byte 0, MSG[1] bytes 7 and 6, MSG[2] byte 1) picks
        // this output's colours.
        const krm::Output_Look look =
            krm::Output_Colour(m2[0] & bit, m1[7] & bit, m1[6] & bit, m2[1] & bit);
        Iout_A(i).BackColor = look.Back;
        Iout_A(i).ForeColor = look.Fore;
        // A set bit i in MSG[2] byte 2 shows both voltage thresholds in bold with colour 0x0000FF;
        // otherwise they are plain with colour 0.
        const bool prot = (m2[2] & bit) != 0;
        for (ui::TextBox* v : {&Vmin(i), &Vmax(i)}) {
            v->FontBold = prot;
            v->ForeColor = prot ? 0x0000FFu : 0u;
        }
    }
    // Byte 6 is the high byte and byte 7 the low byte, e.g. 0x01, 0x2C gives 300; the box is only
    // repainted when Total_Current says it is shown for this kind.
    const krm::Total_Look total = krm::Total_Current(P.DeviceKind, static_cast<uint16_t>(m3[6] * 256 + m3[7]));
    if (total.Shown) {
        Itotal.Text = total.Text;
        Itotal.BackColor = total.Back;
    }
    // The battery byte is in tenths, e.g. 125 is passed on as 12.5.
    Vbat_.Text = Num_Text(m2[3] / 10.0);
    Tpross.Text = Long_To_Text(m2[5]);
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        ui::ProgressBar& bar = ProgressBar_I2T(i);
        // Byte i of MSG[3] is output i's I2t count; the bar is clipped to its Max, and the tooltip
        // gets the unclipped count.
        const int count = m3[static_cast<size_t>(i)];
        bar.Value = std::min(count, bar.Max.get());
        bar.ToolTipText = krm::I2t_Tooltip(count, bar.Max.get());
    }
    const auto& m8 = MSG[8].Data;
    // Four 16-bit values from MSG[8], high byte first, each passed through Word_To_Int16 before
    // display.
    for (int k = 0; k < 4; ++k)
        TextKRM_Analog(k).Text = Str(Word_To_Int16(m8[static_cast<size_t>(2 * k)] * 256 + m8[static_cast<size_t>(2 * k + 1)]));
    if (Editor_Visible()) {
        CANchannels& w = *Editor(false);
        for (int k = 0; k < 16; ++k) {
            // Channel k reads two bytes of MSG[4 + k/4] at 2*(k%4), e.g. channel 6 uses MSG[5]
            // bytes 4 and 5.
            const auto& d = MSG[static_cast<size_t>(4 + k / 4)].Data;
            const size_t hi = static_cast<size_t>(2 * (k % 4));
            // The bit length is the number at the start of the channel's length box and goes, with
            // the toggle setting, into Output_State_Text.
            const int length = static_cast<int>(Leading_Number(std::string(w.Ch_BLength(k).Text)));
            w.Ch_Value(k).Text = Output_State_Text(length, static_cast<uint8_t>(w.Check_Toggle(k).Value.get()), d[hi], d[hi + 1]);
        }
    }
    // The regulator panel is only visible for the variant chosen from cell 0x41 in
    // Refresh_Value_KRM.
    if (FrameKRM_Rodive.Visible) {
        const auto& m7 = MSG[7].Data;
        const auto& m6 = MSG[6].Data;
        TextKRM_Ibat.Text = krm::Regulator_Current_Text(m7[0], m7[1]);
        TextKRM_IbatByte.Text = krm::One_Decimal(m7[2] / 10.0);
        TextKRM_Ialternateur.Text = krm::One_Decimal(m7[3] / 10.0);
        TextKRM_DeratingPeriode.Text = Str(m7[4]);
        const uint8_t s = m7[5];
        // Bits 0x02 and 0x04 of the status byte drive the two regulation options; bits 0x01, 0x08,
        // 0x10, 0x20 and 0x40 drive the five checks in the listed order.
        OptionKRM_CurrentRegul.Value = (s & 0x02) != 0;
        OptionKRM_VoltageRegulation.Value = (s & 0x04) != 0;
        ui::CheckBox* checks[] = {&CheckKRM_VBatProt, &CheckKRM_DRVstartFlt, &CheckKRM_DRVRegFlt, &CheckKRM_REGcutoff,
                                  &CheckKRM_DeratTpcb};
        const uint8_t bits[] = {0x01, 0x08, 0x10, 0x20, 0x40};
        for (int k = 0; k < 5; ++k) checks[k]->Value = (s & bits[k]) ? ui::vbChecked : ui::vbUnchecked;
        TextKRM_Tpcb.Text = Str(m7[6]);
        TextKRM_RPM.Text = Str(m6[0] * 256 + m6[1]);
        // Bytes 3 to 5 form a 24-bit count, highest byte first, e.g. 0x00, 0x01, 0x00 gives 256.
        TextKRM_TimeSec.Text = krm::Run_Time_Text(static_cast<uint32_t>(m6[3] * 65536 + m6[4] * 256 + m6[5]));
    }
    // The watchdog stops at 0, so once it has run out every later refresh keeps the "?" until a
    // reloading frame sets it again.
    if (V.Frame_Watchdog != 0) --V.Frame_Watchdog;
    if (V.Frame_Watchdog == 0)
        for (int i = 0; i < krm::OUTPUTS; ++i) Iout_A(i).Text = "?";
}

// ---- Read All ----

void Form_KRM::ReadAll_KRM() {
    // Without an open bus a message is shown and neither a request nor a state change happens.
    if (!P.BusOpen) {
        V.Svc.msg->MsgBox("Bus not open", ui::vbInformation | ui::vbOKOnly, "Cde not valid");
        return;
    }
    // State 1 colours the boxes that Paint_Text and Paint_List repaint while the answers come in;
    // Refresh_Value_KRM sets it back to 0.
    P.AppState = 1;
    // One read per entry of the plan, which depends on both the device kind and the kind of the
    // loaded file.
    for (const krm::Read_Request& r : krm::Read_All_Plan(P.DeviceKind, V.FileDeviceKind)) P.Send_Read(r.Address, r.Count);
    // Once cleared, Colour_Only picks state 3 instead of 2.
    V.CfgFileLoaded = false;
}

// ---- Refresh from the images ----

void Form_KRM::Paint_Text(ui::TextBox& box, const std::string& value, int cell, int count, int context) {
    // Writing a blank first makes the final assignment a change even when the value equals the old
    // text.
    box.Text = " ";
    box.Text = value;
    Keep(box);
    Record(box, cell, count, context);
    Settle(box);
}

// A value is accepted only if it is below both the given count and the number of entries the list
// really has; anything else marks the refresh as out of range.
void Form_KRM::Paint_List(ui::ComboBox& list, int value, int count, int cell, int fallback) {
    Keep(list);
    if (value >= 0 && value < count && value < list.ListCount()) {
        list.BackColor = P.Etat_Color(P.AppState);
        list.ListIndex = value;
    } else {
        // The fallback is only shown: the stored byte stays what the list stands for.
        Out_Of_Range = true;
        list.BackColor = P.Etat_Color(0);
        // The fallback is clipped to the last entry, e.g. the sleep list passes 14 and keeps 14
        // when it has 15 entries.
        list.ListIndex = std::min(fallback, list.ListCount() - 1);
        // The colour is applied again after the selection, so Etat_Color(0) is what the list ends
        // with.
        list.BackColor = P.Etat_Color(0);
    }
    Record(list, cell, 1);
}

void Form_KRM::Paint_Outputs(int i) {
    Images& img = P.Img;
    // Each output owns eight cells from 0x90 + 8*i (overload, I2t, inhibition, Vmin, Vmax,
    // options, PWM0, drive), e.g. output 2 uses 0xA0..0xA7; each is painted only when received and
    // then forgotten, so a second refresh repaints nothing until it is read again.
    const int base = 0x90 + 8 * i;
    const size_t u = static_cast<size_t>(i);
    auto flag = [&](int cell) { return img.Image_Param[static_cast<size_t>(cell)].Received; };
    auto value = [&](int cell) { return img.Image_Param[static_cast<size_t>(cell)].Value; };
    if (flag(base)) {
        Paint_Text(Iovl(i), Iovl_Byte_To_Text(value(base), DiviseurCourant[u]), base, 1, Divisor_Context(i));
        img.Forget_Params(base, 1);
    }
    if (flag(base + 1)) {
        Paint_Text(I2t(i), I2t_Byte_To_Text(value(base + 1)), base + 1, 1);
        img.Forget_Params(base + 1, 1);
        const double v = Leading_Number(std::string(I2t(i).Text));
        // The bar scale comes from the shown I2t text, not the raw byte: 4 gives
        // floor(4*4*1000/256) = 62; if Min is already at least that, Max becomes Min + 250.
        const int x = static_cast<int>(std::floor(v * v * 1000 / 256));
        ui::ProgressBar& bar = ProgressBar_I2T(i);
        bar.Max = bar.Min >= x ? bar.Min + 250 : x;
    }
    if (flag(base + 2)) {
        // The inhibition byte is shown times ten, e.g. 5 shows as 50.
        Paint_Text(TextPWB_Inhibition(i), Long_To_Text(value(base + 2) * 10), base + 2, 1);
        img.Forget_Params(base + 2, 1);
    }
    if (flag(base + 3)) {
        Paint_Text(Vmin(i), Vmin_Byte_To_Text(value(base + 3)), base + 3, 1);
        img.Forget_Params(base + 3, 1);
    }
    if (flag(base + 4)) {
        Paint_Text(Vmax(i), Vmax_Byte_To_Text(value(base + 4)), base + 4, 1);
        img.Forget_Params(base + 4, 1);
    }
    if (flag(base + 5)) {
        // One options byte becomes six check values and a single back colour shared by all six
        // boxes.
        const Output_Options_View view = Byte_To_Output_Options(value(base + 5), P.AppState, img.Value_Modified);
        ui::CheckBox* boxes[] = {&VminCheck(i), &VmaxCheck(i), &AutoRearmCheck(i), &TOcanCheck(i), &PermanentCheck(i),
                                 &Check_HalfBridge(i)};
        for (int k = 0; k < 6; ++k) {
            boxes[k]->Value = view.Value[static_cast<size_t>(k)];
            boxes[k]->BackColor = view.BackColor;
            Keep(*boxes[k]);
        }
        // All six boxes are recorded against the same single cell, after every value has been set.
        for (ui::CheckBox* b : boxes) Record(*b, base + 5, 1);
        img.Forget_Params(base + 5, 1);
    }
    if (flag(base + 6)) {
        Paint_Text(PWM0(i), Byte_To_Text(value(base + 6)), base + 6, 1);
        img.Forget_Params(base + 6, 1);
    }
    if (flag(base + 7)) {
        Paint_List(Combo_Drive(i), value(base + 7), Combo_Drive(i).ListCount(), base + 7);
        img.Forget_Params(base + 7, 1);
    }
    const int name = 0x50 + 8 * i;
    // A name is painted only when all eight of its cells, 0x50 + 8*i onward, have been received.
    if (img.Params_Received(name, 8)) {
        OutName(i).Text = " ";
        const std::string text = Get_Param_Text(img, name, 8);
        if (text.find(NEVER_WRITTEN) != std::string::npos) {
            // Only shown: an untouched name writes its own bytes back.
            OutName(i).Text = "?" "?-" + std::to_string(i + 1);
            OutName(i).BackColor = P.Etat_Color(0);
            Out_Of_Range = true;
        } else {
            OutName(i).Text = text;
        }
        Keep(OutName(i));
        Record(OutName(i), name, 8);
        Settle(OutName(i));
        img.Forget_Params(name, 8);
    }
}

// Adds the fixed out-of-range line to the error log.
void Form_KRM::Report_Out_Of_Range() {
    // Newest first: the line goes on top of the log.
    ui::TextBox& log = V.Form_Erreur.Text_Erreur();
    log.Text = std::string(OUT_OF_RANGE_LINE) + "\r\n" + std::string(log.Text);
}

// Used when nothing was identified and nothing came from a file: every setting box and the device
// name get the colour of state 2 (config file loaded) or state 3, and the state is then reset to
// 0.
void Form_KRM::Colour_Only() {
    P.AppState = V.CfgFileLoaded ? 2 : 3;
    const uint32_t c = P.Etat_Color(P.AppState);
    V.Form_MainToolBox.DeviceName.BackColor = c;
    std::vector<ui::Control*> all{&Combo_Mode_, &Tpwm, &Combo_KRMindex, &Combo_KeyPad, &Combo_KeyPadNumMsg_, &ComboKRM_Sleep_};
    for (int k = 0; k < 5; ++k) all.push_back(&ID(k));
    for (int k = 0; k < 3; ++k) all.push_back(&RecurrenceTX(k));
    for (int j = 0; j < 2; ++j) all.push_back(&TextKRM_AnalogName_(j));
    for (int k = 0; k < 6; ++k) all.push_back(&TextKRM_analogLin(k));
    for (int i = 0; i < krm::OUTPUTS; ++i)
        for (ui::Control* x : std::initializer_list<ui::Control*>{
                 &OutName(i), &I2t(i), &Iovl(i), &VminCheck(i), &VmaxCheck(i), &Vmin(i), &Vmax(i), &PWM0(i),
                 &TOcanCheck(i), &PermanentCheck(i), &AutoRearmCheck(i), &Check_HalfBridge(i), &Combo_Drive(i),
                 &TextPWB_Inhibition(i)})
            all.push_back(x);
    for (ui::Control* x : all) x->BackColor = c;
    if (CANchannels* w = Editor(false)) Colour_Channels(*w, P);
    P.AppState = 0;
}

void Form_KRM::Refresh_Value_KRM(bool& ReadFromFile) {
    // Cleared here and set by Paint_List, the name checks and the channel refresh, so it reflects
    // only this refresh.
    Out_Of_Range = false;
    Images& img = P.Img;
    if (!ReadFromFile && !P.Device_Identified()) {
        Colour_Only();
    } else {
        const uint8_t dk = P.DeviceKind, fk = V.FileDeviceKind;
        Layout_By_Kind();
        if (img.Params_Received(0x41, 1)) {
            // A value of exactly 1 selects the regulator layout, 16500 wide with its panel shown;
            // any other value gives 14000 and hides it.
            Regulator_Variant = img.Image_Param[0x41].Value == 1;
            Width = Regulator_Variant ? 16500 : 14000;
            FrameKRM_Rodive.Visible = Regulator_Variant;
        }
        // The divisors of the last kind that applies (the thresholds are repainted
        // when they change).
        uint8_t scale = dk == 8 ? 7 : 0;
        Label8.Caption = dk == 8 ? "Vled(V)" : "I (A)";
        for (uint8_t k : {7, 9, 15, 22})
            if (fk == k || dk == k) scale = k;
        if (scale) Set_DiviseurCourant_Table(scale);
        // Bit i of RAM cell 0 sets ForceOUT i to entry 2 and of cell 1 to entry 1; cell 1 comes
        // second, so it wins when both bits are set. Each cell is used once, then cleared.
        for (int cell = 0; cell < 2; ++cell) {
            Image_Cell& ram = img.Image_RAM[static_cast<size_t>(cell)];
            if (!ram.Received) continue;
            for (int i = 0; i < krm::OUTPUTS; ++i)
                if (ram.Value & (1u << i)) Combo_ForceOUT(i).ListIndex = cell == 0 ? 2 : 1;
            ram.Received = false;
        }
        // Cell 0x16 is only tested here and is not forgotten.
        if (img.Params_Received(0x16, 1)) V.Form_MainToolBox.Set_Bouton_Lock();
        if (img.Params_Received(0x38, 1)) {
            ui::ComboBox& baud = V.Form_MainToolBox.Baudrate(1);
            baud.BackColor = P.Etat_Color(P.AppState);
            const int code = img.Image_Param[0x38].Value & 0x0C;
            // Only bits 2 and 3 count: 4 gives entry 1, 8 entry 2, 12 entry 3 and 0 entry 0.
            baud.ListIndex = code == 4 ? 1 : code == 8 ? 2 : code == 12 ? 3 : 0;
            baudHeld_ = true;
            Record(baud, 0x38, 1);
            img.Forget_Params(0x38, 1);
        }
        if (img.Params_Received(0x18, 8)) {
            ui::TextBox& name = V.Form_MainToolBox.DeviceName;
            name.Text = " ";
            const std::string text = Get_Param_Text(img, 0x18, 8);
            if (text.find(NEVER_WRITTEN) != std::string::npos) {
                name.Text = "??";  // only shown: an untouched name writes its own bytes back
                name.BackColor = P.Etat_Color(0);
                Out_Of_Range = true;
            } else {
                name.Text = text;
            }
            nameHeld_ = true;
            Record(name, 0x18, 8);
            img.Forget_Params(0x18, 8);
        }
        for (int i = 0; i < krm::OUTPUTS; ++i) Paint_Outputs(i);
        if (img.Params_Received(0xF0, 1)) {
            Paint_List(Combo_KeyPad, img.Image_Param[0xF0].Value, 7, 0xF0);
            img.Forget_Params(0xF0, 1);
        }
        if (img.Params_Received(0xFF, 1)) {
            Paint_List(ComboKRM_Sleep_, img.Image_Param[0xFF].Value, 15, 0xFF, 14);
            img.Forget_Params(0xFF, 1);
        }
        for (int i = 0; i < 5; ++i) {
            // ID boxes 0 to 3 use four cells from 0x20 + 4*i (ID(2) uses 0x28..0x2B) and ID(4)
            // uses 0x3C..0x3F; a box is painted only when all four of its cells are received.
            const int a = i < 4 ? 0x20 + 4 * i : 0x3C;
            if (!img.Params_Received(a, 4)) continue;
            const auto& c = img.Image_Param;
            Paint_Text(ID(i), CAN_ID_Bytes_To_Text(c[static_cast<size_t>(a)].Value, c[static_cast<size_t>(a + 1)].Value,
                                                   c[static_cast<size_t>(a + 2)].Value, c[static_cast<size_t>(a + 3)].Value),
                       a, 4);
            img.Forget_Params(a, 4);
        }
        for (int i = 0; i < 3; ++i) {
            // Three two-cell values at 0x30, 0x32 and 0x34.
            const int a = 0x30 + 2 * i;
            if (!img.Params_Received(a, 2)) continue;
            Paint_Text(RecurrenceTX(i), Get_Param_UInt16_Text(img, a), a, 2);
            img.Forget_Params(a, 2);
        }
        auto single = [&](int cell) { return img.Image_Param[static_cast<size_t>(cell)].Received; };
        auto value = [&](int cell) { return img.Image_Param[static_cast<size_t>(cell)].Value; };
        if (single(0x40)) {
            Paint_Text(Tpwm, Tpwm_Byte_To_Text(value(0x40)), 0x40, 1);
            img.Forget_Params(0x40, 1);
        }
        for (auto [cell, box] : {std::pair{0x42, &TextKRM_VbatTarget}, std::pair{0x43, &TextKRM_IbatTarget}}) {
            if (!single(cell)) continue;
            box->BackColor = P.Etat_Color(P.AppState);
            // Both targets are stored in tenths, e.g. 145 shows as 14.5.
            Paint_Text(*box, krm::One_Decimal(value(cell) / 10.0), cell, 1);
            img.Forget_Params(cell, 1);
        }
        if (single(0x39)) {
            Paint_List(Combo_Mode_, value(0x39), 3, 0x39);
            img.Forget_Params(0x39, 1);
        }
        if (single(0x3A)) {
            Paint_List(Combo_KRMindex, value(0x3A), 8, 0x3A);
            img.Forget_Params(0x3A, 1);
        }
        bool namesChanged = false;
        if (CANchannels* w = Editor(false)) {
            // The channel editor refreshes its own cells, and its out-of-range and name flags are
            // merged into this page's.
            const Channels_Refresh r = Refresh_Channels(*w, P);
            Out_Of_Range |= r.Out_Of_Range;
            namesChanged |= r.Names_Changed;
        }
        if (img.Params_Received(0xF1, 1)) {
            Paint_List(Combo_KeyPadNumMsg_, img.Image_Param[0xF1].Value, 14, 0xF1);
            img.Forget_Params(0xF1, 1);
        }
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 3; ++k) {
                // Block j starts at 0xE0 + 8*j with three two-cell values, e.g. j = 1, k = 2 uses
                // 0xEC into box 5.
                const int a = 0xE0 + 8 * j + 2 * k;
                if (!img.Params_Received(a, 2)) continue;
                ui::TextBox& box = TextKRM_analogLin(3 * j + k);
                box.BackColor = P.Etat_Color(P.AppState);
                Paint_Text(box, Get_Param_Int16_Text(img, a), a, 2);
                img.Forget_Params(a, 2);
            }
        }
        for (int j = 0; j < 2; ++j) {
            const int a = 0xD0 + 8 * j;
            if (!img.Params_Received(a, 7)) continue;
            ui::TextBox& box = TextKRM_AnalogName_(j);
            box.BackColor = P.Etat_Color(P.AppState);
            Paint_Text(box, Get_Param_Text(img, a, 7), a, 7);
            img.Forget_Params(a, 7);
            // A new analog name rebuilds the editor's message and channel lists below.
            namesChanged = true;
        }
        if (namesChanged)
            if (CANchannels* w = Editor(false)) {
                w->Actualise_Liste_des_Msg_CAN(false);
                w->Actualise_Liste_Canaux_CAN(false);
            }
        // A keypad record needs all five cells; the raw bytes are kept in keypadRead_ before any
        // 0xFF left in the image is turned into 0.
        auto keypad = [&](int record, int a) {
            if (!img.Params_Received(a, 5)) return;
            std::array<uint8_t, 5> read{};
            for (int b = a; b < a + 5; ++b) {
                Image_Cell& c = img.Image_Param[static_cast<size_t>(b)];
                read[static_cast<size_t>(b - a)] = c.Value;
                if (c.Value == 0xFF) c.Value = 0;
            }
            keypadRead_[static_cast<size_t>(record)] = read;
            img.Forget_Params(a, 5);
        };
        for (int k = 0; k < 12; ++k) keypad(k, 0x3C0 + 5 * k);
        // Records 12 to 14 come from 0x1F0, 0x1F5 and 0x1FA, after the twelve records from 0x3C0.
        for (int k = 0; k < 3; ++k) keypad(12 + k, 0x1F0 + 5 * k);
        // The state is back to 0 before Auto_WriteAll runs.
        P.AppState = 0;
        P.Auto_WriteAll();
    }
    // However many values were out of range, the line is added once per refresh.
    if (Out_Of_Range) Report_Out_Of_Range();
    const bool fixed = P.Fixed_Request_ID;
    // A fixed request ID disables the forcing lists and the mode list, and the mode list is also
    // disabled for kind 8.
    for (int i = 0; i < krm::OUTPUTS; ++i) Combo_ForceOUT(i).Enabled = !fixed;
    Combo_Mode_.Enabled = !fixed && P.DeviceKind != 8;
}

}  // namespace vrx
