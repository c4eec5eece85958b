/*
 * Turns a chosen corner into one page-number annotation for each page. The caller maps the chosen
 * text to a corner with corner_from_label and passes that corner on with the page sizes. Each
 * position is worked out from that page's own size, so pages of mixed sizes keep the same margins.
 */
#include "editor/page_numbering.h"

namespace korvane {

namespace {

constexpr double MARGIN = 30;
constexpr int FONTSIZE = 11;
constexpr double NUMBER_WIDTH_RESERVE = 40;  // right-hand corners only
constexpr const char* FONT = "helv";
constexpr const char* COLOR = "#666666";

}  // namespace

// Labels are compared in a fixed order, so if two are equal the earlier one wins.
PageNumberCorner corner_from_label(const std::string& text, const PageNumberLabels& labels) {
    if (text == labels.bottom_left)
        return PageNumberCorner::BottomLeft;
    if (text == labels.bottom_right)
        return PageNumberCorner::BottomRight;
    if (text == labels.top_left)
        return PageNumberCorner::TopLeft;
    if (text == labels.top_right)
        return PageNumberCorner::TopRight;
    return PageNumberCorner::BottomRight;
}

AnnotationList make_page_number_annotations(const std::vector<PageSizeUnits>& page_sizes,
                                            PageNumberCorner corner) {
    AnnotationList numbers;
    numbers.reserve(page_sizes.size());
    const std::string count = std::to_string(page_sizes.size());
    // Top numbers: y is the top of the text, its baseline sits 0.85 x size lower.
    const double top_y = MARGIN + FONTSIZE * 0.85;
    for (std::size_t p = 0; p < page_sizes.size(); ++p) {
        const double w = page_sizes[p].width;
        const double h = page_sizes[p].height;
        const double left_x = MARGIN;
        // The start is fixed, not measured from the text: a page 595 wide gives 595 - 30 - 40 =
        // 525 for every number.
        const double right_x = w - MARGIN - NUMBER_WIDTH_RESERVE;
        double x = left_x;
        double y = h - MARGIN;
        switch (corner) {
        case PageNumberCorner::BottomLeft:
            break;
        case PageNumberCorner::BottomRight:
            x = right_x;
            break;
        case PageNumberCorner::TopLeft:
            y = top_y;
            break;
        case PageNumberCorner::TopRight:
            x = right_x;
            y = top_y;
            break;
        }
        AnnotationOverrides o;
        // The text counts from 1, the annotation's page index from 0: index 2 of 12 pages reads
        // "3/12".
        o.text = std::to_string(p + 1) + "/" + count;
        o.font = FONT;
        o.fontsize = FONTSIZE;
        o.color = COLOR;
        numbers.push_back(create_text_annotation(static_cast<int>(p), x, y, o));
    }
    return numbers;
}

}  // namespace korvane
