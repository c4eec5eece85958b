// Words, redaction and inserted text, checked with poppler and qpdf.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "engine_save.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace korvane::pdf {
namespace {

using test::Box;
using test::FixturePage;
using test::FixtureText;

// Page geometries text must survive: plain, rotated, media box away from
// (0, 0), crop box.
struct Geometry {
    const char* name;
    Box media;
    std::optional<Box> crop;
    int rotate;
};

const Geometry kGeometries[] = {
    {"plain", {0, 0, 612, 792}, {}, 0},
    {"rotate 90", {0, 0, 612, 792}, {}, 90},
    {"rotate 270", {0, 0, 612, 792}, {}, 270},
    {"offset media box", {100, 200, 712, 992}, {}, 0},
    {"offset media box, rotate 90", {100, 200, 712, 992}, {}, 90},
    {"crop box, rotate 180", {0, 0, 612, 792}, Box{20, 30, 520, 700}, 180},
};

FixturePage page_for(const Geometry& g, std::vector<FixtureText> lines_relative_to_media) {
    FixturePage p;
    p.media = g.media;
    p.crop = g.crop;
    p.rotate = g.rotate;
    for (FixtureText t : lines_relative_to_media) {
        t.x += g.media.x0;
        t.y += g.media.y0;
        p.lines.push_back(t);
    }
    return p;
}

bool contains(const Rect& r, QPointF p) {
    return p.x() >= r.x0 && p.x() <= r.x1 && p.y() >= r.y0 && p.y() <= r.y1;
}

using enginetest::save;

TEST(PdfEngineWords, BoxesAreInPageUnitsOnEveryGeometry) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.name);
        const FixturePage fp = page_for(g, {{72, 400, 20, "Alpha Beta"}});
        Document doc = Document::open_bytes(test::make_pdf({fp}));
        const Page page = doc.load_page(0);
        const std::vector<Word> words = page.words();
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[0].text, "Alpha");
        EXPECT_EQ(words[1].text, "Beta");
        // A point just inside the first glyph, in PDF space, mapped by hand.
        const double x = fp.lines[0].x, y = fp.lines[0].y;
        const QPointF inside_a = test::to_page_space(fp, x + 2, y + 2);
        EXPECT_TRUE(contains(words[0].box, inside_a));
        EXPECT_FALSE(contains(words[1].box, inside_a));
        const Size s = page.size();
        for (const Word& w : words) {
            EXPECT_LT(w.box.x0, w.box.x1);
            EXPECT_LT(w.box.y0, w.box.y1);
            EXPECT_GE(w.box.x0, 0);
            EXPECT_GE(w.box.y0, 0);
            EXPECT_LE(w.box.x1, s.width);
            EXPECT_LE(w.box.y1, s.height);
        }
    }
}

TEST(PdfEngineWords, SplitOnAnyWhiteSpaceAndGivenAsUtf8) {
    Document doc = Document::open_bytes(
        test::make_text_pdf({{72, 700, 14, "Hello,   world caf\xE9"}, {72, 650, 14, "next\xA0line"}}));
    std::vector<std::string> texts;
    for (const Word& w : doc.load_page(0).words())
        texts.push_back(w.text);
    const std::vector<std::string> expected = {"Hello,", "world", "caf\xC3\xA9", "next", "line"};
    EXPECT_EQ(texts, expected);
}

// Three words on one baseline; the middle one is redacted over a rectangle
// worked out from PDF space by hand, not from the engine's word boxes.
TEST(PdfEngineRedaction, RemovesTheWordUnderTheMarkOnEveryGeometry) {
    QTemporaryDir dir;
    std::vector<FixturePage> pages;
    for (const Geometry& g : kGeometries)
        pages.push_back(page_for(g, {{72, 400, 14, "Keepleft"},
                                     {200, 400, 14, "Secret"},
                                     {330, 400, 14, "Keepright"},
                                     {72, 360, 14, "Below"}}));
    Document doc = Document::open_bytes(test::make_pdf(pages));
    std::vector<QRectF> marks;
    for (int i = 0; i < doc.page_count(); ++i) {
        const FixturePage& fp = pages[i];
        const double x = fp.lines[1].x, y = fp.lines[1].y;
        // "Secret" at 14 points spans about 45 points from x; glyphs reach
        // about 10 points above the baseline and 3 below.
        const QRectF mark =
            QRectF(test::to_page_space(fp, x - 2, y - 3), test::to_page_space(fp, x + 50, y + 11)).normalized();
        marks.push_back(mark);
        Page page = doc.load_page(i);
        page.add_redaction({mark.left(), mark.top(), mark.right(), mark.bottom()});
        page.apply_redactions();
    }
    const QString path = save(doc, dir, QStringLiteral("redacted.pdf"));
    const QString text = test::pdftotext(path);
    EXPECT_FALSE(text.contains(QStringLiteral("Secret"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Keepleft")), doc.page_count());
    EXPECT_EQ(text.count(QStringLiteral("Keepright")), doc.page_count()) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Below")), doc.page_count());

    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(kGeometries[i].name);
        // The engine no longer sees the word either.
        for (const Word& w : doc.load_page(i).words())
            EXPECT_NE(w.text, "Secret");
        // And the mark's area is painted black (looked for near the mark:
        // the remaining words are black too).
        const QImage shown = test::pdftoppm_page(path, i);
        ASSERT_FALSE(shown.isNull());
        const QRect near = marks[i].toAlignedRect().adjusted(-10, -10, 10, 10);
        const QRect black = test::colour_bounds(shown.copy(near), Qt::black, 40).translated(near.topLeft());
        EXPECT_NEAR(black.left(), marks[i].left(), 1.5);
        EXPECT_NEAR(black.top(), marks[i].top(), 1.5);
        EXPECT_NEAR(black.right() + 1, marks[i].right(), 1.5);
        EXPECT_NEAR(black.bottom() + 1, marks[i].bottom(), 1.5);
    }
}

// Content layouts where dropping a whole text object used to push the next
// one off the page. Every kept word must stay exactly where it was.
TEST(PdfEngineRedaction, KeptWordsDoNotMove) {
    QTemporaryDir dir;
    auto page = [](std::string prefix, std::vector<FixtureText> lines = {}, bool in_form = false) {
        FixturePage p;
        p.prefix = std::move(prefix);
        p.lines = std::move(lines);
        p.text_in_form = in_form;
        return p;
    };
    const std::vector<FixtureText> three = {{72, 400, 14, "Keepleft"}, {200, 400, 14, "Secret"}, {330, 400, 14, "Keepright"}};
    const std::vector<FixturePage> pages = {
        page({}, three),
        page({}, three, true),  // inside a form XObject
        page("BT /F1 14 Tf 200 400 Td (Secret) Tj ET q 1 0 0 1 5 5 cm BT /F1 14 Tf 330 400 Td (Keepright) Tj ET Q"),
        page("BT /F1 14 Tf 72 400 Td (Keepleft) Tj 128 0 Td (Secret) Tj 130 0 Td (Keepright) Tj ET"),
        page("BT /F1 14 Tf 200 400 Td (Secret) Tj ET BT /F1 14 Tf 200 400 Td (Secret) Tj ET "
             "BT /F1 14 Tf 1 0 0 1 0 0 Tm 330 400 Td (Keepright) Tj T* (Keepleft) Tj ET"),
    };
    Document doc = Document::open_bytes(test::make_pdf(pages));
    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(i);
        Page p = doc.load_page(i);
        std::vector<Word> kept;
        for (const Word& w : p.words())
            if (w.text != "Secret")
                kept.push_back(w);
        ASSERT_FALSE(kept.empty());
        // Twice, as a second save of the same page would.
        for (int round = 0; round < 2; ++round) {
            p.add_redaction({198, 381, 250, 395});
            p.apply_redactions();
        }
        const std::vector<Word> after = p.words();
        ASSERT_EQ(after.size(), kept.size());
        for (size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(after[k].text, kept[k].text);
            EXPECT_NEAR(after[k].box.x0, kept[k].box.x0, 0.01);
            EXPECT_NEAR(after[k].box.y0, kept[k].box.y0, 0.01);
        }
    }
    const QString text = test::pdftotext(save(doc, dir, QStringLiteral("kept.pdf")));
    EXPECT_FALSE(text.contains(QStringLiteral("Secret")));
    EXPECT_EQ(text.count(QStringLiteral("Keepright")), 5) << text.toStdString();
}

// The picture itself loses the pixels under the mark, not only the view of
// them: the black box could otherwise be lifted off the picture.
TEST(PdfEngineRedaction, PicturePixelsUnderTheMarkAreBlanked) {
    // A flat 50 x 50 picture drawn at PDF (0, 0)-(100, 100): page units
    // (0, 692)-(100, 792). The mark covers its top-left quarter.
    Document doc = Document::open_bytes(
        test::make_pdf({FixturePage{}}, {.shared_image_side = 50, .image_noise = false}));
    Page page = doc.load_page(0);
    page.add_redaction({0, 692, 50, 742});
    page.apply_redactions();
    const QByteArray out = doc.save_to_bytes({4, false, false});
    const qsizetype image = out.indexOf("/Subtype/Image");
    ASSERT_GE(image, 0);
    const qsizetype data = out.indexOf("stream", image) + 7;  // "stream\n"
    const QByteArray pixels = out.mid(data, 50 * 50 * 3);
    ASSERT_EQ(pixels.size(), 50 * 50 * 3);
    auto original = [&](int x, int y) { return pixels.mid((y * 50 + x) * 3, 3) == QByteArray("\x20\x90\xE0", 3); };
    int kept = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            kept += original(x, y);
    EXPECT_FALSE(original(2, 2));
    EXPECT_TRUE(original(47, 47));
    EXPECT_NEAR(kept, 50 * 50 * 3 / 4, 50 * 3);
}

TEST(PdfEngineRedaction, MarkWithoutApplyingLeavesTheText) {
    QTemporaryDir dir;
    Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Visible"}}));
    Page page = doc.load_page(0);
    page.add_redaction({60, 80, 200, 100});
    EXPECT_TRUE(test::pdftotext(save(doc, dir, QStringLiteral("marked.pdf"))).contains(QStringLiteral("Visible")));
    page.apply_redactions();
    EXPECT_FALSE(test::pdftotext(save(doc, dir, QStringLiteral("applied.pdf"))).contains(QStringLiteral("Visible")));
}

TEST(PdfEngineText, EachStandardFontIsWrittenAndReadBack) {
    QTemporaryDir dir;
    const char* fonts[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Times-Roman", "Times-Bold",
                           "Times-Italic", "Courier", "Courier-Bold", "Courier-Oblique"};
    Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    Page page = doc.load_page(0);
    double y = 60;
    for (const char* f : fonts) {
        page.insert_text({50, y}, std::string("Sample ") + f, 14, f, {0, 0, 0});
        y += 30;
    }
    const QString path = save(doc, dir, QStringLiteral("fonts.pdf"));
    const QString text = test::pdftotext(path);
    const QString listed = test::pdffonts(path);
    for (const char* f : fonts) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(text.contains(QStringLiteral("Sample %1").arg(QLatin1String(f))));
        EXPECT_TRUE(listed.contains(QRegularExpression(QStringLiteral("^%1\\s+Type 1\\s+WinAnsi")
                                                           .arg(QRegularExpression::escape(QLatin1String(f))),
                                                       QRegularExpression::MultilineOption)))
            << listed.toStdString();
    }
    EXPECT_THROW(page.insert_text({50, 50}, "x", 12, "Arial", {0, 0, 0}), PdfError);
}

// Resources inherited from the page tree, and a font name (/F1) already in
// use: the page's own text keeps its font, other pages keep their resources.
TEST(PdfEngineText, AddsItsFontBesideInheritedResources) {
    QTemporaryDir dir;
    FixturePage first, second;
    first.lines = {{72, 700, 14, "Original"}};
    second.lines = {{72, 700, 14, "Neighbour"}};
    Document doc = Document::open_bytes(test::make_pdf({first, second}, {.inherited_resources = true}));
    Page page = doc.load_page(0);
    page.insert_text({72, 200}, "Typed", 14, "Courier", {0, 0, 0});
    page.insert_text({72, 230}, "Again", 14, "Courier", {0, 0, 0});
    const QString path = save(doc, dir, QStringLiteral("inherited.pdf"));
    const QString text = test::pdftotext(path);
    for (const char* word : {"Original", "Neighbour", "Typed", "Again"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    const QString fonts = test::pdffonts(path);
    EXPECT_TRUE(fonts.contains(QStringLiteral("Helvetica"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("Courier"))) << fonts.toStdString();
    // Original still set in Helvetica: about 0.6 em per letter in Courier
    // would make it wider.
    Document back = Document::open_file(path);
    const std::vector<Word> words = back.load_page(0).words();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0].text, "Original");
    EXPECT_LT(words[0].box.width(), 8 * 0.6 * 14 - 5);
}

// "HHHH" (no descenders) in red with its baseline at page units (100, 200):
// the ink must start at x 100, sit on y 200 and rise upright above it, on
// every geometry and on a page whose content leaves a scaled CTM behind.
TEST(PdfEngineText, BaselineLandsWhereThePageShowsIt) {
    QTemporaryDir dir;
    std::vector<FixturePage> pages;
    for (const Geometry& g : kGeometries)
        pages.push_back(page_for(g, {}));
    FixturePage unbalanced;
    unbalanced.prefix = "2 0 0 2 0 0 cm";
    unbalanced.lines = {{20, 20, 10, "scaled"}};
    pages.push_back(unbalanced);

    Document doc = Document::open_bytes(test::make_pdf(pages));
    for (int i = 0; i < doc.page_count(); ++i)
        doc.load_page(i).insert_text({100, 200}, "HHHH", 40, "Helvetica", {1, 0, 0});
    const QString path = save(doc, dir, QStringLiteral("placed.pdf"));
    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(i < static_cast<int>(std::size(kGeometries)) ? kGeometries[i].name : "unbalanced cm");
        const QRect red = test::colour_bounds(test::pdftoppm_page(path, i), Qt::red);
        ASSERT_FALSE(red.isEmpty());
        EXPECT_GE(red.left(), 100);
        EXPECT_LE(red.left(), 106);
        EXPECT_NEAR(red.bottom() + 1, 200, 1.5);
        EXPECT_NEAR(red.top(), 200 - 0.718 * 40, 2);  // Helvetica's cap height
        EXPECT_NEAR(red.width(), 4 * 0.722 * 40 - 2 * 0.077 * 40, 4);
    }
}

TEST(PdfEngineText, AnyTextIsWrittenWithoutBreakingTheFile) {
    QTemporaryDir dir;
    Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    Page page = doc.load_page(0);
    page.insert_text({50, 100}, "Paren (a) back\\slash caf\xC3\xA9 \xE2\x82\xAC", 14, "Times-Roman", {0, 0, 1});
    const std::u32string missing = page.insert_text(
        {50, 150}, "Emoji \xF0\x9F\x98\x80 CJK \xE4\xB8\xAD\xE6\x96\x87 end", 14, "Helvetica", {0, 0, 0});
    page.insert_text({50, 200}, "", 14, "Courier", {0, 0, 0});
    page.insert_text({50, 250}, "bad \xFF\xFE utf8", 14, "Courier", {0, 0, 0});
    const QString text = test::pdftotext(save(doc, dir, QStringLiteral("any.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("Paren (a) back\\slash caf\u00E9 \u20AC"))) << text.toStdString();
    // The emoji is drawn when an installed outline font has it, else reported.
    if (missing.empty())
        EXPECT_TRUE(text.contains(QStringLiteral("Emoji \U0001F600 CJK 中文 end"))) << text.toStdString();
    else
        EXPECT_TRUE(missing == U"\U0001F600" && text.contains(QStringLiteral("Emoji ? CJK 中文 end")))
            << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("utf8")));
}

TEST(PdfEngineText, NonFiniteNumbersAreRefusedAndLeaveThePage) {
    Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Only"}}));
    Page page = doc.load_page(0);
    const double nan = std::nan("");
    EXPECT_THROW(page.insert_text({nan, 10}, "x", 12, "Helvetica", {0, 0, 0}), PdfError);
    EXPECT_THROW(page.insert_text({10, 10}, "x", HUGE_VAL, "Helvetica", {0, 0, 0}), PdfError);
    EXPECT_THROW(page.insert_text({10, 10}, "x", 12, "Helvetica", {nan, 0, 0}), PdfError);
    ASSERT_EQ(page.words().size(), 1u);
    EXPECT_EQ(page.words()[0].text, "Only");
}

// Characters no standard font encodes are written with an installed font
// that has them, embedded as a subset: poppler reads the typed text back,
// the glyphs are drawn, and the file does not carry whole font files.
TEST(PdfEngineText, CharactersBeyondTheStandardEncodingAreEmbedded) {
    struct Case {
        const char* font;
        const char* text;
    };
    const Case cases[] = {
        {"Helvetica", "Café € naïve Ωmega 中文"},
        {"Times-Bold", "Ωμέγα und Straße"},
        {"Courier-Oblique", "Привет, мир"},
        {"Helvetica-Oblique", "中文字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QTemporaryDir dir;
        Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
        EXPECT_TRUE(doc.load_page(0).insert_text({50, 100}, c.text, 20, c.font, {0, 0, 0}).empty());
        const QString path = dir.filePath(QStringLiteral("out.pdf"));
        write_file_atomically(path, doc.save_and_close(complete_write(true)));
        EXPECT_TRUE(test::qpdf_clean(path));
        EXPECT_EQ(test::pdftotext(path).trimmed(), QString::fromUtf8(c.text));
        const QString fonts = test::pdffonts(path);
        EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("CID TrueType\\s+Identity-H\\s+yes\\s+yes"))))
            << fonts.toStdString();
        EXPECT_LT(QFileInfo(path).size(), 120 * 1024);  // glyphs used, not the font files
    }
}

TEST(PdfEngineText, GlyphsOfAnEmbeddedFontAreDrawn) {
    QTemporaryDir dir;
    Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    doc.load_page(0).insert_text({100, 200}, "中文", 60, "Helvetica", {0, 0, 0});
    const QString path = dir.filePath(QStringLiteral("cjk.pdf"));
    write_file_atomically(path, doc.save_and_close(complete_write(true)));
    const QRect ink = test::colour_bounds(test::pdftoppm_page(path, 0), Qt::black);
    ASSERT_FALSE(ink.isEmpty());
    // Two glyphs about 60 points each, right of x = 100, above the baseline.
    EXPECT_GE(ink.left(), 95);
    EXPECT_GT(ink.width(), 90);
    EXPECT_LE(ink.bottom(), 215);
    EXPECT_GT(ink.height(), 35);
}

// Text added after a save is written with the glyphs of both times; text no
// installed font can draw is returned, once per character, and written '?'.
TEST(PdfEngineText, LaterTextAndUndrawableCharacters) {
    QTemporaryDir dir;
    Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    doc.load_page(0).insert_text({50, 100}, "Ωmega", 14, "Helvetica", {0, 0, 0});
    const QString first = save(doc, dir, QStringLiteral("first.pdf"));
    EXPECT_TRUE(test::pdftotext(first).contains(QStringLiteral("Ωmega")));
    const std::u32string missing =
        doc.load_page(0).insert_text({50, 200}, "中 \U0010FFFD x \U0010FFFD", 14, "Helvetica", {0, 0, 0});
    EXPECT_EQ(missing, std::u32string(U"\U0010FFFD"));
    const QString text = test::pdftotext(save(doc, dir, QStringLiteral("second.pdf")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ωmega"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("中 ? x ?"))) << text.toStdString();
}

}  // namespace
}  // namespace korvane::pdf
