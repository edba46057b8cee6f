#pragma once
// A whole program for tests (ShellWorld) rendered by the Qt host: the host is
// attached before the shell exists, so every window the shell creates is shown.
//     ui::QtHost* host = nullptr;
//     ShellWorld w(With_Qt_Host(host));
#include "tests/shell/ShellWorld.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "tests/support/QtTestApp.h"
#include "ui/qt/QtHost.h"

namespace vrx::testing {

inline ShellWorldOptions With_Qt_Host(ui::QtHost*& host, ShellWorldOptions o = {}) {
    o.beforeShell = [&host](ui::FormRegistry& forms) {
        auto h = std::make_shared<ui::QtHost>(forms);
        h->setQuitOnMainUnload(false);
        host = h.get();
        return std::shared_ptr<void>(h);
    };
    return o;
}

// Shows the host's main window at this size, waits until it is on the
// (offscreen) screen and lets the host paint what is pending; nullptr when
// there is no main window or it never appeared.
inline QMainWindow* Show_Main_Window(ui::QtHost& host, int width, int height) {
    host.flush();
    QMainWindow* main = host.mainWindow();
    if (!main) return nullptr;
    main->resize(width, height);
    main->show();
    if (!QTest::qWaitForWindowExposed(main)) return nullptr;
    host.flush();
    QApplication::processEvents();
    return main;
}

}  // namespace vrx::testing
