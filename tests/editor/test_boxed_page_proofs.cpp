// The proof made beside a save, on a thread of its own: the words under the
// boxes read from the original, each censored page proven alone, and the
// pages without boxes of the written file shared between the save's thread
// (from the start) and the proof's (from the end).
#include "editor/boxed_page_proofs.h"

#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

QByteArray pages_saying(const std::vector<std::string>& lines) {
    std::vector<test::FixturePage> pages;
    for (const std::string& line : lines) {
        test::FixturePage page;
        page.lines = {{72, 700, 12, line}};
        pages.push_back(page);
    }
    return test::make_pdf(pages);
}

std::vector<std::string> numbered(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("Page " + std::to_string(i + 1) + " says hello");
    return lines;
}

// A written file whose pages 9 and 11 differ from the original's. The proof's
// thread, left alone, compares from the last page back, stops at the first
// that differs (page 11: nothing after it matters) and leaves every page
// before it to the caller, in order.
TEST(BoxedPageProofs, ThePagesWithoutBoxesAreSharedFromBothEndsUpToTheFirstThatDiffers) {
    const std::vector<std::string> lines = numbered(12);
    std::vector<std::string> changed = lines;
    changed[8] = "Page 9 says goodbye";
    changed[10] = "Page 11 says goodbye";
    const QByteArray original = pages_saying(lines);
    BoxedPageProofs proofs(original, {}, pdf::Document::open_bytes(original).added_content_mark());
    EXPECT_TRUE(proofs.words_under().empty());
    std::vector<int> all;
    for (int p = 0; p < 12; ++p)
        all.push_back(p);
    proofs.share_untouched(pages_saying(changed), all);

    const BoxedPageProofs::Outcome outcome = proofs.finish();
    ASSERT_TRUE(outcome.untouched);
    EXPECT_EQ(outcome.untouched->page, 10);
    EXPECT_FALSE(outcome.untouched->error);
    ASSERT_TRUE(outcome.untouched->comparison.difference);
    EXPECT_NE(outcome.untouched->comparison.difference->find("page 11"), std::string::npos)
        << *outcome.untouched->comparison.difference;
    std::vector<int> left;
    for (int p; (p = proofs.take_untouched()) >= 0;)
        left.push_back(p);
    EXPECT_EQ(left, std::vector<int>(all.begin(), all.begin() + 10));
}

// The words under the boxes come from the original, page after page; a page
// handed over as it will be written is proven there, and what its
// comparison finds comes back with it.
TEST(BoxedPageProofs, ReadsTheWordsUnderTheBoxesAndProvesEachPageHandedOver) {
    const QByteArray original = pages_saying({"Alpha Bravo Charlie", "Delta Echo Foxtrot"});
    pdf::Document doc = pdf::Document::open_bytes(original);
    const std::vector<pdf::Word> first = doc.load_page(0).words(), second = doc.load_page(1).words();
    auto quad_of = [](const pdf::Rect& r) {
        return std::vector<pdf::Point>{{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
    };
    const BoxedPageProofs::Quads bravo{quad_of(first[1].box)}, echo{quad_of(second[1].box)};
    BoxedPageProofs proofs(original, {{0, bravo}, {1, echo}}, doc.added_content_mark());
    EXPECT_EQ(proofs.words_under(), (std::vector<std::string>{"Bravo", "Echo"}));

    // Page 1 redacted as the save does; page 2 handed over unredacted, so
    // its box still covers "Echo".
    {
        pdf::Page page = doc.load_page(0);
        page.add_redaction(bravo[0]);
        page.apply_redactions();
    }
    proofs.prove(0, doc.page_alone(0));
    proofs.prove(1, doc.page_alone(1));
    const BoxedPageProofs::Outcome outcome = proofs.finish();
    ASSERT_EQ(outcome.pages.size(), 2u);
    const pdf::PageComparison& redacted = outcome.pages.at(0).comparison;
    EXPECT_FALSE(redacted.difference);
    for (const pdf::Leftovers& l : redacted.leftovers)
        EXPECT_TRUE(l.empty());
    const pdf::PageComparison& unredacted = outcome.pages.at(1).comparison;
    ASSERT_EQ(unredacted.leftovers.size(), 1u);
    EXPECT_EQ(unredacted.leftovers[0].text, "Echo");
    EXPECT_FALSE(outcome.reread);
    EXPECT_FALSE(outcome.untouched);
}

}  // namespace
}  // namespace korvane
