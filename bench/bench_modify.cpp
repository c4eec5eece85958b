// The Modify tab: dropping, moving and turning a page, and undoing a drop,
// each until the grid is re-laid and painted (three sources of 300 kept
// pages, and one source of 1,600), adding a 1,600-page PDF until
// its first row of thumbnails is on screen with the longest wait for input
// meanwhile (cold: in a child process that has opened no document, drawn no
// glyph and read no file before), merging 300 pages from three files with
// different content (so that duplicate removal has nothing to fold) against
// mutool merge and qpdf --pages, and peak memory with 3,000 pages' worth of
// sources scrolled from end to end (in a child process too, so the peak is
// that run's own). Medians are true medians of the samples.
#include "support/bench_docs.h"
#include "platform/process_memory.h"

#include "assembly/modify_tab.h"
#include "assembly/page_assembly.h"
#include "assembly/thumbnail_grid.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace korvane;

namespace {

// Documents of different variants share no page content.
QString write_document(const QString& dir, const QString& name, int pages, int variant = 0) {
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bench::make_text_document(pages, 45, 612, 792, variant));
    return path;
}

// A shown window holding a Modify tab, as in the program.
struct Rig {
    Rig() {
        host = std::make_unique<QWidget>();
        host->resize(1300, 850);
        // Thumbnails on a worker thread, as the main window has them.
        tab = new ModifyTab(host.get(), [] { return i18n::get_translations("fr"); },
                            ThumbnailRenderer::Mode::Worker);
        tab->dialog_script.on_error = [](const QString&, const QString& m) {
            std::fprintf(stderr, "error box: %s\n", m.toUtf8().constData());
        };
        host->show();
        QApplication::processEvents();
    }
    bool wait_idle(int timeout_ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (!tab->renderer().idle() && t.elapsed() < timeout_ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        return tab->renderer().idle();
    }
    std::unique_ptr<QWidget> host;
    ModifyTab* tab = nullptr;
};

// What is timed on a card in view: one step of the tab.
enum class Step { Drop, Move, Turn, Undo };

// Milliseconds from the step to the re-laid grid painted, over several steps.
void relay_figures(const char* name, const QStringList& files, Step what) {
    Rig rig;
    rig.tab->_add_paths(files);
    rig.tab->_refresh_display();
    rig.wait_idle();
    std::vector<double> samples;
    for (int i = 0; i < 30; ++i) {
        const GridLayout& grid = rig.tab->content_frame->grid();
        const auto [v0, v1] = rig.tab->content_frame->cards_in_view(0);
        const GridCard card = grid.cards[static_cast<std::size_t>(v0 + (i % std::max(1, v1 - v0)))];
        if (what == Step::Undo) {  // a drop to undo, not timed
            rig.tab->_remove_page(card.source, card.page);
            rig.wait_idle();
        }
        QElapsedTimer t;
        t.start();
        switch (what) {
        case Step::Drop:
            rig.tab->_remove_page(card.source, card.page);
            break;
        case Step::Move:  // three places on, or back to the start
            rig.tab->move_places_before({card.place}, i % 2 ? 0 : card.place + 4);
            break;
        case Step::Turn:
            rig.tab->turn_places_by({card.place}, 90);
            break;
        case Step::Undo:
            rig.tab->undo();
            break;
        }
        rig.tab->content_frame->viewport()->repaint();
        samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        rig.wait_idle();
    }
    const std::string base(name);
    bench::report((base + "_median").c_str(), bench::median(samples), "ms");
    bench::report((base + "_max").c_str(), *std::max_element(samples.begin(), samples.end()), "ms");
}

void add_figures(const QString& file) {
    Rig rig;
    // The longest stretch the event loop was kept from running, measured by
    // a timer that wants to run every millisecond.
    QElapsedTimer gap_clock;
    double longest_wait = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest_wait = std::max(longest_wait, static_cast<double>(gap_clock.nsecsElapsed()) / 1e6);
        gap_clock.restart();
    });
    QElapsedTimer t;
    t.start();
    gap_clock.start();
    probe.start();
    // What the add button does once the dialog has returned, in the same
    // event-loop turn as the click.
    QTimer::singleShot(0, [&] {
        rig.tab->_add_paths({file});
        rig.tab->_refresh_display();
    });
    double first_row_ms = -1;
    while (t.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (first_row_ms < 0 && !rig.tab->sources.empty()) {
            const QString identity = *source_identity(rig.tab->sources[0]);
            bool all = true;
            for (int p = 0; p < GRID_COLUMNS && all; ++p)
                all = rig.tab->thumbnails().contains({identity, p, THUMBNAIL_SCALE});
            if (all) {
                rig.tab->content_frame->viewport()->repaint();
                first_row_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            }
        }
        if (first_row_ms >= 0 && rig.tab->renderer().idle())
            break;
    }
    probe.stop();
    bench::report("add_1600_first_row_visible", first_row_ms, "ms");
    bench::report("add_1600_longest_wait_for_input", longest_wait, "ms");
}

double median_ms(const std::function<bool()>& run, int repeats = 3) {
    std::vector<double> samples;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        if (!run())
            return -1;
        samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return bench::median(samples);
}

bool run_tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void merge_figures(const QString& dir) {
    const QStringList files = {write_document(dir, "m1.pdf", 100, 1), write_document(dir, "m2.pdf", 100, 2),
                               write_document(dir, "m3.pdf", 100, 3)};
    std::vector<SourceEntry> sources;
    for (const QString& f : files)
        sources.push_back(SourceEntry::from_file(f, 100));
    const QString out = QDir(dir).filePath("merged.pdf");
    const double ours = median_ms([&] {
        try {
            merge_to_file(sources, out);
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "merge failed: %s\n", e.what());
            return false;
        }
    });
    bench::report("merge_300_pages_from_3_files", ours, "ms");

    const QString mutool = bench::mutool();
    if (mutool.isEmpty()) {
        std::printf("merge_300_pages_mutool: baseline missing\n");
    } else {
        const double theirs = median_ms([&] {
            return run_tool(mutool, QStringList{"merge", "-o", QDir(dir).filePath("mutool.pdf")} + files);
        });
        bench::report("merge_300_pages_mutool", theirs, "ms");
        if (theirs > 0)
            bench::report("merge_300_pages_ratio_to_mutool", ours / theirs, "x");
        // The same work as ours: unused objects dropped and renumbered, content
        // streams compressed (a plain merge copies them as they are).
        const QString same_out = QDir(dir).filePath("mutool-compressed.pdf");
        const double same = median_ms([&] {
            return run_tool(mutool, QStringList{"merge", "-O", "garbage=compact,compress", "-o", same_out} +
                                        files);
        });
        bench::report("merge_300_pages_mutool_compacted_compressed", same, "ms");
        if (same > 0)
            bench::report("merge_300_pages_ratio_to_mutool_compacted_compressed", ours / same, "x");
        bench::report("merge_300_pages_size", static_cast<double>(QFileInfo(out).size()) / 1024.0, "KiB", 0);
        bench::report("merge_300_pages_mutool_size",
                      static_cast<double>(QFileInfo(QDir(dir).filePath("mutool.pdf")).size()) / 1024.0, "KiB", 0);
        bench::report("merge_300_pages_mutool_compacted_compressed_size",
                      static_cast<double>(QFileInfo(same_out).size()) / 1024.0, "KiB", 0);
    }
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    if (qpdf.isEmpty()) {
        std::printf("merge_300_pages_qpdf: qpdf missing\n");
    } else {
        const double q = median_ms([&] {
            return run_tool(qpdf, QStringList{"--empty", "--pages"} + files +
                                      QStringList{"--", QDir(dir).filePath("qpdf.pdf")});
        });
        bench::report("merge_300_pages_qpdf_pages", q, "ms");
    }
}

// Child process: 3 sources of 1,000 pages, scrolled from end to end a
// screen at a time, each screen's thumbnails drawn before the next.
int memory_run(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList files = {write_document(dir.path(), "s1.pdf", 1000),
                               write_document(dir.path(), "s2.pdf", 1000),
                               write_document(dir.path(), "s3.pdf", 1000)};
    Rig rig;
    rig.tab->_add_paths(files);
    rig.tab->_refresh_display();
    rig.wait_idle();
    QScrollBar* bar = rig.tab->content_frame->verticalScrollBar();
    const int step = rig.tab->content_frame->viewport()->height();
    for (int y = 0; y <= bar->maximum() + step; y += step) {
        bar->setValue(std::min(y, bar->maximum()));
        rig.wait_idle();
    }
    bench::report("peak_rss_3000_pages_scrolled_end_to_end", platform::peak_resident_kb() / 1024.0, "MiB", 0);
    bench::report("thumbnails_drawn_while_scrolling", rig.tab->thumbnails_rendered(), "thumbnails", 0);
    bench::report("thumbnail_cache_at_end", static_cast<double>(rig.tab->thumbnails().bytes()) / (1 << 20),
                  "MiB", 1);
    return 0;
}

}  // namespace

// Child process: the add, cold.
int add_run(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    add_figures(write_document(dir.path(), "big_cold.pdf", 1600, 4));
    return 0;
}

// Runs one of the child modes in a child that starts with no Qt object.
bool run_child(char* program, const char* mode, int (*run)(int, char**)) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        char* child_argv[] = {program, const_cast<char*>(mode), nullptr};
        std::_Exit(run(2, child_argv));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv) {
    // The memory figure and the cold add first, each in its own child.
    bool children_ok = run_child(argv[0], "memory", memory_run);
    children_ok = run_child(argv[0], "add", add_run) && children_ok;

    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList three = {write_document(dir.path(), "a.pdf", 300), write_document(dir.path(), "b.pdf", 300),
                               write_document(dir.path(), "c.pdf", 300)};
    const QString big = write_document(dir.path(), "big.pdf", 1600);
    const struct {
        const char* name;
        Step step;
    } steps[] = {{"drop_page", Step::Drop}, {"move_page", Step::Move}, {"turn_page", Step::Turn},
                 {"undo_drop", Step::Undo}};
    for (const auto& s : steps) {
        relay_figures((std::string(s.name) + "_3x300_relaid").c_str(), three, s.step);
        relay_figures((std::string(s.name) + "_1600_relaid").c_str(), {big}, s.step);
    }
    merge_figures(dir.path());
    return children_ok ? 0 : 1;
}
