// The bounded thumbnail cache.
#include "assembly/thumbnail_cache.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Checks a thumbnail cache that is bounded by image bytes rather than by image count. Square
// images of known size are inserted under keys of source identity, page and scale, and the tests
// then ask which keys survive. Finding an entry renews it, and pinned keys are spared even when
// that leaves the cache over its bound.
QImage image_of(int side, QRgb colour = 0xff336699) {
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

TEST(ThumbnailCache, KeysTellSourcePageAndScaleApart) {
    // One mebibyte is far more than these 4 x 4 images take, so nothing is evicted and a miss can
    // come from the key alone.
    ThumbnailCache cache(1 << 20);
    cache.insert({"file:/a|10|1", 0, 0.28}, image_of(4, 0xffff0000));
    EXPECT_TRUE(cache.contains({"file:/a|10|1", 0, 0.28}));
    EXPECT_TRUE(cache.contains({"file:/a|10|1", 0, 0.2800001})) << "the same scale, written differently";
    EXPECT_FALSE(cache.contains({"file:/a|10|2", 0, 0.28})) << "the file changed on disk";
    EXPECT_FALSE(cache.contains({"file:/a|10|1", 1, 0.28}));
    EXPECT_FALSE(cache.contains({"file:/a|10|1", 0, 0.5}));
    ASSERT_NE(cache.find({"file:/a|10|1", 0, 0.28}), nullptr);
    EXPECT_EQ(cache.find({"file:/a|10|1", 0, 0.28})->pixel(0, 0), 0xffff0000u);
    EXPECT_EQ(cache.find({"file:/b", 0, 0.28}), nullptr);
}

TEST(ThumbnailCache, StaysWithinItsBoundDroppingTheLeastRecentlyUsed) {
    // A 10 x 10 image at four bytes a pixel is 400 bytes, which makes the bound 1200.
    const std::size_t one = static_cast<std::size_t>(image_of(10).sizeInBytes());
    ThumbnailCache cache(3 * one);
    for (int p = 0; p < 3; ++p)
        cache.insert({"s", p, 0.28}, image_of(10));
    ASSERT_NE(cache.find({"s", 0, 0.28}), nullptr);  // page 0 is now the most recent
    // A fourth image would make 1600 bytes, so one has to go. The lookup of page 0 left page 1 as
    // the oldest.
    cache.insert({"s", 3, 0.28}, image_of(10));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_LE(cache.bytes(), cache.max_bytes());
    EXPECT_TRUE(cache.contains({"s", 0, 0.28}));
    EXPECT_FALSE(cache.contains({"s", 1, 0.28})) << "the least recently used went first";
    EXPECT_TRUE(cache.contains({"s", 2, 0.28}));
    EXPECT_TRUE(cache.contains({"s", 3, 0.28}));

    // Replacing an entry counts its bytes once.
    cache.insert({"s", 3, 0.28}, image_of(10));
    // Still 1200: the old image's bytes are taken off when its key is inserted again.
    EXPECT_EQ(cache.bytes(), 3 * one);
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ThumbnailCache, PinnedThumbnailsOutstayTheBound) {
    const std::size_t one = static_cast<std::size_t>(image_of(10).sizeInBytes());
    ThumbnailCache cache(2 * one);
    // Keys can be pinned before their images exist.
    cache.set_pinned({{"s", 0, 0.28}, {"s", 1, 0.28}, {"s", 2, 0.28}});
    for (int p = 0; p < 4; ++p)
        cache.insert({"s", p, 0.28}, image_of(10));
    // The three cards in view stay, even past the bound; page 3 is dropped.
    EXPECT_TRUE(cache.contains({"s", 0, 0.28}));
    EXPECT_TRUE(cache.contains({"s", 1, 0.28}));
    EXPECT_TRUE(cache.contains({"s", 2, 0.28}));
    EXPECT_FALSE(cache.contains({"s", 3, 0.28}));
    // Once they leave the view, the cache comes back within its bound.
    cache.set_pinned({{"s", 2, 0.28}});
    // Changing the pins trims by itself, with no insert needed: 1200 bytes come down to at most
    // 800.
    EXPECT_LE(cache.bytes(), 2 * one);
    EXPECT_TRUE(cache.contains({"s", 2, 0.28}));
}

}  // namespace
}  // namespace korvane
