// Reading what a page's content draws: characters, pictures, and the
// drawings lying under given areas.
#include "platform/pdf_ink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace korvane::pdf::detail {

// InkImage holds a bare pointer, so the vector that lists a picture owns its reference. Clearing
// the source's list leaves a single owner, and the source's destructor then has nothing to drop.
PageInk::PageInk(PageInk&& o) noexcept
    : chars(std::move(o.chars)), images(std::move(o.images)), drawings(std::move(o.drawings)) {
    o.images.clear();
}

PageInk& PageInk::operator=(PageInk&& o) noexcept {
    // Without this test, self-assignment would destroy the object and then move from what was
    // destroyed.
    if (this != &o) {
        // The destructor drops the references held so far, then the move constructor builds the
        // object anew in the same place. This relies on that constructor being noexcept: a throw
        // between the two would leave a destroyed object behind.
        this->~PageInk();
        new (this) PageInk(std::move(o));
    }
    return *this;
}

PageInk::~PageInk() {
    // Returning early keeps engine(), which can throw, out of the destruction of moved-from
    // objects and of inks without pictures.
    if (images.empty())
        return;
    fz_context* ctx = engine();
    for (const InkImage& i : images)
        fz_drop_image(ctx, i.image);
}

namespace {

// The device's findings, in arrays the engine allocates: the callbacks run
// inside the engine, where nothing may throw a C++ exception.
struct InkDevice {
    // Has to stay the first member: the engine hands the callbacks an fz_device pointer, which
    // they cast to InkDevice.
    fz_device super;
    // Borrowed from the caller's vector, as drawings below is from the PageInk being filled;
    // neither may be resized during a run.
    const fz_quad* areas;
    int area_count;
    // Lets ink_path pass over a drawing far from every area with one comparison of bounds.
    fz_rect reach;  // all areas' bounds
    int* drawings;  // one count per area
    // Grown with fz_realloc. Dropping the device does not free this array or images; gather_ink
    // takes both over and frees them.
    InkChar* chars;
    int char_count, char_cap;
    InkImage* images;
    int image_count, image_cap;
};

void add_char(fz_context* ctx, InkDevice* d, const InkChar& c) {
    if (d->char_count == d->char_cap) {
        // Room doubles from 256, so 300 characters take two allocations, 256 and then 512.
        const int cap = d->char_cap ? d->char_cap * 2 : 256;
        d->chars = static_cast<InkChar*>(fz_realloc(ctx, d->chars, sizeof(InkChar) * static_cast<size_t>(cap)));
        // Set after the realloc has succeeded. If that throws, the old array, its count and its
        // capacity still agree, and gather_ink can clean up from them.
        d->char_cap = cap;
    }
    d->chars[d->char_count++] = c;
}

void ink_span(fz_context* ctx, InkDevice* d, const fz_text_span* span, fz_matrix ctm) {
    fz_matrix tm = span->trm;
    // The glyphs of a span share their size: only their place differs.
    const float size = fz_matrix_expansion(fz_concat(tm, ctm));
    for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        if (item.gid < 0 || is_space(item.ucs))
            continue;  // no glyph drawn (a second code point of one glyph), or a space
        tm.e = item.x;
        tm.f = item.y;
        const fz_matrix trm = fz_concat(tm, ctm);
        InkChar c;
        // A glyph with no known code point is still visible ink, so it is recorded under the
        // replacement character instead of being skipped.
        c.c = item.ucs > 0 ? item.ucs : 0xfffd;
        // The same point redaction uses, so that takes() agrees with what was removed. An upright
        // glyph of size 10 with an advance of 0.5 em gets a point 2.5 units along and 3 units
        // above its baseline origin.
        c.middle = glyph_middle(ctx, span->font, trm, item.adv, span->wmode);
        c.size = size;
        add_char(ctx, d, c);
    }
}

// The text callbacks all end here, whatever the way of painting. Text that the engine reports
// twice, once filled and once stroked, is therefore recorded twice.
void ink_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    for (const fz_text_span* span = text->head; span; span = span->next)
        ink_span(ctx, reinterpret_cast<InkDevice*>(dev), span, ctm);
}

void ink_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
                   float, fz_color_params) {
    ink_text(ctx, dev, text, ctm);
}
void ink_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace*, const float*, float, fz_color_params) {
    ink_text(ctx, dev, text, ctm);
}
// Text used as a clip paints nothing itself, but its shapes can show through what is painted
// inside them, so it counts as characters.
void ink_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
    ink_text(ctx, dev, text, ctm);
}
void ink_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                          fz_matrix ctm, fz_rect) {
    ink_text(ctx, dev, text, ctm);
}
void ink_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    ink_text(ctx, dev, text, ctm);  // invisible text, recognised-text layers among them
}

void ink_path(fz_context* ctx, InkDevice* d, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
              fz_colorspace* cs, const float* color) {
    // read_list_ink gives no areas; its paths need no measuring.
    if (d->area_count == 0)
        return;
    // With a stroke state the bounds include the line's width; for a fill, stroke is null.
    const fz_rect bbox = fz_bound_path(ctx, path, stroke, ctm);
    // Bounds that merely touch the edge of reach count as apart from it.
    if (bbox.x1 <= d->reach.x0 || bbox.x0 >= d->reach.x1 || bbox.y1 <= d->reach.y0 || bbox.y0 >= d->reach.y1)
        return;
    bool black = false;
    // Only a fill can be a redaction mark's black, so a stroked outline stays a drawing even when
    // it is black and fits an area exactly.
    if (!stroke && cs) {
        float rgb[3] = {1, 1, 1};
        fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
        // Half a step of an 8-bit channel, about 0.002: a value that would round to 0 passes as
        // black, while 1/255, about 0.004, does not.
        black = rgb[0] < 0.5f / 255 && rgb[1] < 0.5f / 255 && rgb[2] < 0.5f / 255;
    }
    // The black each mark painted is the one drawing allowed under the
    // marks: under its own, and under another mark it lies in (a box drawn
    // inside a larger one, a search's box within a swept line).
    auto same_bounds = [&](const fz_quad& area) {
        const fz_rect bounds = fz_rect_from_quad(area);
        // Each side may differ by less than half a unit. For an area from x 100 to 200, a box from
        // 100.3 to 199.8 matches and one from 99.4 does not.
        return std::abs(bbox.x0 - bounds.x0) < 0.5f && std::abs(bbox.y0 - bounds.y0) < 0.5f &&
               std::abs(bbox.x1 - bounds.x1) < 0.5f && std::abs(bbox.y1 - bounds.y1) < 0.5f;
    };
    bool a_mark = false;
    // One matching area is enough, and it need not be the area whose count is at stake. A fill
    // that is not black skips the search.
    for (int k = 0; black && k < d->area_count && !a_mark; ++k)
        a_mark = same_bounds(d->areas[k]);
    // If area 1 lies within area 0, a black box with the bounds of area 1 adds nothing to either
    // count; the same box in red adds one to both. A drawing that sticks out of an area is not
    // counted there.
    for (int k = 0; k < d->area_count; ++k) {
        if (inside(bbox, d->areas[k]))
            d->drawings[k] += a_mark ? 0 : 1;
    }
}

void ink_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float, fz_color_params) {
    ink_path(ctx, reinterpret_cast<InkDevice*>(dev), path, nullptr, ctm, cs, color);
}
void ink_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float, fz_color_params) {
    ink_path(ctx, reinterpret_cast<InkDevice*>(dev), path, stroke, ctm, cs, color);
}

void add_image(fz_context* ctx, InkDevice* d, fz_image* image, fz_matrix ctm, bool mask) {
    if (d->image_count == d->image_cap) {
        const int cap = d->image_cap ? d->image_cap * 2 : 8;
        d->images =
            static_cast<InkImage*>(fz_realloc(ctx, d->images, sizeof(InkImage) * static_cast<size_t>(cap)));
        d->image_cap = cap;
    }
    // Room is made first, so a failed realloc cannot strand a reference that no array lists. The
    // reference keeps the picture alive after the run, until gather_ink or a PageInk drops it.
    d->images[d->image_count++] = InkImage{fz_keep_image(ctx, image), ctm, mask};
}

void ink_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params) {
    add_image(ctx, reinterpret_cast<InkDevice*>(dev), image, ctm, false);
}
void ink_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*,
                         const float*, float, fz_color_params) {
    add_image(ctx, reinterpret_cast<InkDevice*>(dev), image, ctm, true);
}
// A picture used as a clip is recorded as a mask too, since its shape decides what shows.
void ink_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect) {
    add_image(ctx, reinterpret_cast<InkDevice*>(dev), image, ctm, true);
}

bool starts_with(fz_context* ctx, pdf_obj* stream, const char* mark) {
    const size_t n = std::strlen(mark);
    unsigned char head[128] = {};
    // Tested before the stream is opened, so this return has nothing to drop.
    if (n > sizeof head)
        return false;
    size_t got = 0;
    fz_var(got);
    fz_stream* stm = pdf_open_stream(ctx, stream);
    fz_try(ctx) {
        // Reads the start of the decoded stream, so a mark is found in compressed content too.
        // With the 14 character prefix, 14 bytes are read; a stream that ends sooner gives fewer
        // and cannot match.
        got = fz_read(ctx, stm, head, n);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) {
        // Passed on to the engine_call around the caller, which turns it into a PdfError.
        fz_rethrow(ctx);
    }
    return got == n && std::memcmp(head, mark, n) == 0;
}

// Takes the page's added content streams out of its /Contents while it
// lives, and puts the original /Contents back after.
class OwnContentHidden {
public:
    OwnContentHidden(pdf_obj* page_obj, const std::string& mark) : page_(page_obj) {
        // An empty mark would match every stream, so it is replaced by the prefix common to all
        // added streams.
        const char* head = mark.empty() ? kAddedContentPrefix : mark.c_str();
        pdf_obj* saved = nullptr;
        pdf_obj* kept = nullptr;
        // Assigned inside the engine's try block and read in the cleanup, so its value has to
        // survive a longjmp.
        fz_var(kept);
        pdf_obj* page = page_;
        engine_call(
            [&](fz_context* ctx) {
                pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
                // A page whose /Contents is a single stream, or is absent, is left as it is.
                if (!pdf_is_array(ctx, contents))
                    return;
                kept = pdf_new_array(ctx, pdf_get_bound_document(ctx, page), pdf_array_len(ctx, contents));
                for (int i = 0; i < pdf_array_len(ctx, contents); ++i) {
                    pdf_obj* s = pdf_array_get(ctx, contents, i);
                    if (!starts_with(ctx, s, head))
                        pdf_array_push(ctx, kept, s);
                }
                // Equal lengths mean that no stream matched. The page stays untouched and saved
                // stays null, which tells the destructor to do nothing. For two own streams with
                // an added one between them the lengths are 2 and 3, so the array is replaced.
                if (pdf_array_len(ctx, kept) == pdf_array_len(ctx, contents))
                    return;
                // Kept before the put, because replacing the entry drops the dictionary's own
                // reference to the old value.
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
        // An exception leaving a destructor would end the program. The cleanup drops the saved
        // reference whether or not the put succeeds.
        try {
            engine_call([&](fz_context* ctx) { pdf_dict_put(ctx, page, PDF_NAME(Contents), saved); },
                        [&](fz_context* ctx) { pdf_drop_obj(ctx, saved); });
        } catch (...) {
            // The page is only read from now on; nothing more to undo.
        }
    }
    // A copy would put the contents back twice and drop the one saved reference twice.
    OwnContentHidden(const OwnContentHidden&) = delete;
    OwnContentHidden& operator=(const OwnContentHidden&) = delete;

private:
    pdf_obj* page_;
    pdf_obj* saved_ = nullptr;
};

}  // namespace

namespace {

// Runs what draw(ctx, dev) draws through an ink device and gathers what it
// recorded.
template <class Draw>
PageInk gather_ink(const std::vector<fz_quad>& areas, Draw&& draw) {
    PageInk ink;
    // Sized before its data pointer is taken below; ink_path then counts straight into this
    // vector.
    ink.drawings.assign(areas.size(), 0);
    InkChar* chars = nullptr;
    InkImage* images = nullptr;
    int char_count = 0, image_count = 0;
    fz_device* dev = nullptr;
    fz_var(dev);
    const fz_quad* area_list = areas.data();
    const int area_count = static_cast<int>(areas.size());
    int* drawings = ink.drawings.data();
    try {
        engine_call(
            [&](fz_context* ctx) {
                // The engine returns the device zeroed, so the arrays start null with no count and
                // no capacity.
                InkDevice* d = fz_new_derived_device(ctx, InkDevice);
                dev = &d->super;
                d->areas = area_list;
                d->area_count = area_count;
                // The union of the empty rectangle and another is the other, so the first area
                // sets the bounds.
                d->reach = fz_empty_rect;
                for (int k = 0; k < area_count; ++k)
                    d->reach = fz_union_rect(d->reach, fz_rect_from_quad(area_list[k]));
                d->drawings = drawings;
                // The engine skips callbacks that stay null, so shadings, path clips and groups
                // leave no record.
                dev->fill_text = ink_fill_text;
                dev->stroke_text = ink_stroke_text;
                dev->clip_text = ink_clip_text;
                dev->clip_stroke_text = ink_clip_stroke_text;
                dev->ignore_text = ink_ignore_text;
                dev->fill_path = ink_fill_path;
                dev->stroke_path = ink_stroke_path;
                dev->fill_image = ink_fill_image;
                dev->fill_image_mask = ink_fill_image_mask;
                dev->clip_image_mask = ink_clip_image_mask;
                draw(ctx, dev);
                fz_close_device(ctx, dev);
            },
            [&](fz_context* ctx) {
                // Runs after success and failure alike. The arrays are taken out before the drop
                // frees the struct that points to them; dev is null if the device could not be
                // made.
                if (dev) {
                    InkDevice* d = reinterpret_cast<InkDevice*>(dev);
                    chars = d->chars;
                    char_count = d->char_count;
                    images = d->images;
                    image_count = d->image_count;
                }
                fz_drop_device(ctx, dev);
            });
    } catch (...) {
        fz_context* ctx = engine();
        // A run that failed half way may already have recorded pictures, and no PageInk owns their
        // references yet.
        for (int i = 0; i < image_count; ++i)
            fz_drop_image(ctx, images[i].image);
        fz_free(ctx, images);
        fz_free(ctx, chars);
        throw;
    }
    fz_context* ctx = engine();
    try {
        ink.chars.assign(chars, chars + char_count);
        // Reserving here puts the last allocation that can fail before the references change
        // hands. If it fails, ink.images is still empty and the handler alone drops them.
        ink.images.reserve(static_cast<std::size_t>(image_count));
    } catch (...) {
        for (int i = 0; i < image_count; ++i)
            fz_drop_image(ctx, images[i].image);
        fz_free(ctx, images);
        fz_free(ctx, chars);
        throw;
    }
    ink.images.assign(images, images + image_count);  // the references move into ink
    fz_free(ctx, images);
    fz_free(ctx, chars);
    return ink;
}

}  // namespace

PageInk read_page_ink(const PageState& p, const std::vector<fz_quad>& areas,
                      const std::optional<std::string>& added_mark) {
    // Lives until the function returns, so /Contents stays changed for the whole run and is put
    // back on an exception as well.
    std::optional<OwnContentHidden> hidden;
    if (added_mark)
        hidden.emplace(p.ppage->obj, *added_mark);
    fz_page* page = p.page;
    return gather_ink(areas, [&](fz_context* ctx, fz_device* dev) {
        // The identity transform leaves positions in page units, the units of the areas.
        fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
    });
}

PageInk read_list_ink(fz_display_list* list) {
    return gather_ink({}, [&](fz_context* ctx, fz_device* dev) {
        // The infinite rectangle keeps the list from skipping anything as out of view.
        fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    });
}

}  // namespace korvane::pdf::detail

namespace korvane::pdf {

const std::vector<std::string>& PageSnapshot::words_under() const {
    // The function returns a reference, so an empty snapshot needs a list that outlives the call.
    static const std::vector<std::string> none;
    return impl_ ? impl_->words_under : none;
}

}  // namespace korvane::pdf
