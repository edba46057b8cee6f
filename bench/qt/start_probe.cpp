// The program itself (its own start), which reports when its main window is on the
// screen and quits. With VRX_PROBE_PAGES set it then shows every device page and the
// channel editor once, closes each as the user does, and reports the memory left.
#include "app/Program.h"
#include "shell/Shell.h"

#include <QTimer>
#include <cstdlib>

#include "Probe.h"

namespace {

void Show_And_Close_Every_Page(vrx::Shell& v) {
    std::vector<std::string> names = vrx::Device_Page_Names();
    names.push_back(vrx::WINDOW_CANCHANNELS);
    for (const std::string& name : names) {
        vrx::ShellWindow* w = v.Pages.Get(name);
        if (!w) continue;
        w->form().Show();
        QApplication::processEvents();
        w->form().userClose();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QApplication::processEvents();  // what runs once the windows are gone
    std::printf("pages_rss_kb=%ld\n", vrx::bench::Rss_Kb());
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("main_ns=%llu\n", vrx::bench::Now_Ns());
    const bool pages = std::getenv("VRX_PROBE_PAGES") != nullptr;
    return vrx::app::Run(argc, argv, [pages](vrx::Shell& v) {
        QTimer::singleShot(0, [&v, pages] {
            if (vrx::bench::Report_Shown(vrx::bench::Main_Window()) && pages) Show_And_Close_Every_Page(v);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
}
