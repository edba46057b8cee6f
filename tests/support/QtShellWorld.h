#pragma once
// A whole program for tests (ShellWorld) rendered by the Qt host: the host is
// attached before the shell exists, so every window the shell creates is shown.
//     ui::QtHost* host = nullptr;
//     ShellWorld w(With_Qt_Host(host));
#include "tests/shell/ShellWorld.h"  // before any Qt header: the simulator's emit() is no Qt keyword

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

}  // namespace vrx::testing
