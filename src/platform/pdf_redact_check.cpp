// What a redaction mark takes away, what is left under it once applied, and
// the annotations and form fields removed with it.
#include "platform/pdf_ink.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;
using detail::Held;

namespace detail {

namespace {

using Corners = std::array<fz_point, 4>;

Corners corners_of(const fz_quad& q) { return {q.ul, q.ur, q.lr, q.ll}; }
Corners corners_of(const fz_rect& r) {
    return {fz_point{r.x0, r.y0}, fz_point{r.x1, r.y0}, fz_point{r.x1, r.y1}, fz_point{r.x0, r.y1}};
}

// Separating axis test for two convex quadrilaterals: they share area unless
// some edge direction separates them (a margin below 0.01 unit counts as
// separated, so neighbours touching an edge do not overlap).
bool convex_overlap(const Corners& a, const Corners& b) {
    for (const Corners* poly : {&a, &b}) {
        for (int i = 0; i < 4; ++i) {
            const fz_point p = (*poly)[i], q = (*poly)[(i + 1) % 4];
            const float nx = q.y - p.y, ny = p.x - q.x;
            const float len = std::hypot(nx, ny);
            if (len < 1e-6f)
                continue;
            float a0 = INFINITY, a1 = -INFINITY, b0 = INFINITY, b1 = -INFINITY;
            for (const fz_point& c : a) {
                const float d = (c.x * nx + c.y * ny) / len;
                a0 = std::min(a0, d);
                a1 = std::max(a1, d);
            }
            for (const fz_point& c : b) {
                const float d = (c.x * nx + c.y * ny) / len;
                b0 = std::min(b0, d);
                b1 = std::max(b1, d);
            }
            if (std::min(a1, b1) - std::max(a0, b0) < 0.01f)
                return false;
        }
    }
    return true;
}

// Takes a form field out of the document's form: out of its parent's kids
// or the form's field list, and out of the calculation order; a parent left
// without kids goes too.
void remove_field(fz_context* ctx, pdf_document* doc, pdf_obj* field, int depth) {
    if (depth > 32)
        return;
    pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
    pdf_obj* order = pdf_dict_get(ctx, form, PDF_NAME(CO));
    for (int k; (k = pdf_array_find(ctx, order, field)) >= 0;)
        pdf_array_delete(ctx, order, k);
    pdf_obj* parent = pdf_dict_get(ctx, field, PDF_NAME(Parent));
    pdf_obj* siblings = parent ? pdf_dict_get(ctx, parent, PDF_NAME(Kids)) : pdf_dict_get(ctx, form, PDF_NAME(Fields));
    for (int k; (k = pdf_array_find(ctx, siblings, field)) >= 0;)
        pdf_array_delete(ctx, siblings, k);
    if (parent && pdf_array_len(ctx, siblings) == 0)
        remove_field(ctx, doc, parent, depth + 1);
}

}  // namespace

fz_quad to_fz(std::span<const Point> quad) {
    if (quad.size() != 4)
        fail("a redaction quadrilateral needs four corners");
    fz_quad q{};
    fz_point* c[4] = {&q.ul, &q.ur, &q.lr, &q.ll};
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(quad[i].x) || !std::isfinite(quad[i].y))
            fail("invalid quadrilateral");
        *c[i] = fz_make_point(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y));
    }
    return q;
}

bool inside(const fz_rect& r, const fz_quad& q) {
    // A hair of slack: the engine's own test for "covered" is exact.
    const fz_rect in = fz_make_rect(r.x0 + 0.05f, r.y0 + 0.05f, r.x1 - 0.05f, r.y1 - 0.05f);
    for (const fz_point& c : corners_of(in))
        if (!fz_is_point_inside_quad(c, q))
            return false;
    return true;
}

bool overlaps(const fz_rect& r, const fz_quad& q) {
    if (fz_is_empty_rect(r) && (r.x0 == r.x1 || r.y0 == r.y1))
        return false;
    const fz_rect b = fz_rect_from_quad(q);
    if (r.x1 <= b.x0 || r.x0 >= b.x1 || r.y1 <= b.y0 || r.y0 >= b.y1)
        return false;  // apart: most characters of a page
    return convex_overlap(corners_of(r), corners_of(q));
}

int remove_annotations_over(fz_context* ctx, pdf_page* page, const std::vector<fz_quad>& areas) {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    if (n == 0 || areas.empty())
        return 0;
    pdf_document* doc = page->doc;
    fz_matrix ctm{};
    pdf_page_transform(ctx, page, nullptr, &ctm);
    pdf_obj* doomed = pdf_new_array(ctx, doc, 4);
    int removed = 0;
    fz_try(ctx) {
        for (int i = 0; i < n; ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots, i);
            if (pdf_dict_get(ctx, a, PDF_NAME(Subtype)) == PDF_NAME(Popup))
                continue;
            const fz_rect r = fz_transform_rect(pdf_dict_get_rect(ctx, a, PDF_NAME(Rect)), ctm);
            for (std::size_t k = 0; k < areas.size(); ++k) {
                if (overlaps(r, areas[k])) {
                    pdf_array_push(ctx, doomed, a);
                    ++removed;
                    break;
                }
            }
        }
        // A pop-up shows its parent's text: it goes with it.
        for (int i = 0; i < n; ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots, i);
            pdf_obj* parent = pdf_dict_get(ctx, a, PDF_NAME(Parent));
            if (pdf_dict_get(ctx, a, PDF_NAME(Subtype)) == PDF_NAME(Popup) && parent &&
                pdf_array_contains(ctx, doomed, parent))
                pdf_array_push(ctx, doomed, a);
        }
        for (int i = n - 1; i >= 0; --i)
            if (pdf_array_contains(ctx, doomed, pdf_array_get(ctx, annots, i)))
                pdf_array_delete(ctx, annots, i);
        for (int i = 0; i < pdf_array_len(ctx, doomed); ++i) {
            pdf_obj* a = pdf_array_get(ctx, doomed, i);
            if (pdf_dict_get(ctx, a, PDF_NAME(Subtype)) == PDF_NAME(Widget))
                remove_field(ctx, doc, a, 0);
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, doomed);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return removed;
}

}  // namespace detail

namespace detail {

// A picture shows nothing under the area when every pixel wholly inside it
// is blank (the engine whitens redacted pixels; a picture without colours,
// alpha alone, is blank where it paints nothing); pixels crossing the edge
// are not judged. The picture is decoded whole, as the comparison beside
// the boxes and the drawing of the page want it next (the engine keeps it
// for them), and only the part under the area is looked at.
bool picture_blank_under(fz_context* ctx, fz_image* image, const fz_matrix& transform, const fz_quad& area) {
    const int w = image->w, h = image->h;
    if (w <= 0 || h <= 0)
        return true;
    // The area's bounds in picture pixels.
    const fz_matrix to_pixels = fz_post_scale(fz_invert_matrix(transform), static_cast<float>(w), static_cast<float>(h));
    const fz_irect span = fz_round_rect(fz_transform_rect(fz_rect_from_quad(area), to_pixels));
    if (std::max(0, span.x0) >= std::min(w, span.x1) || std::max(0, span.y0) >= std::min(h, span.y1))
        return true;
    fz_pixmap* pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* part = nullptr;
    fz_pixmap* rgb = nullptr;
    bool blank = true;
    fz_var(part);
    fz_var(rgb);
    fz_try(ctx) {
        // The decoded pixels may be fewer than the picture's own.
        const float step_x = static_cast<float>(w) / static_cast<float>(pix->w);
        const float step_y = static_cast<float>(h) / static_cast<float>(pix->h);
        const fz_irect within{std::clamp(static_cast<int>(std::floor(static_cast<float>(span.x0) / step_x)), 0, pix->w),
                              std::clamp(static_cast<int>(std::floor(static_cast<float>(span.y0) / step_y)), 0, pix->h),
                              std::clamp(static_cast<int>(std::ceil(static_cast<float>(span.x1) / step_x)), 0, pix->w),
                              std::clamp(static_cast<int>(std::ceil(static_cast<float>(span.y1) / step_y)), 0, pix->h)};
        if (within.x0 < within.x1 && within.y0 < within.y1) {
            // The part copied out, row by row (the engine's conversion
            // wants its rows packed).
            part = fz_new_pixmap(ctx, pix->colorspace, within.x1 - within.x0, within.y1 - within.y0, pix->seps,
                                 pix->alpha);
            const std::size_t row = static_cast<std::size_t>(part->w) * static_cast<std::size_t>(pix->n);
            for (int y = 0; y < part->h; ++y)
                std::memcpy(part->samples + static_cast<std::size_t>(y) * part->stride,
                            pix->samples + static_cast<std::size_t>(within.y0 + y) * pix->stride +
                                static_cast<std::size_t>(within.x0) * pix->n,
                            row);
            if (pix->colorspace)
                rgb = fz_convert_pixmap(ctx, part, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
            const fz_pixmap* px = rgb ? rgb : part;
            const fz_matrix to_page =
                fz_pre_scale(transform, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
            for (int y = 0; y < px->h && blank; ++y) {
                const float top = static_cast<float>(within.y0 + y) * step_y;
                for (int x = 0; x < px->w && blank; ++x) {
                    const float left = static_cast<float>(within.x0 + x) * step_x;
                    const fz_rect page_px =
                        fz_transform_rect(fz_make_rect(left, top, left + step_x, top + step_y), to_page);
                    bool in = true;
                    for (const fz_point& c : {fz_point{page_px.x0, page_px.y0}, fz_point{page_px.x1, page_px.y0},
                                              fz_point{page_px.x1, page_px.y1}, fz_point{page_px.x0, page_px.y1}})
                        in = in && fz_is_point_inside_quad(c, area);
                    if (!in)
                        continue;
                    const unsigned char* s = px->samples + static_cast<std::size_t>(y) * px->stride +
                                             static_cast<std::size_t>(x) * px->n;
                    // Re-encoded pictures (JPEG) bring the white back a little off.
                    blank = rgb ? s[0] >= 200 && s[1] >= 200 && s[2] >= 200 : s[px->n - 1] <= 55;
                }
            }
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, part);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return blank;
}

std::vector<fz_quad> to_fz_all(std::span<const std::vector<Point>> quads) {
    std::vector<fz_quad> out;
    for (const std::vector<Point>& q : quads)
        out.push_back(to_fz(q));
    return out;
}

}  // namespace detail

using detail::to_fz_all;

namespace {

// Words of the structured text with a character under one of the areas
// (the middle of its glyph inside), each once, in reading order.
std::vector<std::string> words_with_a_character_under(const fz_stext_page* text,
                                                      const std::vector<fz_quad>& areas) {
    fz_context* ctx = detail::engine();
    std::vector<std::string> out;
    detail::for_each_word(text, [&](const detail::TextWord& w) {
        // What the redaction takes: the middle of the glyph under a mark.
        const bool hit = std::any_of(w.glyphs.begin(), w.glyphs.end(), [&](const fz_stext_char* ch) {
            const fz_point middle = detail::glyph_middle(ctx, ch, w.line->wmode);
            return std::any_of(areas.begin(), areas.end(),
                               [&](const fz_quad& q) { return fz_is_point_inside_quad(middle, q); });
        });
        if (hit && std::find(out.begin(), out.end(), w.text) == out.end())
            out.push_back(w.text);
    });
    return out;
}

}  // namespace

std::vector<std::string> Page::words_under(std::span<const std::vector<Point>> quads) const {
    const detail::PageState& p = detail::need(impl_);
    const std::vector<fz_quad> areas = to_fz_all(quads);
    Held<fz_stext_page, fz_drop_stext_page> text;
    fz_page* page = p.page;
    engine_call([&](fz_context* ctx) { text.slot() = fz_new_stext_page_from_page(ctx, page, nullptr); });
    return words_with_a_character_under(text.get(), areas);
}

PageSnapshot Page::snapshot(std::span<const std::vector<Point>> quads) const {
    const detail::PageState& p = detail::need(impl_);
    const std::vector<fz_quad> areas = to_fz_all(quads);
    if (areas.empty()) {
        // No words wanted: what the page draws, read straight from its content.
        auto impl = std::make_shared<PageSnapshot::Impl>();
        impl->ink = detail::read_page_ink(p, {}, std::nullopt);
        return PageSnapshot(std::move(impl));
    }
    // The content is read once, into a display list, and played to the
    // text reader (with the annotations, for the words) and to our reading
    // of what it draws.
    Held<fz_display_list, fz_drop_display_list> list;
    Held<fz_stext_page, fz_drop_stext_page> text;
    fz_page* page = p.page;
    fz_device* dev = nullptr;
    fz_var(dev);
    engine_call(
        [&](fz_context* ctx) {
            list.slot() = fz_new_display_list_from_page_contents(ctx, page);
            text.slot() = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
            dev = fz_new_stext_device(ctx, text.get(), nullptr);
            fz_run_display_list(ctx, list.get(), dev, fz_identity, fz_infinite_rect, nullptr);
            fz_run_page_annots(ctx, page, dev, fz_identity, nullptr);
            fz_run_page_widgets(ctx, page, dev, fz_identity, nullptr);
            fz_close_device(ctx, dev);
        },
        [&](fz_context* ctx) { fz_drop_device(ctx, dev); });
    auto impl = std::make_shared<PageSnapshot::Impl>();
    impl->words_under = words_with_a_character_under(text.get(), areas);
    impl->ink = detail::read_list_ink(list.get());
    return PageSnapshot(std::move(impl));
}

std::vector<Leftovers> Page::leftovers_under(std::span<const std::vector<Point>> quads,
                                             const std::string& added_mark) const {
    const detail::PageState& p = detail::need(impl_);
    const std::vector<fz_quad> areas = to_fz_all(quads);
    // What our own drawing added after redacting is left out of the reading:
    // texts, pictures and shapes placed over a box on purpose.
    const detail::PageInk ink = detail::read_page_ink(p, areas, added_mark);
    return detail::leftovers(p, ink, areas);
}

namespace detail {

std::vector<Leftovers> leftovers(const PageState& p, const PageInk& ink, const std::vector<fz_quad>& areas) {
    std::vector<Leftovers> out(areas.size());
    for (std::size_t k = 0; k < areas.size(); ++k) {
        const fz_quad& area = areas[k];
        for (const InkChar& c : ink.chars)
            if (takes(area, c))
                put_utf8(out[k].text, c.c);
        // Pictures the file holds are compressed images; shadings are not
        // judged: they carry nothing but their colours.
        for (const InkImage& i : ink.images) {
            fz_image* image = i.image;
            const fz_matrix ctm = i.ctm;
            bool left = false;
            engine_call([&](fz_context* ctx) {
                left = overlaps(fz_transform_rect(fz_unit_rect, ctm), area) && fz_compressed_image_buffer(ctx, image) &&
                       !picture_blank_under(ctx, image, ctm, area);
            });
            out[k].pictures += left ? 1 : 0;
        }
        out[k].drawings = ink.drawings[k];
    }
    pdf_page* ppage = p.ppage;
    std::vector<int> annotations(areas.size(), 0);
    int* counts = annotations.data();
    const fz_quad* list = areas.data();
    const std::size_t n = areas.size();
    engine_call([&](fz_context* ctx) {
        pdf_obj* annots = pdf_dict_get(ctx, ppage->obj, PDF_NAME(Annots));
        fz_matrix ctm{};
        pdf_page_transform(ctx, ppage, nullptr, &ctm);
        for (int i = 0; i < pdf_array_len(ctx, annots); ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots, i);
            if (pdf_dict_get(ctx, a, PDF_NAME(Subtype)) == PDF_NAME(Popup))
                continue;  // judged with its parent
            const fz_rect r = fz_transform_rect(pdf_dict_get_rect(ctx, a, PDF_NAME(Rect)), ctm);
            for (std::size_t k = 0; k < n; ++k)
                if (overlaps(r, list[k]))
                    ++counts[k];
        }
    });
    for (std::size_t k = 0; k < areas.size(); ++k)
        out[k].annotations = annotations[k];
    return out;
}

}  // namespace detail

}  // namespace korvane::pdf
