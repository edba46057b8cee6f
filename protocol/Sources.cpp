/*
 * Remembers, per UI control, the text and image bytes it was last painted from, so later code can
 * tell whether the user has changed it. It also validates typed numeric entries into accepted,
 * clamped or refused results with user messages. Painted stores a snapshot that includes the
 * control's typing counter, and Untouched, Refused, Entry_Pending and Take_Entry compare that
 * counter with confirmedTypings. Parameter-backed fields also keep a cell range that
 * Fields_At_Param searches, and Write_Refusals gathers refusal lines into a single Write All
 * message.
 */
#include "protocol/Sources.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "protocol/Fields.h"
#include "protocol/Images.h"
#include "ui/Controls.h"
#include "ui/Services.h"

namespace vrx {

// ---------------------------------------------------------------- painted sources

void Field_Sources::Painted(const ui::Control& field, std::string text, std::vector<uint8_t> bytes, int context) {
    // The cells it stands for stay those it was last painted from by index.
    Source& s = sources_[&field];
    // Assigning a fresh Source resets the cell range to its member defaults, so the range is saved
    // here and put back afterwards.
    const int index = s.Param_Index, count = s.Param_Count;
    s = Source{std::move(text), std::move(bytes), context, field.typings()};
    s.Param_Index = index;
    s.Param_Count = count;
}

void Field_Sources::Painted(const ui::Control& field, std::string text, const Images& img, int index, int count,
                            int context) {
    std::vector<uint8_t> bytes;
    // Indices outside 0..PARAM_SIZE-1 are skipped, so bytes can be shorter than count while the
    // recorded range stays as requested: index -1 with count 3 keeps only cells 0 and 1.
    for (int i = index; i < index + count; ++i)
        if (i >= 0 && i < PARAM_SIZE) bytes.push_back(img.Image_Param[static_cast<size_t>(i)].Value);
    Painted(field, std::move(text), std::move(bytes), context);
    // Set after the inner call, which would otherwise put back the previous range.
    Source& s = sources_[&field];
    s.Param_Index = index;
    s.Param_Count = count;
}

std::vector<std::string> Field_Sources::Fields_At_Param(int index) const {
    std::vector<std::string> names;
    for (const auto& [field, s] : sources_)
        if (s.Param_Index >= 0 && index >= s.Param_Index && index < s.Param_Index + s.Param_Count)
            names.push_back(field->Index >= 0 ? field->Name + "(" + std::to_string(field->Index) + ")" : field->Name);
    return names;
}

void Field_Sources::Painted_Mem(const ui::Control& field, std::string text, const Images& img, int32_t index,
                                int count, int context) {
    std::vector<uint8_t> bytes;
    for (int32_t i = index; i < index + count; ++i)
        if (i >= 0 && i < MEM_SIZE) bytes.push_back(img.Image_Memoire[static_cast<size_t>(i)].Value);
    Painted(field, std::move(text), std::move(bytes), context);
    // -1 marks the entry as memory-backed so Fields_At_Param skips it.
    sources_[&field].Param_Index = -1;
}

std::string Field_Sources::Shown(const ui::Control& c) {
    // Builds the string compared with the painted text: lists give "index|text", check boxes their
    // value, option buttons "1" or "0", and other controls the empty text.
    if (auto* t = dynamic_cast<const ui::TextBox*>(&c)) return std::string(t->Text);
    if (auto* l = dynamic_cast<const ui::ListControl*>(&c))
        return std::to_string(int(l->ListIndex)) + "|" + std::string(l->Text);
    if (auto* k = dynamic_cast<const ui::CheckBox*>(&c)) return std::to_string(int(k->Value));
    if (auto* o = dynamic_cast<const ui::OptionButton*>(&c)) return o->Value ? "1" : "0";
    return {};
}

const std::vector<uint8_t>* Field_Sources::Untouched(const ui::Control& field, std::string_view shown,
                                                     int context) const {
    const auto it = sources_.find(&field);
    // Null when the field was never painted, or when the shown text or context differs from the
    // snapshot.
    if (it == sources_.end() || it->second.Text != shown || it->second.Context != context) return nullptr;
    // A confirmed typing since painting means the user entered a value, even if it reads the same
    // as the painted text.
    if (field.confirmedTypings() > it->second.Typed) return nullptr;
    // Points into the stored entry, which stays valid until Forget or Forget_All erases it.
    return &it->second.Bytes;
}

void Field_Sources::Refused(const ui::Control& field) {
    const auto it = sources_.find(&field);
    if (it == sources_.end()) return;
    // Only the refused entry was confirmed since painting: the field is as painted.
    if (field.confirmedTypingsBefore() <= it->second.Typed) it->second.Typed = field.typings();
}

bool Field_Sources::Entry_Pending(const ui::Control& field) const {
    uint64_t seen = 0;
    // seen is the later of the painted snapshot and the last Take_Entry mark, and 0 when neither
    // exists.
    if (const auto it = sources_.find(&field); it != sources_.end()) seen = it->second.Typed;
    if (const auto it = taken_.find(&field); it != taken_.end()) seen = std::max(seen, it->second);
    return field.confirmedTypings() > seen;
}

// Marks the current confirmed entries as handled, so Entry_Pending is false until another entry is
// confirmed.
void Field_Sources::Take_Entry(const ui::Control& field) { taken_[&field] = field.confirmedTypings(); }

const std::vector<uint8_t>* Field_Sources::Untouched(const ui::Control& field, int context) const {
    return Untouched(field, Shown(field), context);
}

bool Field_Sources::Has(const ui::Control& field) const { return sources_.count(&field) != 0; }

const Field_Sources::Source* Field_Sources::Find(const ui::Control& field) const {
    const auto it = sources_.find(&field);
    return it == sources_.end() ? nullptr : &it->second;
}

void Field_Sources::Forget(const ui::Control& field) { sources_.erase(&field); }

void Field_Sources::Forget_All() { sources_.clear(); }

// ---------------------------------------------------------------- typed entries

std::optional<double> Typed_Number(std::string_view text) {
    // Only spaces and tabs are trimmed.
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string_view t = text.substr(b, e - b);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    size_t digits = 0, dots = 0;
    // Accepts digits with at most one dot; a second dot or any other character ends the scan, and
    // unless an exponent follows, the check at the end then fails.
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && dots == 0) ++dots;
        else break;
    }
    // A sign or dot alone, such as "-" or ".", has no digits and is refused.
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        const size_t start = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        // An exponent needs at least one digit: "5e" and "5e+" are refused, while "1.5e3" passes.
        if (j == start) return std::nullopt;
        i = j;
    }
    if (i != t.size()) return std::nullopt;
    const double v = Leading_Number(t);
    // Conversion results that are not finite are refused.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::string Range_Text(const Entry_Range& r) {
    return "between " + Format_Fixed(r.Min, r.Decimals) + " and " + Format_Fixed(r.Max, r.Decimals);
}

Entry_Result Check_Entry(std::string_view field, std::string_view text, const Entry_Range& range, bool clamp) {
    Entry_Result r;
    const std::string name = "\"" + std::string(field) + "\"";
    const std::optional<double> n = Typed_Number(text);
    if (!n) {
        // Blank text (spaces or tabs only) is reported as empty; anything else is quoted as not a
        // number.
        r.Message = (text.find_first_not_of(" \t") == std::string_view::npos ? name + " is empty"
                                                                             : "\"" + std::string(text) + "\" is not a number") +
                    ": " + name + " must be a number " + Range_Text(range) + ". It keeps its previous value.";
        return r;
    }
    double v = *n;
    // With Whole set, 2.5 is refused rather than rounded.
    if (range.Whole && v != std::trunc(v)) {
        r.Message = "\"" + std::string(text) + "\" is not a whole number: " + name + " must be a whole number " +
                    Range_Text(range) + ". It keeps its previous value.";
        return r;
    }
    // A bound written with the field's decimals is a bound of what the field holds.
    if (v >= range.Min && v <= range.Max) {
        r.Status = Entry_Status::Accepted;
        r.Value = v;
        return r;
    }
    const std::string out = "value out off range. must be " + Range_Text(range) + " (" + name + ")";
    // Without clamp, r keeps its default status and carries only the message.
    if (!clamp) {
        r.Message = out + ". It keeps its previous value.";
        return r;
    }
    r.Status = Entry_Status::Clamped;
    // With range 0..100, 150 becomes 100, and the message names the value that was set.
    r.Value = std::clamp(v, range.Min, range.Max);
    r.Message = out + ". " + name + " was set to " + Format_Fixed(r.Value, range.Decimals) + ".";
    return r;
}

bool Tell_Entry(const Entry_Result& r, std::string_view field, ui::MessageBoxService& msg) {
    // Clamped results are reported too, so the user sees the substituted value.
    if (r.Status != Entry_Status::Accepted) msg.MsgBox(r.Message, ui::vbExclamation, std::string(field));
    return r.Ok();
}

// ---------------------------------------------------------------- Write All refusals

void Write_Refusals::Add(std::string field, std::string reason) {
    // Each line reads "field": reason, with the field name in quotes.
    lines_.push_back("\"" + field + "\": " + reason);
}

std::string Write_Refusals::Message() const {
    std::string m = "Write All refused: nothing was written.";
    for (const std::string& l : lines_) m += "\n" + l;
    return m;
}

// Shows one box with every added line and returns true only when Any() reports refusals; otherwise
// it shows nothing and returns false.
bool Write_Refusals::Refuse(ui::MessageBoxService& msg, std::string_view title) const {
    if (!Any()) return false;
    msg.MsgBox(Message(), ui::vbExclamation, std::string(title));
    return true;
}

}  // namespace vrx
