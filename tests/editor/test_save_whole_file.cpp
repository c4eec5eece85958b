// A save changes the written file only under its censor boxes: single-spaced
// neighbours of a censored word stay, a file naming objects it does not hold
// cannot bring a censored page back elsewhere, and every page keeps its text.
// Proven with pdftotext, not with our own reader.
#include "editor/save_pipeline.h"

#include "editor/annotation.h"
#include "platform/pdf_engine.h"
#include "support/scan_fixtures.h"
#include "test_save_helpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace korvane {
namespace {

using savetest::word_box;

QStringList words_of(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// pdftotext of one page (index from 0) of a file.
QString page_text(const QString& path, int page) {
    const test::ToolResult r = test::run_tool(
        QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                                      QString::number(page + 1), QStringLiteral("-raw"), path, QStringLiteral("-")});
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.err.toStdString();
    return QString::fromUtf8(r.out);
}

// A JPEG's frame header: its marker (0xC0 sequential, 0xC2 progressive)
// and the first component's sampling factors, (h << 4) | v; {0, 0} when the
// data has none.
std::pair<int, int> jpeg_frame(const QByteArray& jpeg) {
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto n = static_cast<std::size_t>(jpeg.size());
    for (std::size_t i = 2; i + 12 <= n && p[i] == 0xFF;) {
        const int marker = p[i + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return {marker, p[i + 11]};
        i += 2 + ((static_cast<std::size_t>(p[i + 2]) << 8) | p[i + 3]);
    }
    return {0, 0};
}

// A censor box as the sweep makes it over a word: the word's box from the
// engine, grown to the whole pixels the canvas reports at zoom 1 (down and
// left to the pixel below, up and right to the pixel above).
Annotation swept_box(int page, const pdf::Rect& box) {
    const double x0 = std::floor(box.x0), y0 = std::floor(box.y0);
    AnnotationOverrides o;
    o.width = std::ceil(box.x1) - x0;
    o.height = std::ceil(box.y1) - y0;
    return create_censure_annotation(page, x0, y0, o);
}

QString saved(const QTemporaryDir& dir, const QByteArray& bytes, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(test::write_file(path, bytes));
    EXPECT_TRUE(test::qpdf_clean(path));
    return path;
}

struct Spacing {
    double size;
    double leading;  // distance between baselines
};

class SingleSpacedText : public ::testing::TestWithParam<Spacing> {};

TEST_P(SingleSpacedText, ASweptWordTakesNothingOfTheLinesAboveAndBelow) {
    const Spacing s = GetParam();
    const double top = 700;
    const QByteArray pdf = test::make_text_pdf({
        {72, top, s.size, "gjpqy PUBLIC line above"},
        {72, top - s.leading, s.size, "Then SECRET word here"},
        {72, top - 2 * s.leading, s.size, "PUBLIC line below bdfhkl"},
    });
    const std::optional<pdf::Rect> box = word_box(pdf, 0, "SECRET");
    ASSERT_TRUE(box);
    QTemporaryDir dir;
    SaveReport report;
    const QString path = saved(dir, build_saved_pdf(pdf, {swept_box(0, *box)}, SaveSettings{}, &report), "out.pdf");

    EXPECT_EQ(words_of(test::pdftotext(path)),
              (QStringList{"gjpqy", "PUBLIC", "line", "above", "Then", "word", "here", "PUBLIC", "line", "below",
                           "bdfhkl"}));
    EXPECT_EQ(report.areas_checked, 1);
}

INSTANTIATE_TEST_SUITE_P(SizesAndLeadings, SingleSpacedText,
                         ::testing::Values(Spacing{10, 10}, Spacing{10, 12}, Spacing{12, 12}, Spacing{12, 14},
                                           Spacing{24, 24}, Spacing{24, 28.8}),
                         [](const auto& info) {
                             return "size" + std::to_string(static_cast<int>(info.param.size)) + "_leading" +
                                    std::to_string(static_cast<int>(info.param.leading * 10));
                         });

TEST(SaveWholeFile, TheDefaultCensorBoxOverALineKeepsTheLineBelow) {
    // 24 pt lines set solid: the "⬛ CENSURE" box (150 x 20) laid over the
    // capitals of the first line.
    const QByteArray pdf = test::make_text_pdf({{72, 700, 24, "SECRET TEXT"}, {72, 676, 24, "PUBLIC WORDS"}});
    const std::optional<pdf::Rect> word = word_box(pdf, 0, "SECRET");
    ASSERT_TRUE(word);
    const double baseline = 792 - 700;
    const Annotation box = create_censure_annotation(0, word->x0, baseline - 19, {});
    QTemporaryDir dir;
    const QString path = saved(dir, build_saved_pdf(pdf, {box}, SaveSettings{}), "out.pdf");
    const QStringList words = words_of(test::pdftotext(path));
    EXPECT_FALSE(words.contains(QStringLiteral("SECRET")));
    EXPECT_TRUE(words.contains(QStringLiteral("PUBLIC")));
    EXPECT_TRUE(words.contains(QStringLiteral("WORDS")));
}

TEST(SaveWholeFile, AHalfCoveredWordLosesTheLettersWhoseMiddleIsCovered) {
    // Helvetica 12: S E C R E T advance 8.004, 8.004, 8.664, 8.664, 8.004.
    const QByteArray pdf = test::make_text_pdf({{100, 700, 12, "SECRET"}});
    const std::optional<pdf::Rect> word = word_box(pdf, 0, "SECRET");
    ASSERT_TRUE(word);
    const double r_start = 100 + 8.004 + 8.004 + 8.664, r_width = 8.664;
    struct Case {
        double covered_of_r;  // how much of the R the box covers
        const char* left;
    } cases[] = {{0.4, "RET"}, {0.6, "ET"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        AnnotationOverrides o;
        o.width = r_start + c.covered_of_r * r_width - (word->x0 - 1);
        o.height = word->height() + 2;
        const Annotation box = create_censure_annotation(0, word->x0 - 1, word->y0 - 1, o);
        QTemporaryDir dir;
        const QString path = saved(dir, build_saved_pdf(pdf, {box}, SaveSettings{}), "out.pdf");
        EXPECT_EQ(words_of(test::pdftotext(path)), QStringList{QString::fromLatin1(c.left)});
    }
}

TEST(SaveWholeFile, PagesNamingMissingObjectsNeverShowTheCensoredPage) {
    // Blank pages 2-9 name objects the file does not hold, the very numbers
    // new objects of the save would take.
    std::vector<test::FixturePage> pages(9);
    pages[0].lines = {{72, 700, 12, "SECRET page one PUBLIC text"}};
    for (std::size_t i = 1; i < pages.size(); ++i)
        pages[i].contents_missing = true;
    pages[4].contents_missing = false;
    pages[4].lines = {{72, 700, 12, "Five stays"}};
    const QByteArray pdf = test::make_pdf(pages);
    QTemporaryDir dir;
    ASSERT_TRUE(test::qpdf_clean(saved(dir, pdf, "original.pdf")));
    const std::optional<pdf::Rect> box = word_box(pdf, 0, "SECRET");
    ASSERT_TRUE(box);

    SaveReport report;
    const QString path = saved(dir, build_saved_pdf(pdf, {swept_box(0, *box)}, SaveSettings{}, &report), "out.pdf");
    EXPECT_FALSE(test::pdftotext(path).contains(QStringLiteral("SECRET")));
    EXPECT_EQ(words_of(page_text(path, 0)), (QStringList{"page", "one", "PUBLIC", "text"}));
    for (int p = 1; p < 9; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(words_of(page_text(path, p)), (p == 4 ? QStringList{"Five", "stays"} : QStringList{}));
    }
}

TEST(SaveWholeFile, EveryPageKeepsItsTextAndOnlyTheBoxedWordsGo) {
    // Text on every page, the same words on several; boxes on two pages,
    // texts and shapes drawn on a third.
    std::vector<test::FixturePage> pages(6);
    for (int i = 0; i < 6; ++i)
        pages[static_cast<std::size_t>(i)].lines = {{72, 700, 11, "Alpha Bravo Charlie " + std::to_string(i)},
                                                    {72, 688, 11, "Delta Echo Foxtrot"}};
    test::FixtureOptions options;
    options.shared_image_side = 8;
    const QByteArray pdf = test::make_pdf(pages, options);
    const pdf::Document doc = pdf::Document::open_bytes(pdf);
    auto box_of = [&](int page, const std::string& word) {
        for (const pdf::Word& w : doc.load_page(page).words())
            if (w.text == word)
                return swept_box(page, w.box);
        ADD_FAILURE() << word;
        return Annotation{};
    };
    AnnotationOverrides drawn;
    drawn.text = "Drawn";
    AnnotationList list{box_of(1, "Bravo"), box_of(4, "Echo"), create_text_annotation(2, 300, 300, drawn)};
    QTemporaryDir dir;
    SaveReport report;
    const QString path = saved(dir, build_saved_pdf(pdf, list, SaveSettings{}, &report), "out.pdf");
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        QStringList expected{"Alpha", "Bravo", "Charlie", QString::number(p), "Delta", "Echo", "Foxtrot"};
        if (p == 1)
            expected.removeOne(QStringLiteral("Bravo"));
        if (p == 4)
            expected.removeOne(QStringLiteral("Echo"));
        QStringList shown = words_of(page_text(path, p));
        if (p == 2) {
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_EQ(shown.takeLast(), QStringLiteral("Drawn"));
        }
        EXPECT_EQ(shown, expected);
    }
    EXPECT_EQ(report.areas_checked, 2);
}

TEST(SaveWholeFile, ACensoredScanStaysAJpegOfAboutItsSize) {
    // A page scanned at 150 dpi: paper grain and lines of dark strokes, in
    // colour, stored as a JPEG as scanners store it.
    QImage scan(1240, 1754, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < scan.height(); ++y)
        for (int x = 0; x < scan.width(); ++x) {
            const int g = 225 + static_cast<int>(random.bounded(20));
            scan.setPixel(x, y, qRgb(g, g - 4, g - 10));
        }
    {
        QPainter p(&scan);
        for (int line = 0; line < 40; ++line)
            for (int word = 0; word < 12; ++word)
                p.fillRect(120 + word * 85, 150 + line * 38, 20 + static_cast<int>(random.bounded(50)), 18,
                           QColor(30, 30, 60));
    }
    test::ScanPage page;
    page.picture = scan;
    page.storage = test::ScanStorage::Jpeg;
    const QByteArray pdf = test::make_scan_pdf({page});
    AnnotationOverrides o;
    o.width = 150;
    o.height = 40;
    const Annotation box = create_censure_annotation(0, 200, 300, o);

    QTemporaryDir dir;
    SaveReport report;
    const QString path = saved(dir, build_saved_pdf(pdf, {box}, SaveSettings{}, &report), "out.pdf");
    EXPECT_EQ(report.areas_checked, 1);
    const test::ToolResult list = test::run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    ASSERT_TRUE(list.started && list.exit_code == 0);
    EXPECT_TRUE(list.out.contains(" jpeg ")) << list.out.toStdString();
    // Written sequentially, with the colour sampled as the scanner's JPEG
    // has it: a progressive JPEG at full colour takes several times longer
    // to write and to read back.
    auto frame_of_picture = [&](const QString& file, const QString& stem) {
        const test::ToolResult jpg =
            test::run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-j"), file, dir.filePath(stem)});
        EXPECT_TRUE(jpg.started && jpg.exit_code == 0);
        QFile jpeg(dir.filePath(stem + QStringLiteral("-000.jpg")));
        return jpeg.open(QIODevice::ReadOnly) ? jpeg_frame(jpeg.readAll()) : std::pair{-1, -1};
    };
    const QString input = saved(dir, pdf, "in.pdf");
    const auto [scanner_marker, scanner_sampling] = frame_of_picture(input, QStringLiteral("in"));
    const auto [marker, sampling] = frame_of_picture(path, QStringLiteral("out"));
    ASSERT_EQ(scanner_marker, 0xC0);
    EXPECT_EQ(marker, 0xC0);
    EXPECT_EQ(sampling, scanner_sampling);
    // Not grown into a lossless copy of the pixels, nor shrunk by a lower
    // quality (the engine's encoder packs its tables a little tighter).
    const double grown = static_cast<double>(QFileInfo(path).size()) / static_cast<double>(pdf.size());
    EXPECT_LT(grown, 1.05) << "the saved file is " << grown << " times the original";
    EXPECT_GT(grown, 0.8) << "the saved file is " << grown << " times the original";

    // Blank under the box in the file's own picture, the scan elsewhere.
    const test::ToolResult png = test::run_tool(
        QStringLiteral("pdfimages"), {QStringLiteral("-png"), path, dir.filePath(QStringLiteral("img"))});
    ASSERT_TRUE(png.started && png.exit_code == 0);
    const QImage written(dir.filePath(QStringLiteral("img-000.png")));
    ASSERT_EQ(written.size(), scan.size());
    const double px = 1240.0 / 612.0, py = 1754.0 / 792.0;  // pixels per page unit
    for (int y = static_cast<int>(305 * py); y < static_cast<int>(335 * py); y += 3)
        for (int x = static_cast<int>(205 * px); x < static_cast<int>(345 * px); x += 3)
            ASSERT_GE(qGray(written.pixel(x, y)), 200) << x << "," << y;
    EXPECT_LT(qGray(written.pixel(125, 159)), 120);  // a stroke of the first line
}

}  // namespace
}  // namespace korvane
