// Peak resident memory after opening and fully drawing a 500-page document,
// at zoom 1.0 and at zoom 2.0. Each zoom runs in its own child process, so
// each peak is that run's own.
#include "support/bench_docs.h"

#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korvane;

namespace {

constexpr int PAGES = 500;

int measure(int argc, char** argv, double zoom) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    korvane::testing::EditorHarness rig(zoom, 50, {1280, 800});
    if (!rig.editor->_load_document_from_modify(bench::make_text_document(PAGES)))
        return 1;
    rig.wait_rendered();
    const std::string name = "peak_rss_500_pages_zoom_" + std::to_string(int(zoom * 10) / 10) +
                             "." + std::to_string(int(zoom * 10) % 10);
    bench::report(name.c_str(), bench::peak_resident_kb() / 1024.0, "MB", 0);
    return rig.ui.error_count() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1)  // a child: the zoom to measure
        return measure(argc, argv, std::atof(argv[1]));
    int status_all = 0;
    for (const char* zoom : {"1.0", "2.0"}) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            // No Qt object exists yet in this process: the child starts clean.
            char* child_argv[] = {argv[0], const_cast<char*>(zoom), nullptr};
            std::_Exit(measure(2, child_argv, std::atof(zoom)));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status))
            status_all = 1;
    }
    return status_all;
}
