// The setup controls: editor rules, presets, the C/H guard, the choices that
// enable, hide or tick other controls, and the bit-field picker.
#include <gtest/gtest.h>

#include "LambdaWorld.h"

namespace vrx::testing {
namespace {

// Returns a box's shown text as a std::string, so each check compares it with a string literal.
std::string T(const ui::TextBox& b) { return b.Text; }

// Each box's rule on what is typed: the comma boxes read "," as the decimal
// separator; a number out of range is brought to the bound (clamping boxes) or
// refused; the text shown is the box's own format.
TEST(LambdaRules, TypedValuesCheckedAndFormatted) {
    using namespace lambda;
    // One typed entry and what it must give. The field supplies the caption, the range and the
    // clamp flag; shown is compared only for accepted or clamped results, so refused rows leave it
    // empty.
    struct Case {
        Entry_Field field;
        const char* typed;
        Entry_Status status;
        const char* shown;  // accepted or clamped
    } cases[] = {
        {DefaultVal_Field(0), "2,5", Entry_Status::Clamped, "2.000"},
        {DefaultVal_Field(2), "-3", Entry_Status::Clamped, "0.000"},
        {DefaultVal_Field(1), "6000", Entry_Status::Clamped, "5000"},
        {DefaultVal_Field(3), "-3", Entry_Status::Clamped, "0"},
        {DefaultVal_Field(1), "1234,9", Entry_Status::Accepted, "1234"},
        {VoutXY_Field(0, false), "7", Entry_Status::Clamped, "5.000"},
        {VoutXY_Field(2, true), "7", Entry_Status::Accepted, "7.00"},
        {VoutXY_Field(0, true), "60", Entry_Status::Clamped, "50.00"},
        {VoutXY_Field(1, false), "5001", Entry_Status::Clamped, "5000"},
        {Stoichiometry_Field(), "14,57", Entry_Status::Accepted, "14.57"},
        {Stoichiometry_Field(), "200", Entry_Status::Clamped, "160.00"},
        {Temperature_Field(false), "650", Entry_Status::Clamped, " 700"},
        {Temperature_Field(true), "950", Entry_Status::Clamped, " 900"},
        {Temperature_Field(false), "780,9", Entry_Status::Refused, ""},
        {Temperature_Field(false), "780.5", Entry_Status::Refused, ""},
        {HCO_Field(1), "1,9", Entry_Status::Accepted, "1.9"},
        {Stoichiometry_Field(), "abc", Entry_Status::Refused, ""},
        {Stoichiometry_Field(), "", Entry_Status::Refused, ""},
        {Delay_Field(), "256", Entry_Status::Refused, ""},
        {Delay_Field(), "1,5", Entry_Status::Refused, ""},
        {RPM_Threshold_Field(), "40000", Entry_Status::Accepted, " 40000"},
        {Scaling_Field('B', 0), "-32768", Entry_Status::Accepted, "-32768"},
        {Scaling_Field('A', 1), "32768", Entry_Status::Refused, ""},
    };
    // Every row runs through the same checks; only the table changes from one case to the next.
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the caption and the typed text to every failure in this iteration, so
        // a failing row can be told apart from the others.
        SCOPED_TRACE(std::string(c.field.Caption) + " \"" + c.typed + "\"");
        // Entry_Text turns the typed text into what this field reads, which is where a comma is
        // taken as a decimal point. Check_Entry then applies the field's range: with Clamp set an
        // out-of-range number is brought to the bound, otherwise it is refused.
        const Entry_Result r = Check_Entry(c.field.Caption, Entry_Text(c.field, c.typed), c.field.Range, c.field.Clamp);
        EXPECT_EQ(r.Status, c.status);
        // Ok covers both accepted and clamped results. For example, Stoichiometry "200" is above
        // its range, so it is brought to the upper bound and shown as "160.00".
        if (r.Ok()) {
            EXPECT_EQ(Entry_Shown(c.field, r.Value), c.shown);
        }
        // Clamped and refused results must carry a message that names the field's caption, so the
        // user can see which box was changed or rejected.
        if (r.Status != Entry_Status::Accepted) {
            EXPECT_NE(r.Message.find(c.field.Caption), std::string::npos) << r.Message;
        }
    }
}

// When C or H is confirmed, the guard checks 4 x C + H against 25. Above that, the edited box is
// cut down to the largest value that fits and a critical message is shown. For example, with C
// typed as 6 and H = 2, (25 - 2) / 4 = 5.75, which gives 5.
TEST(LambdaRules, CarbonHydrogenGuard) {
    // index picks the box among C, H and O (0, 1, 2). C and H are the values in place before
    // typing. message says whether exactly one message box must appear.
    struct Case {
        int index;
        const char* typed;
        const char* C;
        const char* H;
        const char* result;
        bool message;
    } cases[] = {
        {0, "6", "6", "2", "5", true},      // 40 x 6 + 10 x 2 = 260
        {1, "10", "4", "10", "9", true},    // 40 x 4 + 10 x 10 = 260
        {1, "2,5", "1", "2,5", "2.5", false},
        {0, "6", "6", "2,5", "5", true},    // 25 - 2 (2.5 rounds to even) = 23, / 4 = 5
        {2, "30", "1", "2", "25", true},    // O is brought to its bound, and told
    };
    for (const Case& c : cases) {
        LambdaWorld x;
        Form_LSU49& p = x.page;
        // Both C and H get their case values first, so the guard sees the partner value the case
        // names.
        p.TextLSU49_HCO(0).Text = c.C;
        p.TextLSU49_HCO(1).Text = c.H;
        // The edited box is zeroed last, so its own case value never takes part; only the typed
        // text counts for it.
        p.TextLSU49_HCO(c.index).Text = "0";  // what the user types over
        // Messages raised while the page was built are removed, so the count below sees only what
        // Enter raised.
        x.w.msg.clear();
        ASSERT_TRUE(p.TextLSU49_HCO(c.index).userType(c.typed));
        // Key 13 (Enter) confirms the typed text; the result and any message are checked after it.
        p.TextLSU49_HCO(c.index).userKeyPress(13);
        EXPECT_EQ(T(p.TextLSU49_HCO(c.index)), c.result) << c.index << " " << c.typed;
        // ASSERT stops the case here, so the text checks below never read a message that is not
        // there.
        ASSERT_EQ(x.w.msg.count(), c.message ? 1u : 0u) << c.index << " " << c.typed;
        if (c.message && c.index == 2) {
            // For O the message is the range one. rfind(..., 0) == 0 tests only that the message
            // starts with this text.
            EXPECT_EQ(x.w.msg.last().text.rfind("value out off range. must be between 0.0 and 25.0 (\"O\")", 0), 0u)
                << x.w.msg.last().text;
        } else if (c.message) {
            // For C and H the overflow message is shown with the critical style.
            EXPECT_EQ(x.w.msg.last().text, "intermediate computation overflow. 4xC+H must be less than 25.");
            EXPECT_EQ(x.w.msg.last().style, ui::vbCritical);
        }
    }
}

// Each fuel choice fills C, H, O and the stoichiometry box. Every choice also asks, in an
// OK/Cancel box, whether to set the default stoichiometry as well.
TEST(LambdaPresets, FuelTypes) {
    struct Case {
        int index;
        const char *C, *H, *O, *stoich;
    } cases[] = {
        {0, "1", "2", "0", "14,57"},  {1, "1", "1,9", "0", "14,7"}, {2, "1", "1,8", "0", "14,6"},
        {3, "1", "3,8", "0", "17,2"}, {4, "1", "4", "1", "6,5"},    {5, "1", "3", "0,5", "9,75"},
        {6, "0", "2", "0", "34,21"},  {7, "1", "2", "0", "14.57"},  // Custom keeps what is shown
    };
    for (const Case& c : cases) {
        LambdaWorld x;
        Form_LSU49& p = x.page;
        // Custom (7) is picked first so that choosing 0 is a change from another entry. The clear
        // that follows drops the question this first pick raised.
        if (c.index == 0) p.ComboLSU_FuelType.userSelect(7);
        x.w.msg.clear();
        ASSERT_TRUE(p.ComboLSU_FuelType.userSelect(c.index));
        EXPECT_EQ(T(p.TextLSU49_HCO(0)), c.C) << c.index;
        EXPECT_EQ(T(p.TextLSU49_HCO(1)), c.H) << c.index;
        EXPECT_EQ(T(p.TextLSU49_HCO(2)), c.O) << c.index;
        EXPECT_EQ(T(p.TextLSU_Stoichiometrie), c.stoich) << c.index;
        // Exactly one question per choice, including Custom.
        ASSERT_EQ(x.w.msg.count(), 1u);
        EXPECT_EQ(x.w.msg.last().text, "Would like to set also default Stoichiometry value?");
        EXPECT_EQ(x.w.msg.last().title, "Set Stoichiometry value");
        EXPECT_EQ(x.w.msg.last().style, ui::vbOKCancel);
    }
}

// Each probe type writes the same temperature into the set and reference boxes. Types 1 and 2
// raise a Warning with the exclamation style; type 0 raises none.
TEST(LambdaPresets, ProbeTypesAndTheirWarnings) {
    struct Case {
        int index;
        const char* temperature;
        bool warned;
    } cases[] = {{1, "785", true}, {2, "800", true}, {0, "780", false}};
    for (const Case& c : cases) {
        LambdaWorld x;
        Form_LSU49& p = x.page;
        // Type 1 is selected first so that choosing 0 is a change. Its warning is then removed by
        // the clear below.
        if (c.index == 0) p.ComboLSU_TypeSonde.userSelect(1);
        x.w.msg.clear();
        ASSERT_TRUE(p.ComboLSU_TypeSonde.userSelect(c.index));
        EXPECT_EQ(T(p.TextLSU_TsetPoint), c.temperature);
        EXPECT_EQ(T(p.TextLSU_TrefPoint), c.temperature);
        ASSERT_EQ(x.w.msg.count(), c.warned ? 1u : 0u) << c.index;
        if (c.warned) {
            EXPECT_EQ(x.w.msg.last().title, "Warning");
            EXPECT_EQ(x.w.msg.last().style, ui::vbExclamation);
        }
    }
    // A fresh page, separate from the type list.
    LambdaWorld x;
    x.w.msg.clear();
    // Ticking the ADV check box raises its own warning, whatever probe type is shown.
    ASSERT_TRUE(x.page.CheckLSU_ADV.userClick());
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text,
              "you are selecting LSU ADV probe. This will apply a specific heat management which can damage LSU4.9 probe "
              "version");
}

// Each protocol choice sets the Intel tick and, only for 5 and 6, shows the ID ECU box and its
// label. It also refills the CAN index list with 16 entries, whose first entry depends on the
// protocol, and keeps index 2 selected.
TEST(LambdaPresets, EcuProtocols) {
    struct Case {
        int index;
        bool intel, idEcuVisible;
        const char* firstIndexItem;
    } cases[] = {
        {0, false, false, "CAN index 0"}, {1, true, false, "WinjNetSensor 1"}, {2, false, false, "CAN index 0"},
        {3, false, false, "CAN index 0"}, {4, true, false, "CAN index 0"},     {5, false, true, "CAN index 0"},
        {6, false, true, "CAN index 0"},
    };
    for (const Case& c : cases) {
        LambdaWorld x;
        Form_LSU49& p = x.page;
        // Intel is unticked first, so a ticked result can only come from the protocol choice; in
        // the table only 1 and 4 tick it.
        p.CheckLSU_Intel.userClick();  // unticked
        ASSERT_EQ(p.CheckLSU_Intel.Value, ui::vbUnchecked);
        // The seeded controller already has protocol 5, so 0 is chosen first to make selecting 5 a
        // change.
        if (c.index == 5) p.ComboLSU_ECUprot.userSelect(0);
        ASSERT_TRUE(p.ComboLSU_ECUprot.userSelect(c.index));
        EXPECT_EQ(p.CheckLSU_Intel.Value, c.intel ? ui::vbChecked : ui::vbUnchecked) << c.index;
        EXPECT_EQ(bool(p.TextLSU_ID(6).Visible), c.idEcuVisible) << c.index;
        // The label is found by name, since it is checked together with the box.
        EXPECT_EQ(bool(p.find("LabelLSU_ID6")->Visible), c.idEcuVisible) << "its caption goes with it";
        EXPECT_EQ(p.ComboLSU_CANindex.List(0).str(), c.firstIndexItem) << c.index;
        // The list keeps 16 entries for every protocol.
        EXPECT_EQ(p.ComboLSU_CANindex.ListCount(), 16);
        EXPECT_EQ(p.ComboLSU_CANindex.ListIndex, 2) << "the CAN index is kept";
    }
    // Another protocol afterwards never unticks "Intel".
    LambdaWorld x;
    // Protocol 4 ticks Intel, as the table shows; choosing 0 next is then checked not to undo it.
    x.page.ComboLSU_ECUprot.userSelect(4);
    x.page.ComboLSU_ECUprot.userSelect(0);
    EXPECT_EQ(x.page.CheckLSU_Intel.Value, ui::vbChecked);
}

TEST(LambdaPresets, InputTypesOutputUseAndTemperatureConversions) {
    LambdaWorld x;
    Form_LSU49& p = x.page;
    // True only while every control of the exhaust-pressure group is enabled: its identifier, byte
    // order, start bit, length and its A, C and B. A single disabled control makes it false.
    auto pexhEnabled = [&p] {
        return p.TextLSU_ID(4).Enabled && p.CheckLSU_IntelRPM(1).Enabled && p.TextLSU_Bstart(1).Enabled &&
               p.TextLSU_Blength(1).Enabled && p.TextLSU_A(0).Enabled && p.TextLSU_C(0).Enabled && p.TextLSU_B(0).Enabled;
    };
    // Input type 0 disables the group, relabels the input and hides the conversion buttons, but
    // leaves the seeded coefficients as read.
    ASSERT_TRUE(p.ComboLSU_TypeAIN.userSelect(0));
    EXPECT_FALSE(pexhEnabled());
    EXPECT_EQ(std::string(p.LabelLSU_Input.Caption), "Analog Exhaust P.");
    EXPECT_FALSE(p.CommandLSU_CtoF(0).Visible);
    EXPECT_EQ(T(p.TextLSU_A(1)), " 9") << "unchanged";

    // Input type 1 enables the group, presets the input coefficients to 1, 1, 0 and shows the
    // conversion buttons.
    ASSERT_TRUE(p.ComboLSU_TypeAIN.userSelect(1));
    EXPECT_TRUE(pexhEnabled());
    EXPECT_EQ(T(p.TextLSU_A(1)), "1");
    EXPECT_EQ(T(p.TextLSU_C(1)), "1");
    EXPECT_EQ(T(p.TextLSU_B(1)), "0");
    ASSERT_TRUE(p.CommandLSU_CtoF(0).Visible);
    struct Conv {
        int index;
        const char *A, *C, *B;
    } convs[] = {{0, "9", "5", "320"}, {1, "1", "1", "2730"}};
    // Button 0 sets A, C, B to 9, 5, 320 and button 1 sets them to 1, 1, 2730. The texts come
    // without the leading space that the refresh gives.
    for (const Conv& c : convs) {
        ASSERT_TRUE(p.CommandLSU_CtoF(c.index).userClick());
        EXPECT_EQ(T(p.TextLSU_A(1)), c.A);
        EXPECT_EQ(T(p.TextLSU_C(1)), c.C);
        EXPECT_EQ(T(p.TextLSU_B(1)), c.B);
    }
    // Input type 2 relabels the input again and hides the conversion buttons.
    ASSERT_TRUE(p.ComboLSU_TypeAIN.userSelect(2));
    EXPECT_EQ(std::string(p.LabelLSU_Input.Caption), "External input");
    EXPECT_FALSE(p.CommandLSU_CtoF(1).Visible);

    // Output option 0 disables the input-type list and its coefficients, but enables the
    // exhaust-pressure group.
    ASSERT_TRUE(p.OptionLSU_Output(0).userClick());
    EXPECT_FALSE(p.ComboLSU_TypeAIN.Enabled);
    EXPECT_FALSE(p.TextLSU_A(1).Enabled);
    EXPECT_TRUE(pexhEnabled());
    // ListIndex is set directly rather than through userSelect, so option 2 meets input type 0
    // without that choice's own handlers running. Option 2 then enables the list again and, with
    // type 0, leaves the group disabled.
    p.ComboLSU_TypeAIN.ListIndex = 0;
    ASSERT_TRUE(p.OptionLSU_Output(2).userClick());
    EXPECT_TRUE(p.ComboLSU_TypeAIN.Enabled);
    EXPECT_TRUE(p.TextLSU_C(1).Enabled);
    EXPECT_FALSE(pexhEnabled());
    // The clicked option is marked with the edit colour.
    EXPECT_EQ(uint32_t(p.OptionLSU_Output(2).BackColor), COLOR_EDITED);
}

// Interpolation option 2 lets X values go up to 50, shown with two decimals. Going back to option
// 0 brings both X values down to its bound of 5.000.
TEST(LambdaPresets, InputScaleReclampsTheXValues) {
    LambdaWorld x;
    Form_LSU49& p = x.page;
    ASSERT_TRUE(p.OptionLSU_Interpol(2).userClick());
    ASSERT_TRUE(p.TextLSU_VoutXY(0).userType("7"));
    p.TextLSU_VoutXY(0).userKeyPress(13);
    // With option 2 selected, 7 is within range and shown as "7.00".
    EXPECT_EQ(T(p.TextLSU_VoutXY(0)), "7.00");
    // X2 is typed but never confirmed with Enter; it is reclamped all the same.
    ASSERT_TRUE(p.TextLSU_VoutXY(2).userType("12"));
    ASSERT_TRUE(p.OptionLSU_Interpol(0).userClick());
    EXPECT_EQ(T(p.TextLSU_VoutXY(0)), "5.000");
    EXPECT_EQ(T(p.TextLSU_VoutXY(2)), "5.000");
}

// An identifier is shown in capitals with a 0x prefix. 0x800 is capped at 0x7FF and 0x2FFFFFFF at
// 0x1FFFFFFF, each with its message. An invalid character leaves the text as typed and reports it.
TEST(LambdaPresets, IdentifierNormalisedOrReported) {
    LambdaWorld x;
    Form_LSU49& p = x.page;
    struct Case {
        const char* typed;
        const char* shown;
        const char* message;
    } cases[] = {{"7ff", "0x7FF", nullptr},
                 {"0x800", "0x7FF", "ID 11bit to high. No more than 0x7FF"},
                 {"18FF0001", "0x18FF0001", nullptr},
                 {"0x2FFFFFFF", "0x1FFFFFFF", "ID 29bit to high. No more than 0x1FFFFFFF"},
                 {"0xZ12", "0xZ12", "Invalid caracter"}};
    for (const Case& c : cases) {
        // All cases share one page, so the messages are cleared each time and the box is typed
        // over each time.
        x.w.msg.clear();
        ASSERT_TRUE(p.TextLSU_ID(0).userType(c.typed));
        p.TextLSU_ID(0).userKeyPress(13);
        EXPECT_EQ(T(p.TextLSU_ID(0)), c.shown);
        ASSERT_EQ(x.w.msg.count(), c.message ? 1u : 0u) << c.typed;
        if (c.message) EXPECT_EQ(x.w.msg.last().text, c.message);
    }
}

// The bit-field picker opens from a click in the length box. It is given start, length and byte
// order, and it writes start and length back.
TEST(LambdaBitField, PickerTakesAndGivesStartAndLength) {
    LambdaWorld x;
    Form_LSU49& p = x.page;
    StartLength_Exchange seen;
    // The modal runner stands in for the dialog. It acts only for the bit picker: it records what
    // the page passed in, writes 40 and 12 back, and hides the form so that the modal run ends.
    x.w.forms.setModalRunner([&](ui::Form& f) {
        if (&f != &p.BitsDialog) return;
        seen = p.Bits;
        p.Bits.BitStart = 40;
        p.Bits.BitLength = 12;
        f.Hide();
    });
    // A length of 0 is set here so that the test sees the dialog given 1 instead.
    p.TextLSU_Blength(0).Text = "0";
    ASSERT_TRUE(p.TextLSU_Blength(0).userClick());
    EXPECT_EQ(seen.BitStart, 24);
    EXPECT_EQ(seen.BitLength, 1) << "a length of 0 opens with 1";
    EXPECT_EQ(seen.ByteOrder, 1) << "Intel ticked";
    EXPECT_EQ(T(p.TextLSU_Bstart(0)), " 40");
    EXPECT_EQ(T(p.TextLSU_Blength(0)), " 12");
    EXPECT_EQ(uint32_t(p.TextLSU_Bstart(0).BackColor), COLOR_EDITED);
    EXPECT_EQ(p.CheckLSU_IntelRPM(0).Value, ui::vbChecked) << "the byte order is not read back";

    // Write All sends the picked values: the three bytes at 0x200 hold the byte that came before
    // them, then start 40 and length 12.
    x.writeAll();
    EXPECT_EQ(x.params(0x200, 3), (std::vector<uint8_t>{0x10, 40, 12}));
}

}  // namespace
}  // namespace vrx::testing
