/*
 * Error log window: the constructor sets out a white cross panel beside a scrolling text box, and
 * each public method loads the window through Ensure_Loaded before using it, so the first line
 * logged creates it. Unloading clears the text.
 */
#include "shell/Form_Erreur.h"

#include "shell/Shell.h"

namespace vrx {

Form_Erreur::Form_Erreur(Shell& v) : ui::Form(v.Forms, "Form_Erreur"), V(v) {
    Caption = "Error";
    BorderStyle = 3;
    MaxButton = false;
    MinButton = false;
    Width = 9810;
    Height = 1500;
    Picture1.Move(0, 0, 1335, 1455);
    Picture1.BackColor = ui::colors::White;
    Picture1.BorderStyle = 0;
    Label_Cross.Caption = "X";
    Label_Cross.Alignment = ui::vbCenter;
    Label_Cross.ForeColor = 0x0000FF;
    Label_Cross.BackColor = ui::colors::White;
    Label_Cross.FontName = "Arial";
    Label_Cross.FontSize = 48;
    Label_Cross.FontBold = true;
    Label_Cross.Move(120, 120, 1095, 1215);
    Text_Erreur_.Move(1440, 0, 8295, 1455);
    Text_Erreur_.MultiLine = true;
    Text_Erreur_.ScrollBars = ui::vbVertical;
    Text_Erreur_.FontName = "Arial";
    Text_Erreur_.FontSize = 9.75;
    Text_Erreur_.ToolTipText = "Show error found";

    onLoad([this] {
        const ui::Form& toolbox = V.Form_MainToolBox;
        // Bottom edge level with the toolbox's, and left edge at the toolbox's width plus this
        // window's own width (toolbox 4000 wide: Left 13810).
        Top = toolbox.Height - Height;
        Left = Width + toolbox.Width;
        Visible = true;
    });
    // A window closed by hand loses its text; the next line creates it afresh.
    onUnload([this] { Text_Erreur_.Text = ""; });
}

void Form_Erreur::Ensure_Loaded() {
    if (!Loaded()) Load();
}

void Form_Erreur::Add_Text_Erreur(const std::string& New_Line) {
    Ensure_Loaded();
    // Loading comes first, so a log unloaded by hand (text cleared) starts again from empty.
    Text_Erreur_.Text = std::string(Text_Erreur_.Text) + New_Line + "\r\n";
}

ui::TextBox& Form_Erreur::Text_Erreur() {
    Ensure_Loaded();
    return Text_Erreur_;
}

void Form_Erreur::BringToFront() {
    Ensure_Loaded();
    Visible = true;
    // Shown before being raised, so a hidden log also comes to the front.
    ZOrder(0);
}

}  // namespace vrx
