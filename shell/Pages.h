#pragma once
// The windows the shell shows but does not own: the device pages, the factory
// page, the keypad window, the channel editor, the DC/DC test page. Each is
// registered by name with a factory and created on first use; the shell then
// reaches it through the small interfaces below.
//
// Which page serves which device kind (TypeModule) is fixed here, as the toolbox
// dispatches: Read All, Write All, refresh, live refresh, the receive decoders,
// the page captions and the "&Export to DBC" menu.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/KrcFile.h"
#include "link/TrameCAN.h"
#include "ui/Ui.h"

namespace vrx {

// Every window the registry creates.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual ui::Form& form() = 0;
};

// A device page. Each call carries the kind it is made for: one page serves
// several kinds (Form_VCU serves the vehicle unit with ReadAll_VCU and the
// input modules with ReadAll_QIX), and Init_BufferDataSave asks for the kind of
// the configuration shown, which need not be the selected device's.
class DevicePage : public ShellWindow {
public:
    // ReadAll_<kind>: queues the reads of the page's parameter areas and returns.
    virtual void ReadAll(uint8_t TypeModule) = 0;
    // WriteAll_<kind>: SaveFile False writes the fields to the device, True puts
    // them into the images for the configuration file.
    virtual void WriteAll(uint8_t TypeModule, bool& SaveFile) = 0;
    // Refresh_Value_<kind>: paints the fields from the images, coloured by state,
    // and calls Set_Bouton_Lock.
    virtual void Refresh_Value(uint8_t TypeModule, bool& ReadFromFile) = 0;
    // Refresh_Valeurs_Frame_<kind> / Refresh_Variables_<kind>: repaints the live
    // values (called only for the kinds that have it, see Kind_Has_Live_Refresh).
    virtual void Refresh_Live(uint8_t TypeModule) {}
    // Decripte_Protocole_<kind>: one received frame in P.RX_Frame.
    virtual void Decripte_Protocole(uint8_t TypeModule) {}
    // The power-box page's output current divisors for a power-box kind.
    virtual void Set_DiviseurCourant(uint8_t& TypeModule) {}
    // Select_Form is about to show the page for a newly selected device
    // (the power-box page colours its output names and resets its forced outputs).
    virtual void Select_Form(uint8_t TypeModule, bool Dual_Left) {}
    // A firmware upgrade starts (the toolbox's firmware button, the firmware
    // window's "Load"), told to every page whatever its kind: every frame the
    // page sends by itself stops and is cleared (output drive, direct drive,
    // canopy cycle and held buttons, DC/DC set-points, a running history read).
    // TypeModule is the kind of the device upgraded.
    virtual void Firmware_Upgrade_Starts(uint8_t TypeModule) {}
};

// The factory page (Form_SuperUser): the controls the toolbox fills, and what
// the power-box page calls at the end of its output test.
class FactoryPage : public ShellWindow {
public:
    virtual ui::TextBox& Texte_HWmsb() = 0;
    virtual ui::TextBox& Texte_HWlsb() = 0;
    virtual ui::TextBox& Texte_TDev() = 0;
    virtual ui::TextBox& Texte_SN() = 0;
    virtual ui::CheckBox& Check_AutoRefreshDevInfo() = 0;
    virtual ui::CheckBox& Check_AutoIncrement() = 0;
    virtual ui::CheckBox& Check_AutoSendSN() = 0;
    virtual ui::CommandButton& Command1() = 0;
    // Writes the serial number in Texte_SN to the device ("AutoSend SN").
    virtual void Texte_SN_Validate(bool& Cancel) = 0;
    // The user is typing in this identity field: the identification poll leaves it alone.
    virtual bool Editing(const ui::TextBox& box) const { return false; }
};

// What the power-box page (Form_KRM, a DevicePage) offers besides its page
// calls; the registry's Form_KRM implements it (see Shell::Power_Box).
//  - As a Krc_Target it takes the values of an old text file for its own
//    controls (ID, RecurrenceTX, Tpwm, the output settings, OutName, Combo_Mode,
//    Combo_KRMindex, Combo_Drive, Combo_KeyPad, Combo_KeyPadNumMsg: the controls
//    whose Krc_Window_Of is Krc_Window::PowerBox). Texts arrive in UTF-8; the
//    caller has set AppState 2, so the page shows them in the file colour and
//    sends nothing.
//  - The factory page reads the supply voltage, the mode, the output boxes and
//    the first live frame, and starts the output test through Timer3 and
//    Check_SendTrameCAN.
//  - The channel editor reads the analog-input names and builds the keypad and
//    sleep message lists.
class PowerBoxPort : public Krc_Target {
public:
    virtual ui::TextBox& Vbat() = 0;
    virtual ui::ComboBox& Combo_Mode() = 0;          // index 0: standard mode
    virtual ui::Timer& Timer3() = 0;                 // runs the output test
    virtual ui::CheckBox& Check_SendTrameCAN() = 0;  // the periodic output-drive frame is sent
    virtual ui::CheckBox& Check_On(int i) = 0;       // output i (0..5) driven on
    virtual const TrameCAN& MSG1() const = 0;        // live slot 1 (frame type 0x1D): byte i is output i's reading
    virtual ui::TextBox& TextKRM_AnalogName(int i) = 0;  // analog inputs 0, 1
    virtual ui::ComboBox& Combo_KeyPadNumMsg() = 0;
    virtual ui::ComboBox& ComboKRM_Sleep() = 0;
};

// The CANopen keypad window (Form_PKP2600).
class KeypadWindow : public ShellWindow {
public:
    virtual ui::TextBox& PKP2600_CANindex() = 0;
};

// Registered names.
inline constexpr const char* PAGE_KRM = "Form_KRM";
inline constexpr const char* PAGE_DSX4810 = "Form_DSX4810";
inline constexpr const char* PAGE_BMS = "Form_BMS";
inline constexpr const char* PAGE_ZODOZAV = "Form_ZODozav";
inline constexpr const char* PAGE_LSU49 = "Form_LSU49";
inline constexpr const char* PAGE_VCU = "Form_VCU";
inline constexpr const char* PAGE_HNDQMOD = "Form_HNDqMOD";
inline constexpr const char* PAGE_DCDC = "Form_DCDC_BL";           // a DevicePage: only Decripte_Protocole is used
inline constexpr const char* WINDOW_SUPERUSER = "Form_SuperUser";  // a FactoryPage
inline constexpr const char* WINDOW_PKP2600 = "Form_PKP2600";      // a KeypadWindow
inline constexpr const char* WINDOW_CANCHANNELS = "CANchannels";   // any ShellWindow

// ---- The kind table ----

// The page of a kind, or nullptr (kind 0, unknown kinds).
const char* Page_Name_Of_Kind(uint8_t kind);
// Read All and Write All queue something (every kind with a page but 21).
bool Kind_Reads_And_Writes(uint8_t kind);
// The refresh is followed by the live refresh (power boxes, 20, 14).
bool Kind_Has_Live_Refresh(uint8_t kind);
// The receive tick hands frames to the page (every kind with a page but 240).
bool Kind_Has_Decoder(uint8_t kind);
// Page name that Update_DashCaption writes before the file name, or nullptr
// (caption left as it is).
const char* Dash_Caption_Of_Kind(uint8_t kind);
// "&Export to DBC" is enabled when Select_Form shows the page (power boxes,
// 14, input modules) and, besides those, when LoadFormulaire shows kind 20.
bool Kind_Exports_DBC_On_Select(uint8_t kind);
bool Kind_Exports_DBC_On_Load(uint8_t kind);
// Write All writes the device bit rate the toolbox's list shows, whether or not
// it was written when chosen (the power-box page's kinds).
bool Kind_Write_All_Sends_Device_Rate(uint8_t kind);
// The power-box kinds whose current divisors follow the kind (7, 9, 15, 22).
bool Is_Power_Box_Kind(uint8_t kind);
// Every page name of the table, in the order the main window unloads them.
const std::vector<std::string>& Device_Page_Names();

// ---- The registry ----

class PageRegistry {
public:
    using Factory = std::function<std::unique_ptr<ShellWindow>()>;

    // Registers (or replaces, while not yet created) the factory of a window.
    void Register(const std::string& name, Factory factory);
    bool Registered(const std::string& name) const { return factories_.count(name) != 0; }
    // The window, created on first use; nullptr when nothing is registered.
    ShellWindow* Get(const std::string& name);
    template <class T>
    T* Get_As(const std::string& name) {
        return dynamic_cast<T*>(Get(name));
    }
    // The window if it exists already (never creates it).
    ShellWindow* Find(const std::string& name) const;
    // The caption the window had when it was created.
    std::string Base_Caption(const std::string& name) const;
    // Every window created so far, in creation order.
    std::vector<std::pair<std::string, ShellWindow*>> Created() const;

private:
    struct Entry {
        std::string name;
        std::unique_ptr<ShellWindow> window;
        std::string baseCaption;
    };
    std::map<std::string, Factory> factories_;
    std::vector<Entry> created_;
    std::vector<std::string> creating_;
};

}  // namespace vrx
