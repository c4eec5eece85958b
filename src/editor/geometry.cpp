/*
 * Converts points between page and canvas, turns shape corners about their box centre, reads
 * colours as fractions, and lays pages out in rows. The functions keep no state, so results depend
 * on the arguments alone. compute_layout produces the placements that the two conversion functions
 * take as their origin, and both sides must use the same zoom.
 */
#include "editor/geometry.h"

#include "editor/annotation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace korvane {

PointF page_to_canvas(const PagePlacement& pl, double zoom, double x, double y) {
    return {pl.x + x * zoom, pl.y + y * zoom};
}

// The inverse of page_to_canvas; zoom must not be 0, as it divides.
PointF canvas_to_page(const PagePlacement& pl, double zoom, double cx, double cy) {
    return {(cx - pl.x) / zoom, (cy - pl.y) / zoom};
}

// Turning (10, 0) about (0, 0) by 90 degrees gives (0, 10), which is downward on the canvas.
PointF rotate_point(double px, double py, double cx, double cy, double angle_degrees) {
    const double a = angle_degrees * (std::numbers::pi / 180.0);
    const double dx = px - cx;
    const double dy = py - cy;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {cx + dx * c - dy * s, cy + dx * s + dy * c};
}

std::vector<PointF> turned_shape_points(ShapeKind shape, double x, double y, double w, double h,
                                        double angle_degrees) {
    std::vector<PointF> corners;
    switch (shape) {
        case ShapeKind::Rectangle:
            corners = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            break;
        case ShapeKind::Triangle:
            corners = {{x + w / 2, y}, {x, y + h}, {x + w, y + h}};
            break;
        case ShapeKind::Line:
            corners = {{x, y}, {x + w, y + h}};
            break;
        case ShapeKind::Circle:
            break;
    }
    // The centre comes from the box, not from the mean of the corners; for a triangle the two
    // differ.
    const double cx = x + w / 2, cy = y + h / 2;
    for (PointF& p : corners)
        p = rotate_point(p.x, p.y, cx, cy, angle_degrees);
    return corners;
}

std::vector<PointF> turned_shape_points(const std::string& shape, double x, double y, double w,
                                        double h, double angle_degrees) {
    const std::optional<ShapeKind> kind = shape_kind(shape);
    if (!kind)
        return {};
    return turned_shape_points(*kind, x, y, w, h, angle_degrees);
}

std::array<double, 3> hex_to_rgb(const std::string& color) {
    const std::optional<Color> c = Color::from_text(color);
    if (!c)
        throw ColorError("invalid colour: \"" + color + "\"");
    return {c->red / 255.0, c->green / 255.0, c->blue / 255.0};
}

namespace {

// No page is drawn larger than this, whatever size the document claims:
// int(size * zoom) of an absurd or damaged page size would overflow int.
constexpr double MAX_PLACEMENT_PX = 1'000'000;

// Whole part of size * zoom, limited to [0, MAX_PLACEMENT_PX]; NaN gives 0.
int placement_extent(double size, double zoom) {
    const double v = size * zoom;
    if (!(v > 0))
        return 0;
    // Checked before the cast, because converting a double beyond the range of int is undefined.
    if (v >= MAX_PLACEMENT_PX)
        return static_cast<int>(MAX_PLACEMENT_PX);
    return static_cast<int>(v);
}

// Only the upper end needs a limit: positions start at LAYOUT_ORIGIN and only grow.
int to_int_position(std::int64_t v) {
    return static_cast<int>(std::min<std::int64_t>(v, INT_MAX));
}

}  // namespace

// Two pages of 100 x 200 and 100 x 300 at zoom 1 land at (20, 20) and (140, 20). The taller one
// sets the row height, so a third page starts at y = 20 + 300 + 20 + 30 = 370.
PageLayout compute_layout(const std::vector<PageSizePt>& page_sizes, double zoom) {
    PageLayout layout;
    layout.placements.reserve(page_sizes.size());
    // Positions add up over many pages, so they run in 64 bits.
    std::int64_t x = LAYOUT_ORIGIN;
    std::int64_t y = LAYOUT_ORIGIN;
    std::int64_t row_height = 0;
    std::int64_t widest = 0;
    for (std::size_t n = 0; n < page_sizes.size(); ++n) {
        const int w = placement_extent(page_sizes[n].width, zoom);
        const int h = placement_extent(page_sizes[n].height, zoom);
        layout.placements.push_back({to_int_position(x), to_int_position(y), w, h});
        row_height = std::max<std::int64_t>(row_height, h);
        widest = std::max<std::int64_t>(widest, w);
        if ((n + 1) % PAGES_PER_ROW == 0) {
            x = LAYOUT_ORIGIN;
            y += row_height + PAGE_SPACING + ROW_GAP;
            row_height = 0;
        } else {
            x += w + PAGE_SPACING;
        }
    }
    // The factor 2 is fixed; it does not follow PAGES_PER_ROW.
    layout.scroll_width = static_cast<double>(widest * 2 + PAGE_SPACING * 3);
    // After a full last row, row_height is 0 and y already includes that row with its spacing and
    // gap; after a partial row, its height is added here.
    layout.scroll_height = static_cast<double>(y + row_height + PAGE_SPACING);
    return layout;
}

}  // namespace korvane
