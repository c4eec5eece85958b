/*
 * Builds the inputs of the benchmarks and turns their timings into printed figures. The two
 * document makers give the same pages on each run for the same arguments: one hands lines of text
 * to the PDF fixture writer, the other writes the PDF by hand around a single JPEG. Pictures go to
 * disk first, and their paths are then passed on to be placed as annotations. The platform choice
 * has to come before the application object is created, because Qt reads it there. Samples are
 * reduced to a median or percentile, then printed and flushed one by one.
 */
#include "support/bench_docs.h"

#include "support/pdf_fixtures.h"

#include <QDir>
#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QImage>
#include <QScrollBar>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace korvane::bench {

// A platform already set in the environment wins, so a run can still be sent to a real display.
void use_offscreen_platform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

namespace {

const char* const WORDS[] = {"lorem",      "ipsum", "dolor",  "sit", "amet",    "consectetur",
                             "adipiscing", "elit",  "sed",    "do",  "eiusmod", "tempor",
                             "incididunt", "ut",    "labore", "et",  "dolore",  "magna"};

std::string line_text(int page, int line) {
    std::string s = "Page " + std::to_string(page + 1) + " line " + std::to_string(line + 1) + ":";
    for (int w = 0; w < 9; ++w)
        s += std::string(" ") + WORDS[(page * 7 + line * 3 + w) % std::size(WORDS)];
    return s;
}

}  // namespace

// Baselines start 60 points below the top and go down 14 points a line. At height 792 that leaves
// room for 53 lines; a 54th would have its baseline at -10, below the page.
QByteArray make_text_document(int pages, int lines_per_page, double width, double height,
                              int variant) {
    std::vector<test::FixturePage> fixture(static_cast<std::size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        test::FixturePage& page = fixture[static_cast<std::size_t>(p)];
        page.media = {0, 0, width, height};
        // Another variant numbers its pages from far on: every line differs.
        for (int l = 0; l < lines_per_page; ++l)
            page.lines.push_back({50, height - 60 - 14.0 * l, 11, line_text(p + variant * 100000, l)});
    }
    return test::make_pdf(fixture);
}

QByteArray make_scan_document(int pages, int width, int height) {
    // Paper grey with lines of "print" and noise, so the JPEG is as dense
    // as a real scan's.
    QImage img(width, height, QImage::Format_RGB32);
    // The fixed seed and the wrapping unsigned arithmetic below give the same pixels on each run.
    unsigned seed = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Bands of 24 rows alternate between print and blank paper, inside a margin of a tenth of
        // the picture.
        const bool text_row = (y / 24) % 2 == 0 && y > height / 10 && y < height * 9 / 10;
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            int v = 235 + static_cast<int>((seed >> 16) % 16);
            // About one pixel in five of a print row goes dark; the others keep the paper's 235 to
            // 250.
            if (text_row && x > width / 10 && x < width * 9 / 10 && ((seed >> 8) % 5) == 0)
                v = 30;
            row[x] = qRgb(v, v, v - 5);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 75);

    QByteArray pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Entry 0 stands for the free object 0, so an index in this list is also the object's number.
    std::vector<qsizetype> offsets(1, 0);
    // Numbers an object by its place in the sequence of calls and notes its byte offset before
    // appending it. The references are written as fixed numbers, so changing the order of the
    // calls breaks them.
    auto add = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(static_cast<qsizetype>(offsets.size() - 1)) + " 0 obj\n" + body +
               "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    // Each page takes three objects in a row: page, contents, image. Page index 2 is object 9,
    // with contents 10 and image 11.
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(3 + 3 * p) + " 0 R ";
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    const QByteArray draw = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 3 * p;
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
            QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1) +
            " 0 R >>");
        add("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw +
            "\nendstream");
        // The JPEG bytes are repeated for each page instead of shared, so file size grows with the
        // page count.
        add("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
            QByteArray::number(height) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
            QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(static_cast<qsizetype>(offsets.size())) +
           "\n0000000000 65535 f\r\n";
    char line[32];
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // A cross-reference entry must be exactly 20 bytes, line end included, since readers find
        // entries by position.
        std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(offsets[i]));
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(static_cast<qsizetype>(offsets.size())) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Gives false as soon as one wait fails; the timeout applies to each step, not to the whole
// scroll.
bool scroll_end_to_end(korvane::testing::EditorHarness& rig, int timeout_ms) {
    QScrollBar* bar = rig.canvas->verticalScrollBar();
    if (!rig.wait_rendered(timeout_ms))
        return false;
    // y itself is not clamped, so the bottom is rendered before the loop ends: with a maximum of
    // 2500 and steps of 1000, the stops are 0, 1000, 2000 and 2500.
    for (int y = 0;; y += bar->pageStep()) {
        bar->setValue(std::min(y, bar->maximum()));
        if (!rig.wait_rendered(timeout_ms))
            return false;
        if (y >= bar->maximum())
            return true;
    }
}

std::vector<QString> write_pictures(const QString& dir, int count, int width, int height) {
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i) {
        QImage img(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            // The index shifts red and blue, so the pictures differ from one another.
            for (int x = 0; x < width; ++x)
                row[x] = qRgb((x * 255 / width + i * 40) & 0xFF, (y * 255 / height) & 0xFF,
                              ((x ^ y) + i * 17) & 0xFF);
        }
        const QString path = QDir(dir).filePath(QStringLiteral("picture_%1.jpg").arg(i));
        img.save(path, "JPG", 90);
        paths.push_back(path);
    }
    return paths;
}

// Everything follows from the index, so equal arguments give equal lists. Without pictures and
// with 10 pages, i = 7 is an unfilled line on page 9 at (299, 411), turned by 203 degrees.
AnnotationList make_annotations(int count, int pages, const std::vector<QString>& pictures) {
    AnnotationList list;
    const char* const shapes[] = {"rectangle", "circle", "triangle", "line"};
    for (int i = 0; i < count; ++i) {
        // Pictures first, two to a page from page 0, so the first view shows some.
        const bool picture = i < static_cast<int>(pictures.size());
        const int page = picture ? i / 2 : (i * 7) % std::max(1, pages);
        const double x = 40 + (i * 37) % 400, y = 40 + (i * 53) % 600;
        if (picture) {
            list.push_back(create_image_annotation(
                page, x, y, pictures[static_cast<std::size_t>(i)].toStdString(), 180, 120));
        } else if (i % 5 == 0) {
            list.push_back(create_text_annotation(page, x, y));
        } else if (i % 5 == 1) {
            AnnotationOverrides o;
            o.width = 120;
            list.push_back(create_censure_annotation(page, x, y, o));
        } else {
            AnnotationOverrides o;
            o.rotation = (i * 29) % 360;
            o.filled = i % 3 == 0;
            list.push_back(create_shape_annotation(page, shapes[i % 4], x, y, o));
        }
    }
    return list;
}

// Has the kernel back fresh memory with real pages, then gives it all back. If the mapping fails,
// it does nothing.
void touch_fresh_memory(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    // Without volatile the compiler could drop writes that are never read. One write per 4096
    // bytes is enough to touch each page.
    auto* c = static_cast<volatile char*>(p);
    for (std::size_t i = 0; i < bytes; i += 4096)
        c[i] = 1;
    munmap(p, bytes);
}

// Nearest rank, so the result is a measured sample: with 5 samples, 50 gives the third smallest
// and 100 the largest. The vector is a copy, so sorting leaves the caller's order alone.
double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

// An even count averages the middle two: 1, 2, 3, 10 gives 2.5, where the 50th percentile above
// gives 2.
double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// The environment variable comes first, then the built tool, then PATH. An empty result means no
// tool was found.
QString mutool() {
    QString path = qEnvironmentVariable("KORVANE_MUTOOL");
#ifdef KORVANE_BUILT_MUTOOL
    if (path.isEmpty() && QFileInfo(QStringLiteral(KORVANE_BUILT_MUTOOL)).isExecutable())
        path = QStringLiteral(KORVANE_BUILT_MUTOOL);
#endif
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (path.isEmpty()) {
        std::fprintf(stderr, "mutool: missing (not built with the engine, not in KORVANE_MUTOOL, not on PATH)\n");
        return {};
    }
    // "mutool version 1.25.1" on stderr.
    QProcess p;
    // readAll takes standard output only, so the version has to be merged into it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(path, {QStringLiteral("-v")});
    p.waitForFinished(10000);
    const QString version = QString::fromLocal8Bit(p.readAll()).trimmed().section('\n', 0, 0);
    std::printf("mutool: %s (%s)\n", qPrintable(path), qPrintable(version));
    std::fflush(stdout);
    return path;
}

void report(const char* name, double value, const char* unit, int decimals) {
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}

}  // namespace korvane::bench
