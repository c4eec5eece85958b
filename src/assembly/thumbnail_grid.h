#pragma once
// The Modify tab's thumbnail area: a scrolling view that paints the group
// headings and the cards of a GridLayout itself, so thousands of pages cost
// no widget each. It shows either the placeholder text or the grid.
//
// Each card's drop button ("✕") answers a click, and the keyboard: the view
// takes the focus as one stop, the arrow keys (and Home, End, Page Up, Page
// Down) move the current card, shown by a focus ring and kept in view;
// Space, Enter, Delete or Backspace drop it, or the selected cards when it
// is one of them. Cards are selected by a click, Ctrl+click (one more),
// Shift+click and Shift+arrows (a range). Alt+arrows, Alt+Home and Alt+End
// move the selected cards through the order; a drag moves them too. The
// card menu (right click, Menu key, Shift+F10) turns them and drops them.
// Ctrl+Z and Ctrl+Y ask the owner to undo and redo.
//
// The view asks its owner to do all this through signals, by places (see
// GridCard::place); the owner changes its list and shows the new groups.
// The current card and the selection follow their pages through a new
// layout. Assistive technology sees the headings and cards as children of
// the view (thumbnail_grid_accessible.cpp); the texts it speaks, and the
// menu's, come from the owner (set_texts).
//
// Thumbnails come from the image source given by the owner, at paint time;
// a card whose image is not there yet shows an empty face.

#include "assembly/grid_layout.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QImage>
#include <QList>

#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class QLabel;
class QMenu;

namespace korvane {

// The texts the grid shows in its menu and gives to assistive technology.
struct GridTexts {
    QString grid_name = QStringLiteral("Pages");
    QString card_name = QStringLiteral("%1, page %2 (%3)");  // name, page number, "k/K"
    QString drop_page = QStringLiteral("Supprimer la page");
    QString turn_right = QStringLiteral("Tourner de 90° à droite");
    QString turn_left = QStringLiteral("Tourner de 90° à gauche");
    QString turn_half = QStringLiteral("Tourner de 180°");
};

class ThumbnailGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ThumbnailGrid(QWidget* parent = nullptr);
    ~ThumbnailGrid() override;

    void set_texts(GridTexts texts);
    const GridTexts& texts() const { return texts_; }
    // What assistive technology reads for a card: "<name>, page <q+1> (<k>/<K>)".
    QString card_name(int card) const;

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

    // Selected cards, by index, ascending.
    std::vector<int> selected_cards() const;
    bool is_selected(int card) const;
    void select_only(int card);
    // The places a command on this card acts on: the selected cards' when it
    // is one of them, else its own.
    std::vector<int> places_for(int card) const;
    // Drops the card (its button's command), as a click on "✕" does.
    void press_card(int card);
    // The card's menu: turns and drop, acting on places_for(card). Owned by
    // the caller.
    QMenu* make_card_menu(int card, QWidget* parent);
    // Pops the card's menu up over the card (as the Menu key does).
    void open_card_menu(int card);
    // The card under a viewport point, or -1.
    int card_at(const QPoint& viewport_pos) const;
    // Where a card dropped at this viewport point would go: the place it
    // would come before (the order's size: the end), or -1 outside the cards.
    int drop_place_at(const QPoint& viewport_pos) const;
    bool dragging() const { return dragging_; }

    // Assistive technology: the index of the child a heading or card is
    // (headings come before their cards), and back.
    int child_count() const;
    int child_of_heading(int heading) const;
    int child_of_card(int card) const;
    // (is heading, index), or index -1.
    std::pair<bool, int> child_item(int child) const;
    // The interface of a heading or card, made on demand and kept while its
    // page (or group) is shown.
    QAccessibleInterface* item_interface(bool heading, int index) const;
    // Where a heading or card's interface finds it now; -1 when it is gone.
    int find_item(bool heading, qint64 key) const;
    qint64 item_key(bool heading, int index) const;
    // Tests receive what would be told to assistive technology (focus,
    // selection, reorder), which is told nothing while a listener is set;
    // an empty function takes it away.
    void listen_to_accessibility_events(std::function<void(QAccessibleEvent&)> listener) {
        accessibility_listener_ = std::move(listener);
    }
    // A card's drop button in viewport coordinates.
    QRect button_in_viewport(int card) const;
    void scroll_to_card(int card);

signals:
    void drop_requested(int source, int page);
    // Places of the page order (see GridCard::place).
    void drop_places_requested(const QList<int>& places);
    void move_requested(const QList<int>& places, int before);
    // Moved by dragging: the owner may refuse (no change).
    void drag_move_requested(const QList<int>& places, int before);
    void turn_requested(const QList<int>& places, int degrees);
    void undo_requested();
    void redo_requested();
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
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<void(QAccessibleEvent&)> accessibility_listener_;
    void update_scrollbars();
    void place_layout(GridLayout layout);
    void relayout_groups();
    // The width the columns may take.
    int available_width() const;
    QPoint offset() const;  // content point at the viewport's top-left
    int button_at(const QPoint& viewport_pos) const;
    int card_part_at(const QPoint& viewport_pos, QRect GridCard::*part) const;
    void paint_card(class QPainter& p, const GridCard& card, int index);
    void press_current();
    // Makes index current: with extend, selects the range from the anchor;
    // with keep, leaves the selection; else selects it alone.
    void move_current(int index, bool extend, bool keep);
    void open_menu(int card, const QPoint& global_pos);
    void move_by_keyboard(int key);
    void end_drag();
    bool announcing() const;
    void announce(QAccessibleEvent& event);
    void announce_focus();
    void announce_selection(const std::set<std::pair<int, int>>& before);
    void forget_interfaces();
    using PageKey = std::pair<int, int>;  // (source, page)
    PageKey key_of(int card) const;

    GridLayout layout_;
    std::vector<GridGroup> groups_;  // what show_groups was given
    bool fitting_groups_ = false;
    QLabel* placeholder_ = nullptr;
    ImageSource image_source_;
    int current_ = 0;
    int hovered_ = -1;
    int pressed_ = -1;
    GridTexts texts_;
    // Pages, not indices: they follow a move or a drop into the next layout.
    PageKey current_key_{-1, -1};
    std::set<PageKey> selected_;
    int anchor_ = 0;
    std::unordered_map<qint64, int> card_by_key_;     // (source, page) -> card
    std::unordered_map<qint64, int> heading_by_key_;  // first card's key -> heading
    std::vector<int> heading_first_card_;             // per heading
    // Dragging a card: where the press was, on which card, and where it would go.
    int drag_card_ = -1;
    QPoint drag_start_;
    bool dragging_ = false;
    int drag_target_ = -1;
    int layout_generation_ = 0, drag_generation_ = 0;
    // Interfaces made for assistive technology, by (heading?, key).
    mutable std::map<std::pair<bool, qint64>, QAccessible::Id> interfaces_;
};

}  // namespace korvane
