#pragma once
// Small helpers shared by the Qt host's files (ui/qt/QtHost*.cpp): unit
// conversions, fonts, alignments, key and mouse codes. Internal to the host.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOption>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <optional>

#include "ui/Controls.h"
#include "ui/Grid.h"
#include "ui/Timer.h"
#include "ui/TreeView.h"
#include "ui/qt/QtColors.h"
#include "ui/qt/QtServices.h"
#include "ui/qt/QtWidgets.h"

namespace vrx::ui::qthost {

inline int px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }
inline int twips(int pixels) { return pixels * 15; }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

struct Mirror {
    explicit Mirror(int& n) : n_(n) { ++n_; }
    ~Mirror() { --n_; }
    int& n_;
};

inline bool isForm(const Control& c) { return c.kind() == ControlKind::Form || c.kind() == ControlKind::MDIForm; }

// Controls drawn on their container's surface: below every other control of it.
inline bool isLightweight(const Control& c) {
    return c.kind() == ControlKind::Label || c.kind() == ControlKind::Shape || c.kind() == ControlKind::Line;
}

// "&File" keeps its mnemonic on buttons and menus; a label shows the text without it.
inline QString withoutMnemonic(const std::string& caption) {
    QString out;
    const QString s = qs(caption);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
        }
        out += s[i];
    }
    return out;
}

inline bool isSansName(const std::string& name) {
    static const QStringList sans = {"ms sans serif", "microsoft sans serif", "arial", "tahoma", "verdana", "helvetica"};
    return sans.contains(qs(name).toLower());
}

// The forms' sans-serif faces: Nimbus Sans, or Liberation Sans (Arial's widths); else
// the system's DejaVu Sans, condensed, so that texts fit the widths the forms give them.
inline void setFamily(QFont& f, const std::string& name) {
    if (!isSansName(name)) {
        f.setFamily(qs(name));
        return;
    }
    // Looked up once: each question to the font database resolves the family's aliases
    // through fontconfig again, and every control asks.
    static const QString face = [] {
        for (const char* family : {"Nimbus Sans", "Liberation Sans"})
            if (QFontDatabase::hasFamily(family)) return QString(family);
        return QString();
    }();
    if (!face.isEmpty()) {
        f.setFamily(face);
        f.setStretch(QFont::Unstretched);
        return;
    }
    f.setFamily("DejaVu Sans");
    f.setStretch(QFont::Condensed);
}

inline Qt::Alignment textAlignment(int a) {
    switch (a) {
        case vbRightJustify: return Qt::AlignRight;
        case vbCenter: return Qt::AlignHCenter;
        default: return Qt::AlignLeft;
    }
}

inline Qt::Alignment flexAlignment(int code, const QString& text) {
    if (code < 0 || code > 8) {
        bool number = false;
        text.trimmed().toDouble(&number);
        return (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
    const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const Qt::Alignment v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    return h[code / 3] | v[code % 3];
}

inline int shiftOf(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? vbShiftMask : 0) | (m & Qt::ControlModifier ? vbCtrlMask : 0) | (m & Qt::AltModifier ? vbAltMask : 0);
}

inline int buttonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return vbLeftButton;
        case Qt::RightButton: return vbRightButton;
        case Qt::MiddleButton: return vbMiddleButton;
        default: return 0;
    }
}

inline int buttonsOf(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? vbLeftButton : 0) | (b & Qt::RightButton ? vbRightButton : 0) | (b & Qt::MiddleButton ? vbMiddleButton : 0);
}

// Key codes of KeyDown/KeyUp.
inline int keyCodeOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vbKeyF1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return vbKeyBack;
        case Qt::Key_Tab: return vbKeyTab;
        case Qt::Key_Return:
        case Qt::Key_Enter: return vbKeyReturn;
        case Qt::Key_Shift: return vbKeyShift;
        case Qt::Key_Control: return vbKeyControl;
        case Qt::Key_Escape: return vbKeyEscape;
        case Qt::Key_Space: return vbKeySpace;
        case Qt::Key_PageUp: return vbKeyPageUp;
        case Qt::Key_PageDown: return vbKeyPageDown;
        case Qt::Key_End: return vbKeyEnd;
        case Qt::Key_Home: return vbKeyHome;
        case Qt::Key_Left: return vbKeyLeft;
        case Qt::Key_Up: return vbKeyUp;
        case Qt::Key_Right: return vbKeyRight;
        case Qt::Key_Down: return vbKeyDown;
        case Qt::Key_Insert: return vbKeyInsert;
        case Qt::Key_Delete: return vbKeyDelete;
        default: return 0;
    }
}

// The character a key press types, as KeyPress sees it (0 for none).
inline int asciiOf(const QKeyEvent* ke) {
    switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return 0;
        default: break;
    }
    const QString t = ke->text();
    if (t.size() != 1) return 0;
    return t[0].unicode();
}

inline Node* nodeOf(QTreeWidgetItem* item) {
    return item ? reinterpret_cast<Node*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}


}  // namespace vrx::ui::qthost
