// What a page is made of (readable text, pictures over it) and grey
// renders of part of a page: what text recognition asks of the engine.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/scan_fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <climits>

namespace korvane::pdf {
namespace {

using test::FixturePage;

// Bounds of the pixels darker than mid-grey, in pixels; empty when none.
QRect dark_bounds(const GreyPixels& g) {
    QRect r;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.samples[static_cast<std::size_t>(y) * g.width + x] < 128)
                r |= QRect(x, y, 1, 1);
    return r;
}

QImage grey_picture(int w, int h, int level) {
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(level);
    return image;
}

TEST(PdfEngineProbe, SummaryCountsReadableTextAndPictureCover) {
    FixturePage text;
    text.lines = {{72, 700, 12, "Two words"}};
    test::ScanPage scan;
    scan.picture = grey_picture(100, 130, 200);
    test::ScanPage layer = scan;
    layer.overlay = "BT 3 Tr /F1 12 Tf 72 700 Td (Hidden layer) Tj ET";
    test::ScanPage unmapped = scan;
    unmapped.overlay = "BT /Fu 12 Tf 72 700 Td (\\310\\310\\310\\310) Tj ET";
    test::ScanPage strip = scan;  // the top fifth of the page
    strip.placement = "612 0 0 158.4 0 633.6";
    test::ScanPage tiny = scan;
    tiny.picture = grey_picture(1, 1, 0);
    test::ScanPage turned = scan;  // a quarter turn, over the left half of the page
    turned.placement = "0 -792 306 0 0 792";
    turned.rotate = 90;

    const struct {
        const char* name;
        QByteArray pdf;
        int characters, unmapped, pictures, small_pictures;
        double coverage;
        Rect bounds;
    } cases[] = {
        {"text page", test::make_pdf({text}), 8, 0, 0, 0, 0, {}},
        {"scan", test::make_scan_pdf({scan}), 0, 0, 1, 0, 1, {0, 0, 612, 792}},
        {"scan with an invisible text layer", test::make_scan_pdf({layer}), 11, 0, 1, 0, 1, {0, 0, 612, 792}},
        {"scan with unmapped characters", test::make_scan_pdf({unmapped}), 4, 4, 1, 0, 1, {0, 0, 612, 792}},
        {"picture over a strip", test::make_scan_pdf({strip}), 0, 0, 1, 0, 0.2, {0, 0, 612, 158.4}},
        {"one-pixel picture", test::make_scan_pdf({tiny}), 0, 0, 0, 1, 0, {}},
        // Shown turned: the PDF space's left half is the top half on screen.
        {"picture turned on a turned page", test::make_scan_pdf({turned}), 0, 0, 1, 0, 0.5, {0, 0, 792, 306}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = Document::open_bytes(c.pdf);
        const ContentSummary s = doc.load_page(0).summarise_content();
        EXPECT_EQ(s.characters, c.characters);
        EXPECT_EQ(s.unmapped_characters, c.unmapped);
        EXPECT_EQ(s.usable_characters(), c.characters - c.unmapped);
        EXPECT_EQ(s.pictures, c.pictures);
        EXPECT_EQ(s.small_pictures, c.small_pictures);
        EXPECT_NEAR(s.picture_coverage, c.coverage, 0.011);
        EXPECT_NEAR(s.picture_bounds.x0, c.bounds.x0, 0.01);
        EXPECT_NEAR(s.picture_bounds.y0, c.bounds.y0, 0.01);
        EXPECT_NEAR(s.picture_bounds.x1, c.bounds.x1, 0.01);
        EXPECT_NEAR(s.picture_bounds.y1, c.bounds.y1, 0.01);
    }
}

// A black square drawn at a known place comes out where origin and zoom
// say, on upright and turned pages alike.
TEST(PdfEngineProbe, GreyRenderPlacesTheAreaByOriginAndZoom) {
    for (const int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        FixturePage p;
        p.rotate = rotate;
        p.prefix = "0 g 100 600 50 50 re f";
        const QPointF a = test::to_page_space(p, 100, 600), b = test::to_page_space(p, 150, 650);
        const Rect square{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                          std::max(a.y(), b.y())};
        const Document doc = Document::open_bytes(test::make_pdf({p}));
        const Rect area{square.x0 - 10.25, square.y0 - 12, square.x1 + 20, square.y1 + 7};
        const GreyPixels g = doc.load_page(0).render_grey(area, 2, 1'000'000);
        EXPECT_DOUBLE_EQ(g.zoom, 2);
        EXPECT_EQ(g.samples.size(), static_cast<std::size_t>(g.width) * g.height);
        // The first pixel starts at or before the area, by less than a pixel.
        EXPECT_LE(g.origin.x, area.x0);
        EXPECT_GT(g.origin.x, area.x0 - 0.5);
        EXPECT_LE(g.origin.y, area.y0);
        const QRect dark = dark_bounds(g);
        EXPECT_NEAR(g.origin.x + dark.left() / g.zoom, square.x0, 0.5);
        EXPECT_NEAR(g.origin.y + dark.top() / g.zoom, square.y0, 0.5);
        EXPECT_NEAR(g.origin.x + (dark.right() + 1) / g.zoom, square.x1, 0.5);
        EXPECT_NEAR(g.origin.y + (dark.bottom() + 1) / g.zoom, square.y1, 0.5);
    }
}

// pictures_only keeps the picture and drops the text and the box drawn
// over it.
TEST(PdfEngineProbe, PicturesOnlyRenderLeavesOutTextAndDrawings) {
    test::ScanPage p;
    p.media = {0, 0, 200, 100};
    p.picture = grey_picture(40, 20, 100);  // dark grey, over the page
    p.overlay = "0 g 20 20 40 40 re f BT /F1 30 Tf 100 40 Td (Text) Tj ET";
    const Document doc = Document::open_bytes(test::make_scan_pdf({p}));
    const Page page = doc.load_page(0);
    const GreyPixels all = page.render_grey({0, 0, 200, 100}, 1, 1'000'000, false);
    const GreyPixels pictures = page.render_grey({0, 0, 200, 100}, 1, 1'000'000, true);
    auto at = [](const GreyPixels& g, int x, int y) { return g.samples[static_cast<std::size_t>(y) * g.width + x]; };
    // Inside the box (page units 20..60 across, 40..80 down).
    EXPECT_LT(at(all, 40, 60), 20);
    EXPECT_NEAR(at(pictures, 40, 60), 100, 3);
    // Beside the box and the text: the picture in both.
    EXPECT_NEAR(at(all, 80, 10), 100, 3);
    EXPECT_NEAR(at(pictures, 80, 10), 100, 3);
    int text_dark = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 100; x < 165; ++x)
            text_dark += at(all, x, y) < 50 ? 1 : 0;
    EXPECT_GT(text_dark, 50);
    for (int y = 40; y < 60; ++y)
        for (int x = 100; x < 165; ++x)
            ASSERT_NEAR(at(pictures, x, y), 100, 3) << x << ", " << y;
}

TEST(PdfEngineProbe, GreyRenderStaysWithinThePixelCapAndThePage) {
    const Document doc = Document::open_bytes(test::make_pdf({FixturePage{}}));
    const Page page = doc.load_page(0);
    const GreyPixels capped = page.render_grey({0, 0, 612, 792}, 10, 10'000);
    EXPECT_LE(static_cast<long long>(capped.width) * capped.height, 10'000);
    EXPECT_GT(static_cast<long long>(capped.width) * capped.height, 9'000);
    EXPECT_LT(capped.zoom, 10);
    EXPECT_EQ(capped.samples.size(), static_cast<std::size_t>(capped.width) * capped.height);

    // Only the part on the page is drawn.
    const GreyPixels over_edge = page.render_grey({600, -50, 700, 10}, 1, 1'000'000);
    EXPECT_EQ(over_edge.width, 12);
    EXPECT_EQ(over_edge.height, 10);
    EXPECT_DOUBLE_EQ(over_edge.origin.x, 600);
    EXPECT_DOUBLE_EQ(over_edge.origin.y, 0);

    const GreyPixels outside = page.render_grey({700, 0, 800, 100}, 1, 1'000'000);
    EXPECT_EQ(outside.width, 0);
    EXPECT_TRUE(outside.samples.empty());

    EXPECT_THROW(page.render_grey({0, 0, 10, 10}, 0, 1000), PdfError);
    EXPECT_THROW(page.render_grey({0, 0, 10, 10}, 1, 0), PdfError);
}

}  // namespace
}  // namespace korvane::pdf
