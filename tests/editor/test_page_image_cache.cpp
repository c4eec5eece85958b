// The page-image cache's budget and eviction, and the order pages are
// rendered in, as plain values: no canvas, no engine.
#include "editor/page_image_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace korvane {
namespace {

// A page image of w x h pixels (4 bytes each).
CachedPage image_page(int w = 100, int h = 100) {
    CachedPage p;
    p.image = QImage(w, h, QImage::Format_RGB32);
    p.width = w;
    p.height = h;
    return p;
}

constexpr std::size_t kPage = 100 * 100 * 4;

TEST(PageImageCache, VisiblePagesFollowThePlacements) {
    // Two letter pages to a row at zoom 1, rows 842 px apart.
    std::vector<PagePlacement> pl;
    for (int n = 0; n < 10; ++n)
        pl.push_back({n % 2 ? 652 : 20, 20 + (n / 2) * 842, 612, 792});
    struct Case {
        const char* name;
        double x, y, w, h;
        PageRange expected;
    };
    const Case cases[] = {
        {"top of the document", 0, 0, 1280, 800, {0, 1}},
        {"two rows in view", 0, 700, 1280, 800, {0, 3}},
        {"left column only", 0, 900, 600, 100, {2, 2}},
        {"right column only", 700, 900, 600, 100, {3, 3}},
        {"between two rows: the row below", 0, 815, 1280, 40, {2, 2}},
        {"past the last row: the last page", 0, 9000, 1280, 800, {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_pages(pl, c.x, c.y, c.w, c.h), c.expected);
    }
    EXPECT_TRUE(visible_pages({}, 0, 0, 100, 100).empty());
}

TEST(PageImageCache, BudgetsAndImageSizes) {
    EXPECT_EQ(default_page_cache_budget(0), 512u << 20);
    EXPECT_EQ(default_page_cache_budget(16ull << 30), 512u << 20);
    EXPECT_EQ(default_page_cache_budget(2ull << 30), 256u << 20);
    EXPECT_EQ(default_page_cache_budget(256ull << 20), 96u << 20);

    EXPECT_EQ(page_image_bytes({0, 0, 612, 792}, 4096LL * 4096), 612u * 792 * 4);
    // A capped page takes the capped size, not its placement's.
    EXPECT_EQ(page_image_bytes({0, 0, 20000, 20000}, 4096LL * 4096), 4096u * 4096 * 4);
    EXPECT_EQ(page_image_bytes({0, 0, 0, 0}, 4096LL * 4096), 4u);
}

TEST(PageImageCache, EvictsThePagesFarthestFromTheViewFirst) {
    PageImageCache cache(4 * kPage);
    const PageRange view{10, 11};
    for (int n : {10, 11, 12, 9})
        EXPECT_TRUE(cache.insert(n, image_page(), view).empty()) << n;
    EXPECT_EQ(cache.bytes(), 4 * kPage);

    // Over the budget: 12 and 9 lie one page from the view; 9, above it,
    // goes first (the plan renders below the view first).
    EXPECT_EQ(cache.insert(13, image_page(), view), (std::vector<int>{9}));
    // Now 13 is the farthest but for the page just stored, which stays.
    EXPECT_EQ(cache.insert(14, image_page(), view), (std::vector<int>{13}));
    EXPECT_EQ(cache.bytes(), 4 * kPage);
    EXPECT_TRUE(cache.contains(14));
    EXPECT_FALSE(cache.contains(9));

    // Storing the same page again replaces it without counting it twice.
    EXPECT_TRUE(cache.insert(14, image_page(), view).empty());
    EXPECT_EQ(cache.bytes(), 4 * kPage);
    EXPECT_EQ(cache.size(), 4u);
}

TEST(PageImageCache, VisiblePagesAndFailuresAreNeverEvicted) {
    PageImageCache cache(2 * kPage);
    const PageRange view{0, 3};
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(cache.insert(n, image_page(), view).empty());
    // Four visible pages are over the budget of two, and all stay.
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(cache.bytes(), 4 * kPage);

    CachedPage failed;
    failed.failed = true;
    cache.insert(40, failed, view);
    EXPECT_EQ(cache.bytes(), 4 * kPage);

    // Scrolled on: the new view's page pushes the old ones out, never the
    // failure, which holds no image and must not be reported twice.
    const PageRange later{20, 21};
    const std::vector<int> gone = cache.insert(20, image_page(), later);
    EXPECT_EQ(gone, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(cache.contains(40));
    EXPECT_LE(cache.bytes(), cache.budget());

    // A smaller budget applies at the next store.
    cache.set_budget(kPage);
    cache.insert(21, image_page(), later);
    EXPECT_EQ(cache.bytes(), 2 * kPage);  // both visible
    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST(PageImageCache, PlanRendersVisiblePagesThenNeighboursWithinTheBudget) {
    const std::vector<std::size_t> bytes(20, kPage);
    PageImageCache cache(6 * kPage);
    struct Case {
        const char* name;
        PageRange view;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"top: the view, then below", {0, 1}, {0, 1, 2, 3, 4, 5}},
        {"middle: below before above", {8, 9}, {8, 9, 10, 7, 11, 6}},
        {"bottom: above only", {18, 19}, {18, 19, 17, 16, 15, 14}},
        {"no view counts as the first page", {}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_page_renders(bytes, c.view, cache), c.expected);
    }

    // Pages held are left out but count against the budget; failures count
    // nothing, so the plan reaches one page further.
    cache.insert(9, image_page(), {8, 9});
    CachedPage failed;
    failed.failed = true;
    cache.insert(10, failed, {8, 9});
    EXPECT_EQ(plan_page_renders(bytes, {8, 9}, cache), (std::vector<int>{8, 7, 11, 6, 12}));

    // More visible pages than the budget holds: every one of them all the same.
    PageImageCache small(2 * kPage);
    EXPECT_EQ(plan_page_renders(bytes, {4, 7}, small), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_TRUE(plan_page_renders({}, {0, 1}, small).empty());
}

// The estimates a pass plans with are a page's size in points at the zoom;
// the images the engine returns are a pixel wider and higher, so they
// always weigh more. Storing what the plan asks for must settle: after a
// few rounds the plan at the same view is empty, whatever the rounding. A
// plan that weighed pages at their estimate swapped a far page and a nearer
// one in and out of the cache, and the pass never ended.
TEST(PageImageCache, PlanSettlesWhenImagesOutweighTheirEstimates) {
    struct Case {
        const char* name;
        int image_side;  // estimates are 100 x 100
        std::size_t budget_pages;
    };
    const Case cases[] = {
        {"a pixel larger", 101, 6},
        {"half as large again", 123, 6},
        {"twice as large", 142, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::size_t> estimates(50, kPage);
        PageImageCache cache(c.budget_pages * kPage);
        const PageRange view{20, 21};
        std::vector<int> stores(50, 0);
        for (int pass = 0; pass < 5; ++pass) {
            const std::vector<int> plan = plan_page_renders(estimates, view, cache);
            if (plan.empty())
                break;
            for (int n : plan) {
                cache.insert(n, image_page(c.image_side, c.image_side), view);
                ++stores[static_cast<std::size_t>(n)];
            }
        }
        EXPECT_TRUE(plan_page_renders(estimates, view, cache).empty());
        EXPECT_TRUE(cache.contains(20) && cache.contains(21));
        EXPECT_LE(cache.bytes(), cache.budget());
        // A page evicted by a far page whose weight was not known yet comes
        // back once; never a second time.
        EXPECT_LE(*std::max_element(stores.begin(), stores.end()), 2);
    }
}

// Scrolling a 1,000-page document from first to last page and back, storing
// what the plan asks for at each step, as the view does: the images never
// exceed the budget plus the pages on screen, every page is rendered when
// it comes into view, and a page evicted on the way down is rendered again
// on the way up.
TEST(PageImageCache, BudgetHoldsWhileScrollingAManyPageDocument) {
    constexpr int kPages = 1000;
    const std::vector<std::size_t> bytes(kPages, kPage);
    PageImageCache cache(24 * kPage);
    std::vector<int> renders(kPages, 0);
    std::size_t peak = 0;

    auto scroll_to = [&](int first) {
        const PageRange view{first, std::min(first + 3, kPages - 1)};
        for (int n : plan_page_renders(bytes, view, cache)) {
            cache.insert(n, image_page(), view);
            ++renders[static_cast<std::size_t>(n)];
            peak = std::max(peak, cache.bytes());
            ASSERT_LE(cache.bytes(), cache.budget()) << "at page " << first;
        }
        for (int n = view.first; n <= view.last; ++n)
            ASSERT_TRUE(cache.contains(n)) << "page " << n << " in view at " << first;
    };
    for (int first = 0; first < kPages; first += 2)
        scroll_to(first);
    EXPECT_TRUE(std::all_of(renders.begin(), renders.end(), [](int r) { return r >= 1; }));
    EXPECT_EQ(cache.size(), 24u);
    EXPECT_EQ(peak, cache.budget());

    for (int first = kPages - 2; first >= 0; first -= 2)
        scroll_to(first);
    EXPECT_GE(renders[0], 2);
    EXPECT_GE(renders[500], 2);
    EXPECT_TRUE(cache.contains(0));
    EXPECT_FALSE(cache.contains(999));
    EXPECT_LE(cache.bytes(), cache.budget());
}

// The budget that follows the screen counts the pages whose rows lie within
// a few screens of the view, whatever their column: a few screens of pages,
// not a fixed amount whatever the zoom.
TEST(PageImageCache, ScreenBudgetCountsThePagesWithinAFewScreensOfTheView) {
    // Ten letter pages, two to a row at zoom 1, rows 842 px apart; and the
    // same at zoom 4 (rows 3,218 px apart).
    std::vector<PagePlacement> zoom1, zoom4;
    for (int n = 0; n < 10; ++n) {
        zoom1.push_back({n % 2 ? 652 : 20, 20 + (n / 2) * 842, 612, 792});
        zoom4.push_back({n % 2 ? 2508 : 20, 20 + (n / 2) * 3218, 2448, 3168});
    }
    const std::vector<std::size_t> small(10, 612u * 792 * 4), large(10, 2448u * 3168 * 4);
    struct Case {
        const char* name;
        const std::vector<PagePlacement>* placements;
        const std::vector<std::size_t>* bytes;
        double y, height, screens;
        std::size_t pages;  // pages counted
    };
    const Case cases[] = {
        {"top, two screens below", &zoom1, &small, 0, 800, 2, 6},
        {"middle, two screens each way", &zoom1, &small, 1700, 800, 2, 10},
        {"bottom, two screens above", &zoom1, &small, 3400, 800, 2, 6},
        {"the view alone", &zoom1, &small, 0, 800, 0, 2},
        {"between two rows, the view alone", &zoom1, &small, 815, 40, 0, 0},
        {"zoom 4: a screen is less than a row", &zoom4, &large, 4000, 800, 2, 4},
        {"zoom 4 at the top", &zoom4, &large, 0, 800, 2, 2},
        {"past the end", &zoom1, &small, 20000, 800, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_budget(*c.placements, *c.bytes, c.y, c.height, c.screens),
                  c.pages * c.bytes->front());
    }
    EXPECT_EQ(screen_budget({}, {}, 0, 800), 0u);
}

// While the view moves, the pages ahead of it come before those behind it:
// three pages ahead for one behind, ahead first at equal weight. Standing
// still, the order is by distance, below first.
TEST(PageImageCache, RenderOrderPrefetchesInTheScrollDirection) {
    struct Case {
        const char* name;
        int count;
        PageRange view;
        int direction;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"still: by distance, below first", 12, {5, 6}, 0, {7, 4, 8, 3, 9, 2, 10, 1, 11, 0}},
        {"down: three below for one above", 20, {8, 9}, 1,
         {10, 11, 12, 7, 13, 14, 15, 6, 16, 17, 18, 5, 19, 4, 3, 2, 1, 0}},
        {"up: three above for one below", 20, {8, 9}, -1,
         {7, 6, 5, 10, 4, 3, 2, 11, 1, 0, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"down at the end: what is left above", 6, {4, 5}, 1, {3, 2, 1, 0}},
        {"up at the top: what is left below", 6, {0, 1}, -1, {2, 3, 4, 5}},
        {"no view counts as the first page", 4, {}, 1, {1, 2, 3}},
        {"no pages", 0, {0, 1}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_order(c.count, c.view, c.direction), c.expected);
    }
}

// Plan and eviction share the order: scrolling down a page at a time, the
// plan asks only for pages ahead, each store evicts the page farthest
// behind, and what a plan filled is never evicted by the next store.
TEST(PageImageCache, PlanAndEvictionFollowTheScrollDirection) {
    const std::vector<std::size_t> bytes(30, kPage);
    PageImageCache cache(6 * kPage);
    EXPECT_EQ(plan_page_renders(bytes, {8, 9}, cache, 1), (std::vector<int>{8, 9, 10, 11, 12, 7}));
    for (int n : plan_page_renders(bytes, {8, 9}, cache, 1))
        EXPECT_TRUE(cache.insert(n, image_page(), {8, 9}, 1).empty()) << n;

    const PageRange next{10, 11};
    const std::vector<int> plan = plan_page_renders(bytes, next, cache, 1);
    EXPECT_EQ(plan, (std::vector<int>{13, 14}));
    EXPECT_EQ(cache.insert(13, image_page(), next, 1), (std::vector<int>{7}));
    EXPECT_EQ(cache.insert(14, image_page(), next, 1), (std::vector<int>{8}));
    EXPECT_TRUE(plan_page_renders(bytes, next, cache, 1).empty());
    for (int n : {9, 10, 11, 12, 13, 14})
        EXPECT_TRUE(cache.contains(n)) << n;

    // Turning back up: the pages above come first, those far below go first.
    const PageRange up{6, 7};
    EXPECT_EQ(plan_page_renders(bytes, up, cache, -1), (std::vector<int>{6, 7, 5, 4, 3, 8}));
    EXPECT_EQ(cache.insert(6, image_page(), up, -1), (std::vector<int>{14}));
}

TEST(PageImageCache, StandInsAreSmallAndKeepThePageShape) {
    struct Case {
        const char* name;
        QSize page;
        QSize expected;
    };
    const Case cases[] = {
        {"letter at zoom 1", {612, 792}, {98, 128}},
        {"landscape at zoom 4", {3168, 2448}, {128, 98}},
        {"already small", {50, 60}, {50, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage page(c.page, QImage::Format_RGB32);
        page.fill(Qt::white);
        page.setDevicePixelRatio(2.0);
        const QImage small = make_stand_in(page);
        EXPECT_EQ(small.size(), c.expected);
        EXPECT_LE(small.sizeInBytes(), 128 * 128 * 2);
        EXPECT_EQ(small.devicePixelRatio(), 1.0) << "drawn stretched to the placement";
        EXPECT_EQ(small.pixelColor(small.width() / 2, small.height() / 2), QColor(Qt::white));
    }
    EXPECT_TRUE(make_stand_in(QImage()).isNull());
}

}  // namespace
}  // namespace korvane
