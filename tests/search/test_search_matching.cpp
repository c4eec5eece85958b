// Typed queries on hand-made page text: the options, phrases across line
// breaks and hyphenation, the areas of a match, errors, bounds, context.
#include "search/search.h"
#include "search_test_pages.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace korvane::search {
namespace {

using testing::chars_box;
using testing::Layout;
using testing::page_of;
using testing::same_rect;

// Compiles a query that the test takes to be valid. A query that fails to compile is first
// recorded as a failure with its detail, then std::get throws std::bad_variant_access, so the
// calling test ends there instead of going on with no matcher.
Matcher compiled(const QString& query, const MatchOptions& options = {}) {
    auto result = Matcher::from_query(query, options);
    if (auto* e = std::get_if<QueryError>(&result))
        ADD_FAILURE() << "query " << query.toStdString() << " does not compile: " << e->detail.toStdString();
    return std::get<Matcher>(std::move(result));
}

// Runs one query over one page as page 0 and returns its matches. It also expects the search to be
// complete, so that a search that gave up early is not taken for one that found nothing. The check
// is an EXPECT because the ASSERT macros can't be used in a function that returns a value.
std::vector<Match> find(const PageText& page, const QString& query, const MatchOptions& options = {}) {
    const Matcher m = compiled(query, options);
    PageResult r = search_page(page, 0, std::span<const Matcher>(&m, 1));
    EXPECT_TRUE(r.complete);
    // The move is spelled out because a member of a local is not moved implicitly on return;
    // without it the vector would be copied.
    return std::move(r.matches);
}

// Keeps only the printed text of the matches, in their order, so that one comparison with a
// QStringList checks count, order and wording, and a failure prints both lists.
QStringList texts(const std::vector<Match>& matches) {
    QStringList out;
    for (const Match& m : matches)
        out << m.text;
    return out;
}

// Four bools in a row are easy to swap: the order is case, accents, whole words, expression. The
// second one is true to ignore accents, while the first is true to keep case.
MatchOptions options(bool case_sensitive, bool ignore_accents, bool whole_words, bool regex) {
    MatchOptions o;
    o.case_sensitive = case_sensitive;
    o.ignore_accents = ignore_accents;
    o.whole_words = whole_words;
    o.regular_expression = regex;
    return o;
}

TEST(SearchOptions, EachOptionFindsWhatItShould) {
    // The default options ignore both case and accents, and they match inside words: "Dupont" is
    // found twice in "Dupont Dupontel".
    const MatchOptions plain{};
    struct Case {
        const char* name;
        QString line;
        QString query;
        MatchOptions options;
        QStringList expected;
    };
    const Case cases[] = {
        {"accents ignored by default", "Le résumé du projet", "resume", plain, {"résumé"}},
        {"accents typed, accents ignored", "Le resume du projet", "résumé", plain, {"resume"}},
        {"accents kept", "Le résumé, le resume", "resume", options(false, false, false, false), {"resume"}},
        {"accents kept, typed", "Le résumé, le resume", "résumé", options(false, false, false, false), {"résumé"}},
        {"case ignored with accents", "RÉSUMÉ et Résumé", "résumé", plain, {"RÉSUMÉ", "Résumé"}},
        {"case ignored", "Dupont dupont DUPONT", "dupont", plain, {"Dupont", "dupont", "DUPONT"}},
        {"case kept", "Dupont dupont DUPONT", "Dupont", options(true, true, false, false), {"Dupont"}},
        {"inside words", "Dupont Dupontel", "Dupont", plain, {"Dupont", "Dupont"}},
        {"whole words", "Dupont Dupontel leDupont", "Dupont", options(false, true, true, false), {"Dupont"}},
        {"whole word next to punctuation", "(Dupont), Dupont.", "dupont", options(false, true, true, false),
         {"Dupont", "Dupont"}},
        {"whole word bounded only on word ends", "x@acme.fr y@acmefr", "@acme",
         options(false, true, true, false), {"@acme"}},
        {"accents printed apart, accents ignored", QStringLiteral("Le re\u0301sume\u0301"), "resume", plain,
         {QStringLiteral("re\u0301sume\u0301")}},
        {"accents printed apart, accents kept", QStringLiteral("Le re\u0301sume\u0301 resume"), "résumé",
         options(false, false, false, false), {QStringLiteral("re\u0301sume\u0301")}},
        {"ligature letter", "De tout cœur", "coeur", plain, {"cœur"}},
        {"typographic apostrophe", "Dans l’ensemble", "l'ensemble", plain, {"l’ensemble"}},
        {"typographic apostrophe, accents kept", "Dans l’ensemble", "l'ensemble",
         options(false, false, false, false), {"l’ensemble"}},
        {"spaces in the query collapse", "Jean Dupont", "  Jean   Dupont ", plain, {"Jean Dupont"}},
        // White space of any kind reads, and shows, as one space.
        {"no-break space in the text", QStringLiteral("Jean\u00A0Dupont"), "jean dupont", plain, {"Jean Dupont"}},
        {"two spaces in the text", "Jean  Dupont", "Jean Dupont", plain, {"Jean Dupont"}},
        {"regex characters are plain text", "a+b=c, ab", "a+b", plain, {"a+b"}},
        {"expression", "Dupont Durand Martin", "Du[a-z]+", options(false, true, false, true),
         {"Dupont", "Durand"}},
        {"expression over text read without accents", "Le résumé", "r.sum.", options(false, true, false, true),
         {"résumé"}},
        {"expression keeps case when asked", "Dupont dupont", "[A-Z]upont", options(true, true, false, true),
         {"Dupont"}},
        {"expression, whole words", "123 4567 89", "\\d{3}", options(false, true, true, true), {"123"}},
        {"expression matching nothing but empty", "abc", "x*", options(false, true, false, true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so an extra match fails a case just as a missing one does.
        EXPECT_EQ(texts(find(page_of({c.line}), c.query, c.options)), c.expected);
    }
}

// Covers errors in both forms of an expression, with and without whole words, then shows that a
// lone "(" is a fault only when it is read as an expression.
TEST(SearchOptions, InvalidExpressionsGiveAShortError) {
    const MatchOptions regex = options(false, true, false, true);
    for (const QString& bad : {QStringLiteral("("), QStringLiteral("[a-"), QStringLiteral("a{2,1}"),
                               QStringLiteral("(?<name"), QStringLiteral("ab\\"), QStringLiteral("*a")}) {
        SCOPED_TRACE(bad.toStdString());
        // The offset must stay within the text the user typed in both modes, so that whatever
        // whole words adds to the expression can't shift it past the end.
        for (const bool whole : {false, true}) {
            MatchOptions o = regex;
            o.whole_words = whole;
            const auto result = Matcher::from_query(bad, o);
            // An ASSERT, since std::get on the next line would throw if the expression had
            // compiled.
            ASSERT_TRUE(std::holds_alternative<QueryError>(result));
            const QueryError& e = std::get<QueryError>(result);
            EXPECT_EQ(e.kind, QueryError::Kind::InvalidExpression);
            EXPECT_FALSE(e.detail.isEmpty());
            EXPECT_GE(e.offset, 0);
            // An offset equal to the length is allowed: an unclosed "(" can be noticed at the end
            // of the text, which is offset 1 of 1.
            EXPECT_LE(e.offset, bad.size());
        }
    }
    // The same text as a plain query is fine.
    EXPECT_TRUE(std::holds_alternative<Matcher>(Matcher::from_query(QStringLiteral("("), {})));
    // A null string and one of spaces alone both count as empty. This holds for expressions too,
    // where three spaces would otherwise be a valid pattern.
    for (const QString& empty : {QString(), QStringLiteral("   ")}) {
        for (const bool as_regex : {false, true}) {
            const auto result = Matcher::from_query(empty, options(false, true, false, as_regex));
            ASSERT_TRUE(std::holds_alternative<QueryError>(result));
            EXPECT_EQ(std::get<QueryError>(result).kind, QueryError::Kind::Empty);
        }
    }
}

TEST(SearchAreas, APhraseAcrossALineBreakHasOneAreaPerLine) {
    const PageText page = page_of({"Monsieur Jean", "Dupont habite ici"});
    // The line break reads as one space, which is why a query typed on one line matches and why
    // the text below has a space between the two words.
    const std::vector<Match> found = find(page, "jean dupont");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "Jean Dupont");
    ASSERT_EQ(found[0].areas.size(), 2u);
    // "Monsieur " takes columns 0 to 8, so "Jean" starts at column 9. The space that stands for
    // the line break has no glyph and adds nothing to either area.
    EXPECT_TRUE(same_rect(found[0].areas[0].box, chars_box(0, 9, 4)));   // "Jean"
    EXPECT_TRUE(same_rect(found[0].areas[1].box, chars_box(1, 0, 6)));   // "Dupont"
    // Upright text: the turned box is the box.
    const QRectF b = found[0].areas[1].box;
    // Corners 0 and 2 are the top left and bottom right, the same order that glyph_at gives the
    // corners of a glyph.
    EXPECT_EQ(found[0].areas[1].quad[0], b.topLeft());
    EXPECT_EQ(found[0].areas[1].quad[2], b.bottomRight());
}

TEST(SearchAreas, AreasCoverExactlyTheMatchedCharacters) {
    const PageText page = page_of({"M. Dupont, Paris"});
    const std::vector<Match> found = find(page, "pon");
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].areas.size(), 1u);
    // "M. " takes three columns, so D is at 3 and "pon" covers columns 5 to 7.
    EXPECT_TRUE(same_rect(found[0].areas[0].box, chars_box(0, 5, 3)));
    // A trailing space in an expression's match is not part of the area.
    const std::vector<Match> spaced = find(page, "Dupont, ", options(false, true, false, true));
    ASSERT_EQ(spaced.size(), 1u);
    // The match has eight characters, but its area is seven wide: "Dupont," from column 3 to
    // column 9.
    EXPECT_TRUE(same_rect(spaced[0].areas[0].box, chars_box(0, 3, 7)));
}

TEST(SearchAreas, AccentsPrintedApartAreCoveredWithTheirLetters) {
    // "re", an acute accent of its own, "sume", another: 8 glyphs from the 4th.
    const PageText page = page_of({QStringLiteral("Le re\u0301sume\u0301 fin")});
    // The page has a plain e followed by a combining accent, while the typed "résumé" has single
    // accented letters. Both ways of reading must find the word and map it back to the same
    // glyphs, so the box may not depend on how the text was folded.
    for (const bool keep_accents : {false, true}) {
        SCOPED_TRACE(keep_accents);
        const std::vector<Match> found =
            find(page, keep_accents ? QStringLiteral("résumé") : QStringLiteral("resume"),
                 options(false, !keep_accents, false, false));
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].areas.size(), 1u);
        EXPECT_TRUE(same_rect(found[0].areas[0].box, chars_box(0, 3, 8)));
    }
}

TEST(SearchAreas, AMatchOverThreeLinesHasThreeAreas) {
    const PageText page = page_of({"début alpha un", "deux", "trois omega fin"});
    // The dot can run across line ends because they read as spaces, not as newlines, which a dot
    // does not match by default.
    const std::vector<Match> found = find(page, "alpha.*omega", options(false, true, false, true));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].areas.size(), 3u);
    // "début " takes six columns, so the first area is "alpha un", columns 6 to 13. The middle
    // line is covered whole, and the last one up to the end of "omega", 11 characters.
    EXPECT_TRUE(same_rect(found[0].areas[0].box, chars_box(0, 6, 8)));
    EXPECT_TRUE(same_rect(found[0].areas[1].box, chars_box(1, 0, 4)));
    EXPECT_TRUE(same_rect(found[0].areas[2].box, chars_box(2, 0, 11)));
    EXPECT_EQ(found[0].text, "alpha un deux trois omega");
}

TEST(SearchAreas, HyphenatedWordAtALineEndIsFoundWithItsHyphen) {
    const PageText page = page_of({"le contrat de M. Du-", "pont est signé"});
    // The hyphen is dropped from the text that is searched and from the match's text, yet it stays
    // in the area, so a highlight covers the word as it is printed.
    const std::vector<Match> found = find(page, "Dupont");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "Dupont");
    ASSERT_EQ(found[0].areas.size(), 2u);
    EXPECT_TRUE(same_rect(found[0].areas[0].box, chars_box(0, 17, 3)));  // "Du-", hyphen included
    EXPECT_TRUE(same_rect(found[0].areas[1].box, chars_box(1, 0, 4)));   // "pont"
    // The join makes one word: its first half alone is no whole word.
    EXPECT_TRUE(find(page, "Du", options(false, true, true, false)).empty());
}

// What a line end becomes depends on the characters around it. A hyphen between a letter and a
// lower-case letter is dropped, so "Korva-" and "nexus" give "Korvanexus", whatever spaces
// surround the break. Before a capital the hyphen stays and the lines join without a space, as in
// "Dupont-Martin". A soft hyphen goes even before a capital. After a space or a digit the hyphen
// does not join the lines.
TEST(SearchAreas, LineEndHyphensJoinOnlyBetweenLetters) {
    struct Case {
        const char* name;
        QString first, second, query;
        // The number of matches, not their text. The rows with 0 matter as much as the others:
        // they fix which readings of the break must not exist.
        int expected;
    };
    const Case cases[] = {
        {"capital after the hyphen keeps it", "Jean Dupont-", "Martin vient", "Dupont-Martin", 1},
        {"capital after the hyphen: no word without it", "Jean Dupont-", "Martin vient", "DupontMartin", 0},
        {"trailing spaces after the hyphen", "la société Korva-  ", "  nexus signe", "Korvanexus", 1},
        {"soft hyphen always drops", QStringLiteral("Du\u00AD"), "Pont", "DuPont", 1},
        {"a dash after a space is no hyphenation", "total -", "suite", "total suite", 0},
        {"a dash after a space reads as printed", "total -", "suite", "total - suite", 1},
        {"digits do not join", "tel 01-", "23", "01-23", 0},
        {"a plain line break is a space", "Jean", "Dupont", "Jean Dupont", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(find(page_of({c.first, c.second}), c.query).size()), c.expected);
    }
}

// Checks that the area of turned text follows its slant. An area built from upright boxes alone
// would be too large and would fail the comparison of corners.
TEST(SearchAreas, TurnedTextHasATightTurnedBox) {
    // One line set at 30 degrees, glyphs 6 x 10 along it.
    const double angle = 30.0 * M_PI / 180.0;
    // u runs along the line and n is u turned by a quarter, pointing from the top of a glyph to
    // its bottom, since y grows downwards. Both have length 1, so multiplying by 6 or 10 gives
    // sizes directly.
    const QPointF u(std::cos(angle), std::sin(angle)), n(-std::sin(angle), std::cos(angle));
    PageText page;
    Line& line = page.lines.emplace_back();
    const QString text = QStringLiteral("ab Dupont cd");
    const QPointF origin(100, 100);
    for (int i = 0; i < text.size(); ++i) {
        const QPointF ul = origin + u * (6.0 * i);
        Glyph g;
        g.c = text[i].unicode();
        // Corners go round from the upper left: upper right, lower right, lower left. The area's
        // quad is compared corner by corner below, so this order matters.
        g.quad = {ul, ul + u * 6.0, ul + u * 6.0 + n * 10.0, ul + n * 10.0};
        line.glyphs.push_back(g);
    }
    const std::vector<Match> found = find(page, "dupont");
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].areas.size(), 1u);
    const MatchArea& a = found[0].areas[0];
    // "Dupont" starts at index 3, so its corner lies 3 * 6 = 18 along the line, and its six glyphs
    // are 36 long.
    const QPointF ul = origin + u * 18.0;
    const QPointF expected[4] = {ul, ul + u * 36.0, ul + u * 36.0 + n * 10.0, ul + n * 10.0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(a.quad[k].x(), expected[k].x(), 1e-9) << k;
        EXPECT_NEAR(a.quad[k].y(), expected[k].y(), 1e-9) << k;
    }
    // The upright box holds the turned one.
    for (const QPointF& p : a.quad)
        EXPECT_TRUE(a.box.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(p));
}

// Context reaches up to five words on each side and goes over line breaks, which read as spaces:
// "six sept" below comes from two lines.
TEST(SearchResults, ContextIsAFewWordsAsPrinted) {
    const PageText page =
        page_of({"un deux trois quatre cinq six", "sept Dupré huit neuf dix onze douze treize"});
    const std::vector<Match> found = find(page, "dupre");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "Dupré");
    // The spaces next to the match belong to the context, so before, text and after can be put
    // together again without adding anything.
    EXPECT_EQ(found[0].before, "trois quatre cinq six sept ");
    EXPECT_EQ(found[0].after, " huit neuf dix onze douze");
    // A match inside a word keeps the rest of the word as context.
    const std::vector<Match> inside = find(page, "upr");
    ASSERT_EQ(inside.size(), 1u);
    // The piece of a word left beside the match counts as one of the five: here "D" before and "é"
    // after, so one whole word less is shown on each side.
    EXPECT_EQ(inside[0].before, "quatre cinq six sept D");
    EXPECT_EQ(inside[0].after, "é huit neuf dix onze");
    // At the page's edges there is less.
    const std::vector<Match> first = find(page, "un");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].before, "");
    EXPECT_EQ(first[0].after, " deux trois quatre cinq six");
}

TEST(SearchResults, ContextStopsAtItsCharacterLimit) {
    // Ten characters more than the limit, so the limit falls inside this word and "court" is out
    // of reach.
    const QString long_word(CONTEXT_CHARS + 10, QLatin1Char('x'));
    const std::vector<Match> found = find(page_of({"court " + long_word + " Dupont fin"}), "Dupont");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].before, "");  // the word the limit would cut is left out, and all before it
    EXPECT_EQ(found[0].after, " fin");
}

// Matches of different queries are merged by their place on the page, not grouped by query. The
// query field is the index in the span given to search_page, and the page number passed in is
// copied to the matches.
TEST(SearchResults, SeveralQueriesOnOnePageComeInReadingOrder) {
    const PageText page = page_of({"Dupont paie Martin,", "puis Martin paie Dupont."});
    const Matcher queries[] = {compiled("dupont"), compiled("martin")};
    const PageResult r = search_page(page, 4, queries);
    ASSERT_EQ(r.matches.size(), 4u);
    const int expected_query[] = {0, 1, 1, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.matches[i].query, expected_query[i]) << i;
        EXPECT_EQ(r.matches[i].page, 4);
    }
}

// Pages from a list; page `broken` throws; reading page `cancel_after` sets
// the cancel flag.
class ListSource : public PageSource {
public:
    std::vector<PageText> pages;
    // -1 equals no page index, so by default no page throws and none raises the flag.
    int broken = -1;
    int cancel_after = -1;
    // Not owned. While it is null, cancel_after has no effect.
    std::atomic<bool>* cancel = nullptr;
    // Page indexes in the order they were asked for, including a page that then throws.
    std::vector<int> read;

    int page_count() const override { return static_cast<int>(pages.size()); }
    PageText page_text(int index) override {
        // Recorded before anything can throw, so that read shows what was attempted and not just
        // what succeeded.
        read.push_back(index);
        if (index == broken)
            throw std::runtime_error("damaged page");
        if (index == cancel_after && cancel)
            cancel->store(true);
        // The page is returned even when its reading has just raised the flag, so it is up to the
        // search to notice the flag afterwards.
        return pages[static_cast<std::size_t>(index)];
    }
};

// What the callback of a run was given: the pages in the order they were reported, and the sum of
// their matches, to compare with the summary.
struct PagesSeen {
    std::vector<int> pages;
    int matches = 0;
};

// Runs a single matcher and adds to got as the pages are reported. It does not clear got or lower
// the cancel flag, so a test needs a fresh PagesSeen for each run, and a flag left up stops the
// next run.
SearchSummary run(ListSource& source, const Matcher& m, std::atomic<bool>& cancel, PagesSeen& got,
                  int first_page = 0) {
    return run_search(
        source, std::span<const Matcher>(&m, 1), cancel,
        [&](PageResult&& r) {
            got.pages.push_back(r.page);
            got.matches += static_cast<int>(r.matches.size());
        },
        first_page);
}

TEST(SearchRun, EveryPageIsReportedFromTheFirstPageAsked) {
    ListSource source;
    for (int i = 0; i < 4; ++i)
        source.pages.push_back(page_of({QStringLiteral("page %1 Dupont").arg(i)}));
    // A page marked as unusable is still searched and reported, and its match counts among the
    // four. It is only listed apart in the summary.
    source.pages[1].usable = false;
    std::atomic<bool> cancel{false};
    PagesSeen got;
    const SearchSummary s = run(source, compiled("dupont"), cancel, got, 2);
    // Starting at 2, the run goes to the last page, then wraps round to the pages before the
    // start.
    EXPECT_EQ(got.pages, (std::vector<int>{2, 3, 0, 1}));
    EXPECT_EQ(got.matches, 4);
    EXPECT_EQ(s.matches, 4);
    EXPECT_EQ(s.pages_searched, 4);
    EXPECT_EQ(s.pages_without_usable_text, std::vector<int>{1});
    EXPECT_FALSE(s.cancelled);
}

TEST(SearchRun, AnUnreadablePageIsCountedAndTheOthersSearched) {
    ListSource source;
    for (int i = 0; i < 3; ++i)
        source.pages.push_back(page_of({"Dupont"}));
    source.broken = 1;
    std::atomic<bool> cancel{false};
    PagesSeen got;
    const SearchSummary s = run(source, compiled("dupont"), cancel, got);
    // The page that threw is still reported, with no matches, so a caller that counts reports for
    // its progress reaches the end.
    EXPECT_EQ(got.pages, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(got.matches, 2);
    EXPECT_EQ(s.unreadable_pages, std::vector<int>{1});
}

TEST(SearchRun, CancellingStopsBetweenPages) {
    ListSource source;
    for (int i = 0; i < 5; ++i)
        source.pages.push_back(page_of({"Dupont"}));
    std::atomic<bool> cancel{false};
    source.cancel = &cancel;
    // The flag goes up while page 1 is being read, after page 0 has been reported in full.
    source.cancel_after = 1;
    PagesSeen got;
    const SearchSummary s = run(source, compiled("dupont"), cancel, got);
    EXPECT_TRUE(s.cancelled);
    // Page 1 was being searched when the flag rose: it is not reported.
    EXPECT_EQ(got.pages, std::vector<int>{0});
    EXPECT_EQ(source.read, (std::vector<int>{0, 1}));

    PagesSeen none;
    ListSource again;
    again.pages = source.pages;
    // A run looks at the flag before it reads its first page, so nothing is read or reported here.
    const SearchSummary t = run(again, compiled("dupont"), cancel, none);  // flag still up
    EXPECT_TRUE(t.cancelled);
    EXPECT_TRUE(none.pages.empty());
    EXPECT_TRUE(again.read.empty());
}

TEST(SearchRun, ACatastrophicExpressionGivesUpOnItsPageOnly) {
    // (x+x+)+y backtracks exponentially over a long run of x without a y;
    // the match limit stops it on that page, the other pages are searched.
    ListSource source;
    source.pages.push_back(page_of({"une aiguille ici"}));
    // The word stands before the run of x, so it is found before the expression reaches the part
    // that exhausts the limit.
    source.pages.push_back(page_of({"aiguille puis " + QString(3000, QLatin1Char('x'))}));
    source.pages.push_back(page_of({"et une aiguille là"}));
    std::atomic<bool> cancel{false};
    PagesSeen got;
    const Matcher m = compiled("(x+x+)+y|aiguille", options(false, true, false, true));
    const SearchSummary s = run(source, m, cancel, got);
    EXPECT_EQ(got.pages, (std::vector<int>{0, 1, 2}));
    // A page that gave up is listed as incomplete, which is separate from cancelled: the run
    // itself went on to the end.
    EXPECT_EQ(s.incomplete_pages, std::vector<int>{1});
    // The match before the costly stretch is kept.
    EXPECT_EQ(got.matches, 3);
    EXPECT_FALSE(s.cancelled);
}

TEST(SearchRun, TheBriefsPathologicalExpressionOverLongLinesEnds) {
    ListSource source;
    // The text never ends in a, since "!" comes last, so (a+)+$ can't match and the engine tries
    // the many ways to split 5000 letters until its limit stops it.
    for (int i = 0; i < 3; ++i)
        source.pages.push_back(page_of({QString(5000, QLatin1Char('a')) + "b", QString(5000, QLatin1Char('a')) + "!"}));
    std::atomic<bool> cancel{false};
    PagesSeen got;
    const SearchSummary s = run(source, compiled("(a+)+$", options(false, true, false, true)), cancel, got);
    // The three pages are still reported, although the search gave up on each of them.
    EXPECT_EQ(got.pages.size(), 3u);
    EXPECT_EQ(s.incomplete_pages, (std::vector<int>{0, 1, 2}));
}

TEST(SearchRun, CancelFlagIsReadBetweenMatchesWithinAPage) {
    const PageText page = page_of({"Dupont Dupont Dupont"});
    // The flag is up before the search starts, so not even the first of the three matches is kept,
    // and the result is marked incomplete. Tests that pass no flag to search_page can't be
    // cancelled this way.
    std::atomic<bool> cancel{true};
    const Matcher m = compiled("dupont");
    const PageResult r = search_page(page, 0, std::span<const Matcher>(&m, 1), &cancel);
    EXPECT_TRUE(r.matches.empty());
    EXPECT_FALSE(r.complete);
}

}  // namespace
}  // namespace korvane::search
