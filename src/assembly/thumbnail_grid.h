#pragma once
// The Modify tab's thumbnail area: a scrolling view that paints the group
// headings and the cards of a GridLayout itself, so thousands of pages cost
// no widget each. It shows either the placeholder text or the grid.
//
// Each card's drop button ("✕") answers a click, and the keyboard: the view
// takes the focus as one stop, the arrow keys (and Home, End, Page Up, Page
// Down) move the current card, and Space, Enter or Delete press its button.
// Thumbnails come from the image source given by the owner, at paint time;
// a card whose image is not there yet shows an empty face.

#include "assembly/grid_layout.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>
#include <vector>

class QLabel;

namespace korvane {

class ThumbnailGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ThumbnailGrid(QWidget* parent = nullptr);

    // Shows the placeholder text instead of the grid.
    void show_placeholder(const QString& text);
    // Shows these groups, in as many columns as fit in the view's width (five
    // at most), laid out again when the width changes; the current card
    // keeps its index (within range) and the scroll position stays where it
    // was. A heading's tooltip is the group's.
    void show_groups(std::vector<GridGroup> groups);
    // Shows this grid as it is laid out.
    void show_grid(GridLayout layout);

    bool showing_placeholder() const;
    QLabel* placeholder_label() const { return placeholder_; }
    const GridLayout& grid() const { return layout_; }
    GridMetrics metrics() const;

    // The thumbnail of a card, or a null image when it is not drawn yet.
    using ImageSource = std::function<QImage(const GridCard&)>;
    void set_image_source(ImageSource source) { image_source_ = std::move(source); }

    // Cards meeting the visible area grown by margin pixels above and below.
    std::pair<int, int> cards_in_view(int margin = 0) const;

    int current_card() const { return current_; }
    void set_current_card(int index);
    // A card's drop button in viewport coordinates.
    QRect button_in_viewport(int card) const;
    void scroll_to_card(int card);

signals:
    void drop_requested(int source, int page);
    // Scrolled, resized or shown: what is in view may have changed.
    void view_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void update_scrollbars();
    void place_layout(GridLayout layout);
    void relayout_groups();
    // The width the columns may take.
    int available_width() const;
    QPoint offset() const;  // content point at the viewport's top-left
    int button_at(const QPoint& viewport_pos) const;
    void paint_card(class QPainter& p, const GridCard& card, int index);
    void press_current();

    GridLayout layout_;
    std::vector<GridGroup> groups_;  // what show_groups was given
    bool fitting_groups_ = false;
    QLabel* placeholder_ = nullptr;
    ImageSource image_source_;
    int current_ = 0;
    int hovered_ = -1;
    int pressed_ = -1;
};

}  // namespace korvane
