#include "support/bench_docs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace korvane::bench {

void use_offscreen_platform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

namespace {

const char* const WORDS[] = {"lorem", "ipsum", "dolor", "sit",     "amet",   "consectetur",
                             "adipiscing", "elit", "sed", "do",    "eiusmod", "tempor",
                             "incididunt", "ut",   "labore", "et", "dolore", "magna"};

QByteArray line_text(int page, int line) {
    QByteArray s = "Page " + QByteArray::number(page + 1) + " line " +
                   QByteArray::number(line + 1) + ":";
    for (int w = 0; w < 9; ++w)
        s += ' ' + QByteArray(WORDS[(page * 7 + line * 3 + w) % std::size(WORDS)]);
    return s;
}

}  // namespace

QByteArray make_text_document(int pages, int lines_per_page, double width, double height) {
    // Objects: 1 catalogue, 2 page tree, 3 font, then page and content pairs.
    std::vector<QByteArray> bodies(3 + 2 * static_cast<std::size_t>(pages));
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    bodies[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    QByteArray kids;
    const QByteArray media = "[0 0 " + QByteArray::number(width, 'f', 3) + " " +
                             QByteArray::number(height, 'f', 3) + "]";
    for (int p = 0; p < pages; ++p) {
        const int page_obj = 4 + 2 * p, content_obj = page_obj + 1;
        kids += QByteArray::number(page_obj) + " 0 R ";
        bodies[static_cast<std::size_t>(page_obj - 1)] =
            "<< /Type /Page /Parent 2 0 R /MediaBox " + media +
            " /Resources << /Font << /F1 3 0 R >> >> /Contents " + QByteArray::number(content_obj) +
            " 0 R >>";
        QByteArray ops = "BT /F1 11 Tf 14 TL 50 " + QByteArray::number(height - 60, 'f', 0) + " Td\n";
        for (int l = 0; l < lines_per_page; ++l)
            ops += "(" + line_text(p, l) + ") Tj T*\n";
        ops += "ET\n";
        bodies[static_cast<std::size_t>(content_obj - 1)] =
            "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";

    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    offsets.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(static_cast<int>(i + 1)) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(static_cast<int>(bodies.size() + 1)) + "\n";
    out += "0000000000 65535 f\r\n";
    for (qsizetype off : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", static_cast<long long>(off));
        out += entry;
    }
    out += "trailer\n<< /Size " + QByteArray::number(static_cast<int>(bodies.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

std::vector<QString> write_pictures(const QString& dir, int count, int width, int height) {
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i) {
        QImage img(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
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

AnnotationList make_annotations(int count, int pages, const std::vector<QString>& pictures) {
    AnnotationList list;
    const char* const shapes[] = {"rectangle", "circle", "triangle", "line"};
    for (int i = 0; i < count; ++i) {
        // Pictures first, two to a page from page 0, so the first view shows some.
        const bool picture = i < static_cast<int>(pictures.size());
        const int page = picture ? i / 2 : (i * 7) % std::max(1, pages);
        const double x = 40 + (i * 37) % 400, y = 40 + (i * 53) % 600;
        if (picture) {
            list.push_back(create_image_annotation(page, x, y,
                                                   pictures[static_cast<std::size_t>(i)].toStdString(),
                                                   180, 120));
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

i18n::Catalogue QuietEditorUi::catalogue() { return i18n::get_translations("fr"); }

EditorRig::EditorRig(double zoom, QSize view) {
    canvas = std::make_unique<Canvas>();
    canvas->resize(view);
    canvas->show();
    QElapsedTimer waited;
    waited.start();
    while (!(canvas->windowHandle() && canvas->windowHandle()->isExposed()) &&
           waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    editor = std::make_unique<Editor>(*canvas, ui, zoom);
}

EditorRig::~EditorRig() {
    editor.reset();
    canvas.reset();
}

void wait_rendered(Editor& editor) {
    // Sleeps until the next timer or event: the pauses are the batches' own.
    while (editor.batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

long peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void report(const char* name, double value, const char* unit, int decimals) {
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}

}  // namespace korvane::bench
