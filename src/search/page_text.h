#pragma once
// What the search reads: a page's printed characters, line by line, with
// where each one sits. Plain values, filled by whoever reads the document
// (pdf_page_source.h does it from the engine; tests build them by hand).
//
// Units: page units (points, origin at the page's visible top-left corner,
// y downward), as the engine reports them.

#include <QPointF>

#include <array>
#include <vector>

namespace korvane::search {

// One printed character: its code point (U+FFFD when the document maps it
// to none) and the corners of its box, upper-left, upper-right, lower-right,
// lower-left of the upright glyph (turned with the text).
struct Glyph {
    char32_t c = 0;
    std::array<QPointF, 4> quad;
};

// Characters along one baseline, in reading order.
struct Line {
    std::vector<Glyph> glyphs;
};

struct PageText {
    std::vector<Line> lines;
    // False when the document gives no Unicode for most of the page's
    // characters: the page is searched all the same, and reported.
    bool usable = true;
};

// The pages a search reads, one at a time, in any order.
//
// Threading: a search calls its source only from the thread it runs on;
// a source over engine documents must be made, used and dropped on that
// thread (the engine's documents belong to the thread that opened them).
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int page_count() const = 0;
    // The text of page index (0-based). Throws std::exception when the page
    // cannot be read; the search counts that page as unreadable and goes on.
    virtual PageText page_text(int index) = 0;
};

}  // namespace korvane::search
