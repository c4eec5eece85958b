#pragma once
// A page's lines joined into one searchable string, every unit of which
// knows the printed character it came from.
//
// Joining: white space (any kind, runs of it, and each line break) reads as
// one plain space; invisible format characters (soft hyphens inside a line,
// zero-width spaces) are left out. A line ending in a hyphen after a letter,
// followed by a line starting with a letter, joins the word: without the
// hyphen when the next letter is lowercase (or the hyphen is a soft one),
// keeping it otherwise ("Dupont-" + "Martin" reads "Dupont-Martin").
//
// Folding (what a character reads as):
//   Shown          the character as printed (the results list's text);
//   Exact          typographic apostrophes read as ', Unicode hyphens as -,
//                  an accent printed apart after its letter as the accented
//                  letter;
//   IgnoreAccents  Exact, then compatibility decomposition with the
//                  combining marks dropped ("é" reads "e", "ﬁ" reads "fi"),
//                  and œ, æ, ø, ß, ł, đ read as oe, ae, o, ss, l, d.
// Case is not folded here: matching ignores case through the expression.

#include "search/page_text.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace korvane::search {

enum class Folding { Shown, Exact, IgnoreAccents };

struct JoinedText {
    QString text;
    // For each UTF-16 unit of text: the index of its glyph in the page's
    // glyphs counted across lines in order, or -1 for a line break.
    std::vector<int> glyph_of_unit;
    // A line-end hyphen left out of text: it stood just before text[at].
    struct Hyphen {
        qsizetype at = 0;
        int glyph = 0;
    };
    std::vector<Hyphen> dropped_hyphens;
    // A glyph that reads as nothing of its own (an accent printed apart from
    // its letter) goes with the unit before it: a match holding text[unit]
    // covers it too.
    struct Attached {
        qsizetype unit = 0;
        int glyph = 0;
    };
    std::vector<Attached> attached;
};

JoinedText join_page(const PageText& page, Folding folding);

// A typed query read the same way: white space collapsed to single spaces,
// trimmed, each character folded.
QString fold_query(QStringView query, Folding folding);
// Each character folded, nothing else changed (for a regular expression).
QString fold_characters(QStringView text, Folding folding);

// Where a page's glyph, counted across lines, sits.
class GlyphIndex {
public:
    explicit GlyphIndex(const PageText& page);
    int line_of(int glyph) const;
    const Glyph& glyph(int glyph) const;
    int count() const { return line_start_.empty() ? 0 : line_start_.back(); }

private:
    const PageText* page_;
    std::vector<int> line_start_;  // first glyph of each line, then the total
};

}  // namespace korvane::search
