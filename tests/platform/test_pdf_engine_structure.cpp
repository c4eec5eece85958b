// Files that lie about their structure, and the comparison that proves a
// written document shows what its original showed.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/picture_fixtures.h"
#include "support/scan_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace korvane::pdf {
namespace {

std::vector<std::string> words_of(const Page& page) {
    std::vector<std::string> out;
    for (const Word& w : page.words())
        out.push_back(w.text);
    return out;
}

TEST(PageTreeLies, TheCountIsThatOfThePagesTheFileHolds) {
    struct Case {
        const char* name;
        test::LyingTree tree;
        int pages;
    } cases[] = {
        {"a million claimed, two held", {2, 1'000'000, false, false}, 2},
        {"fewer claimed than held", {3, 1, false, false}, 3},
        {"a page listed twice", {2, 3, true, false}, 2},
        {"the root among its own kids", {2, 3, false, true}, 2},
        {"a negative count", {1, -5, false, false}, 1},
        {"exact", {4, 4, false, false}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        std::optional<Document> doc;
        try {
            doc = Document::open_bytes(test::make_lying_page_tree_pdf(c.tree));
        } catch (const PdfError& e) {
            // Refusing a tree it cannot make sense of is fine; hanging is not.
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        ASSERT_EQ(doc->page_count(), c.pages);
        EXPECT_EQ(doc->page_sizes().size(), static_cast<std::size_t>(c.pages));
        for (int i = 0; i < c.pages; ++i)
            EXPECT_EQ(words_of(doc->load_page(i)), (std::vector<std::string>{"Page", std::to_string(i + 1)}));
        // The repaired tree is written as it now stands.
        const Document again = Document::open_bytes(doc->save_to_bytes(complete_write(true)));
        EXPECT_EQ(again.page_count(), c.pages);
        std::printf("%s: opened in %lld ms\n", c.name, static_cast<long long>(timer.elapsed()));
    }
}

TEST(DanglingReferences, ObjectsMadeByAnEditNeverTakeTheNumbersAPageNames) {
    // Pages 2 and 3 name contents the file does not hold, with the very
    // numbers the engine gives the next new objects.
    std::vector<test::FixturePage> pages(3);
    pages[0].lines = {{72, 700, 12, "First page"}};
    pages[1].contents_missing = true;
    pages[2].contents_missing = true;
    Document doc = Document::open_bytes(test::make_pdf(pages));
    doc.drop_dangling_references();
    doc.load_page(0).insert_text({72, 200}, "Drawn", 12, "Helvetica", {0, 0, 0});
    doc.load_page(0).draw_line({10, 10}, {100, 100}, {1, 0, 0}, 2);
    // Written as the program writes (the engine's own duplicate merging
    // would fold the two empty pages into one).
    const Document written = Document::open_bytes(doc.save_to_bytes(complete_write(true)));
    ASSERT_EQ(written.page_count(), 3);
    EXPECT_EQ(words_of(written.load_page(0)), (std::vector<std::string>{"First", "page", "Drawn"}));
    EXPECT_TRUE(words_of(written.load_page(1)).empty());
    EXPECT_TRUE(words_of(written.load_page(2)).empty());
}

std::vector<std::vector<Point>> box_over(const Document& doc, int page, const std::string& word) {
    for (const Word& w : doc.load_page(page).words())
        if (w.text == word)
            return {{{w.box.x0 - 1, w.box.y0 - 1}, {w.box.x1 + 1, w.box.y0 - 1}, {w.box.x1 + 1, w.box.y1 + 1},
                     {w.box.x0 - 1, w.box.y1 + 1}}};
    ADD_FAILURE() << word;
    return {};
}

TEST(WrittenCheck, NamesThePageAndWhatDiffersBesideTheBoxes) {
    using Lines = std::vector<test::FixtureText>;
    const Lines original_lines{{72, 700, 12, "Keep SECRET this"}, {72, 686, 12, "Next line here"}};
    struct Case {
        const char* name;
        Lines written;
        bool box;            // a box over SECRET on the page
        bool text_in_form;   // the written page draws its text through a form
        int image_seed;      // the shared picture's noise in the written file
        const char* differs; // part of the difference, or nullptr for none
    } cases[] = {
        {"the same file", original_lines, false, false, 1, nullptr},
        {"the same text drawn another way", original_lines, false, true, 1, nullptr},
        // "this" where it stood: after "Keep " and "SECRET " in Helvetica 12.
        {"the boxed word gone", {{72, 700, 12, "Keep"}, {155.364, 700, 12, "this"}, {72, 686, 12, "Next line here"}},
         true, false, 1, nullptr},
        {"a word beside the box lost", {{72, 700, 12, "Keep SECRET this"}, {72, 686, 12, "Next line"}}, true, false,
         1, "lost: \"here\""},
        {"a neighbour line cut", {{72, 700, 12, "Keep SECRET this"}, {72, 686, 12, "Next ine here"}}, false, false, 1,
         "text beside the censor boxes was lost"},
        {"a word that was not there", {{72, 700, 12, "Keep SECRET this"}, {72, 686, 12, "Next line here"},
                                       {72, 600, 12, "Extra"}},
         false, false, 1, "does not show there: \"Extra\""},
        {"a word moved", {{72, 700, 12, "Keep SECRET this"}, {75, 686, 12, "Next line here"}}, false, false, 1,
         "lost"},
        {"the picture changed", original_lines, false, false, 2, "picture"},
    };
    test::FixtureOptions original_options;
    original_options.shared_image_side = 6;
    test::FixturePage original_page;
    original_page.lines = original_lines;
    const Document original = Document::open_bytes(test::make_pdf({original_page}, original_options));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureOptions options = original_options;
        options.seed = static_cast<unsigned>(c.image_seed);
        test::FixturePage page;
        page.lines = c.written;
        page.text_in_form = c.text_in_form;
        const Document written = Document::open_bytes(test::make_pdf({page}, options));
        WrittenCheck check(original, written, written.added_content_mark());
        const auto boxes = c.box ? box_over(original, 0, "SECRET") : std::vector<std::vector<Point>>{};
        const PageSnapshot before = original.load_page(0).snapshot(boxes);
        const PageComparison result = check.compare_page(0, boxes, c.box ? &before : nullptr);
        if (!c.differs) {
            EXPECT_FALSE(result.difference) << *result.difference;
        } else {
            ASSERT_TRUE(result.difference);
            EXPECT_NE(result.difference->find("page 1: "), std::string::npos) << *result.difference;
            EXPECT_NE(result.difference->find(c.differs), std::string::npos) << *result.difference;
        }
    }
}

TEST(WrittenCheck, WhatIsLeftUnderABoxIsReportedWithTheComparison) {
    test::FixturePage page;
    page.lines = {{72, 700, 12, "Keep SECRET this"}};
    const Document doc = Document::open_bytes(test::make_pdf({page}));
    WrittenCheck check(doc, doc, doc.added_content_mark());
    const auto boxes = box_over(doc, 0, "SECRET");
    const PageSnapshot before = doc.load_page(0).snapshot(boxes);
    EXPECT_EQ(before.words_under(), std::vector<std::string>{"SECRET"});
    const PageComparison result = check.compare_page(0, boxes, &before);
    ASSERT_EQ(result.leftovers.size(), 1u);
    EXPECT_EQ(result.leftovers[0].text, "SECRET");
    EXPECT_FALSE(result.pictures_under_boxes);  // a page of text alone
}

// A page the save only drew on is proven object by object: its content is
// the original's, wrapped, with the save's own marked streams after it, and
// its resources gain only the save's own fonts and pictures.
TEST(WrittenCheck, APageOnlyDrawnOnIsProvenWithoutDrawingIt) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(test::flat_picture(16, 16, qRgb(0, 0, 255)).save(png));
    auto draw = [&](Page& page, int what) {
        if (what == 0)
            page.insert_text({72, 300}, "Note", 12, "Helvetica", {1, 0, 0});
        else if (what == 1)
            page.insert_image({72, 300, 172, 400}, png);
        else
            page.draw_line({72, 300}, {300, 320}, {0, 0, 1}, 2);
    };
    struct Case {
        const char* name;
        bool inherited;     // the resources sit on the page tree's root
        int what;           // 0 a text, 1 a picture, 2 a line
        bool drawn_before;  // the original was itself drawn on by an earlier save
        bool wrong_mark;    // the check is told another save's mark
        int as_drawn;       // pages compared as drawn
    } cases[] = {
        {"a text", false, 0, false, false, 0},
        {"a picture", false, 1, false, false, 0},
        {"a line", false, 2, false, false, 0},
        {"a text, resources inherited", true, 0, false, false, 0},
        {"a text on a page drawn on before", false, 0, true, false, 0},
        // Streams of another save are no drawing of this one: the page is
        // drawn, and the text shows where the original has none.
        {"another save's mark", false, 0, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureOptions options;
        options.shared_image_side = 6;
        options.inherited_resources = c.inherited;
        test::FixturePage first, second;
        first.lines = {{72, 700, 12, "First page"}};
        second.lines = {{72, 700, 12, "Second page"}};
        QByteArray original_bytes = test::make_pdf({first, second}, options);
        if (c.drawn_before) {
            Document earlier = Document::open_bytes(original_bytes);
            Page page = earlier.load_page(0);
            draw(page, 2);
            original_bytes = earlier.save_to_bytes();
        }
        const Document original = Document::open_bytes(original_bytes);
        Document edited = Document::open_bytes(original_bytes);
        {
            Page page = edited.load_page(0);
            draw(page, c.what);
        }
        const std::string mark = c.wrong_mark ? original.added_content_mark() : edited.added_content_mark();
        const Document written = Document::open_bytes(edited.save_to_bytes());
        WrittenCheck check(original, written, mark);
        const PageComparison drawn_page = check.compare_page(0, {}, nullptr);
        const PageComparison other_page = check.compare_page(1, {}, nullptr);
        EXPECT_EQ(check.pages_compared_as_drawn(), c.as_drawn);
        EXPECT_FALSE(other_page.difference);
        if (c.wrong_mark) {
            ASSERT_TRUE(drawn_page.difference);
            EXPECT_NE(drawn_page.difference->find("Note"), std::string::npos) << *drawn_page.difference;
        } else {
            EXPECT_FALSE(drawn_page.difference) << *drawn_page.difference;
        }
    }
}

// Only where a picture lies under a box can its boxes' areas be read again by
// text recognition; the comparison tells where.
TEST(WrittenCheck, TellsWhetherAPictureLiesUnderTheBoxes) {
    QImage grey(200, 260, QImage::Format_Grayscale8);
    grey.fill(200);
    test::ScanPage full;
    full.picture = grey;
    test::ScanPage corner = full;
    corner.placement = "100 0 0 100 50 50";  // a 100-point square near the bottom left
    const std::vector<std::vector<Point>> top_left{{{20, 20}, {120, 20}, {120, 60}, {20, 60}}};
    const std::vector<std::vector<Point>> over_corner{{{40, 650}, {200, 650}, {200, 700}, {40, 700}}};
    struct Case {
        const char* name;
        test::ScanPage page;
        std::vector<std::vector<Point>> boxes;
        bool under;
    } cases[] = {
        {"a scan filling the page", full, top_left, true},
        {"a small picture away from the box", corner, top_left, false},
        {"a small picture the box reaches", corner, over_corner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = Document::open_bytes(test::make_scan_pdf({c.page}));
        WrittenCheck check(doc, doc, doc.added_content_mark());
        const PageSnapshot before = doc.load_page(0).snapshot(c.boxes);
        EXPECT_EQ(check.compare_page(0, c.boxes, &before).pictures_under_boxes, c.under);
    }
}

// A page proven alone before the write holds for the written page only while
// the written page is that page, object for object.
TEST(WrittenCheck, AWrittenPageIsThePageProvenAloneUntilItChanges) {
    const std::vector<std::vector<Point>> box = {{{70, 85}, {140, 85}, {140, 100}, {70, 100}}};
    struct Case {
        const char* name;
        bool inherited;      // the resources sit on the page tree's root
        bool drawn_after;    // the page is drawn on after it was copied
        bool other_changed;  // another page is drawn on after the copy
        bool same;
    } cases[] = {
        {"redacted and drawn on", false, false, false, true},
        {"resources inherited", true, false, false, true},
        // An installed font embedded for the page gains the glyphs of the
        // other page's text before the write.
        {"another page drawn on afterwards in the same embedded font", false, false, true, false},
        {"drawn on after the copy", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureOptions options;
        options.inherited_resources = c.inherited;
        test::FixturePage first, second;
        first.lines = {{72, 700, 12, "Secret line here"}};
        second.lines = {{72, 700, 12, "Second page"}};
        Document edited = Document::open_bytes(test::make_pdf({first, second}, options));
        QByteArray alone;
        {
            Page page = edited.load_page(0);
            page.add_redaction(box[0]);
            page.apply_redactions();
            page.insert_text({72, 300}, c.other_changed ? "Ωmega" : "Note", 12, "Helvetica", {1, 0, 0});
            alone = edited.page_alone(0);
            if (c.drawn_after)
                page.draw_line({72, 300}, {300, 320}, {0, 0, 1}, 2);
        }
        if (c.other_changed) {
            Page page = edited.load_page(1);
            page.insert_text({72, 300}, "Жук", 12, "Helvetica", {1, 0, 0});
        }
        ASSERT_FALSE(alone.isEmpty());
        const Document proven = Document::open_bytes(alone);
        ASSERT_EQ(proven.page_count(), 1);
        const Document written = Document::open_bytes(edited.save_to_bytes(complete_write(true)));
        WrittenCheck check(written, written, edited.added_content_mark());
        EXPECT_EQ(check.written_page_is(0, proven), c.same);
        EXPECT_FALSE(check.written_page_is(1, proven));
    }
}

TEST(WrittenCheck, APageWithAnnotationsIsNotCopiedAlone) {
    const Document doc = Document::open_bytes(test::make_censor_fixture_pdf().pdf);
    EXPECT_TRUE(doc.page_alone(0).isEmpty());
}

}  // namespace
}  // namespace korvane::pdf
