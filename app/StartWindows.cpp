/*
 * Sets up the two start windows: the toolbox with its caption and bounds, and the MDI main window.
 * The main window holds a reference to the toolbox, so the toolbox must outlive it. It disables
 * its DBC and firmware menu entries and wires Exit and the Window menu to unloading and arranging.
 */
#include "app/StartWindows.h"

namespace vrx::app {

Form_MainToolBox::Form_MainToolBox(ui::FormRegistry& r) : Form(r, "Form_MainToolBox") {
    Caption = "Tool Box";
    Move(0, 0, 4500, 8400);
}

MDIForm1::MDIForm1(ui::FormRegistry& r, Form_MainToolBox& toolbox) : MDIForm(r, "MDIForm1"), toolbox_(toolbox) {
    Caption = "VRX Doraviz";
    Width = 15360;
    // Enabled once a device kind that has them is shown.
    ExportDBC.Enabled = false;
    OpenFirmware.Enabled = false;

    // On load, the main window shows the toolbox and makes itself 500 units taller than it.
    onLoad([this] {
        toolbox_.Show();
        Height = toolbox_.Height + 500;
    });
    PrgExit.onClick([this] { Unload(); });
    WindowCascade.onClick([this] { Arrange(ui::vbCascade); });
    TileHorizontal.onClick([this] { Arrange(ui::vbTileHorizontal); });
    TileVertical.onClick([this] { Arrange(ui::vbTileVertical); });
}

}  // namespace vrx::app
