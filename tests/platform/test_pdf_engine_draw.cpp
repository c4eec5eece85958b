// Shapes and pictures drawn into pages, checked by rendering with poppler.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "engine_save.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <functional>

namespace korvane::pdf {
namespace {

using test::Box;
using test::FixturePage;

struct Geometry {
    const char* name;
    FixturePage page;
};

FixturePage geometry(Box media, std::optional<Box> crop, int rotate, std::string prefix = {}) {
    FixturePage p;
    p.media = media;
    p.crop = crop;
    p.rotate = rotate;
    p.prefix = std::move(prefix);
    return p;
}

// The unbalanced page scales its own content by 2 and never restores the
// CTM: drawing appended without a q ... Q around the old content would land
// at twice its coordinates.
const Geometry kGeometries[] = {
    {"plain", geometry({0, 0, 612, 792}, {}, 0)},
    {"rotate 90", geometry({0, 0, 612, 792}, {}, 90)},
    {"offset media box", geometry({100, 200, 712, 992}, {}, 0)},
    {"offset media box, rotate 270", geometry({100, 200, 712, 992}, {}, 270)},
    {"crop box, rotate 180", geometry({0, 0, 612, 792}, Box{20, 30, 520, 700}, 180)},
    {"unbalanced cm", geometry({0, 0, 612, 792}, {}, 0, "2 0 0 2 0 0 cm 0 0 0 rg 10 10 5 5 re f")},
};

Document open_geometries() {
    std::vector<FixturePage> pages;
    for (const Geometry& g : kGeometries)
        pages.push_back(g.page);
    return Document::open_bytes(test::make_pdf(pages));
}

using enginetest::save;

// Bounds of a colour at 72 dpi (one pixel per page unit) against an
// expected rectangle in page units.
void expect_bounds(const QImage& shown, QColor colour, QRectF expected, double tolerance = 1.5) {
    const QRect found = test::colour_bounds(shown, colour);
    ASSERT_FALSE(found.isEmpty()) << "colour not found";
    EXPECT_NEAR(found.left(), expected.left(), tolerance);
    EXPECT_NEAR(found.top(), expected.top(), tolerance);
    EXPECT_NEAR(found.right() + 1, expected.right(), tolerance);
    EXPECT_NEAR(found.bottom() + 1, expected.bottom(), tolerance);
}

const QColor kMagenta(255, 0, 255);
const Rgb kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kMagentaRgb{1, 0, 1};

void draw_sample_shapes(Page& page) {
    const std::array<Point, 5> rect = {{{100, 120}, {200, 120}, {200, 170}, {100, 170}, {100, 120}}};
    page.draw_polyline(rect, kRed, kRed, 1);
    page.draw_oval({300, 100, 400, 160}, kBlue, kBlue, 1);
    page.draw_line({100, 300}, {250, 300}, kGreen, 4);
    const std::array<Point, 4> triangle = {{{300, 250}, {250, 350}, {350, 350}, {300, 250}}};
    page.draw_polyline(triangle, kMagentaRgb, std::nullopt, 3);
}

void expect_sample_shapes(const QImage& shown) {
    ASSERT_FALSE(shown.isNull());
    expect_bounds(shown, Qt::red, {100, 120, 100, 50}, 1.5);
    expect_bounds(shown, Qt::blue, {300, 100, 100, 60}, 1.5);
    EXPECT_TRUE(test::is_colour(shown.pixel(350, 130), Qt::blue));
    EXPECT_FALSE(test::is_colour(shown.pixel(304, 104), Qt::blue));  // outside the ellipse
    expect_bounds(shown, Qt::green, {100, 298, 150, 4}, 1.5);
    // Stroke only: the triangle's inside stays white, its outline is there.
    expect_bounds(shown, kMagenta, {250 - 1.5, 250 - 3, 100 + 3, 100 + 4.5}, 3);
    EXPECT_EQ(shown.pixel(300, 320), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(50, 50), qRgb(255, 255, 255));
}

TEST(PdfEngineDraw, ShapesLandWhereThePageShowsThem) {
    QTemporaryDir dir;
    Document doc = open_geometries();
    for (int i = 0; i < doc.page_count(); ++i) {
        Page page = doc.load_page(i);
        draw_sample_shapes(page);
    }
    const QString path = save(doc, dir, QStringLiteral("shapes.pdf"));
    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(kGeometries[i].name);
        expect_sample_shapes(test::pdftoppm_page(path, i));
    }
}

// A second handle on the same page, and a redaction that replaces the
// page's content in between, must not displace later drawing.
TEST(PdfEngineDraw, DrawingSurvivesRedactionAndFreshHandles) {
    QTemporaryDir dir;
    Document doc = open_geometries();
    const int last = doc.page_count() - 1;  // the unbalanced page
    {
        Page page = doc.load_page(last);
        page.draw_line({100, 300}, {250, 300}, kGreen, 4);
        page.add_redaction({500, 700, 520, 720});
        page.apply_redactions();
        page.draw_oval({300, 100, 400, 160}, kBlue, kBlue, 1);
    }
    {
        Page again = doc.load_page(last);
        const std::array<Point, 5> rect = {{{100, 120}, {200, 120}, {200, 170}, {100, 170}, {100, 120}}};
        again.draw_polyline(rect, kRed, kRed, 1);
        const std::array<Point, 4> triangle = {{{300, 250}, {250, 350}, {350, 350}, {300, 250}}};
        again.draw_polyline(triangle, kMagentaRgb, std::nullopt, 3);
    }
    const QString path = save(doc, dir, QStringLiteral("twice.pdf"));
    const QImage shown = test::pdftoppm_page(path, last);
    expect_sample_shapes(shown);
    EXPECT_TRUE(test::is_colour(shown.pixel(510, 710), Qt::black, 40));
    EXPECT_EQ(shown.pixel(495, 710), qRgb(255, 255, 255));
}

TEST(PdfEngineDraw, DegenerateInputIsHarmlessOrRefused) {
    Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    Page page = doc.load_page(0);
    const QImage before = page.render(0.25).image;
    const std::array<Point, 1> one = {{{10, 10}}};
    page.draw_polyline(one, kRed, kRed, 1);
    page.draw_polyline({}, kRed, std::nullopt, 1);
    const double nan = std::nan("");
    const std::array<Point, 2> bad = {{{10, 10}, {nan, 20}}};
    EXPECT_THROW(page.draw_polyline(bad, kRed, std::nullopt, 1), PdfError);
    EXPECT_THROW(page.draw_oval({0, 0, HUGE_VAL, 10}, kRed, std::nullopt, 1), PdfError);
    EXPECT_THROW(page.draw_line({0, 0}, {10, 10}, kRed, nan), PdfError);
    EXPECT_EQ(page.render(0.25).image, before);
}

// --- pictures ---------------------------------------------------------------

QString write_picture(const QTemporaryDir& dir, const QString& name, QSize size, QColor colour,
                      const char* format, int dpi_x = 72, int dpi_y = 72) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    img.setDotsPerMeterX(static_cast<int>(std::lround(dpi_x / 0.0254)));
    img.setDotsPerMeterY(static_cast<int>(std::lround(dpi_y / 0.0254)));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, format, 95));
    return path;
}

TEST(PdfEngineImage, FittedKeepingProportionsAndCentred) {
    QTemporaryDir dir;
    const QString wide = write_picture(dir, QStringLiteral("wide.png"), {200, 100}, kMagenta, "PNG");
    const QString jpeg = write_picture(dir, QStringLiteral("green.jpg"), {60, 120}, Qt::green, "JPEG");
    // 72 x 144 dpi: square in pixels, shown twice as wide as tall.
    const QString dense = write_picture(dir, QStringLiteral("dense.jpg"), {100, 100}, Qt::blue, "JPEG", 72, 144);
    const QString bmp = write_picture(dir, QStringLiteral("tall.bmp"), {50, 150}, Qt::yellow, "BMP");

    Document doc = open_geometries();
    for (int i = 0; i < doc.page_count(); ++i) {
        Page page = doc.load_page(i);
        page.insert_image({100, 100, 300, 300}, wide);
        page.insert_image({350, 100, 450, 400}, jpeg);
        page.insert_image({100, 400, 300, 600}, dense);
        page.insert_image({350, 450, 550, 600}, bmp);
    }
    const QString path = save(doc, dir, QStringLiteral("pictures.pdf"));
    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(kGeometries[i].name);
        const QImage shown = test::pdftoppm_page(path, i);
        ASSERT_FALSE(shown.isNull());
        expect_bounds(shown, kMagenta, {100, 150, 200, 100});
        expect_bounds(shown, Qt::green, {350, 150, 100, 200});
        expect_bounds(shown, Qt::blue, {100, 450, 200, 100});
        expect_bounds(shown, Qt::yellow, {425, 450, 50, 150});
    }
}

// CRC-32 as PNG chunks need it.
quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    return be32(static_cast<quint32>(data.size())) + type + data + be32(crc32(type + data));
}

QByteArray png_declaring(quint32 width, quint32 height) {
    QByteArray ihdr;
    for (quint32 v : {width, height})
        for (int i = 0; i < 4; ++i)
            ihdr += static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", {});
}

TEST(PdfEngineImage, HostilePictureFilesAreRefused) {
    QTemporaryDir dir;
    const QString good_jpeg = write_picture(dir, QStringLiteral("good.jpg"), {64, 64}, Qt::red, "JPEG");
    struct Case {
        const char* name;
        QByteArray bytes;  // empty name: no file at all
    };
    const Case cases[] = {
        {"not a picture.png", test::make_not_a_pdf()},
        {"empty.png", QByteArray()},
        {"truncated.jpg", test::read_file(good_jpeg).left(20)},
        {"declares 100000 x 100000.png", png_declaring(100000, 100000)},
        {"missing.png", QByteArray()},
    };
    Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Untouched"}}));
    Page page = doc.load_page(0);
    const QImage before = page.render(0.25).image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (std::string(c.name) != "missing.png") {
            ASSERT_TRUE(test::write_file(path, c.bytes));
        }
        EXPECT_THROW(page.insert_image({0, 0, 100, 100}, path), PdfError);
    }
    EXPECT_EQ(page.render(0.25).image, before);
    // A sound picture still goes in afterwards.
    page.insert_image({0, 0, 100, 100}, good_jpeg);
    EXPECT_NE(page.render(0.25).image, before);
}

// Every format Qt reads can be placed, so every one must save: what the
// engine cannot embed itself goes through Qt as PNG. Pictures are stored
// compressed (or as their own JPEG bytes) even when the save leaves images
// alone, and one file placed twice is stored once.
TEST(PdfEngineImage, EveryReadableFormatSavesCompressedAndOnce) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        const char* format;
    };
    const Case cases[] = {{"p.png", "PNG"}, {"p.jpg", "JPEG"}, {"p.bmp", "BMP"},
                          {"p.ico", "ICO"}, {"p.xpm", "XPM"}, {"p.ppm", "PPM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Flat red with some texture: a raw stream would be ~30 KB.
        QImage img(96, 96, QImage::Format_RGB32);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                img.setPixel(x, y, qRgb(230, (x / 8) % 2 ? 20 : 40, 20));
        const QString path = dir.filePath(QString::fromUtf8(c.file));
        ASSERT_TRUE(img.save(path, c.format));
        Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Pictures"}}));
        Page page = doc.load_page(0);
        page.insert_image({100, 100, 196, 196}, path);
        page.insert_image({300, 100, 396, 196}, path);
        const QByteArray bytes = doc.save_to_bytes({2, true, false});  // images not recompressed
        const QString out = dir.filePath(QStringLiteral("out-%1.pdf").arg(c.file));
        ASSERT_TRUE(test::write_file(out, bytes));
        EXPECT_TRUE(test::qpdf_clean(out));
        EXPECT_LT(bytes.size(), 12000) << "the picture is stored compressed";
        // A soft mask (alpha) is an image object of its own.
        EXPECT_EQ(bytes.count("/Subtype /Image") + bytes.count("/Subtype/Image") -
                      bytes.count("/SMask"),
                  1)
            << "placed twice, stored once";
        const QImage shown = test::pdftoppm_page(out, 0);
        ASSERT_FALSE(shown.isNull());
        for (int x : {148, 348})
            EXPECT_TRUE(test::is_colour(shown.pixel(x, 148), QColor(230, 30, 20), 40)) << x;
    }
}

// A JPEG cut inside its data (an interrupted download) is shown by Qt with
// what it holds; saved, it must not make a damaged file.
TEST(PdfEngineImage, CutJpegIsSavedAsWhatItShows) {
    QTemporaryDir dir;
    const QString whole = write_picture(dir, QStringLiteral("whole.jpg"), {200, 200}, Qt::red, "JPEG");
    const QByteArray bytes = test::read_file(whole);
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(test::write_file(cut, bytes.left(bytes.size() * 2 / 3)));
    ASSERT_FALSE(QImage(cut).isNull()) << "Qt still shows it";
    Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Cut"}}));
    doc.load_page(0).insert_image({100, 100, 300, 300}, cut);
    const QString out = dir.filePath(QStringLiteral("cut.pdf"));
    ASSERT_TRUE(test::write_file(out, doc.save_to_bytes()));
    EXPECT_TRUE(test::qpdf_clean(out));
    EXPECT_TRUE(test::is_colour(test::pdftoppm_page(out, 0).pixel(200, 110), Qt::red, 60));
}

// A GIF of 8 x 6 pixels whose frame claims 65,288 x 65,535: Qt shows the
// 8 x 6 screen; the engine's own GIF reader walked the claimed frame pixel
// by pixel for minutes. Saved, it is the small picture Qt shows.
TEST(PdfEngineImage, GifWhoseFrameClaimsMoreThanItsScreenSavesAsShown) {
    QTemporaryDir dir;
    const QString gif = dir.filePath(QStringLiteral("claims.gif"));
    ASSERT_TRUE(test::write_file(
        gif, QByteArray::fromBase64(
                 "R0lGODlhCAAGAPIAAP8AAMwAM5kAZmYAmTMAzAAA/////wAAACH5BAAAAAAAIf8LSW1hZ2VNYWdpY2sNZ2Ft"
                 "bWE9MC40NTQ1NQAsAAAAAAj///9/AAAAABr+Tv8AAMwAM5kAZgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                 "AAAAAAAAAAAAAAAAAAAAAGYAmTMAzAAA/////wAAACH5BAAAAAAAIf8LSW1hZ2VNYWdpY2sNyCmHvZborYv/"
                 "XgIAOw==")));
    ASSERT_EQ(QImageReader(gif).size(), QSize(8, 6));
    Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Claims"}}));
    doc.load_page(0).insert_image({100, 100, 180, 160}, gif);
    const QString out = dir.filePath(QStringLiteral("claims.pdf"));
    ASSERT_TRUE(test::write_file(out, doc.save_to_bytes()));
    EXPECT_TRUE(test::qpdf_clean(out));
    const QString list =
        QString::fromUtf8(test::run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out}).out);
    EXPECT_TRUE(list.contains(QRegularExpression(QStringLiteral(R"(\bimage\s+8\s+6\b)")))) << qPrintable(list);
}

}  // namespace
}  // namespace korvane::pdf
