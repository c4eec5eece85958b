// Bytes as a picture file given to "add picture", through to the saved page
// (every format Qt's plugins read: PNG, JPEG, GIF, BMP, TIFF, WebP, TGA, …):
// the Editor's checks when a picture is added (the header read by Qt's
// reader, the size in page units), the scaled copy the page view draws, then
// a save of a one-page document with that picture on it. Besides crashes,
// leaks and hangs the target stops on broken invariants: a refusal gives a
// reason; an accepted picture gets a box of at least one point each way; a
// placed picture saves (never a save that fails until it is deleted), into
// a document that opens with its page and holds the picture.
#include "editor/annotation.h"
#include "editor/commands.h"
#include "editor/picture_cache.h"
#include "editor/save_pipeline.h"
#include "platform/image_tools.h"
#include "platform/pdf_engine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace pdf = korvane::pdf;
namespace image = korvane::image;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// A blank one-page PDF (A4 in points) with a correct cross-reference table.
QByteArray blank_page_pdf() {
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>",
    };
    QByteArray out = "%PDF-1.4\n";
    std::string xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(out.size()));
        xref += entry;
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype start = out.size();
    out += QByteArray::fromStdString(xref);
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(start) +
           "\n%%EOF\n";
    return out;
}

// Process-wide set-up: the application object (Qt's picture plugins), a
// scratch folder under TMPDIR for the picture files, the page to put them on.
struct Setup {
    int argc = 1;
    char name[16] = "fuzz_picture";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    QString path;      // most pictures: Qt tells the format from the bytes
    QString tga_path;  // a TGA's bytes pass for a cursor's: named as users name them
    QByteArray page = blank_page_pdf();
    Setup() {
        if (!dir.isValid())
            std::abort();
        path = QDir(dir.path()).filePath(QStringLiteral("picture"));
        tga_path = QDir(dir.path()).filePath(QStringLiteral("picture.tga"));
    }
};

// A TGA of version 2 ends with this footer.
bool ends_as_tga(const std::uint8_t* data, std::size_t size) {
    static const char footer[] = "TRUEVISION-XFILE.";  // with its final NUL: 18 bytes
    return size >= sizeof footer && std::memcmp(data + size - sizeof footer, footer, sizeof footer) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const QString path = ends_as_tga(data, size) ? setup.tga_path : setup.path;
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file opens");
        require(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                "scratch file written");
    }

    // "Add picture": the header is checked, then the pixels are decoded.
    QString reason;
    const std::optional<QSize> pixels = image::decodable_picture_size(path, &reason);
    if (!pixels) {
        require(!reason.isEmpty(), "a refused picture says why");
        return 0;
    }
    // A file of several pages (TIFF) is placed by its first page.
    require(image::picture_page_count(path) >= 1, "an accepted picture has a page");
    const auto [w, h] = korvane::picture_size_to_page_units(pixels->width(), pixels->height());
    require(w >= 1 && h >= 1, "an accepted picture gets a box that shows");
    const korvane::Annotation placed =
        korvane::create_image_annotation(0, 50, 50, path.toStdString(), w, h);

    // The page view draws it scaled to its box (zoom 1); a picture that
    // cannot be decoded shows the placeholder.
    {
        korvane::PictureCache cache;
        if (const auto shown = cache.scaled(path, w, h))
            require(shown->width() == w && shown->height() == h, "drawn at its box's size");
    }

    korvane::SaveReport report;
    QByteArray saved;
    try {
        saved = korvane::build_saved_pdf(setup.page, {placed}, korvane::SaveSettings{}, &report);
    } catch (const pdf::PdfError& e) {
        std::fprintf(stderr, "a placed picture does not save: %s\n", e.what());
        std::abort();
    }
    require(report.pictures_left_out.empty(), "a picture that is there is not left out");
    try {
        const pdf::Document doc = pdf::Document::open_bytes(saved);
        require(doc.page_count() == 1, "the saved document keeps its page");
        (void)doc.load_page(0).render(0.1);
    } catch (const pdf::PdfError& e) {
        std::fprintf(stderr, "the saved document does not open: %s\n", e.what());
        std::abort();
    }
    require(saved.contains("/Image"), "the saved page holds the picture");
    return 0;
}
