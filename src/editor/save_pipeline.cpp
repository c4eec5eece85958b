#include "editor/save_pipeline.h"

#include "editor/boxed_page_proofs.h"
#include "editor/geometry.h"
#include "editor/scan_rereading.h"
#include "platform/pdf_engine.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <limits>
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

// The page count of the written file must be the original's. A damaged
// file can lose pages on the way out (a repair of its cross-reference table,
// set off while the save reads it, can leave the page tree pointing at
// something else); the user saw those pages, so such a save fails rather
// than write a shorter document. Counts are those of the pages the files
// really hold (a tree that claims more is set right when it is opened).
void check_page_count(const pdf::Document& original, const pdf::Document& written) {
    const int kept = written.page_count(), claimed = original.page_count();
    if (kept < claimed)
        throw pdf::PdfError("the document is damaged: the saved file would lose pages (" + std::to_string(kept) +
                            " kept of " + std::to_string(claimed) + ")");
    if (kept > claimed)
        throw pdf::PdfError("the saved file would have " + std::to_string(kept) + " pages instead of " +
                            std::to_string(claimed));
}

std::map<int, std::vector<std::vector<pdf::Point>>> boxes_by_page(const AnnotationList& annotations,
                                                                   int page_count) {
    std::map<int, std::vector<std::vector<pdf::Point>>> by_page;
    for (const Annotation& a : annotations)
        if (a.is_censor_box() && a.page >= 0 && a.page < page_count)
            by_page[a.page].push_back(censor_quad(a));
    return by_page;
}

void throw_leftovers(int index, const std::vector<pdf::Leftovers>& leftovers) {
    for (const pdf::Leftovers& left : leftovers)
        if (!left.empty())
            throw pdf::PdfError("page " + std::to_string(index + 1) +
                                ": still under a censor box after redaction: " + describe(left));
}

// The check of verify_censor_boxes on the written file, already open.
void check_censor_boxes(const pdf::Document& doc, const AnnotationList& annotations,
                        const std::function<void()>& page_read) {
    // Each page with boxes is read once for all of them.
    for (const auto& [index, quads] : boxes_by_page(annotations, doc.page_count())) {
        throw_leftovers(index, doc.load_page(index).leftovers_under(quads));
        if (page_read)
            page_read();
    }
}

void throw_difference(const pdf::PageComparison& result) {
    if (result.difference)
        throw pdf::PdfError("the saved file would not show what the original shows beside the censor boxes, " +
                            *result.difference);
}

// The first page found to differ, of those compared apart from the pages in
// order.
struct FirstFailure {
    int page = std::numeric_limits<int>::max();
    pdf::PageComparison comparison;
    std::exception_ptr error;

    void note(int p, pdf::PageComparison found, std::exception_ptr e) {
        if (p >= page)
            return;
        page = p;
        comparison = std::move(found);
        error = std::move(e);
    }
    void raise() const {
        if (error)
            std::rethrow_exception(error);
        throw_leftovers(page, comparison.leftovers);
        throw_difference(comparison);
    }
};

// The whole written file against the original, page by page: nothing left
// under a box, and everywhere else what the original showed (see
// pdf::WrittenCheck); scanned pages read again under their boxes. The
// pages with boxes were proven beside the save (proofs): each written one
// must be, object for object, the page proven, else it is compared here as
// drawn. The pages without boxes are compared from both ends, here and on
// the proofs' thread. quads: the boxes of each page; changed: the pages the
// save changed (a step each). A failure names the first page that fails.
void check_whole_file(const pdf::Source& original_bytes, const QByteArray& written_bytes,
                      const pdf::Document& written, const std::vector<std::vector<std::vector<pdf::Point>>>& quads,
                      BoxedPageProofs& proofs, const std::vector<bool>& changed, const std::string& added_mark,
                      const std::function<void()>& page_read, const std::function<void()>& checkpoint) {
    const pdf::Document original = pdf::Document::open_source(original_bytes);
    check_page_count(original, written);
    pdf::WrittenCheck check(original, written, added_mark);
    auto boxed = [&](std::size_t i) { return i < quads.size() && !quads[i].empty(); };
    auto is_changed = [&](std::size_t i) { return i < changed.size() && changed[i]; };
    auto step = [&](std::size_t i) {
        if (is_changed(i) && page_read)
            page_read();
    };
    FirstFailure failure;
    // One page without boxes; false when it differs (or cannot be read).
    auto compare_plain = [&](int p) {
        if (checkpoint)
            checkpoint();
        try {
            pdf::PageComparison result = check.compare_page(p, {}, nullptr);
            if (!result.proven()) {
                failure.note(p, std::move(result), nullptr);
                return false;
            }
        } catch (const pdf::Aborted&) {
            throw;
        } catch (const pdf::PdfError&) {
            failure.note(p, {}, std::current_exception());
            return false;
        }
        step(static_cast<std::size_t>(p));
        return true;
    };
    // The pages only drawn on here (each a step of the progress), the
    // untouched ones shared with the proofs' thread.
    const int pages = written.page_count();
    std::vector<int> untouched;
    for (int p = 0; p < pages; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (boxed(i))
            continue;
        if (!is_changed(i))
            untouched.push_back(p);
        else if (!compare_plain(p))
            break;
    }
    proofs.share_untouched(written_bytes, std::move(untouched));
    for (int p; (p = proofs.take_untouched()) >= 0;)
        if (!compare_plain(p)) {
            proofs.stop_untouched();
            break;
        }

    BoxedPageProofs::Outcome proven = proofs.finish(checkpoint);
    if (proven.untouched)
        failure.note(proven.untouched->page, std::move(proven.untouched->comparison), proven.untouched->error);
    ScanRereading rereading;
    for (int p = 0; p < std::min(pages, failure.page); ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (!boxed(i))
            continue;
        if (checkpoint)
            checkpoint();
        const auto it = proven.pages.find(p);
        if (it != proven.pages.end()) {
            throw_leftovers(p, it->second.comparison.leftovers);
            throw_difference(it->second.comparison);
            if (check.written_page_is(p, pdf::Document::open_bytes(it->second.alone))) {
                step(i);
                continue;
            }
        }
        // Not as proven: compared here with the original as it stands.
        const pdf::PageSnapshot before = original.load_page(p).snapshot(quads[i]);
        const pdf::PageComparison result = check.compare_page(p, quads[i], &before);
        throw_leftovers(p, result.leftovers);
        throw_difference(result);
        if (result.pictures_under_boxes)
            rereading.check(written, p, quads[i]);
        step(i);
    }
    if (failure.page < pages)
        failure.raise();
    if (proven.reread)
        throw pdf::PdfError(*proven.reread);
    rereading.finish(checkpoint);
}

}  // namespace

void verify_censor_boxes(const QByteArray& written, const AnnotationList& annotations,
                         const std::function<void()>& page_read) {
    check_censor_boxes(pdf::Document::open_bytes(written), annotations, page_read);
}

QByteArray build_saved_pdf(const pdf::Source& original, const AnnotationList& annotations,
                           const SaveSettings& settings, SaveReport* report) {
    pdf::Document doc = pdf::Document::open_source(original);
    // Objects this save creates must not take the numbers of objects the
    // file names but does not hold.
    doc.drop_dangling_references();
    const int page_count = doc.page_count();

    // Each page's annotations in list order; those on no existing page are
    // not drawn anywhere.
    std::vector<std::vector<const Annotation*>> by_page(static_cast<std::size_t>(page_count));
    for (const Annotation& a : annotations)
        if (a.page >= 0 && a.page < page_count)
            by_page[static_cast<std::size_t>(a.page)].push_back(&a);

    // Steps for the progress: the pages changed, then the check reads them
    // again (untouched pages are compared quickly, without a step).
    int steps = 0, done = 0;
    for (const auto& list : by_page) {
        steps += list.empty() ? 0 : (settings.verify_redactions ? 2 : 1);
    }
    auto step_done = [&] {
        if (settings.progress)
            settings.progress(++done, steps);
    };
    auto checkpoint = [&] {
        if (settings.checkpoint)
            settings.checkpoint();
    };

    // The boxes of each page; a turned box is redacted over the turned area
    // the screen shows black. The pages with boxes are read as they stand
    // and later proven beside the save (BoxedPageProofs), from the original.
    std::vector<std::vector<std::vector<pdf::Point>>> quads(static_cast<std::size_t>(page_count));
    std::map<int, BoxedPageProofs::Quads> boxed;
    for (int p = 0; p < page_count; ++p) {
        auto& page_quads = quads[static_cast<std::size_t>(p)];
        for (const Annotation* a : by_page[static_cast<std::size_t>(p)])
            if (a->is_censor_box())
                page_quads.push_back(censor_quad(*a));
        if (!page_quads.empty())
            boxed.emplace(p, page_quads);
    }
    const std::string added_mark = doc.added_content_mark();
    BoxedPageProofs proofs(original, std::move(boxed), added_mark);

    int boxes = 0;  // censor boxes on existing pages
    for (int p = 0; p < page_count; ++p) {
        const auto& list = by_page[static_cast<std::size_t>(p)];
        if (list.empty())
            continue;  // nothing to change on this page
        checkpoint();
        pdf::Page page = doc.load_page(p);

        // Redactions first, so nothing drawn below is removed by them.
        const auto& page_quads = quads[static_cast<std::size_t>(p)];
        if (!page_quads.empty()) {
            for (const auto& quad : page_quads)
                page.add_redaction(quad);
            page.apply_redactions();
            boxes += static_cast<int>(page_quads.size());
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
        // Proven as it now stands while the next pages are changed.
        if (settings.verify_redactions && !page_quads.empty()) {
            QByteArray alone;
            try {
                alone = doc.page_alone(p);
            } catch (const pdf::PdfError&) {
                // Not copied: proven in the written file instead.
            }
            if (!alone.isEmpty())
                proofs.prove(p, std::move(alone));
        }
        step_done();
    }

    // The words under the boxes, each once.
    std::vector<std::string> censored;
    for (const std::string& w : proofs.words_under(checkpoint)) {
        const std::string bare = bare_word(w);
        if (!bare.empty() && std::find(censored.begin(), censored.end(), bare) == censored.end())
            censored.push_back(bare);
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
    checkpoint();
    const QByteArray bytes = doc.save_and_close(pdf::complete_write(settings.compress_images));
    if (settings.written)
        settings.written(bytes);
    // The written file, read back afresh and checked whole.
    const pdf::Document written = pdf::Document::open_bytes(bytes);
    if (settings.verify_redactions) {
        std::vector<bool> changed(by_page.size());
        for (std::size_t p = 0; p < by_page.size(); ++p)
            changed[p] = !by_page[p].empty();
        check_whole_file(original, bytes, written, quads, proofs, changed, added_mark, step_done, settings.checkpoint);
    } else {
        check_page_count(pdf::Document::open_source(original), written);
    }
    if (report) {
        report->areas_checked = settings.verify_redactions ? boxes : 0;
        report->cleaned = cleaned;
        report->words_left = words_left;
    }
    return bytes;
}

}  // namespace korvane
