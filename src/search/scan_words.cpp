/*
 * Lays recognised words out as lines of evenly spaced glyphs, comparing each word with the last
 * one kept to choose between a new line and a joining space.
 */
#include "search/scan_words.h"

#include <QList>

namespace korvane::search {

namespace {

Glyph glyph(char32_t c, double x0, double x1, double y0, double y1) {
    Glyph g;
    g.c = c;
    g.quad = {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
    return g;
}

}  // namespace

PageText text_from_read_words(const std::vector<ReadWord>& words) {
    PageText out;
    const ReadWord* previous = nullptr;
    for (const ReadWord& w : words) {
        const QList<uint> codes = w.text.toUcs4();
        // A skipped word does not become previous, so the next one is still compared with the last
        // word kept.
        if (codes.isEmpty() || w.box.width() <= 0 || w.box.height() <= 0)
            continue;
        const double middle = w.box.center().y();
        const bool same_line = previous && w.box.left() >= previous->box.left() &&
                               middle >= previous->box.top() && middle <= previous->box.bottom();
        if (!same_line) {
            out.lines.emplace_back();
        } else {
            // The gap between the words, as one space.
            const double gap0 = previous->box.right();
            // Overlapping words give a space of zero width, not a negative one.
            const double gap1 = std::max(gap0, w.box.left());
            out.lines.back().glyphs.push_back(
                glyph(U' ', gap0, gap1, std::min(previous->box.top(), w.box.top()),
                      std::max(previous->box.bottom(), w.box.bottom())));
        }
        // Shares go by code point, so a surrogate pair gets one glyph. A word 30 wide with 3
        // characters, starting at x 10, gets boxes from 10, 20 and 30.
        const double step = w.box.width() / static_cast<double>(codes.size());
        for (qsizetype i = 0; i < codes.size(); ++i) {
            const double x0 = w.box.left() + step * static_cast<double>(i);
            out.lines.back().glyphs.push_back(
                glyph(static_cast<char32_t>(codes[i]), x0, x0 + step, w.box.top(), w.box.bottom()));
        }
        previous = &w;
    }
    return out;
}

}  // namespace korvane::search
