#include "ui/qt/QtColors.h"

#include <QApplication>

namespace vrx::ui {

QPalette::ColorRole systemColorRole(Color c) {
    switch (c & 0xFF) {
        case 0x00: return QPalette::Mid;              // scroll bar
        case 0x01: return QPalette::Dark;             // desktop
        case 0x02: return QPalette::Highlight;        // active title bar
        case 0x04: return QPalette::Window;           // menu bar
        case 0x05: return QPalette::Base;             // window background
        case 0x06: return QPalette::Shadow;           // window frame
        case 0x07: return QPalette::WindowText;       // menu text
        case 0x08: return QPalette::Text;             // window text
        case 0x09: return QPalette::HighlightedText;  // active title text
        case 0x0C: return QPalette::Dark;             // application workspace
        case 0x0D: return QPalette::Highlight;
        case 0x0E: return QPalette::HighlightedText;
        case 0x0F: return QPalette::Button;           // button face
        case 0x10: return QPalette::Dark;             // button shadow
        case 0x11: return QPalette::PlaceholderText;  // grey text
        case 0x12: return QPalette::ButtonText;
        case 0x14: return QPalette::Light;            // button highlight
        case 0x15: return QPalette::Shadow;           // 3D dark shadow
        case 0x16: return QPalette::Midlight;         // 3D light
        case 0x17: return QPalette::ToolTipText;
        case 0x18: return QPalette::ToolTipBase;
        default: return QPalette::Window;
    }
}

QColor toQColor(Color c) {
    if (isSystemColor(c)) return QApplication::palette().color(QPalette::Active, systemColorRole(c));
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace vrx::ui
