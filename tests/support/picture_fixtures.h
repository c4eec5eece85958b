#pragma once
// Picture files in the formats scanners and the web use, written byte by
// byte so that a test does not depend on a writer of the format: TIFF with
// several pages (Qt writes one page a file) and TGA (Qt reads it only).

#include <QByteArray>
#include <QImage>

#include <vector>

namespace korvane::test {

// A baseline little-endian TIFF, one uncompressed 8-bit RGB page per image,
// pages in order.
QByteArray make_tiff(const std::vector<QImage>& pages);

// An uncompressed 24-bit true-colour TGA, rows top to bottom. With
// `footer` the file ends with the TGA 2.0 footer.
QByteArray make_tga(const QImage& image, bool footer = true);
// The same picture run-length encoded (image type 10).
QByteArray make_rle_tga(const QImage& image);

// A picture of one colour.
QImage flat_picture(int width, int height, QRgb colour);

// The image encoded by Qt in format ("PNG", "WEBP", "TIFF", …); quality as
// QImageWriter takes it (-1: the writer's default, 100 for WebP: lossless).
QByteArray encode_picture(const QImage& image, const char* format, int quality = -1);

}  // namespace korvane::test
