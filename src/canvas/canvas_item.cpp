/*
 * Turns an item's option texts and geometry into a pen and brush, a painted extent and pixels, and
 * tests the item's area against a query rectangle. apply_style comes first: has_contents,
 * compute_extent and the hit tests read visibility from the pen and brush it sets, so a colour
 * change needs apply_style and then compute_extent again. The extent follows the stroke as
 * painted, while the hit tests use half the outline width, with at least half a pixel. Graphic
 * reads its record through a pointer at each paint, so the record must outlive it and stay at one
 * address.
 */
#include "canvas/canvas_item.h"

#include "canvas/canvas_geometry.h"

#include <QGraphicsProxyWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>

namespace korvane::canvas_detail {

namespace geo = canvas_geometry;

// A name Qt does not know also gives an invalid colour, which apply_style treats like an empty
// text: nothing is drawn with it.
QColor parse_color(const QString& text) {
    if (text.isEmpty())
        return {};
    return QColor(text);
}

namespace {

// Other names, the empty one included, mean solid. Qt's Dense numbers rise as the pattern thins,
// so gray75 maps to Dense3 and gray12 to Dense6.
Qt::BrushStyle stipple_style(const QString& name) {
    if (name == QLatin1String("gray50"))
        return Qt::Dense4Pattern;
    if (name == QLatin1String("gray75"))
        return Qt::Dense3Pattern;
    if (name == QLatin1String("gray25"))
        return Qt::Dense5Pattern;
    if (name == QLatin1String("gray12"))
        return Qt::Dense6Pattern;
    return Qt::SolidPattern;
}

QPen make_pen(const QColor& color, double width, bool dashed, Qt::PenJoinStyle join) {
    // Width 0 is Qt's cosmetic pen: one pixel whatever the scale.
    QPen pen(color, width > 0 ? width : 0, Qt::SolidLine, Qt::FlatCap, join);
    if (dashed) {
        // Qt measures dashes in pen widths; the pattern is 4 px on, 4 px off.
        const double unit = width > 0 ? width : 1;
        // For width 2 the entries are 2 and 2, and 2 pen widths of 2 px make 4 px.
        pen.setDashPattern({4 / unit, 4 / unit});
    }
    return pen;
}

// The outline's reach beyond the geometry, from the pen as painted.
QRectF stroke_extent(const Record& r, const QPainterPath& path) {
    // A stroker needs a positive width, so the one-pixel pen is measured as half a pixel on each
    // side.
    if (r.width <= 0) {
        const QRectF b = path.boundingRect();
        return b.adjusted(-0.5, -0.5, 0.5, 0.5);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(r.width);
    // Join and miter limit come from the pen because a sharp corner's tip reaches further than
    // half the width.
    stroker.setCapStyle(r.pen.capStyle());
    stroker.setJoinStyle(r.pen.joinStyle());
    stroker.setMiterLimit(r.pen.miterLimit());
    return stroker.createStroke(path).boundingRect();
}

}  // namespace

bool is_shape(Kind k) {
    return k == Kind::Rectangle || k == Kind::Oval || k == Kind::Polygon;
}

bool has_outline(const Record& r) {
    return r.pen.style() != Qt::NoPen;
}

bool has_fill(const Record& r) {
    return r.brush.style() != Qt::NoBrush;
}

bool has_contents(const Record& r) {
    switch (r.kind) {
        case Kind::Image:
            return !r.image.isNull() && !r.box.isEmpty();
        case Kind::Text:
            // r.text is read as soon as the pen is visible, so a text record needs its TextData
            // before this call.
            return has_outline(r) && r.text->visible_size && !r.text->text.isEmpty();
        case Kind::Line:
            return has_outline(r);
        case Kind::Rectangle:
        case Kind::Oval:
        case Kind::Polygon:
            return has_outline(r) || has_fill(r);
        case Kind::Window:
            return false;
    }
    return false;
}

bool rectilinear(const QPolygonF& points, bool closed) {
    const qsizetype n = points.size();
    for (qsizetype i = 0; i < n; ++i) {
        // An open line has no edge back to its start: (0,0), (10,0), (10,5) passes when open and
        // fails when closed, on the slanted last edge.
        if (i + 1 == n && !closed)
            break;
        const QPointF& a = points[i];
        const QPointF& b = points[(i + 1) % n];
        if (a.x() != b.x() && a.y() != b.y())
            return false;
    }
    return true;
}

void apply_style(Record& r) {
    const QColor fill = parse_color(r.fill);
    const QColor outline = parse_color(r.outline);
    switch (r.kind) {
        case Kind::Text:
            // Text is drawn with the pen, so its fill colour goes there and has_outline tells
            // whether the text is visible.
            r.pen = fill.isValid() ? QPen(fill) : QPen(Qt::NoPen);
            break;
        case Kind::Line:
            // A line's colour is its fill.
            if (fill.isValid()) {
                r.pen = make_pen(fill, r.width, r.dashed, Qt::RoundJoin);
                // The stipple goes in as the pen's brush, which keeps the width and dashes set
                // above.
                if (!r.stipple.isEmpty())
                    r.pen.setBrush(QBrush(fill, stipple_style(r.stipple)));
            } else {
                r.pen = QPen(Qt::NoPen);
            }
            break;
        case Kind::Rectangle:
        case Kind::Oval:
        case Kind::Polygon:
            r.brush = fill.isValid() ? QBrush(fill, stipple_style(r.stipple)) : QBrush(Qt::NoBrush);
            r.pen = outline.isValid() ? make_pen(outline, r.width, r.dashed, Qt::MiterJoin)
                                      : QPen(Qt::NoPen);
            break;
        case Kind::Image:
        case Kind::Window:
            break;
    }
}

QRectF unite(const QRectF& a, const QRectF& b) {
    const double x0 = std::min(a.left(), b.left()), y0 = std::min(a.top(), b.top());
    const double x1 = std::max(a.right(), b.right()), y1 = std::max(a.bottom(), b.bottom());
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

void compute_extent(Record& r) {
    r.extent = r.box;
    if (!has_outline(r))
        return;
    switch (r.kind) {
        case Kind::Rectangle:
        case Kind::Oval: {
            // Right-angled corners and smooth curves reach half the width outwards: a span of 10
            // to 20 with width 3 becomes 8.5 to 21.5.
            const double hw = r.width > 0 ? r.width / 2 : 0.5;
            r.extent = r.box.adjusted(-hw, -hw, hw, hw);
            break;
        }
        case Kind::Polygon: {
            QPainterPath path;
            path.addPolygon(r.points);
            path.closeSubpath();
            r.extent = unite(r.box, stroke_extent(r, path));
            break;
        }
        case Kind::Line: {
            QPainterPath path(r.points.value(0));
            path.lineTo(r.points.value(1));
            r.extent = unite(r.box, stroke_extent(r, path));
            break;
        }
        case Kind::Text:
        case Kind::Image:
        case Kind::Window:
            break;
    }
}

// Has to cover whatever meets accepts, or a query relying on it would lose items; the margins here
// must therefore change together with those in meets.
QRectF hit_reach(const Record& r) {
    switch (r.kind) {
        case Kind::Image:
        case Kind::Text:
            return r.box;
        case Kind::Window:
            // The embedded widget may change its size at any time.
            return QRectF(QPointF(-1e18, -1e18), QPointF(1e18, 1e18));
        case Kind::Line: {
            const double hw = std::max(1.0, r.width) / 2;
            return r.box.adjusted(-hw, -hw, hw, hw);
        }
        case Kind::Rectangle:
        case Kind::Oval:
        case Kind::Polygon:
            break;
    }
    const double hw = has_outline(r) ? std::max(1.0, r.width) / 2 : 0;
    return r.box.adjusted(-hw, -hw, hw, hw);
}

QRectF extent_of(const Record& r) {
    // The proxy is asked at each call, so the answer follows the widget's current size; without a
    // proxy the item counts as a point.
    if (r.kind == Kind::Window)
        return r.proxy ? r.proxy->sceneBoundingRect() : QRectF(r.box.topLeft(), QSizeF());
    return r.extent;
}

bool meets(const Record& r, const QRectF& q) {
    switch (r.kind) {
        case Kind::Image:
        case Kind::Text:
            return geo::rects_meet(r.box, q);
        case Kind::Window:
            return geo::rects_meet(extent_of(r), q);
        case Kind::Line: {
            const double hw = std::max(1.0, r.width) / 2;
            return geo::rects_meet(r.box.adjusted(-hw, -hw, hw, hw), q) &&
                   geo::polyline_stroke_meets(r.points, false, hw, q);
        }
        case Kind::Rectangle:
        case Kind::Oval:
        case Kind::Polygon:
            break;
    }
    const bool filled = has_fill(r);
    const bool outlined = has_outline(r);
    // Invisible items are still hit, by their bare box and with no margin.
    if (!filled && !outlined)
        return geo::rects_meet(r.box, q);
    const double hw = outlined ? std::max(1.0, r.width) / 2 : 0;
    if (!geo::rects_meet(r.box.adjusted(-hw, -hw, hw, hw), q))
        return false;
    switch (r.kind) {
        case Kind::Rectangle:
            // The grown box test above has already settled a filled rectangle.
            if (filled)
                return true;
            // A query inside the outline misses: with a box of 0 to 100 both ways and width 2, a
            // query of 40 to 60 is 40 away from the nearest edge, more than hw = 1.
            return geo::polyline_stroke_meets(QPolygonF(r.box), true, hw, q);
        case Kind::Oval:
            if (filled)
                return geo::ellipse_area_meets(r.box, hw, q);
            return geo::polyline_stroke_meets(geo::ellipse_polygon(r.box), true, hw, q);
        default:  // polygon
            // The area test stops at the edges, so the outer half of the outline needs the second
            // test.
            if (filled && geo::polygon_area_meets(r.points, q))
                return true;
            return outlined && geo::polyline_stroke_meets(r.points, true, hw, q);
    }
}

void Graphic::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    const Record& r = *record_;
    switch (r.kind) {
        case Kind::Image:
            p->setRenderHint(QPainter::Antialiasing, false);
            // An unstretched image is drawn at its own device-independent size; a stretched one is
            // scaled to the box.
            if (r.stretched) {
                p->setRenderHint(QPainter::SmoothPixmapTransform, true);
                p->drawImage(r.box, r.image);
            } else {
                p->drawImage(r.box.topLeft(), r.image);
            }
            break;
        case Kind::Text: {
            const TextData& t = *r.text;
            p->setRenderHint(QPainter::Antialiasing, true);
            p->setRenderHint(QPainter::TextAntialiasing, true);
            p->setFont(t.font);
            p->setPen(r.pen);
            // drawText takes the baseline, not the top: with top 100, ascent 11 and spacing 14,
            // three lines sit at 111, 125 and 139.
            double baseline = r.box.top() + t.ascent;
            for (const QString& line : t.lines) {
                p->drawText(QPointF(r.box.left(), baseline), line);
                baseline += t.line_spacing;
            }
            break;
        }
        case Kind::Rectangle:
            p->setRenderHint(QPainter::Antialiasing, false);
            p->setPen(r.pen);
            p->setBrush(r.brush);
            p->drawRect(r.box);
            break;
        case Kind::Oval:
            p->setRenderHint(QPainter::Antialiasing, true);
            p->setPen(r.pen);
            p->setBrush(r.brush);
            p->drawEllipse(r.box);
            break;
        case Kind::Polygon:
            p->setRenderHint(QPainter::Antialiasing, !r.crisp);
            p->setPen(r.pen);
            p->setBrush(r.brush);
            p->drawPolygon(r.points);
            break;
        case Kind::Line:
            if (r.points.size() == 2) {
                p->setRenderHint(QPainter::Antialiasing, !r.crisp);
                p->setPen(r.pen);
                p->drawLine(r.points[0], r.points[1]);
            }
            break;
        case Kind::Window:
            break;
    }
}

}  // namespace korvane::canvas_detail
