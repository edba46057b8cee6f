/*
 * Runs the page of the handlebar unit: four timing boxes whose text, colour and "holds a value"
 * flag are tracked together. Typed entries are checked when the user leaves a box or presses
 * Enter; a refused entry brings back the last snapshot Keep took. ReadAll_HNDqMOD asks for the
 * lock, CAN settings, name and timing cells, and Refresh_Value_HNDqMOD paints each cell once it
 * has arrived and records where it came from. WriteAll_HNDqMOD sends the four timing bytes only
 * when every box holds an acceptable value, and after a write to the unit it reads them back.
 */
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
    // This order must match TIMING_FIELDS, so that Field(i), TIMING_FIELDS[i] and cell 0x22 + i
    // all refer to the same timing.
    fields_ = {&STLdelay, &P2Prampe, &P2Pperiode, &P2Ppwm};
    ui::Label* labels[] = {&Label_STLdelay, &Label_P2Prampe, &Label_P2Pperiode, &Label_P2Ppwm};
    for (int i = 0; i < TIMING_COUNT; ++i) {
        const Timing_Field& f = TIMING_FIELDS[static_cast<size_t>(i)];
        ui::Label& label = *labels[i];
        ui::TextBox& box = Field(i);
        label.Caption = f.Label;
        // The rows are 480 twips apart. For example, i = 2 puts its label at top 1260 and its box
        // at top 1230.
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
    // Snapshots each box as "0" with no value held, so a refusal before any read puts back "0" and
    // leaves the box empty in WriteAll's eyes.
    for (int i = 0; i < TIMING_COUNT; ++i) Keep(i);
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
    // The colour follows the application state on every change, whatever its origin. Only a user's
    // change made while the page is not rewriting the text marks the box as holding a value.
    if (quiet_ == 0 && origin == ui::Origin::User) held_.insert(i);
}

void Form_HNDqMOD::Field_Validate(int i) {
    ui::TextBox& box = Field(i);
    // A field that still shows what was read or loaded changes nothing.
    if (V.P.Img.Sources.Untouched(box)) return;
    const char* caption = TIMING_FIELDS[static_cast<size_t>(i)].Label;
    const Entry_Result e = Check_Entry(caption, box.Text, Timing_Range(i), true);
    // On a refusal the box gets back the text, colour and held flag of its last Keep, and its
    // source is marked as refused.
    if (!Tell_Entry(e, caption, *V.Svc.msg)) {
        Restore(i);
        V.P.Img.Sources.Refused(box);
        return;
    }
    // The accepted text is normalised through Timing_Text. For example, "12.6" typed in STLdelay,
    // which rounds, comes back as 13. The text is rewritten under quiet_ so that the rewrite does
    // not count as typing.
    const std::string shown = Timing_Text(i, e.Value);
    if (box.Text != shown) {
        ++quiet_;
        box.Text = shown;
        --quiet_;
    }
    // The snapshot now holds the accepted entry, so a later refusal returns to it rather than to
    // the read value.
    Keep(i);
}

void Form_HNDqMOD::Keep(int i) {
    const ui::TextBox& box = Field(i);
    kept_[static_cast<size_t>(i)] = {box.Text, box.BackColor, Holds_Value(i)};
}

void Form_HNDqMOD::Restore(int i) {
    const Kept& k = kept_[static_cast<size_t>(i)];
    ui::TextBox& box = Field(i);
    ++quiet_;
    box.Text = k.text;
    --quiet_;
    box.BackColor = k.color;
    // The held flag goes back to what it was at the snapshot, so a refused entry in a box that
    // held nothing leaves WriteAll refusing it.
    if (k.held) held_.insert(i);
    else held_.erase(i);
}

void Form_HNDqMOD::Select_Form(uint8_t, bool) {
    // Clearing the held set makes WriteAll refuse every box until the new unit is read or loaded,
    // or the user types. Forget stops Untouched from matching the previous unit's bytes.
    held_.clear();
    Field_Sources& sources = V.P.Img.Sources;
    for (int i = 0; i < TIMING_COUNT; ++i) {
        sources.Forget(Field(i));
        Field(i).BackColor = ui::colors::ButtonFace;
        Keep(i);
    }
    // The list still shows the previous device's bit rate: none until this
    // unit's own is read.
    ui::ComboBox& rate = V.Form_MainToolBox.Baudrate(1);
    // Set without an event, so that blanking the list does not run its handler.
    rate.ListIndex.setNoEvent(-1);
    rate.Text.setNoEvent("");
    rate.BackColor = ui::colors::ButtonFace;
}

void Form_HNDqMOD::Show_Bit_Rate(uint8_t canSettings) {
    ui::ComboBox& rate = V.Form_MainToolBox.Baudrate(1);
    rate.BackColor = V.P.Etat_Color(V.P.AppState);
    // The index comes from bits 2..3 of the settings byte; an erased byte (0xFF) gives -1, and the
    // list is then blanked without events.
    const int index = Baud_List_Index(canSettings);
    if (index >= 0) {
        rate.ListIndex = index;  // painted in the read colour: the list's handler writes nothing
    } else {
        rate.ListIndex.setNoEvent(-1);
        rate.Text.setNoEvent("");
    }
}

void Form_HNDqMOD::ReadAll_HNDqMOD() {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        // The choice returned by the message box is kept in Last_Message as text.
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    // The state stays at 1 until Refresh_Value_HNDqMOD sets it back to 0.
    P.AppState = 1;
    P.ReadAll_Requested = true;
    P.Send_Read(WRITE_LOCK, 1);
    // The unit's own bit rate, for the toolbox's list, and the byte after it,
    // which tells whether the unit takes a new bit rate from the toolbox.
    P.Send_Read(CAN_SETTINGS, 2);
    P.Send_Read(USER_NAME, 8);
    P.Send_Read(TIMINGS, TIMING_COUNT);
    V.ReadAll_Marker = 25;
    // What the page shows comes from the unit from now on, not from a loaded configuration.
    V.CfgFileLoaded = false;
}

void Form_HNDqMOD::Refresh_Value_HNDqMOD(bool& ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    // Painting happens only for a file load or an identified device; the state reset and
    // Auto_WriteAll below run in either case.
    if (ReadFromFile || P.Device_Identified()) {
        // Cell 22 is 0x16, the write-lock cell. It is not forgotten here, so the toolbox keeps
        // reading it.
        if (img.Params_Received(22, 1)) tb.Set_Bouton_Lock();
        if (img.Params_Received(CAN_SETTINGS_CELL, 1)) {
            Show_Bit_Rate(img.Image_Param[CAN_SETTINGS_CELL].Value);
            tb.CAN_Settings_Painted(CAN_SETTINGS_CELL);
            // Only the settings cell itself is forgotten; the second cell read alongside it is
            // left in the image.
            img.Forget_Params(CAN_SETTINGS_CELL, 1);
        }
        if (img.Params_Received(0x18, 8)) {
            bool blank = false;
            for (int c = 0x18; c < 0x20; ++c) blank = blank || img.Image_Param[static_cast<size_t>(c)].Value == 0xFF;
            tb.DeviceName.BackColor = P.Etat_Color(P.AppState);
            // A blank first makes the next assignment a change of text even when the same name
            // arrives again.
            tb.DeviceName.Text = " ";
            const std::string name = Get_Param_Text(img, 0x18, 8);  // converted from the device's code page
            tb.DeviceName.Text = blank ? std::string("??") : name;
            img.Forget_Params(0x18, 8);
        }
        for (int i = 0; i < TIMING_COUNT; ++i) {
            // Cell 0x22 + i holds field i, the low byte of TIMINGS + i.
            const int cell = 0x22 + i;
            if (!img.Params_Received(cell, 1)) continue;
            ui::TextBox& box = Field(i);
            const std::string text = std::to_string(img.Image_Param[static_cast<size_t>(cell)].Value);
            box.Text = " ";
            box.Text = text;
            // Recording the text and cell lets WriteAll's Untouched hand back exactly this byte
            // while the box still shows it.
            img.Sources.Painted(box, text, img, cell, 1);
            held_.insert(i);
            // A read value counts as held, and the snapshot makes it what a refused entry returns
            // to.
            Keep(i);
            img.Forget_Params(cell, 1);
        }
    }
    P.AppState = 0;
    P.Auto_WriteAll();
}

void Form_HNDqMOD::WriteAll_HNDqMOD(bool& SaveFile) {
    Protocol& P = V.P;
    // Saving to a file needs no unit; writing to the unit needs an identified device.
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message = std::to_string(
            V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        P.Write_Refused = true;
        return;
    }
    // Only values read, loaded or typed are written: a field still showing
    // what was read or loaded puts back that byte, an edited one its value.
    // Anything else refuses the whole write, for the unit and for a file.
    Write_Refusals refusals;
    std::array<uint8_t, TIMING_COUNT> bytes{};
    for (int i = 0; i < TIMING_COUNT; ++i) {
        const char* caption = TIMING_FIELDS[static_cast<size_t>(i)].Label;
        ui::TextBox& box = Field(i);
        // The loop carries on after a refusal, so a single message names every box that cannot be
        // written.
        if (!Holds_Value(i)) {
            refusals.Add(caption, "holds no value read from the device, loaded from a file or typed");
            continue;
        }
        if (const std::vector<uint8_t>* read = P.Img.Sources.Untouched(box)) {
            bytes[static_cast<size_t>(i)] = read->at(0);
            continue;
        }
        const Entry_Range range = Timing_Range(i);
        const Entry_Result e = Check_Entry(caption, box.Text, range);
        if (!e.Ok()) {
            const std::string text = box.Text;
            // Text made only of spaces and tabs counts as empty.
            const bool empty = text.find_first_not_of(" \t") == std::string::npos;
            // A number out of range gets the range in its message. For example, "300" in P2Prampe,
            // whose Max is 127, gives "value out off range. must be " followed by Range_Text of
            // 0..127.
            refusals.Add(caption, Typed_Number(text) ? "value out off range. must be " + Range_Text(range)
                                                     : (empty ? std::string("empty") : "\"" + text + "\" is not a number") +
                                                           ": it must be a number " + Range_Text(range));
            continue;
        }
        // Timing_Byte rounds half to even and clamps to 0..255.
        bytes[static_cast<size_t>(i)] = Timing_Byte(e.Value);
    }
    // If any refusal was added, the message is shown and nothing is sent or saved.
    if (refusals.Refuse(*V.Svc.msg)) {
        P.Write_Refused = true;
        return;
    }
    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    timer1.Enabled = false;
    // WriteBuffer is indexed from 1, so timing i goes to slot i + 1.
    for (int i = 0; i < TIMING_COUNT; ++i) P.WriteBuffer(i + 1) = bytes[static_cast<size_t>(i)];
    P.Send_Write(TIMINGS, TIMING_COUNT, P.WriteBuffer, SaveFile);
    timer1.Enabled = true;
    // After a write to the unit, the page reads everything again so that it shows what the unit
    // now holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_HNDqMOD();
}

void Register_Handlebar_Page(Shell& v) {
    // The factory captures the shell by reference, so the shell must outlive every page it
    // creates.
    v.Pages.Register(PAGE_HNDQMOD, [&v] { return std::make_unique<Form_HNDqMOD>(v); });
}

}  // namespace vrx
