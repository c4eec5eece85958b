// The engine from several threads at once: each thread opens its own
// documents, while the GUI thread keeps using its own.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvane::pdf {
namespace {

QByteArray threads_pdf(bool picture) {
    std::vector<test::FixturePage> pages;
    for (int i = 0; i < 4; ++i) {
        test::FixturePage p;
        p.lines = {{72, 700, 18, "Page " + std::to_string(i + 1) + " of the threads"},
                   {72, 660, 11, "Text that every thread renders the same way."}};
        pages.push_back(p);
    }
    test::FixtureOptions options;
    if (picture)
        options.shared_image_side = 64;  // decoded by every thread at once
    return test::make_pdf(pages, options);
}

std::vector<QImage> render_all(const Source& pdf, double zoom) {
    const Document doc = Document::open_source(pdf);
    std::vector<QImage> out;
    for (int i = 0; i < doc.page_count(); ++i)
        out.push_back(doc.load_page(i).render(zoom).image);
    return out;
}

struct Outcome {
    int renders = 0, mismatches = 0;
    std::vector<std::string> errors;
};

// THREADS threads render the document ROUNDS times each and then try a
// damaged one, while the calling thread renders it too.
Outcome run_threads(const Source& pdf, const std::vector<QImage>& reference) {
    constexpr int THREADS = 3, ROUNDS = 4;
    std::atomic<int> mismatches{0}, renders{0};
    std::vector<std::string> errors(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int r = 0; r < ROUNDS; ++r) {
                    const std::vector<QImage> images = render_all(pdf, 0.75);
                    for (std::size_t i = 0; i < images.size(); ++i) {
                        renders.fetch_add(1);
                        if (images[i] != reference[i])
                            mismatches.fetch_add(1);
                    }
                }
                (void)Document::open_bytes(QByteArray("%PDF-1.7\nnot a document at all"));
                errors[static_cast<std::size_t>(t)] = "damaged document opened";
            } catch (const PdfError& e) {
                errors[static_cast<std::size_t>(t)] = e.what();
            }
        });
    }
    for (int r = 0; r < ROUNDS; ++r)
        if (render_all(pdf, 0.75) != reference)
            mismatches.fetch_add(1);
    for (std::thread& t : threads)
        t.join();
    return {renders.load(), mismatches.load(), errors};
}

// Renders and failures stay right when threads share the engine: every
// image equals the one the calling thread rendered alone, and a damaged
// document fails in its own thread only. The same from one private copy on
// disk, which every thread's document reads at its own place.
TEST(PdfEngineThreads, EachThreadRendersItsOwnDocumentAlongsideTheCallingThread) {
    const QByteArray pdf = threads_pdf(true);
    const std::vector<QImage> reference = render_all(pdf, 0.75);
    ASSERT_EQ(reference.size(), 4u);
    const Source on_disk = Source::keep(pdf, /*spill_over=*/0);
    ASSERT_FALSE(on_disk.in_memory());
    for (int run = 0; run < 4; ++run) {
        const Outcome o = run_threads(run % 2 ? on_disk : Source(pdf), reference);
        EXPECT_EQ(o.renders, 3 * 4 * 4);
        EXPECT_EQ(o.mismatches, 0);
        for (const std::string& e : o.errors) {
            EXPECT_NE(e, "damaged document opened");
            EXPECT_FALSE(e.empty());
        }
    }
}

// Once the threads are gone every byte they took is given back, their
// contexts included, and the count of bytes in use did not drift while
// threads allocated at once. (A picture's decoded copy stays in the shared
// store after its document closes, so the document here has none.)
TEST(PdfEngineThreads, ThreadsGiveBackEveryByte) {
    const QByteArray pdf = threads_pdf(false);
    const std::vector<QImage> reference = render_all(pdf, 0.75);
    (void)run_threads(pdf, reference);
    const std::size_t baseline = engine_memory_in_use();
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(run_threads(pdf, reference).mismatches, 0);
    EXPECT_EQ(engine_memory_in_use(), baseline);
}

}  // namespace
}  // namespace korvane::pdf
