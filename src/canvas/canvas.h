#pragma once
// The drawing canvas: a scrollable surface of items, each with a whole-number
// identifier (never reused) and a list of text tags.
//
// Stacking: a new item lies above every earlier one; items are never
// reordered. Coordinates are canvas pixels (scene units, y downward); the
// scroll region is (0, 0, width, height) and the visible origin follows the
// scrollbars. Text sizes are pixel sizes in canvas units, so text keeps its
// size relative to the page whatever the screen's DPI.
//
// Colours are texts: "#RRGGBB", "#RGB", a colour name, or "" for nothing.
// Owned by its parent widget; GUI thread only.

#include <QGraphicsView>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QGraphicsItem;
class QGraphicsScene;

namespace korvane {

using ItemId = int;

enum class TextAnchor { TopLeft, Center };

struct CanvasFont {
    QString family = "Arial";
    int size = 12;             // pixel size in canvas units; <= 0 draws nothing visible
    QString style = "normal";  // "normal", "bold" or "italic"
};

struct ShapeStyle {
    QString fill;       // "" = no fill
    QString outline;    // "" = no outline
    double width = 1;   // outline width in pixels; 0 is a one-pixel line
    bool dashed = false;  // dash pattern (4, 4)
};

struct BBox {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const BBox&) const = default;
};

enum class CanvasEventType {
    Press1,       // left button press (not the second press of a double click)
    Motion1,      // motion with the left button held
    Release1,     // left button release
    Double1,      // second press of a double click
    CtrlWheel,    // wheel notch with Ctrl held; delta is signed (+120 / -120)
    CtrlButton4,  // Ctrl + wheel up when the CtrlWheel handler let it go on
    CtrlButton5,  // Ctrl + wheel down, likewise
};

struct CanvasEvent {
    CanvasEventType type{};
    double x = 0;  // position in the canvas widget (window coordinates)
    double y = 0;
    unsigned state = 0;  // modifier bits: 1 = Shift, 4 = Control
    int delta = 0;       // wheel only
};

// A handler returns true to stop the event going further.
using CanvasHandler = std::function<bool(const CanvasEvent&)>;

class Canvas : public QGraphicsView {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);
    ~Canvas() override;

    // Creation. Every call returns the new item's identifier.
    // display_size, when given, stretches the image to that size; else it
    // covers its device-independent size (pixels / devicePixelRatio).
    ItemId create_image(QPointF top_left, const QImage& image, const QStringList& tags,
                        std::optional<QSizeF> display_size = std::nullopt);
    ItemId create_text(QPointF at, const QString& text, const QString& fill,
                       const CanvasFont& font, TextAnchor anchor, const QStringList& tags);
    ItemId create_rectangle(QPointF p0, QPointF p1, const ShapeStyle& style,
                            const QStringList& tags);
    ItemId create_oval(QPointF p0, QPointF p1, const ShapeStyle& style, const QStringList& tags);
    // Closed polygon through the vertices.
    ItemId create_polygon(const std::vector<QPointF>& vertices, const ShapeStyle& style,
                          const QStringList& tags);
    ItemId create_line(QPointF p0, QPointF p1, const QString& color, double width,
                       const QStringList& tags);
    // Embeds widget at top_left (anchored top-left); it shows and scrolls with
    // the canvas. The canvas takes ownership of the widget: deleting the item
    // hides it at once and destroys it at the next turn of the event loop, so
    // the widget's own signal handlers may clear the canvas. Giving the
    // widget the focus also gives the canvas the keyboard focus.
    ItemId create_window(QPointF top_left, QWidget* widget, const QStringList& tags);

    // Deletion. The tag "all" stands for every item here and in the other
    // look-ups by tag.
    void delete_tag(const QString& tag);
    void delete_item(ItemId id);
    void delete_all();

    // The item new_id takes the place of old_id: its stacking position and
    // its identifier (new_id is no longer valid afterwards); old_id's item
    // is deleted. Swaps a drawing without changing what lies above it.
    // Nothing happens unless both are live items other than windows.
    void replace(ItemId old_id, ItemId new_id);

    // Items whose area meets the rectangle, lowest in the stacking order
    // first. Filled shapes count by their inside, outline-only shapes by
    // their outline, items with neither fill nor outline by their rectangle,
    // texts, images and windows by their box.
    std::vector<ItemId> find_overlapping(double x0, double y0, double x1, double y1) const;

    QStringList tags_of(ItemId id) const;
    bool exists(ItemId id) const;
    std::vector<ItemId> items_with_tag(const QString& tag) const;
    int item_count() const;

    // Whole-pixel box enclosing every item that carries the tag (or the one
    // item), outlines included; nothing when no item does.
    std::optional<BBox> bbox(const QString& tag) const;
    std::optional<BBox> bbox(ItemId id) const;

    // Coordinates as created: anchor point, vertices or corners, flattened.
    std::vector<double> coords(ItemId id) const;

    // Item options, read back as given. An empty fill reads back as "".
    // The colour of a line or a text is its fill; images and windows have
    // no options. set_fill replaces the stipple too ("" is a solid fill).
    QString item_fill(ItemId id) const;
    QString item_outline(ItemId id) const;
    QString item_stipple(ItemId id) const;
    void set_fill(ItemId id, const QString& fill, const QString& stipple = QString());
    void set_outline(ItemId id, const QString& outline);
    void set_fill_for_tag(const QString& tag, const QString& fill,
                          const QString& stipple = QString());
    void set_outline_for_tag(const QString& tag, const QString& outline);

    // Configuration.
    void set_background(const QString& color);
    void set_cursor_name(const QString& name);  // "xterm", or "" for the default
    void set_scroll_region(double width, double height);
    QRectF scroll_region() const;

    // Scrolling by the program. scroll_to_origin shows the scroll region's
    // top-left corner; see scrolls as little as needed to show the box (canvas
    // coordinates) with margin pixels around it, and not at all when it is
    // in view already. Both move the scrollbars, so scrolled() follows.
    void scroll_to_origin();
    void see(const BBox& box, int margin);

    // Window position to canvas position (scroll offset added).
    double canvasx(double window_x) const;
    double canvasy(double window_y) const;

    // Current size of the visible canvas in pixels.
    int canvas_width() const;
    int canvas_height() const;

    // Several handlers may be bound to one event type; they run in the
    // order bound until one returns true.
    void bind(CanvasEventType type, CanvasHandler handler);

signals:
    // Either scrollbar moved (by the user or the program).
    void scrolled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane
