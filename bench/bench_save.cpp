// Saving a 100-page document with 100 censor boxes over words, 100 texts,
// 50 shapes and 10 pictures: the Editor's save_pdf_edit beside a plain loop
// that makes the same engine calls (redactions, drawings, save, atomic
// write) with no Editor logic around them.
#include "support/bench_docs.h"
#include "support/temp_home.h"

#include "editor/geometry.h"
#include "platform/pdf_engine.h"
#include "resources/preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

constexpr int PAGES = 100, CENSOR = 100, TEXTS = 100, SHAPES = 50, PICTURES = 10;
constexpr int SAMPLES = 7;

AnnotationList make_save_mix(const EditorDocument& doc, const std::vector<QString>& pictures) {
    AnnotationList list;
    const char* const shapes[] = {"rectangle", "circle", "triangle", "line"};
    for (int i = 0; i < CENSOR; ++i) {
        const int page = i % PAGES;
        const auto& words = doc.words(page);
        const pdf::Rect& b = words[static_cast<std::size_t>(5 + i % 20) % words.size()].box;
        AnnotationOverrides o;
        o.width = b.width() + 2;
        o.height = b.height() + 2;
        list.push_back(create_censure_annotation(page, b.x0 - 1, b.y0 - 1, o));
    }
    for (int i = 0; i < TEXTS; ++i) {
        AnnotationOverrides o;
        o.text = "Note " + std::to_string(i);
        list.push_back(create_text_annotation(i % PAGES, 60 + (i * 37) % 400, 100 + (i * 53) % 600, o));
    }
    for (int i = 0; i < SHAPES; ++i) {
        AnnotationOverrides o;
        o.rotation = (i * 29) % 360;
        o.filled = i % 3 == 0;
        list.push_back(create_shape_annotation((i * 2) % PAGES, shapes[i % 4], 80 + (i * 41) % 400,
                                               120 + (i * 61) % 500, o));
    }
    for (int i = 0; i < PICTURES; ++i)
        list.push_back(create_image_annotation(i * 10, 100, 400,
                                               pictures[static_cast<std::size_t>(i)].toStdString(), 180,
                                               120));
    return list;
}

pdf::Rgb rgb(const std::string& hex) {
    const auto c = hex_to_rgb(hex);
    return {c[0], c[1], c[2]};
}

pdf::Point turn(double px, double py, double cx, double cy, double deg) {
    const double a = deg * std::numbers::pi / 180.0, dx = px - cx, dy = py - cy;
    return {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
}

// The same work as a save, written straight against the engine adapter.
void baseline_save(const QByteArray& original, const AnnotationList& list, const QString& path) {
    pdf::Document doc = pdf::Document::open_bytes(original);
    std::vector<std::vector<const Annotation*>> by_page(static_cast<std::size_t>(doc.page_count()));
    for (const Annotation& a : list)
        by_page[static_cast<std::size_t>(a.page)].push_back(&a);
    for (int p = 0; p < doc.page_count(); ++p) {
        const auto& on_page = by_page[static_cast<std::size_t>(p)];
        if (on_page.empty())
            continue;
        pdf::Page page = doc.load_page(p);
        bool marked = false;
        for (const Annotation* a : on_page)
            if (a->is_censor_box()) {
                page.add_redaction({*a->x, *a->y, *a->x + *a->width, *a->y + *a->height});
                marked = true;
            }
        if (marked)
            page.apply_redactions();
        for (const Annotation* a : on_page) {
            if (a->is_censor_box())
                continue;
            const double x = *a->x, y = *a->y;
            if (a->type == "text") {
                page.insert_text({x, y + 0.85 * *a->fontsize}, *a->text, *a->fontsize, "Helvetica",
                                 rgb(*a->color));
            } else if (a->type == "image") {
                page.insert_image({x, y, x + *a->width, y + *a->height},
                                  QString::fromStdString(*a->image_path));
            } else {
                const double w = *a->width, h = *a->height, cx = x + w / 2, cy = y + h / 2;
                const double r = a->rotation_or_zero();
                const pdf::Rgb c = rgb(*a->color);
                const std::optional<pdf::Rgb> fill = a->is_filled() ? std::optional(c) : std::nullopt;
                if (*a->shape == "rectangle") {
                    const std::array<pdf::Point, 5> pts = {turn(x, y, cx, cy, r), turn(x + w, y, cx, cy, r),
                                                           turn(x + w, y + h, cx, cy, r),
                                                           turn(x, y + h, cx, cy, r), turn(x, y, cx, cy, r)};
                    page.draw_polyline(pts, c, fill, *a->thickness);
                } else if (*a->shape == "triangle") {
                    const std::array<pdf::Point, 4> pts = {
                        turn(x + w / 2, y, cx, cy, r), turn(x, y + h, cx, cy, r),
                        turn(x + w, y + h, cx, cy, r), turn(x + w / 2, y, cx, cy, r)};
                    page.draw_polyline(pts, c, fill, *a->thickness);
                } else if (*a->shape == "circle") {
                    page.draw_oval({x, y, x + w, y + h}, c, fill, *a->thickness);
                } else {
                    page.draw_line(turn(x, y, cx, cy, r), turn(x + w, y + h, cx, cy, r), c, *a->thickness);
                }
            }
        }
    }
    // One write, as the save makes it.
    pdf::write_file_atomically(path, doc.save_and_close(pdf::complete_write(true)));
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The save writes last_directory: keep it away from the real settings.
    const korvane::testing::TempHome home;
    if (!dir.isValid() || !home.isValid())
        return 1;

    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800});
    Editor& ed = *rig.editor;
    const QByteArray original = bench::make_text_document(PAGES, 23);
    if (!ed._load_document_from_modify(original)) {
        std::fprintf(stderr, "the document did not load\n");
        return 1;
    }
    if (!rig.wait_rendered(120000)) {
        std::fprintf(stderr, "the pages did not render\n");
        return 1;
    }
    ed.annotations = make_save_mix(ed.doc, bench::write_pictures(dir.path(), PICTURES, 800, 600));
    const QString editor_path = QDir(dir.path()).filePath("editor.pdf");
    const QString baseline_path = QDir(dir.path()).filePath("baseline.pdf");
    ed.current_file_path = editor_path;

    std::vector<double> editor_ms, baseline_ms;
    QElapsedTimer t;
    // Alternated, first round discarded, so both see the same caches.
    for (int i = 0; i <= SAMPLES; ++i) {
        t.start();
        const bool ok = ed.save_pdf_edit(false);
        const double e = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (!ok || rig.ui.error_count()) {
            std::fprintf(stderr, "the Editor's save failed\n");
            return 1;
        }
        t.start();
        baseline_save(original, ed.annotations, baseline_path);
        const double b = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (i > 0) {
            editor_ms.push_back(e);
            baseline_ms.push_back(b);
        }
    }

    const double editor_median = bench::percentile(editor_ms, 50);
    const double baseline_median = bench::percentile(baseline_ms, 50);
    bench::report("save_editor_median", editor_median, "ms");
    bench::report("save_baseline_median", baseline_median, "ms");
    bench::report("save_ratio_editor_to_baseline", editor_median / baseline_median, "x");
    bench::report("save_output_size", static_cast<double>(QFileInfo(editor_path).size()) / 1024.0, "KiB", 0);
    bench::report("save_baseline_output_size", static_cast<double>(QFileInfo(baseline_path).size()) / 1024.0,
                  "KiB", 0);
    return 0;
}
