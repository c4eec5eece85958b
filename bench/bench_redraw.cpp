// Redraw during a drag: every pointer motion moves an object and redraws
// everything (update_view), then the canvas repaints. 100 pages, 200
// annotations of which 10 pictures of 2000 x 2000 pixels, page images and
// pictures already cached, zoom 1.0, a 1280 x 800 view.
#include "support/bench_docs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace korvane;

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    constexpr int PAGES = 100, ANNOTATIONS = 200, PICTURES = 10, SAMPLES = 400, WARMUP = 30;
    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800});
    Editor& ed = *rig.editor;
    if (!ed._load_document_from_modify(bench::make_text_document(PAGES))) {
        std::fprintf(stderr, "the document did not load\n");
        return 1;
    }
    rig.wait_rendered();
    ed.annotations = bench::make_annotations(ANNOTATIONS, PAGES,
                                             bench::write_pictures(dir.path(), PICTURES, 2000, 2000));

    // The dragged object: a shape in the first row, selected, moved.
    Annotation* dragged = nullptr;
    for (Annotation& a : ed.annotations)
        if (a.type == "shape" && a.page < 2 && !dragged)
            dragged = &a;
    if (!dragged) {
        std::fprintf(stderr, "no shape in the first row\n");
        return 1;
    }
    ed.selected_annot_ids = {dragged->id};
    ed.drag_data.item = 1;
    ed.drag_data.annot_id = dragged->id;
    ed.drag_data.has_moved = true;

    std::vector<double> ms;
    ms.reserve(SAMPLES);
    QElapsedTimer t;
    for (int i = 0; i < WARMUP + SAMPLES; ++i) {
        dragged->x = *dragged->x + ((i / 50) % 2 ? -1 : 1);
        t.start();
        ed.update_view();
        rig.canvas->viewport()->repaint();
        const double elapsed = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (i >= WARMUP)
            ms.push_back(elapsed);
    }
    bench::report("redraw_median", bench::percentile(ms, 50), "ms");
    bench::report("redraw_p95", bench::percentile(ms, 95), "ms");
    bench::report("redraw_canvas_items", rig.canvas->item_count(), "items", 0);
    return rig.ui.error_count() == 0 ? 0 : 1;
}
