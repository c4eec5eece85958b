#include "editor/save_pipeline.h"

#include "editor/geometry.h"
#include "platform/pdf_engine.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

namespace {

pdf::Rgb to_rgb(const std::optional<std::string>& color) {
    // Records made by the factories always carry a colour; black stands in for
    // a record that somehow lacks one rather than failing the whole save.
    const std::array<double, 3> c = hex_to_rgb(color.value_or("#000000"));
    return {c[0], c[1], c[2]};
}

void draw_text(pdf::Page& page, const Annotation& a, SaveReport* report) {
    const double size = a.fontsize.value_or(24);
    const pdf::Point baseline{a.x_or(50), a.y_or(50) + 0.85 * size};
    const std::u32string missing =
        page.insert_text(baseline, a.text.value_or(std::string()), size,
                         pdf_font_for_code(a.font.value_or("helv")), to_rgb(a.color));
    if (!report)
        return;
    for (char32_t c : missing) {
        const QString one = QString::fromUcs4(&c, 1);
        if (!report->characters_replaced.contains(one))
            report->characters_replaced += one;
    }
}

void draw_picture(pdf::Page& page, const Annotation& a, SaveReport* report) {
    const QString path = QString::fromStdString(a.image_path.value_or(std::string()));
    // A picture moved away since it was placed is left out and reported; one
    // that is there but cannot be read fails the save.
    if (path.isEmpty())
        return;
    if (!QFileInfo(path).isFile()) {
        if (report && std::find(report->pictures_left_out.begin(), report->pictures_left_out.end(),
                                path) == report->pictures_left_out.end())
            report->pictures_left_out.push_back(path);
        return;
    }
    const double x = a.x_or(50), y = a.y_or(50);
    page.insert_image({x, y, x + a.image_width(), y + a.image_height()}, path);
}

void draw_shape(pdf::Page& page, const Annotation& a) {
    const std::string kind = a.shape.value_or(std::string());
    const double x = a.x_or(50), y = a.y_or(50);
    const double w = a.shape_width(), h = a.shape_height();
    const double width = a.thickness.value_or(2);
    const pdf::Rgb stroke = to_rgb(a.color);
    const std::optional<pdf::Rgb> fill =
        a.is_filled() ? std::optional<pdf::Rgb>(stroke) : std::nullopt;
    if (kind == "circle") {
        page.draw_oval({x, y, x + w, y + h}, stroke, fill, width);
        return;
    }
    std::vector<pdf::Point> pts;
    for (const PointF& p : turned_shape_points(kind, x, y, w, h, a.rotation_or_zero()))
        pts.push_back({p.x, p.y});
    if (kind == "line") {
        page.draw_line(pts[0], pts[1], stroke, width);
    } else if (!pts.empty()) {
        pts.push_back(pts.front());  // closed: the first point again at the end
        page.draw_polyline(pts, stroke, fill, width);
    }
}

std::vector<pdf::Point> censor_quad(const Annotation& a) {
    std::vector<pdf::Point> quad;
    for (const PointF& c : turned_shape_points("rectangle", a.x_or(50), a.y_or(50), a.shape_width(),
                                               a.shape_height(), a.rotation_or_zero()))
        quad.push_back({c.x, c.y});
    return quad;
}

// A word as it would be searched for: without the punctuation around it.
std::string bare_word(const std::string& word) {
    QString w = QString::fromStdString(word);
    while (!w.isEmpty() && !w.front().isLetterOrNumber())
        w.remove(0, 1);
    while (!w.isEmpty() && !w.back().isLetterOrNumber())
        w.chop(1);
    return w.toStdString();
}

std::string describe(const pdf::Leftovers& left) {
    std::vector<std::string> parts;
    if (!left.text.empty())
        parts.push_back("text \"" + left.text + "\"");
    if (left.pictures)
        parts.push_back(std::to_string(left.pictures) + " picture(s)");
    if (left.drawings)
        parts.push_back(std::to_string(left.drawings) + " drawing(s)");
    if (left.annotations)
        parts.push_back(std::to_string(left.annotations) + " annotation(s) or form field(s)");
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : ", ") + p;
    return out;
}

// A damaged file can lose pages on the way out: a repair of its
// cross-reference table, set off while the save reads it, can leave the page
// tree pointing at something else. The user saw those pages, so such a save
// fails rather than write a shorter document. A tree that claims pages it
// does not hold is judged by the pages that load.
void check_pages_kept(const QByteArray& original, int claimed, const pdf::Document& written) {
    const int kept = written.page_count();
    if (kept >= claimed)
        return;
    const pdf::Document fresh = pdf::Document::open_bytes(original);
    // Counting stops once more pages load than were kept; a tree claiming
    // millions of pages is not walked to its end.
    const int last = std::min(fresh.page_count(), kept + 4096);
    int loadable = 0;
    for (int i = 0; i < last && loadable <= kept; ++i) {
        try {
            (void)fresh.load_page(i);
            ++loadable;
        } catch (const pdf::PdfError&) {
            // a page that does not load is not lost by the save
        }
    }
    if (loadable > kept)
        throw pdf::PdfError("the document is damaged: the saved file would lose pages (" +
                            std::to_string(kept) + " kept of " + std::to_string(claimed) + ")");
}

// The check of verify_censor_boxes on the written file, already open.
void check_censor_boxes(const pdf::Document& doc, const AnnotationList& annotations,
                        const std::function<void()>& page_read) {
    const int page_count = doc.page_count();
    // Each page with boxes is read once for all of them.
    std::map<int, std::vector<std::vector<pdf::Point>>> by_page;
    for (const Annotation& a : annotations)
        if (a.is_censor_box() && a.page >= 0 && a.page < page_count)
            by_page[a.page].push_back(censor_quad(a));
    for (const auto& [index, quads] : by_page) {
        for (const pdf::Leftovers& left : doc.load_page(index).leftovers_under(quads))
            if (!left.empty())
                throw pdf::PdfError("page " + std::to_string(index + 1) +
                                    ": still under a censor box after redaction: " + describe(left));
        if (page_read)
            page_read();
    }
}

}  // namespace

void verify_censor_boxes(const QByteArray& written, const AnnotationList& annotations,
                         const std::function<void()>& page_read) {
    check_censor_boxes(pdf::Document::open_bytes(written), annotations, page_read);
}

QByteArray build_saved_pdf(const QByteArray& original, const AnnotationList& annotations,
                           const SaveSettings& settings, SaveReport* report) {
    pdf::Document doc = pdf::Document::open_bytes(original);
    const int page_count = doc.page_count();

    // Each page's annotations in list order; those on no existing page are
    // not drawn anywhere.
    std::vector<std::vector<const Annotation*>> by_page(static_cast<std::size_t>(page_count));
    for (const Annotation& a : annotations)
        if (a.page >= 0 && a.page < page_count)
            by_page[static_cast<std::size_t>(a.page)].push_back(&a);

    // Steps for the progress: the pages changed, then those the check reads.
    int steps = 0, done = 0;
    for (const auto& list : by_page) {
        const bool boxed =
            std::any_of(list.begin(), list.end(), [](const Annotation* a) { return a->is_censor_box(); });
        steps += (list.empty() ? 0 : 1) + (boxed && settings.verify_redactions ? 1 : 0);
    }
    auto step_done = [&] {
        if (settings.progress)
            settings.progress(++done, steps);
    };

    int boxes = 0;                      // censor boxes on existing pages
    std::vector<std::string> censored;  // words under the censor boxes, each once
    for (int p = 0; p < page_count; ++p) {
        const auto& list = by_page[static_cast<std::size_t>(p)];
        if (list.empty())
            continue;  // nothing to change on this page
        pdf::Page page = doc.load_page(p);

        // Redactions first, so nothing drawn below is removed by them. A
        // turned box is redacted over the turned area the screen shows black.
        std::vector<std::vector<pdf::Point>> quads;
        for (const Annotation* a : list)
            if (a->is_censor_box())
                quads.push_back(censor_quad(*a));
        if (!quads.empty()) {
            for (const std::string& w : page.words_under(quads)) {
                const std::string bare = bare_word(w);
                if (!bare.empty() && std::find(censored.begin(), censored.end(), bare) == censored.end())
                    censored.push_back(bare);
            }
            for (const auto& quad : quads)
                page.add_redaction(quad);
            page.apply_redactions();
            boxes += static_cast<int>(quads.size());
        }

        for (const Annotation* a : list) {
            if (a->is_censor_box())
                continue;
            if (a->type == "text")
                draw_text(page, *a, report);
            else if (a->type == "image")
                draw_picture(page, *a, report);
            else if (a->type == "shape")
                draw_shape(page, *a);
        }
        step_done();
    }

    // The censored words out of the title, bookmarks, notes and the like.
    std::vector<std::string> words_left, to_clean;
    for (const std::string& w : censored)
        (QString::fromStdString(w).size() < 3 ? words_left : to_clean).push_back(w);
    const pdf::ScrubReport cleaned = doc.scrub_words(to_clean, [&](const std::string& w) {
        const bool visible = doc.text_contains(w);
        if (visible)
            words_left.push_back(w);
        return visible;
    });

    // Written once, straight from this throw-away document. The engine's own
    // duplicate merging (levels 3 and 4) compares every object with every
    // other and takes minutes on manuals of a thousand pages.
    const QByteArray bytes = doc.save_and_close(pdf::complete_write(settings.compress_images));
    // The written file, read once for both checks.
    const pdf::Document written = pdf::Document::open_bytes(bytes);
    check_pages_kept(original, page_count, written);
    if (settings.verify_redactions && boxes > 0)
        check_censor_boxes(written, annotations, step_done);
    if (report) {
        report->areas_checked = settings.verify_redactions ? boxes : 0;
        report->cleaned = cleaned;
        report->words_left = words_left;
    }
    return bytes;
}

}  // namespace korvane
