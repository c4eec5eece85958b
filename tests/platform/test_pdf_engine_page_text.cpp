// A page's text as lines of placed characters: the same reading as the
// words, on every page geometry, and the count of characters without
// Unicode.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/unmapped_text_pdf.h"

#include <gtest/gtest.h>

#include <QChar>

#include <algorithm>
#include <cmath>

namespace korvane::pdf {
namespace {

using test::FixturePage;

// Goes through UTF-32, so a character beyond the 16-bit range is converted whole.
std::string utf8(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

// Words rebuilt from the lines the way words() splits them.
std::vector<Word> words_from(const PageText& text) {
    std::vector<Word> out;
    for (const TextLine& line : text.lines) {
        // Reset for each line, so a word never continues from one line into the next.
        bool open = false;
        for (const TextChar& c : line.chars) {
            // A space closes the word and is not stored. Several in a row, or one at the end of a
            // line, add no empty word, because a word is pushed only with its first visible
            // character.
            if (QChar::isSpace(c.c)) {
                open = false;
                continue;
            }
            // Starting from infinities, the first corner sets all four bounds. Taking minimum and
            // maximum over the corners works whatever order they come in, as on a turned page.
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const Point& p : c.quad) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            if (!open) {
                // The new word starts with this character's box, so the union below changes
                // nothing for a first character and widens the box for later ones.
                out.push_back({{x0, y0, x1, y1}, {}});
                open = true;
            }
            Word& w = out.back();
            w.box = {std::min(w.box.x0, x0), std::min(w.box.y0, y0), std::max(w.box.x1, x1), std::max(w.box.y1, y1)};
            w.text += utf8(c.c);
        }
    }
    return out;
}

// Checks two readings of one page against each other: words() directly, and the words rebuilt from
// text_lines(). Boxes must agree as well as text, on turned and cropped pages too.
TEST(PdfEnginePageText, LinesAgreeWithTheWordsOnEveryGeometry) {
    struct Geometry {
        const char* name;
        test::Box media;
        std::optional<test::Box> crop;
        int rotate;
    };
    const Geometry geometries[] = {
        {"plain", {0, 0, 612, 792}, {}, 0},
        {"rotate 90", {0, 0, 612, 792}, {}, 90},
        {"rotate 270", {0, 0, 612, 792}, {}, 270},
        {"crop box, rotate 180", {0, 0, 612, 792}, test::Box{20, 30, 520, 700}, 180},
    };
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        FixturePage fp;
        fp.media = g.media;
        fp.crop = g.crop;
        fp.rotate = g.rotate;
        // The escape \xE9 ends at the comma, which is not a hex digit. It stands for a single
        // character in the count below.
        fp.lines = {{72, 600, 14, "Jean Dupr\xE9, dossier 42"}, {72, 580, 11, "Seconde ligne ici"}};
        const Document doc = Document::open_bytes(test::make_pdf({fp}));
        const Page page = doc.load_page(0);
        const PageText text = page.text_lines();
        ASSERT_EQ(text.lines.size(), 2u);
        // Spaces are not counted: 4 + 6 + 7 + 2 = 19 in the first line and 7 + 5 + 3 = 15 in the
        // second.
        EXPECT_EQ(text.characters, 34);  // "JeanDupré,dossier42" and "Secondeligneici"
        EXPECT_EQ(text.unmapped, 0);
        EXPECT_TRUE(text.usable());
        const std::vector<Word> expected = page.words();
        const std::vector<Word> rebuilt = words_from(text);
        // Fatal on a mismatch, since the loop indexes both lists by the length of one.
        ASSERT_EQ(rebuilt.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(rebuilt[i].text, expected[i].text);
            EXPECT_NEAR(rebuilt[i].box.x0, expected[i].box.x0, 1e-3);
            EXPECT_NEAR(rebuilt[i].box.y0, expected[i].box.y0, 1e-3);
            EXPECT_NEAR(rebuilt[i].box.x1, expected[i].box.x1, 1e-3);
            EXPECT_NEAR(rebuilt[i].box.y1, expected[i].box.y1, 1e-3);
        }
        // Font size and a baseline start inside the glyph's box.
        const TextChar& j = text.lines[0].chars[0];
        EXPECT_EQ(j.c, U'J');
        EXPECT_NEAR(j.size, 14, 1e-3);
        // Which corner is leftmost or topmost depends on the page's rotation, so the extremes are
        // taken over all four.
        const double xs[] = {j.quad[0].x, j.quad[1].x, j.quad[2].x, j.quad[3].x};
        const double ys[] = {j.quad[0].y, j.quad[1].y, j.quad[2].y, j.quad[3].y};
        EXPECT_GE(j.origin.x, *std::min_element(xs, xs + 4) - 1e-3);
        EXPECT_LE(j.origin.x, *std::max_element(xs, xs + 4) + 1e-3);
        EXPECT_GE(j.origin.y, *std::min_element(ys, ys + 4) - 1e-3);
        EXPECT_LE(j.origin.y, *std::max_element(ys, ys + 4) + 1e-3);
    }
}

// No characters at all must not be mistaken for unreadable text: with zero unmapped out of zero,
// the page stays usable.
TEST(PdfEnginePageText, APageWithoutTextIsUsableAndEmpty) {
    const Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    const PageText text = doc.load_page(0).text_lines();
    EXPECT_TRUE(text.lines.empty());
    EXPECT_EQ(text.characters, 0);
    EXPECT_TRUE(text.usable());
}

TEST(PdfEnginePageText, CharactersWithoutUnicodeAreCounted) {
    const Document doc = Document::open_bytes(test::make_unmapped_text_pdf());
    const PageText unmapped = doc.load_page(0).text_lines();
    // Unmapped characters are part of the total: 9 with 7 unmapped leaves 2 readable, too few for
    // the page to be usable.
    EXPECT_EQ(unmapped.characters, 9);
    EXPECT_EQ(unmapped.unmapped, 7);
    EXPECT_FALSE(unmapped.usable());
    // Characters without Unicode are not dropped from the lines but appear as U+FFFD, so their
    // number there must match the counter.
    int replacement = 0;
    for (const TextLine& line : unmapped.lines)
        replacement += static_cast<int>(std::count_if(line.chars.begin(), line.chars.end(),
                                                      [](const TextChar& c) { return c.c == U'\uFFFD'; }));
    EXPECT_EQ(replacement, 7);

    // The next page of the same document is judged on its own and is usable.
    const PageText plain = doc.load_page(1).text_lines();
    EXPECT_EQ(plain.characters, 10);
    EXPECT_EQ(plain.unmapped, 0);
    EXPECT_TRUE(plain.usable());
}

}  // namespace
}  // namespace korvane::pdf
