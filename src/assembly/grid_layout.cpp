/*
 * Works out where every heading, card, thumbnail, label and button of a grouped page grid goes, as
 * plain rectangles, without drawing anything. fitting_columns picks a column count for a width,
 * and layout_grid places the groups with that count; both measure cards through card_size and
 * card_label, so their widths agree. layout_grid first sizes the cards and widens the columns,
 * then walks down the rows to fix the positions. The rows it records, in order from top to bottom,
 * are what cards_between and headings_between search to find the items within a vertical span.
 */
#include "assembly/grid_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

// Rounds each side up to whole pixels. The 0.001 taken off first absorbs floating-point noise: 200
// points at 0.5 that come out as 100.0000001 stay 100 rather than becoming 101, while 100.4 still
// gives 101. The clamp keeps at least one pixel per side and bounds the value before the cast to
// int.
QSize thumbnail_size(const pdf::Size& page, double scale) {
    const auto side = [&](double points) {
        const double px = std::ceil(points * scale - 0.001);
        return static_cast<int>(std::clamp(px, 1.0, 100000.0));
    };
    return {side(page.width), side(page.height)};
}

QString group_heading(const QString& name, int kept, int total) {
    return QStringLiteral("%1 (%2/%3)").arg(name).arg(kept).arg(total);
}

// position counts from zero and the label from one, so position 0 of 12 kept reads "1/12".
QString card_label(int position, int kept) {
    return QStringLiteral("%1/%2").arg(position + 1).arg(kept);
}

namespace {

struct CardSize {
    int width = 0, height = 0;
};

// The thumbnail, the label and the button are stacked, so the widest of the three sets the width
// and their heights add up. The border is added outside that; CARD_PAD is not included, and
// callers add it on both sides to get the cell.
CardSize card_size(QSize thumb, int label_width, const GridMetrics& m) {
    const int inner = std::max({thumb.width() + 2 * THUMB_PAD, label_width + 2 * LABEL_PAD_X,
                                DROP_BUTTON_SIDE + 2 * DROP_BUTTON_PAD});
    const int height = thumb.height() + 2 * THUMB_PAD + m.label_height + 2 * LABEL_PAD_Y +
                       DROP_BUTTON_SIDE + 2 * DROP_BUTTON_PAD;
    return {inner + 2 * CARD_BORDER, height + 2 * CARD_BORDER};
}

}  // namespace

// Tries the largest count first and returns the first whose columns fit. With cells of 100, 120,
// 90 and 110, two columns need 100 + 120 = 220 and three need 110 + 120 + 90 = 320, so a width of
// 300 rules out three but allows two. One column is the answer even when it is too wide.
int fitting_columns(const std::vector<GridGroup>& groups, const GridMetrics& m, int width) {
    // The widest cell of each column, for each column count at once.
    int widths[GRID_COLUMNS + 1][GRID_COLUMNS] = {};
    for (const GridGroup& group : groups) {
        const int shown = static_cast<int>(group.pages.size());
        const int kept = group.kept < 0 ? shown : group.kept;
        for (int k = 0; k < shown; ++k) {
            const QSize thumb = k < static_cast<int>(group.thumbs.size())
                                    ? group.thumbs[static_cast<std::size_t>(k)]
                                    : QSize(1, 1);
            const int cell =
                card_size(thumb, m.label_width(card_label(group.first_position + k, kept)), m).width + 2 * CARD_PAD;
            for (int n = 1; n <= GRID_COLUMNS; ++n)
                widths[n][k % n] = std::max(widths[n][k % n], cell);
        }
    }
    for (int n = GRID_COLUMNS; n > 1; --n) {
        int total = 0;
        for (int c = 0; c < n; ++c)
            total += widths[n][c];
        if (total <= width)
            return n;
    }
    return 1;
}

GridLayout layout_grid(const std::vector<GridGroup>& groups, const GridMetrics& m, int columns,
                       int width) {
    const int n_columns = std::clamp(columns, 1, GRID_COLUMNS);
    GridLayout out;
    out.columns = n_columns;
    // First pass: every card's size and its place in the grid.
    std::vector<CardSize> sizes;
    int row = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GridGroup& group = groups[g];
        const int shown = static_cast<int>(group.pages.size());
        // A group without pages gets no heading and takes no row, so an index into headings can
        // differ from the group's index.
        if (shown == 0)
            continue;
        const int kept = group.kept < 0 ? shown : group.kept;
        out.headings.push_back({static_cast<int>(g), row, QRect(), group.heading, group.tooltip});
        for (int k = 0; k < shown; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            GridCard card;
            card.group = static_cast<int>(g);
            card.source = group.source;
            card.page = group.pages[kk];
            card.place = kk < group.places.size() ? group.places[kk] : k;
            card.turn = kk < group.turns.size() ? group.turns[kk] : 0;
            card.position = group.first_position + k;
            card.kept = kept;
            // The heading takes the group's first row and its cards start on the next. With 7
            // cards in 3 columns and a heading on row 0, the cards fall on rows 1 to 3 and the
            // next heading on row 4.
            card.row = row + 1 + k / n_columns;
            card.column = k % n_columns;
            card.label_text = card_label(card.position, kept);
            const QSize thumb = k < static_cast<int>(group.thumbs.size())
                                    ? group.thumbs[static_cast<std::size_t>(k)]
                                    : QSize(1, 1);
            const CardSize size = card_size(thumb, m.label_width(card.label_text), m);
            // Column widths are shared by all groups, which keeps cards aligned from one group to
            // the next.
            out.column_width[card.column] =
                std::max(out.column_width[card.column], size.width + 2 * CARD_PAD);
            // Only the size matters here; the second pass reads it back and replaces the rectangle
            // with the placed one.
            card.thumb = QRect(QPoint(), thumb);
            sizes.push_back(size);
            out.cards.push_back(std::move(card));
        }
        row += 1 + (shown + n_columns - 1) / n_columns;
    }

    int column_x[GRID_COLUMNS] = {};
    for (int c = 1; c < n_columns; ++c)
        column_x[c] = column_x[c - 1] + out.column_width[c - 1];
    const int grid_width = column_x[n_columns - 1] + out.column_width[n_columns - 1];
    // Headings are cut (in the middle, when painted) to the width there is.
    const int heading_room = width > 0 ? std::max(grid_width, width) - 2 * HEADING_PAD_X
                                       : std::numeric_limits<int>::max();

    // Second pass: rows top to bottom.
    int y = 0;
    std::size_t next_card = 0;
    int widest_heading = 0;
    for (std::size_t h = 0; h < out.headings.size(); ++h) {
        GridHeading& heading = out.headings[h];
        const int above = y == 0 ? HEADING_PAD_ABOVE_FIRST : HEADING_PAD_ABOVE;
        const int text_width = m.heading_width(heading.text);
        const int shown_width = std::min(text_width, heading_room);
        // A short heading still spans the grid's width less its padding, and a long one stops at
        // heading_room.
        heading.rect = QRect(HEADING_PAD_X, y + above,
                             std::max(shown_width, grid_width - 2 * HEADING_PAD_X), m.heading_height);
        widest_heading = std::max(widest_heading, shown_width + 2 * HEADING_PAD_X);
        const int heading_height = above + m.heading_height + HEADING_PAD_BELOW;
        out.rows.push_back({y, heading_height, static_cast<int>(h), static_cast<int>(next_card), 0});
        y += heading_height;

        // Compares with the heading's stored group, not with h, because skipped groups make the
        // two differ. Cards were added group by group, so next_card only moves forward.
        while (next_card < out.cards.size() && out.cards[next_card].group == heading.group) {
            const int row_index = out.cards[next_card].row;
            // The -1 marks a row of cards; both range searches tell the row kinds apart by it.
            GridRow r{y, 0, -1, static_cast<int>(next_card), 0};
            while (next_card < out.cards.size() && out.cards[next_card].group == heading.group &&
                   out.cards[next_card].row == row_index) {
                GridCard& card = out.cards[next_card];
                const CardSize& size = sizes[next_card];
                card.frame = QRect(column_x[card.column] + CARD_PAD, y + CARD_PAD, size.width, size.height);
                const QRect inner = card.frame.adjusted(CARD_BORDER, CARD_BORDER, -CARD_BORDER, -CARD_BORDER);
                const QSize thumb = card.thumb.size();
                const int cx = inner.left() + inner.width() / 2;
                card.thumb = QRect(cx - thumb.width() / 2, inner.top() + THUMB_PAD, thumb.width(),
                                   thumb.height());
                // QRect::bottom() is the last pixel inside the rectangle, hence the + 1 to reach
                // the first one below it.
                card.label = QRect(inner.left() + LABEL_PAD_X, card.thumb.bottom() + 1 + THUMB_PAD + LABEL_PAD_Y,
                                   inner.width() - 2 * LABEL_PAD_X, m.label_height);
                card.button = QRect(cx - DROP_BUTTON_SIDE / 2, card.label.bottom() + 1 + LABEL_PAD_Y + DROP_BUTTON_PAD,
                                    DROP_BUTTON_SIDE, DROP_BUTTON_SIDE);
                // The tallest cell sets the row's height, while the cards stay aligned at the top.
                r.height = std::max(r.height, size.height + 2 * CARD_PAD);
                ++r.card_count;
                ++next_card;
            }
            out.rows.push_back(r);
            y += r.height;
        }
    }
    out.size = QSize(std::max(grid_width, widest_heading), y);
    return out;
}

namespace {

// Rows are in order; the first whose bottom is below top, to the first whose
// top is at or below bottom.
std::pair<std::size_t, std::size_t> rows_between(const std::vector<GridRow>& rows, int top, int bottom) {
    // Both searches are binary and rely on the rows being stacked without gaps. A row that merely
    // touches an edge of the span is left out.
    const auto first = std::partition_point(rows.begin(), rows.end(),
                                            [&](const GridRow& r) { return r.top + r.height <= top; });
    const auto last = std::partition_point(first, rows.end(), [&](const GridRow& r) { return r.top < bottom; });
    return {static_cast<std::size_t>(first - rows.begin()), static_cast<std::size_t>(last - rows.begin())};
}

}  // namespace

// Returns a half-open range of card indices, {0, 0} when there are none. Heading rows are passed
// over, yet the range stays unbroken across groups since cards are numbered continuously. With a
// heading at 0 to 30 and three cards below it, the span 0 to 30 gives {0, 0} and 0 to 31 gives {0,
// 3}.
std::pair<int, int> GridLayout::cards_between(int top, int bottom) const {
    const auto [first, last] = rows_between(rows, top, bottom);
    if (first >= last)
        return {0, 0};
    int begin = -1, end = -1;
    for (std::size_t i = first; i < last; ++i) {
        const GridRow& r = rows[i];
        if (r.heading >= 0 || r.card_count == 0)
            continue;
        if (begin < 0)
            begin = r.first_card;
        end = r.first_card + r.card_count;
    }
    if (begin < 0)
        return {0, 0};
    return {begin, end};
}

// The indices refer to headings, not to groups. A heading above the span is not returned, even
// when cards of its group are inside.
std::pair<int, int> GridLayout::headings_between(int top, int bottom) const {
    const auto [first, last] = rows_between(rows, top, bottom);
    int begin = -1, end = -1;
    for (std::size_t i = first; i < last; ++i) {
        if (rows[i].heading < 0)
            continue;
        if (begin < 0)
            begin = rows[i].heading;
        end = rows[i].heading + 1;
    }
    if (begin < 0)
        return {0, 0};
    return {begin, end};
}

}  // namespace korvane
