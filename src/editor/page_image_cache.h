#pragma once
// The page-image cache of the page view and the order in which pages are
// rendered: plain C++ over page indices and byte counts, no widget.
//
// The cache holds at most its byte budget of page images, plus the pages on
// screen (never evicted). The budget follows the screen (screen_budget: the
// pages within a few screens of the view at the current zoom), unless a
// fixed one is set. When a new image pushes it over the budget, the pages
// farthest from the viewport go first. The render plan names the pages to
// render next: the visible ones, then their neighbours nearest first, as
// long as they fit in the budget. While the view moves, the pages ahead of
// it count as nearer than those behind (prefetch in the scroll direction);
// plan and eviction share that one order, so what the plan fills is never
// what the next store evicts. A page evicted and scrolled back into view
// enters the plan again and is rendered anew.
//
// Each page rendered also leaves a small stand-in image (make_stand_in),
// kept by the view for the document's life and drawn stretched over the
// page while its sharp image is missing.

#include "editor/geometry.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace korvane {

// One page image of the cache: the rendered image (Format_RGB32, shared with
// the canvas item, never copied; its device pixel ratio is the screen's, so
// it holds ratio x ratio pixels per canvas pixel) and the size it is shown
// at, in canvas pixels.
struct CachedPage {
    QImage image;
    int width = 0;
    int height = 0;
    bool capped = false;  // rendered below the zoom (page too large), shown stretched
    bool failed = false;  // the engine could not render it; a grey placeholder stands in
};

// Pages first to last, both included; empty when last < first.
struct PageRange {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
    bool contains(int n) const { return n >= first && n <= last; }
    bool operator==(const PageRange&) const = default;
};

// How far page n lies from the range, in pages (0 inside it). An empty
// range counts as page 0 alone.
int page_distance(int n, const PageRange& visible);

// Pages whose placement meets the rectangle (canvas pixels). When the
// rectangle falls between rows, the row nearest below it (else the last).
PageRange visible_pages(const std::vector<PagePlacement>& placements, double x, double y,
                        double width, double height);

// Bytes a page image of the placement's size takes (4 per pixel) on a
// screen of the given device pixel ratio, at most max_pixels pixels: a
// larger page is rendered smaller and stretched.
std::size_t page_image_bytes(const PagePlacement& placement, long long max_pixels,
                             double pixel_ratio = 1.0);

// Budget for a machine with the given physical memory (0: unknown): 512 MiB,
// or an eighth of the memory when that is less, never below 96 MiB. The
// most a budget that follows the screen may reach.
std::size_t default_page_cache_budget(std::uint64_t physical_memory);

// Screens of pages kept around the view, above and below it, when the budget
// follows the screen.
inline constexpr double SCREENS_AROUND_VIEW = 2.0;
// While the view moves, a page this many times farther ahead than another is
// behind counts as near as it: the plan reaches that much further ahead.
inline constexpr int PREFETCH_AHEAD_WEIGHT = 3;
// Longest side of a stand-in image, in pixels.
inline constexpr int STAND_IN_SIDE = 128;

// The budget that follows the screen: the bytes of the pages whose rows meet
// the view (top y, height) grown by `screens` view heights above and below.
// Pages beside the view in a row it meets count too (a page wider than the
// view is scrolled sideways into it).
std::size_t screen_budget(const std::vector<PagePlacement>& placements,
                          const std::vector<std::size_t>& page_bytes, double y, double height,
                          double screens = SCREENS_AROUND_VIEW);

// The pages outside `visible`, nearest first, in the order the plan takes
// them: by distance, below before above at equal distance; with direction
// +1 (the view moves down) or -1 (up), a page ahead counts
// PREFETCH_AHEAD_WEIGHT times nearer, and goes first at equal weight.
std::vector<int> render_order(int page_count, const PageRange& visible, int direction = 0);

// A small copy of a page image (longest side STAND_IN_SIDE at most, 16 bits a
// pixel), to stand in for the page while its sharp image is missing. Null
// for a null image.
QImage make_stand_in(const QImage& page);
class PageImageCache {
public:
    explicit PageImageCache(std::size_t budget_bytes = 512u << 20) : budget_(budget_bytes) {}

    std::size_t budget() const { return budget_; }
    // A smaller budget takes effect at the next insert.
    void set_budget(std::size_t bytes) { budget_ = bytes; }
    // Bytes of the images held (a failed page holds none).
    std::size_t bytes() const { return bytes_; }

    std::size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    bool contains(int page) const { return pages_.count(page) != 0; }
    const CachedPage* find(int page) const;
    // Throws std::out_of_range when the page is not held.
    const CachedPage& at(int page) const { return pages_.at(page); }
    const std::map<int, CachedPage>& pages() const { return pages_; }

    // Stores the page, then evicts pages farthest from the viewport (in the
    // order of render_order, the last first) while the images exceed the
    // budget, never a visible page nor the one just stored. Gives the pages
    // evicted, farthest first.
    std::vector<int> insert(int page, CachedPage entry, const PageRange& visible,
                            int direction = 0);
    void clear();

    // What one entry counts against the budget (a failed page counts nothing).
    static std::size_t bytes_of(const CachedPage& p);

    // What the page weighs: held, what it counts; evicted, what it counted
    // when it was stored; never stored since the last clear, the estimate.
    std::size_t weight_of(int page, std::size_t estimate) const;

private:

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::map<int, CachedPage> pages_;
    std::map<int, std::size_t> stored_bytes_;  // every page stored since the last clear
};

// The pages to render next, nearest the viewport first: every visible page,
// then the others in render_order while the weight of the pages so far,
// rendered or not, stays within the budget. Pages already held (failed ones
// included) are left out of the result.
std::vector<int> plan_page_renders(const std::vector<std::size_t>& page_bytes,
                                   const PageRange& visible, const PageImageCache& cache,
                                   int direction = 0);

}  // namespace korvane
