#pragma once
// The channel editor inside the program: what it needs of the shell, the
// window the shell's page registry holds (WINDOW_CANCHANNELS), and the
// editor's part of an old power-box text file.
//
//     Register_Channel_Editor(V);          // once, before V.Start()
//     CANchannels* w = Channel_Editor(V);  // the editor, created on first use
#include <cstdint>
#include <string>

#include "channels/CANStartLength.h"
#include "channels/CANchannels.h"
#include "channels/ChannelsHost.h"
#include "channels/TrueTable.h"
#include "files/KrcFile.h"
#include "shell/Shell.h"

namespace vrx {

class ShellChannelsHost : public ChannelsHost {
public:
    explicit ShellChannelsHost(Shell& v);

    Protocol& P() override { return V.P; }
    bool AutoSend() override { return V.AutoSend; }
    uint8_t FileDeviceKind() override { return V.FileDeviceKind; }
    bool ProgramExiting() override { return V.ProgramExiting; }
    ui::Frame* HelpFrame() override { return &V.Form_Help.Frame_HelpCANsetup; }
    ui::TextBox* HelpText() override { return &V.Form_Help.Text_HelpCANsetup; }
    // From the power-box page once it exists (it is never created from here).
    std::string AnalogName(int i) override;
    ui::ComboBox* KeyPadNumMsg() override;
    ui::ComboBox* SleepMsg() override;
    CANStartLength& BitsDialog() override { return bitsDialog_; }
    StartLength_Exchange& BitsExchange() override { return bits_; }
    Check_TrueTable_Bit& TrueTableDialog() override { return tableDialog_; }
    TrueTable_Exchange& TrueTableExchange() override { return table_; }

private:
    Shell& V;
    StartLength_Exchange bits_;
    CANStartLength bitsDialog_;
    TrueTable_Exchange table_;
    Check_TrueTable_Bit tableDialog_;
};

// The editor's controls an old text file fills. Values are shown as the
// program shows values (Show_Text, Show_Check, Show_Index): in AppState's
// colour, held for Write All, never sent. Texts arrive in UTF-8.
class Channels_Krc_Target : public Krc_Target {
public:
    explicit Channels_Krc_Target(CANchannels& w) : w_(w) {}
    void Set_Text(Krc_Control c, int index, const std::string& text) override;
    void Set_Value(Krc_Control c, int index, int value) override;
    int List_Count(Krc_Control c, int index) const override;
    void Set_List_Index(Krc_Control c, int index, int item) override;

private:
    ui::TextBox* Text_Box(Krc_Control c, int index) const;
    ui::CheckBox* Check_Box(Krc_Control c, int index) const;
    ui::ComboBox* List(Krc_Control c, int index) const;
    CANchannels& w_;
};

// The editor as a window of the shell's registry.
class Channels_Window : public ShellWindow {
public:
    explicit Channels_Window(Shell& v) : Host(v), Editor(v.Forms, Host), Krc(Editor) {}
    ui::Form& form() override { return Editor; }

    ShellChannelsHost Host;
    CANchannels Editor;
    Channels_Krc_Target Krc;
};

// Registers the editor window and hands the shell its links to the editor
// (old text files, the renaming of the message lists).
void Register_Channel_Editor(Shell& v);

// The editor, created on first use; nullptr when it is not registered.
CANchannels* Channel_Editor(Shell& v);

}  // namespace vrx
