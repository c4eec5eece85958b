#pragma once
// Words read off a scanned page by text recognition, in the search's terms:
// lines of characters with boxes, so that a scan is searched like text.
//
// Recognition gives each word's box, not each character's: the word's
// width is shared evenly among its characters, which is close for the
// proportional type of letters and leaves a match's rectangles within the
// words it covers. A space joins the words of a line.

#include "search/page_text.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace korvane::search {

struct ReadWord {
    QRectF box;    // page units
    QString text;
};

// Words in reading order, as recognition gives them. A word starts a new
// line when it lies left of the previous one or its middle is outside the
// previous word's height.
PageText text_from_read_words(const std::vector<ReadWord>& words);

}  // namespace korvane::search
