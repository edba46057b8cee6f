#pragma once
// What the start probes report: the moment their main window is on the (offscreen)
// screen, and the memory the process holds then.
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vrx::bench {

inline unsigned long long Now_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<unsigned long long>(t.tv_sec) * 1000000000ull + static_cast<unsigned long long>(t.tv_nsec);
}

// Resident memory of this process in KiB (VmRSS).
inline long Rss_Kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

inline QMainWindow* Main_Window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(w)) return m;
    return nullptr;
}

// Waits until the main window is exposed and painted, then prints when and how much.
inline bool Report_Shown(QMainWindow* main) {
    if (!main || !QTest::qWaitForWindowExposed(main)) return false;
    QApplication::processEvents();
    std::printf("shown_ns=%llu rss_kb=%ld\n", Now_Ns(), Rss_Kb());
    return true;
}

// Shows the main window, reports it once it is on the screen, and quits.
inline int Show_Report_Quit(QApplication& app, QMainWindow& main) {
    main.show();
    QTimer::singleShot(0, [&main] {
        Report_Shown(&main);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

}  // namespace vrx::bench
