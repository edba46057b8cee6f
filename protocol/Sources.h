#pragma once
// What every settings field was painted from, and the one rule for what the
// user types into one.
//
// A field painted from device bytes (a Read All, or a loaded configuration
// file) remembers those bytes and the text it showed. Until the user types into
// it and confirms (Enter, or leaving it), Write All and the field's own Enter put
// back exactly those bytes, whatever the field's range or display rounding:
// ranges and clamps apply to what is typed, never to what was read. A field typed
// into and confirmed is edited whatever text it then shows (a rounded display may
// show the painted text again): its text goes through its entry conversion.
// Merely entering and leaving a field, or pressing Enter in it, is no edit.
// Selecting another device forgets every field's source (Forget_All), so nothing
// of one device reaches another.
//
//     // painting: the text and the cells behind it
//     V.P.Img.Sources.Painted(TextQIX_Avg, Get_Param_UInt16_Text(img, 0x40), img, 0x40, 2);
//     // Write All: untouched fields write their bytes back, edited ones their checked value
//     if (const auto* b = V.P.Img.Sources.Untouched(TextQIX_Avg)) { /* copy *b */ }
//     else { Entry_Result r = Check_Entry("Averaging", TextQIX_Avg.Text, {1, 65535}); ... }
//     // a refused entry: the field shows its previous value again, and stands for
//     // its painted bytes again unless an earlier entry of the user's was accepted
//     if (!Tell_Entry(r, "Averaging", msg)) { TextQIX_Avg.Text = previous; V.P.Img.Sources.Refused(TextQIX_Avg); }
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

namespace ui {
class Control;
class MessageBoxService;
}  // namespace ui
class Images;

// ---------------------------------------------------------------- painted sources

class Field_Sources {
public:
    struct Source {
        std::string Text;            // what the field showed when painted
        std::vector<uint8_t> Bytes;  // the cells it was painted from, in cell order
        int Context = 0;             // what else decided the text (a resolution, a divisor)
        uint64_t Typed = 0;          // the field's typings when painted: later ones, confirmed, edit it
        int Param_Index = -1;        // the first parameter cell it was painted from (-1: none)
        int Param_Count = 0;
    };

    // The field now shows `text`, painted from `bytes`. `context` is anything
    // besides the bytes that made the text (the same text under another context
    // stands for other bytes).
    void Painted(const ui::Control& field, std::string text, std::vector<uint8_t> bytes, int context = 0);
    // The same, from `count` cells of Image_Param from `index` (clipped to the image).
    void Painted(const ui::Control& field, std::string text, const Images& img, int index, int count, int context = 0);
    // The same, from `count` cells of Image_Memoire from `index`.
    void Painted_Mem(const ui::Control& field, std::string text, const Images& img, int32_t index, int count,
                     int context = 0);
    // The same with the text the field shows now (call it right after painting it).
    void Painted(const ui::Control& field, const Images& img, int index, int count, int context = 0) {
        Painted(field, Shown(field), img, index, count, context);
    }

    // What a field shows, as this record compares it: a text box's or combo
    // box's text (with a list's index), a check box's or option's value.
    static std::string Shown(const ui::Control& field);

    // The bytes to put back for a field the user has not typed into and
    // confirmed since it was painted, and that still shows what it was painted
    // with (same text, same context: nothing else changed it); nullptr for a
    // field never painted, or edited since.
    const std::vector<uint8_t>* Untouched(const ui::Control& field, std::string_view shown, int context = 0) const;
    // The same with the field's own text (text boxes, combo boxes).
    const std::vector<uint8_t>* Untouched(const ui::Control& field, int context = 0) const;

    // Whether a field holds a value that came from the device or a file.
    bool Has(const ui::Control& field) const;
    const Source* Find(const ui::Control& field) const;

    // The entry just confirmed in the field was refused and the field shows its
    // previous value again: that typing edited nothing. A field the user had
    // edited before stays edited.
    void Refused(const ui::Control& field);

    // Whether the user typed into the field and confirmed it since it was
    // painted and since its page last took an entry from it (Take_Entry),
    // whatever text it shows: what a field's Enter or focus loss acts on, once.
    // A field never painted counts from its first typing.
    bool Entry_Pending(const ui::Control& field) const;
    // The page acted on the field's confirmed entry: leaving the field after
    // its Enter, or Enter again without typing, finds nothing new.
    void Take_Entry(const ui::Control& field);

    // The field was given a value of the user's (its bytes are now the typed
    // value's): it no longer stands for painted bytes.
    void Forget(const ui::Control& field);
    // Another device: no field stands for any bytes any more.
    void Forget_All();
    size_t Size() const { return sources_.size(); }
    // The fields painted from parameter cell `index`, by name ("Iovl(0)").
    std::vector<std::string> Fields_At_Param(int index) const;

private:
    std::map<const ui::Control*, Source> sources_;
    // The field's confirmed typings when its page last took an entry from it
    // (kept across Forget_All: a typing taken for one device is not new for the next).
    std::map<const ui::Control*, uint64_t> taken_;
};

// ---------------------------------------------------------------- typed entries

// A number as the user typed it: blanks around it, an optional sign, digits with
// at most one "." and an optional exponent. Anything else ("", "abc", "1,5",
// "12V", "0x10") is no number.
std::optional<double> Typed_Number(std::string_view text);

struct Entry_Range {
    double Min = 0;
    double Max = 0;
    int Decimals = 0;     // how the bounds are written in messages
    bool Whole = false;   // only whole numbers are accepted
};

enum class Entry_Status { Accepted, Clamped, Refused };

struct Entry_Result {
    Entry_Status Status = Entry_Status::Refused;
    double Value = 0;     // the accepted or clamped value; meaningless when refused
    std::string Message;  // for Clamped and Refused: names the field and its range
    bool Ok() const { return Status != Entry_Status::Refused; }
};

// "between 1 and 65535", with the range's decimals.
std::string Range_Text(const Entry_Range& range);

// The one rule of every settings field: a text that is no number or is empty is
// refused; a number outside the range is refused, or, with `clamp`, brought to
// the nearest bound and reported. The message begins "value out off range. must
// be" for a number out of range, and always names the field.
Entry_Result Check_Entry(std::string_view field, std::string_view text, const Entry_Range& range, bool clamp = false);

// Shows the message of a clamped or refused entry (title: the field's name);
// returns whether the value may be used (accepted or clamped).
bool Tell_Entry(const Entry_Result& r, std::string_view field, ui::MessageBoxService& msg);

// ---------------------------------------------------------------- Write All refusals

// Collects every field a Write All cannot write, so that one message names them
// all and nothing is sent.
class Write_Refusals {
public:
    void Add(std::string field, std::string reason);
    bool Any() const { return !lines_.empty(); }
    const std::vector<std::string>& Lines() const { return lines_; }
    // "Write All refused: nothing was written.\n" and one line per field.
    std::string Message() const;
    // Shows the message when any field was refused; true when refused.
    bool Refuse(ui::MessageBoxService& msg, std::string_view title = "Write All") const;

private:
    std::vector<std::string> lines_;
};

}  // namespace vrx
