// What a page is made of (text that can be read, pictures over it), and
// grey renders of a part of it: what text recognition needs from the engine.
#include "platform/pdf_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace korvane::pdf {

using detail::engine_call;
using detail::fail;

namespace {

// The page is judged on a grid of kGrid x kGrid cells; a cell is under a
// picture when its centre is.
constexpr int kGrid = 100;

// Reads the page as the renderer would, counting characters and marking
// the cells under pictures; nothing is drawn or decoded. The callbacks run
// inside the engine and touch only engine calls and plain memory.
struct SummaryDevice {
    // Has to stay first: the callbacks cast the engine's fz_device pointer to this struct.
    fz_device super;
    fz_rect page;
    int characters;
    // A subset of characters, not a separate group.
    int unmapped;
    int pictures;
    // Kept apart from pictures: a small picture adds neither to the bounds nor to the grid.
    int small_pictures;
    fz_rect picture_bounds;
    // One flag of 0 or 1 per cell, stored row by row from the page's y0. Pictures that overlap set
    // the same flag, so shared ground counts once.
    unsigned char grid[kGrid * kGrid];
};

// No transform is passed in, because a character's position plays no part in the counts.
void summary_text(fz_context*, fz_device* dev, const fz_text* text) {
    auto* d = reinterpret_cast<SummaryDevice*>(dev);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            const int c = span->items[i].ucs;
            // Spaces are left out before either count. An "a", a space and a U+FFFD give two
            // characters, one of them unmapped.
            if (detail::is_space(c))
                continue;
            ++d->characters;
            // The interpreter gives a character it cannot map U+FFFD.
            if (c <= 0 || c == 0xFFFD)
                ++d->unmapped;
        }
    }
}

// The five text callbacks share summary_text, so text that is both filled and stroked counts once
// for each.
void summary_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*,
                       const float*, float, fz_color_params) {
    summary_text(ctx, dev, text);
}
void summary_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix,
                         fz_colorspace*, const float*, float, fz_color_params) {
    summary_text(ctx, dev, text);
}
void summary_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_rect) {
    summary_text(ctx, dev, text);
}
void summary_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                              fz_matrix, fz_rect) {
    summary_text(ctx, dev, text);
}
// Invisible text counts: a scan that already carries its recognised text
// (an OCR layer) is searchable as it is.
void summary_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix) {
    summary_text(ctx, dev, text);
}

// First and last cell (inclusive) whose centre lies in [lo, hi]; last < first
// when none does.
void cell_range(double lo, double hi, double origin, double cell, int* first, int* last) {
    *first = std::max(0, static_cast<int>(std::ceil((lo - origin) / cell - 0.5)));
    *last = std::min(kGrid - 1, static_cast<int>(std::floor((hi - origin) / cell - 0.5)));
}

void summary_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm) {
    auto* d = reinterpret_cast<SummaryDevice*>(dev);
    // Judged by the picture's own pixels, not by the size it is drawn at, and one short side is
    // enough. This comes before the page test, so small pictures off the page are counted too.
    if (image->w < kTextPictureSide || image->h < kTextPictureSide) {
        ++d->small_pictures;
        return;
    }
    // A rotated picture counts with its upright bounding box, which can be larger than the picture
    // itself. Cutting it to the page keeps the bounds and the coverage within the page.
    const fz_rect box = fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), d->page);
    if (fz_is_empty_rect(box))
        return;  // off the page
    ++d->pictures;
    d->picture_bounds = fz_union_rect(d->picture_bounds, box);
    // Neither size is zero, because summarise_content does not run the contents of a page with
    // empty bounds.
    const double cw = (d->page.x1 - d->page.x0) / kGrid, ch = (d->page.y1 - d->page.y0) / kGrid;
    int x0, x1, y0, y1;
    // On a page 600 wide a cell is 6 wide. A picture from 10 to 50 gives cells 2 to 7, whose
    // centres run from 15 to 45; the centres at 9 and 51 fall outside.
    cell_range(box.x0, box.x1, d->page.x0, cw, &x0, &x1);
    cell_range(box.y0, box.y1, d->page.y0, ch, &y0, &y1);
    // A picture so thin that it lies between two rows or columns of centres gives an empty range:
    // it is counted as a picture but covers no cell.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            d->grid[y * kGrid + x] = 1;
}

void summary_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params) {
    summary_image(ctx, dev, image, ctm);
}
// Stencil pictures: black-and-white scans are often stored so.
void summary_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*,
                             const float*, float, fz_color_params) {
    summary_image(ctx, dev, image, ctm);
}

// Hands on to a draw device what shows pictures, and every clip, group and
// mask around them; text, drawings and shadings are dropped, except while a
// soft mask is being defined (the mask itself must stay whole).
struct PicturesOnlyDevice {
    // First member for the same reason as in SummaryDevice: pictures_only() casts the engine's
    // pointer back to this type.
    fz_device super;
    // Has to outlive this device; render_grey closes and drops both.
    fz_device* target;  // not owned
    // A depth and not a flag, because a mask's content can define a further mask. Zero means
    // ordinary page content.
    int defining_mask;
};

PicturesOnlyDevice* pictures_only(fz_device* dev) {
    return reinterpret_cast<PicturesOnlyDevice*>(dev);
}

// Paths reach the target only between begin_mask and end_mask. A soft mask is often built from
// them, and dropping them there would change how much of the masked picture shows.
void po_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (pictures_only(dev)->defining_mask)
        fz_fill_path(ctx, pictures_only(dev)->target, path, even_odd, ctm, cs, color, alpha, params);
}
void po_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (pictures_only(dev)->defining_mask)
        fz_stroke_path(ctx, pictures_only(dev)->target, path, stroke, ctm, cs, color, alpha, params);
}
// Text follows the same rule as paths: dropped as page content, kept as part of a mask.
void po_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
    if (pictures_only(dev)->defining_mask)
        fz_fill_text(ctx, pictures_only(dev)->target, text, ctm, cs, color, alpha, params);
}
void po_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (pictures_only(dev)->defining_mask)
        fz_stroke_text(ctx, pictures_only(dev)->target, text, stroke, ctm, cs, color, alpha, params);
}
// Gradients are a common way to fade a picture through a soft mask, so they too pass while one is
// being defined.
void po_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                   fz_color_params params) {
    if (pictures_only(dev)->defining_mask)
        fz_fill_shade(ctx, pictures_only(dev)->target, shade, ctm, alpha, params);
}
// Clips are forwarded outside masks as well. Each one pushes a state on the target that a later
// pop_clip takes off, so leaving one out would unbalance the target and show parts of pictures
// that the page hides.
void po_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                  fz_rect scissor) {
    fz_clip_path(ctx, pictures_only(dev)->target, path, even_odd, ctm, scissor);
}
void po_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                         fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_path(ctx, pictures_only(dev)->target, path, stroke, ctm, scissor);
}
// Painted text is dropped, but text used as a clip is not: a picture may show through the letters.
void po_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    fz_clip_text(ctx, pictures_only(dev)->target, text, ctm, scissor);
}
void po_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                         fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_text(ctx, pictures_only(dev)->target, text, stroke, ctm, scissor);
}
// Pictures pass unconditionally, inside a mask and outside it.
void po_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                   fz_color_params params) {
    fz_fill_image(ctx, pictures_only(dev)->target, image, ctm, alpha, params);
}
void po_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                        const float* color, float alpha, fz_color_params params) {
    fz_fill_image_mask(ctx, pictures_only(dev)->target, image, ctm, cs, color, alpha, params);
}
// Opens a clip like the path and text versions and is closed by the same pop_clip.
void po_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    fz_clip_image_mask(ctx, pictures_only(dev)->target, image, ctm, scissor);
}
// Ends whichever clip was opened last, including the one that a finished soft mask leaves in
// force.
void po_pop_clip(fz_context* ctx, fz_device* dev) {
    fz_pop_clip(ctx, pictures_only(dev)->target);
}
void po_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                   const float* bc, fz_color_params params) {
    // Raised before the mask's content arrives, so that all of it reaches the target.
    ++pictures_only(dev)->defining_mask;
    fz_begin_mask(ctx, pictures_only(dev)->target, area, luminosity, cs, bc, params);
}
void po_end_mask(fz_context* ctx, fz_device* dev, fz_function* fn) {
    // From here on the engine sends the content that the mask applies to, and the filter drops
    // text and drawings again.
    --pictures_only(dev)->defining_mask;
    fz_end_mask_tr(ctx, pictures_only(dev)->target, fn);
}
// Groups are forwarded even if everything in them is dropped, since pictures inside depend on the
// group's blending and opacity, and begin and end must pair up.
void po_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                    int blendmode, float alpha) {
    fz_begin_group(ctx, pictures_only(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}
void po_end_group(fz_context* ctx, fz_device* dev) {
    fz_end_group(ctx, pictures_only(dev)->target);
}
int po_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                  fz_matrix ctm, int id) {
    // The target's answer has to go back to the caller: a nonzero value says that the tile is
    // already held and its content need not be sent again.
    return fz_begin_tile_id(ctx, pictures_only(dev)->target, area, view, xstep, ystep, ctm, id);
}
void po_end_tile(fz_context* ctx, fz_device* dev) {
    fz_end_tile(ctx, pictures_only(dev)->target);
}
void po_render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, pictures_only(dev)->target, set, clear);
}
// Forwarded so that picture colours are converted as they would be without the filter.
void po_set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    fz_set_default_colorspaces(ctx, pictures_only(dev)->target, cs);
}

fz_device* new_pictures_only_device(fz_context* ctx, fz_device* target) {
    // The engine returns the device zeroed, so defining_mask starts at 0.
    PicturesOnlyDevice* d = fz_new_derived_device(ctx, PicturesOnlyDevice);
    // No reference is taken, so the caller has to keep the target alive for as long as this device
    // is used.
    d->target = target;
    fz_device* dev = &d->super;
    // Invisible text gets no callback: it paints nothing, so there is nothing to hand on.
    dev->fill_path = po_fill_path;
    dev->stroke_path = po_stroke_path;
    dev->clip_path = po_clip_path;
    dev->clip_stroke_path = po_clip_stroke_path;
    dev->fill_text = po_fill_text;
    dev->stroke_text = po_stroke_text;
    dev->clip_text = po_clip_text;
    dev->clip_stroke_text = po_clip_stroke_text;
    dev->fill_shade = po_fill_shade;
    dev->fill_image = po_fill_image;
    dev->fill_image_mask = po_fill_image_mask;
    dev->clip_image_mask = po_clip_image_mask;
    dev->pop_clip = po_pop_clip;
    dev->begin_mask = po_begin_mask;
    dev->end_mask = po_end_mask;
    dev->begin_group = po_begin_group;
    dev->end_group = po_end_group;
    dev->begin_tile = po_begin_tile;
    dev->end_tile = po_end_tile;
    dev->render_flags = po_render_flags;
    dev->set_default_colorspaces = po_set_default_colorspaces;
    return dev;
}

// Pixel extent of [lo, hi] at zoom z, rounded outward as the renderer does.
struct Extent {
    // A whole number of pixels, counted from the page's zero point at this zoom.
    double first = 0;
    double count = 0;
};

Extent extent(double lo, double hi, double z) {
    // The thousandth absorbs rounding noise, so an edge at 10.9996 starts at pixel 11 and not at
    // 10. From 10.2 to 20.5 at zoom 2 the edges are 20.4 and 41, which gives first 20 and count
    // 21.
    const double a = std::floor(lo * z + 0.001);
    const double b = std::ceil(hi * z - 0.001);
    // A range thinner than the two tolerances could come out negative and is held at 0.
    return {a, std::max(0.0, b - a)};
}

}  // namespace

ContentSummary Page::summarise_content() const {
    const detail::PageState& p = detail::need(impl_);
    fz_page* page = p.page;
    ContentSummary out;
    // The engine body may touch only plain locals, so the results gather here and reach the
    // summary after the call.
    int characters = 0, unmapped = 0, pictures = 0, small = 0, covered = 0;
    fz_rect bounds = fz_empty_rect;
    fz_device* dev = nullptr;
    fz_var(dev);
    engine_call(
        [&](fz_context* ctx) {
            SummaryDevice* d = fz_new_derived_device(ctx, SummaryDevice);
            dev = &d->super;
            // In the same page units as the contents run below, which uses the identity transform;
            // the grid relies on that.
            d->page = fz_bound_page(ctx, page);
            d->picture_bounds = fz_empty_rect;
            dev->fill_text = summary_fill_text;
            dev->stroke_text = summary_stroke_text;
            dev->clip_text = summary_clip_text;
            dev->clip_stroke_text = summary_clip_stroke_text;
            dev->ignore_text = summary_ignore_text;
            dev->fill_image = summary_fill_image;
            dev->fill_image_mask = summary_fill_image_mask;
            // An empty page would make the grid's cells zero wide or high, and summary_image
            // divides by their size. Such a page yields zero counts.
            if (!fz_is_empty_rect(d->page))
                fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
            fz_close_device(ctx, dev);
            // Copied out before the cleanup drops the device, which holds these counts.
            characters = d->characters;
            unmapped = d->unmapped;
            pictures = d->pictures;
            small = d->small_pictures;
            bounds = d->picture_bounds;
            // The flags are 0 or 1, so their sum is the number of covered cells; 2500 of the 10000
            // give a coverage of 0.25.
            for (unsigned char cell : d->grid)
                covered += cell;
        },
        [&](fz_context* ctx) { fz_drop_device(ctx, dev); });
    out.characters = characters;
    out.unmapped_characters = unmapped;
    out.pictures = pictures;
    out.small_pictures = small;
    out.picture_coverage = static_cast<double>(covered) / (kGrid * kGrid);
    // Without a counted picture the bounds stay the engine's empty rectangle, whose corners are
    // not usable coordinates, so the summary keeps its default.
    if (!fz_is_empty_rect(bounds))
        out.picture_bounds = {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
    return out;
}

GreyPixels Page::render_grey(const Rect& area, double zoom, long long max_pixels, bool pictures_only) const {
    const detail::PageState& p = detail::need(impl_);
    // The finite test also turns away NaN, which would pass the comparison with zero.
    if (!std::isfinite(zoom) || zoom <= 0)
        fail("invalid zoom factor");
    // The result has at least one pixel, so a smaller limit could not be met.
    if (max_pixels < 1)
        fail("invalid pixel limit");
    if (!std::isfinite(area.x0) || !std::isfinite(area.y0) || !std::isfinite(area.x1) || !std::isfinite(area.y1))
        fail("invalid area");
    fz_page* page = p.page;
    fz_rect bounds{};
    engine_call([&](fz_context* ctx) { bounds = fz_bound_page(ctx, page); });
    // Parts of the area beyond the page are cut off, so the returned image can cover less than was
    // asked for; origin and zoom tell what it covers.
    const fz_rect wanted = fz_intersect_rect(
        bounds, fz_make_rect(static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                             static_cast<float>(area.y1)));
    GreyPixels out;
    // An area that misses the page is no error: the result comes back as constructed, with nothing
    // rendered.
    if (fz_is_empty_rect(wanted))
        return out;

    // The zoom that fits: from the area's size, then down a step at a time
    // while rounding outward still makes it too big.
    double z = zoom;
    // Counts at least one pixel each way, as the width and height below do, so the size tested
    // here is the size allocated.
    auto pixels = [&](double zz) {
        return std::max(1.0, extent(wanted.x0, wanted.x1, zz).count) *
               std::max(1.0, extent(wanted.y0, wanted.y1, zz).count);
    };
    if (pixels(z) > static_cast<double>(max_pixels)) {
        // The pixel count grows with the square of the zoom, hence the root. An area of 600 by 800
        // at zoom 2 takes 1,920,000 pixels; with a limit of 480,000 the ratio is 0.25, its root
        // 0.5, and the zoom becomes 1.
        z *= std::sqrt(static_cast<double>(max_pixels) / pixels(z));
        // Outward rounding can still add a row or a column beyond the estimate. Each step takes
        // about one percent off the pixel count, and the lower bound makes sure the loop ends.
        while (pixels(z) > static_cast<double>(max_pixels) && z > 1e-9)
            z *= 0.995;
    }
    const Extent ex = extent(wanted.x0, wanted.x1, z), ey = extent(wanted.y0, wanted.y1, z);
    const int w = static_cast<int>(std::max(1.0, ex.count)), h = static_cast<int>(std::max(1.0, ey.count));
    out.width = w;
    out.height = h;
    out.zoom = z;
    // The corner of the first pixel in page units, which can lie a little outside the area: an
    // edge at 10.2 with zoom 2 starts at pixel 20, so the origin is 10. Pixel i begins at origin +
    // i / zoom.
    out.origin = {ex.first / z, ey.first / z};
    // White paper. Nothing clears the pixmap later, so whatever the page or the filter leaves
    // unpainted keeps this value.
    out.samples.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);

    // Scales first, then shifts by whole pixels, so the pixel grid matches a render of the whole
    // page at this zoom. With first at 20, the point 10.2 at zoom 2 lands at 0.4, in the first
    // column.
    const fz_matrix ctm = fz_concat(fz_scale(static_cast<float>(z), static_cast<float>(z)),
                                    fz_translate(static_cast<float>(-ex.first), static_cast<float>(-ey.first)));
    // Taken after the assign; resizing samples while the pixmap lives would leave it drawing into
    // freed memory.
    unsigned char* data = out.samples.data();
    fz_pixmap* pix = nullptr;
    fz_device* draw = nullptr;
    fz_device* filter = nullptr;
    fz_var(pix);
    fz_var(draw);
    fz_var(filter);
    engine_call(
        [&](fz_context* ctx) {
            // Wraps the vector's memory instead of copying it: one grey byte per pixel, no alpha,
            // and rows of exactly w bytes.
            pix = fz_new_pixmap_with_data(ctx, fz_device_gray(ctx), w, h, nullptr, 0, w, data);
            draw = fz_new_draw_device(ctx, ctm, pix);
            if (pictures_only)
                filter = new_pictures_only_device(ctx, draw);
            // The draw device already holds the scaling, so the page runs with the identity
            // transform. The contents exclude annotations.
            fz_run_page_contents(ctx, page, filter ? filter : draw, fz_identity, nullptr);
            if (filter)
                fz_close_device(ctx, filter);
            // Closing finishes the drawing and can raise an engine error, so it belongs in the
            // body; the cleanup is left with drops, which do not throw.
            fz_close_device(ctx, draw);
        },
        [&](fz_context* ctx) {
            // The filter goes first because it points at draw. Whatever was not created is still
            // null, which the drop functions accept.
            fz_drop_device(ctx, filter);
            fz_drop_device(ctx, draw);
            fz_drop_pixmap(ctx, pix);  // the samples belong to out
        });
    return out;
}

}  // namespace korvane::pdf
