// Page/canvas conversion, point rotation, colour parsing and page layout.
#include "editor/annotation.h"
#include "editor/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace korvane {
namespace {

// Checks the calculations that place pages on a canvas, convert and rotate points, and read colour
// text. Most tests walk a table of cases, with SCOPED_TRACE telling which row failed.
// compute_layout returns the same PagePlacement type the coordinate conversions take, so a
// placement's x and y are the page's top-left corner on the canvas. hex_to_rgb and
// Color::from_text must agree on which text is a colour; bad text makes the first throw and the
// second return an empty optional.
TEST(Coordinates, PageToCanvasAndBack) {
    const PagePlacement pl{20, 862, 918, 1188};
    // The placement's corner is added after scaling by the zoom: 20 + 100 * 1.5 = 170 and 862 + 40
    // * 1.5 = 922.
    const PointF c = page_to_canvas(pl, 1.5, 100, 40);
    EXPECT_DOUBLE_EQ(c.x, 170);
    EXPECT_DOUBLE_EQ(c.y, 922);
    const PointF p = canvas_to_page(pl, 1.5, c.x, c.y);
    EXPECT_DOUBLE_EQ(p.x, 100);
    EXPECT_DOUBLE_EQ(p.y, 40);
    // A canvas point left of / above the page maps to negative page units.
    const PointF outside = canvas_to_page(pl, 2.0, 10, 852);
    // (10 - 20) / 2.0 and (852 - 862) / 2.0 both give -5; the result is not clamped to the page.
    EXPECT_DOUBLE_EQ(outside.x, -5);
    EXPECT_DOUBLE_EQ(outside.y, -5);
}

struct RotateCase {
    double px, py, cx, cy, deg, ex, ey;
};

TEST(RotatePoint, ClockwiseWithYDown) {
    const RotateCase cases[] = {
        {11, 5, 10, 5, 90, 10, 6},   // right of the centre moves below it
        {11, 5, 10, 5, -90, 10, 4},
        {11, 5, 10, 5, 180, 9, 5},
        {11, 5, 10, 5, 360, 11, 5},
        {3, 4, 0, 0, 0, 3, 4},
        {10, 0, 0, 0, 45, 10 / std::sqrt(2.0), 10 / std::sqrt(2.0)},
    };
    for (const RotateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.px << "," << c.py << ") by " << c.deg);
        const PointF r = rotate_point(c.px, c.py, c.cx, c.cy, c.deg);
        // The sine and cosine of a converted angle such as 90 degrees are not exact in floating
        // point, hence a tolerance instead of equality.
        EXPECT_NEAR(r.x, c.ex, 1e-12);
        EXPECT_NEAR(r.y, c.ey, 1e-12);
    }
}

struct ColorCase {
    const char* text;
    double r, g, b;
};

// Leading '#' characters may be absent or repeated, and six hex digits of either case must remain.
// Each pair is divided by 255, so 0x66 = 102 gives 0.4.
TEST(HexToRgb, ValidColours) {
    const ColorCase cases[] = {
        {"#666666", 0.4, 0.4, 0.4},
        {"#FF0000", 1, 0, 0},
        {"#ff0000", 1, 0, 0},
        {"##ff0000", 1, 0, 0},
        {"###0000FF", 0, 0, 1},
        {"00ff00", 0, 1, 0},
        {"#AbCdEf", 0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0},
        {"#000000", 0, 0, 0},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto rgb = hex_to_rgb(c.text);
        EXPECT_DOUBLE_EQ(rgb[0], c.r);
        EXPECT_DOUBLE_EQ(rgb[1], c.g);
        EXPECT_DOUBLE_EQ(rgb[2], c.b);
    }
    EXPECT_EQ(hex_to_rgb("#abcdef"), hex_to_rgb("#ABCDEF"));
}

TEST(HexToRgb, InvalidColoursThrowColorError) {
    // std::string, not const char*, because the last case holds a NUL that would cut a C string
    // short; its explicit length of 7 keeps the "456" after it. Splitting the literals stops the
    // digits that follow from being read as part of the escape.
    const std::string cases[] = {
        "",         "#",        "##",       "#12345",    "#1234567", "#GGGGGG", "#12 456",
        " #123456", "#123456 ", "12#3456",  "#-12345",   "#+12345",  "#0x1234", "red",
        "#12345\xC3\xA9",  // non-ASCII last "digit"
        "#\xEF\xBC\x91\xEF\xBC\x92" "3456",  // full-width digits
        std::string("#12\0" "456", 7),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(hex_to_rgb(text), ColorError);
        EXPECT_FALSE(Color::from_text(text));
    }
}

// The colour type reads what the save reads, and writes "#rrggbb".
TEST(ColorType, ReadsAsTheSaveReadsAndWritesLowerCaseText) {
    const struct {
        const char* text;
        Color color;
        const char* written;
    } cases[] = {
        {"#FF0000", {255, 0, 0}, "#ff0000"},
        {"##AbCdEf", {0xAB, 0xCD, 0xEF}, "#abcdef"},
        {"00ff00", {0, 255, 0}, "#00ff00"},
        {"#666666", {0x66, 0x66, 0x66}, "#666666"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Color> read = Color::from_text(c.text);
        // ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.color);
        EXPECT_EQ(read->text(), c.written);
        const auto rgb = hex_to_rgb(c.text);
        // Ties the two readers together: the save's fractions must be the colour's bytes over 255.
        EXPECT_DOUBLE_EQ(rgb[0], c.color.red / 255.0);
        EXPECT_DOUBLE_EQ(rgb[1], c.color.green / 255.0);
        EXPECT_DOUBLE_EQ(rgb[2], c.color.blue / 255.0);
    }
}

// The expected scroll size covers the whole canvas including margins, not just the extent of the
// placed pages.
struct LayoutCase {
    const char* name;
    std::vector<PageSizePt> pages;
    double zoom;
    std::vector<PagePlacement> placements;
    double scroll_w, scroll_h;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Margins and the column gap are 20, and a row starts 50 below the bottom of the tallest page
// above it: 20 + 792 + 50 = 862. The scroll width allows for two of the widest page, even with one
// page: 2 * 892 + 60 = 1844. A full last row still adds its 50 to the height (862 + 20 = 882), a
// half-filled one does not (862 + 792 + 20 = 1674). Sizes are cut to whole pixels, and NaN or
// negative ones become 0.
TEST(ComputeLayout, TwoPagesToARow) {
    const LayoutCase cases[] = {
        {"three letter pages",
         {{612, 792}, {612, 792}, {612, 792}},
         1.0,
         {{20, 20, 612, 792}, {652, 20, 612, 792}, {20, 862, 612, 792}},
         1284,
         1674},
        {"two letter pages: full last row",
         {{612, 792}, {612, 792}},
         1.0,
         {{20, 20, 612, 792}, {652, 20, 612, 792}},
         1284,
         882},
        {"A4 at 1.5 takes whole parts",
         {{595.276, 841.89}},
         1.5,
         {{20, 20, 892, 1262}},
         1844,
         1302},
        {"portrait and landscape in one row",
         {{612, 792}, {792, 612}, {100, 50}},
         1.0,
         {{20, 20, 612, 792}, {652, 20, 792, 612}, {20, 862, 100, 50}},
         1644,
         932},
        {"landscape first: the row is as tall as the taller",
         {{792, 612}, {612, 792}, {612, 792}, {300, 900}},
         0.5,
         {{20, 20, 396, 306}, {436, 20, 306, 396}, {20, 466, 306, 396}, {346, 466, 150, 450}},
         852,
         986},
        {"no pages", {}, 1.0, {}, 60, 40},
        {"absurd sizes are clamped",
         {{2e9, 2e9}, {kNaN, -5}, {-1e12, kInf}, {0.5, 612}},
         1.0,
         {{20, 20, 1000000, 1000000},
          {1000040, 20, 0, 0},
          {20, 1000070, 0, 1000000},
          {40, 1000070, 0, 612}},
         2000060,
         2000140},
        {"NaN zoom", {{612, 792}}, kNaN, {{20, 20, 0, 0}}, 60, 40},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PageLayout got = compute_layout(c.pages, c.zoom);
        EXPECT_EQ(got.placements, c.placements);
        EXPECT_DOUBLE_EQ(got.scroll_width, c.scroll_w);
        EXPECT_DOUBLE_EQ(got.scroll_height, c.scroll_h);
    }
}

TEST(ComputeLayout, ManyHugePagesKeepPositionsInRange) {
    // 5000 pages of 1,000,000 px rows run past INT_MAX: the positions stop
    // there instead of wrapping round to negative values.
    const std::vector<PageSizePt> pages(5000, PageSizePt{2e9, 2e9});
    const PageLayout got = compute_layout(pages, 4.0);
    // Must hold before back() is called below, which is undefined on an empty vector.
    ASSERT_EQ(got.placements.size(), pages.size());
    int previous_y = 0;
    for (const PagePlacement& pl : got.placements) {
        // Equal values are allowed: pages of one row share their y, and so do the rows held at the
        // limit.
        ASSERT_GE(pl.y, previous_y);
        ASSERT_GE(pl.x, 0);
        ASSERT_EQ(pl.width, 1000000);
        previous_y = pl.y;
    }
    // Row 2147, counted from 0, still fits at 20 + 2147 * 1000050 = 2147107370; the next would
    // pass INT_MAX. The scroll height is a double and keeps the full sum over 2500 rows.
    EXPECT_EQ(got.placements.back().y, INT_MAX);
    EXPECT_DOUBLE_EQ(got.scroll_height, 20.0 + 2500.0 * 1000050.0 + 20.0);
}

}  // namespace
}  // namespace korvane
