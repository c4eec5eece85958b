#pragma once
// Hand-made page text for the search tests: every character a box of the
// same size, lines one under the other, so a test can tell exactly which
// box each character has.

#include "search/page_text.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <cmath>
#include <initializer_list>

namespace korvane::search::testing {

struct Layout {
    double x = 72;         // left of each line's first character
    double y = 100;        // top of the first line
    double width = 6;      // of each character
    double height = 10;
    double leading = 14;   // from one line's top to the next one's
};

inline Glyph glyph_at(char32_t c, double x, double y, const Layout& l) {
    Glyph g;
    g.c = c;
    g.quad = {QPointF(x, y), QPointF(x + l.width, y), QPointF(x + l.width, y + l.height),
              QPointF(x, y + l.height)};
    return g;
}

inline PageText page_of(std::initializer_list<QString> lines, const Layout& l = {}) {
    PageText page;
    int row = 0;
    for (const QString& text : lines) {
        Line& line = page.lines.emplace_back();
        int col = 0;
        for (const uint c : text.toUcs4())
            line.glyphs.push_back(glyph_at(static_cast<char32_t>(c), l.x + l.width * col++, l.y + l.leading * row, l));
        ++row;
    }
    return page;
}

// The box of characters [first, first + count) of line `row`.
inline QRectF chars_box(int row, int first, int count, const Layout& l = {}) {
    return QRectF(l.x + l.width * first, l.y + l.leading * row, l.width * count, l.height);
}

inline bool same_rect(const QRectF& a, const QRectF& b, double tolerance = 1e-6) {
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
           std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

}  // namespace korvane::search::testing
