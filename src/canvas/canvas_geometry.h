#pragma once
// Hit tests behind Canvas::find_overlapping. Rectangles are closed: touching
// counts as meeting. Internal to the canvas.

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

namespace korvane::canvas_geometry {

// Whether two closed rectangles (normalized) share at least one point.
bool rects_meet(const QRectF& a, const QRectF& b);

// Distance from a point to a closed rectangle (0 inside).
double point_rect_distance(QPointF p, const QRectF& r);

// Distance from the segment a-b to a closed rectangle (0 when they meet).
double segment_rect_distance(QPointF a, QPointF b, const QRectF& r);

// Even-odd point-in-polygon test.
bool polygon_contains(const QPolygonF& polygon, QPointF p);

// The closed polygon's inside meets the rectangle.
bool polygon_area_meets(const QPolygonF& polygon, const QRectF& r);

// The polygon's edges (closed when `closed`), stroked with half-width hw,
// meet the rectangle.
bool polyline_stroke_meets(const QPolygonF& polygon, bool closed, double hw, const QRectF& r);

// The inside of the ellipse inscribed in `box`, grown by `grow` on each
// radius, meets the rectangle.
bool ellipse_area_meets(const QRectF& box, double grow, const QRectF& r);

// The ellipse inscribed in `box` as a closed polygon fine enough for hit
// tests (chord error well under a pixel).
QPolygonF ellipse_polygon(const QRectF& box);

}  // namespace korvane::canvas_geometry
