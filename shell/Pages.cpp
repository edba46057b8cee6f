/*
 * Maps each device kind byte to the name of the page that serves it, and derives from that map the
 * yes/no answers the toolbox and shell ask per kind. The registry keeps one factory per name and
 * builds a window only on its first Get, then keeps it with the caption it had when built. Find,
 * Base_Caption and Created only look at windows already built, so they never trigger a factory.
 */
#include "shell/Pages.h"

#include <algorithm>

namespace vrx {

namespace {
// Kind 8 shares the power-box page but is left out of Is_Power_Box_Kind below, so it gets the
// page, the live refresh and the DBC menu but no current divisors.
bool Is_KRM_Page_Kind(uint8_t k) { return k == 7 || k == 8 || k == 9 || k == 15 || k == 22; }
bool Is_QIX_Kind(uint8_t k) { return k == 1 || k == 2 || k == 3 || k == 18 || k == 19; }
}  // namespace

const char* Page_Name_Of_Kind(uint8_t kind) {
    if (Is_KRM_Page_Kind(kind)) return PAGE_KRM;
    // Kind 16 uses Form_VCU like the input modules, yet Dash_Caption_Of_Kind gives it "VCU" rather
    // than "QIX serie" because it is not in Is_QIX_Kind.
    if (Is_QIX_Kind(kind) || kind == 16) return PAGE_VCU;
    switch (kind) {
        case 20: return PAGE_DSX4810;
        case 12: case 17: case 21: return PAGE_BMS;
        case 13: return PAGE_ZODOZAV;
        case 14: return PAGE_LSU49;
        case 240: return PAGE_HNDQMOD;
        default: return nullptr;
    }
}

// Kind 21 has the BMS page, a decoder and a caption, but Read All and Write All queue nothing for
// it.
bool Kind_Reads_And_Writes(uint8_t kind) { return Page_Name_Of_Kind(kind) != nullptr && kind != 21; }

bool Kind_Has_Live_Refresh(uint8_t kind) { return Is_KRM_Page_Kind(kind) || kind == 20 || kind == 14; }

// Kind 240 has a page but no decoder, so the Shell constructor installs no receive handler for it.
bool Kind_Has_Decoder(uint8_t kind) { return Page_Name_Of_Kind(kind) != nullptr && kind != 240; }

const char* Dash_Caption_Of_Kind(uint8_t kind) {
    if (Is_KRM_Page_Kind(kind)) return "KRM/LuxDim Dash";
    if (Is_QIX_Kind(kind)) return "QIX serie";
    switch (kind) {
        case 12: case 17: case 21: return "BMS Dash";
        case 13: return "VCU Marlin";
        case 14: return "LSU49-MQ Dash";
        case 16: return "VCU";
        case 20: return "DSX4810";
        default: return nullptr;
    }
}

bool Kind_Exports_DBC_On_Select(uint8_t kind) { return Is_KRM_Page_Kind(kind) || kind == 14 || Is_QIX_Kind(kind); }

// Example: kind 20 gives false on select but true on load.
bool Kind_Exports_DBC_On_Load(uint8_t kind) { return Kind_Exports_DBC_On_Select(kind) || kind == 20; }

bool Kind_Write_All_Sends_Device_Rate(uint8_t kind) { return Is_KRM_Page_Kind(kind); }

bool Is_Power_Box_Kind(uint8_t kind) { return kind == 7 || kind == 9 || kind == 15 || kind == 22; }

const std::vector<std::string>& Device_Page_Names() {
    static const std::vector<std::string> names{PAGE_BMS, PAGE_ZODOZAV, PAGE_LSU49, PAGE_KRM,
                                                PAGE_VCU, PAGE_HNDQMOD, PAGE_DSX4810};
    return names;
}

void PageRegistry::Register(const std::string& name, Factory factory) {
    if (Find(name)) return;  // the window lives for the run: its factory is no longer asked
    factories_[name] = std::move(factory);
}

ShellWindow* PageRegistry::Get(const std::string& name) {
    if (ShellWindow* w = Find(name)) return w;
    auto it = factories_.find(name);
    if (it == factories_.end() || !it->second) return nullptr;
    // A window whose constructor asks for itself gets nothing instead of a loop.
    if (std::find(creating_.begin(), creating_.end(), name) != creating_.end()) return nullptr;
    // creating_ is a stack of the names whose factory is running; the name is popped before the
    // result is checked, so a factory returning nullptr can be asked again later.
    creating_.push_back(name);
    std::unique_ptr<ShellWindow> w = it->second();
    creating_.pop_back();
    if (!w) return nullptr;
    ShellWindow* raw = w.get();
    // The caption is taken right after construction, before anything retitles the form, so
    // Base_Caption gives the form's own caption.
    created_.push_back({name, std::move(w), std::string(raw->form().Caption)});
    return raw;
}

ShellWindow* PageRegistry::Find(const std::string& name) const {
    for (const Entry& e : created_)
        if (e.name == name) return e.window.get();
    return nullptr;
}

std::string PageRegistry::Base_Caption(const std::string& name) const {
    for (const Entry& e : created_)
        if (e.name == name) return e.baseCaption;
    return {};
}

std::vector<std::pair<std::string, ShellWindow*>> PageRegistry::Created() const {
    std::vector<std::pair<std::string, ShellWindow*>> v;
    for (const Entry& e : created_) v.emplace_back(e.name, e.window.get());
    return v;
}

}  // namespace vrx
