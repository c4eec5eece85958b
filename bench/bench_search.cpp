// Find over a long document: searching a 1,000-page text PDF for a word
// (rare, then frequent) and for every ready-made pattern at once, against
// the engine's own structured-text extraction of the same pages, both
// in-process (Page::text_lines, the engine's fz_new_stext_page_from_page
// and a copy of its characters) and by the engine's own tool (`mutool draw
// -F txt`, and `-F stext`, whose XML of every character costs far more than
// the reading); runs alternate so both sides see the same machine. Then the
// time from the query to the first result when it is on the first pages,
// on a worker thread as the Editor runs it (opening the worker's own
// document included), and the memory the search adds. Last, "censor all"
// of 1,000 matches in the Editor, the redraw included.
#include "support/bench_docs.h"
#include "platform/process_memory.h"

#include "editor/editor.h"
#include "support/fake_editor_ui.h"

#include "platform/pdf_engine.h"
#include "search/pdf_page_source.h"
#include "search/search.h"
#include "support/pdf_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

constexpr int PAGES = 1000, LINES = 45, SAMPLES = 5;

const char* const WORDS[] = {"lorem",      "ipsum", "dolor",  "sit", "amet",    "consectetur",
                             "adipiscing", "elit",  "sed",    "do",  "eiusmod", "tempor",
                             "incididunt", "ut",    "labore", "et",  "dolore",  "magna"};

// 45 lines of Helvetica a page; every 25th page names "Jean Dupré" three
// times (once across a line break), and every page has one line of contact
// details (an e-mail, a phone number, an IBAN, a date).
QByteArray make_document() {
    std::vector<test::FixturePage> pages(PAGES);
    for (int p = 0; p < PAGES; ++p) {
        test::FixturePage& page = pages[static_cast<std::size_t>(p)];
        for (int l = 0; l < LINES; ++l) {
            std::string s = "Page " + std::to_string(p + 1) + " line " + std::to_string(l + 1) + ":";
            for (int w = 0; w < 9; ++w)
                s += std::string(" ") + WORDS[(p * 7 + l * 3 + w) % std::size(WORDS)];
            if (p % 25 == 0 && l == 3)
                s += " Jean Dupr\xE9";
            if (p % 25 == 0 && l == 10)
                s += " chez JEAN DUPRE";
            if (p % 25 == 0 && l == 20)
                s += " avec Jean";
            if (p % 25 == 0 && l == 21)
                s = "Dupr\xE9 " + s;
            if (l == 30)
                s = "Contact jean.dupont@example.fr, 01 23 45 67 89, IBAN FR76 3000 6000 0112 3456 7890 189, "
                    "le 12/03/2024";
            page.lines.push_back({50, 792 - 60 - 15.0 * l, 10, s});
        }
    }
    return test::make_pdf(pages);
}

double ms_since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Reads every page's text in-process: what the search reads, without the
// search.
double extraction_ms(const QByteArray& pdf) {
    QElapsedTimer t;
    t.start();
    const pdf::Document doc = pdf::Document::open_bytes(pdf);
    std::size_t lines = 0;
    for (int i = 0; i < doc.page_count(); ++i)
        lines += doc.load_page(i).text_lines().lines.size();
    if (lines == 0)
        std::fprintf(stderr, "no text read\n");
    return ms_since(t);
}

struct SearchRun {
    double ms = 0;
    int matches = 0;
    int incomplete = 0;
};

// Highest resident memory seen between pages during the searches, in kB.
long resident_peak_kb = 0;

SearchRun search_ms(const QByteArray& pdf, const std::vector<search::Matcher>& queries) {
    QElapsedTimer t;
    t.start();
    search::PdfPageSource source(pdf);
    std::atomic<bool> cancel{false};
    std::vector<search::Match> kept;  // what a results list holds
    const search::SearchSummary s = search::run_search(source, queries, cancel, [&](search::PageResult&& r) {
        if (r.page % 50 == 0)
            resident_peak_kb = std::max(resident_peak_kb, platform::resident_kb());
        for (search::Match& m : r.matches)
            kept.push_back(std::move(m));
    });
    return {ms_since(t), s.matches, static_cast<int>(s.incomplete_pages.size())};
}

// The engine's tool reading every page's structured text and writing it
// out as plain text ("txt") or as its XML with every character ("stext").
double mutool_ms(const QString& mutool, const QString& path, const char* format) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(mutool, {"draw", "-q", "-F", format, "-o", "/dev/null", path});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "mutool failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return ms_since(t);
}

std::vector<search::Matcher> typed(const char* text) {
    return {std::get<search::Matcher>(search::Matcher::from_query(QString::fromUtf8(text), {}))};
}

// From the query to the first page with a match handed over by the worker
// thread, which opens its own document and reads pages from the first.
double first_result_ms(const QByteArray& pdf, const char* text, int& first_page) {
    QElapsedTimer t;
    t.start();
    std::atomic<bool> cancel{false};
    std::atomic<int> first{-1};
    std::atomic<qint64> at_ns{-1};
    std::thread worker([&] {
        const std::vector<search::Matcher> q = typed(text);
        search::PdfPageSource source(pdf);
        search::run_search(source, q, cancel, [&](search::PageResult&& r) {
            if (!r.matches.empty() && first.load() < 0) {
                at_ns.store(t.nsecsElapsed());
                first.store(r.page);
                cancel.store(true);  // the figure is taken: the rest is not needed
            }
        });
    });
    worker.join();
    first_page = first.load();
    return static_cast<double>(at_ns.load()) / 1e6;
}

// "Censor all" of every match of `text` in the Editor (which searches on its
// worker first): from the click to the redraw done. Gives the boxes made.
double censor_all_ms(const QByteArray& pdf, const char* text, int& boxes) {
    korvane::testing::EditorHarness rig(1.0, 50, {1280, 800}, true);
    if (!rig.load_bytes(pdf))
        return -1;
    FindQuery q;
    q.text = QString::fromUtf8(text);
    rig.editor->find(q);
    while (!rig.editor->find_results().finished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QElapsedTimer t;
    t.start();
    boxes = rig.editor->censor_checked_matches();
    rig.wait_rendered();
    const double ms = ms_since(t);
    rig.editor->undo();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray pdf = make_document();
    const QString path = QDir(dir.path()).filePath("search.pdf");
    if (!test::write_file(path, pdf))
        return 1;
    bench::touch_fresh_memory(512u << 20);

    std::vector<search::Matcher> patterns;
    for (const search::Pattern& p : search::builtin_patterns())
        patterns.push_back(std::get<search::Matcher>(search::Matcher::from_pattern(p)));
    const std::vector<search::Matcher> rare = typed("Jean Dupré"), frequent = typed("dolor");

    const QString mutool = bench::mutool();
    std::vector<double> ex, mu, mu_xml, s_rare, s_frequent, s_patterns;
    SearchRun last_rare, last_frequent, last_patterns;
    const long rss_before = platform::resident_kb();
    for (int i = 0; i < SAMPLES; ++i) {
        ex.push_back(extraction_ms(pdf));
        if (!mutool.isEmpty()) {
            mu.push_back(mutool_ms(mutool, path, "txt"));
            mu_xml.push_back(mutool_ms(mutool, path, "stext"));
        }
        last_rare = search_ms(pdf, rare);
        s_rare.push_back(last_rare.ms);
        last_frequent = search_ms(pdf, frequent);
        s_frequent.push_back(last_frequent.ms);
        last_patterns = search_ms(pdf, patterns);
        s_patterns.push_back(last_patterns.ms);
    }

    const double e = bench::median(ex);
    const double r = bench::median(s_rare), f = bench::median(s_frequent);
    const double p = bench::median(s_patterns);
    bench::report("search_extract_1000_pages_in_process_median", e, "ms");
    if (!mu.empty()) {
        bench::report("search_extract_1000_pages_mutool_txt_median", bench::median(mu), "ms");
        bench::report("search_extract_1000_pages_mutool_stext_xml_median", bench::median(mu_xml), "ms");
    } else {
        std::printf("search_extract_1000_pages_mutool_txt_median: baseline missing (no mutool)\n");
    }
    bench::report("search_rare_word_1000_pages_median", r, "ms");
    bench::report("search_rare_word_matches", last_rare.matches, "matches", 0);
    bench::report("search_frequent_word_1000_pages_median", f, "ms");
    bench::report("search_frequent_word_matches", last_frequent.matches, "matches", 0);
    bench::report("search_all_patterns_1000_pages_median", p, "ms");
    bench::report("search_all_patterns_matches", last_patterns.matches, "matches", 0);
    bench::report("search_all_patterns_incomplete_pages", last_patterns.incomplete, "pages", 0);
    bench::report("search_rare_word_ratio_to_in_process_extraction", r / e, "x");
    bench::report("search_frequent_word_ratio_to_in_process_extraction", f / e, "x");
    bench::report("search_all_patterns_ratio_to_in_process_extraction", p / e, "x");
    if (!mu.empty()) {
        const double m = bench::median(mu);
        bench::report("search_rare_word_ratio_to_mutool_txt", r / m, "x");
        bench::report("search_frequent_word_ratio_to_mutool_txt", f / m, "x");
        bench::report("search_all_patterns_ratio_to_mutool_txt", p / m, "x");
    }

    std::vector<double> first;
    int first_page = -1;
    for (int i = 0; i < SAMPLES; ++i)
        first.push_back(first_result_ms(pdf, "Jean Dupré", first_page));
    bench::report("search_first_result_median", bench::median(first), "ms");
    bench::report("search_first_result_worst", bench::percentile(first, 100), "ms");
    bench::report("search_first_result_page", first_page + 1, "page", 0);
    // Over the resident memory before the searches (the document's bytes and
    // the pages read by the extraction runs included).
    bench::report("search_resident_growth_max", static_cast<double>(resident_peak_kb - rss_before) / 1024.0,
                  "MiB", 1);

    // One "Contact" line a page: 1,000 matches, 1,000 boxes.
    std::vector<double> censor;
    int boxes = 0;
    for (int i = 0; i < SAMPLES; ++i)
        censor.push_back(censor_all_ms(pdf, "Contact", boxes));
    bench::report("search_censor_all_boxes", boxes, "boxes", 0);
    bench::report("search_censor_all_with_redraw_median", bench::median(censor), "ms");
    return 0;
}
