// Peak resident memory of the Editor with a long document scrolled from the
// first page to the last: 1,000 text pages at zoom 1, 2 and 4, and a
// 100-page scan at zoom 4. Each case runs in its own child process, so each
// peak is that run's own. A case whose rendering does not finish prints no
// figure and fails.
#include "support/bench_docs.h"
#include "platform/process_memory.h"

#include "support/temp_home.h"

#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace korvane;

namespace {

struct Case {
    const char* kind;  // "text" or "scan"
    int pages;
    const char* zoom;
};

const Case CASES[] = {
    {"text", 1000, "1.0"}, {"text", 1000, "2.0"}, {"text", 1000, "4.0"}, {"scan", 100, "4.0"}};

int measure(int argc, char** argv, const Case& c) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    korvane::testing::TempHome home;
    const double zoom = std::atof(c.zoom);
    korvane::testing::EditorHarness rig(zoom, 50, {1280, 800}, true);
    const QByteArray pdf = std::strcmp(c.kind, "scan") == 0 ? bench::make_scan_document(c.pages)
                                                            : bench::make_text_document(c.pages);
    if (!rig.editor->load_document_from_modify(pdf))
        return 1;
    if (!bench::scroll_end_to_end(rig, 120000)) {
        std::fprintf(stderr, "%s %d zoom %s: rendering did not finish\n", c.kind, c.pages, c.zoom);
        return 1;
    }
    const std::string name = std::string("peak_rss_") + std::to_string(c.pages) + "_" + c.kind +
                             "_pages_scrolled_zoom_" + c.zoom;
    bench::report(name.c_str(), platform::peak_resident_kb() / 1024.0, "MB", 0);
    const std::string cache = std::string("page_cache_budget_") + c.kind + "_zoom_" + c.zoom;
    bench::report(cache.c_str(), rig.editor->page_view().cache().budget() / 1048576.0, "MB", 0);
    return rig.ui.error_count() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {  // a child: the index of its case
        const int i = std::atoi(argv[1]);
        if (i < 0 || i >= static_cast<int>(std::size(CASES)))
            return 2;
        return measure(argc, argv, CASES[i]);
    }
    int status_all = 0;
    for (std::size_t i = 0; i < std::size(CASES); ++i) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            // No Qt object exists yet in this process: the child starts clean.
            std::string index = std::to_string(i);
            char* child_argv[] = {argv[0], index.data(), nullptr};
            std::_Exit(measure(2, child_argv, CASES[i]));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status))
            status_all = 1;
    }
    return status_all;
}
