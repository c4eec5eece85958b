// Words read off a scan, searched like printed text: a phrase across two
// read words and across a line of them, and the areas stay within the words
// the match covers.
#include "search/scan_words.h"
#include "search/search.h"

#include <gtest/gtest.h>

#include <variant>

namespace korvane::search {
namespace {

std::vector<Match> search_for(const PageText& page, const QString& query) {
    auto compiled = Matcher::from_query(query, MatchOptions{});
    const Matcher* m = std::get_if<Matcher>(&compiled);
    if (!m) {
        ADD_FAILURE() << "query does not compile";
        return {};
    }
    return search_page(page, 2, std::span<const Matcher>(m, 1)).matches;
}

// Two lines as recognition reads them: the second line's words lie a
// little lower than one another, as on a scan turned by a degree.
std::vector<ReadWord> letter() {
    return {
        {QRectF(40, 100, 60, 14), QStringLiteral("Contrat")},
        {QRectF(106, 100, 16, 14), QStringLiteral("de")},
        {QRectF(128, 101, 62, 14), QStringLiteral("location")},
        {QRectF(40, 130, 60, 14), QStringLiteral("Madame")},
        {QRectF(106, 131, 54, 14), QStringLiteral("Dupont")},
        {QRectF(166, 132, 40, 14), QStringLiteral("signé")},
    };
}

TEST(SearchScanWords, ReadWordsFormLinesSearchedLikeText) {
    const PageText page = text_from_read_words(letter());
    ASSERT_EQ(page.lines.size(), 2u);
    EXPECT_TRUE(page.usable);

    // One word: its area is the read word's box.
    const std::vector<Match> dupont = search_for(page, QStringLiteral("dupont"));
    ASSERT_EQ(dupont.size(), 1u);
    EXPECT_EQ(dupont[0].page, 2);
    ASSERT_EQ(dupont[0].areas.size(), 1u);
    const QRectF box = dupont[0].areas[0].box;
    EXPECT_NEAR(box.left(), 106, 1e-6);
    EXPECT_NEAR(box.right(), 160, 1e-6);
    EXPECT_NEAR(box.top(), 131, 1e-6);
    EXPECT_NEAR(box.bottom(), 145, 1e-6);

    // Accents dropped, across words and across the line break.
    const std::vector<Match> phrase = search_for(page, QStringLiteral("location madame"));
    ASSERT_EQ(phrase.size(), 1u);
    EXPECT_EQ(phrase[0].areas.size(), 2u);
    EXPECT_EQ(search_for(page, QStringLiteral("dupont signe")).size(), 1u);

    // Part of a word: within that word's box.
    const std::vector<Match> part = search_for(page, QStringLiteral("loc"));
    ASSERT_EQ(part.size(), 1u);
    const QRectF p = part[0].areas[0].box;
    EXPECT_GE(p.left(), 128 - 1e-6);
    EXPECT_LT(p.right(), 190);
}

TEST(SearchScanWords, EmptyOrFlatWordsAreLeftOut) {
    const PageText page = text_from_read_words({{QRectF(10, 10, 0, 12), QStringLiteral("x")},
                                                {QRectF(10, 10, 20, 12), QString()},
                                                {QRectF(10, 30, 20, 12), QStringLiteral("ok")}});
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].glyphs.size(), 2u);
}

}  // namespace
}  // namespace korvane::search
