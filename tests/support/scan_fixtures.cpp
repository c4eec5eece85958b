/*
 * Builds whole PDF files in memory as byte strings, with one image drawn on each page. Small
 * helpers format numbers, boxes, references and streams, and ObjectWriter collects the object
 * bodies, then works out the byte offsets when the file is finished. Both builders add the catalog
 * first and reserve the page tree second, because the catalog and each page name the tree as the
 * literal "2 0 R". Images, contents and pages follow, each added before the object that refers to
 * it, and the tree is filled in last, once its kids are known.
 */
#include "support/scan_fixtures.h"

#include <QBuffer>

#include <cstdio>

namespace korvane::test {
namespace {

// Fixed notation, since PDF syntax has no exponent form: 612 becomes "612.0000", and anything past
// four decimals is rounded away.
QByteArray num(double v) {
    return QByteArray::number(v, 'f', 4);
}

// /Length counts the data alone; the line break before endstream is outside it. The entries may be
// empty, as for content streams.
QByteArray stream(const QByteArray& entries, const QByteArray& data) {
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// zlib's format, as /FlateDecode reads it: qCompress's output without the
// length it puts in front.
QByteArray deflated(const QByteArray& data) {
    // qCompress puts a four-byte length before the zlib stream, and a PDF reader would take those
    // bytes for a broken zlib header.
    return qCompress(data, 6).mid(4);
}

// Objects numbered from 1 in the order they are added; the cross-reference
// table comes from the offsets written.
class ObjectWriter {
public:
    // The number returned is the one to use in references; bodies_[0] is object 1.
    int add(const QByteArray& body) {
        bodies_.push_back(body);
        return static_cast<int>(bodies_.size());
    }
    // Takes the next number with an empty body, for an object that must list others not yet added.
    // Fill it with set before finish, or the file holds an empty object.
    int reserve() { return add({}); }
    void set(int number, const QByteArray& body) { bodies_[static_cast<std::size_t>(number - 1)] = body; }
    QByteArray finish(int root) const {
        // The four bytes above 127 in the comment line tell readers and transfer tools that the
        // file is binary.
        QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<qsizetype> offsets;
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            // The offset is taken before the object is appended, so it points at the first digit
            // of "N 0 obj".
            offsets.push_back(out.size());
            out += QByteArray::number(static_cast<int>(i + 1)) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        // One more than the number of bodies, as the table also counts entry 0, the head of the
        // free list.
        const QByteArray size = QByteArray::number(static_cast<int>(bodies_.size() + 1));
        out += "xref\n0 " + size + "\n0000000000 65535 f\r\n";
        for (qsizetype off : offsets) {
            char line[32];
            // A cross-reference entry must be exactly 20 bytes, because readers seek to it by
            // index: 10 digits, a space, 5 digits, a space, the letter and a two-byte line end.
            std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(off));
            out += line;
        }
        out += "trailer\n<< /Size " + size + " /Root " + QByteArray::number(root) + " 0 R >>\nstartxref\n" +
               QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<QByteArray> bodies_;
};

QByteArray ref(int number) {
    return QByteArray::number(number) + " 0 R";
}

QByteArray box(const Box& b) {
    return "[" + num(b.x0) + " " + num(b.y0) + " " + num(b.x1) + " " + num(b.y1) + "]";
}

// The picture's samples in the storage's layout; its dictionary entries
// besides the size come back in entries.
QByteArray samples(const QImage& grey, ScanStorage storage, QByteArray* entries) {
    // The rows are read as one byte per pixel, so the image must already be Format_Grayscale8.
    // Only the first w bytes of a row are used: QImage pads scan lines to four bytes, so a 5-pixel
    // row occupies 8.
    const int w = grey.width(), h = grey.height();
    QByteArray out;
    switch (storage) {
    case ScanStorage::Grey:
        *entries = "/ColorSpace /DeviceGray /BitsPerComponent 8";
        for (int y = 0; y < h; ++y)
            out.append(reinterpret_cast<const char*>(grey.constScanLine(y)), w);
        break;
    case ScanStorage::Rgb:
        *entries = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
        out.reserve(static_cast<qsizetype>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.append(3, static_cast<char>(grey.constScanLine(y)[x]));
        break;
    case ScanStorage::Cmyk:
        *entries = "/ColorSpace /DeviceCMYK /BitsPerComponent 8";
        out.reserve(static_cast<qsizetype>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                out.append(3, '\0');
                // Grey is inverted because K measures ink: black 0 gives K 255, white 255 gives K
                // 0, with C, M and Y left at zero.
                out.append(static_cast<char>(255 - grey.constScanLine(y)[x]));
            }
        break;
    case ScanStorage::SoftMask:  // the mask's samples: ink is opaque
        *entries = "/ColorSpace /DeviceGray /BitsPerComponent 8";
        out.reserve(static_cast<qsizetype>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.append(static_cast<char>(255 - grey.constScanLine(y)[x]));
        break;
    case ScanStorage::Jpeg:
        break;  // encoded from the picture itself, see make_scan_pdf
    case ScanStorage::Stencil: {
        *entries = "/ImageMask true /BitsPerComponent 1";
        // Each row starts on a byte boundary: 10 pixels take 2 bytes, and the 6 spare bits stay 1.
        const int row = (w + 7) / 8;
        // Starts with every bit set, meaning unpainted, so the loop only clears the bits of dark
        // pixels. Pixel x = 10 clears 0x20 in the row's second byte; grey 127 paints, 128 does
        // not.
        out.fill('\xFF', static_cast<qsizetype>(row) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (grey.constScanLine(y)[x] < 128)  // 0 paints
                    out[static_cast<qsizetype>(y) * row + x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
        break;
    }
    }
    return out;
}

}  // namespace

QByteArray make_scan_pdf(const std::vector<ScanPage>& pages) {
    ObjectWriter w;
    const int catalog = w.add("<< /Type /Catalog /Pages 2 0 R >>");
    const int tree = w.reserve();
    const int helvetica = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The d1 operator declares the advance and bounding box and leaves the colour to the text that
    // shows the glyph. The square is 700 units wide, which the font matrix below turns into 8.4
    // points at size 12.
    const int glyph = w.add(stream("", "1000 0 0 0 1000 1000 d1 100 0 700 700 re f"));
    const int unmapped = w.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
                               " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /glyph1 " +
                               ref(glyph) +
                               " >> /Encoding << /Type /Encoding /Differences [200 /glyph1] >>"
                               " /FirstChar 200 /LastChar 200 /Widths [1000] /Resources << >> >>");
    QByteArray kids;
    for (const ScanPage& p : pages) {
        const QImage grey = p.picture.convertToFormat(QImage::Format_Grayscale8);
        QByteArray entries;
        const QByteArray data = samples(grey, p.storage, &entries);
        const QByteArray size = "/Width " + QByteArray::number(grey.width()) + " /Height " +
                                QByteArray::number(grey.height());
        int picture = 0;
        if (p.storage == ScanStorage::SoftMask) {
            const QByteArray mask_size = "/Width " + QByteArray::number(grey.width() * p.soft_mask_scale) +
                                         " /Height " + QByteArray::number(grey.height() * p.soft_mask_scale);
            // The mask goes in first because the picture's /SMask entry needs its number.
            const int mask = w.add(stream("/Type /XObject /Subtype /Image " + mask_size + " " + entries +
                                              " /Filter /FlateDecode",
                                          deflated(data)));
            // The base picture keeps the unscaled size and is black throughout, so the visible
            // shape comes from the mask alone.
            const QByteArray black(static_cast<qsizetype>(grey.width()) * grey.height(), '\0');
            picture = w.add(stream("/Type /XObject /Subtype /Image " + size +
                                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask " + ref(mask) +
                                       " /Filter /FlateDecode",
                                   deflated(black)));
        } else if (p.storage == ScanStorage::Jpeg) {
            // Decides both the encoding and the /ColorSpace below, which must agree on the number
            // of components: three for RGB, one for grey.
            const bool colour = !p.picture.isGrayscale();
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            (colour ? p.picture.convertToFormat(QImage::Format_RGB888) : grey).save(&buffer, "JPG", 75);
            // The JPEG bytes go in as they are, with DCTDecode as the only filter.
            picture = w.add(stream("/Type /XObject /Subtype /Image " + size + " /ColorSpace " +
                                       (colour ? "/DeviceRGB" : "/DeviceGray") +
                                       " /BitsPerComponent 8 /Filter /DCTDecode",
                                   jpeg));
        } else {
            picture = w.add(stream("/Type /XObject /Subtype /Image " + size + " " + entries +
                                       " /Filter /FlateDecode",
                                   deflated(data)));
        }
        // The default matrix scales the unit square to the media box and moves it to the lower
        // left corner; for 0 0 612 792 it is 612 0 0 792 0 0, with four decimals each.
        const QByteArray placement =
            p.placement.empty() ? num(p.media.x1 - p.media.x0) + " 0 0 " + num(p.media.y1 - p.media.y0) + " " +
                                      num(p.media.x0) + " " + num(p.media.y0)
                                : QByteArray::fromStdString(p.placement);
        // A stencil is painted in the current fill colour, hence "0 g". The overlay comes after Q,
        // so neither that colour nor the placement matrix affects it.
        const QByteArray ops = "q 0 g " + placement + " cm /Im1 Do Q\n" + QByteArray::fromStdString(p.overlay) + "\n";
        const int content = w.add(stream("", ops));
        QByteArray dict = "<< /Type /Page /Parent 2 0 R /MediaBox " + box(p.media);
        if (p.rotate)
            dict += " /Rotate " + QByteArray::number(p.rotate);
        dict += " /Resources << /XObject << /Im1 " + ref(picture) + " >> /Font << /F1 " + ref(helvetica) +
                " /Fu " + ref(unmapped) + " >> >> /Contents " + ref(content) + " >>";
        // With two Grey pages the list becomes "8 0 R 11 0 R ": five shared objects come first,
        // then picture, content and page for each.
        kids += ref(w.add(dict)) + " ";
    }
    w.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(static_cast<int>(pages.size())) +
                    " >>");
    return w.finish(catalog);
}

QByteArray make_flat_picture_pdf(int width, int height, Box media, unsigned char grey) {
    // Run-length encoding: a length byte 257 - n, then the byte repeated n
    // times (n up to 128); 128 ends the data.
    QByteArray row;
    for (int left = width; left > 0;) {
        const int n = std::min(left, 128);
        // A width of 300 gives runs of 128, 128 and 44, with length bytes 129, 129 and 213. A last
        // run of 1 gives 256, which is 0 as a byte; the decoder reads that as one literal byte to
        // copy, so the pixel is still right.
        row += static_cast<char>(257 - n);
        row += static_cast<char>(grey);
        left -= n;
    }
    QByteArray data;
    // Only the encoded form is ever held in memory. A row 40000 pixels wide takes 626 bytes, so
    // 40000 such rows take about 25 MB.
    data.reserve(row.size() * height + 1);
    for (int y = 0; y < height; ++y)
        data += row;
    data += static_cast<char>(128);

    ObjectWriter w;
    const int catalog = w.add("<< /Type /Catalog /Pages 2 0 R >>");
    const int tree = w.reserve();
    const int picture = w.add(stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) +
                                         " /Height " + QByteArray::number(height) +
                                         " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /RunLengthDecode",
                                     data));
    const int content = w.add(stream("", "q " + num(media.x1 - media.x0) + " 0 0 " + num(media.y1 - media.y0) + " " +
                                             num(media.x0) + " " + num(media.y0) + " cm /Im1 Do Q\n"));
    const int page = w.add("<< /Type /Page /Parent 2 0 R /MediaBox " + box(media) + " /Resources << /XObject << /Im1 " +
                           ref(picture) + " >> >> /Contents " + ref(content) + " >>");
    w.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    return w.finish(catalog);
}

}  // namespace korvane::test
