/*
 * Builds the program's shared state in member declaration order and then wires it. The link
 * window's callbacks are set, and a receive decoder is installed for every kind that has one. The
 * factory page is registered here. Each decoder looks up its page only when a frame arrives, so a
 * page is created by the first frame of its kind. Upgrade start is relayed only to the pages
 * already created.
 */
#include "shell/Shell.h"

#include "shell/Form_SuperUser.h"

namespace vrx {

namespace {
// Each hook captures the shell by reference, so MasterMode and DeviceKind are read when the hook
// runs, not when it is built.
FirmwareHooks Firmware_Hooks(Shell& v) {
    FirmwareHooks h;
    h.MasterMode = [&v] { return v.MDIForm1.MasterMode; };
    h.DeviceKind = [&v] { return v.P.DeviceKind; };
    h.Log_On_Top = [&v](const std::string& line) { v.ProtCAN_VRX.Log_On_Top(line); };
    h.Reset_Upload_Counters = [&v] {
        v.P.Reset_Upload_Count();
        v.P.Upload_Total = 0;
    };
    return h;
}
}  // namespace

// Members are built in their declaration order from Shell.h: P needs Can, Svc, the toolbox, the
// error log and the link window already built, and Fw and Upgrade need P.
Shell::Shell(ui::FormRegistry& forms, ui::Services services, AdapterBackends backends, ShellOptions options)
    : Forms(forms),
      Svc(services),
      Options(std::move(options)),
      Can(std::move(backends)),
      MDIForm1(*this),
      Form_Erreur(*this),
      Form_Help(*this),
      ProtCAN_VRX(forms),
      Form_MainToolBox(*this),
      P(Can, Svc, Form_MainToolBox, Form_Erreur, ProtCAN_VRX),
      Fw(P.Img, Svc, P.Last_Message, Firmware_Hooks(*this)),
      Upgrade(P, Fw) {
    ProtCAN_VRX.BusOpen = [this] { return P.BusOpen; };
    ProtCAN_VRX.Stop_Run_Agreed = [this] {
        return Form_MainToolBox.Upgrade_Stop_Agreed("Closing the firmware window",
                                                    "the firmware window was closed by the user");
    };
    // Every frame of the selected kind goes to its page, created on first use.
    for (int k = 0; k <= 255; ++k) {
        const auto kind = static_cast<uint8_t>(k);
        if (!Kind_Has_Decoder(kind)) continue;
        // kind is captured by value, so each of the up to 256 handlers asks for its own page and
        // passes its own kind.
        P.PageDecoders[kind] = [this, kind] {
            if (DevicePage* page = Page(kind)) page->Decripte_Protocole(kind);
        };
    }
    Pages.Register(WINDOW_SUPERUSER, [this] { return std::make_unique<Form_SuperUser>(*this); });
    Upgrade.On_Start = [this] { Firmware_Upgrade_Starts(); };
}

void Shell::Firmware_Upgrade_Starts() {
    // Every page that exists, whatever its kind: a page not created yet sends nothing.
    for (const auto& [name, window] : Pages.Created())
        if (auto* page = dynamic_cast<DevicePage*>(window)) page->Firmware_Upgrade_Starts(P.DeviceKind);
}

Shell::~Shell() = default;

void Shell::Start() { MDIForm1.Show(); }

DevicePage* Shell::Page(uint8_t kind) {
    const char* name = Page_Name_Of_Kind(kind);
    // Get_As also yields nullptr when the registered window is not a DevicePage.
    return name ? Pages.Get_As<DevicePage>(name) : nullptr;
}

PowerBoxPort* Shell::Power_Box(bool create) {
    // With create false the page is only looked up, so a caller can reach the port without
    // building Form_KRM.
    ShellWindow* w = create ? Pages.Get(PAGE_KRM) : Pages.Find(PAGE_KRM);
    return dynamic_cast<PowerBoxPort*>(w);
}

std::filesystem::path Shell::Ini_Path() const {
    // An empty App_Path gives an empty path, and the toolbox's load and unload then skip the
    // settings file.
    if (App_Path.empty()) return {};
    return App_Path / std::string(INI_FILE_NAME);
}

}  // namespace vrx
