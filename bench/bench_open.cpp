// Opening a long document: the time from the load to the first visible
// pages shown sharp, against reading the document and rendering those same
// pages with the engine alone; and the longest wait an input would have had
// while the pages render (a timer probe every 10 ms, measured from the end
// of the load call). 1,000 text pages and a 100-page scan, at zoom 1, 2, 4.
// The pages render on the worker thread; with --bands, in bands on the GUI
// thread instead (the figures then carry "_bands").
#include "support/bench_docs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace korvane;

namespace {

struct Case {
    const char* kind;
    int pages;
    double zoom;
};

struct Run {
    double first_sharp_ms = -1;
    double longest_wait_ms = 0;
    PageRange visible;
};

bool visible_all_cached(Editor& ed, const PageRange& v) {
    for (int n = v.first; n <= v.last; ++n)
        if (!ed._page_cache.contains(n))
            return false;
    return !v.empty();
}

Run editor_run(const QByteArray& pdf, double zoom, bool bands) {
    malloc_trim(0);
    korvane::testing::EditorHarness rig(zoom, 50, {1280, 800});
    Editor& ed = *rig.editor;
    ed.set_render_worker_enabled(!bands);
    Run run;
    QElapsedTimer t;
    t.start();
    if (!ed._load_document_from_modify(pdf))
        return run;
    run.visible = ed._visible_pages();

    // The probe: the longest gap between two of its ticks, less its period.
    QElapsedTimer since_tick;
    since_tick.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        run.longest_wait_ms =
            std::max(run.longest_wait_ms, static_cast<double>(since_tick.nsecsElapsed()) / 1e6 - 10);
        since_tick.restart();
    });
    probe.start(10);
    QElapsedTimer limit;
    limit.start();
    while (ed.batch_pending() && limit.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (run.first_sharp_ms < 0 && visible_all_cached(ed, run.visible))
            run.first_sharp_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    if (ed.batch_pending() || rig.ui.error_count() != 0)
        run.first_sharp_ms = -1;  // did not finish: no figure
    return run;
}

double engine_ms(const QByteArray& pdf, double zoom, const PageRange& visible) {
    malloc_trim(0);
    QElapsedTimer t;
    t.start();
    const EditorDocument doc = EditorDocument::from_bytes(pdf);
    for (int n = visible.first; n <= visible.last; ++n)
        (void)doc.render(n, zoom);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    const bool bands = argc > 1 && std::string(argv[1]) == "--bands";
    const Case cases[] = {{"text", 1000, 1}, {"text", 1000, 2}, {"text", 1000, 4},
                          {"scan", 100, 1},  {"scan", 100, 2},  {"scan", 100, 4}};
    int status = 0;
    for (const Case& c : cases) {
        const QByteArray pdf = std::string(c.kind) == "scan" ? bench::make_scan_document(c.pages)
                                                             : bench::make_text_document(c.pages);
        const std::string tag =
            std::to_string(c.pages) + "_" + c.kind + "_zoom_" + std::to_string(int(c.zoom)) +
            (bands ? "_bands" : "");
        std::vector<double> editor, engine, waits;
        PageRange visible;
        (void)engine_ms(pdf, c.zoom, {0, 1});  // warm-up: fonts and allocator
        for (int i = 0; i < 3; ++i) {
            const Run run = editor_run(pdf, c.zoom, bands);
            if (run.first_sharp_ms < 0) {
                std::fprintf(stderr, "%s: the pages did not render\n", tag.c_str());
                status = 1;
                break;
            }
            editor.push_back(run.first_sharp_ms);
            waits.push_back(run.longest_wait_ms);
            visible = run.visible;
            engine.push_back(engine_ms(pdf, c.zoom, visible));
        }
        if (editor.empty())
            continue;
        const double e = bench::percentile(editor, 50), g = bench::percentile(engine, 50);
        bench::report(("first_sharp_" + tag).c_str(), e, "ms");
        bench::report(("engine_read_and_render_visible_" + tag).c_str(), g, "ms");
        bench::report(("first_sharp_ratio_" + tag).c_str(), e / g, "ratio", 3);
        bench::report(("visible_pages_" + tag).c_str(), visible.last - visible.first + 1, "pages", 0);
        bench::report(("longest_input_wait_" + tag).c_str(),
                      *std::max_element(waits.begin(), waits.end()), "ms");
    }
    return status;
}
