// The page lays itself out for the kind shown: grids, rows, boxes and frames;
// row clicks open the editor.
#include <gtest/gtest.h>

#include <set>

#include "VcuWorld.h"

namespace vrx::testing {
namespace {

int Rows_Shown(const ui::Grid& g, int first, int last, int minHeight = 1) {
    int n = 0;
    for (int r = first; r <= last; ++r) n += g.rowHeight(r) > minHeight ? 1 : 0;
    return n;
}

std::set<int> Rotaries_Shown(Form_VCU& p) {
    std::set<int> s;
    for (int r = 0; r < 16; ++r)
        if (p.TextVCU_VirtualRotary(r).Visible) s.insert(r);
    return s;
}

struct LayoutCase {
    uint8_t kind;
    int inputs;          // rows of the setup and live grids
    int dinRows;         // digital-input rows shown
    std::set<int> rotaries;
    bool references;     // Vref1, Vref2, Vbat
    bool temperature;    // TextVCU_VANA(11)
    const char* tCaption;
};

void Expect_Layout(VcuWorld& x, const LayoutCase& c) {
    Form_VCU& p = x.page();
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    EXPECT_EQ(p.Laid_Out_Kind(), c.kind);
    EXPECT_TRUE(p.Frame_SetupQIX.Visible);
    EXPECT_FALSE(p.Frame_VCUsetup.Visible);
    EXPECT_EQ(p.MSFG_QIXData.Cols, 7);
    EXPECT_EQ(Rows_Shown(p.MSFG_SetupQIX, 1, 8), c.inputs);
    EXPECT_EQ(Rows_Shown(p.MSFG_QIXData, 1, 8), c.inputs);
    EXPECT_EQ(Rows_Shown(p.MSFG_DIN, 1, 32), c.dinRows);
    EXPECT_EQ(Rotaries_Shown(p), c.rotaries);
    EXPECT_EQ(p.TextVCU_VANA(8).Visible.get(), c.references);
    EXPECT_EQ(p.TextVCU_VANA(10).Visible.get(), c.references);
    EXPECT_EQ(p.TextVCU_VANA(11).Visible.get(), c.temperature);
    EXPECT_EQ(p.Label15.Caption.get(), c.tCaption);
    EXPECT_EQ(x.w.tb().CheckQIX_CANterm.Visible.get(), c.references);
}

const LayoutCase KIND2{2, 4, 8, {8, 9, 10, 11}, false, false, "T uP (ºC)"};
const LayoutCase KIND3{3, 4, 8, {}, false, true, "T Cold (ºC)"};
const LayoutCase KIND18{18, 8, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true, false, "T uP (ºC)"};

// The layout follows every change of kind, back and forth.
TEST(QixLayout, FollowsTheSelectedKind) {
    VcuWorld x;
    for (const LayoutCase* c : {&KIND2, &KIND18, &KIND3, &KIND2, &KIND18}) {
        x.P().DeviceKind = c->kind;
        x.w.V().FileDeviceKind = c->kind;
        x.page().Select_Form(c->kind, false);
        Expect_Layout(x, *c);
    }
}

// A configuration file opened with no device is laid out for the file's kind.
TEST(QixLayout, FileWithoutDeviceTakesTheFilesKind) {
    VcuWorld x;
    x.showFile(19);
    Expect_Layout(x, {19, 8, 32, KIND18.rotaries, true, false, "T uP (ºC)"});
    x.showFile(3);
    Expect_Layout(x, {3, 4, 8, {}, false, true, "T Cold (ºC)"});
}

TEST(QixLayout, GridsHeadersAndRowNames) {
    VcuWorld x;
    x.P().DeviceKind = 18;
    Form_VCU& p = x.page();
    p.Select_Form(18, false);
    EXPECT_EQ(p.MSFG_SetupQIX.TextMatrix(0, 1), "Name");
    EXPECT_EQ(p.MSFG_SetupQIX.colWidth(3), 2000);
    EXPECT_EQ(p.MSFG_SetupQIX.TextMatrix(1, 0), "Input  1");
    EXPECT_EQ(p.MSFG_CANQIX.TextMatrix(0, 8), "Word4 (D6,D7)");
    EXPECT_EQ(p.MSFG_CANQIX.TextMatrix(3, 0), "Msg  3");
    EXPECT_EQ(p.MSFG_QIXData.TextMatrix(0, 6), "PWM (%)");
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(16, 0), "Din  16");
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(17, 0), "AnDin  1");
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(0, 5), "Dbl");
    EXPECT_EQ(p.TextVCU_VirtualRotary(9).ToolTipText.get(), "ADIN3 up, ADIN4 down");
    // The tab strip shows one frame at a time.
    ASSERT_TRUE(p.TabStripVCU_Setup.userSelectTab(3));
    EXPECT_TRUE(p.FrameVCU_LINsetup.Visible);
    EXPECT_FALSE(p.FrameVCU_SetupInputs.Visible);
    EXPECT_FALSE(p.FrameVCU_CANsetup.Visible);
}

TEST(QixLayout, VehicleControlUnitLayout) {
    VcuWorld x;
    x.P().DeviceKind = 16;
    Form_VCU& p = x.page();
    p.Select_Form(16, false);
    EXPECT_FALSE(p.Frame_SetupQIX.Visible);
    EXPECT_TRUE(p.Frame_VCUsetup.Visible);
    EXPECT_TRUE(p.Frame_DIN.Visible);
    EXPECT_EQ(p.MSFG_QIXData.Cols, 3);
    EXPECT_EQ(p.MSFG_QIXData.TextMatrix(8, 0), "Input  8");
    EXPECT_TRUE(p.Shape_RealTime(17).Visible);
    // And back to a module: the unit's frames go.
    x.P().DeviceKind = 2;
    p.Select_Form(2, false);
    Expect_Layout(x, KIND2);
    EXPECT_FALSE(p.Frame_DIN.Visible);
}

// The unit laid out after a module: nothing overlaps and every input number
// stands over its own lamp column.
TEST(QixLayout, UnitAfterAModuleKeepsItsControlsApart) {
    VcuWorld x;
    Form_VCU& p = x.page();
    for (uint8_t kind : {2, 18, 16}) {
        x.P().DeviceKind = kind;
        p.Select_Form(kind, false);
    }
    const ui::Grid& g = p.MSFG_QIXData;
    for (int i = 8; i <= 11; ++i) {
        EXPECT_GE(p.TextVCU_VANA(i).Top, g.Top + g.Height) << i;
        EXPECT_LE(p.TextVCU_VANA(i).Top + p.TextVCU_VANA(i).Height, p.Frame_VCUanalog.Height) << i;
    }
    EXPECT_LE(p.Frame_VCUanalog.Top + p.Frame_VCUanalog.Height, p.Frame_VCUsetup.Top);
    EXPECT_LE(p.Width, p.FrameVCU_DIN.Left + p.FrameVCU_DIN.Width + 500);  // no room left over from the module
    for (int r = 0; r < 8; ++r) {
        const ui::TextBox& box = p.TextVCU_VirtualRotary(r);
        EXPECT_TRUE(box.Visible) << r;
        if (r > 0) {
            EXPECT_GE(box.Top, p.TextVCU_VirtualRotary(r - 1).Top + box.Height) << r;
        }
        EXPECT_LE(box.Top + box.Height, p.FrameVCU_DIN.Height) << r;
    }
    for (int i = 0; i < 18; ++i) {
        const ui::Label& n = p.LabelVCU_KeyNumber(i);
        const ui::Shape& lamp = p.Shape_RealTime(i);
        EXPECT_TRUE(n.Visible) << i;
        EXPECT_EQ(n.Caption.get(), std::to_string(i + 1));
        EXPECT_EQ(2 * n.Left + n.Width, 2 * lamp.Left + lamp.Width) << i;
    }
    x.P().DeviceKind = 18;
    p.Select_Form(18, false);
    EXPECT_FALSE(p.LabelVCU_KeyNumber(0).Visible);
}

// A zero byte ends a name as the grids show it.
TEST(QixLayout, NamesEndAtAZeroByte) {
    VcuWorld x;
    x.received(0x100, {'O', 'i', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    x.received(0x200, {'H', 'o', 'r', 'n', ' ', 0, 0, 0});
    x.received(0x208, std::vector<uint8_t>(8, 0));
    x.showFile(18);
    Form_VCU& p = x.page();
    EXPECT_EQ(p.MSFG_SetupQIX.TextMatrix(1, 1), "Oil");
    EXPECT_EQ(p.MSFG_QIXData.TextMatrix(1, 0), "Oil");
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(1, 0), "Horn");
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(2, 0), "");
}

TEST(QixLayout, RowClickOpensTheEditorHeaderDoesNot) {
    VcuWorld x;
    x.P().DeviceKind = 2;
    x.w.V().FileDeviceKind = 2;
    Form_VCU& p = x.page();
    p.Select_Form(2, false);
    p.Show();
    ASSERT_TRUE(p.TabStripVCU_Setup.userSelectTab(2));
    ASSERT_TRUE(p.MSFG_CANQIX.userClickCell(0, 2));
    EXPECT_FALSE(x.dialog().Visible);
    ASSERT_TRUE(p.MSFG_CANQIX.userClickCell(3, 2));
    EXPECT_TRUE(x.dialog().Visible);
    EXPECT_EQ(p.SaisieIndex, 3);
    EXPECT_EQ(p.SaisieMode, 2);
    EXPECT_EQ(x.dialog().Caption.get(), "CAN msg 3 setup");
}

// Each frame of the page shown says what it holds: the unit's digital inputs
// are its lamps, the frame beside them its virtual rotaries; a module's
// frame of digital inputs holds their grid. Tree clicks back and forth.
TEST(QixLayout, NoTwoFramesShownUnderOneCaption) {
    VcuWorld x;
    devsim::SimDevice& unit = x.w.sim.add(16, 3);
    devsim::SimDevice& module = x.w.sim.add(18, 4);
    x.w.openBus();
    x.w.announce(unit);
    x.w.announce(module);
    x.w.run(1500);
    Form_VCU& p = x.page();
    auto isShown = [](const ui::Control& c) {  // visible with every container
        for (const ui::Control* k = &c; k; k = k->container())
            if (!k->Visible) return false;
        return true;
    };
    auto captions = [&] {
        std::multiset<std::string> shown;
        for (const ui::Control* c : p.controls())
            if (const auto* f = dynamic_cast<const ui::Frame*>(c); f && isShown(*f)) shown.insert(f->Caption.get());
        return shown;
    };
    for (devsim::SimDevice* d : {&unit, &module, &unit}) {
        SCOPED_TRACE("kind " + std::to_string(d->address() >> 16));
        x.w.announce(*d);  // heard lately: its node can be clicked
        x.w.run(100);
        ASSERT_TRUE(x.w.click(*d));
        x.w.run(3000);
        ASSERT_EQ(x.P().Adresse_Module, d->address());
        const std::multiset<std::string> shown = captions();
        for (const std::string& c : shown) EXPECT_EQ(shown.count(c), 1u) << "\"" << c << "\" shown twice";
        EXPECT_EQ(shown.count("Digital Inputs"), 1u);
        const bool isUnit = d == &unit;
        EXPECT_EQ(isShown(p.Frame_DIN), isUnit);
        EXPECT_EQ(p.FrameVCU_DIN.Caption.get(), isUnit ? "Virtual Rotary" : "Digital Inputs");
        EXPECT_EQ(isShown(p.LabelQIX_VR), !isUnit);
        EXPECT_TRUE(isShown(p.TextVCU_VirtualRotary(0)));
    }
}

}  // namespace
}  // namespace vrx::testing
