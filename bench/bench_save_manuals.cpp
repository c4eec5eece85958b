// Saving real documents with one censor box (over the first word of page 1)
// and one text, against the engine's own command-line clean of the same file
// with and without duplicate merging, all in one run.
//
//   bench_save_manuals file.pdf...
//
// Per file: pages, our save (time, size), the same content written with the
// engine's duplicate merging as saves did before (level 4, written twice),
// `mutool clean -gg` and `mutool clean -gggg` (time, size), and our time over
// the -gg time. MUTOOL_GGGG=0 in the environment skips the slow -gggg run.
#include "editor/annotation.h"
#include "editor/save_pipeline.h"
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace korvane;

namespace {

QString mutool_path() {
    const QString env = qEnvironmentVariable("KORVANE_MUTOOL");
    return env.isEmpty() ? QStringLiteral(KORVANE_BUILT_MUTOOL) : env;
}

void line(const QString& file, const char* what, double value, const char* unit) {
    std::printf("%s %s: %.3f %s\n", qPrintable(file), what, value, unit);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const bool slow_baseline = qEnvironmentVariable("MUTOOL_GGGG") != "0";
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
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

        t.start();
        const QByteArray before = pdf::Document::open_bytes(ours).save_to_bytes({4, true, true});
        const double before_ms = static_cast<double>(t.nsecsElapsed()) / 1e6 + ours_ms;
        line(name, "save_with_duplicate_merging", before_ms, "ms");
        line(name, "save_with_duplicate_merging_size", static_cast<double>(before.size()) / 1024,
             "KiB");

        const QString out = QDir(dir.path()).filePath(QStringLiteral("clean.pdf"));
        t.start();
        const test::ToolResult gg =
            test::run_tool(mutool_path(), {QStringLiteral("clean"), QStringLiteral("-gg"),
                                           QStringLiteral("-z"), path, out});
        const double gg_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (!gg.started || gg.exit_code != 0) {
            std::printf("%s mutool: baseline missing (%s)\n", qPrintable(name),
                        qPrintable(mutool_path()));
            continue;
        }
        line(name, "mutool_clean_gg", gg_ms, "ms");
        line(name, "mutool_clean_gg_size", static_cast<double>(QFileInfo(out).size()) / 1024, "KiB");
        line(name, "save_over_mutool_gg", ours_ms / gg_ms, "x");
        if (slow_baseline) {
            t.start();
            test::run_tool(mutool_path(), {QStringLiteral("clean"), QStringLiteral("-gggg"),
                                           QStringLiteral("-z"), path, out});
            line(name, "mutool_clean_gggg", static_cast<double>(t.nsecsElapsed()) / 1e6, "ms");
            line(name, "mutool_clean_gggg_size",
                 static_cast<double>(QFileInfo(out).size()) / 1024, "KiB");
        }
    }
    return 0;
}
