/*
 * Runs the companion canopy page of the power-distribution module. Held jack, lock and mirror
 * buttons write bytes into the distribution page's DirectDriveMsg, which that page sends;
 * releasing a button clears the frame. One-shot seat, flap and canopy orders go out as a one-byte
 * write to V12_COMMAND. A 100 ms timer releases held buttons after a deadman delay, sends the
 * simulated steering-wheel frame and steps the automatic open/close cycle through V12_Cycle_Tick.
 * Each order first checks Orders_Allowed, and the set-up fields are checked against their
 * descriptors before being stored in the memory image.
 */
#include "pages/distribution/Form_V12.h"

#include <algorithm>
#include <cmath>

#include "pages/distribution/DsxLogic.h"
#include "pages/distribution/Form_DSX4810.h"
#include "protocol/Descriptor.h"
#include "protocol/Sources.h"
#include "protocol/Fields.h"
#include "protocol/SignalNames.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
// The enable button's back colour doubles as its state: the click handler compares it with RED to
// tell whether control is off.
constexpr uint32_t GREEN = 0x00FF00;
constexpr uint32_t RED = 0x0000FF;
}  // namespace

// Maps a pressed button to the DirectDriveMsg data bytes it sets and their values. An index
// outside a group's table leaves h as constructed, which Hold takes as no order.
Hold_Bytes Hold_Bytes_Of(Hold_Group g, int index, int mirror) {
    Hold_Bytes h;
    auto two = [&](int b1, uint8_t v1, int b2, uint8_t v2) {
        h.count = 2;
        h.byte[0] = b1;
        h.value[0] = v1;
        h.byte[1] = b2;
        h.value[1] = v2;
    };
    switch (g) {
    case Hold_Group::Gache: {
        static const uint8_t B6[6] = {0x40, 0x50, 0x10, 0x80, 0xA0, 0x20};
        static const uint8_t B3[6] = {0x80, 0xA0, 0x20, 0x40, 0x50, 0x10};
        static const uint8_t B7[3] = {0x20, 0x30, 0x10};
        // Lock buttons 0..5 set two bytes (6 and 3); the three unlock buttons 6..8 set byte 7
        // only.
        if (index >= 0 && index <= 5) two(6, B6[index], 3, B3[index]);
        if (index >= 6 && index <= 8) {
            h.count = 1;
            h.byte[0] = 7;
            h.value[0] = B7[index - 6];
        }
        break;
    }
    case Hold_Group::Verin: {
        static const uint8_t B6[6] = {0x04, 0x05, 0x01, 0x08, 0x0A, 0x02};
        static const uint8_t B3[6] = {0x08, 0x0A, 0x02, 0x04, 0x05, 0x01};
        if (index >= 0 && index <= 5) two(6, B6[index], 3, B3[index]);
        break;
    }
    case Hold_Group::Retro: {
        static const uint8_t L5[4] = {0x10, 0x08, 0x10, 0x20}, L4[4] = {0x08, 0x10, 0x20, 0x10};
        static const uint8_t R5[4] = {0x02, 0x01, 0x04, 0x02}, R4[4] = {0x01, 0x02, 0x02, 0x04};
        // A mirror of -1 (neither mirror option chosen) matches neither branch, so no byte is set.
        if (index < 0 || index > 3) break;
        if (mirror == 0) two(5, L5[index], 4, L4[index]);
        if (mirror == 1) two(5, R5[index], 4, R4[index]);
        break;
    }
    }
    return h;
}

// States 1 and 3 are pauses, while 0 and 2 pass at once. The return is 17 when the state lands on
// 0 and 18 when it lands on 2, else 0. Trace with pauseTenths 10: state 3 at ticks 9 goes to 10,
// reaches 4, wraps to 0, marks the cycle done and returns 17. The next tick moves to 1 and returns
// 0. Ten ticks later state 2 returns 18.
int V12_Cycle_Tick(uint8_t& state, int& ticks, int pauseTenths, bool& cycleDone) {
    cycleDone = false;
    if (state == 1 || state == 3) {
        // Ticks stop at 255, so a pause needing more tenths than that never ends.
        if (ticks < 255) ++ticks;
        if (pauseTenths <= ticks) ++state;
    } else {
        ++state;
    }
    // Reaching 4 is the only path that completes a cycle, so cycleDone is set only on the
    // close-to-open wrap.
    if (state >= 4) {
        state = 0;
        cycleDone = true;
    }
    // Ticks are reset only as an order is returned, so each pause is counted from its order.
    if (state == 0) {
        ticks = 0;
        return 17;
    }
    if (state == 2) {
        ticks = 0;
        return 18;
    }
    return 0;
}

Form_V12::Form_V12(Shell& v, Form_DSX4810& dsx) : ui::Form(v.Forms, "Form_V12"), V(v), Dsx(dsx) {
    // Build must come first: Wire hooks handlers onto array elements, such as the set-up text
    // boxes, that Build adds.
    Build();
    Wire();
}

void Form_V12::Build() {
    Caption = "ZUVIVU";
    Command_DSX4810_V12_CtrlEnable.Caption = "Enable Actuator Control";
    Command_DSX4810_V12_CtrlEnable.ToolTipText = "Enable to drive actuator from dashboards";
    Command_DSX4810_V12_CtrlEnable.Style = 1;
    Command_DSX4810_V12_CtrlEnable.BackColor = RED;
    TabStrip_V12.Tabs.Add("Canopy");
    TabStrip_V12.Tabs.Add("Mirrors");
    TabStrip_V12.Tabs.Add("Seat");
    TabStrip_V12.Tabs.Add("Flap");
    TabStrip_V12.Move(120, 120, 7660, 360);

    Frame_Jack.Caption = "Jack Control";
    Frame_Lock.Caption = "Lock Control";
    Frame_Diag.Caption = "Diag";
    Frame_Mirror.Caption = "Mirrors Control";
    Frame_Seat.Caption = "Seat Control";
    Frame_Flap.Caption = "Flap Control";
    Frame_Jack.Move(120, 600, 3400, 2750);
    Frame_Lock.Move(3600, 600, 4180, 2750);
    Frame_Diag.Move(120, 3450, 7660, 3300);
    // The mirror, seat and flap frames take the jack frame's place and stay hidden until their tab
    // is clicked.
    for (ui::Frame* f : {&Frame_Mirror, &Frame_Seat, &Frame_Flap}) {
        f->Move(Frame_Jack.Left, Frame_Jack.Top, 3400, 2750);
        f->Visible = false;
    }

    static const char* UPDOWN[6] = {"Up", "Up", "Up", "Down", "Down", "Down"};
    // Three buttons per row: i % 3 picks the column and i / 3 the row. Row 0 is Up, row 1 is Down,
    // row 2 holds the unlock buttons.
    for (int i = 0; i < 9; ++i) {
        ui::CommandButton& b = Command_Dsx4810_V12_Gache.add(i, &Frame_Lock);
        static const char* UNLOCK[3] = {"Unlock Left", "Unlock Dual", "Unlock Right"};
        b.Caption = i < 6 ? UPDOWN[i] : UNLOCK[i - 6];
        b.Style = 1;
        b.Move(120 + 1320 * (i % 3), 520 + 500 * (i / 3), 1300, 420);  // "Unlock Right" fits
    }
    for (int i = 0; i < 6; ++i) {
        ui::CommandButton& b = Command_DSX4810V12_Verin.add(i, &Frame_Jack);
        b.Caption = UPDOWN[i];
        b.Move(120 + 1080 * (i % 3), 520 + 500 * (i / 3), 1000, 420);
    }
    static const char* JACKS[3] = {"Left Jack", "Dual Jack", "Right Jack"};
    static const char* LOCKS[3] = {"Left Lock", "Dual Lock", "Right Lock"};
    for (int i = 0; i < 3; ++i) {
        ui::Label& j = Label_JackColumn.add(i, &Frame_Jack);
        j.Caption = JACKS[i];
        j.Alignment = ui::vbCenter;
        j.Move(120 + 1080 * i, 260, 1000, 255);
        ui::Label& l = Label_LockColumn.add(i, &Frame_Lock);
        l.Caption = LOCKS[i];
        l.Alignment = ui::vbCenter;
        l.Move(120 + 1320 * i, 260, 1300, 255);
    }
    static const char* RETRO[4] = {"Up", "Down", "Left", "Right"};
    for (int i = 0; i < 4; ++i) {
        ui::CommandButton& b = Command_DSX4810_V12_Retro.add(i, &Frame_Mirror);
        b.Caption = RETRO[i];
        b.Move(120 + 750 * i, 900, 700, 450);
    }
    Option_DSX4810_V12_Retro.add(0, &Frame_Mirror).Caption = "Miror Left";
    Option_DSX4810_V12_Retro.add(1, &Frame_Mirror).Caption = "Miror Right";
    Option_DSX4810_V12_Retro(0).Move(120, 300, 1400, 255);
    Option_DSX4810_V12_Retro(1).Move(1600, 300, 1400, 255);
    static const char* SEAT[5] = {"Move Forward", "Move Back", "Mem", "Go to Pos", "RAZ"};
    for (int i = 0; i < 5; ++i) {
        ui::CommandButton& b = Command_DSX4810_V12_Siege.add(i, &Frame_Seat);
        b.Caption = SEAT[i];
        b.Move(120 + 1000 * (i % 3), 300 + 550 * (i / 3), 950, 450);
    }
    Command_DSX4810_V12_Siege(2).ToolTipText =
        "Copy the actual position as Memory position. Write must be done after this action.";
    Label_DSX4810_V12_PosSiege.Caption = "----";
    Label_DSX4810_V12_PosSiege.Move(120, 1500, 1000, 255);
    Text_DSX4810_V12_MemSiege.Move(1200, 1460, 1000, 315);
    Text_DSX4810_V12_MemSiege.ToolTipText = "Position in Memory (Ticks). 0=full rear position.";
    for (int i = 0; i < 2; ++i) {
        ui::CommandButton& b = Command_DSX4810_V12_CdeFLAP.add(i, &Frame_Flap);
        b.Caption = i == 0 ? "Open" : "Close";
        b.Move(120 + 1000 * i, 300, 950, 450);
        ui::TextBox& s = Text_DSX4810_V12_Step.add(i, &Frame_Flap);
        s.Move(120 + 1000 * i, 900, 950, 315);
        s.Text = i == 0 ? "140" : "150";
        s.ToolTipText = i == 0 ? "Motor step number to do for open (max 255)" : "Motor step number to do for close  (max 255)";
        ui::TextBox& m = Text_DSX4810_V12_MemVerin.add(i, &Frame_Jack);
        m.Move(120 + 1620 * i, 1940, 900, 315);
        m.Text = i == 0 ? "300" : "10";
        m.ToolTipText = i == 0 ? "Target maxi Jack position (mm)" : "Target mini Jack position (mm)";
        ui::TextBox& p = Text_DSX4810_V12_PosVerin.add(i, &Frame_Jack);
        p.Move(120 + 1620 * i, 1540, 900, 315);
        p.Locked = true;
    }
    Slider_V12_DiffVerins.Min = -100;
    Slider_V12_DiffVerins.Max = 100;
    Slider_V12_DiffVerins.Move(120, 2330, 3100, 300);
    for (int i = 0; i < 2; ++i) {
        ui::CommandButton& b = Command_DSX4810_V12_CdeCANOPY.add(i, &Frame_Diag);
        b.Caption = i == 0 ? "Open" : "Close";
        b.ToolTipText = i == 0 ? "Complet Sequence for open" : "Complet Sequence for close";
        b.Move(120 + 1000 * i, 300, 950, 450);
    }
    static const char* STATE[8] = {"Open Request", "Close Request", "Opening", "Closing",
                                   "Wait Release", "Seal Compression", "Brake", "Gaches Up (latch)"};
    static const char* DIAG[8] = {"Unlock Timeout", "Gache pos Timeout", "Jack Timeout", "Jack Unconnected",
                                  "Jack gap too large", "Anti pinch", "Overload", "HNDheel not plugged"};
    // The state indices matter elsewhere: Canopy_Idle tests boxes 2..5 and Automate_Click tests
    // box 7. Both columns are display-only (disabled).
    for (int k = 0; k < 8; ++k) {
        ui::CheckBox& s = Check_DSX4810_V12_CanopyState.add(k, &Frame_Diag);
        s.Caption = STATE[k];
        s.Move(120, 900 + 280 * k, 2200, 255);
        s.Enabled = false;
        ui::CheckBox& d = Check_DSX4810_V12_Diag.add(k, &Frame_Diag);
        d.Caption = DIAG[k];
        d.Move(2400, 900 + 280 * k, 2300, 255);
        d.Enabled = false;
    }
    CheckV12_SimulHND.Caption = "Simul SteeringWheel";
    CheckV12_SimulHND.Move(4900, 300, 2600, 255);
    CheckV12_Automate.Caption = "Automate";
    CheckV12_Automate.ToolTipText = "If checked, will automaticaly open and close the canopy";
    CheckV12_Automate.Move(4900, 650, 2600, 255);
    TextV12_CstPause.Text = "10";
    TextV12_CstPause.ToolTipText = "Time constant wait between orden";
    TextV12_CstPause.Move(4800, 1000, 900, 315);
    TextV12_Pause.ToolTipText = "waiting time";
    TextV12_Pause.Move(4800, 1400, 900, 315);
    TextV12_CycleCount.Text = "0";
    TextV12_CycleCount.ToolTipText = "Cycle counter";
    TextV12_CycleCount.Move(4800, 1800, 900, 315);
    Command_DSX4810_V12_CtrlEnable.Move(120, 6850, 2600, 450);
    Move(0, 0, Frame_Lock.Left + Frame_Lock.Width + 300, 7900);
    // The 100 ms interval makes one timer tick a tenth of a second, the unit of the pause and
    // deadman counts.
    TimerV12_1.Interval = 100;
    TimerV12_1.Enabled = true;
    TabStrip_V12.SelectedItem = 1;
}

void Form_V12::Wire() {
    Command_DSX4810_V12_CtrlEnable.onClick([this] { Command_DSX4810_V12_CtrlEnable_Click(); });
    // Lock, jack and mirror buttons act while held: mouse-down sets the bytes, and mouse-up or
    // focus loss clears them.
    Command_Dsx4810_V12_Gache.onMouseDown([this](int i) { Hold(Hold_Group::Gache, i); });
    Command_DSX4810V12_Verin.onMouseDown([this](int i) { Hold(Hold_Group::Verin, i); });
    Command_DSX4810_V12_Retro.onMouseDown([this](int i) { Hold(Hold_Group::Retro, i); });
    for (auto* arr : {&Command_Dsx4810_V12_Gache, &Command_DSX4810V12_Verin, &Command_DSX4810_V12_Retro}) {
        arr->onMouseUp([this] { Release(); });
        arr->onLostFocus([this] { Release(); });
    }
    // Seat moves are also held; a focus loss sends the stop only if a move is under way.
    Command_DSX4810_V12_Siege.onMouseDown([this](int i) { Seat_Down(i); });
    Command_DSX4810_V12_Siege.onMouseUp([this] { Seat_Up(); });
    Command_DSX4810_V12_Siege.onLostFocus([this] {
        if (seatHeld_) Seat_Up();
    });
    // Only buttons 2..4 act on click. Buttons 0 and 1 act on mouse-down through Seat_Down.
    Command_DSX4810_V12_Siege.onClick([this](int i) {
        if (i == 3) Order(52);
        if (i == 4) Order(56);
        if (i == 2) {
            // The actual position becomes the memory position, under the field's own rule (0..1000).
            const std::string pos = Label_DSX4810_V12_PosSiege.Caption;
            // The position label reads "----" until a position is known, so a non-number leaves
            // the memory field unchanged.
            if (!Typed_Number(pos)) {
                Log("Seat position not known yet: the memory position is unchanged");  // "----"
                return;
            }
            Text_DSX4810_V12_MemSiege.Text = pos;
            Validate_Setup(Text_DSX4810_V12_MemSiege);
        }
    });
    // A manual canopy order unticks Automate first, so the cycle cannot send a conflicting order
    // on the next tick.
    Command_DSX4810_V12_CdeCANOPY.onClick([this](int i) {
        CheckV12_Automate.Value = ui::vbUnchecked;
        Order(i == 0 ? 17 : 18);
    });
    Command_DSX4810_V12_CdeFLAP.onClick([this](int i) { Order(i == 0 ? 33 : 34); });
    // Leaving the page ends any held order, so nothing keeps driving while the page is inactive.
    onDeactivate([this] {
        Release();
        if (seatHeld_) Seat_Up();
    });
    TimerV12_1.onTimer([this] { Timer_Tick(); });
    CheckV12_Automate.onClick([this] { Automate_Click(); });
    TextV12_CstPause.onValidate([this] { Validate_Pause(); });
    // Tabs are numbered from 1: tab 1 shows the jack, lock and diag frames together.
    TabStrip_V12.onClick([this] {
        const int t = TabStrip_V12.SelectedItem;
        Frame_Jack.Visible = t == 1;
        Frame_Lock.Visible = t == 1;
        Frame_Diag.Visible = t == 1;
        Frame_Mirror.Visible = t == 2;
        Frame_Seat.Visible = t == 3;
        Frame_Flap.Visible = t == 4;
    });
    // Each set-up field is checked and stored when it loses focus.
    for (const Setup_Field& f : Setup_Fields()) {
        ui::TextBox* box = f.box;
        box->onValidate([this, box] { Validate_Setup(*box); });
    }
    for (auto* arr : {&Text_DSX4810_V12_MemVerin, &Text_DSX4810_V12_Step})
        arr->onChange([this, arr](int i) { (*arr)(i).BackColor = V.P.Etat_Color(V.P.AppState); });
    Text_DSX4810_V12_MemSiege.onChange([this] { Text_DSX4810_V12_MemSiege.BackColor = V.P.Etat_Color(V.P.AppState); });
}

void Form_V12::Log(const std::string& line) { V.Form_Erreur.Add_Text_Erreur(line); }

void Form_V12::Command_DSX4810_V12_CtrlEnable_Click() {
    if (Command_DSX4810_V12_CtrlEnable.BackColor == RED) {
        // Enabling is refused unless an identified ZUVIVU module is on an open bus.
        if (!Orders_Allowed()) {
            Log("Actuator control refused: no ZUVIVU module identified on an open bus");
            return;
        }
        // The distribution page may untick its check, since the drive identifier must be known
        // first. The button turns green only if the check stayed ticked.
        Dsx.CheckDSX4810_CdeMSG.Value = ui::vbChecked;
        if (Dsx.CheckDSX4810_CdeMSG.Value != ui::vbChecked) return;  // refused: the drive identifier is not known
        Command_DSX4810_V12_CtrlEnable.BackColor = GREEN;
        Command_DSX4810_V12_CtrlEnable.Caption = "Disable Actuator Control";
    } else {
        Dsx.CheckDSX4810_CdeMSG.Value = ui::vbUnchecked;
        Command_DSX4810_V12_CtrlEnable.BackColor = RED;
        Command_DSX4810_V12_CtrlEnable.Caption = "Enable Actuator Control";
    }
}

bool Form_V12::Orders_Allowed() const {
    // Every condition is evaluated at each call, so a device change or a bus closing blocks the
    // next order without any reset here.
    Protocol& P = V.P;
    // The module's own name decides, at the moment the order would go.
    return P.BusOpen && P.Device_Identified() && P.DeviceKind == dsx::KIND && Dsx.ProjetV12 && Dsx.Variant_Now();
}

bool Form_V12::Running_Allowed() const {
    // The automatic cycle and the simulated steering wheel need both pages visible and no firmware
    // upgrade running.
    return Orders_Allowed() && Visible && Dsx.Visible && !V.P.Upgrade_Running();
}

void Form_V12::Hold(Hold_Group g, int index) {
    // The selected mirror option decides which table a mirror button uses; the choice is taken at
    // press time.
    int mirror = -1;
    if (Option_DSX4810_V12_Retro(0).Value) mirror = 0;
    if (Option_DSX4810_V12_Retro(1).Value) mirror = 1;
    const Hold_Bytes h = Hold_Bytes_Of(g, index, mirror);
    if (h.count == 0) return;
    if (!Orders_Allowed()) {
        Log("Order refused: no ZUVIVU module identified on an open bus");
        return;
    }
    // Only the listed bytes are written, so bytes set by another held button stay until a release
    // clears the whole frame.
    for (int i = 0; i < h.count; ++i) Dsx.DirectDriveMsg.Data[static_cast<size_t>(h.byte[i])] = h.value[i];
    holding_ = true;
    // The deadman count restarts with each press.
    heldTicks_ = 0;
}

void Form_V12::Release() {
    // The release zeroes all eight data bytes, not just those the press set.
    Dsx.DirectDriveMsg.Data = {};
    holding_ = false;
}

void Form_V12::Order(uint8_t value) {
    if (!Orders_Allowed()) {
        Log("Order refused: no ZUVIVU module identified on an open bus");
        return;
    }
    // Every order, including the stop (0), goes as a single byte through the same write.
    V.P.WriteBuffer(1) = value;
    V.P.Send_Write(V12_COMMAND, 1, V.P.WriteBuffer, false);
}

void Form_V12::Seat_Down(int index) {
    if (index != 0 && index != 1) return;
    // The permission is taken before Order because Order only logs a refusal. The seat counts as
    // held only if its order actually went.
    const bool allowed = Orders_Allowed();
    Order(index == 0 ? 49 : 50);  // refused and said so when not allowed
    if (!allowed) return;
    seatHeld_ = true;
    heldTicks_ = 0;
}

void Form_V12::Seat_Up() {
    // The flag is cleared first, so a second focus loss or deadman expiry cannot send a second
    // stop.
    const bool held = seatHeld_;
    seatHeld_ = false;
    // The stop goes only to the module the seat order went to.
    if (held && Orders_Allowed()) Order(0);
}

void Form_V12::Stop_All() {
    // This stops everything the timer could keep doing: held bytes, a seat move, the cycle and the
    // simulated steering wheel.
    if (holding_) Release();
    if (seatHeld_) Seat_Up();
    if (CheckV12_Automate.Value == ui::vbChecked) CheckV12_Automate.Value = ui::vbUnchecked;
    CheckV12_SimulHND.Value = ui::vbUnchecked;
}

bool Form_V12::Diag_All_Clear() const {
    // Any ticked diagnostic pauses the automatic cycle.
    for (ui::CheckBox* c : Check_DSX4810_V12_Diag.elements())
        if (c->Value == ui::vbChecked) return false;
    return true;
}

bool Form_V12::Canopy_Idle() const {
    // Boxes 2..5 are Opening, Closing, Wait Release and Seal Compression. The cycle waits while
    // any of them is ticked.
    for (int k = 2; k <= 5; ++k)
        if (Check_DSX4810_V12_CanopyState(k).Value == ui::vbChecked) return false;
    return true;
}

void Form_V12::Automate_Click() {
    // Ticking is refused during a firmware upgrade or when running is not allowed, and the box is
    // unticked again.
    if (CheckV12_Automate.Value == ui::vbChecked && V.P.Refused_While_Upgrading("canopy cycle")) {
        CheckV12_Automate.Value = ui::vbUnchecked;
        return;
    }
    if (CheckV12_Automate.Value == ui::vbChecked && !Running_Allowed()) {
        CheckV12_Automate.Value = ui::vbUnchecked;
        Log("Automate refused: no ZUVIVU module identified on an open bus");
        return;
    }
    CheckV12_SimulHND.Value = ui::vbChecked;
    // The ticks are preset to the full pause, so the first timer tick ends the pause at once.
    // Starting at state 3 (latch box unticked) sends 17 immediately and counts a cycle; starting
    // at state 1 sends 18 immediately.
    V12AutoTicks = static_cast<int>(std::nearbyint(pauseSeconds_ * 10));
    V12AutoState = Check_DSX4810_V12_CanopyState(7).Value == ui::vbChecked ? 1 : 3;
}

void Form_V12::Timer_Tick() {
    // Held buttons last one second after their press.
    if (holding_ || seatHeld_) {
        // The limit is V12_DEADMAN_TICKS timer ticks; a hidden page releases at once.
        if (++heldTicks_ >= V12_DEADMAN_TICKS || !Visible) {
            if (holding_) Release();
            if (seatHeld_) Seat_Up();
        }
    }
    // The loss of permission is checked on every tick, so a device change or bus closing stops the
    // cycle within 100 ms.
    if ((CheckV12_Automate.Value == ui::vbChecked || CheckV12_SimulHND.Value == ui::vbChecked) && !Running_Allowed()) {
        Stop_All();
        return;
    }
    if (CheckV12_SimulHND.Value == ui::vbChecked) {
        // The simulated steering-wheel frame is sent on every tick while the box is ticked.
        TrameCAN f;
        f.ID = 0x70;
        f.DLC = 8;
        f.Data = {0x00, 0x20, 0, 0, 0, 0, 0, 0};
        V.P.Send_Page_Frame(f);
    }
    // The cycle freezes, without counting, while the canopy moves or a diagnostic is set, and
    // resumes where it stood.
    if (CheckV12_Automate.Value != ui::vbChecked || !Canopy_Idle() || !Diag_All_Clear()) return;
    bool cycleDone = false;
    // The pause is read on each tick, so a new pause takes effect in the current wait.
    const int pauseTenths = static_cast<int>(std::nearbyint(pauseSeconds_ * 10));
    const int order = V12_Cycle_Tick(V12AutoState, V12AutoTicks, pauseTenths, cycleDone);
    TextV12_Pause.Text = Format_Decimals(V12AutoTicks, 1);
    // The count is rebuilt from the box's leading number, so an edited count continues from the
    // typed value.
    if (cycleDone) TextV12_CycleCount.Text = Num_Text(Leading_Number(std::string(TextV12_CycleCount.Text)) + 1);
    if (order == 17 || order == 18) {
        TextV12_Pause.Text = "0";
        Order(static_cast<uint8_t>(order));
    }
}

std::vector<Form_V12::Setup_Field> Form_V12::Setup_Fields() {
    // Each entry pairs a box with its address in the 0xF00000 set-up area, its descriptor and the
    // caption used in messages.
    return {
        {&Text_DSX4810_V12_MemVerin(0), 0xF00038, "0,2,0.1,0,0,350,1", "Jack target max (mm)"},
        {&Text_DSX4810_V12_MemVerin(1), 0xF0003A, "0,2,0.1,0,0,350,1", "Jack target min (mm)"},
        {&Text_DSX4810_V12_Step(0), 0xF0003E, "0,1,1,0,0,255,0", "Flap steps open"},
        {&Text_DSX4810_V12_Step(1), 0xF0003F, "0,1,1,0,0,255,0", "Flap steps close"},
        {&Text_DSX4810_V12_MemSiege, 0xF00032, "0,2,1,0,0,1000,0", "Seat memory position"},
    };
}

bool Form_V12::Validate_Setup(ui::TextBox& box, Write_Refusals* check) {
    Setup_Field f{};
    // A box that matches no entry leaves f empty, and such a box is accepted unchanged.
    for (const Setup_Field& s : Setup_Fields())
        if (s.box == &box) f = s;
    if (!f.box) return true;
    Images& img = V.P.Img;
    // A field still showing what it was painted with keeps its bytes.
    if (img.Sources.Untouched(box)) return true;
    const Entry_Result r = Check_Entry(f.caption, std::string(box.Text), dsx::Descriptor_Range(f.descriptor), true);
    // In check mode nothing is stored or repainted; a refusal is only added to the list.
    if (check) {
        if (!r.Ok()) check->Add(f.caption, r.Message);
        return r.Ok();
    }
    // The cell is the field's offset in the image from 0xF00000, and the count is the byte size
    // from its descriptor.
    const int cell = static_cast<int>(f.address - 0xF00000);
    const int count = Parse_Descriptor(f.descriptor).Size;
    auto log = [this](const std::string& l) { Log(l); };
    // Tell_Entry tells the user the outcome. On refusal the field goes back to its painted text,
    // or to the text rebuilt from its address when it has none.
    if (!Tell_Entry(r, f.caption, *V.Svc.msg)) {
        // Refused: the field shows its value again.
        if (const Field_Sources::Source* painted = img.Sources.Find(box)) {
            box.Text = painted->Text;
            img.Sources.Refused(box);
        } else {
            double value = 0;
            auto a = static_cast<int32_t>(f.address);
            box.Text = Convert_Descriptor_Value(img, 0, value, a, f.descriptor, log);
        }
        return false;
    }
    // The value is taken as a whole number, as the module's set-up stores it.
    double value = std::nearbyint(r.Value);
    // Rounding uses the default to-nearest mode: 299.6 becomes 300, and a tie such as 300.5 goes
    // to the even 300.
    auto a = static_cast<int32_t>(f.address);
    const std::string text = Convert_Descriptor_Value(img, 1, value, a, f.descriptor, log);
    box.Text = text;
    img.Sources.Painted(box, text, img, cell, count);  // the field now stands for the bytes it stored
    return true;
}

bool Form_V12::Check_Setup(Write_Refusals& refusals) {
    bool ok = true;
    // The call is placed before && so every field is checked and every refusal listed, not just
    // the first.
    for (const Setup_Field& f : Setup_Fields()) ok = Validate_Setup(*f.box, &refusals) && ok;
    return ok;
}

void Form_V12::Take_Setup() {
    // Results are ignored: refused fields have already been repainted and told to the user.
    for (const Setup_Field& f : Setup_Fields()) Validate_Setup(*f.box);
}

void Form_V12::Validate_Pause() {
    static constexpr const char* CAPTION = "Pause (s)";
    // The pause times the orders the cycle sends by itself: a pause out of range is
    // refused (the one in force stays), never shortened to the bound.
    const Entry_Result r = Check_Entry(CAPTION, std::string(TextV12_CstPause.Text), Entry_Range{0, V12_PAUSE_MAX, 1, false});
    // The box always ends up showing the pause in force, whether the entry was taken or refused.
    if (Tell_Entry(r, CAPTION, *V.Svc.msg)) pauseSeconds_ = r.Value;
    TextV12_CstPause.Text = Num_Text(pauseSeconds_);
}

}  // namespace vrx
