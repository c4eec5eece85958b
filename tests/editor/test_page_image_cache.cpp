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

}  // namespace
}  // namespace korvane
