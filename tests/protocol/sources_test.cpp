// The shared record of what settings fields were painted from, and the one rule
// for typed entries.
#include <gtest/gtest.h>

#include "protocol/Images.h"
#include "protocol/Sources.h"
#include "ui/Ui.h"
#include "ui/testing/Testing.h"

namespace vrx {
namespace {

// A fresh form with one text box, one list and one check box in its own registry. Each test builds
// its own, so no recorded source carries over between tests.
struct Page {
    ui::FormRegistry forms;
    // Members are built in declaration order. The registry must exist before the form, and the
    // form before its controls, which all take it by reference.
    ui::Form form{forms, "Page"};
    ui::TextBox box{form, "Box"};
    ui::ComboBox combo{form, "Combo"};
    ui::CheckBox check{form, "Check"};
};

// Painted records the box's current text together with the bytes it came from: two image bytes
// starting at 0x40, here 0x12 and 0x34. Untouched gives those bytes back only while the shown text
// still matches.
TEST(FieldSources, AFieldStillShowingItsPaintedTextGivesBackItsBytes) {
    Page p;
    Images img;
    img.Image_Param[0x40].Value = 0x12;
    img.Image_Param[0x41].Value = 0x34;
    Field_Sources s;
    p.box.Text = "4660";
    // "4660" is the decimal form of 0x1234, the two recorded bytes read as one value.
    s.Painted(p.box, img, 0x40, 2);
    ASSERT_NE(s.Untouched(p.box), nullptr);
    EXPECT_EQ(*s.Untouched(p.box), (std::vector<uint8_t>{0x12, 0x34}));
    // Another context (a resolution, a divisor) makes the same text other bytes.
    EXPECT_EQ(s.Untouched(p.box, 1), nullptr);
    // Typed over: the text decides, even when typed back.
    p.box.Text.set("4661", ui::Origin::User);
    // Text typed by the user that differs from the painted text makes the record stale, so no
    // bytes are given back.
    EXPECT_EQ(s.Untouched(p.box), nullptr);
    p.box.Text.set("4660", ui::Origin::User);
    EXPECT_NE(s.Untouched(p.box), nullptr);
    // Forget removes the record entirely, so even matching text no longer yields bytes and Has
    // turns false.
    s.Forget(p.box);
    EXPECT_EQ(s.Untouched(p.box), nullptr);
    EXPECT_FALSE(s.Has(p.box));
}

// For a list the record compares the selected item, and for a check box its value. Shown gives
// that state as the text to record, and any change of selection or check makes Untouched return
// null.
TEST(FieldSources, ListsAndChecksCompareWhatTheyShow) {
    Page p;
    p.combo.AddItem("125");
    p.combo.AddItem("250");
    p.combo.ListIndex = 1;
    p.check.Value = ui::vbChecked;
    Field_Sources s;
    // This overload takes the shown state and the bytes directly, with no image and address.
    s.Painted(p.combo, Field_Sources::Shown(p.combo), {0xFF});
    s.Painted(p.check, Field_Sources::Shown(p.check), {0x81});
    EXPECT_EQ(*s.Untouched(p.combo), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(*s.Untouched(p.check), std::vector<uint8_t>{0x81});
    p.combo.ListIndex = 0;
    p.check.Value = ui::vbUnchecked;
    EXPECT_EQ(s.Untouched(p.combo), nullptr);
    EXPECT_EQ(s.Untouched(p.check), nullptr);
}

// The record lives in Images as img.Sources, so switching devices can drop every field at once
// with Forget_All.
TEST(FieldSources, AnotherDeviceForgetsEveryField) {
    Page p;
    Images img;
    Field_Sources& s = img.Sources;
    p.box.Text = "1";
    s.Painted(p.box, img, 0, 1);
    // Painted_Mem records a given shown text ("0") with two bytes at 0x50. It counts in Size just
    // like an entry painted from the image.
    s.Painted_Mem(p.check, "0", img, 0x50, 2);
    EXPECT_EQ(s.Size(), 2u);
    s.Forget_All();
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Untouched(p.box), nullptr);
}

// Typed_Number accepts the whole text as one decimal number: surrounding spaces, a sign, a leading
// point and an exponent are allowed. Anything left over, such as a unit, a comma, a second point,
// a hex prefix or a second number, gives no value, as do empty and blank text.
TEST(TypedEntry, OnlyAWholeNumberTextIsANumber) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"12", 12},     {" 12 ", 12},  {"-3.5", -3.5}, {"+7", 7},      {"1e3", 1000}, {".5", 0.5},
                 {"", {}},       {"  ", {}},    {"abc", {}},    {"1,5", {}},    {"12V", {}},   {"0x10", {}},
                 {"1.2.3", {}},  {"-", {}},     {"1e", {}},     {"5 6", {}}};
    for (const Case& c : cases) EXPECT_EQ(Typed_Number(c.text), c.value) << '"' << c.text << '"';
}

// Check_Entry returns a status, a value and a message. Text that is not a number is refused even
// when clamping is asked for. An out-of-range number is refused unless clamp is set, in which case
// it is moved to the nearer bound (70000 becomes 65535, -4 becomes 1) and the message says so.
// Every message other than for an accepted entry names the field.
TEST(TypedEntry, RefusedOrClampedEntriesNameTheFieldAndTheRange) {
    const Entry_Range avg{1, 65535};
    struct Case {
        const char* text;
        bool clamp;
        Entry_Status status;
        double value;
        const char* says;
    } cases[] = {
        {"20", false, Entry_Status::Accepted, 20, ""},
        {"abc", false, Entry_Status::Refused, 0, "\"abc\" is not a number"},
        {"", false, Entry_Status::Refused, 0, "\"Averaging\" is empty"},
        {"1,5", false, Entry_Status::Refused, 0, "is not a number"},
        {"0", false, Entry_Status::Refused, 0, "value out off range. must be between 1 and 65535 (\"Averaging\")"},
        {"70000", false, Entry_Status::Refused, 0, "value out off range. must be between 1 and 65535"},
        {"70000", true, Entry_Status::Clamped, 65535, "\"Averaging\" was set to 65535"},
        {"-4", true, Entry_Status::Clamped, 1, "was set to 1"},
        {"abc", true, Entry_Status::Refused, 0, "between 1 and 65535"},
    };
    for (const Case& c : cases) {
        const Entry_Result r = Check_Entry("Averaging", c.text, avg, c.clamp);
        EXPECT_EQ(r.Status, c.status) << c.text;
        // The value is compared only when Ok() holds, since a refused entry has no meaningful
        // value.
        if (r.Ok()) EXPECT_EQ(r.Value, c.value) << c.text;
        EXPECT_NE(r.Message.find(c.says), std::string::npos) << c.text << ": " << r.Message;
        if (r.Status != Entry_Status::Accepted) EXPECT_NE(r.Message.find("Averaging"), std::string::npos);
    }
    // With this four-field range, 2.5 is refused even though it lies between 0 and 10.
    EXPECT_EQ(Check_Entry("Gain", "2.5", {0, 10, 1, true}).Status, Entry_Status::Refused);
    EXPECT_EQ(Check_Entry("Gain", "0.75", {0.5, 1.5, 2}).Status, Entry_Status::Accepted);
    // The bounds in the message are printed with two decimals, matching the range's third field.
    EXPECT_NE(Check_Entry("Gain", "3", {0.5, 1.5, 2}).Message.find("between 0.50 and 1.50"), std::string::npos);
}

// Refuse shows nothing and returns false when no refusal was added. Otherwise it shows exactly one
// message box, saying that nothing was written and listing each field with its reason.
TEST(TypedEntry, OneWriteAllMessageNamesEveryRefusedField) {
    ui::ScriptedMsgBox msg;
    Write_Refusals r;
    EXPECT_FALSE(r.Refuse(msg));
    EXPECT_TRUE(msg.calls().empty());
    r.Add("Averaging", "\"abc\" is not a number");
    r.Add("Set point", "value out off range. must be between 100 and 200");
    EXPECT_TRUE(r.Refuse(msg));
    ASSERT_EQ(msg.calls().size(), 1u);
    const std::string& text = msg.calls()[0].text;
    EXPECT_NE(text.find("nothing was written"), std::string::npos);
    EXPECT_NE(text.find("\"Averaging\": \"abc\" is not a number"), std::string::npos);
    EXPECT_NE(text.find("\"Set point\": value out off range"), std::string::npos);
}

}  // namespace
}  // namespace vrx
