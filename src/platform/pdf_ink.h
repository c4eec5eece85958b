#pragma once
// Private to src/platform: what a page's content draws, read through a
// device of ours without building the page's text. The written file's check
// uses it twice: what is left under a censor box, and whether the page shows
// what the original showed beside the boxes.

#include "platform/pdf_internal.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace korvane::pdf::detail {

// One character as drawn: its code point (U+FFFD when the file gives none)
// and the point redaction judges it by (glyph_middle), in page units.
struct InkChar {
    int c = 0;
    fz_point middle{};
    float size = 0;  // em in page units, for tolerances
};

// One picture as drawn, with the transform that places its unit square.
// Holds a reference to the engine's image.
struct InkImage {
    fz_image* image = nullptr;
    fz_matrix ctm{};
    bool mask = false;  // drawn as a stencil mask (fill_image_mask)
};

struct PageInk {
    std::vector<InkChar> chars;
    std::vector<InkImage> images;
    // Per area given to read_page_ink: drawings lying wholly inside it,
    // other than the black the redaction mark painted.
    std::vector<int> drawings;

    PageInk() = default;
    PageInk(const PageInk&) = delete;
    PageInk& operator=(const PageInk&) = delete;
    PageInk(PageInk&&) noexcept;
    PageInk& operator=(PageInk&&) noexcept;
    ~PageInk();  // drops the image references
};

// Reads the page's own content (not its annotations). Content streams that
// begin with added_mark are left out (what a save drew over its boxes on
// purpose); an empty mark leaves out every stream of ours (any that begins
// with kAddedContentPrefix), none leaves out nothing. Spaces and glyphs
// drawing nothing are not recorded. Throws PdfError.
PageInk read_page_ink(const PageState& page, const std::vector<fz_quad>& areas,
                      const std::optional<std::string>& added_mark);

// The same from a display list of a page's content, as drawn.
PageInk read_list_ink(fz_display_list* list);

// What is still under each area, from what the page draws (its chars
// judged by their middles, its pictures by their pixels under the area) and
// the page's annotations over the area.
std::vector<Leftovers> leftovers(const PageState& page, const PageInk& ink, const std::vector<fz_quad>& areas);
// Pixels of the picture drawn with transform that lie wholly inside the
// area are all blank (the engine whitens what it redacts). Engine errors
// propagate: called inside engine_call.
bool picture_blank_under(fz_context* ctx, fz_image* image, const fz_matrix& transform, const fz_quad& area);
std::vector<fz_quad> to_fz_all(std::span<const std::vector<Point>> quads);

// True when the middle of the character lies inside the area: what the
// redaction takes.
inline bool takes(const fz_quad& area, const InkChar& c) {
    const fz_point& m = c.middle;
    // Most characters of a page lie outside the area's bounds.
    if (m.x < std::min({area.ul.x, area.ur.x, area.ll.x, area.lr.x}) ||
        m.x > std::max({area.ul.x, area.ur.x, area.ll.x, area.lr.x}) ||
        m.y < std::min({area.ul.y, area.ur.y, area.ll.y, area.lr.y}) ||
        m.y > std::max({area.ul.y, area.ur.y, area.ll.y, area.lr.y}))
        return false;
    return fz_is_point_inside_quad(m, area);
}

}  // namespace korvane::pdf::detail

namespace korvane::pdf {

struct PageSnapshot::Impl {
    std::vector<std::string> words_under;
    detail::PageInk ink;
};

}  // namespace korvane::pdf
