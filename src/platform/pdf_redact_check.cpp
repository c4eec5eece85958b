// What a redaction mark takes away, what is left under it once applied, and
// the annotations and form fields removed with it.
#include "platform/pdf_internal.h"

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

bool inside(const fz_rect& r, const fz_quad& q) {
    // A hair of slack: the engine's own test for "covered" is exact.
    const fz_rect in = fz_make_rect(r.x0 + 0.05f, r.y0 + 0.05f, r.x1 - 0.05f, r.y1 - 0.05f);
    for (const fz_point& c : corners_of(in))
        if (!fz_is_point_inside_quad(c, q))
            return false;
    return true;
}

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

namespace {


// A picture shows nothing under the area when every pixel wholly inside it
// is blank (the engine whitens redacted pixels); pixels crossing the edge
// are not judged.
bool picture_blank_under(fz_context* ctx, fz_image* image, const fz_matrix& transform, const fz_quad& area) {
    fz_pixmap* pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* rgb = nullptr;
    bool blank = true;
    fz_try(ctx) {
        rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
        const int w = rgb->w, h = rgb->h;
        // Only the pixels inside the area's bounds in picture space.
        const fz_matrix to_pixels = fz_post_scale(fz_invert_matrix(transform), static_cast<float>(w), static_cast<float>(h));
        const fz_irect span = fz_round_rect(fz_transform_rect(fz_rect_from_quad(area), to_pixels));
        const int x0 = std::max(0, span.x0), x1 = std::min(w, span.x1);
        const int y0 = std::max(0, span.y0), y1 = std::min(h, span.y1);
        const fz_matrix to_page = fz_pre_scale(transform, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
        for (int y = y0; y < y1 && blank; ++y) {
            for (int x = x0; x < x1 && blank; ++x) {
                const fz_rect px = fz_transform_rect(
                    fz_make_rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
                                 static_cast<float>(y + 1)),
                    to_page);
                bool in = true;
                for (const fz_point& c : {fz_point{px.x0, px.y0}, fz_point{px.x1, px.y0}, fz_point{px.x1, px.y1},
                                          fz_point{px.x0, px.y1}})
                    in = in && fz_is_point_inside_quad(c, area);
                if (!in)
                    continue;
                const unsigned char* s = rgb->samples + static_cast<std::size_t>(y) * rgb->stride +
                                         static_cast<std::size_t>(x) * rgb->n;
                // Re-encoded pictures (JPEG) bring the white back a little off.
                blank = s[0] >= 200 && s[1] >= 200 && s[2] >= 200;
            }
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return blank;
}

// A character's box without its outer tenth on each side: the part the
// engine's redaction judges, so that a neighbour whose advance reaches over
// a box's edge by a hair is not taken for text left under it.
fz_rect glyph_core(const fz_quad& q) {
    fz_rect r = fz_rect_from_quad(q);
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    return fz_make_rect(r.x0 + w / 10, r.y0 + h / 10, r.x1 - w / 10, r.y1 - h / 10);
}

// Reads a page for what lies under the areas, as the text reader would place
// it, without building the page's text: every character, picture and drawing
// is judged where the engine shows it and then forgotten. The callbacks run
// inside the engine and touch only engine calls and plain memory.
struct LeftoverDevice {
    fz_device super;
    const fz_quad* areas;
    int count;
    fz_rect reach;  // all areas' bounds: most of a page lies outside it
    fz_buffer** text;
    int* pictures;
    int* drawings;
};

// A character's quadrilateral as the text reader makes it: from the pen
// position over the advance, between the font's descender and ascender.
void leftover_span(fz_context* ctx, LeftoverDevice* d, const fz_text_span* span, fz_matrix ctm) {
    fz_font* font = span->font;
    const float asc = fz_font_ascender(ctx, font), desc = fz_font_descender(ctx, font);
    fz_matrix tm = span->trm;
    for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        if (item.gid < 0 || item.adv == 0 || detail::is_space(item.ucs))
            continue;  // no glyph drawn, or a space
        tm.e = item.x;
        tm.f = item.y;
        const fz_matrix trm = fz_concat(tm, ctm);
        fz_point pen{trm.e, trm.f}, end{}, a{}, dn{};
        if (span->wmode == 0) {
            const fz_point dir = fz_transform_vector(fz_make_point(1, 0), trm);
            end = fz_make_point(pen.x + item.adv * dir.x, pen.y + item.adv * dir.y);
            a = fz_transform_vector(fz_make_point(0, asc), trm);
            dn = fz_transform_vector(fz_make_point(0, desc), trm);
        } else {
            const fz_point dir = fz_transform_vector(fz_make_point(0, -1), trm);
            end = pen;
            pen = fz_make_point(pen.x - item.adv * dir.x, pen.y - item.adv * dir.y);
            a = fz_transform_vector(fz_make_point(1, 0), trm);
        }
        fz_quad q;
        q.ll = fz_make_point(pen.x + dn.x, pen.y + dn.y);
        q.ul = fz_make_point(pen.x + a.x, pen.y + a.y);
        q.lr = fz_make_point(end.x + dn.x, end.y + dn.y);
        q.ur = fz_make_point(end.x + a.x, end.y + a.y);
        const fz_rect core = glyph_core(q);
        if (core.x1 <= d->reach.x0 || core.x0 >= d->reach.x1 || core.y1 <= d->reach.y0 || core.y0 >= d->reach.y1)
            continue;
        for (int k = 0; k < d->count; ++k)
            if (detail::overlaps(core, d->areas[k]))
                fz_append_rune(ctx, d->text[k], item.ucs > 0 ? item.ucs : 0xfffd);
    }
}

void leftover_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    for (const fz_text_span* span = text->head; span; span = span->next)
        leftover_span(ctx, reinterpret_cast<LeftoverDevice*>(dev), span, ctm);
}

void leftover_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*,
                        const float*, float, fz_color_params) {
    leftover_text(ctx, dev, text, ctm);
}
void leftover_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                          fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
    leftover_text(ctx, dev, text, ctm);
}
void leftover_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
    leftover_text(ctx, dev, text, ctm);
}
void leftover_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                               fz_matrix ctm, fz_rect) {
    leftover_text(ctx, dev, text, ctm);
}
void leftover_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    leftover_text(ctx, dev, text, ctm);  // invisible text, OCR layers among them
}

void leftover_path(fz_context* ctx, LeftoverDevice* d, const fz_path* path, const fz_stroke_state* stroke,
                   fz_matrix ctm, fz_colorspace* cs, const float* color) {
    const fz_rect bbox = fz_bound_path(ctx, path, stroke, ctm);
    bool black = false;
    if (!stroke && cs) {
        float rgb[3] = {1, 1, 1};
        fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
        black = rgb[0] < 0.5f / 255 && rgb[1] < 0.5f / 255 && rgb[2] < 0.5f / 255;
    }
    for (int k = 0; k < d->count; ++k) {
        const fz_quad& area = d->areas[k];
        if (!detail::inside(bbox, area))
            continue;
        // The black the mark painted is the one drawing allowed there.
        const fz_rect bounds = fz_rect_from_quad(area);
        const bool the_mark = black && std::abs(bbox.x0 - bounds.x0) < 0.5f && std::abs(bbox.y0 - bounds.y0) < 0.5f &&
                              std::abs(bbox.x1 - bounds.x1) < 0.5f && std::abs(bbox.y1 - bounds.y1) < 0.5f;
        d->drawings[k] += the_mark ? 0 : 1;
    }
}

void leftover_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                        fz_colorspace* cs, const float* color, float, fz_color_params) {
    leftover_path(ctx, reinterpret_cast<LeftoverDevice*>(dev), path, nullptr, ctm, cs, color);
}
void leftover_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_colorspace* cs, const float* color, float, fz_color_params) {
    leftover_path(ctx, reinterpret_cast<LeftoverDevice*>(dev), path, stroke, ctm, cs, color);
}

// Pictures the file holds are compressed images; shadings are not judged:
// they carry nothing but their colours.
void leftover_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm) {
    LeftoverDevice* d = reinterpret_cast<LeftoverDevice*>(dev);
    const fz_rect bbox = fz_transform_rect(fz_unit_rect, ctm);
    for (int k = 0; k < d->count; ++k)
        if (detail::overlaps(bbox, d->areas[k]) && fz_compressed_image_buffer(ctx, image) &&
            !picture_blank_under(ctx, image, ctm, d->areas[k]))
            ++d->pictures[k];
}

void leftover_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params) {
    leftover_image(ctx, dev, image, ctm);
}
void leftover_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*,
                              const float*, float, fz_color_params) {
    leftover_image(ctx, dev, image, ctm);
}

bool starts_with_added_mark(fz_context* ctx, pdf_obj* stream) {
    constexpr size_t n = sizeof detail::kAddedContentMark - 1;
    unsigned char head[n] = {};
    size_t got = 0;
    fz_var(got);
    fz_stream* stm = pdf_open_stream(ctx, stream);
    fz_try(ctx) {
        got = fz_read(ctx, stm, head, n);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return got == n && std::memcmp(head, detail::kAddedContentMark, n) == 0;
}

// Takes the page's added content streams out of its /Contents while it
// lives, and puts the original /Contents back after.
class OwnContentHidden {
public:
    explicit OwnContentHidden(pdf_obj* page_obj) : page_(page_obj) {
        pdf_obj* saved = nullptr;
        pdf_obj* kept = nullptr;
        fz_var(kept);
        pdf_obj* page = page_;
        engine_call(
            [&](fz_context* ctx) {
                pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
                if (!pdf_is_array(ctx, contents))
                    return;
                kept = pdf_new_array(ctx, pdf_get_bound_document(ctx, page), pdf_array_len(ctx, contents));
                for (int i = 0; i < pdf_array_len(ctx, contents); ++i) {
                    pdf_obj* s = pdf_array_get(ctx, contents, i);
                    if (!starts_with_added_mark(ctx, s))
                        pdf_array_push(ctx, kept, s);
                }
                if (pdf_array_len(ctx, kept) == pdf_array_len(ctx, contents))
                    return;
                saved = pdf_keep_obj(ctx, contents);
                pdf_dict_put(ctx, page, PDF_NAME(Contents), kept);
            },
            [&](fz_context* ctx) { pdf_drop_obj(ctx, kept); });
        saved_ = saved;
    }
    ~OwnContentHidden() {
        if (!saved_)
            return;
        pdf_obj* page = page_;
        pdf_obj* saved = saved_;
        try {
            engine_call([&](fz_context* ctx) { pdf_dict_put(ctx, page, PDF_NAME(Contents), saved); },
                        [&](fz_context* ctx) { pdf_drop_obj(ctx, saved); });
        } catch (...) {
            // The page is only read from now on; nothing more to undo.
        }
    }
    OwnContentHidden(const OwnContentHidden&) = delete;
    OwnContentHidden& operator=(const OwnContentHidden&) = delete;

private:
    pdf_obj* page_;
    pdf_obj* saved_ = nullptr;
};

std::vector<fz_quad> to_fz_all(std::span<const std::vector<Point>> quads) {
    std::vector<fz_quad> out;
    for (const std::vector<Point>& q : quads)
        out.push_back(detail::to_fz(q));
    return out;
}

bool overlaps_any(const fz_rect& r, const std::vector<fz_quad>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const fz_quad& q) { return detail::overlaps(r, q); });
}

}  // namespace

std::vector<std::string> Page::words_under(std::span<const std::vector<Point>> quads) const {
    const detail::PageState& p = detail::need(impl_);
    const std::vector<fz_quad> areas = to_fz_all(quads);
    Held<fz_stext_page, fz_drop_stext_page> text;
    fz_page* page = p.page;
    engine_call([&](fz_context* ctx) { text.slot() = fz_new_stext_page_from_page(ctx, page, nullptr); });
    std::vector<std::string> out;
    std::string word;
    bool hit = false;
    auto flush = [&] {
        if (hit && !word.empty() && std::find(out.begin(), out.end(), word) == out.end())
            out.push_back(word);
        word.clear();
        hit = false;
    };
    for (fz_stext_block* b = text.get()->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = b->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (detail::is_space(ch->c)) {
                    flush();
                    continue;
                }
                detail::put_utf8(word, ch->c);
                hit = hit || overlaps_any(fz_rect_from_quad(ch->quad), areas);
            }
            flush();
        }
    }
    return out;
}

std::vector<Leftovers> Page::leftovers_under(std::span<const std::vector<Point>> quads) const {
    const detail::PageState& p = detail::need(impl_);
    const std::vector<fz_quad> areas = to_fz_all(quads);
    const int n = static_cast<int>(areas.size());
    std::vector<int> pictures(areas.size(), 0), drawings(areas.size(), 0);
    // One text buffer per area, filled inside the engine, read after.
    struct Buffers {
        std::vector<fz_buffer*> list;
        ~Buffers() {
            for (fz_buffer* b : list)
                fz_drop_buffer(detail::engine(), b);
        }
    } buffers{std::vector<fz_buffer*>(areas.size(), nullptr)};
    fz_buffer** text = buffers.list.data();
    fz_page* page = p.page;
    {
        // What our own drawing added after redacting is left out of the
        // reading: texts, pictures and shapes placed over a box on purpose.
        const OwnContentHidden hidden(p.ppage->obj);
        fz_device* dev = nullptr;
        fz_var(dev);
        engine_call(
            [&](fz_context* ctx) {
                for (int k = 0; k < n; ++k)
                    text[k] = fz_new_buffer(ctx, 16);
                LeftoverDevice* d = fz_new_derived_device(ctx, LeftoverDevice);
                dev = &d->super;
                d->areas = areas.data();
                d->count = n;
                d->reach = fz_empty_rect;
                for (const fz_quad& q : areas)
                    d->reach = fz_union_rect(d->reach, fz_rect_from_quad(q));
                d->text = text;
                d->pictures = pictures.data();
                d->drawings = drawings.data();
                dev->fill_text = leftover_fill_text;
                dev->stroke_text = leftover_stroke_text;
                dev->clip_text = leftover_clip_text;
                dev->clip_stroke_text = leftover_clip_stroke_text;
                dev->ignore_text = leftover_ignore_text;
                dev->fill_path = leftover_fill_path;
                dev->stroke_path = leftover_stroke_path;
                dev->fill_image = leftover_fill_image;
                dev->fill_image_mask = leftover_fill_image_mask;
                fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
                fz_close_device(ctx, dev);
            },
            [&](fz_context* ctx) { fz_drop_device(ctx, dev); });
    }
    std::vector<Leftovers> out(areas.size());
    for (std::size_t k = 0; k < areas.size(); ++k) {
        unsigned char* data = nullptr;
        const std::size_t len = fz_buffer_storage(detail::engine(), text[k], &data);
        out[k].text.assign(reinterpret_cast<const char*>(data), len);
        out[k].pictures = pictures[k];
        out[k].drawings = drawings[k];
    }
    pdf_page* ppage = p.ppage;
    std::vector<int> annotations(areas.size(), 0);
    engine_call([&](fz_context* ctx) {
        pdf_obj* annots = pdf_dict_get(ctx, ppage->obj, PDF_NAME(Annots));
        fz_matrix ctm{};
        pdf_page_transform(ctx, ppage, nullptr, &ctm);
        for (int i = 0; i < pdf_array_len(ctx, annots); ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots, i);
            if (pdf_dict_get(ctx, a, PDF_NAME(Subtype)) == PDF_NAME(Popup))
                continue;  // judged with its parent
            const fz_rect r = fz_transform_rect(pdf_dict_get_rect(ctx, a, PDF_NAME(Rect)), ctm);
            for (std::size_t k = 0; k < areas.size(); ++k)
                if (detail::overlaps(r, areas[k]))
                    ++annotations[k];
        }
    });
    for (std::size_t k = 0; k < areas.size(); ++k)
        out[k].annotations = annotations[k];
    return out;
}

}  // namespace korvane::pdf
