// Opening a 100-page document: from the load to the last batch drawn,
// against what the engine alone needs to render the same pages at the same
// zoom plus the pauses the batching must take (one per batch).
//
// The reference keeps the page images it renders, as the Editor's cache
// must: on a machine where first-touch page faults are slow, fresh memory
// for 100 page images costs more than the rendering itself, and the ratio
// is meant to show the Editor's own overhead (batches, canvas items,
// overlay). The figure against an engine that throws its images away is
// printed beside it.
#include "support/bench_docs.h"

#include <QApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <vector>

using namespace korvane;

namespace {

constexpr int PAGES = 100;
constexpr double ZOOM = 1.0;

// Gives freed memory back to the system, so that every run starts from
// fresh memory rather than from what the previous run happened to leave.
void release_free_memory() { malloc_trim(0); }

double engine_alone_ms(const QByteArray& pdf, bool keep_images) {
    release_free_memory();
    std::vector<QImage> kept;
    QElapsedTimer t;
    t.start();
    const EditorDocument doc = EditorDocument::from_bytes(pdf);
    for (int n = 0; n < doc.page_count(); ++n) {
        pdf::RenderedPage page = doc.render(n, ZOOM);
        if (keep_images)
            kept.push_back(std::move(page.image));
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double editor_ms(const QByteArray& pdf) {
    korvane::testing::EditorHarness rig(ZOOM, 50, {1280, 800});
    release_free_memory();
    QElapsedTimer t;
    t.start();
    if (!rig.editor->_load_document_from_modify(pdf))
        return -1;
    rig.wait_rendered();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    const QByteArray pdf = bench::make_text_document(PAGES);
    const int batches = (PAGES + RENDER_BATCH_SIZE - 1) / RENDER_BATCH_SIZE;
    const double pauses = batches * RENDER_BATCH_DELAY_MS;

    (void)engine_alone_ms(pdf, false);  // warm-up: fonts and allocator
    std::vector<double> editor, keeping, discarding;
    for (int run = 0; run < 5; ++run) {
        editor.push_back(editor_ms(pdf));
        keeping.push_back(engine_alone_ms(pdf, true));
        discarding.push_back(engine_alone_ms(pdf, false));
    }
    const double e = bench::percentile(editor, 50);
    const double keep = bench::percentile(keeping, 50) + pauses;
    const double discard = bench::percentile(discarding, 50) + pauses;
    bench::report("open_editor", e, "ms");
    bench::report("open_engine_plus_pauses", keep, "ms");
    bench::report("open_ratio", e / keep, "ratio", 3);
    bench::report("open_engine_discarding_images_plus_pauses", discard, "ms");
    bench::report("open_ratio_vs_discarding_engine", e / discard, "ratio", 3);
    return 0;
}
