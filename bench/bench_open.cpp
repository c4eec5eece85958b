// Opening a long document from its file, as the window does: the time from
// the open call to the first visible pages shown sharp (reading the file
// and opening it are inside it), against reading the same file, opening it
// and rendering those same pages with the engine alone; and the longest
// wait an input would have had meanwhile (a timer probe every 10 ms,
// started before the open call). 1,000 text pages, a 100-page scan at 300
// dpi and a 1,000-page scan at 150 dpi, at zoom 1, 2, 4. The files are in
// the system's file cache (written just before): the read costs what a
// second open of a recent file costs. No memory is touched beforehand.
//
// Then the last page, far from those rendered, scrolled into view at zoom 2: the
// time until the pages in view are sharp, against the engine rendering
// them in a document it already has open.
// The pages render on the worker thread; with --bands, in bands on the GUI
// thread instead (the figures then carry "_bands").
#include "support/bench_docs.h"

#include <QApplication>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTemporaryDir>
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
        if (!ed.page_view().cache().contains(n))
            return false;
    return !v.empty();
}

Run editor_run(const QString& path, double zoom, bool bands) {
    malloc_trim(0);
    korvane::testing::EditorHarness rig(zoom, 50, {1280, 800}, true);
    Editor& ed = *rig.editor;
    ed.page_view().set_render_worker_enabled(!bands);
    Run run;

    // The probe, from before the open call: the longest gap between two of
    // its ticks, less its period.
    QElapsedTimer since_tick;
    since_tick.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        run.longest_wait_ms =
            std::max(run.longest_wait_ms, static_cast<double>(since_tick.nsecsElapsed()) / 1e6 - 10);
        since_tick.restart();
    });
    probe.start(10);
    QElapsedTimer t;
    t.start();
    ed.open_document_from_file(path);
    QElapsedTimer limit;
    limit.start();
    bool opened = false;
    while ((ed.opening_document() || ed.page_view().batch_pending()) && limit.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!opened && ed.has_document()) {
            opened = true;
            run.visible = ed.page_view().visible_pages();
        }
        if (opened && run.first_sharp_ms < 0 && visible_all_cached(ed, run.visible))
            run.first_sharp_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    if (!opened || ed.page_view().batch_pending() || rig.ui.error_count() != 0)
        run.first_sharp_ms = -1;  // did not finish: no figure
    return run;
}

double engine_ms(const QString& path, double zoom, const PageRange& visible) {
    malloc_trim(0);
    QElapsedTimer t;
    t.start();
    const EditorDocument doc = EditorDocument::from_file(path);
    for (int n = visible.first; n <= visible.last; ++n)
        (void)doc.render(n, zoom);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Scrolled {
    double sharp_ms = -1, engine_ms = -1;
    PageRange visible;
};

Scrolled scrolled_into_view(const QByteArray& pdf, double zoom) {
    Scrolled out;
    malloc_trim(0);
    korvane::testing::EditorHarness rig(zoom, 50, {1280, 800}, true);
    Editor& ed = *rig.editor;
    if (!ed.load_document_from_modify(pdf) || !rig.wait_rendered(120000))
        return out;
    QScrollBar* bar = rig.canvas->verticalScrollBar();
    QElapsedTimer t;
    t.start();
    // The last pages: the pass after the load rendered the first ones and
    // their neighbours as far as the budget goes.
    bar->setValue(bar->maximum());
    out.visible = ed.page_view().visible_pages();
    for (int n = out.visible.first; n <= out.visible.last; ++n)
        if (ed.page_view().cache().contains(n))
            return out;  // no figure: the page was there before it came into view
    QElapsedTimer limit;
    limit.start();
    while (!visible_all_cached(ed, out.visible) && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!visible_all_cached(ed, out.visible) || rig.ui.error_count() != 0)
        return out;
    out.sharp_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;

    const EditorDocument doc = EditorDocument::from_bytes(pdf);
    (void)doc.render(0, zoom);
    t.start();
    for (int n = out.visible.first; n <= out.visible.last; ++n)
        (void)doc.render(n, zoom);
    out.engine_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    return out;
}

bool report_scrolled_into_view(const char* name, const QByteArray& pdf) {
    std::vector<double> editor, engine;
    PageRange visible;
    for (int i = 0; i < 3; ++i) {
        const Scrolled s = scrolled_into_view(pdf, 2.0);
        if (s.sharp_ms < 0) {
            std::fprintf(stderr, "%s: the page scrolled into view did not render\n", name);
            return false;
        }
        editor.push_back(s.sharp_ms);
        engine.push_back(s.engine_ms);
        visible = s.visible;
    }
    const std::string tag = std::string(name) + "_zoom_2";
    const double e = bench::median(editor), g = bench::median(engine);
    bench::report(("scrolled_into_view_sharp_" + tag).c_str(), e, "ms");
    bench::report(("engine_render_scrolled_" + tag).c_str(), g, "ms");
    bench::report(("scrolled_into_view_ratio_" + tag).c_str(), e / g, "ratio", 3);
    bench::report(("scrolled_into_view_pages_" + tag).c_str(), visible.last - visible.first + 1,
                  "pages", 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    const bool bands = argc > 1 && std::string(argv[1]) == "--bands";
    const QByteArray text = bench::make_text_document(1000);
    const QByteArray scan = bench::make_scan_document(100);
    const QByteArray long_scan = bench::make_scan_document(1000, 1275, 1650);
    QTemporaryDir dir;
    const QString text_path = dir.filePath("text.pdf"), scan_path = dir.filePath("scan.pdf"),
                  long_scan_path = dir.filePath("scan150.pdf");
    pdf::write_file_atomically(text_path, text);
    pdf::write_file_atomically(scan_path, scan);
    pdf::write_file_atomically(long_scan_path, long_scan);
    const Case cases[] = {{"text", 1000, 1}, {"text", 1000, 2}, {"text", 1000, 4},
                          {"scan", 100, 1},  {"scan", 100, 2},  {"scan", 100, 4},
                          {"scan150", 1000, 1}, {"scan150", 1000, 2}, {"scan150", 1000, 4}};
    int status = 0;
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        const QString& path = kind == "text" ? text_path : kind == "scan" ? scan_path : long_scan_path;
        const std::string tag =
            std::to_string(c.pages) + "_" + c.kind + "_zoom_" + std::to_string(int(c.zoom)) +
            (bands ? "_bands" : "");
        std::vector<double> editor, engine, waits;
        PageRange visible;
        (void)engine_ms(path, c.zoom, {0, 1});  // warm-up: fonts and allocator
        for (int i = 0; i < 3; ++i) {
            const Run run = editor_run(path, c.zoom, bands);
            if (run.first_sharp_ms < 0) {
                std::fprintf(stderr, "%s: the pages did not render\n", tag.c_str());
                status = 1;
                break;
            }
            editor.push_back(run.first_sharp_ms);
            waits.push_back(run.longest_wait_ms);
            visible = run.visible;
            engine.push_back(engine_ms(path, c.zoom, visible));
        }
        if (editor.empty())
            continue;
        const double e = bench::median(editor), g = bench::median(engine);
        bench::report(("first_sharp_" + tag).c_str(), e, "ms");
        bench::report(("engine_read_and_render_visible_" + tag).c_str(), g, "ms");
        bench::report(("first_sharp_ratio_" + tag).c_str(), e / g, "ratio", 3);
        bench::report(("visible_pages_" + tag).c_str(), visible.last - visible.first + 1, "pages", 0);
        bench::report(("longest_input_wait_" + tag).c_str(),
                      *std::max_element(waits.begin(), waits.end()), "ms");
    }
    if (!report_scrolled_into_view("1000_text", text) ||
        !report_scrolled_into_view("100_scan", scan) ||
        !report_scrolled_into_view("1000_scan150", long_scan))
        status = 1;
    return status;
}
