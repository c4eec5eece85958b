// Saving a 100-page document with 100 censor boxes over words, 100 texts,
// 50 shapes and 10 pictures: the Editor's save_pdf_edit beside a plain loop
// that makes the same engine calls (redactions, drawings, save, atomic
// write) with no Editor logic around them.
//
// Then the first save of long documents, 1,000 text pages and a 100-page
// scan, each with 10 censor boxes and 10 texts: a freshly loaded Editor's
// first save beside the same plain loop on a freshly opened document.
// The Editor's save also reads the words under the boxes (to take them out
// of the title and bookmarks) and reads the written file back to prove
// every box; the loop does neither, so the ratio carries that proof.
// Last, the same save as the window makes it (in the background, its
// outcome through the event loop) against the Editor's save on the calling
// thread, with how far the process's resident memory rose during it.
#include "support/bench_docs.h"
#include "support/temp_home.h"

#include "editor/geometry.h"
#include "platform/pdf_engine.h"
#include "platform/process_memory.h"
#include "resources/preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <optional>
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

// The corners of the page's censor boxes (not turned in these documents).
std::vector<std::vector<pdf::Point>> box_quads(const std::vector<const Annotation*>& on_page) {
    std::vector<std::vector<pdf::Point>> quads;
    for (const Annotation* a : on_page)
        if (a->is_censor_box()) {
            const double x0 = *a->x, y0 = *a->y, x1 = x0 + *a->width, y1 = y0 + *a->height;
            quads.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        }
    return quads;
}

// The same work as a save, written straight against the engine adapter.
// With `prove`, also the proof a save makes: the words under the boxes read
// before the redaction, and the written file read back, its pages counted
// and every page with boxes checked under them.
void baseline_save(const QByteArray& original, const AnnotationList& list, const QString& path,
                   bool prove = false) {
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
        if (prove)
            (void)page.words_under(box_quads(on_page));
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
    const QByteArray bytes = doc.save_and_close(pdf::complete_write(true));
    if (prove) {
        const pdf::Document written = pdf::Document::open_bytes(bytes);
        if (written.page_count() != static_cast<int>(by_page.size()))
            throw pdf::PdfError("pages lost");
        for (std::size_t p = 0; p < by_page.size(); ++p)
            if (!by_page[p].empty())
                for (const pdf::Leftovers& left :
                     written.load_page(static_cast<int>(p)).leftovers_under(box_quads(by_page[p])))
                    if (!left.empty())
                        throw pdf::PdfError("left under a box");
    }
    pdf::write_file_atomically(path, bytes);
}

// 10 censor boxes (over a word where the page has text, else over a patch
// of the picture) and 10 texts, spread over the document.
AnnotationList make_long_mix(const EditorDocument& doc) {
    AnnotationList list;
    const int pages = doc.page_count();
    for (int i = 0; i < 10; ++i) {
        const int page = i * pages / 10;
        const auto& words = doc.words(page);
        AnnotationOverrides o;
        double x = 100 + 30 * i, y = 200 + 40 * i;
        o.width = 120;
        o.height = 30;
        if (!words.empty()) {
            const pdf::Rect& b = words[static_cast<std::size_t>(7 + i) % words.size()].box;
            x = b.x0 - 1;
            y = b.y0 - 1;
            o.width = b.width() + 2;
            o.height = b.height() + 2;
        }
        list.push_back(create_censure_annotation(page, x, y, o));
    }
    for (int i = 0; i < 10; ++i) {
        AnnotationOverrides o;
        o.text = "Note " + std::to_string(i);
        list.push_back(create_text_annotation((i * pages) / 10 + pages / 20, 60 + 30 * i, 120, o));
    }
    return list;
}

// What the process's resident memory rose to during a save, above what it
// held before, beside what the page images held then and what was written.
struct SaveMemory {
    double rise_mib = -1, page_images_mib = -1, output_mib = -1;
};

// The kernel's peak (VmHWM) starts again from the resident memory of now.
void reset_peak_memory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct FirstSave {
    double editor_ms = -1, window_ms = -1, baseline_ms = -1, proven_ms = -1;
    SaveMemory memory;  // of the window's save
};

// The window's save of a fresh Editor: from the call (Ctrl+S) until the
// result is back on the GUI thread and the window says it is saved; the
// objects are copied, the pipeline runs on the save's own thread, and its
// outcome comes through the event loop. -1 when it failed.
double window_save(const QByteArray& original, const QString& path, SaveMemory* memory = nullptr) {
    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800});
    Editor& ed = *rig.editor;
    if (!ed.load_document_from_modify(original) || !rig.wait_rendered(120000))
        return -1;
    ed.test_seam().annotations() = make_long_mix(ed.document());
    ed.test_seam().current_file_path() = path;
    std::optional<bool> saved;
    // The window's own loop, which sleeps between events (a loop of
    // processEvents() calls would spin and take a core from the save).
    QEventLoop loop;
    reset_peak_memory();
    const long before_kb = platform::resident_kb();
    const std::size_t images = ed.page_view().cache().bytes();
    QElapsedTimer t;
    t.start();
    if (!ed.start_save(false, [&](bool ok) {
            saved = ok;
            loop.quit();
        }))
        return -1;
    if (!saved)
        loop.exec();
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (memory && before_kb > 0) {
        memory->rise_mib = static_cast<double>(platform::peak_resident_kb() - before_kb) / 1024.0;
        memory->page_images_mib = static_cast<double>(images) / (1024.0 * 1024.0);
        memory->output_mib = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    }
    return *saved && !rig.ui.error_count() ? ms : -1;
}

// One first save each: a fresh Editor loads the document, renders what is
// in view and saves; the plain loop opens the same bytes and writes.
FirstSave first_save(const QByteArray& original, const QString& dir) {
    FirstSave out;
    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800});
    Editor& ed = *rig.editor;
    if (!ed.load_document_from_modify(original) || !rig.wait_rendered(120000))
        return out;
    ed.test_seam().annotations() = make_long_mix(ed.document());
    ed.test_seam().current_file_path() = QDir(dir).filePath("long-editor.pdf");
    QElapsedTimer t;
    t.start();
    if (!ed.save_pdf_edit(false) || rig.ui.error_count())
        return out;
    out.editor_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    t.start();
    baseline_save(original, ed.annotations(), QDir(dir).filePath("long-baseline.pdf"));
    out.baseline_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    t.start();
    baseline_save(original, ed.annotations(), QDir(dir).filePath("long-proven.pdf"), true);
    out.proven_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    out.window_ms = window_save(original, QDir(dir).filePath("long-window.pdf"), &out.memory);
    return out;
}

bool report_first_saves(const QString& dir, const std::string& only = {}) {
    struct Doc {
        const char* name;
        QByteArray bytes;
    };
    const Doc docs[] = {{"1000_text", bench::make_text_document(1000)},
                        {"100_scan", bench::make_scan_document(100)}};
    for (const Doc& d : docs) {
        if (!only.empty() && only != d.name)
            continue;
        std::vector<double> editor, window, baseline, proven, rise, images, output;
        for (int i = 0; i < 3; ++i) {
            const FirstSave s = first_save(d.bytes, dir);
            if (s.editor_ms < 0 || s.window_ms < 0) {
                std::fprintf(stderr, "%s: the Editor's save failed\n", d.name);
                return false;
            }
            editor.push_back(s.editor_ms);
            window.push_back(s.window_ms);
            baseline.push_back(s.baseline_ms);
            proven.push_back(s.proven_ms);
            rise.push_back(s.memory.rise_mib);
            images.push_back(s.memory.page_images_mib);
            output.push_back(s.memory.output_mib);
        }
        const std::string tag = d.name;
        const double e = bench::percentile(editor, 50), b = bench::percentile(baseline, 50);
        bench::report(("first_save_editor_" + tag).c_str(), e, "ms");
        bench::report(("first_save_baseline_" + tag).c_str(), b, "ms");
        const double pr = bench::percentile(proven, 50);
        bench::report(("first_save_ratio_" + tag).c_str(), e / b, "x");
        bench::report(("first_save_baseline_with_proof_" + tag).c_str(), pr, "ms");
        bench::report(("first_save_ratio_to_baseline_with_proof_" + tag).c_str(), e / pr, "x");
        const double w = bench::percentile(window, 50);
        bench::report(("first_save_window_" + tag).c_str(), w, "ms");
        bench::report(("first_save_ratio_window_to_editor_" + tag).c_str(), w / e, "x");
        // Memory: the rise during the window's save, beside the page images
        // the view held and the output.
        bench::report(("first_save_window_memory_rise_" + tag).c_str(), bench::percentile(rise, 50), "MiB");
        bench::report(("first_save_window_page_images_" + tag).c_str(), bench::percentile(images, 50), "MiB");
        bench::report(("first_save_window_output_" + tag).c_str(), bench::percentile(output, 50), "MiB");
    }
    return true;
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
    // `bench_save 1000_text` or `bench_save 100_scan`: that document's first
    // saves alone (for a profiler).
    if (argc > 1)
        return report_first_saves(dir.path(), argv[1]) ? 0 : 1;

    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800});
    Editor& ed = *rig.editor;
    const QByteArray original = bench::make_text_document(PAGES, 23);
    if (!ed.load_document_from_modify(original)) {
        std::fprintf(stderr, "the document did not load\n");
        return 1;
    }
    if (!rig.wait_rendered(120000)) {
        std::fprintf(stderr, "the pages did not render\n");
        return 1;
    }
    ed.test_seam().annotations() = make_save_mix(ed.document(), bench::write_pictures(dir.path(), PICTURES, 800, 600));
    const QString editor_path = QDir(dir.path()).filePath("editor.pdf");
    const QString baseline_path = QDir(dir.path()).filePath("baseline.pdf");
    ed.test_seam().current_file_path() = editor_path;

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
        baseline_save(original, ed.annotations(), baseline_path);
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
    return report_first_saves(dir.path()) ? 0 : 1;
}
