// Redraw during a drag: every pointer motion moves an object and redraws
// what changed (the moved object in its place, the decorations), then the
// canvas repaints; beside it the full redraw (update_view) that a command
// makes. 100 and 1,000 pages, 200 annotations of which 10 pictures of
// 2000 x 2000 pixels, page images and pictures already cached, zoom 1.0, a
// 1280 x 800 view. A drag redraws only the moved object, but what is
// around it (the repaint, the scene's index) still grows somewhat with the
// page count: the last line gives the 1,000-page drag median over the
// 100-page one as measured, not a bound.
#include "support/bench_docs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr int ANNOTATIONS = 200, PICTURES = 10, SAMPLES = 400, WARMUP = 30;

// Median and 95th percentile of redraw + repaint, in ms; empty on failure.
std::vector<double> measure(int pages, const std::vector<QString>& pictures, bool drag) {
    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800}, true);
    Editor& ed = *rig.editor;
    if (!ed.load_document_from_modify(bench::make_text_document(pages)) || !rig.wait_rendered(60000))
        return {};
    ed.test_seam().annotations() = bench::make_annotations(ANNOTATIONS, pages, pictures);
    ed.update_view();
    if (!rig.wait_rendered(60000))
        return {};

    // The dragged object: a shape in the first row, selected, moved.
    Annotation* dragged = nullptr;
    for (Annotation& a : ed.test_seam().annotations())
        if (a.type == "shape" && a.page < 2 && !dragged)
            dragged = &a;
    if (!dragged)
        return {};
    ed.test_seam().selected_annot_ids() = {dragged->id};
    ed.test_seam().drag_data().item = 1;
    ed.test_seam().drag_data().annot_id = dragged->id;
    ed.test_seam().drag_data().has_moved = true;

    std::vector<double> ms;
    ms.reserve(SAMPLES);
    QElapsedTimer t;
    for (int i = 0; i < WARMUP + SAMPLES; ++i) {
        dragged->x = *dragged->x + ((i / 50) % 2 ? -1 : 1);
        t.start();
        if (drag)
            ed.test_seam().redraw_annotations({dragged->id});
        else
            ed.update_view();
        rig.canvas->viewport()->repaint();
        const double elapsed = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (i >= WARMUP)
            ms.push_back(elapsed);
    }
    if (rig.ui.error_count() != 0)
        return {};
    return {bench::median(ms), bench::percentile(ms, 95)};
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::vector<QString> pictures = bench::write_pictures(dir.path(), PICTURES, 2000, 2000);

    double drag_median[2] = {0, 0};
    int i = 0;
    for (int pages : {100, 1000}) {
        for (bool drag : {true, false}) {
            const std::vector<double> r = measure(pages, pictures, drag);
            if (r.empty()) {
                std::fprintf(stderr, "%d pages: the document did not render\n", pages);
                return 1;
            }
            const std::string tag =
                std::string(drag ? "drag_redraw_" : "full_redraw_") + std::to_string(pages) + "_pages";
            bench::report((tag + "_median").c_str(), r[0], "ms");
            bench::report((tag + "_p95").c_str(), r[1], "ms");
            if (drag)
                drag_median[i] = r[0];
        }
        ++i;
    }
    bench::report("drag_redraw_ratio_1000_to_100_pages", drag_median[1] / drag_median[0], "ratio", 3);
    return 0;
}
