// Page numbers as text annotations.
#include "editor/page_numbering.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane {
namespace {

// Checks how page numbers become ordinary text annotations, from the corner picked by its label to
// the finished list. corner_from_label compares the text with the labels it is given, and
// make_page_number_annotations then yields one "n/total" text per page, placed from that page's
// own size. The labels here are in positional order: bottom left, bottom right, top left, top
// right.
const PageNumberLabels kFrench{"bas gauche", "bas droite", "haut gauche", "haut droite"};

// A label must match exactly, including case and spaces; anything else falls back to the bottom
// right instead of failing.
TEST(PageNumberCorner, FromLabel) {
    const std::pair<const char*, PageNumberCorner> cases[] = {
        {"bas gauche", PageNumberCorner::BottomLeft},
        {"bas droite", PageNumberCorner::BottomRight},
        {"haut gauche", PageNumberCorner::TopLeft},
        {"haut droite", PageNumberCorner::TopRight},
        // Anything else, typed into the combo box or from another language.
        {"bottom left", PageNumberCorner::BottomRight},
        {"Bas gauche", PageNumberCorner::BottomRight},
        {" haut gauche", PageNumberCorner::BottomRight},
        {"", PageNumberCorner::BottomRight},
    };
    for (const auto& [text, corner] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(corner_from_label(text, kFrench), corner);
    }
}

struct CornerCase {
    PageNumberCorner corner;
    double x, y;
};

// Bottom numbers sit 30 above the lower edge (842 - 30 = 812). Left ones start at x = 30, right
// ones 70 before the right edge (595 - 70 = 525).
TEST(PageNumbers, PositionPerCornerOnA4) {
    const CornerCase cases[] = {
        {PageNumberCorner::BottomLeft, 30, 812},
        {PageNumberCorner::BottomRight, 525, 812},
        {PageNumberCorner::TopLeft, 30, 39.35},
        {PageNumberCorner::TopRight, 525, 39.35},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.corner));
        const AnnotationList n = make_page_number_annotations({{595, 842}}, c.corner);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_DOUBLE_EQ(*n[0].x, c.x);
        EXPECT_DOUBLE_EQ(*n[0].y, c.y);
    }
}

TEST(PageNumbers, OneTextPerPageFromItsOwnSize) {
    const std::vector<PageSizeUnits> pages{{595, 842}, {842, 595}, {612, 792}};
    const AnnotationList n = make_page_number_annotations(pages, PageNumberCorner::BottomRight);
    ASSERT_EQ(n.size(), 3u);
    const double expected_xy[3][2] = {{525, 812}, {772, 565}, {542, 762}};
    std::set<std::string> ids;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // Made as any text annotation is, with the numbering's style.
        AnnotationOverrides style;
        // The id is generated afresh, so it is copied into the expected annotation; the set below
        // checks that ids are distinct and not empty.
        style.id = n[p].id;
        style.text = std::to_string(p + 1) + "/3";
        style.font = "helv";
        style.fontsize = 11;
        style.color = "#666666";
        // The whole annotation is compared, so a changed default in create_text_annotation affects
        // both sides alike, while a style set only by the numbering shows up as a difference.
        const Annotation expected =
            create_text_annotation(p, expected_xy[p][0], expected_xy[p][1], style);
        EXPECT_EQ(n[p], expected);
        ids.insert(n[p].id);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(""), 0u);
}

TEST(PageNumbers, TwoRunsGiveFreshIdsAndNoPagesGiveNothing) {
    const std::vector<PageSizeUnits> pages(12, PageSizeUnits{595, 842});
    const AnnotationList first = make_page_number_annotations(pages, PageNumberCorner::TopLeft);
    const AnnotationList second = make_page_number_annotations(pages, PageNumberCorner::TopLeft);
    // Guards the indexing below; index 11 is page 12, since pages count from 0 and labels from 1.
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[11].text, "12/12");
    EXPECT_EQ(first[8].text, "9/12");
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_NE(first[i].id, second[i].id);
    EXPECT_TRUE(make_page_number_annotations({}, PageNumberCorner::BottomLeft).empty());
}

}  // namespace
}  // namespace korvane
