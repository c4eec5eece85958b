#pragma once
// Canvas items: the record kept for each item, its style and geometry, hit
// tests, and the scene item that paints it. Internal to the canvas.

#include "canvas/canvas.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsItem>
#include <QPen>
#include <QPolygonF>

#include <memory>
#include <vector>

class QGraphicsProxyWidget;

namespace korvane::canvas_detail {

enum class Kind : unsigned char { Image, Text, Rectangle, Oval, Polygon, Line, Window };

struct TextData {
    QString text;
    QFont font;
    QStringList lines;
    double ascent = 0;
    double line_spacing = 0;
    bool visible_size = false;  // size > 0
};

// One canvas item. Items with nothing to draw (the invisible word boxes,
// thousands of them) have no scene item at all: the scene only holds what is
// painted, which keeps both painting and clearing cheap.
struct Record {
    ItemId id = 0;
    Kind kind = Kind::Rectangle;
    QStringList tags;
    std::vector<double> coords;
    QString fill;
    QString outline;
    QString stipple;
    double width = 1;
    bool dashed = false;
    bool crisp = false;      // rectilinear: drawn without antialiasing
    bool stretched = false;  // image drawn at another size than its own
    QRectF box;              // geometric box, normalized
    QPolygonF points;        // polygon vertices, line ends
    QRectF extent;           // box grown by the outline stroke
    QPen pen{Qt::NoPen};
    QBrush brush;
    QImage image;  // shared with the caller, never copied
    std::unique_ptr<TextData> text;
    QGraphicsItem* graphic = nullptr;       // owned by the scene
    QGraphicsProxyWidget* proxy = nullptr;  // window items; owned by the scene
};

QColor parse_color(const QString& text);
bool is_shape(Kind k);
bool has_outline(const Record& r);
bool has_fill(const Record& r);
// Whether the record paints anything (and so needs a scene item).
bool has_contents(const Record& r);
// All edges horizontal or vertical.
bool rectilinear(const QPolygonF& points, bool closed);
// Pen and brush from the option texts.
void apply_style(Record& r);
// Extent (box plus outline) from the geometry and the pen.
void compute_extent(Record& r);
// Like QRectF::united, but an empty rectangle (a point) still counts.
QRectF unite(const QRectF& a, const QRectF& b);
// Where the item can be hit: a cheap first test for overlap queries.
QRectF hit_reach(const Record& r);
// The item's extent on the canvas, windows included.
QRectF extent_of(const Record& r);
// Whether the item's area meets the closed rectangle q.
bool meets(const Record& r, const QRectF& q);

// Paints one record. The scene item holds a copy of its bounds so that a
// geometry change always goes through prepareGeometryChange().
class Graphic final : public QGraphicsItem {
public:
    explicit Graphic(const Record* record) : record_(record) {
        setZValue(record->id);
        setBounds(record->extent);
    }

    void setBounds(const QRectF& extent) {
        // One pixel more for the antialiased fringe.
        const QRectF bounds = extent.adjusted(-1, -1, 1, 1);
        if (bounds != bounds_) {
            prepareGeometryChange();
            bounds_ = bounds;
        }
    }

    QRectF boundingRect() const override { return bounds_; }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    const Record* record_;
    QRectF bounds_;
};

}  // namespace korvane::canvas_detail
