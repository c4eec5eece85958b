// The page render worker: results in the order asked for, equal to the
// engine's own renders; a new request replaces the jobs not started; a
// failing page or document gives an error result; nothing of a retired
// generation, nor anything after destruction, is delivered.
#include "editor/editor_document.h"
#include "editor/page_render_worker.h"
#include "test_page_view_support.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace korvane::test {
namespace {

constexpr long long kEditorCap = EditorDocument::max_page_image_pixels();

// Collects what the worker delivers, on this (the GUI) thread.
struct Received {
    std::vector<PageRenderResult> results;
    PageRenderWorker::Deliver deliver() {
        return [this](PageRenderResult r) { results.push_back(std::move(r)); };
    }
    std::vector<int> pages() const {
        std::vector<int> out;
        for (const PageRenderResult& r : results)
            out.push_back(r.page);
        return out;
    }
};

// Waits for the worker to finish its jobs without delivering anything:
// the results stay posted until the event loop runs.
bool wait_idle(const PageRenderWorker& worker) {
    return wait_until([&] { return worker.idle(); });
}

pdf::RenderedPage engine_render(const QByteArray& bytes, int page, double zoom, long long cap) {
    return pdf::Document::open_bytes(bytes).load_page(page).render(zoom, cap);
}

TEST(PageRenderWorker, ResultsComeInTheOrderAskedAndEqualTheEnginesRenders) {
    const QByteArray bytes = pages_pdf(6);
    struct Case {
        double zoom;
        long long cap;
        bool capped;
    };
    const Case cases[] = {
        {1.0, kEditorCap, false},
        {0.4, kEditorCap, false},
        {2.0, 200'000, true},  // larger than the cap: drawn smaller, flagged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        Received got;
        PageRenderWorker worker(got.deliver(), c.cap, 1);  // one thread: one order
        const std::vector<int> plan{4, 0, 5, 2};
        worker.request(1, bytes, c.zoom, plan);
        ASSERT_TRUE(process_until([&] { return got.results.size() >= plan.size(); }));
        EXPECT_EQ(got.pages(), plan);
        for (const PageRenderResult& r : got.results) {
            SCOPED_TRACE(r.page);
            ASSERT_TRUE(r.ok()) << r.error.toStdString();
            EXPECT_EQ(r.generation, 1u);
            EXPECT_EQ(r.zoom, c.zoom);
            const pdf::RenderedPage expected = engine_render(bytes, r.page, c.zoom, c.cap);
            EXPECT_EQ(r.rendered.capped, c.capped);
            EXPECT_EQ(r.rendered.width, expected.width);
            EXPECT_EQ(r.rendered.height, expected.height);
            EXPECT_FALSE(r.rendered.image.isNull());
            EXPECT_TRUE(r.rendered.image == expected.image);
        }
    }
}

TEST(PageRenderWorker, ANewRequestReplacesTheJobsNotStarted) {
    const QByteArray bytes = pages_pdf(12);
    Received got;
    PageRenderWorker worker(got.deliver(), kEditorCap, 1);  // one thread: one order
    // Held, so that the first list is still waiting when the second comes.
    worker.set_paused(true);
    worker.request(1, bytes, 1.0, {0, 1, 2, 3, 4, 5});
    worker.request(1, bytes, 1.0, {9, 7});
    worker.set_paused(false);
    ASSERT_TRUE(process_until([&] { return got.results.size() >= 2; }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    EXPECT_EQ(got.pages(), (std::vector<int>{9, 7}));

    // An empty list (or a cancel) leaves nothing to do.
    got.results.clear();
    worker.set_paused(true);
    worker.request(1, bytes, 1.0, {1, 2, 3});
    worker.cancel();
    worker.set_paused(false);
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.results.empty());
}

TEST(PageRenderWorker, AFailingPageGivesItsErrorAndTheOthersRender) {
    // The engine runs short of memory on page 12 only, as in a real machine.
    const QByteArray bytes = pdf_with_hungry_page(14, 12);
    Received got;
    PageRenderWorker worker(got.deliver(), kEditorCap, 1);
    EngineMemoryCap cap(1u << 20);
    worker.request(1, bytes, 1.0, {11, 12, 13, 40});
    ASSERT_TRUE(process_until([&] { return got.results.size() >= 4; }));
    ASSERT_EQ(got.pages(), (std::vector<int>{11, 12, 13, 40}));
    EXPECT_TRUE(got.results[0].ok());
    EXPECT_FALSE(got.results[1].ok());
    EXPECT_FALSE(got.results[1].document_failed);
    EXPECT_TRUE(got.results[1].rendered.image.isNull());
    EXPECT_TRUE(got.results[2].ok());
    EXPECT_FALSE(got.results[3].ok());  // no such page
}

TEST(PageRenderWorker, ADocumentThatCannotBeOpenedGivesOneResultForTheWholeRequest) {
    Received got;
    PageRenderWorker worker(got.deliver(), kEditorCap, 1);
    worker.request(1, QByteArray("%PDF-1.7\nnot a document at all"), 1.0, {0, 1, 2});
    ASSERT_TRUE(process_until([&] { return !got.results.empty(); }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    ASSERT_EQ(got.results.size(), 1u);
    EXPECT_TRUE(got.results[0].document_failed);
    EXPECT_FALSE(got.results[0].error.isEmpty());

    // The next document renders as usual.
    got.results.clear();
    const QByteArray bytes = pages_pdf(2);
    worker.request(2, bytes, 1.0, {1});
    ASSERT_TRUE(process_until([&] { return !got.results.empty(); }));
    ASSERT_TRUE(got.results[0].ok());
    EXPECT_TRUE(got.results[0].rendered.image == engine_render(bytes, 1, 1.0, kEditorCap).image);
}

// Results rendered for a zoom or a document since left behind are posted but
// never delivered; the pages of the new state are those of the new bytes.
TEST(PageRenderWorker, NoResultOfAnOlderGenerationIsDelivered) {
    const QByteArray first = pages_pdf(5);
    const QByteArray second = pages_pdf(3, 300, 400);
    Received got;
    PageRenderWorker worker(got.deliver(), kEditorCap);

    worker.request(1, first, 1.0, {0, 1, 2});
    ASSERT_TRUE(wait_idle(worker));  // rendered and posted, not delivered yet
    worker.request(2, first, 2.0, {0});  // a zoom step
    ASSERT_TRUE(process_until([&] { return !got.results.empty(); }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    ASSERT_EQ(got.results.size(), 1u);
    EXPECT_EQ(got.results[0].generation, 2u);
    EXPECT_TRUE(got.results[0].rendered.image == engine_render(first, 0, 2.0, kEditorCap).image);

    got.results.clear();
    worker.request(3, first, 2.0, {1, 2, 3});
    ASSERT_TRUE(wait_idle(worker));
    worker.request(4, second, 1.0, {2});  // another document
    ASSERT_TRUE(process_until([&] { return !got.results.empty(); }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    ASSERT_EQ(got.results.size(), 1u);
    EXPECT_EQ(got.results[0].generation, 4u);
    EXPECT_EQ(got.results[0].rendered.image.size(), QSize(300, 400));
    EXPECT_TRUE(got.results[0].rendered.image == engine_render(second, 2, 1.0, kEditorCap).image);

    // Retired without a new request (the document closed).
    got.results.clear();
    worker.request(5, second, 1.0, {0, 1});
    ASSERT_TRUE(wait_idle(worker));
    worker.close_document(6);
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.results.empty());
}

TEST(PageRenderWorker, NothingIsDeliveredAfterDestruction) {
    const QByteArray bytes = pages_pdf(30);
    auto delivered = std::make_shared<int>(0);
    {
        PageRenderWorker worker([delivered](PageRenderResult) { ++*delivered; }, kEditorCap);
        worker.request(1, bytes, 1.0, {0, 1});
        ASSERT_TRUE(wait_idle(worker));  // two results posted
        std::vector<int> all;
        for (int n = 2; n < 30; ++n)
            all.push_back(n);
        worker.request(1, bytes, 2.0, all);  // destroyed with these under way
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(*delivered, 0);
}

// Two threads render at once: every page asked for comes back once, as the
// engine renders it, with its small stand-in; a page asked for again while
// the first request runs is neither rendered nor delivered twice.
TEST(PageRenderWorker, TwoThreadsRenderEveryPageOnceWithItsStandIn) {
    const QByteArray bytes = pages_pdf(12);
    Received got;
    PageRenderWorker worker(got.deliver(), kEditorCap, 2);
    worker.request(1, bytes, 1.0, {0, 1, 2, 3, 4, 5, 6, 7});
    worker.request(1, bytes, 1.0, {4, 5, 6, 7, 8, 9, 10, 11});
    ASSERT_TRUE(process_until([&] {
        const std::vector<int> p = got.pages();
        return std::count_if(p.begin(), p.end(), [](int n) { return n >= 4; }) >= 8;
    }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    std::vector<int> pages = got.pages();
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(std::adjacent_find(pages.begin(), pages.end()), pages.end()) << "a page came twice";
    for (int n = 4; n < 12; ++n)
        EXPECT_TRUE(std::binary_search(pages.begin(), pages.end(), n)) << n;
    for (const PageRenderResult& r : got.results) {
        SCOPED_TRACE(r.page);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(r.rendered.image == engine_render(bytes, r.page, 1.0, kEditorCap).image);
        EXPECT_EQ(r.stand_in.size(), QSize(98, 128));
    }
}

// Once a render has proved slow (here: any render, with a threshold of 0),
// the pages named for a preview come first, small, without a sharp image;
// then the sharp pages. Other bytes or another zoom learn it afresh.
TEST(PageRenderWorker, SlowRendersBringSmallPreviewsFirst) {
    const QByteArray bytes = pages_pdf(8);
    Received got;
    PageRenderWorker worker(got.deliver(), kEditorCap, 1, /*slow_ms=*/0);
    worker.request(1, bytes, 1.0, {0}, {0, 0}, {1, 2});
    ASSERT_TRUE(process_until([&] { return got.results.size() >= 1; }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    EXPECT_EQ(got.pages(), std::vector<int>{0}) << "no preview before renders are known to be slow";
    ASSERT_TRUE(worker.previews_on());

    got.results.clear();
    worker.set_paused(true);
    worker.request(1, bytes, 1.0, {3, 4}, {3, 3}, {4, 5, 3});
    worker.set_paused(false);
    ASSERT_TRUE(process_until([&] { return got.results.size() >= 5; }));
    ASSERT_EQ(got.pages(), (std::vector<int>{3, 4, 5, 3, 4})) << "in view first, previews first";
    for (std::size_t i = 0; i < got.results.size(); ++i) {
        const PageRenderResult& r = got.results[i];
        SCOPED_TRACE(r.page);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.preview, i < 3);
        EXPECT_EQ(r.rendered.image.isNull(), r.preview);
        EXPECT_LE(r.stand_in.height(), STAND_IN_SIDE);
        EXPECT_GE(r.stand_in.height(), STAND_IN_SIDE - 2);
        EXPECT_LT(r.stand_in.width(), r.stand_in.height());
    }

    got.results.clear();
    worker.set_paused(true);  // nothing of the new zoom renders before the look
    worker.request(2, bytes, 2.0, {6}, {6, 6}, {7});
    EXPECT_FALSE(worker.previews_on()) << "another zoom is learnt afresh";
    worker.set_paused(false);
    ASSERT_TRUE(process_until([&] { return !got.results.empty(); }));
    ASSERT_TRUE(wait_idle(worker));
    QCoreApplication::processEvents();
    EXPECT_EQ(got.pages(), std::vector<int>{6}) << "no preview at a zoom not known to be slow";
}

}  // namespace
}  // namespace korvane::test
