// Closing the window while pages render: a 1,000-page document at zoom 4
// (text pages, and a scan at 150 dpi), loaded into the main window, and the
// window closed once the render worker has a page under way. The figure is
// the time from the close request to the window being gone (its Editor, the
// page view and the render worker's thread included), median of five runs.
#include "app/editor_app.h"
#include "support/bench_docs.h"
#include "support/temp_home.h"

#include "resources/preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace korvane;

namespace {

// Milliseconds from the close request until the window is destroyed.
double close_while_rendering(const QByteArray& pdf) {
    auto app = std::make_unique<EditorApp>();
    app->show();
    (void)QTest::qWaitForWindowExposed(app.get());
    if (!app->editor().load_document_from_modify(pdf))
        return -1;
    // Let the pass start: the worker has the pages in view under way.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!app->editor().page_view().batch_pending())
        return -1;  // nothing was rendering any more: the figure would mean nothing
    QElapsedTimer t;
    t.start();
    app->close();
    app.reset();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen_platform();
    QApplication qapp(argc, argv);
    korvane::testing::TempHome home;
    prefs::save_preferences({{"zoom_level", 4.0}});

    const struct {
        const char* name;
        QByteArray pdf;
    } docs[] = {
        {"close_text_1000_zoom4_ms", bench::make_text_document(1000)},
        {"close_scan_1000_zoom4_ms", bench::make_scan_document(1000, 1275, 1650)},
    };
    for (const auto& d : docs) {
        std::vector<double> samples;
        for (int run = 0; run < 5; ++run) {
            const double ms = close_while_rendering(d.pdf);
            if (ms >= 0)
                samples.push_back(ms);
        }
        if (samples.empty()) {
            bench::report(d.name, -1, "ms");
            continue;
        }
        bench::report(d.name, bench::median(samples), "ms");
        bench::report((std::string(d.name) + "_max").c_str(), bench::percentile(samples, 100), "ms");
    }
    return 0;
}
