#pragma once
// Where the Modify tab's thumbnail grid puts its group headings and cards:
// plain arithmetic over page sizes and a few text measures, no widgets.
//
// The grid has up to five columns shared by every group: five when they
// fit in the width the view has, fewer otherwise (never fewer than one). A group is a heading row
// spanning the columns, then its cards five to a row. Each card sits in its
// cell 6 px from its neighbours, anchored top-left; a column is as wide as
// its widest cell and a row as tall as its tallest. Inside a card (border
// 1 px), stacked and centred: the thumbnail with 5 px around it, the label
// "<k>/<K>" (5 px at the sides, 2 above and below), the 28 x 28 drop button
// with 5 px around it.

#include "platform/pdf_engine.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr double THUMBNAIL_SCALE = 0.28;
inline constexpr int GRID_COLUMNS = 5;
inline constexpr int CARD_PAD = 6;        // around a card in its cell
inline constexpr int CARD_BORDER = 1;
inline constexpr int THUMB_PAD = 5;       // around the thumbnail
inline constexpr int LABEL_PAD_X = 5;
inline constexpr int LABEL_PAD_Y = 2;
inline constexpr int DROP_BUTTON_SIDE = 28;
inline constexpr int DROP_BUTTON_PAD = 5;
inline constexpr int HEADING_PAD_X = 5;
inline constexpr int HEADING_PAD_BELOW = 5;
inline constexpr int HEADING_PAD_ABOVE_FIRST = 5;
inline constexpr int HEADING_PAD_ABOVE = 15;

// Text measures the widget takes from its fonts.
struct GridMetrics {
    int heading_height = 20;
    int label_height = 16;
    std::function<int(const QString&)> label_width = [](const QString& s) {
        return 8 * static_cast<int>(s.size());
    };
    std::function<int(const QString&)> heading_width = [](const QString& s) {
        return 11 * static_cast<int>(s.size());
    };
};

// One stretch of the page order taken from one source: with nothing
// moved, one group per source.
struct GridGroup {
    int source = 0;            // index of the entry in the list
    QString name;              // the source's name
    QString heading;           // "<name> (<K>/<T>)"
    QString tooltip;           // the full path (the heading may be cut)
    std::vector<int> pages;    // the pages shown, in order
    std::vector<QSize> thumbs; // thumbnail size of each, pixels, as turned
    // Optional, one per page: the page's place in the page order and its
    // turn (degrees); absent means place = index in the group, turn 0.
    std::vector<int> places;
    std::vector<int> turns;
    // Where the group's first card counts among its source's pages shown,
    // and how many the source shows in all (-1: this group's count).
    int first_position = 0;
    int kept = -1;
};

struct GridHeading {
    int group = 0;
    int row = 0;  // grid row
    QRect rect;   // the text's box; a text wider than it is cut in the middle
    QString text;
    QString tooltip;
};

struct GridCard {
    int group = 0;
    int source = 0;
    int page = 0;      // index in the source
    int place = 0;     // index in the page order
    int turn = 0;      // degrees clockwise over the page's own rotation
    int position = 0;  // k, from 0, among the source's pages shown
    int kept = 0;      // K, the source's pages shown
    int row = 0, column = 0;
    QRect frame, thumb, label, button;
    QString label_text;  // "<k + 1>/<K>"
};

struct GridRow {
    int top = 0;
    int height = 0;
    int heading = -1;     // index in headings, or -1 for a row of cards
    int first_card = 0;   // index in cards of the row's first card
    int card_count = 0;
};

struct GridLayout {
    std::vector<GridHeading> headings;
    std::vector<GridCard> cards;
    std::vector<GridRow> rows;
    int columns = GRID_COLUMNS;
    int column_width[GRID_COLUMNS] = {};  // the first `columns` are used
    QSize size;

    bool empty() const { return rows.empty(); }
    // Cards whose row meets [top, bottom), as a half-open range of indices.
    std::pair<int, int> cards_between(int top, int bottom) const;
    std::pair<int, int> headings_between(int top, int bottom) const;
};

// The thumbnail's size for a page: its size times the scale, rounded up.
QSize thumbnail_size(const pdf::Size& page, double scale = THUMBNAIL_SCALE);
QString group_heading(const QString& name, int kept, int total);
QString card_label(int position, int kept);

// The most columns (GRID_COLUMNS at most, 1 at least) whose cells fit side
// by side in width pixels.
int fitting_columns(const std::vector<GridGroup>& groups, const GridMetrics& metrics, int width);

// The grid in `columns` columns. With a width (> 0), headings longer than
// the wider of the grid and that width are cut to it, so only cards can
// make the grid wider than the view.
GridLayout layout_grid(const std::vector<GridGroup>& groups, const GridMetrics& metrics,
                       int columns = GRID_COLUMNS, int width = 0);

}  // namespace korvane
