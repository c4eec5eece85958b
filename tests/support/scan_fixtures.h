#pragma once
// Scanned pages for tests and benchmarks: pictures wrapped as picture-only
// PDF pages, written from plain PDF syntax without going through the PDF
// engine, stored in the ways scanners and other programs store them (grey,
// RGB, CMYK, behind a soft mask, as a 1-bit stencil), on turned pages or
// placed with any transform.

#include "support/pdf_fixtures.h"

#include <QByteArray>
#include <QImage>

#include <string>
#include <vector>

namespace korvane::test {

enum class ScanStorage {
    Grey,      // 8-bit DeviceGray
    Rgb,       // 8-bit DeviceRGB
    Cmyk,      // 8-bit DeviceCMYK, the ink in K
    SoftMask,  // an all-black picture whose soft mask holds the ink
    Stencil,   // a 1-bit image mask painted black (dark pixels are ink)
    Jpeg,      // the picture as it is (grey or colour), JPEG at quality 75, as scanners write
};

struct ScanPage {
    Box media{0, 0, 612, 792};
    int rotate = 0;  // written as /Rotate when not 0
    // The picture as stored: its first row at the top of the unit square
    // that placement maps into the page. Converted to grey first.
    QImage picture;
    ScanStorage storage = ScanStorage::Grey;
    // "a b c d e f" of the cm placing the picture's unit square in the
    // page's PDF space; empty: the picture fills the media box.
    std::string placement;
    // Operators drawn after the picture. Font /Fu is a Type 3 font whose one
    // glyph (code 200, \310 in a PDF string; a square) has no Unicode
    // mapping (the engine reads the codes of printable ASCII as themselves);
    // /F1 is Helvetica.
    std::string overlay;
    // SoftMask only: the mask claims this many times the picture's width
    // and height (its data stays the picture's size).
    int soft_mask_scale = 1;
};

// A complete PDF with these pages, pictures deflated.
QByteArray make_scan_pdf(const std::vector<ScanPage>& pages);

// One page of the media box with a width x height picture of one grey
// level filling it, run-length encoded so that a picture of billions of
// pixels takes a few megabytes of file.
QByteArray make_flat_picture_pdf(int width, int height, Box media, unsigned char grey = 255);

}  // namespace korvane::test
