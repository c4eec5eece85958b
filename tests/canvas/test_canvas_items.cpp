// Canvas items: identifiers, stacking, tags, boxes, overlap queries,
// options, coordinates, text sizes, scrolling and embedded widgets.
#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using korvane::BBox;
using korvane::Canvas;
using korvane::CanvasFont;
using korvane::ItemId;
using korvane::ShapeStyle;
using korvane::TextAnchor;

namespace {

// Exercises the items of a canvas through its public calls and checks them in two ways: by queries
// such as bbox, coords and find_overlapping, and by the pixels the viewport shows. Items are
// addressed by an identifier or by tags, and creation order sets the stacking from bottom to top.
// Each test gets a fresh canvas of 800 x 600 on white, so identifiers start again at one and a
// white pixel means that nothing was drawn there. The last tests cover scrolling, embedded widgets
// and clearing large numbers of items.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = std::make_unique<Canvas>();
        canvas->resize(800, 600);
        // Several tests compare uncovered pixels with white, so the background must be fixed.
        canvas->set_background("white");
        canvas->show();
        // Pixels are read from the shown widget, so it has to be on screen before a test begins.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    }

    // Shorthand for a solid rectangle. The defaults leave tests to name just the option they are
    // about.
    ItemId rect(double x0, double y0, double x1, double y1, const QString& fill = "#FF0000",
                const QString& outline = "", double width = 1, const QStringList& tags = {}) {
        return canvas->create_rectangle({x0, y0}, {x1, y1}, ShapeStyle{fill, outline, width, false},
                                        tags);
    }

    // What the viewport shows at a window position.
    QColor shown(int x, int y) { return canvas->viewport()->grab().toImage().pixelColor(x, y); }

    std::unique_ptr<Canvas> canvas;
};

TEST_F(CanvasTest, IdentifiersStartAtOneAndAreNeverReused) {
    EXPECT_EQ(rect(0, 0, 10, 10), 1);
    EXPECT_EQ(rect(0, 0, 10, 10), 2);
    canvas->delete_item(2);
    EXPECT_FALSE(canvas->exists(2));
    // Identifier 2 is free again but is not handed out, so a caller holding a stale identifier
    // cannot reach a newer item by mistake.
    EXPECT_EQ(rect(0, 0, 10, 10), 3);
    canvas->delete_all();
    EXPECT_EQ(canvas->item_count(), 0);
    EXPECT_FALSE(canvas->exists(1));
    // Clearing the canvas does not restart the numbering either: 1 to 3 are used up, so this is 4.
    EXPECT_EQ(rect(0, 0, 10, 10), 4);
    EXPECT_TRUE(canvas->exists(4));
    EXPECT_EQ(canvas->item_count(), 1);
}

TEST_F(CanvasTest, LaterItemsLieAboveEarlierOnes) {
    const ItemId red = rect(10, 10, 60, 60, "#FF0000");
    const ItemId blue = rect(30, 30, 80, 80, "#0000FF");
    // The result runs from the bottom item to the top one, so the last element is what the user
    // sees at that spot.
    EXPECT_EQ(canvas->find_overlapping(40, 40, 41, 41), (std::vector<ItemId>{red, blue}));
    // (45, 45) lies in the shared area from 30 to 60, where the later item covers the earlier one.
    EXPECT_EQ(shown(45, 45), QColor(Qt::blue));

    canvas->delete_all();
    // The same two boxes in the opposite sequence, which shows that creation order decides and not
    // position or colour.
    rect(30, 30, 80, 80, "#0000FF");
    rect(10, 10, 60, 60, "#FF0000");
    EXPECT_EQ(shown(45, 45), QColor(Qt::red));
}

TEST_F(CanvasTest, ItemThatBecomesVisibleKeepsItsStackingPlace) {
    // An invisible box filled after a later item was drawn over it stays
    // below that item.
    const ItemId word = rect(10, 10, 60, 60, "");
    rect(30, 30, 80, 80, "#FF0000");
    EXPECT_EQ(shown(20, 20), QColor(Qt::white));
    canvas->set_fill(word, "#0000FF");
    // (20, 20) lies in the first box alone, while (45, 45) lies in both. Blue here and red there
    // means the box became visible without rising to the top.
    EXPECT_EQ(shown(20, 20), QColor(Qt::blue));
    EXPECT_EQ(shown(45, 45), QColor(Qt::red));
    canvas->set_fill(word, "");
    EXPECT_EQ(shown(20, 20), QColor(Qt::white));
}

TEST_F(CanvasTest, ReplacedItemTakesTheOldOnesPlaceAndIdentifier) {
    // A page drawn as a grey box, an object over it, the next page over both.
    const ItemId page = rect(10, 10, 60, 60, "#808080", "", 1, {"page_0"});
    // Reaches over the page but not over the next one, so each stacking pair can be probed at its
    // own point.
    const ItemId object = rect(20, 20, 40, 40, "#00FF00", "", 1, {"annot_A"});
    const ItemId next = rect(50, 10, 100, 60, "#FF0000", "", 1, {"page_1"});

    QImage blue(50, 50, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // A new image starts on top of the others under its own identifier. The replace call then
    // moves it down and gives it the page's identifier.
    const ItemId image = canvas->create_image({10, 10}, blue, {"page_0", "image"});
    canvas->replace(page, image);

    EXPECT_TRUE(canvas->exists(page));
    // The image's own identifier ends with the exchange, so the caller must go on with the page's.
    EXPECT_FALSE(canvas->exists(image));
    // Three, not four: the old box is gone and the image has taken its slot.
    EXPECT_EQ(canvas->item_count(), 3);
    // Two numbers, as for an image, where the box had four. Geometry and tags come from the new
    // item; place and identifier come from the old one.
    EXPECT_EQ(canvas->coords(page), (std::vector<double>{10, 10}));
    EXPECT_EQ(canvas->tags_of(page), (QStringList{"page_0", "image"}));
    EXPECT_EQ(canvas->items_with_tag("page_0"), (std::vector<ItemId>{page}));
    EXPECT_EQ(canvas->items_with_tag("image"), (std::vector<ItemId>{page}));
    // Still under the object and the next page, on screen and in queries.
    EXPECT_EQ(shown(15, 15), QColor(Qt::blue));
    EXPECT_EQ(shown(30, 30), QColor(Qt::green));
    // The page covers x from 10 to 60 and the next one starts at 50, so x = 55 shows which of them
    // is on top.
    EXPECT_EQ(shown(55, 30), QColor(Qt::red));
    // The probe from x 30 to 55 touches all three, and the replaced page still comes first.
    EXPECT_EQ(canvas->find_overlapping(30, 30, 55, 31), (std::vector<ItemId>{page, object, next}));

    // And back to a box; an item created afterwards still lies on top.
    canvas->replace(page, rect(10, 10, 60, 60, "#FFFF00", "", 1, {"page_0"}));
    EXPECT_EQ(shown(15, 15), QColor(Qt::yellow));
    EXPECT_TRUE(canvas->items_with_tag("image").empty());
    const ItemId top = rect(0, 0, 100, 100, "#000000");
    // Numbering went on through both exchanges, so a new item still gets a higher identifier than
    // older ones.
    EXPECT_GT(top, next);
    EXPECT_EQ(shown(15, 15), QColor(Qt::black));

    // Stale or missing identifiers change nothing.
    canvas->replace(page, image);
    // There is no item 12345 to replace, so the item given as the new one must stay as it is. It
    // is the fourth in the count below.
    canvas->replace(12345, top);
    EXPECT_EQ(canvas->item_count(), 4);
    EXPECT_EQ(canvas->items_with_tag("page_0"), (std::vector<ItemId>{page}));
}

TEST_F(CanvasTest, TagsAreListedAndDeletedTogether) {
    const ItemId a = rect(0, 0, 10, 10, "#000", "", 1, {"movable", "annot_A", "page_0_annot"});
    const ItemId b = rect(0, 0, 10, 10, "#000", "", 1, {"movable", "annot_B", "annot_B"});
    const ItemId c = rect(0, 0, 10, 10, "#000", "", 1, {"selection"});

    EXPECT_EQ(canvas->tags_of(a), (QStringList{"movable", "annot_A", "page_0_annot"}));
    // The tag was given twice but is kept once, in the order of first use.
    EXPECT_EQ(canvas->tags_of(b), (QStringList{"movable", "annot_B"}));
    EXPECT_EQ(canvas->items_with_tag("movable"), (std::vector<ItemId>{a, b}));
    EXPECT_TRUE(canvas->items_with_tag("nothing").empty());
    // The tag "all" matches each item on the canvas although none of them carries it.
    EXPECT_EQ(canvas->items_with_tag("all"), (std::vector<ItemId>{a, b, c}));

    canvas->delete_tag("annot_A");
    EXPECT_FALSE(canvas->exists(a));
    EXPECT_EQ(canvas->items_with_tag("movable"), (std::vector<ItemId>{b}));
    // Deleting by one tag must also clear the item from the lists of its other tags, or those
    // would return a dead identifier.
    EXPECT_TRUE(canvas->items_with_tag("page_0_annot").empty());

    canvas->delete_item(b);
    EXPECT_TRUE(canvas->items_with_tag("movable").empty());
    EXPECT_EQ(canvas->items_with_tag("selection"), (std::vector<ItemId>{c}));
    // An unknown identifier gives an empty list instead of an error.
    EXPECT_TRUE(canvas->tags_of(b).isEmpty());
    EXPECT_EQ(canvas->item_count(), 1);
}

TEST_F(CanvasTest, ManyDeletionsKeepLookupsRight) {
    // Enough deletions to make the canvas compact its tables.
    std::vector<ItemId> kept;
    for (int i = 0; i < 2000; ++i) {
        // Multiples of three are kept, which is 667 of the 2000 items. The 1333 others are mixed
        // in between them.
        const ItemId id = rect(i, 0, i + 1, 1, "", "", 1, {i % 3 ? "gone" : "kept"});
        if (i % 3 == 0)
            kept.push_back(id);
    }
    canvas->delete_tag("gone");
    EXPECT_EQ(canvas->items_with_tag("kept"), kept);
    EXPECT_EQ(canvas->item_count(), int(kept.size()));
    // The eleventh kept item was made at i = 30, so its box runs from x 30 to 31. A lookup that
    // slipped while the tables were compacted would return another box.
    EXPECT_EQ(canvas->coords(kept[10]), (std::vector<double>{30, 0, 31, 1}));
    // A probe without width or height still finds the item around it.
    EXPECT_EQ(canvas->find_overlapping(30.5, 0.5, 30.5, 0.5), (std::vector<ItemId>{kept[10]}));
    // Compacting does not give freed identifiers out again.
    EXPECT_EQ(rect(0, 0, 1, 1), 2001);
}

TEST_F(CanvasTest, BoundingBoxEnclosesEveryItemOfTheTagInWholePixels) {
    rect(10, 10, 20, 20, "#000", "", 1, {"annot_X"});
    rect(30.2, 5.5, 40.7, 15, "#000", "", 1, {"annot_X"});
    rect(500, 500, 600, 600, "#000", "", 1, {"other"});
    // Left and top round down, right and bottom round up: 5.5 becomes 5 and 40.7 becomes 41. The
    // far item with another tag has no influence.
    EXPECT_EQ(canvas->bbox("annot_X"), (BBox{10, 5, 41, 20}));
    EXPECT_EQ(canvas->bbox("missing"), std::nullopt);
    canvas->delete_tag("annot_X");
    EXPECT_EQ(canvas->bbox("annot_X"), std::nullopt);
    // An unknown identifier gives no box, just like a tag without items.
    EXPECT_EQ(canvas->bbox(9999), std::nullopt);
}

TEST_F(CanvasTest, BoundingBoxIncludesTheOutline) {
    struct Case {
        const char* name;
        // A function rather than a finished item, because each shape is created in the loop, when
        // its case is due.
        std::function<ItemId()> make;
        // An outline adds half its width on each side before rounding outwards. Width 4 turns 10
        // to 20 into 8 to 22. Width 0 counts as 1, so 9.5 to 20.5 becomes 9 to 21.
        BBox expected;
    };
    const Case cases[] = {
        {"no outline", [&] { return rect(10, 10, 20, 20, "#000", ""); }, {10, 10, 20, 20}},
        {"neither fill nor outline",
         [&] { return rect(10.5, 10, 20, 20.5, "", ""); },
         {10, 10, 20, 21}},
        {"width 0 is one pixel",
         [&] { return rect(10, 10, 20, 20, "", "#000", 0); },
         {9, 9, 21, 21}},
        {"width 4", [&] { return rect(10, 10, 20, 20, "", "#000", 4); }, {8, 8, 22, 22}},
        {"oval width 2",
         [&] {
             return canvas->create_oval({10, 10}, {20, 30}, ShapeStyle{"", "#000", 2, false}, {});
         },
         {9, 9, 21, 31}},
        {"turned square",
         [&] {
             // Its corners lie at the middle of each side of the box, so the box comes from the
             // extreme points and not from the first and last ones.
             return canvas->create_polygon({{50, 40}, {60, 50}, {50, 60}, {40, 50}},
                                           ShapeStyle{"#000", "", 1, false}, {});
         },
         {40, 40, 60, 60}},
        {"horizontal line width 4",
         [&] {
             // Half of width 4 is added above and below, giving y 48 to 52. The ends are not
             // extended, so x stays at 10 to 110.
             return canvas->create_line({10, 50}, {110, 50}, "#000", 4, {});
         },
         {10, 48, 110, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier shapes stay on the canvas, which does no harm because the box is asked for by
        // identifier.
        EXPECT_EQ(canvas->bbox(c.make()), c.expected);
    }
}

TEST_F(CanvasTest, FindOverlappingFollowsFillOutlineAndKind) {
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const CanvasFont font{"DejaVu Sans", 20, "normal"};
    struct Case {
        const char* name;
        std::function<ItemId()> make;
        // Given as left, top, width and height: {149, 149, 2, 2} covers 149 to 151.
        QRectF probe;
        bool found;
    };
    const Case cases[] = {
        {"filled rectangle, inside",
         [&] { return rect(100, 100, 200, 200, "#000"); },
         {149, 149, 2, 2},
         true},
        {"filled rectangle, beside",
         [&] { return rect(100, 100, 200, 200, "#000"); },
         {95, 95, 3, 3},
         false},
        {"outline only, inside",
         [&] { return rect(100, 100, 200, 200, "", "#000"); },
         {149, 149, 2, 2},
         false},
        {"outline only, on the edge",
         [&] { return rect(100, 100, 200, 200, "", "#000"); },
         {99, 149, 2, 2},
         true},
        {"neither, inside",
         [&] { return rect(100, 100, 200, 200, "", ""); },
         {149, 149, 2, 2},
         true},
        {"neither, touching the corner",
         [&] { return rect(100, 100, 200, 200, "", ""); },
         {98, 98, 2, 2},
         true},
        {"filled oval, corner of its box",
         [&] {
             // The circle has its centre at (150, 150) and radius 50. Even the nearest probe
             // corner, (103, 103), is about 66 away, so sharing the box is not enough.
             return canvas->create_oval({100, 100}, {200, 200}, ShapeStyle{"#000", "", 1, false},
                                        {});
         },
         {101, 101, 2, 2},
         false},
        {"filled oval, inside",
         [&] {
             return canvas->create_oval({100, 100}, {200, 200}, ShapeStyle{"#000", "", 1, false},
                                        {});
         },
         {149, 149, 2, 2},
         true},
        {"oval outline, inside",
         [&] {
             // An outline without a fill is hollow for queries, so the centre does not count as a
             // hit.
             return canvas->create_oval({100, 100}, {200, 200}, ShapeStyle{"", "#000", 1, false},
                                        {});
         },
         {149, 149, 2, 2},
         false},
        {"oval outline, on it",
         [&] {
             // The circle passes through (100, 150), the middle of the probe's area.
             return canvas->create_oval({100, 100}, {200, 200}, ShapeStyle{"", "#000", 1, false},
                                        {});
         },
         {99, 149, 2, 2},
         true},
        {"filled triangle, inside",
         [&] {
             return canvas->create_polygon({{150, 100}, {100, 200}, {200, 200}},
                                           ShapeStyle{"#000", "", 1, false}, {});
         },
         {149, 179, 2, 2},
         true},
        {"filled triangle, top corner of its box",
         [&] {
             // At y = 103 the left edge of the triangle is at x = 148.5, far to the right of the
             // probe, which ends at 103.
             return canvas->create_polygon({{150, 100}, {100, 200}, {200, 200}},
                                           ShapeStyle{"#000", "", 1, false}, {});
         },
         {101, 101, 2, 2},
         false},
        {"triangle outline, inside",
         [&] {
             return canvas->create_polygon({{150, 100}, {100, 200}, {200, 200}},
                                           ShapeStyle{"", "#000", 1, false}, {});
         },
         {149, 179, 2, 2},
         false},
        {"triangle outline, on the base",
         [&] {
             // The base lies at y = 200 and the probe spans 199 to 201, so it meets the outline.
             return canvas->create_polygon({{150, 100}, {100, 200}, {200, 200}},
                                           ShapeStyle{"", "#000", 1, false}, {});
         },
         {149, 199, 2, 2},
         true},
        {"line, on it",
         [&] {
             return canvas->create_line({100, 100}, {200, 200}, "#000", 1, {});
         },
         {149, 149, 2, 2},
         true},
        {"line, off it inside its box",
         [&] {
             // Where the probe sits, around x = 150, the line is at y = 150, well below the
             // probe's 110 to 112.
             return canvas->create_line({100, 100}, {200, 200}, "#000", 1, {});
         },
         {149, 110, 2, 2},
         false},
        {"thick line, near it",
         [&] {
             // Width 10 reaches 5 to each side, so the line covers y 95 to 105 and takes in the
             // probe at 103 to 104.
             return canvas->create_line({100, 100}, {200, 100}, "#000", 10, {});
         },
         {149, 103, 1, 1},
         true},
        {"image, inside",
         [&] {
             return canvas->create_image({100, 100}, picture, {});
         },
         {149, 149, 2, 2},
         true},
        {"stretched image, inside the stretched box",
         [&] {
             // Stretched to 300 wide, the image reaches x = 400. At its own width of 100 it would
             // end at 200 and miss the probe at 349.
             return canvas->create_image({100, 100}, picture, {}, QSizeF(300, 50));
         },
         {349, 120, 2, 2},
         true},
        {"text, inside its box",
         [&] {
             return canvas->create_text({100, 100}, "Hello", "#000", font, TextAnchor::TopLeft, {});
         },
         {101, 101, 2, 2},
         true},
        {"text, above its box",
         [&] {
             // The probe ends at y = 92, above the text box, which starts at its anchor height of
             // 100.
             return canvas->create_text({100, 100}, "Hello", "#000", font, TextAnchor::TopLeft, {});
         },
         {101, 90, 2, 2},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first makes the expected answer either this one item or nothing.
        canvas->delete_all();
        const ItemId id = c.make();
        const QRectF& p = c.probe;
        // The query takes two corners, so the probe's width and height are turned into right and
        // bottom here.
        const auto found = canvas->find_overlapping(p.left(), p.top(), p.right(), p.bottom());
        EXPECT_EQ(found, c.found ? std::vector<ItemId>{id} : std::vector<ItemId>{});
    }
}

TEST_F(CanvasTest, ItemOptionsReadBack) {
    const ItemId box = rect(10, 10, 50, 50, "", "#888", 1, {"selectable_word"});
    EXPECT_EQ(canvas->item_fill(box), "");
    // Colours read back as the text that was passed in: "#888" is not expanded to six digits.
    EXPECT_EQ(canvas->item_outline(box), "#888");
    EXPECT_EQ(canvas->item_stipple(box), "");

    canvas->set_fill(box, "#0078D7", "gray50");
    EXPECT_EQ(canvas->item_fill(box), "#0078D7");
    EXPECT_EQ(canvas->item_stipple(box), "gray50");

    canvas->set_fill_for_tag("selectable_word", "");
    canvas->set_outline_for_tag("selectable_word", "");
    EXPECT_EQ(canvas->item_fill(box), "");
    EXPECT_EQ(canvas->item_outline(box), "");
    // Setting a fill without naming a pattern also removes the earlier one, so a half-tone does
    // not linger into the next fill.
    EXPECT_EQ(canvas->item_stipple(box), "");

    canvas->set_outline(box, "black");
    EXPECT_EQ(canvas->item_outline(box), "black");

    const ItemId line = canvas->create_line({0, 0}, {10, 10}, "#123456", 2, {});
    // Lines and texts have a single colour, which is reported as their fill.
    EXPECT_EQ(canvas->item_fill(line), "#123456");
    const ItemId text =
        canvas->create_text({0, 0}, "x", "#654321", CanvasFont{}, TextAnchor::TopLeft, {});
    EXPECT_EQ(canvas->item_fill(text), "#654321");
    EXPECT_EQ(canvas->item_fill(12345), "");
}

TEST_F(CanvasTest, HalfToneFillShowsEveryOtherPixel) {
    const ItemId box = rect(10, 10, 60, 60, "");
    canvas->set_fill(box, "#0000FF", "gray50");
    const QImage shot = canvas->viewport()->grab().toImage();
    int blue = 0, white = 0;
    // Samples a block of 10 x 10 well inside the box, so its edges cannot disturb the count.
    for (int y = 20; y < 30; ++y)
        for (int x = 20; x < 30; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A comparison adds 1 when it holds, so this counts pixels of the exact colour. A
            // blended half-transparent fill would leave both counts at zero.
            blue += c == QColor(Qt::blue);
            white += c == QColor(Qt::white);
        }
    EXPECT_EQ(blue, 50);
    EXPECT_EQ(white, 50);
    // Neighbours in one row must differ. Whole rows in alternating colours would also give 50 and
    // 50.
    EXPECT_NE(shot.pixelColor(20, 20), shot.pixelColor(21, 20));
}

TEST_F(CanvasTest, ColoursAcceptShortHexAndNames) {
    rect(10, 10, 40, 40, "#888");
    rect(50, 10, 80, 40, "black");
    rect(90, 10, 120, 40, "", "");
    // Each short digit is doubled, so "#888" is 0x88 in all three channels.
    EXPECT_EQ(shown(25, 25), QColor(0x88, 0x88, 0x88));
    EXPECT_EQ(shown(65, 25), QColor(Qt::black));
    EXPECT_EQ(shown(105, 25), QColor(Qt::white));
}

TEST_F(CanvasTest, AnImageForADenseScreenCoversItsSizeDividedByItsRatio) {
    // 200 x 100 pixels at a ratio of 2: 100 x 50 canvas pixels, drawn whole.
    QImage dense(200, 100, QImage::Format_RGB32);
    dense.fill(Qt::blue);
    // The ratio belongs to the image itself, and the canvas takes the size to draw from it: 200 /
    // 2 by 100 / 2.
    dense.setDevicePixelRatio(2.0);
    const ItemId i = canvas->create_image({10, 20}, dense, {});
    EXPECT_EQ(canvas->bbox(i), (BBox{10, 20, 110, 70}));
    EXPECT_EQ(shown(60, 45), QColor(Qt::blue));
    // The last pixel inside the box, which ends before x 110 and y 70. It is blue only if the
    // image fills its whole size.
    EXPECT_EQ(shown(109, 69), QColor(Qt::blue));
    EXPECT_EQ(shown(112, 45), QColor(Qt::white)) << "not drawn at twice its size";
    EXPECT_EQ(shown(60, 72), QColor(Qt::white));
}

TEST_F(CanvasTest, CoordinatesAreKeptAsCreated) {
    // The corners are given in reverse on purpose, to show that they are stored unsorted.
    const ItemId r = rect(50, 40, 10, 20);
    const ItemId p = canvas->create_polygon({{1, 2}, {3, 4}, {5, 6}}, ShapeStyle{}, {});
    const ItemId l = canvas->create_line({7, 8}, {9, 10}, "#000", 1, {});
    const ItemId t =
        canvas->create_text({11, 12}, "centred", "#000", CanvasFont{}, TextAnchor::Center, {});
    // Left unfilled, since the test reads positions and no pixels.
    QImage picture(4, 4, QImage::Format_RGB32);
    const ItemId i = canvas->create_image({13, 14}, picture, {});
    EXPECT_EQ(canvas->coords(r), (std::vector<double>{50, 40, 10, 20}));
    EXPECT_EQ(canvas->coords(p), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(canvas->coords(l), (std::vector<double>{7, 8, 9, 10}));
    // The anchor is returned even for centred text, whose box begins further left and higher up.
    EXPECT_EQ(canvas->coords(t), (std::vector<double>{11, 12}));
    EXPECT_EQ(canvas->coords(i), (std::vector<double>{13, 14}));
    EXPECT_TRUE(canvas->coords(999).empty());
    // The box of reversed corners is still the box between them.
    EXPECT_EQ(canvas->bbox(r), (BBox{10, 20, 50, 40}));
}

TEST_F(CanvasTest, TextSizeIsInCanvasPixels) {
    for (const char* style : {"normal", "bold", "italic"}) {
        SCOPED_TRACE(style);
        canvas->delete_all();
        const ItemId t =
            canvas->create_text({100, 200}, "Hg", "#000", CanvasFont{"DejaVu Sans", 40, style},
                                TextAnchor::TopLeft, {});
        QFont f("DejaVu Sans");
        f.setPixelSize(40);
        // The height is measured for the normal style and used for all three, so bold and italic
        // must stay within a pixel of it.
        const double expected = QFontMetricsF(f).height();
        const auto box = canvas->bbox(t);
        ASSERT_TRUE(box);
        // With a top-left anchor the box starts exactly at the given point.
        EXPECT_EQ(box->x1, 100);
        EXPECT_EQ(box->y1, 200);
        // Whatever the logical DPI: a point-size font would be 4/3 taller at 96 DPI.
        EXPECT_NEAR(box->y2 - box->y1, expected, 1.0);
        // The line height includes room above and below the letters, so it exceeds the font size
        // of 40.
        EXPECT_GT(box->y2 - box->y1, 40);
    }
}

TEST_F(CanvasTest, CentredTextIsCentredOnThePoint) {
    const ItemId t =
        canvas->create_text({300, 200}, "Centre", "#000", CanvasFont{"DejaVu Sans", 30, "normal"},
                            TextAnchor::Center, {});
    const auto box = canvas->bbox(t);
    ASSERT_TRUE(box);
    // The box is rounded to whole pixels on each side, which can shift its middle slightly, hence
    // the tolerance of one.
    EXPECT_NEAR((box->x1 + box->x2) / 2.0, 300, 1.0);
    EXPECT_NEAR((box->y1 + box->y2) / 2.0, 200, 1.0);
    // Rules out an empty box, which would pass both centring checks above.
    EXPECT_GT(box->x2 - box->x1, 60);
}

TEST_F(CanvasTest, TextOfNoSizeIsAnItemThatDrawsNothing) {
    for (int size : {0, -4}) {
        SCOPED_TRACE(size);
        canvas->delete_all();
        const ItemId t = canvas->create_text({100, 100}, "Invisible", "#000",
                                             CanvasFont{"DejaVu Sans", size, "bold"},
                                             TextAnchor::TopLeft, {"movable"});
        EXPECT_TRUE(canvas->exists(t));
        // The box shrinks to the anchor point instead of being absent, so the item can still be
        // found by tag and measured.
        EXPECT_EQ(canvas->bbox("movable"), (BBox{100, 100, 100, 100}));
        EXPECT_EQ(shown(100, 100), QColor(Qt::white));
    }
}

TEST_F(CanvasTest, StretchedImageFillsItsDisplayBox) {
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const ItemId i = canvas->create_image({20, 30}, picture, {}, QSizeF(200, 100));
    EXPECT_EQ(canvas->bbox(i), (BBox{20, 30, 220, 130}));
    // (200, 120) is far outside the picture's own 10 x 10 pixels, so it is red only if the pixels
    // were really stretched, not just the box.
    EXPECT_EQ(shown(200, 120), QColor(Qt::red));
    EXPECT_EQ(shown(225, 120), QColor(Qt::white));
}

TEST_F(CanvasTest, ScrollRegionAndWindowToCanvas) {
    canvas->set_scroll_region(3000, 5000);
    EXPECT_EQ(canvas->scroll_region(), QRectF(0, 0, 3000, 5000));
    EXPECT_EQ(canvas->canvasx(0), 0);
    EXPECT_EQ(canvas->canvasy(0), 0);

    QSignalSpy spy(canvas.get(), &Canvas::scrolled);
    canvas->verticalScrollBar()->setValue(1000);
    canvas->horizontalScrollBar()->setValue(200);
    // One signal for each scroll bar moved; setting both does not merge them.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(canvas->canvasy(0), 1000);
    // The scroll offset is added without rounding, so fractions survive: 1000 + 10.5.
    EXPECT_EQ(canvas->canvasy(10.5), 1010.5);
    EXPECT_EQ(canvas->canvasx(15), 215);
    EXPECT_LE(canvas->canvas_width(), 800);
    // The vertical scroll bar takes some of the 800 pixels. The range allows for its width, which
    // depends on the style.
    EXPECT_GT(canvas->canvas_width(), 700);
    EXPECT_EQ(canvas->canvas_width(), canvas->viewport()->width());
    EXPECT_EQ(canvas->canvas_height(), canvas->viewport()->height());
}

TEST_F(CanvasTest, SmallRegionSitsAtTheTopLeft) {
    canvas->set_scroll_region(100, 100);
    rect(0, 0, 10, 10, "#FF0000");
    // A graphics view centres a small scene by default. Here window and canvas positions must
    // agree at the origin instead.
    EXPECT_EQ(canvas->canvasx(0), 0);
    EXPECT_EQ(canvas->canvasy(0), 0);
    EXPECT_EQ(shown(2, 2), QColor(Qt::red));
    // The region fits, so no scroll bars take space and the full window size is available.
    EXPECT_EQ(canvas->canvas_width(), 800);
    EXPECT_EQ(canvas->canvas_height(), 600);
}

TEST_F(CanvasTest, CursorNames) {
    canvas->set_cursor_name("xterm");
    EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::IBeamCursor);
    canvas->set_cursor_name("");
    // The arrow shape alone could also come from a cursor set explicitly; this shows that the
    // viewport has none of its own.
    EXPECT_FALSE(canvas->viewport()->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CanvasTest, EmbeddedWidgetShowsScrollsAndGoesWithItsItem) {
    canvas->set_scroll_region(2000, 2000);
    // This pointer turns null when the widget is destroyed, which lets the test observe its end
    // without touching freed memory.
    QPointer<QLineEdit> edit = new QLineEdit("inline");
    const ItemId w = canvas->create_window({50, 60}, edit, {"edit_window"});
    EXPECT_TRUE(edit->isVisible());
    const auto box = canvas->bbox("edit_window");
    ASSERT_TRUE(box);
    // The corner is checked but not the size, since that depends on the style and font.
    EXPECT_EQ(box->x1, 50);
    EXPECT_EQ(box->y1, 60);
    EXPECT_EQ(canvas->coords(w), (std::vector<double>{50, 60}));
    EXPECT_EQ(canvas->find_overlapping(55, 65, 56, 66), (std::vector<ItemId>{w}));

    canvas->verticalScrollBar()->setValue(40);
    // Scrolling down by 40 moves the widget's corner from y 60 to y 20 in the window.
    EXPECT_EQ(canvas->mapFromScene(QPointF(50, 60)), QPoint(50, 20));

    canvas->delete_tag("edit_window");
    EXPECT_FALSE(canvas->exists(w));
    EXPECT_EQ(canvas->bbox("edit_window"), std::nullopt);
    // The widget is deleted later rather than at once. Delivering the deferred deletions here
    // avoids having to run an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(edit.isNull());
}

TEST_F(CanvasTest, EmbeddedWidgetMayClearTheCanvasFromItsOwnSignal) {
    // Return in the inline editor redraws, and the redraw clears the canvas
    // with the editor in it while its signal is still running.
    QPointer<QLineEdit> edit = new QLineEdit("typed");
    canvas->create_window({10, 10}, edit, {"edit_window"});
    // Both flags start at the opposite of what is expected, so the test also fails if the signal
    // never arrives.
    bool alive_in_signal = false;
    bool visible_in_signal = true;
    QObject::connect(edit, &QLineEdit::returnPressed, canvas.get(), [&] {
        // The editor is still inside its own key handling here. Destroying it now would leave Qt
        // returning into a dead object, so the canvas hides it and puts off the deletion.
        canvas->delete_all();
        rect(0, 0, 5, 5);
        // Gone from the canvas at once, but not destroyed under its own call.
        alive_in_signal = !edit.isNull();
        visible_in_signal = edit && edit->isVisible();
    });
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(alive_in_signal);
    EXPECT_FALSE(visible_in_signal);
    // The box drawn after clearing is the one item left; the editor's item went with the clear.
    EXPECT_EQ(canvas->item_count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(edit.isNull());
}

TEST_F(CanvasTest, ClearingManyItemsLeavesNothing) {
    // Lays boxes of 8 pixels on a grid of 10, a hundred to a row: item 1234 sits at x 340, y 120.
    for (int i = 0; i < 30000; ++i)
        rect(i % 100 * 10, i / 100 * 10, i % 100 * 10 + 8, i / 100 * 10 + 8, "", "", 1,
             {"selectable_word"});
    for (int i = 0; i < 3000; ++i)
        rect(i, 0, i + 5, 5, "#000", "", 1, {"movable"});
    EXPECT_EQ(canvas->item_count(), 33000);
    canvas->delete_all();
    EXPECT_EQ(canvas->item_count(), 0);
    // Asks the scene as well as the canvas's own count, so drawn objects left behind without an
    // identifier would be noticed.
    EXPECT_TRUE(canvas->scene()->items().isEmpty());
    EXPECT_TRUE(canvas->items_with_tag("selectable_word").empty());
    // Identifiers go on after 33000 even though the canvas is empty.
    EXPECT_EQ(rect(0, 0, 1, 1), 33001);
}

}  // namespace
