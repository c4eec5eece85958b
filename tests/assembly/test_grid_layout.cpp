// Where the thumbnail grid puts headings and cards: plain arithmetic.
#include "assembly/grid_layout.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Checks the grid's arithmetic with fixed text measures in place of real fonts, so that positions
// can be worked out by hand. group() builds what one source contributes, and layout_grid turns a
// list of groups into headings, cards and rows, where heading rows and card rows share one
// numbering from the top. fitting_columns chooses the column count for a width, and its result is
// passed on to layout_grid. cards_between and headings_between then find what lies within a band
// of heights, as index pairs whose end is not included.
GridMetrics fixed_metrics() {
    GridMetrics m;
    m.heading_height = 20;
    m.label_height = 16;
    // Width depends only on the number of characters: 7 px each in labels and 10 px each in
    // headings, so "a.pdf (3/3)" is 110 px wide.
    m.label_width = [](const QString& s) { return 7 * static_cast<int>(s.size()); };
    m.heading_width = [](const QString& s) { return 10 * static_cast<int>(s.size()); };
    return m;
}

// pages holds the kept page indexes and total the source's full count, so a group can show fewer
// pages than its source has. All its pages share one size, letter portrait by default.
GridGroup group(int source, const QString& name, int total, std::vector<int> pages,
                pdf::Size page = {612, 792}) {
    GridGroup g;
    g.source = source;
    // The count is taken before pages is moved away on the next line.
    g.heading = group_heading(name, static_cast<int>(pages.size()), total);
    g.pages = std::move(pages);
    // Sized from g.pages, as the parameter has been moved from. There must be one thumbnail size
    // for each page.
    g.thumbs.assign(g.pages.size(), thumbnail_size(page));
    return g;
}

TEST(GridLayout, ThumbnailSizeAndTexts) {
    EXPECT_EQ(thumbnail_size({612, 792}), QSize(172, 222));  // 171.36, 221.76 rounded up
    // The scale is 0.28, so 100 gives 28 exactly; rounding up must not turn it into 29.
    EXPECT_EQ(thumbnail_size({100, 100}), QSize(28, 28));
    // An empty page still gets one pixel each way, so no thumbnail has a zero size.
    EXPECT_EQ(thumbnail_size({0, 0}), QSize(1, 1));
    EXPECT_EQ(group_heading("a.pdf", 2, 3), QString("a.pdf (2/3)"));
    // The page index counts from 0 and the label from 1.
    EXPECT_EQ(card_label(0, 3), QString("1/3"));
    EXPECT_EQ(card_label(2, 3), QString("3/3"));
}

TEST(GridLayout, ThreePagesMakeAHeadingAndOneRowOfThreeCards) {
    const GridLayout g = layout_grid({group(0, "a.pdf", 3, {0, 1, 2})}, fixed_metrics());
    ASSERT_EQ(g.headings.size(), 1u);
    EXPECT_EQ(g.headings[0].text, QString("a.pdf (3/3)"));
    EXPECT_EQ(g.headings[0].rect.top(), 5) << "the first heading has 5 px above it";
    EXPECT_EQ(g.headings[0].rect.left(), 5);
    ASSERT_EQ(g.cards.size(), 3u);
    const char* labels[] = {"1/3", "2/3", "3/3"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const GridCard& c = g.cards[static_cast<std::size_t>(k)];
        EXPECT_EQ(c.label_text, QString(labels[k]));
        EXPECT_EQ(c.row, 1);
        EXPECT_EQ(c.column, k);
        EXPECT_EQ(c.page, k);
        // 5 px above the heading, 20 px of heading, 5 px below it and the card's own 6 px of
        // margin put the frame at 36. The thumbnail then starts at 42, after 1 px of border and 5
        // px of padding.
        EXPECT_EQ(c.frame.top(), 5 + 20 + 5 + CARD_PAD) << "cards start below the heading row";
        // Inside the card, top to bottom: thumbnail, label, button.
        EXPECT_EQ(c.thumb.size(), QSize(172, 222));
        EXPECT_EQ(c.thumb.top(), c.frame.top() + CARD_BORDER + THUMB_PAD);
        // QRect's bottom() is the last row inside the rectangle, so a greater top means that the
        // two do not overlap.
        EXPECT_GT(c.label.top(), c.thumb.bottom());
        EXPECT_GT(c.button.top(), c.label.bottom());
        EXPECT_EQ(c.button.size(), QSize(28, 28));
        EXPECT_TRUE(c.frame.contains(c.button));
        EXPECT_TRUE(c.frame.contains(c.thumb));
    }
    // 6 px between a card and each neighbour: 12 px from frame to frame.
    EXPECT_EQ(g.cards[1].frame.left() - g.cards[0].frame.right() - 1, 2 * CARD_PAD);
    // One row for the heading and one for the cards.
    EXPECT_EQ(g.rows.size(), 2u);
}

TEST(GridLayout, SevenPagesFillTwoRowsAndTheNextGroupComesThreeRowsFurther) {
    const GridLayout g =
        layout_grid({group(0, "a.pdf", 7, {0, 1, 2, 3, 4, 5, 6}), group(1, "b.pdf", 2, {0, 1})}, fixed_metrics());
    ASSERT_EQ(g.cards.size(), 9u);
    for (int k = 0; k < 7; ++k) {
        // Row 0 is the heading. Pages 0 to 4 fill row 1, and pages 5 and 6 take columns 0 and 1 of
        // row 2.
        EXPECT_EQ(g.cards[static_cast<std::size_t>(k)].row, 1 + k / 5);
        EXPECT_EQ(g.cards[static_cast<std::size_t>(k)].column, k % 5);
    }
    ASSERT_EQ(g.headings.size(), 2u);
    // The heading and two card rows of the first group use rows 0 to 2, so the second heading is
    // row 3 and its cards start on row 4.
    EXPECT_EQ(g.headings[1].row, 3);
    EXPECT_EQ(g.cards[7].row, 4);
    // 15 px above any heading but the first.
    const GridRow& heading_row = g.rows[3];
    // A heading row holds the index of its heading, here the second one.
    ASSERT_EQ(heading_row.heading, 1);
    // The row's top includes the gap, so the heading's rectangle starts 15 px further down.
    EXPECT_EQ(g.headings[1].rect.top() - heading_row.top, 15);
    EXPECT_EQ(heading_row.top, g.rows[2].top + g.rows[2].height) << "right below the second card row";
    EXPECT_EQ(g.cards[7].label_text, QString("1/2"));
    EXPECT_EQ(g.size.height(), g.rows.back().top + g.rows.back().height);
}

TEST(GridLayout, ColumnsAreSharedByEveryGroupAndRowsFitTheirTallestCard) {
    // A landscape page in the second group widens column 0 for both groups.
    GridGroup wide = group(1, "b.pdf", 1, {0}, {792, 612});
    const GridLayout g =
        layout_grid({group(0, "a.pdf", 2, {0, 1}), wide}, fixed_metrics());
    ASSERT_EQ(g.cards.size(), 3u);
    EXPECT_EQ(g.cards[0].frame.left(), g.cards[2].frame.left());
    // The landscape frame is 222 + 12 = 234 px wide, so column 1 starts 246 px after column 0,
    // even in the first group, whose own card there is only 184 px wide.
    EXPECT_EQ(g.cards[1].frame.left(),
              g.cards[2].frame.left() + g.cards[2].frame.width() + 2 * CARD_PAD)
        << "column 1 starts after the widest card of column 0";
    // Portrait cards are taller: their row is taller than the landscape one's.
    EXPECT_GT(g.rows[1].height, g.rows[3].height);
}

TEST(GridLayout, GroupsWithoutPagesAndEmptyGrids) {
    const GridLayout none = layout_grid({}, fixed_metrics());
    EXPECT_TRUE(none.empty());
    // The pair (0, 0) stands for no cards, whether the grid is empty or the band holds none.
    EXPECT_EQ(none.cards_between(0, 1000), std::make_pair(0, 0));
    // The first group has three pages in its source but keeps none, so it gets neither a heading
    // nor a row.
    const GridLayout g = layout_grid({group(0, "a.pdf", 3, {}), group(1, "b.pdf", 1, {0})}, fixed_metrics());
    ASSERT_EQ(g.headings.size(), 1u);
    EXPECT_EQ(g.headings[0].text, QString("b.pdf (1/1)"));
    EXPECT_EQ(g.headings[0].rect.top(), 5) << "the first group shown is the first heading";
}

TEST(GridLayout, CardsBetweenHeightsFindOnlyTheRowsThere) {
    std::vector<int> pages(23);
    for (int i = 0; i < 23; ++i)
        pages[static_cast<std::size_t>(i)] = i;
    // 23 pages fill four rows of five and one of three; with the 3 cards of the second group that
    // makes 26.
    const GridLayout g = layout_grid({group(0, "a.pdf", 23, pages), group(1, "b.pdf", 3, {0, 1, 2})},
                                     fixed_metrics());
    const int row_height = g.rows[1].height;
    const int first_cards = g.rows[1].top;
    // The band's end is not part of it: it stops exactly where the first card row begins and so
    // finds no card.
    EXPECT_EQ(g.cards_between(0, first_cards), std::make_pair(0, 0)) << "the heading alone";
    // A single pixel inside a row is enough to return all five of its cards.
    EXPECT_EQ(g.cards_between(first_cards, first_cards + 1), std::make_pair(0, 5));
    // Exactly the height of the second card row gives cards 5 to 9, without the rows that touch it
    // above and below.
    EXPECT_EQ(g.cards_between(first_cards + row_height, first_cards + 2 * row_height), std::make_pair(5, 10));
    EXPECT_EQ(g.cards_between(0, g.size.height()), std::make_pair(0, 26));
    EXPECT_EQ(g.cards_between(g.size.height(), g.size.height() + 100), std::make_pair(0, 0));
    EXPECT_EQ(g.headings_between(0, g.size.height()), std::make_pair(0, 2));
    EXPECT_EQ(g.headings_between(first_cards, first_cards + 1), std::make_pair(0, 0));
}

TEST(GridLayout, ColumnsFitTheWidthTheViewHas) {
    // A letter card is 172 + 2 x 5 + 2 x 1 = 184 px wide, 196 px with its cell.
    std::vector<int> seven{0, 1, 2, 3, 4, 5, 6};
    const std::vector<GridGroup> letters{group(0, "a.pdf", 7, seven)};
    // A landscape page among portrait ones widens only its own column.
    const std::vector<GridGroup> mixed{group(0, "a.pdf", 2, {0, 1}),
                                       group(1, "wide.pdf", 1, {0}, {792, 612})};
    // With two or more columns the mixed grid needs 246 + 196 = 442 px, since the further columns
    // stay empty and add nothing. Five columns therefore fit at 442, while at 441 only a single
    // column does: the count drops from 5 straight to 1.
    const int wide_cell = 222 + 2 * THUMB_PAD + 2 * CARD_BORDER + 2 * CARD_PAD;  // 246
    struct Case {
        const char* name;
        const std::vector<GridGroup>* groups;
        int width;
        int columns;
    } const cases[] = {
        {"five fit exactly", &letters, 5 * 196, 5},
        {"one pixel short of five", &letters, 5 * 196 - 1, 4},
        {"the Modify tab at 1300 x 850", &letters, 820, 4},
        {"three", &letters, 3 * 196 + 100, 3},
        {"one exactly", &letters, 196, 1},
        {"less than one card: still one", &letters, 10, 1},
        {"no room at all", &letters, 0, 1},
        {"mixed, all in column 0 but a.pdf's second", &mixed, wide_cell + 196, 5},
        {"mixed, one short", &mixed, wide_cell + 195, 1},
        {"no groups", nullptr, 500, 5},
    };
    const std::vector<GridGroup> none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GridGroup>& groups = c.groups ? *c.groups : none;
        const int columns = fitting_columns(groups, fixed_metrics(), c.width);
        EXPECT_EQ(columns, c.columns);
        // The case without room has width 0; the layout is given at least 1 px.
        const GridLayout g = layout_grid(groups, fixed_metrics(), columns, std::max(1, c.width));
        EXPECT_EQ(g.columns, columns);
        // Below 196 px not even one letter card fits, so the grid may be wider than the view
        // there.
        if (c.width >= 196 && !groups.empty()) {
            EXPECT_LE(g.size.width(), c.width) << "no horizontal scrolling where a column fits";
        }
        for (const GridCard& card : g.cards) {
            EXPECT_LT(card.column, columns);
            // The position counts within the card's own group: the page of wide.pdf is the third
            // card of the grid but position 0 in its group, hence column 0.
            EXPECT_EQ(card.column, card.position % columns);
        }
    }
}

TEST(GridLayout, FewerColumnsMakeMoreRowsOfTheSameCards) {
    std::vector<int> seven{0, 1, 2, 3, 4, 5, 6};
    const GridLayout five = layout_grid({group(0, "a.pdf", 7, seven)}, fixed_metrics(), 5);
    const GridLayout three = layout_grid({group(0, "a.pdf", 7, seven)}, fixed_metrics(), 3);
    ASSERT_EQ(five.cards.size(), 7u);
    ASSERT_EQ(three.cards.size(), 7u);
    // Seven cards make two rows of five columns, or three rows of three, besides the heading's
    // row.
    EXPECT_EQ(five.rows.size(), 1u + 2u);
    EXPECT_EQ(three.rows.size(), 1u + 3u);
    // The last card, index 6, is alone on the third card row: 6 / 3 = 2 and 6 % 3 = 0.
    EXPECT_EQ(three.cards[6].row, 1 + 2);
    EXPECT_EQ(three.cards[6].column, 0);
    EXPECT_EQ(three.cards[3].frame.left(), three.cards[0].frame.left());
    EXPECT_EQ(three.size.width(), 3 * 196);
    // Fewer columns move the cards but do not rescale the thumbnails.
    EXPECT_EQ(three.cards[6].thumb.size(), five.cards[6].thumb.size());
}

TEST(GridLayout, ALongHeadingIsCutToTheWidthNotTheGridWidened) {
    const QString name = QString(80, 'x') + ".pdf";  // 10 px a character: ~900 px of heading
    const GridGroup g = group(0, name, 1, {0});
    const GridLayout unlimited = layout_grid({g}, fixed_metrics());
    // The heading is 90 characters long with its " (1/1)", so 900 px, while the only card needs
    // 196.
    EXPECT_GT(unlimited.size.width(), 600) << "without a width the heading sets the grid's width";
    const GridLayout cut = layout_grid({g}, fixed_metrics(), 5, 600);
    // At 600 px the card fits easily, so only the heading could have pushed the grid wider.
    EXPECT_EQ(cut.size.width(), 600);
    EXPECT_EQ(cut.headings[0].rect.width(), 600 - 2 * HEADING_PAD_X);
    EXPECT_EQ(cut.headings[0].text, g.heading) << "the text is kept whole; the painting cuts it";
}

}  // namespace
}  // namespace korvane
