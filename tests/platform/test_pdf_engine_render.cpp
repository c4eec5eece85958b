// Rendering: sizes, orientation, the pixel cap and the engine memory cap.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace korvane::pdf {
namespace {

using test::FixturePage;

// Restores the engine memory cap however the test ends.
class CapGuard {
public:
    // The old cap is read in the initialiser, before the body sets the new one. The cap belongs to
    // the engine as a whole, so it would otherwise carry over into later tests.
    explicit CapGuard(std::size_t cap) : old_(engine_memory_cap()) { set_engine_memory_cap(cap); }
    ~CapGuard() { set_engine_memory_cap(old_); }
    // A copy would restore the cap a second time, at the end of its own lifetime.
    CapGuard(const CapGuard&) = delete;
    CapGuard& operator=(const CapGuard&) = delete;

private:
    std::size_t old_;
};

FixturePage sized(double w, double h) {
    FixturePage p;
    p.media = {0, 0, w, h};
    return p;
}

// A partial pixel counts as a whole one: 595.276 at zoom 0.5 is 297.638 and gives 298. The same
// width at zoom 1 must give 596, where rounding to nearest would give 595.
TEST(PdfEngineRender, SizeIsPageSizeTimesZoomRoundedUp) {
    struct Case {
        double page_w, page_h, zoom;
        int w, h;  // worked out by hand
    };
    const Case cases[] = {
        {612, 792, 0.5, 306, 396},         {612, 792, 1, 612, 792},
        {612, 792, 1.5, 918, 1188},        {612, 792, 2, 1224, 1584},
        {595.276, 841.89, 0.5, 298, 421},  {595.276, 841.89, 1, 596, 842},
        {595.276, 841.89, 1.5, 893, 1263}, {595.276, 841.89, 2, 1191, 1684},
    };
    Document doc = Document::open_bytes(test::make_pdf({sized(612, 792), sized(595.276, 841.89)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page_w << " x " << c.page_h << " at " << c.zoom);
        const Page page = doc.load_page(c.page_w == 612 ? 0 : 1);
        const RenderedPage r = page.render(c.zoom);
        EXPECT_FALSE(r.capped);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        EXPECT_EQ(r.image.size(), QSize(c.w, c.h));
        EXPECT_EQ(r.image.format(), QImage::Format_RGB32);
        const RgbPixels rgb = page.render_rgb(c.zoom);
        EXPECT_EQ(rgb.width, c.w);
        EXPECT_EQ(rgb.height, c.h);
        // Three bytes per pixel, with no padding at the end of a row.
        EXPECT_EQ(rgb.samples.size(), static_cast<size_t>(c.w) * c.h * 3);
    }
}

// A black square drawn by the file itself 100 points in from the corner of
// an offset media box, at PDF (200, 300)-(250, 350); both
// renders must show it where page units say, on plain and rotated pages.
TEST(PdfEngineRender, ContentLandsWhereThePageShowsIt) {
    std::vector<FixturePage> pages;
    for (int rotate : {0, 90, 180, 270}) {
        FixturePage p;
        p.media = {100, 200, 712, 992};
        p.rotate = rotate;
        // PDF operators: rg sets the fill colour, re adds a rectangle from x, y, width and height,
        // and f fills it. On the upright page the square starts 200 - 100 = 100 from the left and
        // 992 - 350 = 642 from the top, so near pixel (200, 1284) at zoom 2.
        p.prefix = "0 0 0 rg 200 300 50 50 re f";
        pages.push_back(p);
    }
    Document doc = Document::open_bytes(test::make_pdf(pages));
    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(pages[i].rotate);
        const QPointF a = test::to_page_space(pages[i], 200, 300), b = test::to_page_space(pages[i], 250, 350);
        // Rotation can change which corner comes first, giving a negative width or height;
        // normalized() puts left and top back in order.
        const QRectF expected = QRectF(a, b).normalized();
        const double zoom = 2;
        const RenderedPage r = doc.load_page(i).render(zoom);
        const QRect found = test::colour_bounds(r.image, Qt::black);
        EXPECT_NEAR(found.left(), expected.left() * zoom, 1.5);
        EXPECT_NEAR(found.top(), expected.top() * zoom, 1.5);
        // QRect::right() is the last column inside the rectangle, while QRectF::right() is its
        // edge, hence the + 1 here and for the bottom.
        EXPECT_NEAR(found.right() + 1, expected.right() * zoom, 1.5);
        EXPECT_NEAR(found.bottom() + 1, expected.bottom() * zoom, 1.5);
        EXPECT_EQ(r.image.pixel(2, 2), qRgb(255, 255, 255));

        // The packed form holds the same pixels.
        const RgbPixels rgb = doc.load_page(i).render_rgb(zoom);
        // The loop below reads the image at positions taken from the packed form, so unequal sizes
        // must stop the test.
        ASSERT_EQ(QSize(rgb.width, rgb.height), r.image.size());
        int differing = 0;
        for (int y = 0; y < rgb.height; y += 7)
            for (int x = 0; x < rgb.width; x += 7) {
                const unsigned char* px = rgb.samples.data() + (static_cast<size_t>(y) * rgb.width + x) * 3;
                // pixel() returns an opaque value for this format and qRgb() builds one, so the
                // two compare directly.
                if (qRgb(px[0], px[1], px[2]) != r.image.pixel(x, y))
                    ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(PdfEngineRender, PixelCapLowersTheZoomAndSaysSo) {
    Document doc = Document::open_bytes(test::make_pdf({sized(612, 792)}));
    const Page page = doc.load_page(0);
    // At zoom 2 the page needs 1224 x 1584 = 1,938,816 pixels, far over the limit. The result
    // still reports that full size in width and height; only the image is smaller.
    const RenderedPage r = page.render(2, 100'000);
    EXPECT_TRUE(r.capped);
    EXPECT_EQ(r.width, 1224);
    EXPECT_EQ(r.height, 1584);
    EXPECT_LE(static_cast<long long>(r.image.width()) * r.image.height(), 100'000);
    // The lower bound makes sure the zoom is reduced only about as far as the limit requires.
    EXPECT_GT(static_cast<long long>(r.image.width()) * r.image.height(), 90'000);
    EXPECT_NEAR(double(r.image.width()) / r.image.height(), 612.0 / 792.0, 0.01);
}

// Drawn in bands, a page is the very image drawn at once: text crossing
// band edges, a picture under it, a rotated page, a capped render.
TEST(PdfEngineRender, BandsMakeTheSameImageAsOneRender) {
    FixturePage text;
    for (int i = 0; i < 30; ++i)
        text.lines.push_back({40, 760 - 25.0 * i, 19, "Band edge line " + std::to_string(i)});
    FixturePage turned = text;
    turned.rotate = 90;
    test::FixtureOptions options;
    options.shared_image_side = 64;
    const QByteArray bytes = test::make_pdf({text, turned}, options);
    Document doc = Document::open_bytes(bytes);
    struct Case {
        const char* name;
        int page;
        double zoom;
        // The pixel budget for one step, which sets how many rows a band has.
        long long band_pixels;
        long long max_pixels;
    };
    const Case cases[] = {
        {"one row at a time", 0, 0.5, 1, kMaxRenderPixels},
        {"odd band height", 0, 1.3, 7777, kMaxRenderPixels},
        {"larger than the page", 0, 1, 1LL << 40, kMaxRenderPixels},
        {"rotated page", 1, 1.5, 50'000, kMaxRenderPixels},
        {"capped render", 0, 2, 20'000, 100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = doc.load_page(c.page);
        const RenderedPage whole = page.render(c.zoom, c.max_pixels);
        BandedRender job(page, c.zoom, c.max_pixels);
        EXPECT_FALSE(job.done());
        // Asking too early yields a null image and must not disturb the job, which is carried on
        // below and compared in full.
        EXPECT_TRUE(job.take().image.isNull());  // nothing before the end
        // Starts at one because the step that finishes the job returns true and so is not counted
        // in the loop body.
        int steps = 1;
        while (!job.step(c.band_pixels))
            ++steps;
        EXPECT_TRUE(job.done());
        const RenderedPage banded = job.take();
        EXPECT_EQ(banded.width, whole.width);
        EXPECT_EQ(banded.height, whole.height);
        EXPECT_EQ(banded.capped, whole.capped);
        ASSERT_EQ(banded.image.size(), whole.image.size());
        EXPECT_TRUE(banded.image == whole.image);
        // A band is as many whole rows as fit the budget, but at least one. For the odd band
        // height the image is 796 x 1030, so 7777 / 796 gives 9 rows and 1030 rows take 115 steps,
        // the last one shorter. A budget of one pixel still draws a full row per step.
        const long long rows = std::max(1LL, c.band_pixels / whole.image.width());
        EXPECT_EQ(steps, (whole.image.height() + rows - 1) / rows);
    }

    // A job outlives its document handle and page; dropped unfinished, it
    // cancels cleanly.
    std::optional<BandedRender> kept;
    {
        Document other = Document::open_bytes(bytes);
        // The page is a temporary that ends with this statement, and the document handle ends with
        // the block, so the job must hold on to what it draws from.
        kept.emplace(other.load_page(0), 1.0);
        BandedRender dropped(other.load_page(1), 1.0);
        // One step of 1000 pixels covers a single row, so this job is destroyed with nearly all of
        // the page undrawn.
        dropped.step(1000);
    }
    while (!kept->step(100'000)) {
    }
    EXPECT_TRUE(kept->take().image == doc.load_page(0).render(1.0).image);
}

TEST(PdfEngineRender, AbsurdPageSizeNeitherOverflowsNorAllocatesHugely) {
    // Two extremes: a square page whose side still fits an int while its area is 4e18 pixels, and
    // a strip one unit wide and 1e9 high.
    Document doc = Document::open_bytes(
        test::make_pdf({sized(2'000'000'000, 2'000'000'000), sized(1, 1e9)}));
    const Page huge = doc.load_page(0);
    EXPECT_NEAR(huge.size().width, 2e9, 1e3);
    const RenderedPage r = huge.render(1);
    EXPECT_TRUE(r.capped);
    EXPECT_EQ(r.width, 2'000'000'000);
    EXPECT_EQ(r.height, 2'000'000'000);
    EXPECT_LE(static_cast<long long>(r.image.width()) * r.image.height(), kMaxRenderPixels);
    EXPECT_GE(r.image.width(), 1);
    // The packed render does not fall back to a smaller image as render() does; it refuses.
    EXPECT_THROW(huge.render_rgb(1), PdfError);

    // 3e9 pixels each way: the display size saturates instead of wrapping.
    const RenderedPage beyond = huge.render(1.5);
    EXPECT_TRUE(beyond.capped);
    EXPECT_EQ(beyond.width, std::numeric_limits<int>::max());
    EXPECT_EQ(beyond.height, std::numeric_limits<int>::max());
    EXPECT_LE(static_cast<long long>(beyond.image.width()) * beyond.image.height(), kMaxRenderPixels);

    // Scaling the strip down evenly would make it narrower than one pixel. The width must stay at
    // least 1 and the total must still respect the limit.
    const RenderedPage thin = doc.load_page(1).render(1);
    EXPECT_TRUE(thin.capped);
    EXPECT_GE(thin.image.width(), 1);
    EXPECT_LE(static_cast<long long>(thin.image.width()) * thin.image.height(), kMaxRenderPixels);
}

TEST(PdfEngineRender, InvalidZoomOrLimitIsRefused) {
    Document doc = Document::open_bytes(test::make_pdf({sized(612, 792)}));
    const Page page = doc.load_page(0);
    // NaN compares false with every number, so a plain test for zoom <= 0 would let it through; it
    // needs its own row, as does infinity.
    for (double z : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(z);
        EXPECT_THROW(page.render(z), PdfError);
        EXPECT_THROW(page.render_rgb(z), PdfError);
    }
    // No image fits into zero pixels, so this limit is an error and not a reason to shrink.
    EXPECT_THROW(page.render(1, 0), PdfError);
}

TEST(PdfEngineRender, AllocationPastTheEngineCapIsAnError) {
    Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 24, "Capped"}}));
    const Page page = doc.load_page(0);
    // Measured with the document and page already loaded, so the cap below leaves 64 MiB of room
    // whatever they occupy.
    const std::size_t before = engine_memory_in_use();
    {
        CapGuard cap(before + (64u << 20));
        // 4896 x 6336 x 3 bytes: about 93 MB for the packed render.
        EXPECT_THROW(page.render_rgb(8), PdfError);
        // The refused allocation must not have pushed the memory in use past the cap.
        EXPECT_LE(engine_memory_in_use(), engine_memory_cap());
    }
    // The engine is still usable afterwards.
    const RgbPixels ok = page.render_rgb(1);
    EXPECT_EQ(ok.width, 612);
}

TEST(PdfEngineRender, CapBelowUseMakesEveryEngineCallFailCleanly) {
    const QByteArray bytes = test::make_text_pdf({{72, 700, 24, "Starved"}});
    {
        // The cap equals what is in use now, leaving no room for further allocation, so opening
        // even a small document must fail with a PdfError.
        CapGuard cap(engine_memory_in_use());
        EXPECT_THROW(Document::open_bytes(bytes), PdfError);
    }
    // The guard has restored the cap by now. The same bytes open, which shows that the cap caused
    // the failure and that it left no lasting damage.
    EXPECT_EQ(Document::open_bytes(bytes).page_count(), 1);
}

}  // namespace
}  // namespace korvane::pdf
