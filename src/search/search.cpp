/*
 * Runs compiled queries over pages and turns the spans they find into highlight areas and printed
 * context. A page is joined into text under the folding a query asks for; the glyph numbers kept
 * with each unit lead from a span back to boxes, and from there to a second joining that holds the
 * text as printed. run_search drives this page by page, starting at a chosen page and wrapping
 * round, and tallies each result before handing it on.
 */
#include "search/search.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvane::search {

namespace {

bool is_blank_glyph(char32_t c) { return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control; }

// The box of some characters of one line, bounded along the direction of
// the first one's baseline.
MatchArea area_of(const GlyphIndex& index, std::span<const int> glyphs) {
    // The span must hold at least one glyph: search_page drops matches without any, and each line
    // run it passes has one or more.
    const Glyph& first = index.glyph(glyphs.front());
    QPointF dir = first.quad[1] - first.quad[0];
    double len = std::hypot(dir.x(), dir.y());
    // An upper edge without length gives no direction, so the lower edge is tried, then plain
    // horizontal. This also keeps the division below away from zero.
    if (len < 1e-9) {
        dir = first.quad[2] - first.quad[3];
        len = std::hypot(dir.x(), dir.y());
    }
    const QPointF u = len < 1e-9 ? QPointF(1, 0) : dir / len;
    // For upright text u is (1, 0) and n is (0, 1), straight down the page.
    const QPointF n(-u.y(), u.x());  // towards the lower edge (y grows downward)
    const QPointF origin = first.quad[0];
    double s0 = INFINITY, s1 = -INFINITY, t0 = INFINITY, t1 = -INFINITY;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const int g : glyphs) {
        for (const QPointF& p : index.glyph(g).quad) {
            const QPointF d = p - origin;
            // s and t are distances from origin along the baseline and across it. Their extremes
            // give the turned box, while the raw x and y extremes give the upright one.
            const double s = d.x() * u.x() + d.y() * u.y();
            const double t = d.x() * n.x() + d.y() * n.y();
            s0 = std::min(s0, s);
            s1 = std::max(s1, s);
            t0 = std::min(t0, t);
            t1 = std::max(t1, t);
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
    }
    MatchArea a;
    a.box = QRectF(QPointF(x0, y0), QPointF(x1, y1));
    a.quad = {origin + s0 * u + t0 * n, origin + s1 * u + t0 * n, origin + s1 * u + t1 * n,
              origin + s0 * u + t1 * n};
    return a;
}

// The words printed just before pos in s (a joined text whose white space
// is single spaces), exactly as they stand, spaces included: at most
// CONTEXT_WORDS words within CONTEXT_CHARS characters; a word the limit
// would cut is left out. A word the match starts inside counts as one.
QString context_before(const QString& s, qsizetype pos) {
    // Walks back one word at a time, and begin moves only once a whole word fits. In "the quick
    // brown" with pos 10, the result is "the quick ", its last space kept.
    const qsizetype floor = std::max<qsizetype>(0, pos - CONTEXT_CHARS);
    qsizetype begin = pos;
    qsizetype i = pos;
    for (int words = 0; words < CONTEXT_WORDS && i > floor; ++words) {
        while (i > floor && s[i - 1] == QLatin1Char(' '))
            --i;
        qsizetype w = i;
        // This may run past floor on purpose, to find where the word really starts. With pos 100
        // the floor is 40: a word starting at 37 is refused whole, one starting at 40 is kept.
        while (w > 0 && s[w - 1] != QLatin1Char(' '))
            --w;
        if (w == i || w < floor)
            break;
        i = w;
        begin = w;
    }
    return s.mid(begin, pos - begin);
}

// The mirror of context_before: a match ending inside a word takes the rest of it as the first
// word. For "foobar baz" with end 3, the result is "bar baz".
QString context_after(const QString& s, qsizetype end) {
    const qsizetype ceiling = std::min(s.size(), end + CONTEXT_CHARS);
    qsizetype stop = end;
    qsizetype i = end;
    for (int words = 0; words < CONTEXT_WORDS && i < ceiling; ++words) {
        while (i < ceiling && s[i] == QLatin1Char(' '))
            ++i;
        qsizetype w = i;
        while (w < s.size() && s[w] != QLatin1Char(' '))
            ++w;
        if (w == i || w > ceiling)
            break;
        i = w;
        stop = w;
    }
    return s.mid(end, stop - end);
}

// The page's text as printed, and where each glyph's characters lie in it.
struct ShownText {
    JoinedText joined;
    std::vector<qsizetype> start;  // per glyph: first unit, -1 when it shows nothing
    std::vector<qsizetype> end;    // per glyph: one past its last unit

    // glyph_count must cover every glyph number in the joined text, since those numbers index
    // start and end unchecked.
    ShownText(const PageText& page, int glyph_count)
        : joined(join_page(page, Folding::Shown)),
          start(static_cast<std::size_t>(glyph_count), -1),
          end(static_cast<std::size_t>(glyph_count), -1) {
        for (std::size_t u = 0; u < joined.glyph_of_unit.size(); ++u) {
            const int g = joined.glyph_of_unit[u];
            if (g < 0)
                continue;
            // One glyph may give several units: if it gives units 7 and 8, its range is 7 to 9,
            // end excluded.
            if (start[static_cast<std::size_t>(g)] < 0)
                start[static_cast<std::size_t>(g)] = static_cast<qsizetype>(u);
            end[static_cast<std::size_t>(g)] = static_cast<qsizetype>(u) + 1;
        }
    }
};

struct Found {
    int first_glyph = 0;
    Match match;
};

}  // namespace

PageResult search_page(const PageText& text, int page, std::span<const Matcher> queries,
                       const std::atomic<bool>* cancel) {
    PageResult result;
    result.page = page;
    result.usable_text = text.usable;
    const GlyphIndex index(text);
    // Each joining is made when first needed and shared by later queries with the same folding, so
    // a page is joined at most once for each of the two slots.
    std::optional<JoinedText> exact, loose;
    std::optional<ShownText> shown;
    std::vector<Found> found;

    for (std::size_t q = 0; q < queries.size(); ++q) {
        const Matcher& matcher = queries[q];
        std::optional<JoinedText>& slot = matcher.folding() == Folding::IgnoreAccents ? loose : exact;
        if (!slot)
            slot = join_page(text, matcher.folding());
        const JoinedText& joined = *slot;
        bool complete = true;
        const std::vector<Span> spans = matcher.find(joined, cancel, &complete);
        // One query giving up marks the whole page incomplete, even when the others finish.
        result.complete = result.complete && complete;
        for (const Span& span : spans) {
            std::vector<int> glyphs;
            for (qsizetype u = span.start; u < span.end; ++u) {
                const int g = joined.glyph_of_unit[static_cast<std::size_t>(u)];
                // Blanks are left out so that an area does not stretch over white space at a
                // match's edge. The check on the last glyph skips repeats when one glyph gave
                // several units.
                if (g >= 0 && !is_blank_glyph(index.glyph(g).c) && (glyphs.empty() || glyphs.back() != g))
                    glyphs.push_back(g);
            }
            // A hyphen left out at a line end goes with a match that runs
            // through it.
            for (const JoinedText::Hyphen& h : joined.dropped_hyphens)
                if (span.start < h.at && h.at < span.end)
                    glyphs.push_back(h.glyph);
            // Unlike a hyphen, which must lie strictly inside, an attached glyph counts on the
            // span's first unit too. For span 4 to 9, one at unit 4 is taken, while a hyphen at 4
            // is not.
            for (const JoinedText::Attached& a : joined.attached)
                if (span.start <= a.unit && a.unit < span.end)
                    glyphs.push_back(a.glyph);
            if (glyphs.empty())
                continue;  // white space only
            // Hyphens and attached glyphs were added at the end, so order has to be restored
            // before the glyphs are split by line, and repeats removed.
            std::sort(glyphs.begin(), glyphs.end());
            glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());

            // Built at the page's first match, so pages without matches skip this extra joining.
            if (!shown)
                shown.emplace(text, index.count());
            Found f;
            f.first_glyph = glyphs.front();
            Match& m = f.match;
            m.page = page;
            m.query = static_cast<int>(q);
            std::size_t from = 0;
            // Each run of glyphs on the same line becomes one area. If glyphs 3 and 4 end a line
            // and 5 and 6 start the next, the match gets two.
            while (from < glyphs.size()) {
                const int line = index.line_of(glyphs[from]);
                std::size_t to = from + 1;
                while (to < glyphs.size() && index.line_of(glyphs[to]) == line)
                    ++to;
                m.areas.push_back(area_of(index, std::span<const int>(glyphs).subspan(from, to - from)));
                from = to;
            }
            // Glyphs that show nothing are passed over. If none shows anything, a stays -1 and the
            // match keeps its areas with empty texts.
            qsizetype a = -1, b = -1;
            for (const int g : glyphs) {
                if (shown->start[static_cast<std::size_t>(g)] < 0)
                    continue;
                if (a < 0)
                    a = shown->start[static_cast<std::size_t>(g)];
                b = std::max(b, shown->end[static_cast<std::size_t>(g)]);
            }
            if (a >= 0) {
                const QString& s = shown->joined.text;
                // Cut as one slice, so the spaces between the glyphs come along.
                m.text = s.mid(a, b - a);
                m.before = context_before(s, a);
                m.after = context_after(s, b);
            }
            found.push_back(std::move(f));
        }
    }
    // Matches were gathered query by query, so they are put in page order here. Being stable, the
    // sort keeps query order for matches that start on the same glyph.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& x, const Found& y) { return x.first_glyph < y.first_glyph; });
    result.matches.reserve(found.size());
    for (Found& f : found)
        result.matches.push_back(std::move(f.match));
    return result;
}

SearchSummary run_search(PageSource& source, std::span<const Matcher> queries, const std::atomic<bool>& cancel,
                         const PageCallback& on_page, int first_page) {
    SearchSummary summary;
    const int n = source.page_count();
    // Leaving early also protects the clamp and the remainder below, neither of which works with
    // zero pages.
    if (n <= 0)
        return summary;
    first_page = std::clamp(first_page, 0, n - 1);
    for (int k = 0; k < n; ++k) {
        if (cancel.load(std::memory_order_relaxed)) {
            summary.cancelled = true;
            break;
        }
        // With 5 pages and first_page 3, the order is 3, 4, 0, 1, 2.
        const int page = (first_page + k) % n;
        PageResult result;
        try {
            const PageText text = source.page_text(page);
            result = search_page(text, page, queries, &cancel);
        } catch (const std::exception&) {
            // Starts from a fresh result, so nothing partial is reported for a page that failed.
            result = PageResult{};
            result.page = page;
            result.readable = false;
        }
        // Checked again because cancelling may have come during the page. A page finished just
        // before the flag was set is dropped as well, and is not counted.
        if (cancel.load(std::memory_order_relaxed)) {
            summary.cancelled = true;  // this page may be cut short: not reported
            break;
        }
        ++summary.pages_searched;
        summary.matches += static_cast<int>(result.matches.size());
        if (!result.readable)
            summary.unreadable_pages.push_back(page);
        else if (!result.usable_text)
            summary.pages_without_usable_text.push_back(page);
        if (!result.complete)
            summary.incomplete_pages.push_back(page);
        // Comes last because the result is moved away, and the tallies above still read it. It
        // stands outside the try, so an exception from the callback reaches the caller.
        on_page(std::move(result));
    }
    // Pages were visited in wrapped order, so a search from page 3 may have listed 4 before 1.
    std::sort(summary.pages_without_usable_text.begin(), summary.pages_without_usable_text.end());
    std::sort(summary.unreadable_pages.begin(), summary.unreadable_pages.end());
    std::sort(summary.incomplete_pages.begin(), summary.incomplete_pages.end());
    return summary;
}

}  // namespace korvane::search
