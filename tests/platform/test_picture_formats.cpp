// Pictures as scanners and the web write them (TIFF, of one page or
// several, WebP, TGA), read through Qt's image-format plugins and saved
// visibly into a page. The plugins are installed by scripts/install-deps.sh
// and required by the package: a missing one fails here rather than skips.
#include "platform/image_tools.h"
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/picture_fixtures.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

#include <optional>

namespace korvane {
namespace {

namespace image = korvane::image;

// The three colours lie far apart compared with the tolerances of 12 and 40 used below: red and
// blue differ by 190 in the red channel, blue and green by 130 in the green one. A wrong page or
// picture cannot pass for the right one.
constexpr QRgb kRed = qRgb(220, 30, 30);
constexpr QRgb kBlue = qRgb(30, 40, 210);
constexpr QRgb kGreen = qRgb(20, 170, 60);

// Also carries the files that must be refused. For those the tests use just the name and the
// bytes; size, colour and pages are fillers.
struct Picture {
    const char* file;
    QByteArray bytes;
    // The first page's size, which for letter.tiff is 24 x 36 and not that of its later pages.
    QSize size;
    QRgb colour;  // of the first page, everywhere
    int pages;
};

// The pages of letter.tiff differ in both size and colour, so reading any page but the first shows
// up in either check. The pictures are built anew on each call.
std::vector<Picture> scanner_and_web_pictures() {
    return {
        {"scan.tif", test::make_tiff({test::flat_picture(40, 30, kRed)}), {40, 30}, kRed, 1},
        {"letter.tiff",
         test::make_tiff({test::flat_picture(24, 36, kBlue), test::flat_picture(50, 10, kGreen),
                          test::flat_picture(8, 8, kRed)}),
         {24, 36},
         kBlue,
         3},
        {"written_by_qt.tif", test::encode_picture(test::flat_picture(16, 12, kGreen), "TIFF"),
         {16, 12}, kGreen, 1},
        {"lossless.webp", test::encode_picture(test::flat_picture(32, 20, kBlue), "WEBP", 100),
         {32, 20}, kBlue, 1},
        {"photo.webp", test::encode_picture(test::flat_picture(32, 20, kRed), "WEBP", 80),
         {32, 20}, kRed, 1},
        {"texture.tga", test::make_tga(test::flat_picture(20, 28, kGreen)), {20, 28}, kGreen, 1},
    };
}

// GoogleTest makes a new fixture object for each test, so each has its own folder, deleted with
// the fixture. A failed assert in SetUp keeps the test body from running.
class PictureFormats : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString write(const Picture& p) {
        const QString path = dir_.filePath(QString::fromUtf8(p.file));
        // An expectation rather than an assert, since GoogleTest's asserts need a function
        // returning void. The path is returned even if writing failed, with the failure already
        // recorded.
        EXPECT_TRUE(test::write_file(path, p.bytes));
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(PictureFormats, PluginsForScannerAndWebFormatsAreInstalled) {
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    for (const char* format : {"tiff", "webp", "tga"})
        EXPECT_TRUE(readable.contains(format)) << format << ": install qt6-image-formats-plugins";
    // Checked apart from the plugins: a format may be readable and still lack its file pattern.
    // TIFF needs both of its extensions here.
    const QStringList patterns = image::picture_name_patterns();
    for (const char* pattern : {"*.png", "*.jpg", "*.tif", "*.tiff", "*.webp", "*.tga"})
        EXPECT_TRUE(patterns.contains(QString::fromLatin1(pattern))) << pattern;
}

TEST_F(PictureFormats, AreReadWithTheirFirstPageAndItsCount) {
    for (const Picture& p : scanner_and_web_pictures()) {
        SCOPED_TRACE(p.file);
        // An encoder that fails gives empty bytes. Stopping here keeps that from looking like a
        // fault of the reading functions.
        ASSERT_FALSE(p.bytes.isEmpty()) << "the fixture could not be written";
        const QString path = write(p);
        QString error;
        // For a sound picture both size functions must agree; the refusal of damaged ones is
        // tested through decodable_picture_size.
        EXPECT_EQ(image::picture_size(path, &error), p.size) << error.toStdString();
        EXPECT_EQ(image::decodable_picture_size(path, &error), p.size) << error.toStdString();
        EXPECT_EQ(image::picture_page_count(path), p.pages);
        const std::optional<QImage> rgb = image::read_rgb(path, &error);
        ASSERT_TRUE(rgb.has_value()) << error.toStdString();
        // Must hold before the pixel is read, as the position comes from the expected size: for
        // scan.tif, 40 x 30, it is (20, 15).
        ASSERT_EQ(rgb->size(), p.size);
        EXPECT_TRUE(test::is_colour(rgb->pixel(p.size.width() / 2, p.size.height() / 2),
                                    QColor(p.colour), 12));
    }
}

TEST_F(PictureFormats, PageCountIsOneForAnyOtherPictureAndZeroForNone) {
    const Picture png{"plain.png", test::encode_picture(test::flat_picture(4, 4, kRed), "PNG"),
                      {4, 4}, kRed, 1};
    EXPECT_EQ(image::picture_page_count(write(png)), 1);
    // Plain text under a TIFF name: the count follows from the contents, not from the extension.
    // No picture and no file both give 0, without an exception.
    const Picture text{"notes.tif", "not a picture", {}, 0, 0};
    EXPECT_EQ(image::picture_page_count(write(text)), 0);
    EXPECT_EQ(image::picture_page_count(dir_.filePath("missing.tif")), 0);
}

TEST_F(PictureFormats, DamagedOrUnsupportedFilesAreRefusedWithAReason) {
    // A sound TIFF from which the first two bad files are cut, one to half its length and one to 8
    // bytes, the length of a classic TIFF header, so no image data follows.
    const QByteArray tiff = test::make_tiff({test::flat_picture(40, 40, kRed)});
    const std::vector<Picture> bad = {
        {"cut.tif", tiff.left(tiff.size() / 2), {}, 0, 0},
        {"header_only.tif", tiff.left(8), {}, 0, 0},
        {"cut.webp", test::encode_picture(test::flat_picture(40, 40, kRed), "WEBP", 100).left(30), {}, 0, 0},
        // Qt's reader takes uncompressed TGA with the version 2 footer only;
        // the bytes of one without it pass for a cursor's header.
        {"rle.tga", test::make_rle_tga(test::flat_picture(40, 40, kRed)), {}, 0, 0},
        {"no_footer.tga", test::make_tga(test::flat_picture(12, 10, kRed), false), {}, 0, 0},
    };
    for (const Picture& p : bad) {
        SCOPED_TRACE(p.file);
        // Declared inside the loop, so a reason left by the picture before cannot satisfy the
        // check for this one.
        QString error;
        const QString path = write(p);
        EXPECT_FALSE(image::decodable_picture_size(path, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

// Placed on a page and saved, each shows its first page's colour where it
// was put, read back by another program's renderer.
TEST_F(PictureFormats, AreSavedVisiblyIntoThePage) {
    for (const Picture& p : scanner_and_web_pictures()) {
        SCOPED_TRACE(p.file);
        const QString path = write(p);
        // A new document for each picture, so the colour found can come from that picture alone.
        pdf::Document doc = pdf::Document::open_bytes(test::make_text_pdf({{72, 700, 14, "Pictures"}}));
        doc.load_page(0).insert_image({100, 100, 200, 200}, path);
        // Appends to the full file name, as in scan.tif.pdf, so the output does not overwrite the
        // picture and the two .webp files keep separate results.
        const QString out = dir_.filePath(QStringLiteral("%1.pdf").arg(p.file));
        ASSERT_TRUE(test::write_file(out, doc.save_to_bytes({2, true, false})));
        EXPECT_TRUE(test::qpdf_clean(out));
        const QImage shown = test::pdftoppm_page(out, 0);
        // A render that failed gives a null image, which has no pixels to sample.
        ASSERT_FALSE(shown.isNull());
        // Samples the middle of the box from 100 to 200, which takes one pixel of the render as
        // one point of the page. The tolerance is wider than the 12 used for direct reading, as
        // the colour has passed through saving and another renderer.
        EXPECT_TRUE(test::is_colour(shown.pixel(150, 150), QColor(p.colour), 40))
            << std::hex << shown.pixel(150, 150);
    }
}

}  // namespace
}  // namespace korvane
