// Censor-selection mode on a 100-page document of about 300 words a page:
// entering the mode (the word layer over everything), a redraw in the mode,
// and the parts of both (the layer alone, the same redraw out of the mode).
#include "support/bench_docs.h"
#include "support/temp_home.h"

#include "resources/preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

constexpr int PAGES = 100, LINES = 23, SAMPLES = 30;

double ms_since(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    const korvane::testing::TempHome home;  // nothing reaches the real settings
    if (!home.isValid())
        return 1;

    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800}, true);
    Editor& ed = *rig.editor;
    if (!ed.load_document_from_modify(bench::make_text_document(PAGES, LINES))) {
        std::fprintf(stderr, "the document did not load\n");
        return 1;
    }
    if (!rig.wait_rendered(120000)) {
        std::fprintf(stderr, "the pages did not render\n");
        return 1;
    }
    ed.test_seam().annotations() = bench::make_annotations(100, PAGES, {});
    ed.update_view();
    if (!rig.wait_rendered(120000)) {
        std::fprintf(stderr, "the pages did not render\n");
        return 1;
    }

    QElapsedTimer t;
    t.start();
    ed.toggle_text_selection();  // first build: the engine extracts every page's words
    const double first_enter = ms_since(t);
    const auto words = ed.censor_selection().word_texts().size();
    ed.toggle_text_selection();
    if (!rig.wait_rendered(120000)) {
        std::fprintf(stderr, "the pages did not render\n");
        return 1;
    }

    std::vector<double> enter, redraw_in_mode, layer_only, redraw_plain, leave;
    for (int i = 0; i < SAMPLES; ++i) {
        t.start();
        ed.toggle_text_selection();
        enter.push_back(ms_since(t));

        t.start();
        ed.update_view();
        redraw_in_mode.push_back(ms_since(t));

        t.start();
        ed.test_seam().build_word_layer();
        layer_only.push_back(ms_since(t));

        t.start();
        ed.toggle_text_selection();  // leaving redraws without the layer
        leave.push_back(ms_since(t));

        t.start();
        ed.update_view();
        redraw_plain.push_back(ms_since(t));
    }

    // One probe of a sweep (a motion event over a word), highlight undone
    // after each so every probe collects.
    ed.toggle_text_selection();
    std::vector<double> probe;
    const auto& first_words = ed.document().words(0);
    const PagePlacement pl = ed.page_view().page_positions().at(0);
    const pdf::Rect& b = first_words[first_words.size() / 2].box;
    CanvasEvent ev;
    ev.type = CanvasEventType::Motion1;
    ev.x = pl.x + (b.x0 + b.x1) / 2 * ed.zoom_level() - rig.canvas->canvasx(0);
    ev.y = pl.y + (b.y0 + b.y1) / 2 * ed.zoom_level() - rig.canvas->canvasy(0);
    for (int i = 0; i < SAMPLES; ++i) {
        ed.test_seam().censor_selection().clear_highlights();
        t.start();
        ed.select_word_under_cursor(ev);
        probe.push_back(ms_since(t));
    }
    const bool probe_hit = !ed.censor_selection().swept_words().empty();

    bench::report("censor_words_on_canvas", static_cast<double>(words), "items", 0);
    bench::report("censor_enter_first", first_enter, "ms");
    bench::report("censor_enter_median", bench::median(enter), "ms");
    bench::report("censor_redraw_in_mode_median", bench::median(redraw_in_mode), "ms");
    bench::report("censor_word_layer_median", bench::median(layer_only), "ms");
    bench::report("censor_leave_median", bench::median(leave), "ms");
    bench::report("redraw_out_of_mode_median", bench::median(redraw_plain), "ms");
    bench::report("censor_probe_median", bench::median(probe), "ms", 3);
    if (!probe_hit)
        std::fprintf(stderr, "the probe found no word\n");
    return 0;
}
