#pragma once
// Page numbers "<n>/<N>" as ordinary text annotations.

#include "editor/annotation.h"

#include <string>
#include <vector>

namespace korvane {

enum class PageNumberCorner { BottomLeft, BottomRight, TopLeft, TopRight };

struct PageNumberLabels {
    std::string bottom_left, bottom_right, top_left, top_right;
};

// The corner named by a combo-box text; an unknown text gives BottomRight.
PageNumberCorner corner_from_label(const std::string& text, const PageNumberLabels& labels);

struct PageSizeUnits {
    double width = 0;
    double height = 0;
};

// One text annotation per page ("helv", 11, "#666666"), in page order.
AnnotationList make_page_number_annotations(const std::vector<PageSizeUnits>& page_sizes,
                                            PageNumberCorner corner);

}  // namespace korvane
