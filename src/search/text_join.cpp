#include "search/text_join.h"

#include <QChar>

#include <algorithm>

namespace korvane::search {

namespace {

bool is_blank(char32_t c) {
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control;
}

bool is_invisible(char32_t c) { return QChar::category(c) == QChar::Other_Format; }

bool is_mark(char32_t c) {
    const QChar::Category k = QChar::category(c);
    return k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining || k == QChar::Mark_Enclosing;
}

constexpr char32_t SOFT_HYPHEN = 0x00AD;

bool is_line_end_hyphen(char32_t c) { return c == U'-' || c == 0x2010 || c == 0x2011 || c == SOFT_HYPHEN; }

// What is no character (a surrogate, past U+10FFFF) reads as U+FFFD, so
// the joined text is always valid UTF-16.
char32_t readable(char32_t c) {
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? char32_t{0xFFFD} : c;
}

// Calls f with each code point of s; a lone surrogate reads as U+FFFD.
template <class F>
void for_each_code_point(QStringView s, F&& f) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar q = s[i];
        if (q.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            f(QChar::surrogateToUcs4(q, s[i + 1]));
            ++i;
        } else {
            f(q.isSurrogate() ? char32_t{0xFFFD} : char32_t{q.unicode()});
        }
    }
}

void append_ucs4(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

// Typographic variants of what a keyboard types.
char32_t exact_fold(char32_t c) {
    switch (c) {
    case 0x2018:  // left single quotation mark
    case 0x2019:  // right single quotation mark, the French apostrophe
    case 0x02BC:  // modifier letter apostrophe
        return U'\'';
    case 0x2010:  // hyphen
    case 0x2011:  // non-breaking hyphen
        return U'-';
    default:
        return c;
    }
}

// Letters with no decomposition that read as plain Latin ones.
const char* plain_latin(char32_t c) {
    switch (c) {
    case 0x00C6: return "AE";
    case 0x00E6: return "ae";
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x00D8: return "O";
    case 0x00F8: return "o";
    case 0x00DF: return "ss";
    case 0x1E9E: return "SS";
    case 0x0141: return "L";
    case 0x0142: return "l";
    case 0x0110: return "D";
    case 0x0111: return "d";
    case 0x0131: return "i";
    default: return nullptr;
    }
}

// What a character reads as when accents are ignored; a null string when
// it reads as itself (after exact_fold).
QString compute_loose(char32_t c) {
    const char32_t e = exact_fold(c);
    if (e != c)
        return QString(QChar(static_cast<char16_t>(e)));
    if (const char* latin = plain_latin(c))
        return QString::fromLatin1(latin);
    if (is_mark(c))
        return QStringLiteral("");  // a combining accent on its own
    if (QChar::decompositionTag(c) == QChar::NoDecomposition)
        return QString();
    QString one;
    append_ucs4(one, c);
    const QString decomposed = one.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for_each_code_point(decomposed, [&](char32_t d) {
        if (!is_mark(d))
            append_ucs4(out, d);
    });
    // A spacing accent ("¨" is a space and a combining diaeresis) reads as
    // nothing rather than as a space.
    if (std::all_of(out.begin(), out.end(), [](QChar q) { return q.isSpace(); }))
        return QStringLiteral("");
    return out == one ? QString() : out;
}

// Worked out once for the characters below U+3000 (Latin, Greek, Cyrillic,
// punctuation, letter-like symbols); others as they come.
constexpr char32_t LOOSE_TABLE_END = 0x3000;

const std::vector<QString>& loose_table() {
    static const std::vector<QString> table = [] {
        std::vector<QString> t(LOOSE_TABLE_END);
        for (char32_t c = 0x80; c < LOOSE_TABLE_END; ++c)
            t[c] = compute_loose(c);
        return t;
    }();
    return table;
}

void append_folded(QString& out, char32_t c, Folding folding) {
    if (c < 0x80 || folding == Folding::Shown) {
        append_ucs4(out, c);
        return;
    }
    if (folding == Folding::Exact) {
        append_ucs4(out, exact_fold(c));
        return;
    }
    if (c < LOOSE_TABLE_END) {
        const QString& loose = loose_table()[c];
        if (loose.isNull())
            append_ucs4(out, c);
        else
            out += loose;
        return;
    }
    const QString loose = compute_loose(c);
    if (loose.isNull())
        append_ucs4(out, c);
    else
        out += loose;
}

// A document may print an accent as a character of its own after its
// letter ("e" then U+0301): read exactly, the two make the one character a
// query holds ("é"). True when c was merged into the last unit of text.
bool compose_with_last(QString& text, char32_t c) {
    if (text.isEmpty() || text.back().isSurrogate() || QChar::requiresSurrogates(c))
        return false;
    const QChar pair[2] = {text.back(), QChar(static_cast<char16_t>(c))};
    const QString composed = QString(pair, 2).normalized(QString::NormalizationForm_C);
    if (composed.size() != 1)
        return false;
    text.back() = composed.front();
    return true;
}

bool ends_with_space(const QString& s) { return !s.isEmpty() && s.back() == QLatin1Char(' '); }

enum class LineJoin { Break, DropHyphen, KeepHyphen };

int first_non_blank(const std::vector<Glyph>& glyphs) {
    int k = 0;
    while (k < static_cast<int>(glyphs.size()) && is_blank(glyphs[static_cast<std::size_t>(k)].c))
        ++k;
    return k;
}

}  // namespace

JoinedText join_page(const PageText& page, Folding folding) {
    JoinedText out;
    std::size_t total = 0;
    for (const Line& l : page.lines)
        total += l.glyphs.size() + 1;
    out.text.reserve(static_cast<qsizetype>(total));
    out.glyph_of_unit.reserve(total);

    auto push = [&](int glyph) {
        while (out.glyph_of_unit.size() < static_cast<std::size_t>(out.text.size()))
            out.glyph_of_unit.push_back(glyph);
    };

    int base = 0;                // index of the line's first glyph across the page
    bool skip_leading = false;   // the line continues a word joined at the previous line's end
    const std::size_t line_count = page.lines.size();
    for (std::size_t li = 0; li < line_count; ++li) {
        const std::vector<Glyph>& g = page.lines[li].glyphs;
        const int n = static_cast<int>(g.size());
        int last = n - 1;
        while (last >= 0 && is_blank(g[static_cast<std::size_t>(last)].c))
            --last;

        LineJoin join = LineJoin::Break;
        if (last >= 1 && li + 1 < line_count && is_line_end_hyphen(g[static_cast<std::size_t>(last)].c) &&
            QChar::isLetter(g[static_cast<std::size_t>(last) - 1].c)) {
            const std::vector<Glyph>& next = page.lines[li + 1].glyphs;
            const int k = first_non_blank(next);
            if (k < static_cast<int>(next.size()) && QChar::isLetter(next[static_cast<std::size_t>(k)].c)) {
                const bool drop = g[static_cast<std::size_t>(last)].c == SOFT_HYPHEN ||
                                  QChar::isLower(next[static_cast<std::size_t>(k)].c);
                join = drop ? LineJoin::DropHyphen : LineJoin::KeepHyphen;
            }
        }

        const int end = join == LineJoin::Break ? n : last + 1;
        for (int i = 0; i < end; ++i) {
            const char32_t c = readable(g[static_cast<std::size_t>(i)].c);
            const bool blank = is_blank(c);
            if (skip_leading) {
                if (blank)
                    continue;
                skip_leading = false;
            }
            if (join == LineJoin::DropHyphen && i == last) {
                out.dropped_hyphens.push_back({out.text.size(), base + i});
                continue;
            }
            if (blank) {
                if (!out.text.isEmpty() && !ends_with_space(out.text)) {
                    out.text += QLatin1Char(' ');
                    push(base + i);
                }
                continue;
            }
            if (is_invisible(c))
                continue;
            if (folding == Folding::Exact && is_mark(c) && compose_with_last(out.text, c)) {
                out.attached.push_back({out.text.size() - 1, base + i});  // now in its letter's unit
                continue;
            }
            const qsizetype before = out.text.size();
            append_folded(out.text, c, folding);
            if (out.text.size() == before) {
                if (before > 0)
                    out.attached.push_back({before - 1, base + i});  // an accent read as nothing
                continue;
            }
            push(base + i);
        }
        if (join == LineJoin::Break) {
            if (!out.text.isEmpty() && !ends_with_space(out.text)) {
                out.text += QLatin1Char(' ');
                push(-1);
            }
        } else {
            skip_leading = true;
        }
        base += n;
    }
    if (ends_with_space(out.text)) {
        out.text.chop(1);
        out.glyph_of_unit.pop_back();
    }
    return out;
}

QString fold_query(QStringView query, Folding folding) {
    QString out;
    out.reserve(query.size());
    for_each_code_point(query, [&](char32_t c) {
        if (is_blank(c)) {
            if (!out.isEmpty() && !ends_with_space(out))
                out += QLatin1Char(' ');
        } else if (!is_invisible(c)) {
            append_folded(out, c, folding);
        }
    });
    if (ends_with_space(out))
        out.chop(1);
    return out;
}

QString fold_characters(QStringView text, Folding folding) {
    QString out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c) { append_folded(out, c, folding); });
    return out;
}

GlyphIndex::GlyphIndex(const PageText& page) : page_(&page) {
    line_start_.reserve(page.lines.size() + 1);
    int n = 0;
    for (const Line& l : page.lines) {
        line_start_.push_back(n);
        n += static_cast<int>(l.glyphs.size());
    }
    line_start_.push_back(n);
}

int GlyphIndex::line_of(int glyph) const {
    // The last line starting at or before glyph (empty lines share starts).
    const auto it = std::upper_bound(line_start_.begin(), line_start_.end() - 1, glyph);
    return static_cast<int>(it - line_start_.begin()) - 1;
}

const Glyph& GlyphIndex::glyph(int glyph) const {
    const int line = line_of(glyph);
    return page_->lines[static_cast<std::size_t>(line)].glyphs[static_cast<std::size_t>(glyph - line_start_[static_cast<std::size_t>(line)])];
}

}  // namespace korvane::search
