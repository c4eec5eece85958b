/*
 * Answers whether a query rectangle touches a box, a stroked polyline, or the inside of a polygon
 * or ellipse, from the arguments alone. Stroke tests compare the half-width with the distance from
 * a segment to the rectangle, which is 0 when the two cross. Rectangles have to be normalized,
 * because the comparisons and clamps take left <= right and top <= bottom for granted.
 */
#include "canvas/canvas_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane::canvas_geometry {

bool rects_meet(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

double point_rect_distance(QPointF p, const QRectF& r) {
    // At most one difference is positive: for a span of 10 to 20, x = 7 gives 3, x = 15 gives 0
    // and x = 26 gives 6.
    const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

namespace {

double point_segment_distance(QPointF p, QPointF a, QPointF b) {
    const double vx = b.x() - a.x(), vy = b.y() - a.y();
    const double len2 = vx * vx + vy * vy;
    // Stays 0 when both ends coincide, which avoids dividing by zero and leaves the distance to a.
    double t = 0;
    if (len2 > 0)
        t = std::clamp(((p.x() - a.x()) * vx + (p.y() - a.y()) * vy) / len2, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * vx), p.y() - (a.y() + t * vy));
}

// Liang-Barsky: does the segment cross the closed rectangle?
bool segment_meets_rect(QPointF a, QPointF b, const QRectF& r) {
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: a negative q puts the whole segment outside, and the division
        // below is skipped.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        // For x from 0 to 10 against a span of 4 to 6, the left side raises t0 to 0.4 and the
        // right side lowers t1 to 0.6; what lies between them is inside.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

}  // namespace

double segment_rect_distance(QPointF a, QPointF b, const QRectF& r) {
    if (segment_meets_rect(a, b, r))
        return 0;
    double d = std::min(point_rect_distance(a, r), point_rect_distance(b, r));
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    for (const QPointF& c : corners)
        d = std::min(d, point_segment_distance(c, a, b));
    return d;
}

bool polygon_contains(const QPolygonF& polygon, QPointF p) {
    bool inside = false;
    const qsizetype n = polygon.size();
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[j];
        // The strict comparison puts a vertex level with p on one fixed side, so a crossing
        // through it is not counted twice. It also skips horizontal edges, whose zero height would
        // be the divisor below.
        if ((a.y() > p.y()) != (b.y() > p.y())) {
            const double x = a.x() + (p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            if (p.x() < x)
                inside = !inside;
        }
    }
    return inside;
}

bool polygon_area_meets(const QPolygonF& polygon, const QRectF& r) {
    if (polygon.isEmpty())
        return false;
    // An edge crossing the rectangle (or a vertex inside it) ...
    if (polyline_stroke_meets(polygon, true, 0, r))
        return true;
    // ... or the rectangle lying wholly inside the polygon.
    return polygon_contains(polygon, r.center());
}

bool polyline_stroke_meets(const QPolygonF& polygon, bool closed, double hw, const QRectF& r) {
    const qsizetype n = polygon.size();
    if (n == 1)
        return point_rect_distance(polygon[0], r) <= hw;
    for (qsizetype i = 0; i + 1 < n; ++i)
        if (segment_rect_distance(polygon[i], polygon[i + 1], r) <= hw)
            return true;
    return closed && n > 2 && segment_rect_distance(polygon[n - 1], polygon[0], r) <= hw;
}

bool ellipse_area_meets(const QRectF& box, double grow, const QRectF& r) {
    const double rx = box.width() / 2 + grow;
    const double ry = box.height() / 2 + grow;
    const QPointF c = box.center();
    // A flat box shrinks to a segment or a point, which is tested directly because the scaling
    // below would divide by zero.
    if (rx <= 0 || ry <= 0)
        return segment_rect_distance(QPointF(c.x() - std::max(rx, 0.0), c.y() - std::max(ry, 0.0)),
                                     QPointF(c.x() + std::max(rx, 0.0), c.y() + std::max(ry, 0.0)),
                                     r) == 0;
    // In the space where the ellipse is the unit circle the rectangle stays
    // an axis-aligned rectangle; its point nearest the centre decides.
    const double x0 = (r.left() - c.x()) / rx, x1 = (r.right() - c.x()) / rx;
    const double y0 = (r.top() - c.y()) / ry, y1 = (r.bottom() - c.y()) / ry;
    // Clamping 0, the centre, into the span gives the nearest point. With radii of 10 and a
    // rectangle starting 6 right of and 6 below the centre, 0.36 + 0.36 = 0.72 meets; starting at
    // 8 and 8 gives 1.28 and misses.
    const double nx = std::clamp(0.0, x0, x1);
    const double ny = std::clamp(0.0, y0, y1);
    return nx * nx + ny * ny <= 1.0;
}

QPolygonF ellipse_polygon(const QRectF& box) {
    const double rx = box.width() / 2, ry = box.height() / 2;
    const QPointF c = box.center();
    // About one vertex per two pixels of perimeter keeps the chord error
    // below a tenth of a pixel for any size the editor draws.
    const int n = std::clamp(int(std::ceil(std::numbers::pi * (rx + ry) / 2)), 16, 1024);
    QPolygonF polygon;
    polygon.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        polygon.append(QPointF(c.x() + rx * std::cos(a), c.y() + ry * std::sin(a)));
    }
    return polygon;
}

}  // namespace korvane::canvas_geometry
