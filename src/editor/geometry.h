#pragma once
// Geometry and colour helpers shared by the Editor: the page/canvas rule,
// point rotation, colour conversion and the page layout.

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

enum class ShapeKind;  // editor/annotation.h

// A page's rectangle on the canvas, whole pixels; (x, y) is where the page
// image's top-left corner goes.
struct PagePlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PagePlacement&) const = default;
};

struct PointF {
    double x = 0;
    double y = 0;
};

// page <-> canvas: canvas = placement + page * zoom.
PointF page_to_canvas(const PagePlacement& pl, double zoom, double x, double y);
PointF canvas_to_page(const PagePlacement& pl, double zoom, double cx, double cy);

// Turns (px, py) about (cx, cy) by angle degrees; with y down a positive
// angle turns clockwise as seen.
PointF rotate_point(double px, double py, double cx, double cy, double angle_degrees);

// Vertices of a shape in its box (x, y, w, h), turned by angle degrees about
// the box's centre: "rectangle" top-left, top-right, bottom-right,
// bottom-left; "triangle" top-middle, bottom-left, bottom-right; "line" its
// two ends, top-left then bottom-right. Nothing for any other shape (a circle
// is drawn unturned from its box). The screen uses it in canvas pixels, the
// save in page units.
std::vector<PointF> turned_shape_points(ShapeKind shape, double x, double y, double w, double h,
                                        double angle_degrees);
// The same for a shape named by its text ("rectangle", ...).
std::vector<PointF> turned_shape_points(const std::string& shape, double x, double y, double w,
                                        double h, double angle_degrees);

// "#RRGGBB" (any number of leading '#', either case) to three fractions, as
// Color::from_text reads it. Anything else throws ColorError.
class ColorError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
std::array<double, 3> hex_to_rgb(const std::string& color);

// Page layout of the page view: two pages to a row.
inline constexpr int PAGES_PER_ROW = 2;
inline constexpr int PAGE_SPACING = 20;
inline constexpr int LAYOUT_ORIGIN = 20;
inline constexpr int ROW_GAP = 30;

struct PageLayout {
    std::vector<PagePlacement> placements;  // one per page, in page order
    double scroll_width = 0;
    double scroll_height = 0;
};

struct PageSizePt {
    double width = 0;
    double height = 0;
};

// Placement sizes are int(size * zoom), clamped to a sane pixel range so an
// absurd page size cannot overflow.
PageLayout compute_layout(const std::vector<PageSizePt>& page_sizes, double zoom);

}  // namespace korvane
