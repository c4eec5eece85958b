#pragma once
// Thumbnails already drawn, kept between rebuilds of the grid so that a
// dropped page or a scroll back costs no render. Keyed by what the picture
// shows: the source's identity (see source_identity), the page and the
// scale. Bounded in bytes; the least recently used go first, except those
// pinned (the cards in view), which stay even past the bound so that what
// is on screen is never thrown away and asked for again.

#include <QImage>
#include <QString>

#include <compare>
#include <cstddef>
#include <list>
#include <map>
#include <set>

namespace korvane {

struct ThumbnailKey {
    QString source;
    int page = 0;
    int scale_permille = 0;  // scale x 1000, so equal scales compare equal

    ThumbnailKey() = default;
    ThumbnailKey(QString source_, int page_, double scale);
    friend bool operator==(const ThumbnailKey&, const ThumbnailKey&) = default;
    friend std::strong_ordering operator<=>(const ThumbnailKey& a, const ThumbnailKey& b);
};

class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t max_bytes);

    // The thumbnail, now the most recently used; nullptr when absent.
    const QImage* find(const ThumbnailKey& key);
    bool contains(const ThumbnailKey& key) const;
    // Stores (or replaces) and then trims to the bound.
    void insert(const ThumbnailKey& key, const QImage& image);
    // Keys that trimming must keep; replaces the previous set.
    void set_pinned(std::set<ThumbnailKey> keys);
    void clear();

    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return map_.size(); }
    std::size_t max_bytes() const { return max_bytes_; }

private:
    using Item = std::pair<ThumbnailKey, QImage>;
    void trim();
    static std::size_t cost(const QImage& image);

    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::list<Item> order_;  // most recently used first
    std::map<ThumbnailKey, std::list<Item>::iterator> map_;
    std::set<ThumbnailKey> pinned_;
};

}  // namespace korvane
