// Picture files: checked reading of hostile and ordinary files, and the
// Lanczos resampler.
#include "platform/image_tools.h"
#include "support/picture_fixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

namespace image = korvane::image;

namespace {

// Bit-by-bit CRC-32 with the reflected polynomial, as PNG chunks need it. The subtraction yields a
// mask of all ones when the low bit is set and zero otherwise, so the polynomial is applied
// without a branch. Empty data gives 0.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
        // disturb the upper 24 bits too.
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length field counts the data alone, while the checksum covers type and data but not the
// length. Both numbers are big-endian.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return out + crc;
}

// A PNG whose IHDR declares the size and whose only IDAT holds an empty
// deflate stream: a valid header over no pixels.
QByteArray png_header_only(quint32 width, quint32 height) {
    // Width and height fill the first eight bytes. The three bytes after depth and colour type
    // stay zero, which selects the standard compression and filter methods and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    const QByteArray empty_zlib("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", empty_zlib) + png_chunk("IEND", QByteArray());
}

// Encodes in memory with Qt's default quality. A failed save marks the test as failed but still
// returns whatever was written.
QByteArray encoded(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, format));
    return bytes;
}

// Red grows with the column and green with the row, so a shifted or swapped axis changes the
// colour. Integer division keeps the last column just below 255: for a width of 64 it is 63 * 255
// / 64 = 251.
QImage gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    return img;
}

// A TGA of 4 x 4 pixels (with its footer) whose header declares another size.
QByteArray tga_declaring(quint16 width, quint16 height) {
    // Only the two little-endian size fields, at offsets 12 and 14, are overwritten. The file
    // keeps its length, so the pixels present no longer match the declared size.
    QByteArray tga = korvane::test::make_tga(korvane::test::flat_picture(4, 4, 0xffff0000));
    qToLittleEndian<quint16>(width, tga.data() + 12);
    qToLittleEndian<quint16>(height, tga.data() + 14);
    return tga;
}

// A TGA of 20 x 28 pixels whose lower half is missing, footer kept.
QByteArray tga_cut_in_half() {
    const QByteArray tga = korvane::test::make_tga(korvane::test::flat_picture(20, 28, 0xff00ff00));
    // Keeps the 18-byte header, 14 of the 28 rows at three bytes a pixel (840 bytes) and the
    // 26-byte footer, 884 bytes in all. With the footer still at the end, the file's tail looks
    // complete.
    return tga.left(18 + 20 * 14 * 3) + tga.right(26);
}

// 1 x 1 GIF, one white pixel.
const QByteArray kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

// GoogleTest builds a new fixture for each test, so each has its own temporary folder, removed
// with the fixture, and file names need be unique only within a test.
class PictureFiles : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        // The file is flushed and closed when f goes out of scope, so the caller can read the full
        // content through the returned path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

// Every file must fail in read_rgb with a message. picture_size may still succeed, since a sound
// header is enough for it.
TEST_F(PictureFiles, HostileFilesAreRefusedWithAReason) {
    const QByteArray jpeg = encoded(gradient(64, 64), "JPG");
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;  // not written when file starts with "missing"
        // True only for the PNG that has a plausible header and no pixels: its size is known
        // although reading it fails.
        bool size_known;
    };
    // The two oversized PNGs are tiny on disk. At four bytes a pixel, 20000 x 20000 would need 1.6
    // GB, far over Qt 6's default limit of 256 MB.
    const Case cases[] = {
        {"not a picture", "notes.png", "This is plain text, not a picture.\n", false},
        {"empty file", "empty.png", QByteArray(), false},
        {"missing file", "missing.png", QByteArray(), false},
        {"declares 100000 x 100000", "huge.png", png_header_only(100000, 100000), false},
        {"declares 20000 x 20000", "big.png", png_header_only(20000, 20000), false},
        {"JPEG cut inside its header", "stub.jpg", jpeg.left(20), false},
        {"PNG header without pixels", "hollow.png", png_header_only(300, 200), true},
        // Read byte by byte past the end, this one held Qt's reader for seconds.
        {"TGA of 4 x 4 declaring 1024 x 6144", "tall.tga", tga_declaring(1024, 6144), false},
        {"TGA cut inside its pixels, footer kept", "cut.tga", tga_cut_in_half(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            c.file.startsWith("missing") ? dir.filePath(c.file) : write(c.file, c.bytes);
        QString size_error;
        const auto size = image::picture_size(path, &size_error);
        // The size and the error text exclude each other: a message is expected exactly when no
        // size comes back.
        EXPECT_EQ(size.has_value(), c.size_known);
        EXPECT_EQ(size_error.isEmpty(), c.size_known);
        QString read_error;
        EXPECT_FALSE(image::read_rgb(path, &read_error).has_value());
        EXPECT_FALSE(read_error.isEmpty());
    }
}

TEST_F(PictureFiles, SizeLimitIsQtsAllocationLimit) {
    // Four bytes a pixel against Qt's limit, read from the header alone:
    // the file holds no pixels at all.
    const int limit_mb = QImageReader::allocationLimit();
    // In Qt a limit of 0 means no limit, which would leave no boundary to test.
    ASSERT_GT(limit_mb, 0);
    const int width = 8192;
    // The 64-bit product avoids overflow for limits of 2048 MB and more. Each megabyte gives
    // exactly 32 rows of 8192 pixels, so nothing is rounded away: 256 MB gives 8192 rows, and one
    // row more is over the limit.
    const int height = int(qint64(limit_mb) * 1024 * 1024 / 4 / width);
    const QString at_limit = write("at.png", png_header_only(width, height));
    EXPECT_EQ(image::picture_size(at_limit), QSize(width, height));
    const QString over = write("over.png", png_header_only(width, height + 1));
    QString error;
    EXPECT_EQ(image::picture_size(over, &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PictureFiles, TruncatedJpegGivesThePartThatIsThere) {
    // libjpeg fills the missing rows and Qt reports success: the picture
    // keeps its size and its top rows.
    const QByteArray jpeg = encoded(gradient(256, 256), "JPG");
    // The reference is decoded from the same JPEG bytes, not taken from the gradient, so
    // compression loss is equal on both sides and pixels can be compared exactly.
    const QImage whole = QImage::fromData(jpeg).convertToFormat(QImage::Format_RGB888);
    const QString path = write("cut.jpg", jpeg.left(jpeg.size() * 2 / 3));
    EXPECT_EQ(image::picture_size(path), QSize(256, 256));
    const auto img = image::read_rgb(path);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->size(), QSize(256, 256));
    EXPECT_EQ(img->format(), QImage::Format_RGB888);
    for (int x : {0, 100, 255})
        EXPECT_EQ(img->pixel(x, 2), whole.pixel(x, 2)) << "x=" << x;
    // Row 250 lies in the part cut off, so it must differ. This shows that the cut really removed
    // picture data.
    EXPECT_NE(img->pixel(100, 250), whole.pixel(100, 250));
}

TEST_F(PictureFiles, OrdinaryPicturesReadAsOpaqueRgb) {
    QImage alpha(2, 1, QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(255, 0, 0, 0));  // fully transparent red
    alpha.setPixel(1, 0, qRgba(0, 0, 255, 128));
    // Width and height differ, so swapped axes would show in the size.
    const QImage small = gradient(9, 7);
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        QSize size;
        // Left empty for the JPEG, whose lossy pixels have no exact expected value. Calling an
        // empty std::function throws, hence the test before the call.
        std::function<void(const QImage&)> check;
    };
    // The PNG saved under a .jpg name must be recognised by its content, not by its extension.
    const Case cases[] = {
        {"PNG with alpha", "alpha.png", encoded(alpha, "PNG"), QSize(2, 1),
         [](const QImage& img) {
             EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));  // alpha dropped, colour kept
             EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 255));
         }},
        {"BMP", "small.bmp", encoded(small, "BMP"), QSize(9, 7),
         [&](const QImage& img) { EXPECT_EQ(img.pixel(4, 3), small.pixel(4, 3)); }},
        {"GIF", "dot.gif", kGif, QSize(1, 1),
         [](const QImage& img) { EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255)); }},
        {"JPEG", "photo.jpg", encoded(gradient(40, 30), "JPG"), QSize(40, 30), {}},
        {"PNG named .jpg", "named.jpg", encoded(small, "PNG"), QSize(9, 7),
         [&](const QImage& img) { EXPECT_EQ(img.pixel(8, 6), small.pixel(8, 6)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.file, c.bytes);
        EXPECT_EQ(image::picture_size(path), c.size);
        QString error;
        const auto img = image::read_rgb(path, &error);
        ASSERT_TRUE(img.has_value()) << error.toStdString();
        EXPECT_EQ(img->format(), QImage::Format_RGB888);
        EXPECT_EQ(img->size(), c.size);
        if (c.check)
            c.check(*img);
    }
}

// The JPEG with an EXIF segment saying "turn a quarter turn to view".
QByteArray with_orientation_tag(const QByteArray& jpeg) {
    // The 36 bytes are the two-byte marker plus the 34 (0x22) that the segment's length field
    // counts, itself included. The literal must stay split after \x22: joined to "Exif", the E
    // would be read as another hex digit.
    const QByteArray app1(
        "\xff\xe1\x00\x22"
        "Exif\x00\x00"
        "MM\x00\x2a\x00\x00\x00\x08"                        // TIFF header, IFD at 8
        "\x00\x01"                                          // one entry
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"  // orientation 6
        "\x00\x00\x00\x00",
        36);
    // After SOI and the JFIF segment that Qt writes first.
    const int jfif_end = 4 + ((quint8(jpeg[4]) << 8) | quint8(jpeg[5]));
    // The segment's length sits at bytes 4 and 5 and counts from there, so a length of 16 puts the
    // insertion point at byte 20.
    return jpeg.left(jfif_end) + app1 + jpeg.mid(jfif_end);
}

TEST_F(PictureFiles, OrientationTagIsNotApplied) {
    // Size and pixels agree with the header, as stored.
    const QByteArray bytes = with_orientation_tag(encoded(gradient(40, 20), "JPG"));
    const QString path = write("turned.jpg", bytes);
    // A control: Qt itself, told to obey the tag, must turn the picture. Otherwise the checks
    // below would also pass with a tag that no reader recognises.
    QImageReader turning(path);
    turning.setAutoTransform(true);
    ASSERT_EQ(turning.read().size(), QSize(20, 40));  // the tag is there
    EXPECT_EQ(image::picture_size(path), QSize(40, 20));
    const auto img = image::read_rgb(path);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->size(), QSize(40, 20));
}

// --- resampling -----------------------------------------------------------

QImage flat(int w, int h, QImage::Format format, QRgb colour) {
    QImage img(w, h, format);
    // This overload stores a raw pixel value. An 8-bit format keeps only its low eight bits, so a
    // grey must be given with equal channels.
    img.fill(colour);
    return img;
}

// Grey level of a column in the middle row.
int grey(const QImage& img, int x) {
    // Red alone is enough because the pictures measured here have three equal channels.
    return qRed(img.pixel(x, img.height() / 2));
}

// Holds only if the filter weights for each output pixel sum to exactly one after rounding, at the
// borders as well as inside.
TEST(ResizeLanczos, FlatColourStaysExactlyThatColour) {
    // Three different channel values, so that mixed-up channels cannot go unnoticed.
    const QRgb colour = qRgb(200, 17, 96);
    struct Case {
        QImage::Format format;
        QSize from, to;
    };
    // Covers shrinking, enlarging, a single source pixel and a single target pixel. RGB888 rows 37
    // or 13 pixels wide take 111 or 39 bytes and are padded to a multiple of four, so stepping by
    // width * 3 would drift.
    const Case cases[] = {
        {QImage::Format_RGB888, {300, 200}, {37, 91}}, {QImage::Format_RGB32, {300, 200}, {37, 91}},
        {QImage::Format_RGB888, {13, 7}, {200, 150}},  {QImage::Format_RGB32, {13, 7}, {200, 150}},
        {QImage::Format_RGB32, {1, 1}, {5, 3}},        {QImage::Format_RGB888, {640, 480}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from.width() << "x" << c.from.height() << " -> " << c.to.width() << "x"
                     << c.to.height() << " format " << int(c.format));
        const QImage out = image::resize_lanczos(
            flat(c.from.width(), c.from.height(), c.format, colour), c.to.width(), c.to.height());
        // Stops on a wrong size: a null result would skip the loops below and leave the flag true.
        ASSERT_EQ(out.size(), c.to);
        EXPECT_EQ(out.format(), c.format);
        bool all = true;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                all = all && out.pixel(x, y) == colour;
        EXPECT_TRUE(all);
    }
}

// The fourth byte is read from the scan line itself, because QImage::pixel() reports RGB32 as
// opaque whatever is stored there.
TEST(ResizeLanczos, OtherFormatsComeBackAsRgb32) {
    const QImage out =
        image::resize_lanczos(flat(20, 20, QImage::Format_ARGB32, qRgba(10, 20, 30, 40)), 7, 9);
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.size(), QSize(7, 9));
    // The unused byte of RGB32 stays 0xff.
    EXPECT_EQ(qAlpha(reinterpret_cast<const QRgb*>(out.constScanLine(4))[3]), 255);
    const QImage grey8 =
        image::resize_lanczos(flat(20, 20, QImage::Format_Grayscale8, qRgb(90, 90, 90)), 40, 40);
    EXPECT_EQ(grey8.format(), QImage::Format_RGB32);
    EXPECT_EQ(grey8.pixel(20, 20), qRgb(90, 90, 90));
}

TEST(ResizeLanczos, NoSizeGivesNothing) {
    const QImage src = flat(10, 10, QImage::Format_RGB888, qRgb(1, 2, 3));
    EXPECT_TRUE(image::resize_lanczos(src, 0, 5).isNull());
    EXPECT_TRUE(image::resize_lanczos(src, 5, -1).isNull());
    EXPECT_TRUE(image::resize_lanczos(QImage(), 5, 5).isNull());
    // Far beyond the allocation limit: refused, not attempted.
    EXPECT_TRUE(image::resize_lanczos(src, 100000, 100000).isNull());
    // A control: enlarging 200 and 100 times is still accepted, so the refusal above comes from
    // the total size.
    EXPECT_FALSE(image::resize_lanczos(src, 2000, 1000).isNull());
}

TEST(ResizeLanczos, EdgeKeepsItsPlace) {
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
        SCOPED_TRACE(int(format));
        // Black left half, white right half.
        QImage src = flat(100, 10, format, qRgb(255, 255, 255));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 50; ++x)
                src.setPixel(x, y, qRgb(0, 0, 0));
        // Half, double and a ratio that is not whole (100 / 30). All three widths are even, so the
        // edge falls between two output pixels.
        for (int width : {50, 200, 30}) {
            SCOPED_TRACE(width);
            const QImage out = image::resize_lanczos(src, width, 10);
            ASSERT_EQ(out.width(), width);
            // Mirror symmetry about the middle: the edge has not moved.
            for (int x = 0; x < width / 2; ++x)
                EXPECT_NEAR(grey(out, x) + grey(out, width - 1 - x), 255, 1) << "x=" << x;
            // Symmetry alone would also accept an even mid-grey; the pure black and white ends
            // rule that out.
            EXPECT_EQ(grey(out, 0), 0);
            EXPECT_EQ(grey(out, width - 1), 255);
            EXPECT_LT(grey(out, width / 2 - 1), 128);
            EXPECT_GT(grey(out, width / 2), 128);
        }
    }
}

TEST(ResizeLanczos, ThinLineLandsWhereItWas) {
    // A one-pixel white line at column 50 (centre 50.5) of a black picture.
    QImage src = flat(100, 4, QImage::Format_RGB888, qRgb(0, 0, 0));
    for (int y = 0; y < 4; ++y)
        src.setPixel(50, y, qRgb(255, 255, 255));
    // The strict comparison keeps the leftmost column when several are equally bright.
    const auto brightest = [](const QImage& img) {
        int best = 0;
        for (int x = 1; x < img.width(); ++x)
            if (grey(img, x) > grey(img, best))
                best = x;
        return best;
    };
    // Positions are scaled from pixel centres: 151.5 is the centre of column 151. Scaling the bare
    // index would give 50 * 3 = 150.
    EXPECT_EQ(brightest(image::resize_lanczos(src, 300, 4)), 151);  // 50.5 * 3 = 151.5
    EXPECT_EQ(brightest(image::resize_lanczos(src, 50, 4)), 25);    // 50.5 / 2 = 25.25
    const QImage up = image::resize_lanczos(src, 300, 4);
    EXPECT_GT(grey(up, 151), 200);
    // Column 140 maps back to 140.5 / 3 = 46.8, more than three source pixels from the line, so
    // almost none of its light may reach there.
    EXPECT_LT(grey(up, 140), 10);
}

TEST(ResizeLanczos, UpAndDownScaleOfBothAxes) {
    const QImage src = gradient(120, 80).convertToFormat(QImage::Format_RGB888);
    const QImage up = image::resize_lanczos(src, 360, 240);
    ASSERT_EQ(up.size(), QSize(360, 240));
    // A smooth gradient survives resampling closely.
    for (QPoint p : {QPoint(30, 30), QPoint(180, 120), QPoint(300, 200)}) {
        const QColor a = up.pixelColor(p);
        // QPoint division rounds to the nearest integer, so (300, 200) becomes (100, 67). One
        // source pixel changes red by about 2 and green by about 3, so the tolerance of 4 allows
        // roughly one pixel of offset.
        const QColor b = src.pixelColor(p / 3);
        EXPECT_NEAR(a.red(), b.red(), 4);
        EXPECT_NEAR(a.green(), b.green(), 4);
    }
    const QImage down = image::resize_lanczos(src, 40, 20);
    ASSERT_EQ(down.size(), QSize(40, 20));
    // The axes shrink by 3 and 4. The centre of column 20 maps to 20.5 * 3 = 61.5, the centre of
    // source column 61. Red does not depend on the row, so this checks the horizontal position
    // only.
    EXPECT_NEAR(down.pixelColor(20, 10).red(), src.pixelColor(61, 41).red(), 4);
}

}  // namespace
