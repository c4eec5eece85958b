// The search over real PDF pages read by the engine: the areas of a match
// lie on the printed glyphs (the boxes the censor selection uses), on
// turned pages too; pages without Unicode text are reported; a worker
// thread searches its own copy of the document.
#include "search/pdf_page_source.h"
#include "search/search.h"

#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/unmapped_text_pdf.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace korvane::search {
namespace {

using test::FixturePage;
using test::FixtureText;

// std::get throws when from_query returns its other alternative, so a query that does not compile
// ends the test at once instead of searching with nothing.
Matcher query(const QString& text, const MatchOptions& options = {}) {
    return std::get<Matcher>(Matcher::from_query(text, options));
}

// Matches of all pages in one list, in the order they were delivered. Page boundaries are gone, so
// each match's own page field tells where it was found.
struct Collected {
    std::vector<Match> matches;
    SearchSummary summary;
};

// Runs a whole search to its end: cancel stays false, and the callback moves the matches out of
// each page's result before that result is dropped. The summary is set only once run_search
// returns.
Collected search_pdf(const QByteArray& pdf, std::span<const Matcher> queries) {
    PdfPageSource source(pdf);
    std::atomic<bool> cancel{false};
    Collected c;
    c.summary = run_search(source, queries, cancel, [&](PageResult&& r) {
        for (Match& m : r.matches)
            c.matches.push_back(std::move(m));
    });
    return c;
}

// The span points at m without copying it. That holds for a temporary from query() too, which
// lives until the end of the calling expression.
Collected search_pdf(const QByteArray& pdf, const Matcher& m) { return search_pdf(pdf, std::span<const Matcher>(&m, 1)); }

// The box Page::words() gives the n-th word equal to text on the page.
QRectF word_box(const pdf::Page& page, const std::string& text, int n = 0) {
    // n is lowered only when the text is equal, because && skips n-- for other words. With n = 1
    // the first equal word turns n to 0 and the second one is returned.
    for (const pdf::Word& w : page.words())
        if (w.text == text && n-- == 0)
            return QRectF(QPointF(w.box.x0, w.box.y0), QPointF(w.box.x1, w.box.y1));
    // The failure is recorded without leaving the test, so the caller goes on with a null
    // rectangle.
    ADD_FAILURE() << "no word " << text;
    return {};
}

::testing::AssertionResult same_box(const QRectF& a, const QRectF& b) {
    // The four edges are compared one by one, so a box that is shifted but has the right size
    // fails. The tolerance absorbs rounding only; it is far below the width of a glyph.
    const double tolerance = 1e-3;
    if (std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
        std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left() << ", " << a.top() << ", " << a.right() << ", "
                                         << a.bottom() << ") vs (" << b.left() << ", " << b.top() << ", "
                                         << b.right() << ", " << b.bottom() << ")";
}

// The name stands three times: over a line break, in capitals without its accent, and in lower
// case without it. Each rotation must give the same three matches, with areas in the coordinates
// of the turned page that words() uses.
TEST(SearchPdf, ANameAcrossALineBreakAndWithoutAccentsIsFoundOverItsGlyphs) {
    for (const int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        FixturePage fp;
        fp.rotate = rotate;
        // The first two lines are 14 points apart, so they follow each other as text does, and the
        // name is cut between them. Bytes above 126 reach the PDF as octal escapes in WinAnsi
        // encoding.
        fp.lines = {
            {72, 700, 12, "Rapport sur le dossier de Jean"},
            {72, 686, 12, "Dupr\xE9 habite Lyon depuis longtemps"},  // Latin-1 é
            {72, 650, 12, "Le dossier de JEAN DUPRE est clos"},
            {72, 620, 12, "Voir aussi jean dupre ailleurs"},
        };
        const QByteArray pdf = test::make_pdf({fp});
        const Collected c = search_pdf(pdf, query(QStringLiteral("Jean Dupré")));
        // ASSERT rather than EXPECT: the lines below index into the matches.
        ASSERT_EQ(c.matches.size(), 3u);
        // The match text has a space where the page breaks the line. The other two matches keep
        // the page's own spelling, not the query's.
        EXPECT_EQ(c.matches[0].text, QStringLiteral("Jean Dupré"));
        EXPECT_EQ(c.matches[1].text, "JEAN DUPRE");
        EXPECT_EQ(c.matches[2].text, "jean dupre");

        // The expected boxes come from a second opening of the same bytes, so they do not pass
        // through the search.
        const pdf::Document doc = pdf::Document::open_bytes(pdf);
        const pdf::Page page = doc.load_page(0);
        // A match gets one area per line it touches, here "Jean" at the end of the first line and
        // "Dupré" at the start of the next.
        ASSERT_EQ(c.matches[0].areas.size(), 2u);
        EXPECT_TRUE(same_box(c.matches[0].areas[0].box, word_box(page, "Jean")));
        EXPECT_TRUE(same_box(c.matches[0].areas[1].box, word_box(page, "Dupré")));
        // One line: one area over both words.
        ASSERT_EQ(c.matches[1].areas.size(), 1u);
        // The united box also covers the gap between the words, so the area must run on without a
        // hole.
        EXPECT_TRUE(same_box(c.matches[1].areas[0].box,
                             word_box(page, "JEAN").united(word_box(page, "DUPRE"))));
        // The turned box of upright glyphs on a turned page is their box.
        const MatchArea& a = c.matches[0].areas[1];
        // Starting from inverted infinities lets the first corner set all four bounds.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const QPointF& p : a.quad) {
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
        // Using the smallest and largest coordinates keeps the check independent of the corner the
        // quad starts with, which may differ between rotations.
        EXPECT_TRUE(same_box(QRectF(QPointF(x0, y0), QPointF(x1, y1)), a.box));
    }
}

// The match text drops the hyphen at the line end, yet the first area still covers it: it is
// compared with the box of "Korva-".
TEST(SearchPdf, AHyphenatedWordIsFoundOverBothHalves) {
    FixturePage fp;
    fp.lines = {{72, 700, 12, "Le contrat avec la soci\xE9t\xE9 Korva-"}, {72, 686, 12, "nexus est sign\xE9"}};
    const QByteArray pdf = test::make_pdf({fp});
    const Collected c = search_pdf(pdf, query("korvanexus"));
    ASSERT_EQ(c.matches.size(), 1u);
    EXPECT_EQ(c.matches[0].text, "Korvanexus");
    const pdf::Document doc = pdf::Document::open_bytes(pdf);
    const pdf::Page page = doc.load_page(0);
    ASSERT_EQ(c.matches[0].areas.size(), 2u);
    EXPECT_TRUE(same_box(c.matches[0].areas[0].box, word_box(page, "Korva-")));
    EXPECT_TRUE(same_box(c.matches[0].areas[1].box, word_box(page, "nexus")));
}

// Ten numbers look like IBANs and six are valid. Among the others, one has its last digit changed
// from 9 to 8, one ends in 01 instead of 00, and one has its last two digits swapped.
TEST(SearchPdf, TheIbanPatternFindsTheSixValidOnesOverPages) {
    std::vector<FixturePage> pages(3);
    pages[0].lines = {
        {72, 700, 10, "Virement de M. Jean Dupont, IBAN FR76 3000 6000 0112 3456 7890 189, le 3 mars."},
        {72, 686, 10, "Compte allemand : DE89370400440532013000 (Berlin)."},
        {72, 672, 10, "Ancien compte (clos) : FR76 3000 6000 0112 3456 7890 188."},
    };
    // "Test" right after the Belgian number has four letters, like one more group; the match must
    // still stop at 7034. The literal is split after \xE9 because the f that follows would be read
    // as part of the hex escape.
    pages[1].lines = {
        {72, 700, 10, "Fournisseur belge BE68 5390 0754 7034 Test de virement."},
        {72, 686, 10, "R\xE9" "f\xE9rence interne DE89 3704 0044 0532 0130 01, fausse cl\xE9."},
        {72, 672, 10, "Pr\xE9l\xE8vement GB29 NWBK 6016 1331 9268 19 ; compte suisse CH93-0076-2011-6238-5295-7."},
    };
    pages[2].lines = {
        {72, 700, 10, "Dossier FR12 3456 7890 1234 5678 9012 345 sans rapport."},
        {72, 686, 10, "Compte italien IT60 X054 2811 1010 0000 0123 456."},
        {72, 672, 10, "Erreur de saisie : GB29 NWBK 6016 1331 9268 91 corrig\xE9" "e."},
    };
    // The pointer is used after the loop, so it relies on builtin_patterns() handing out a list
    // that outlives the loop.
    const Pattern* iban = nullptr;
    for (const Pattern& p : builtin_patterns())
        if (p.id == "iban")
            iban = &p;
    ASSERT_NE(iban, nullptr);
    const Collected c = search_pdf(test::make_pdf(pages), std::get<Matcher>(Matcher::from_pattern(*iban)));
    // Page and text joined in one string check order, page index (from 0) and separators together,
    // and a failure prints both lists whole.
    QStringList texts;
    for (const Match& m : c.matches)
        texts << QStringLiteral("%1: %2").arg(m.page).arg(m.text);
    EXPECT_EQ(texts, (QStringList{"0: FR76 3000 6000 0112 3456 7890 189", "0: DE89370400440532013000",
                                  "1: BE68 5390 0754 7034", "1: GB29 NWBK 6016 1331 9268 19",
                                  "1: CH93-0076-2011-6238-5295-7", "2: IT60 X054 2811 1010 0000 0123 456"}));
    EXPECT_EQ(c.summary.matches, 6);
    EXPECT_TRUE(c.summary.incomplete_pages.empty());
}

TEST(SearchPdf, ALongDocumentGivesEveryOccurrenceOfANameAndOnlyTheValidIbans) {
    // 300 pages; a name 40 times in four forms, ten of each: on one line,
    // across a line break, in capitals without accents, hyphenated at a
    // line end; 6 valid and 4 invalid IBANs; e-mails and phone numbers.
    constexpr int PAGES = 300;
    // Every page starts with six lines of e-mails and digit groups, so the searches run through a
    // lot of text that must not match.
    std::vector<FixturePage> pages(PAGES);
    for (int p = 0; p < PAGES; ++p) {
        auto& lines = pages[static_cast<std::size_t>(p)].lines;
        for (int l = 0; l < 6; ++l)
            lines.push_back({72, 700 - 14.0 * l, 11,
                             "Page " + std::to_string(p + 1) + ", ligne " + std::to_string(l + 1) +
                                 " : contact service" + std::to_string(p) + "@exemple.fr, 01 23 45 67 " +
                                 std::to_string(10 + p % 90)});
    }
    // The height follows from the lines already on the page: after the six common ones the first
    // added line sits at 600 - 14 * 6 = 516 and the next at 502. Two texts passed in one call are
    // therefore neighbouring lines, as a broken name needs.
    auto add = [&](int page, std::vector<std::string> texts) {
        auto& lines = pages[static_cast<std::size_t>(page)].lines;
        for (std::string& t : texts)
            lines.push_back({72, 600 - 14.0 * static_cast<double>(lines.size()), 11, std::move(t)});
    };
    // The names take pages k * 7 to k * 7 + 3, up to page 66, so no page gets two of them and none
    // reaches the IBAN pages from 100 on.
    for (int k = 0; k < 10; ++k) {
        add(k * 7, {"Le titulaire Jean Dupr\xE9 a sign\xE9."});
        add(k * 7 + 1, {"Le titulaire du compte est Jean", "Dupr\xE9 depuis 2019."});
        add(k * 7 + 2, {"Dossier de JEAN DUPRE, clos."});
        add(k * 7 + 3, {"Affaire suivie par Jean Du-", "pr\xE9 et par un tiers."});
    }
    // The order matters: entry k goes on page 100 + 30 * k and is compared with match k at the
    // end.
    const char* const valid[] = {"FR76 3000 6000 0112 3456 7890 189", "DE89 3704 0044 0532 0130 00",
                                 "GB29 NWBK 6016 1331 9268 19",       "BE68 5390 0754 7034",
                                 "NL91ABNA0417164300",                "IT60 X054 2811 1010 0000 0123 456"};
    const char* const invalid[] = {"FR76 3000 6000 0112 3456 7890 188", "DE89 3704 0044 0532 0130 01",
                                   "GB29 NWBK 6016 1331 9268 91", "FR12 3456 7890 1234 5678 9012 345"};
    for (int k = 0; k < 6; ++k)
        add(100 + 30 * k, {std::string("Virement vers IBAN ") + valid[k] + " ce jour."});
    // The invalid ones land on pages 115, 145, 175 and 205, between the valid ones; a wrong match
    // would also shift the page numbers checked below.
    for (int k = 0; k < 4; ++k)
        add(115 + 30 * k, {std::string("Ancien IBAN ") + invalid[k] + " (clos)."});
    const QByteArray pdf = test::make_pdf(pages);

    const Collected name = search_pdf(pdf, query(QStringLiteral("Jean Dupré")));
    EXPECT_EQ(name.summary.pages_searched, PAGES);
    ASSERT_EQ(name.matches.size(), 40u);
    // Ten names over a line break and ten hyphenated ones have two areas each; the twenty on a
    // single line have one.
    int split = 0;
    for (const Match& m : name.matches)
        split += m.areas.size() == 2 ? 1 : 0;
    EXPECT_EQ(split, 20);  // across a line break, and hyphenated

    const Pattern* iban = nullptr;
    for (const Pattern& p : builtin_patterns())
        if (p.id == "iban")
            iban = &p;
    ASSERT_NE(iban, nullptr);
    const Collected ibans = search_pdf(pdf, std::get<Matcher>(Matcher::from_pattern(*iban)));
    ASSERT_EQ(ibans.matches.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(ibans.matches[k].page, 100 + 30 * static_cast<int>(k));
        EXPECT_EQ(ibans.matches[k].text, QString::fromLatin1(valid[k]));
    }
}

// The first page has no usable text but still counts in pages_searched, and its index is listed in
// the summary. The search goes on and finds the name on the second page.
TEST(SearchPdf, PagesWithoutUnicodeTextAreReportedNotSkipped) {
    const Collected c = search_pdf(test::make_unmapped_text_pdf(), query("dupont"));
    EXPECT_EQ(c.summary.pages_searched, 2);
    EXPECT_EQ(c.summary.pages_without_usable_text, std::vector<int>{0});
    ASSERT_EQ(c.matches.size(), 1u);
    EXPECT_EQ(c.matches[0].page, 1);
}

TEST(SearchPdf, AWorkerThreadSearchesItsOwnDocumentWhileTheCallerUsesItsOwn) {
    // Each page holds the name twice, once on a line and once over the line break, which makes 12
    // matches.
    std::vector<FixturePage> pages(6);
    for (int i = 0; i < 6; ++i)
        pages[static_cast<std::size_t>(i)].lines = {
            {72, 700, 12, "Page " + std::to_string(i + 1) + " : Jean Dupont et Jean"},
            {72, 686, 12, "Dupont encore"}};
    const QByteArray pdf = test::make_pdf(pages);
    const Matcher m = query("jean dupont");
    // Finished before the worker starts, this result is the reference for the worker's.
    const Collected here = search_pdf(pdf, m);

    std::mutex lock;
    std::vector<PageResult> delivered;  // as a mailbox to the GUI thread would receive them
    SearchSummary there;
    std::string error;
    // The page source is built inside the worker, so its document is opened and used on that
    // thread alone. An exception leaving a thread function would end the whole program, so its
    // message is kept for the test to report.
    std::thread worker([&] {
        try {
            PdfPageSource source(pdf);
            std::atomic<bool> cancel{false};
            there = run_search(source, std::span<const Matcher>(&m, 1), cancel, [&](PageResult&& r) {
                const std::lock_guard<std::mutex> hold(lock);
                delivered.push_back(std::move(r));
            });
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    // The calling thread keeps reading its own document meanwhile.
    const pdf::Document doc = pdf::Document::open_bytes(pdf);
    for (int i = 0; i < doc.page_count(); ++i)
        EXPECT_FALSE(doc.load_page(i).words().empty());
    // After the join the worker's results can be read without the lock.
    worker.join();
    // Checked first, so that a failed worker shows its message and not just wrong counts.
    ASSERT_EQ(error, "");
    EXPECT_EQ(there.matches, 12);
    ASSERT_EQ(here.matches.size(), 12u);
    // k runs through the flat list of the reference while the worker's matches are still grouped
    // by page; this also checks that pages arrive in the same order.
    std::size_t k = 0;
    for (const PageResult& r : delivered) {
        for (const Match& match : r.matches) {
            ASSERT_LT(k, here.matches.size());
            EXPECT_EQ(match.page, here.matches[k].page);
            ASSERT_EQ(match.areas.size(), here.matches[k].areas.size());
            // Compared directly, without same_box: both searches read the same bytes in the same
            // way.
            for (std::size_t a = 0; a < match.areas.size(); ++a)
                EXPECT_EQ(match.areas[a].box, here.matches[k].areas[a].box);
            ++k;
        }
    }
    // Shows that the worker left no match of the reference out.
    EXPECT_EQ(k, 12u);
}

}  // namespace
}  // namespace korvane::search
