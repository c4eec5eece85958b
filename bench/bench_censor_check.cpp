// What proving the censor boxes costs: saving 1,000 text pages with 100
// censor boxes over words, with the check of the written bytes and without
// it (both read the words under the boxes and clean the document's other
// places), in the same run, alternating so that both see the same machine.
// The figures are true medians of the samples; what the check adds is given
// as the ratio of the medians and as the spread of the ratio within each
// pair of samples (least and most), since one median alone hides how much
// it varies from one save to the next.
#include "support/bench_docs.h"

#include "editor/editor_document.h"
#include "editor/save_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

constexpr int PAGES = 1000, BOXES = 100;

AnnotationList censor_boxes(const EditorDocument& doc) {
    AnnotationList list;
    for (int i = 0; i < BOXES; ++i) {
        const int page = i * (PAGES / BOXES);
        const auto& words = doc.words(page);
        const pdf::Rect& b = words[static_cast<std::size_t>(7 + i % 20) % words.size()].box;
        AnnotationOverrides o;
        o.width = b.width() + 2;
        o.height = b.height() + 2;
        list.push_back(create_censure_annotation(page, b.x0 - 1, b.y0 - 1, o));
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray original = bench::make_text_document(PAGES);
    const EditorDocument doc = EditorDocument::from_bytes(original);
    const AnnotationList boxes = censor_boxes(doc);

    // Nine samples of each, alternating; KORVANE_BENCH_SAMPLES sets another
    // number (one, under a profiler).
    const int samples = std::max(1, qEnvironmentVariableIntValue("KORVANE_BENCH_SAMPLES") > 0
                                        ? qEnvironmentVariableIntValue("KORVANE_BENCH_SAMPLES")
                                        : 9);
    // KORVANE_BENCH_ONLY=with|without|none saves only that way (for an
    // instruction count under callgrind: none counts what surrounds the saves).
    const QString only = qEnvironmentVariable("KORVANE_BENCH_ONLY");
    std::vector<double> with, without;
    for (int i = 0; i < samples; ++i) {
        for (bool check : {false, true}) {
            if (!only.isEmpty() && only != (check ? QLatin1String("with") : QLatin1String("without")))
                continue;
            SaveSettings settings;
            settings.verify_redactions = check;
            QElapsedTimer t;
            t.start();
            const QByteArray saved = build_saved_pdf(original, boxes, settings);
            (check ? with : without).push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            if (saved.isEmpty())
                return 1;
        }
    }
    if (!only.isEmpty())
        return 0;
    const double a = bench::median(without), b = bench::median(with);
    std::vector<double> added;
    for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
        added.push_back(100.0 * (with[i] - without[i]) / without[i]);
    bench::report("censor_save_samples", static_cast<double>(with.size()), "pairs", 0);
    bench::report("censor_save_1000_pages_100_boxes_without_check_median", a, "ms");
    bench::report("censor_save_1000_pages_100_boxes_with_check_median", b, "ms");
    bench::report("censor_check_added", 100.0 * (b - a) / a, "%", 1);
    bench::report("censor_check_added_least", *std::min_element(added.begin(), added.end()), "%", 1);
    bench::report("censor_check_added_most", *std::max_element(added.begin(), added.end()), "%", 1);
    return 0;
}
