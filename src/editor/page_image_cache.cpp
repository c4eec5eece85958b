#include "editor/page_image_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {

int page_distance(int n, const PageRange& visible) {
    const PageRange v = visible.empty() ? PageRange{0, 0} : visible;
    if (n < v.first)
        return v.first - n;
    if (n > v.last)
        return n - v.last;
    return 0;
}

PageRange visible_pages(const std::vector<PagePlacement>& placements, double x, double y,
                        double width, double height) {
    PageRange r;
    const int count = static_cast<int>(placements.size());
    if (count == 0)
        return r;
    const double right = x + width, bottom = y + height;
    int nearest_below = -1;
    for (int n = 0; n < count; ++n) {
        const PagePlacement& p = placements[static_cast<std::size_t>(n)];
        const bool meets = p.x < right && p.x + p.width > x && p.y < bottom && p.y + p.height > y;
        if (meets) {
            if (r.empty())
                r = {n, n};
            else
                r.last = n;
        } else if (nearest_below < 0 && p.y >= bottom) {
            nearest_below = n;
        }
    }
    if (!r.empty())
        return r;
    const int n = nearest_below >= 0 ? nearest_below : count - 1;
    return {n, n};
}

std::size_t page_image_bytes(const PagePlacement& placement, long long max_pixels,
                             double pixel_ratio) {
    // The screen's pixels, not the placement's: at a ratio of 2 a page
    // image holds four times the pixels of its place on the canvas.
    const double ratio = pixel_ratio > 0 ? pixel_ratio : 1.0;
    const long long w = std::max(1LL, static_cast<long long>(std::ceil(std::max(1, placement.width) * ratio)));
    const long long h = std::max(1LL, static_cast<long long>(std::ceil(std::max(1, placement.height) * ratio)));
    // w * h cannot overflow: placements are clamped to a sane pixel range.
    return static_cast<std::size_t>(std::min(w * h, std::max(1LL, max_pixels))) * 4;
}

std::size_t default_page_cache_budget(std::uint64_t physical_memory) {
    constexpr std::uint64_t kMax = 512ull << 20;
    constexpr std::uint64_t kMin = 96ull << 20;
    if (physical_memory == 0)
        return static_cast<std::size_t>(kMax);
    return static_cast<std::size_t>(std::clamp(physical_memory / 8, kMin, kMax));
}

std::size_t screen_budget(const std::vector<PagePlacement>& placements,
                          const std::vector<std::size_t>& page_bytes, double y, double height,
                          double screens) {
    const double reach = std::max(0.0, height) * std::max(0.0, screens);
    const double top = y - reach, bottom = y + height + reach;
    std::size_t bytes = 0;
    const std::size_t count = std::min(placements.size(), page_bytes.size());
    for (std::size_t n = 0; n < count; ++n) {
        const PagePlacement& p = placements[n];
        if (p.y < bottom && p.y + p.height > top)
            bytes += page_bytes[n];
    }
    return bytes;
}

namespace {

// Where page n stands in render_order, as a weight to compare (lower comes
// first) and whether it lies ahead (first at equal weight). Inside the view: 0.
struct OrderKey {
    long long weight = 0;
    bool ahead = true;
    bool before(const OrderKey& o) const {
        return weight != o.weight ? weight < o.weight : (ahead && !o.ahead);
    }
};

OrderKey order_key(int n, const PageRange& v, int direction) {
    const bool below = n > v.last;
    const int distance = below ? n - v.last : n < v.first ? v.first - n : 0;
    const bool ahead = direction < 0 ? !below : below;
    // a pages ahead against b behind: a / w_ahead against b / w_behind.
    const long long w_ahead = direction != 0 ? PREFETCH_AHEAD_WEIGHT : 1;
    return {static_cast<long long>(distance) * (ahead ? 1 : w_ahead), ahead};
}

PageRange clamp_view(const PageRange& visible, int count) {
    PageRange v = visible.empty() ? PageRange{0, 0} : visible;
    v.first = std::clamp(v.first, 0, std::max(0, count - 1));
    v.last = std::clamp(v.last, v.first, std::max(0, count - 1));
    return v;
}

}  // namespace

std::vector<int> render_order(int page_count, const PageRange& visible, int direction) {
    std::vector<int> order;
    if (page_count <= 0)
        return order;
    const PageRange v = clamp_view(visible, page_count);
    order.reserve(static_cast<std::size_t>(page_count - (v.last - v.first + 1)));
    int below = v.last + 1, above = v.first - 1;
    while (below < page_count || above >= 0) {
        if (above < 0 || (below < page_count &&
                          order_key(below, v, direction).before(order_key(above, v, direction))))
            order.push_back(below++);
        else
            order.push_back(above--);
    }
    return order;
}

QImage make_stand_in(const QImage& page) {
    if (page.isNull())
        return {};
    QImage small = page.width() > STAND_IN_SIDE || page.height() > STAND_IN_SIDE
                       ? page.scaled(STAND_IN_SIDE, STAND_IN_SIDE, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation)
                       : page;
    small = small.convertToFormat(QImage::Format_RGB16);
    small.setDevicePixelRatio(1.0);
    return small;
}

const CachedPage* PageImageCache::find(int page) const {
    const auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : &it->second;
}

std::size_t PageImageCache::bytes_of(const CachedPage& p) {
    return p.image.isNull() ? 0 : static_cast<std::size_t>(p.image.sizeInBytes());
}

std::vector<int> PageImageCache::insert(int page, CachedPage entry, const PageRange& visible,
                                        int direction) {
    if (const auto old = pages_.find(page); old != pages_.end()) {
        bytes_ -= bytes_of(old->second);
        pages_.erase(old);
    }
    bytes_ += bytes_of(entry);
    stored_bytes_[page] = bytes_of(entry);
    pages_.emplace(page, std::move(entry));

    std::vector<int> evicted;
    const PageRange v = visible.empty() ? PageRange{0, 0} : visible;
    while (bytes_ > budget_) {
        // The page holding an image that comes last in the plan's order.
        int victim = -1;
        OrderKey victim_key;
        for (const auto& [n, p] : pages_) {
            if (n == page || visible.contains(n) || bytes_of(p) == 0)
                continue;
            const OrderKey key = order_key(n, v, direction);
            if (victim < 0 || victim_key.before(key)) {
                victim = n;
                victim_key = key;
            }
        }
        if (victim < 0)
            break;  // only visible pages and the new one are left
        const auto it = pages_.find(victim);
        bytes_ -= bytes_of(it->second);
        pages_.erase(it);
        evicted.push_back(victim);
    }
    return evicted;
}

void PageImageCache::clear() {
    pages_.clear();
    stored_bytes_.clear();
    bytes_ = 0;
}

std::size_t PageImageCache::weight_of(int page, std::size_t estimate) const {
    if (const CachedPage* held = find(page))
        return bytes_of(*held);
    const auto it = stored_bytes_.find(page);
    return it == stored_bytes_.end() ? estimate : it->second;
}

std::vector<int> plan_page_renders(const std::vector<std::size_t>& page_bytes,
                                   const PageRange& visible, const PageImageCache& cache,
                                   int direction) {
    std::vector<int> plan;
    const int count = static_cast<int>(page_bytes.size());
    if (count == 0)
        return plan;
    const PageRange v = clamp_view(visible, count);

    std::size_t total = 0;
    // Counts a page against the budget; false once it no longer fits.
    auto take = [&](int n, bool must) {
        // A page counts what the cache counts for it, held or evicted; the
        // estimate only until it has been rendered once. An estimate below
        // the real size would plan a far page whose image then evicts a
        // nearer one, which the next plan asks for again, which evicts the
        // far one: the pass would never end.
        const std::size_t bytes = cache.weight_of(n, page_bytes[static_cast<std::size_t>(n)]);
        if (!must && total + bytes > cache.budget())
            return false;
        total += bytes;
        if (!cache.contains(n))
            plan.push_back(n);
        return true;
    };
    for (int n = v.first; n <= v.last; ++n)
        take(n, true);
    for (int n : render_order(count, v, direction))
        if (!take(n, false))
            break;
    return plan;
}

}  // namespace korvane
