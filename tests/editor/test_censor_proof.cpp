// A save with censor boxes, proven by independent readers: nothing meant to
// go is found by pdftotext, in qpdf's uncompressed rewrite of the file, in
// pdfimages' pictures or on pdftoppm's render, and everything outside the
// boxes is still there. Then the written bytes check itself.
#include "editor/save_pipeline.h"

#include "editor/annotation.h"
#include "platform/pdf_engine.h"
#include "test_save_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace korvane {
namespace {

using savetest::colour_at;

AnnotationList boxes_over(const test::CensorFixture& f) {
    AnnotationList list;
    for (const auto& [what, b] : f.targets) {
        AnnotationOverrides o;
        o.width = b.x1 - b.x0;
        o.height = b.y1 - b.y0;
        list.push_back(create_censure_annotation(0, b.x0, b.y0, o));
    }
    return list;
}

QByteArray uncompressed(const QString& pdf, const QString& out) {
    const test::ToolResult r =
        test::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                                pdf, out});
    EXPECT_TRUE(r.started && (r.exit_code == 0 || r.exit_code == 3)) << r.err.toStdString();
    return test::read_file(out);
}

TEST(CensorProof, NothingMeantToGoSurvivesAndEverythingElseStays) {
    QTemporaryDir dir;
    const test::CensorFixture f = test::make_censor_fixture_pdf();
    SaveReport report;
    const QByteArray bytes = build_saved_pdf(f.pdf, boxes_over(f), SaveSettings{}, &report);
    const QString path = dir.filePath(QStringLiteral("censored.pdf"));
    ASSERT_TRUE(test::write_file(path, bytes));
    EXPECT_TRUE(test::qpdf_clean(path));

    // Page text: the censored words are gone, the others stay.
    const QStringList words = test::pdftotext(path).split(QRegularExpression(QStringLiteral("\\s+")));
    for (const char* gone : {"Zorglub", "Al", "Formword", "Ocrword"})
        EXPECT_FALSE(words.contains(QLatin1String(gone))) << gone;
    EXPECT_TRUE(words.contains(QStringLiteral("Outside")));
    EXPECT_EQ(words.count(QStringLiteral("Visible")), 1);

    // Every byte of the file, streams uncompressed.
    const QByteArray all = uncompressed(path, dir.filePath(QStringLiteral("qdf.pdf")));
    ASSERT_FALSE(all.isEmpty());
    for (const char* gone : {"zorglub", "formword", "ocrword", "secret note text", "example.com/leak", "fieldvalue",
                             "secretfield", "301 481"})
        EXPECT_FALSE(all.toLower().contains(gone)) << gone;
    for (const char* kept : {"Someone", "Visible things", "attachment body"})
        EXPECT_TRUE(all.contains(kept)) << kept;

    // The picture: its left half blanked in the file itself, its right half red.
    const test::ToolResult images = test::run_tool(
        QStringLiteral("pdfimages"), {QStringLiteral("-png"), path, dir.filePath(QStringLiteral("img"))});
    ASSERT_TRUE(images.started && images.exit_code == 0);
    const QImage picture(dir.filePath(QStringLiteral("img-000.png")));
    ASSERT_EQ(picture.size(), QSize(4, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(picture.pixelColor(x, y) == QColor(255, 0, 0), x >= 2);
        }
    }

    // The render: black boxes, the red right half, the green line outside.
    const QImage page = test::pdftoppm_page(path, 0);
    EXPECT_TRUE(colour_at(page, 85, 250 + 30, QColor(0, 0, 0), 1.0, 40));
    EXPECT_TRUE(colour_at(page, 120, 280, QColor(255, 0, 0), 1.0, 40));
    EXPECT_TRUE(colour_at(page, 370 + 20, 292, QColor(0, 153, 0), 1.0, 50));
    EXPECT_TRUE(colour_at(page, 450, 292, QColor(0, 153, 0), 1.0, 50));

    // What the user is told.
    EXPECT_EQ(report.areas_checked, static_cast<int>(f.targets.size()));
    EXPECT_TRUE(report.cleaned.title);
    EXPECT_EQ(report.cleaned.metadata, 1);  // the XMP; the subject names a word still shown
    EXPECT_EQ(report.cleaned.bookmarks, 1);
    EXPECT_EQ(report.cleaned.labels, 1);
    EXPECT_EQ(report.cleaned.annotations, 1);  // the note outside the boxes
    EXPECT_EQ(report.cleaned.files, 1);
    EXPECT_EQ(report.cleaned.fields, 0);  // the only field went with its box
    EXPECT_EQ(report.cleaned.structure, 1);
    std::vector<std::string> left = report.words_left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Al", "Visible"}));
}

// The check reads the written bytes: on a file whose boxes were never
// applied it finds each kind of thing under them and names the page.
TEST(CensorProof, TheCheckFindsWhatIsStillUnderABox) {
    const test::CensorFixture f = test::make_censor_fixture_pdf();
    const AnnotationList boxes = boxes_over(f);
    const pdf::Document doc = pdf::Document::open_bytes(f.pdf);
    const pdf::Page page = doc.load_page(0);
    struct Expected {
        const char* text;
        int pictures, drawings, annotations;
    };
    const Expected expected[] = {
        {"Zorglub", 0, 0, 0}, {"Al", 0, 0, 0},      {"Visible", 0, 0, 0}, {"Formword", 0, 0, 0}, {"Ocrword", 0, 0, 0},
        {"", 1, 0, 0},        {"", 0, 1, 0},        {"", 0, 0, 1},        {"", 0, 0, 1},         {"", 0, 0, 1},
    };
    ASSERT_EQ(f.targets.size(), std::size(expected));
    std::vector<std::vector<pdf::Point>> quads;
    for (const auto& [what, b] : f.targets)
        quads.push_back({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
    const std::vector<pdf::Leftovers> found = page.leftovers_under(quads);
    ASSERT_EQ(found.size(), quads.size());
    for (std::size_t i = 0; i < f.targets.size(); ++i) {
        SCOPED_TRACE(f.targets[i].first);
        const pdf::Leftovers& left = found[i];
        EXPECT_EQ(left.text, expected[i].text);
        EXPECT_EQ(left.pictures, expected[i].pictures);
        EXPECT_EQ(left.drawings, expected[i].drawings);
        EXPECT_EQ(left.annotations, expected[i].annotations);
    }
    try {
        verify_censor_boxes(f.pdf, boxes);
        ADD_FAILURE() << "nothing found";
    } catch (const pdf::PdfError& e) {
        EXPECT_NE(std::string(e.what()).find("page 1: still under a censor box"), std::string::npos) << e.what();
    }
    // The same boxes over the saved file find nothing.
    EXPECT_NO_THROW(verify_censor_boxes(build_saved_pdf(f.pdf, boxes, SaveSettings{}), boxes));
}

}  // namespace
}  // namespace korvane
