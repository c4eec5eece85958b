/*
 * Builds small picture files in memory. The TIFF and TGA writers put the bytes together by hand,
 * little-endian, while encode_picture hands the job to QImageWriter. All the output goes through
 * append helpers into one growing QByteArray, so its current size serves as the file offset of
 * whatever comes next. TIFF directories need offsets of data already written, so each page's data
 * goes in before its directory, and the link to that directory is patched afterwards with set32.
 */
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

namespace korvane::test {

namespace {

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void set32(QByteArray& out, qsizetype at, quint32 v) {
    qToLittleEndian(v, out.data() + at);
}

// One directory entry: tag, type (3 SHORT, 4 LONG), count, value or offset.
void entry(QByteArray& out, quint16 tag, quint16 type, quint32 count, quint32 value) {
    put16(out, tag);
    put16(out, type);
    put32(out, count);
    // A single SHORT fills the first two bytes of the four-byte value field and the rest is
    // padding. Three SHORTs take six bytes, so they don't fit and the field holds their offset
    // instead.
    if (type == 3 && count == 1) {
        put16(out, quint16(value));
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

QByteArray tga_header(const QImage& image, quint8 type) {
    QByteArray out;
    out.append(char(0));  // no image id
    out.append(char(0));  // no colour map
    out.append(char(type));
    out.append(5, '\0');  // colour map fields: first entry, length, entry size (none)
    put16(out, 0);        // x origin
    put16(out, 0);        // y origin
    put16(out, quint16(image.width()));
    put16(out, quint16(image.height()));
    out.append(char(24));    // bits per pixel
    out.append(char(0x20));  // rows top to bottom
    return out;
}

void append_bgr(QByteArray& out, QRgb c) {
    out.append(char(qBlue(c)));
    out.append(char(qGreen(c)));
    out.append(char(qRed(c)));
}

// The footer is 26 bytes: two four-byte offsets, the 17-character signature and a closing zero.
void append_footer(QByteArray& out) {
    put32(out, 0);  // no extension area
    put32(out, 0);  // no developer area
    out.append("TRUEVISION-XFILE.", 17);
    out.append(char(0));
}

}  // namespace

QByteArray make_tiff(const std::vector<QImage>& pages) {
    QByteArray out("II", 2);
    put16(out, 42);
    // Starts at 4, inside the header, then moves to the end of each directory. The last link keeps
    // its 0, which ends the chain.
    qsizetype next_link = out.size();  // where the offset of the next directory goes
    put32(out, 0);
    for (const QImage& source : pages) {
        const QImage img = source.convertToFormat(QImage::Format_RGB888);
        const quint32 bits_at = quint32(out.size());
        for (int i = 0; i < 3; ++i)
            put16(out, 8);
        const quint32 strip_at = quint32(out.size());
        // Rows are copied one by one because QImage pads scan lines to four bytes, and the strip
        // must hold exactly width * 3 bytes per row.
        for (int y = 0; y < img.height(); ++y)
            out.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 3);
        // Taken before the padding below, so the count covers pixels only. A first page of 1 x 1
        // has its strip at 14, 3 bytes long, and its directory at 18.
        const quint32 strip_bytes = quint32(out.size()) - strip_at;
        if (out.size() % 2)
            out.append(char(0));  // directories start on a word boundary
        set32(out, next_link, quint32(out.size()));
        put16(out, 10);
        entry(out, 256, 4, 1, quint32(img.width()));
        entry(out, 257, 4, 1, quint32(img.height()));
        entry(out, 258, 3, 3, bits_at);
        entry(out, 259, 3, 1, 1);  // no compression
        entry(out, 262, 3, 1, 2);  // RGB
        entry(out, 273, 4, 1, strip_at);
        entry(out, 277, 3, 1, 3);
        entry(out, 278, 4, 1, quint32(img.height()));
        entry(out, 279, 4, 1, strip_bytes);
        entry(out, 284, 3, 1, 1);  // samples interleaved
        next_link = out.size();
        put32(out, 0);
    }
    return out;
}

QByteArray make_tga(const QImage& image, bool footer) {
    QByteArray out = tga_header(image, 2);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            append_bgr(out, image.pixel(x, y));
    if (footer)
        append_footer(out);
    return out;
}

QByteArray make_rle_tga(const QImage& image) {
    QByteArray out = tga_header(image, 10);
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width()) {
            const QRgb c = image.pixel(x, y);
            int run = 1;
            // A run stops at the row's end and at 128 pixels, the most the packet's seven-bit
            // count can hold.
            while (x + run < image.width() && run < 128 && image.pixel(x + run, y) == c)
                ++run;
            // The high bit marks a run packet and the low bits hold the length less one: 5 equal
            // pixels give 0x84, a lone pixel 0x80.
            out.append(char(0x80 | (run - 1)));
            append_bgr(out, c);
            x += run;
        }
    }
    append_footer(out);
    return out;
}

QImage flat_picture(int width, int height, QRgb colour) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

QByteArray encode_picture(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // A failed write gives an empty array, never partly written bytes.
    if (!writer.write(image))
        return QByteArray();
    return bytes;
}

}  // namespace korvane::test
