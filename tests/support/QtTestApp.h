#pragma once
// The one QApplication of a Qt test program (Fusion style; the platform comes from
// QT_QPA_PLATFORM, offscreen in the tests) and the folder screenshots are saved in.
#include <QApplication>
#include <QDir>
#include <QString>
#include <cstdlib>

#include "tests/support/TestPaths.h"

namespace vrx::testing {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "vrx_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* q = new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        return q;
    }();
    return *a;
}

// VRX_TEST_OUTPUT, else the build's test-output folder.
inline QString OutputDir() {
    const char* env = std::getenv("VRX_TEST_OUTPUT");
    const QString dir = QString::fromLocal8Bit(env && *env ? env : vrx::test::Build_Test_Output_Dir());
    QDir().mkpath(dir);
    return dir;
}

}  // namespace vrx::testing
