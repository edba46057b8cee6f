#pragma once
// The error log: device errors and warnings as lines of text. The answer
// decoder and the power-box refresh put their lines on top of Text_Erreur;
// Add_Text_Erreur appends at the bottom. Created on first use, beside the toolbox.
#include <string>

#include "protocol/Ports.h"
#include "ui/Ui.h"

namespace vrx {

class Shell;

class Form_Erreur : public ui::Form, public ErrorLogPort {
public:
    explicit Form_Erreur(Shell& v);

    ui::PictureBox Picture1{*this, "Picture1"};
    ui::Label Label_Cross{Picture1, "Label_Cross"};
    ui::TextBox Text_Erreur_{*this, "Text_Erreur"};

    // Appends the line and CR LF; loads the window first when needed.
    void Add_Text_Erreur(const std::string& New_Line) override;
    // The log's text box, the window loaded first when needed.
    ui::TextBox& Text_Erreur() override;
    void BringToFront() override;

private:
    void Ensure_Loaded();
    Shell& V;
};

}  // namespace vrx
