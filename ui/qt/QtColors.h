#pragma once
// Model colours to Qt: 0x00BBGGRR to QColor(r, g, b); system colours (0x800000xx) to the
// matching role of the application palette.
#include <QColor>
#include <QPalette>

#include "ui/Prop.h"

namespace vrx::ui {

QPalette::ColorRole systemColorRole(Color c);
QColor toQColor(Color c);
inline QColor toQColor(Color c, const QPalette& pal) {
    return isSystemColor(c) ? pal.color(QPalette::Active, systemColorRole(c)) : toQColor(c);
}

}  // namespace vrx::ui
