#include "editor/picture_cache.h"

#include "platform/image_tools.h"

#include <QFileInfo>

#include <new>

namespace korvane {

namespace {

// Decoded originals kept at once: enough for a resize gesture on one picture
// while others are shown, few enough that 2000 x 2000 photos stay cheap.
constexpr std::size_t MAX_SOURCES = 3;

// Largest scaled picture made (96 MB as RGB888). A picture stretched past it
// (a huge box at a high zoom) gets the placeholder instead of an allocation
// of gigabytes.
constexpr long long MAX_SCALED_PIXELS = 32LL * 1024 * 1024;

// Accounting cost of an entry without pixels (a remembered failure), so that
// failures cannot pile up without bound either.
constexpr std::size_t ENTRY_OVERHEAD = 256;

std::size_t cost(const std::optional<QImage>& image) {
    return ENTRY_OVERHEAD + (image ? static_cast<std::size_t>(image->sizeInBytes()) : 0);
}

}  // namespace

PictureCache::PictureCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

std::optional<QImage> PictureCache::scaled(const QString& path, int width, int height) {
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const QFileInfo info(path);
    ScaledKey key{{path, info.size(), info.lastModified().toMSecsSinceEpoch()}, width, height};

    if (auto it = scaled_.find(key); it != scaled_.end()) {
        scaled_lru_.splice(scaled_lru_.begin(), scaled_lru_, it->second.lru);
        return it->second.image;
    }

    std::optional<QImage> result;
    if (static_cast<long long>(width) * height <= MAX_SCALED_PIXELS) {
        if (const std::optional<QImage> src = source(key.file)) {
            try {
                QImage img = image::resize_lanczos(*src, width, height);
                // Drawn at every repaint: RGB32 paints onto the screen
                // without a per-paint format conversion.
                if (!img.isNull() && img.format() != QImage::Format_RGB32)
                    img = img.convertToFormat(QImage::Format_RGB32);
                if (!img.isNull())
                    result = std::move(img);
            } catch (const std::bad_alloc&) {
                result.reset();
            }
        }
    }

    scaled_lru_.push_front(key);
    scaled_.emplace(key, Entry{result, scaled_lru_.begin()});
    bytes_ += cost(result);
    trim();
    return result;
}

std::optional<QImage> PictureCache::source(const FileKey& key) {
    if (auto it = sources_.find(key); it != sources_.end()) {
        sources_lru_.splice(sources_lru_.begin(), sources_lru_, it->second.lru);
        return it->second.image;
    }
    std::optional<QImage> image;
    try {
        image = image::read_rgb(key.path);
    } catch (const std::bad_alloc&) {
        image.reset();
    }
    if (image && image->isNull())
        image.reset();

    while (sources_.size() >= MAX_SOURCES && !sources_lru_.empty()) {
        const auto victim = sources_.find(sources_lru_.back());
        bytes_ -= cost(victim->second.image);
        sources_.erase(victim);
        sources_lru_.pop_back();
    }
    sources_lru_.push_front(key);
    sources_.emplace(key, Source{image, sources_lru_.begin()});
    bytes_ += cost(image);
    return image;
}

void PictureCache::trim() {
    // Scaled pictures go first (cheap to remake from a kept source), the
    // newest one never: it is about to be shown.
    while (bytes_ > max_bytes_ && scaled_lru_.size() > 1) {
        const auto victim = scaled_.find(scaled_lru_.back());
        bytes_ -= cost(victim->second.image);
        scaled_.erase(victim);
        scaled_lru_.pop_back();
    }
    while (bytes_ > max_bytes_ && !sources_lru_.empty()) {
        const auto victim = sources_.find(sources_lru_.back());
        bytes_ -= cost(victim->second.image);
        sources_.erase(victim);
        sources_lru_.pop_back();
    }
}

void PictureCache::clear() {
    scaled_.clear();
    scaled_lru_.clear();
    sources_.clear();
    sources_lru_.clear();
    bytes_ = 0;
}

}  // namespace korvane
