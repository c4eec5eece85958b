// Saving real documents with one censor box (over the first word of page 1)
// and one text, against the engine's own command-line clean of the same file
// with and without duplicate merging, all in one run.
//
//   bench_save_manuals [--level4] file.pdf...
//
// Per file: pages, our save (time, size), `mutool clean -gg` (time, size),
// and our time over the -gg time. With --level4, also the comparisons with
// duplicate merging, which take minutes on large manuals (its cost grows
// with the square of the objects): the same content written with the
// engine's duplicate merging as saves did before (level 4, written twice)
// and `mutool clean -gggg` (time, size). Each line is printed as soon as it
// is known. Which mutool ran, and its version, is the first line.
#include "editor/annotation.h"
#include "editor/save_pipeline.h"
#include "platform/pdf_engine.h"
#include "support/bench_docs.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace korvane;

namespace {

void line(const QString& file, const char* what, double value, const char* unit) {
    std::printf("%s %s: %.3f %s\n", qPrintable(file), what, value, unit);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    bool level4 = false;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--level4")
            level4 = true;
        else
            files << QString::fromLocal8Bit(argv[i]);
    }
    const QString mutool = bench::mutool();
    int status = mutool.isEmpty() ? 1 : 0;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        const QByteArray original = test::read_file(path);
        const pdf::Document doc = pdf::Document::open_bytes(original);
        const std::vector<pdf::Word> words = doc.load_page(0).words();
        AnnotationList list;
        if (!words.empty()) {
            const pdf::Rect b = words.front().box;
            AnnotationOverrides o;
            o.width = b.width() + 2;
            o.height = b.height() + 2;
            list.push_back(create_censure_annotation(0, b.x0 - 1, b.y0 - 1, o));
        }
        list.push_back(create_text_annotation(0, 60, 60));
        line(name, "pages", doc.page_count(), "");

        QElapsedTimer t;
        t.start();
        const QByteArray ours = build_saved_pdf(original, list, SaveSettings{});
        const double ours_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        line(name, "save", ours_ms, "ms");
        line(name, "save_size", static_cast<double>(ours.size()) / 1024, "KiB");

        if (level4) {
            t.start();
            const QByteArray before = pdf::Document::open_bytes(ours).save_to_bytes({4, true, true});
            const double before_ms = static_cast<double>(t.nsecsElapsed()) / 1e6 + ours_ms;
            line(name, "save_with_duplicate_merging", before_ms, "ms");
            line(name, "save_with_duplicate_merging_size", static_cast<double>(before.size()) / 1024,
                 "KiB");
        }
        if (mutool.isEmpty())
            continue;

        const QString out = QDir(dir.path()).filePath(QStringLiteral("clean.pdf"));
        t.start();
        const test::ToolResult gg =
            test::run_tool(mutool, {QStringLiteral("clean"), QStringLiteral("-gg"),
                                    QStringLiteral("-z"), path, out});
        const double gg_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (!gg.started || gg.exit_code != 0) {
            std::printf("%s mutool: the baseline failed (%s)\n", qPrintable(name), qPrintable(mutool));
            status = 1;
            continue;
        }
        line(name, "mutool_clean_gg", gg_ms, "ms");
        line(name, "mutool_clean_gg_size", static_cast<double>(QFileInfo(out).size()) / 1024, "KiB");
        line(name, "save_over_mutool_gg", ours_ms / gg_ms, "x");
        if (level4) {
            t.start();
            test::run_tool(mutool, {QStringLiteral("clean"), QStringLiteral("-gggg"),
                                    QStringLiteral("-z"), path, out});
            line(name, "mutool_clean_gggg", static_cast<double>(t.nsecsElapsed()) / 1e6, "ms");
            line(name, "mutool_clean_gggg_size",
                 static_cast<double>(QFileInfo(out).size()) / 1024, "KiB");
        }
    }
    return status;
}
