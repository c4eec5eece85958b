// Drawing vector shapes into page content.
#include "platform/pdf_internal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane::pdf {

using detail::append_page_content;
using detail::engine_call;
using detail::fail;
using detail::num;
using detail::rgb;

namespace {

// Puts the corners in order, so width and height are never negative: (10, 20, 4, 2) becomes (4, 2,
// 10, 20). The check comes first because min and max can swallow a NaN.
Rect normalized(const Rect& r) {
    for (double v : {r.x0, r.y0, r.x1, r.y1})
        if (!std::isfinite(v))
            fail("invalid rectangle");
    return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

std::string pt(double x, double y) {
    return num(x) + " " + num(y);
}

// Stroke colour, optional fill colour and line width. A negative width is
// taken as 0, which PDF draws as the thinnest line the device can show.
std::string paint_state(Rgb stroke, const std::optional<Rgb>& fill, double width) {
    // Needed before the max below, which would turn a NaN into 0 and draw a thin line instead of
    // failing.
    if (!std::isfinite(width))
        fail("invalid line width");
    std::string s = rgb(stroke) + " RG\n";
    // Without a fill no rg is written, and the callers must then paint with S rather than B.
    if (fill)
        s += rgb(*fill) + " rg\n";
    s += num(std::max(0.0, width)) + " w\n";
    return s;
}

}  // namespace

// Fewer than two points draw nothing, and the colours and width are then not checked either.
void Page::draw_polyline(std::span<const Point> points, Rgb stroke, std::optional<Rgb> fill,
                         double width) {
    detail::PageState& p = detail::need(impl_);
    if (points.size() < 2)
        return;
    // Closed means that the first and last points are exactly equal; a nearly closed line stays
    // open.
    const bool closed = points.size() > 2 && points.front().x == points.back().x &&
                        points.front().y == points.back().y;
    // The repeated last point is left out and h draws the final side, so the corner there gets a
    // line join instead of two loose ends. Points (0,0), (10,0), (10,10), (0,0) give one m, two l
    // and h.
    const size_t n = closed ? points.size() - 1 : points.size();
    std::string ops = paint_state(stroke, fill, width);
    ops += pt(points[0].x, points[0].y) + " m\n";
    for (size_t i = 1; i < n; ++i)
        ops += pt(points[i].x, points[i].y) + " l\n";
    if (closed)
        ops += "h\n";
    ops += fill ? "B\n" : "S\n";
    append_page_content(p, ops);
}

// Four Bezier quarters, starting at the right end and passing the bottom, left and top as the page
// is shown. For the rectangle (0, 0, 100, 50) the path starts at (100, 25), and the first quarter
// ends at (50, 50) with handles (100, 38.8075) and (77.615, 50).
void Page::draw_oval(const Rect& r, Rgb stroke, std::optional<Rgb> fill, double width) {
    detail::PageState& p = detail::need(impl_);
    const Rect b = normalized(r);
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    const double rx = b.width() / 2, ry = b.height() / 2;
    const double k = 0.5523;  // Bezier handle length of a quarter circle
    auto c = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        return pt(x1, y1) + " " + pt(x2, y2) + " " + pt(x3, y3) + " c\n";
    };
    std::string ops = paint_state(stroke, fill, width);
    ops += pt(cx + rx, cy) + " m\n";
    ops += c(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    ops += c(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    ops += c(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    ops += c(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    ops += "h\n";
    ops += fill ? "B\n" : "S\n";
    append_page_content(p, ops);
}

void Page::draw_line(Point a, Point b, Rgb color, double width) {
    detail::PageState& p = detail::need(impl_);
    // The whole path goes out in one append, since each append is a separate stream with its own
    // saved state.
    append_page_content(p, paint_state(color, std::nullopt, width) + pt(a.x, a.y) + " m\n" +
                               pt(b.x, b.y) + " l\nS\n");
}

}  // namespace korvane::pdf
