/*
 * Keeps images in a recency list beside a map from each key to its list node, so a hit is moved to
 * the front without copying the image. Insertion and a new pinned set both end in trim(), which
 * evicts until the byte count fits again.
 */
#include "assembly/thumbnail_cache.h"

#include <cmath>

namespace korvane {

// Rounding gives scale 0.25 the value 250, and 0.2501 as well, so the two share an entry.
ThumbnailKey::ThumbnailKey(QString source_, int page_, double scale)
    : source(std::move(source_)), page(page_), scale_permille(static_cast<int>(std::lround(scale * 1000))) {}

std::strong_ordering operator<=>(const ThumbnailKey& a, const ThumbnailKey& b) {
    if (const int c = a.source.compare(b.source); c != 0)
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = a.page <=> b.page; c != 0)
        return c;
    return a.scale_permille <=> b.scale_permille;
}

ThumbnailCache::ThumbnailCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

std::size_t ThumbnailCache::cost(const QImage& image) {
    return static_cast<std::size_t>(image.sizeInBytes());
}

const QImage* ThumbnailCache::find(const ThumbnailKey& key) {
    const auto it = map_.find(key);
    if (it == map_.end())
        return nullptr;
    // splice() relinks the node without invalidating the iterator that map_ holds.
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
}

bool ThumbnailCache::contains(const ThumbnailKey& key) const {
    return map_.count(key) > 0;
}

void ThumbnailCache::insert(const ThumbnailKey& key, const QImage& image) {
    const auto it = map_.find(key);
    if (it != map_.end()) {
        bytes_ -= cost(it->second->second);
        order_.erase(it->second);
        map_.erase(it);
    }
    order_.emplace_front(key, image);
    map_.emplace(key, order_.begin());
    bytes_ += cost(image);
    trim();
}

void ThumbnailCache::set_pinned(std::set<ThumbnailKey> keys) {
    pinned_ = std::move(keys);
    trim();
}

void ThumbnailCache::clear() {
    map_.clear();
    order_.clear();
    bytes_ = 0;
}

void ThumbnailCache::trim() {
    // Walks from the oldest entry towards the newest.
    auto it = order_.end();
    while (bytes_ > max_bytes_ && it != order_.begin()) {
        --it;
        if (pinned_.count(it->first))
            continue;
        bytes_ -= cost(it->second);
        // The map goes first, because the key is read from the list node.
        map_.erase(it->first);
        it = order_.erase(it);
    }
}

}  // namespace korvane
