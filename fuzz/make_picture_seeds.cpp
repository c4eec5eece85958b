// Writes the TIFF, WebP and TGA seeds of fuzz_picture (fuzz/seeds/fuzz_picture/)
// with the tests' picture writers and Qt's WebP plugin:
//
//   g++ -std=c++20 -fPIC -Itests fuzz/make_picture_seeds.cpp tests/support/picture_fixtures.cpp \
//       $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_picture_seeds
//   /tmp/make_picture_seeds fuzz/seeds/fuzz_picture
#include "support/picture_fixtures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

// Red grows with x and green with y, while blue stays at 96. The ramps stop short of 255: at width
// 6 the last column has red 5 * 255 / 6 = 212.
QImage gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 96));
    return img;
}

bool write(const QString& dir, const char* name, const QByteArray& bytes) {
    QFile f(dir + "/" + name);
    // Empty bytes are refused before the file is opened, so a picture that could not be encoded
    // leaves no zero-length seed and does not truncate an existing one.
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", name);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform plugin when built; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    using namespace korvane::test;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Two pages of different sizes, 6x5 and 3x7. The same bytes without their last 40 make
    // cut.tif.
    const QByteArray pages = make_tiff({gradient(6, 5), flat_picture(3, 7, qRgb(0, 90, 200))});
    // The chain stops at the first failure: seeds already written stay, later ones are not tried,
    // and the exit status is 1.
    const bool ok = write(dir, "pic.tif", make_tiff({gradient(6, 5)})) &&
                    write(dir, "pages.tif", pages) &&
                    write(dir, "cut.tif", pages.left(pages.size() - 40)) &&
                    write(dir, "qt.tif", encode_picture(gradient(8, 6), "TIFF")) &&
                    write(dir, "lossless.webp", encode_picture(gradient(6, 5), "WEBP", 100)) &&
                    write(dir, "lossy.webp", encode_picture(gradient(6, 5), "WEBP", 50)) &&
                    write(dir, "pic.tga", make_tga(gradient(5, 4))) &&
                    write(dir, "no_footer.tga", make_tga(gradient(5, 4), false)) &&
                    write(dir, "rle.tga", make_rle_tga(flat_picture(6, 3, qRgb(200, 30, 30))));
    return ok ? 0 : 1;
}
