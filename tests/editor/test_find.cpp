// Find and censor: the results as pages arrive, the censor boxes made from
// the checked matches in one step of the history (on turned pages too), and
// what the save report says of them.
#include "editor/editor.h"
#include "editor/find_results.h"

#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing::EditorHarness;

// Builds a match with a single area. query is the index of the search term that found it, which is
// how add_page can pick its origin from the list passed along.
search::Match match_on(int page, QRectF box, int query = 0) {
    search::Match m;
    m.page = page;
    m.query = query;
    search::MatchArea a;
    a.box = box;
    // The corners go round from the top left, with the first side along the text. The test with
    // turned text builds its quad in the same order.
    a.quad = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    m.areas.push_back(a);
    m.text = QStringLiteral("x");
    return m;
}

// The boxes are 40 wide and start 50 apart, so they never touch: 10 to 50, 60 to 100, and so on.
// With 0 matches the result still stands for a page that was searched.
search::PageResult page_result(int page, int matches) {
    search::PageResult r;
    r.page = page;
    for (int i = 0; i < matches; ++i)
        r.matches.push_back(match_on(page, QRectF(10 + 50 * i, 20, 40, 12)));
    return r;
}

// One entry, for query index 0, the index match_on uses by default.
const std::vector<CensorOrigin> ONE_QUERY{{QString(), QStringLiteral("Dupont")}};

TEST(FindResults, PagesArrivingOutOfOrderLandInDocumentOrderAndTheCurrentMatchStays) {
    FindResults r;
    // Five pages are expected, and they arrive here in the order 3, 4, 0, 1, 2. finished() must
    // stay false until the last one is in, whether or not it holds matches.
    r.reset(5);
    // The search starts from page 3, in view.
    EXPECT_EQ(r.add_page(page_result(3, 2), ONE_QUERY), std::make_pair(0, 2));
    r.set_current(0);
    // add_page returns the index of the first match inserted and their number: page 4 goes behind
    // the two matches of page 3, at index 2.
    EXPECT_EQ(r.add_page(page_result(4, 1), ONE_QUERY), std::make_pair(2, 1));
    EXPECT_EQ(r.count_text(), "1 / 3");
    // Then round to the start: page 0 goes first, and the current match
    // (the first one on page 3) keeps being current.
    EXPECT_EQ(r.add_page(page_result(0, 2), ONE_QUERY), std::make_pair(0, 2));
    // Two matches went in before it, so the current index moves from 0 to 2 and still points at
    // the same match. The text counts from 1, hence "3 / 5".
    EXPECT_EQ(r.current(), 2);
    EXPECT_EQ(r.at(2).match.page, 3);
    EXPECT_EQ(r.count_text(), "3 / 5");
    // A page without usable text and an unreadable one add no matches, but both count as arrived
    // and each goes on its own list.
    search::PageResult no_text = page_result(1, 0);
    no_text.usable_text = false;
    r.add_page(std::move(no_text), ONE_QUERY);
    EXPECT_FALSE(r.finished());
    search::PageResult unreadable = page_result(2, 0);
    unreadable.readable = false;
    r.add_page(std::move(unreadable), ONE_QUERY);
    EXPECT_TRUE(r.finished());
    EXPECT_EQ(r.pages_without_usable_text(), std::vector<int>{1});
    EXPECT_EQ(r.unreadable_pages(), std::vector<int>{2});

    std::vector<int> pages;
    for (const FoundMatch& f : r.matches())
        pages.push_back(f.match.page);
    EXPECT_EQ(pages, (std::vector<int>{0, 0, 3, 3, 4}));
    // The pair is first index and count. A page without matches gets the place where they would
    // stand: page 1 comes after the two matches of page 0, so (2, 0).
    EXPECT_EQ(r.page_range(3), std::make_pair(2, 2));
    EXPECT_EQ(r.page_range(1), std::make_pair(2, 0));
    EXPECT_EQ(r.at(0).origin.query, "Dupont");

    // Next and previous go round.
    r.set_current(4);
    EXPECT_EQ(r.next(), 0);
    EXPECT_EQ(r.previous(), 4);
    EXPECT_EQ(r.count_text(), "5 / 5");
}

TEST(FindResults, TheCheckedCountFollowsEveryChange) {
    FindResults r;
    r.reset(2);
    r.add_page(page_result(0, 3), ONE_QUERY);
    EXPECT_EQ(r.checked_count(), 3) << "every match starts checked";
    // Unchecking the same match twice must lower the count once, and index 7, past the three
    // matches, must change nothing: 3 - 1 = 2.
    r.set_checked(1, false);
    r.set_checked(1, false);
    r.set_checked(7, false);
    EXPECT_EQ(r.checked_count(), 2);
    // New matches arrive checked, 2 + 2 = 4, without checking again the one the user unchecked.
    r.add_page(page_result(1, 2), ONE_QUERY);
    EXPECT_EQ(r.checked_count(), 4);
    EXPECT_FALSE(r.at(1).checked);
    r.set_all_checked(false);
    EXPECT_EQ(r.checked_count(), 0);
    r.set_all_checked(true);
    EXPECT_EQ(r.checked_count(), 5);
}

TEST(FindResults, NoMatchAndNothingCurrentReadsZero) {
    FindResults r;
    r.reset(3);
    // With no match there is nothing to go round to, so next() and previous() give -1; a caller
    // must test for it before using at().
    EXPECT_EQ(r.count_text(), "0 / 0");
    EXPECT_EQ(r.next(), -1);
    EXPECT_EQ(r.previous(), -1);
}

TEST(CensorBoxes, EachLineOfACheckedMatchGetsTheBoxASweepWouldGive) {
    struct Case {
        const char* name;
        double zoom;
        QRectF area;
        QRectF expected;  // x, y, width, height of the box
    };
    // Edges are scaled by the zoom, rounded outwards to whole pixels and scaled back. At zoom 2
    // the left and right edges 10.2 and 50.1 become 20.4 and 100.2, then 20 and 101, which gives x
    // 10 and width 40.5. At zoom 1 they become 10 and 51, so the width is 41.
    const Case cases[] = {
        {"zoom 1: grown to whole points", 1.0, QRectF(QPointF(10.2, 20.7), QPointF(50.1, 32.3)),
         QRectF(10, 20, 41, 13)},
        {"zoom 2: grown to half points", 2.0, QRectF(QPointF(10.2, 20.7), QPointF(50.1, 32.3)),
         QRectF(10, 20.5, 40.5, 12)},
        {"already on whole pixels: unchanged", 1.0, QRectF(30, 40, 20, 10), QRectF(30, 40, 20, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindResults r;
        r.reset(1);
        search::PageResult page;
        page.page = 0;
        page.matches.push_back(match_on(0, c.area));
        r.add_page(std::move(page), ONE_QUERY);
        const CensorBoxes made = censor_boxes_for(r, c.zoom);
        ASSERT_EQ(made.boxes.size(), 1u);
        const Annotation& b = made.boxes.front();
        EXPECT_TRUE(b.is_censor_box());
        EXPECT_EQ(b.page, 0);
        EXPECT_NEAR(b.x_or(-1), c.expected.x(), 1e-9);
        EXPECT_NEAR(b.y_or(-1), c.expected.y(), 1e-9);
        EXPECT_NEAR(b.shape_width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(b.shape_height(), c.expected.height(), 1e-9);
        EXPECT_EQ(b.rotation_or_zero(), 0.0);
        // Origins are looked up by the box's id; this link is what ties a box to the search that
        // made it.
        EXPECT_EQ(made.origins.at(b.id), ONE_QUERY.front());
    }
}

TEST(CensorBoxes, AMatchOverTwoLinesGetsTwoBoxesAndAnUncheckedOneNone) {
    FindResults r;
    r.reset(1);
    search::PageResult page;
    page.page = 0;
    // One match with two areas: the end of a line at y 100 and the start of the next at y 114. Its
    // boxes must stay separate, as one box round both would cover other text.
    search::Match two_lines = match_on(0, QRectF(400, 100, 60, 12));
    two_lines.areas.push_back(match_on(0, QRectF(72, 114, 30, 12)).areas.front());
    page.matches.push_back(two_lines);
    page.matches.push_back(match_on(0, QRectF(72, 300, 30, 12)));
    r.add_page(std::move(page), ONE_QUERY);
    // Index 1 is the second match, at y 300; the first one's two areas share index 0.
    r.set_checked(1, false);
    const CensorBoxes made = censor_boxes_for(r, 1.0);
    ASSERT_EQ(made.boxes.size(), 2u);
    EXPECT_EQ(made.boxes[0].y_or(0), 100);
    EXPECT_EQ(made.boxes[1].y_or(0), 114);
}

TEST(CensorBoxes, TextSetAtAnAngleGetsABoxTurnedWithIt) {
    FindResults r;
    r.reset(1);
    search::Match m;
    m.page = 0;
    search::MatchArea a;
    // 40 long, 10 high, turned 30 degrees clockwise on the page (y down).
    const double t = 30 * M_PI / 180;
    // u runs along the text and n across it, downwards; they are unit vectors at right angles, so
    // the quad below keeps its 40 x 10 size.
    const QPointF u(std::cos(t), std::sin(t)), n(-std::sin(t), std::cos(t));
    const QPointF o(100, 100);
    a.quad = {o, o + 40 * u, o + 40 * u + 10 * n, o + 10 * n};
    // The upright box round the turned quad is about 39.6 x 28.7, much higher than the text. A box
    // made from it would miss the sizes expected below, so the quad has to be used.
    a.box = QPolygonF({a.quad[0], a.quad[1], a.quad[2], a.quad[3]}).boundingRect();
    m.areas.push_back(a);
    search::PageResult page;
    page.matches.push_back(m);
    r.add_page(std::move(page), ONE_QUERY);
    const CensorBoxes made = censor_boxes_for(r, 1.0);
    ASSERT_EQ(made.boxes.size(), 1u);
    const Annotation& b = made.boxes.front();
    EXPECT_NEAR(b.rotation_or_zero(), 30, 1e-9);
    // The box is one point longer and higher than the text, 41 x 11 for 40 x 10, and keeps its
    // centre, so it grows by half a point on each side.
    EXPECT_NEAR(b.shape_width(), 41, 1e-9);
    EXPECT_NEAR(b.shape_height(), 11, 1e-9);
    const QPointF centre = (a.quad[0] + a.quad[2]) / 2;
    EXPECT_NEAR(b.x_or(0) + b.shape_width() / 2, centre.x(), 1e-9);
    EXPECT_NEAR(b.y_or(0) + b.shape_height() / 2, centre.y(), 1e-9);
}

// ---- The Editor: the search on its worker, censor all, undo, save -----------

bool wait_found(Editor& ed, int timeout_ms = 20000) {
    QElapsedTimer t;
    t.start();
    // Results reach the editor while events are processed, so this thread has to keep running the
    // event loop; just sleeping here would leave the search unfinished.
    while (!ed.find_results().finished()) {
        // Giving up returns false, so the caller's ASSERT_TRUE ends the test rather than letting
        // it hang.
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

FindQuery typed_query(const QString& text) {
    FindQuery q;
    q.text = text;
    return q;
}

// "dupont" in any case occurs three times: once on page 0, twice on page 1, never on page 2. Only
// page 0 takes the rotation.
QByteArray name_pdf(int rotate = 0) {
    test::FixturePage p0, p1, p2;
    p0.rotate = rotate;
    p0.lines = {{72, 700, 14, "Maitre Dupont a signe"}, {72, 600, 14, "Alpha Bravo Charlie"}};
    p1.lines = {{72, 700, 14, "DUPONT et dupont"}};
    p2.lines = {{72, 700, 14, "Rien ici"}};
    return test::make_pdf({p0, p1, p2});
}

class FindAndCensor : public ::testing::Test {
protected:
    // ASSERT_TRUE needs a function that returns void, hence a helper without a result.
    void load(int rotate = 0) { ASSERT_TRUE(h.load_bytes(name_pdf(rotate))); }
    Editor& ed() { return *h.editor; }
    EditorHarness h;
};

TEST_F(FindAndCensor, CensorAllIsOneStepOfTheHistory) {
    load();
    // find() returns an error or nothing; no value means that the search has started, not that it
    // has finished.
    ASSERT_FALSE(ed().find(typed_query("dupont")).has_value());
    ASSERT_TRUE(wait_found(ed()));
    ASSERT_EQ(ed().find_results().size(), 3);
    EXPECT_EQ(ed().find_results().checked_count(), 3);
    // Index 1 is the first of the two matches on page 1. Matches 0 and 2 stay checked, so one box
    // is due on page 0 and one on page 1.
    ed().set_find_checked(1, false);
    const std::size_t undo_before = ed().history().undo_stack().size();

    EXPECT_EQ(ed().censor_checked_matches(), 2);
    ASSERT_EQ(ed().annotations().size(), 2u);
    EXPECT_EQ(ed().history().undo_stack().size(), undo_before + 1) << "one step for every box";
    EXPECT_TRUE(ed().document_modified());
    for (const Annotation& a : ed().annotations())
        EXPECT_TRUE(a.is_censor_box());
    EXPECT_EQ(ed().annotations()[0].page, 0);
    EXPECT_EQ(ed().annotations()[1].page, 1);
    EXPECT_EQ(ed().find_results().checked_count(), 0) << "censored once, not twice";
    // Censoring unchecked the matches it used, so a second call finds none. It must also leave the
    // history alone, or the user would have an undo step that does nothing.
    EXPECT_EQ(ed().censor_checked_matches(), 0);
    EXPECT_EQ(ed().history().undo_stack().size(), undo_before + 1);

    ASSERT_TRUE(ed().undo());
    EXPECT_TRUE(ed().annotations().empty()) << "one undo takes every box back";
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(ed().annotations().size(), 2u);
}

TEST_F(FindAndCensor, BoxesOnATurnedPageCoverTheWordAndTheSaveTakesItAlone) {
    load(90);
    ASSERT_FALSE(ed().find(typed_query("Bravo")).has_value());
    ASSERT_TRUE(wait_found(ed()));
    ASSERT_EQ(ed().find_results().size(), 1);
    ASSERT_EQ(ed().censor_checked_matches(), 1);

    // The box a sweep over the word gives: its box grown to whole pixels.
    const Annotation& box = ed().annotations().front();
    // Starts as all zeros: if the word is not found, the height is not greater than the width and
    // the ASSERT below stops the test before the box is compared.
    pdf::Rect word{};
    for (const pdf::Word& w : ed().document().words(0))
        if (w.text == "Bravo")
            word = w.box;
    ASSERT_GT(word.y1 - word.y0, word.x1 - word.x0) << "the turned page shows the word upright down the page";
    // Low edges are rounded down and high edges up, so the box can only be larger than the word,
    // by less than one point on each side.
    EXPECT_NEAR(box.x_or(0), std::floor(word.x0), 1e-6);
    EXPECT_NEAR(box.y_or(0), std::floor(word.y0), 1e-6);
    EXPECT_NEAR(box.x_or(0) + box.shape_width(), std::ceil(word.x1), 1e-6);
    EXPECT_NEAR(box.y_or(0) + box.shape_height(), std::ceil(word.y1), 1e-6);

    QTemporaryDir dir;
    const QString dest = dir.filePath("out.pdf");
    // The fake UI hands out this path when the editor asks where to save.
    h.ui.save_pdf_answers = {dest};
    ASSERT_TRUE(ed().save_pdf_edit(true));
    const QString text = test::pdftotext(dest);
    // The three words share one line, so this shows that the save removes the covered word and not
    // the whole line.
    EXPECT_FALSE(text.contains("Bravo"));
    EXPECT_TRUE(text.contains("Alpha"));
    EXPECT_TRUE(text.contains("Charlie"));
    ASSERT_FALSE(h.ui.boxes.empty());
    EXPECT_TRUE(h.ui.boxes.back().message.contains(QString::fromUtf8("(recherche « Bravo » : 1)")))
        << h.ui.boxes.back().message.toStdString();
}

TEST_F(FindAndCensor, ANewQueryReplacesTheOldOneAndAnInvalidOneStartsNothing) {
    load();
    ASSERT_FALSE(ed().find(typed_query("Alpha")).has_value());
    // Started without waiting for the first search. Any late result for "Alpha" must be dropped,
    // or more than one match would be counted.
    ASSERT_FALSE(ed().find(typed_query("Charlie")).has_value());
    ASSERT_TRUE(wait_found(ed()));
    ASSERT_EQ(ed().find_results().size(), 1);
    EXPECT_EQ(ed().find_results().at(0).match.text, "Charlie");

    // "(" is an ordinary character in a plain search; it becomes invalid only because the option
    // reads it as an expression, where the group is never closed.
    FindQuery bad = typed_query("(");
    bad.options.regular_expression = true;
    const std::optional<search::QueryError> error = ed().find(bad);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, search::QueryError::Kind::InvalidExpression);

    ed().stop_find();
    EXPECT_TRUE(ed().find_results().empty());
}

TEST_F(FindAndCensor, ACostlyExpressionGivesUpOnItsPageAndTheNextQueryRuns) {
    test::FixturePage p;
    p.lines = {{20, 700, 2, std::string(400, 'a') + "b"}};
    ASSERT_TRUE(h.load_bytes(test::make_pdf({p, p})));
    // A run of a's can be divided between the two nested repeats in a number of ways that doubles
    // with each letter, and the final b keeps $ from matching. With 400 letters, trying every way
    // would never end, so the search needs its own limit.
    FindQuery costly = typed_query("(a+)+$");
    costly.options.regular_expression = true;
    ASSERT_FALSE(ed().find(costly).has_value());
    // Asked while the costly search may still be running; it must replace it and find the single b
    // on each of the two pages.
    ASSERT_FALSE(ed().find(typed_query("b")).has_value());
    ASSERT_TRUE(wait_found(ed()));
    EXPECT_EQ(ed().find_results().size(), 2);

    ASSERT_FALSE(ed().find(costly).has_value());
    // Allowed longer than the default because both pages run until the search gives up. Such pages
    // still count as arrived, so finished() becomes true and they are listed as incomplete.
    ASSERT_TRUE(wait_found(ed(), 60000));
    EXPECT_EQ(ed().find_results().incomplete_pages(), (std::vector<int>{0, 1}));
}

TEST_F(FindAndCensor, PatternsAndTheTypedTextSearchTogether) {
    test::FixturePage p;
    p.lines = {{72, 700, 12, "Ecrire a jean.dupont@example.org ou Dupont"}};
    ASSERT_TRUE(h.load_bytes(test::make_pdf({p})));
    FindQuery q = typed_query("Dupont");
    // The point and the @ end a word, so "dupont" inside the address counts as a whole word. With
    // the address itself and the last "Dupont" that makes three matches.
    q.options.whole_words = true;
    q.pattern_ids = {QStringLiteral("email")};
    ASSERT_FALSE(ed().find(q).has_value());
    ASSERT_TRUE(wait_found(ed()));
    ASSERT_EQ(ed().find_results().size(), 3);
    EXPECT_EQ(ed().censor_checked_matches(), 3);
    // Counts are grouped by origin, the pattern before the typed text: one for the address, two
    // for "Dupont". Overlapping matches are each counted and each get a box.
    const auto counts = ed().censored_by_search();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].first.pattern_id, "email");
    EXPECT_EQ(counts[0].second, 1);
    EXPECT_EQ(counts[1].first.query, "Dupont");
    EXPECT_EQ(counts[1].second, 2);
}

// The whole path on a long document: a name written forty times in four
// ways (as is, in capitals without accents, in small letters, broken over
// two lines), six good IBANs among four with a wrong check, e-mails and
// phone numbers. The search finds every name and exactly the good IBANs;
// one undo takes a whole "censor all" back; after the save, pdftotext of
// the file has none of them and every word beside them is still there.
QString iban_with_check(const QString& bban) {
    // Check digits: 98 - (BBAN + "FR00" as digits) mod 97, F = 15, R = 27.
    const QString digits = bban + QStringLiteral("152700");
    // The remainder is built digit by digit because the 29 digits do not fit in an integer. It
    // stays under 97, so the working value never exceeds 969. bban must hold digits only, as
    // digitValue() is -1 for a letter.
    int rest = 0;
    for (QChar c : digits)
        rest = (rest * 10 + c.digitValue()) % 97;
    // 98 - rest lies between 2 and 98, and is padded to two digits so that the length stays at 27
    // characters.
    const QString plain = QStringLiteral("FR%1%2").arg(98 - rest, 2, 10, QChar('0')).arg(bban);
    // Spaces go in before characters 4, 8, 12 and so on: six groups of four and a last one of
    // three.
    QString grouped;
    for (int i = 0; i < plain.size(); ++i)
        grouped += (i && i % 4 == 0 ? QStringLiteral(" ") : QString()) + plain[i];
    return grouped;
}

TEST_F(FindAndCensor, ALongDocumentLosesEveryNameAndGoodIbanAndNothingElse) {
    constexpr int PAGES = 300;
    std::vector<test::FixturePage> pages(PAGES);
    for (int p = 0; p < PAGES; ++p)
        pages[p].lines = {{72, 760, 11, "Releve page " + std::to_string(p + 1) + " Alpha"}};
    // Fixture text is Latin-1: \xe8 is "è".
    const char* forms[] = {"Jean Lef\xe8vre", "JEAN LEFEVRE", "jean lefevre"};
    // The names land on pages 0, 7, 14 up to 273, inside the 300 pages.
    for (int i = 0; i < 40; ++i) {
        auto& lines = pages[i * 7].lines;
        // True for i = 3, 7 up to 39, ten names split over two lines; the other thirty take the
        // three spellings in turn. Each variant has one "Client" and one "paye", which the counts
        // at the end rely on.
        if (i % 4 == 3) {
            lines.push_back({72, 700, 11, "Client Jean"});
            lines.push_back({72, 686, 11, "Lef\xe8vre paye"});
        } else {
            lines.push_back({72, 700, 11, std::string("Client ") + forms[i % 4] + " paye"});
        }
    }
    std::vector<QString> good, bad;
    for (int i = 0; i < 10; ++i) {
        // Ten digits of bank and branch, the account padded to eleven, and two more make the 23
        // digits of the BBAN. The step of 7919 makes each account different.
        const QString bban = QStringLiteral("3000600001%1").arg(1234567890 + i * 7919, 11, 10, QChar('0')) + "18";
        QString iban = iban_with_check(bban);
        if (i >= 6) {
            // One digit of the account changed: the check no longer holds.
            const int at = iban.size() - 4;
            iban[at] = QChar('0' + (iban[at].digitValue() + 1) % 10);
            bad.push_back(iban);
        } else {
            good.push_back(iban);
        }
        // Uses pages 3, 32 up to 264. A page may also hold a name, page 119 for one, but at
        // another height, so the boxes do not meet.
        pages[3 + i * 29].lines.push_back({72, 650, 11, "Compte " + iban.toStdString() + " fin"});
    }
    // Pages 11, 61, 111, 161, 211 and 261: six lines with an address and a number each, hence
    // twelve matches below.
    for (int p = 11; p < PAGES; p += 50)
        pages[p].lines.push_back({72, 620, 11, "Ecrire a contact@example.fr ou au 01 23 45 67 89 merci"});
    ASSERT_TRUE(h.load_bytes(test::make_pdf(pages)));

    ASSERT_FALSE(ed().find(typed_query(QString::fromUtf8("jean lef\u00e8vre"))).has_value());
    ASSERT_TRUE(wait_found(ed(), 60000));
    // A name broken over two lines is one match here, and takes two boxes only when censored.
    ASSERT_EQ(ed().find_results().size(), 40);
    const std::size_t undo_before = ed().history().undo_stack().size();
    const int name_boxes = ed().censor_checked_matches();
    EXPECT_EQ(name_boxes, 50) << "one box per line: the ten broken names take two";
    ASSERT_TRUE(ed().undo());
    EXPECT_TRUE(ed().annotations().empty()) << "one undo takes every box back";
    EXPECT_EQ(ed().history().undo_stack().size(), undo_before);
    // The boxes must be back before going on, since the save at the end has to remove the names as
    // well.
    ASSERT_TRUE(ed().redo());
    ASSERT_EQ(ed().annotations().size(), 50u);

    // No typed text, only a pattern. The new search replaces the results but not the boxes already
    // made, so the three searches add up in one save.
    FindQuery ibans;
    ibans.pattern_ids = {QStringLiteral("iban")};
    ASSERT_FALSE(ed().find(ibans).has_value());
    ASSERT_TRUE(wait_found(ed(), 60000));
    ASSERT_EQ(ed().find_results().size(), 6);
    // simplified() reduces each run of white space to one space, the form in which the good list
    // holds its groups.
    for (const FoundMatch& f : ed().find_results().matches())
        EXPECT_NE(std::find(good.begin(), good.end(), f.match.text.simplified()), good.end())
            << f.match.text.toStdString();
    EXPECT_EQ(ed().censor_checked_matches(), 6);

    FindQuery contacts;
    contacts.pattern_ids = {QStringLiteral("email"), QStringLiteral("phone")};
    ASSERT_FALSE(ed().find(contacts).has_value());
    ASSERT_TRUE(wait_found(ed(), 60000));
    EXPECT_EQ(ed().find_results().size(), 12);
    EXPECT_EQ(ed().censor_checked_matches(), 12);

    QTemporaryDir dir;
    const QString dest = dir.filePath("statement.pdf");
    h.ui.save_pdf_answers = {dest};
    ASSERT_TRUE(ed().save_pdf_edit(true)) << (h.ui.boxes.empty() ? std::string() : h.ui.boxes.back().details.toStdString());
    EXPECT_TRUE(test::qpdf_clean(dest));
    const QString text = test::pdftotext(dest);
    // Ignoring case covers the capitals, but it does not make è equal to e, so both spellings are
    // looked for.
    for (const char* gone : {"jean", "lefevre", "lef\u00e8vre", "contact@", "example.fr", "01 23 45"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(gone), Qt::CaseInsensitive)) << gone;
    for (const QString& iban : good)
        EXPECT_FALSE(text.contains(iban)) << iban.toStdString();
    for (const QString& iban : bad)
        EXPECT_TRUE(text.contains(iban)) << iban.toStdString();
    // The words beside every box are all still there.
    auto count = [&](const QString& word) { return text.count(word); };
    // Forty names, ten IBANs, six contact lines and 300 pages: the exact counts show that no
    // neighbouring word was lost with a box.
    EXPECT_EQ(count("Client"), 40);
    EXPECT_EQ(count("paye"), 40);
    EXPECT_EQ(count("Compte"), 10);
    EXPECT_EQ(count(" fin"), 10);
    EXPECT_EQ(count("Ecrire a"), 6);
    EXPECT_EQ(count("merci"), 6);
    EXPECT_EQ(count("Alpha"), PAGES);
}

}  // namespace
}  // namespace korvane
