// The page view within its memory budget: placeholders for pages without an
// image, eviction while scrolling, pages rendered again when they come back
// into view, and passes cut short by a zoom step or another document.
#include "test_page_view_support.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

namespace korvane::test {
namespace {

using PageViewBudgetTest = EditorViewTest;

constexpr std::size_t kLetterBytes = 612u * 792u * 4u;  // one letter page at zoom 1

bool shows_image(Canvas& c, int n) {
    const auto ids = c.items_with_tag(QStringLiteral("page_%1").arg(n));
    return ids.size() == 1 && c.coords(ids.front()).size() == 2;
}

// Bytes of the pages that meet the visible part of the canvas.
std::size_t visible_bytes(Editor& ed, Canvas& c) {
    const QRectF view(c.canvasx(0), c.canvasy(0), c.canvas_width(), c.canvas_height());
    std::size_t bytes = 0;
    for (const auto& [n, pl] : ed.page_view().page_positions())
        if (view.intersects(QRectF(pl.x, pl.y, pl.width, pl.height)))
            bytes += std::size_t(pl.width) * std::size_t(pl.height) * 4;
    return bytes;
}

// Runs the passes to their end, checking the budget after every event.
void settle(testing::EditorHarness& h, std::size_t& peak) {
    QElapsedTimer t;
    t.start();
    while (h.editor->page_view().batch_pending() && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        peak = std::max(peak, h.editor->page_view().cache().bytes());
        ASSERT_LE(h.editor->page_view().cache().bytes(),
                  h.editor->page_view().cache().budget() + visible_bytes(*h.editor, *h.canvas));
    }
    ASSERT_FALSE(h.editor->page_view().batch_pending());
}

TEST_F(PageViewBudgetTest, PagesBeyondTheBudgetShowPlaceholdersOfTheirExactSize) {
    ed().page_view().set_cache_budget(8 * kLetterBytes);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(40)));
    ASSERT_TRUE(h_->wait_rendered());
    // The pages in and near view, as many as the budget holds.
    EXPECT_EQ(ed().page_view().cache().size(), 8u);
    EXPECT_EQ(ed().page_view().cache().bytes(), 8 * kLetterBytes);
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(shows_image(canvas(), n)) << n;
    EXPECT_EQ(ui().loading_texts, (std::vector<QString>{"Chargement..."}));
    EXPECT_FALSE(ui().loading_visible);
    EXPECT_EQ(ui().error_count(), 0);

    // Every other page has no sharp image: a plain rectangle over its
    // placement, or, when renders were slow enough for previews (a loaded
    // machine), its small stand-in stretched over exactly the same place;
    // with its label either way.
    for (int n : {8, 20, 39}) {
        SCOPED_TRACE(n);
        const auto ids = canvas().items_with_tag(QStringLiteral("page_%1").arg(n));
        ASSERT_EQ(ids.size(), 1u);
        const PagePlacement pl = ed().page_view().page_positions().at(n);
        EXPECT_FALSE(ed().page_view().cache().contains(n));
        if (ed().page_view().shows_stand_in(n)) {
            EXPECT_EQ(canvas().bbox(QStringLiteral("page_%1").arg(n)),
                      (BBox{pl.x, pl.y, pl.x + pl.width, pl.y + pl.height}));
        } else {
            EXPECT_EQ(canvas().coords(ids[0]),
                      (std::vector<double>{double(pl.x), double(pl.y), double(pl.x + pl.width),
                                           double(pl.y + pl.height)}));
            EXPECT_FALSE(canvas().item_fill(ids[0]).isEmpty());
        }
        EXPECT_TRUE(ed().page_view().shown_images()[std::size_t(n)].isNull());
        EXPECT_EQ(canvas().items_with_tag(QStringLiteral("page_label_%1").arg(n)).size(), 1u);
    }
}

TEST_F(PageViewBudgetTest, ScrollingKeepsTheBudgetAndRendersPagesBackInView) {
    ed().page_view().set_cache_budget(8 * kLetterBytes);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(60)));
    std::size_t peak = 0;
    settle(*h_, peak);
    const qint64 first_key = ed().page_view().cache().at(0).image.cacheKey();
    // An object on a page far down, to check the stacking after the swaps.
    ed().test_seam().annotations().push_back(create_shape_annotation(41, "rectangle"));
    ed().update_view();
    settle(*h_, peak);

    // Down to the last row, a third of a screen at a time.
    QScrollBar* bar = canvas().verticalScrollBar();
    for (int y = 0; y < bar->maximum(); y += canvas().canvas_height() / 3) {
        bar->setValue(y);
        settle(*h_, peak);
        if (HasFatalFailure())
            return;
        for (const auto& [n, pl] : ed().page_view().page_positions()) {
            const QRectF view(canvas().canvasx(0), canvas().canvasy(0), canvas().canvas_width(),
                              canvas().canvas_height());
            if (view.intersects(QRectF(pl.x, pl.y, pl.width, pl.height))) {
                ASSERT_TRUE(shows_image(canvas(), n)) << "page " << n << " at " << y;
            }
        }
    }
    bar->setValue(bar->maximum());
    settle(*h_, peak);
    EXPECT_TRUE(shows_image(canvas(), 59));
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, ed().page_view().cache().budget() + 4 * kLetterBytes);
    // The first page went to make room and lost its sharp image
    // everywhere: only its small stand-in covers its place.
    EXPECT_FALSE(ed().page_view().cache().contains(0));
    EXPECT_TRUE(ed().page_view().shows_stand_in(0));
    EXPECT_LE(ed().page_view().stand_in_images().at(0).width(), STAND_IN_SIDE);
    EXPECT_TRUE(ed().page_view().shown_images()[0].isNull());

    // Swapped images keep their place: page 41's object lies over its page
    // and under page 42.
    const auto page41 = canvas().items_with_tag("page_41");
    const auto annot = canvas().items_with_tag("page_41_annot");
    const auto page42 = canvas().items_with_tag("page_42");
    ASSERT_EQ(page41.size(), 1u);
    ASSERT_FALSE(annot.empty());
    ASSERT_EQ(page42.size(), 1u);
    EXPECT_LT(page41[0], annot.front());
    EXPECT_LT(annot.back(), page42[0]);

    // Back at the top: the first page is rendered again.
    bar->setValue(0);
    settle(*h_, peak);
    ASSERT_TRUE(ed().page_view().cache().contains(0));
    EXPECT_NE(ed().page_view().cache().at(0).image.cacheKey(), first_key);
    EXPECT_TRUE(shows_image(canvas(), 0));
    EXPECT_FALSE(ed().page_view().cache().contains(59));
    EXPECT_EQ(ui().error_count(), 0);
}

// While a save runs the view renders only what it shows: a scroll brings
// the pages now in view and nothing around them; once the save is over the
// pages ahead are rendered again.
TEST_F(PageViewBudgetTest, KeptToTheViewOnlyThePagesInViewRender) {
    ed().page_view().set_cache_budget(12 * kLetterBytes);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(40)));
    std::size_t peak = 0;
    settle(*h_, peak);
    ed().page_view().keep_to_view(true);
    QScrollBar* bar = canvas().verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle(*h_, peak);
    if (HasFatalFailure())
        return;
    const PageRange v = ed().page_view().visible_pages();
    ASSERT_FALSE(v.empty());
    for (int n = v.first; n <= v.last; ++n)
        EXPECT_TRUE(shows_image(canvas(), n)) << "page " << n << " is in view";
    EXPECT_FALSE(ed().page_view().cache().contains(v.last + 1)) << "the page below the view waits";
    EXPECT_FALSE(ed().page_view().cache().contains(v.first - 1)) << "the page above the view waits";
    EXPECT_TRUE(ed().page_view().render_plan().empty());

    ed().page_view().keep_to_view(false);
    settle(*h_, peak);
    EXPECT_TRUE(ed().page_view().cache().contains(v.last + 1));
    EXPECT_TRUE(ed().page_view().cache().contains(v.first - 1));
    EXPECT_EQ(ui().error_count(), 0);
}

// No image rendered for one document or zoom lands on another: a pass cut
// short leaves only images of the current zoom and document.
TEST_F(PageViewBudgetTest, ZoomOrLoadDuringAPassRendersForTheNewStateOnly) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(30)));
    while (ed().page_view().cache().size() < 3)
        QTest::qWait(1);
    ed().change_zoom(0.2);
    ASSERT_TRUE(h_->wait_rendered());
    ASSERT_EQ(ed().page_view().cache().size(), 30u);
    for (const auto& [n, page] : ed().page_view().cache().pages())
        EXPECT_EQ(page.image.size(), QSize(735, 951)) << n;  // 612 x 792 at 120 %

    ed().change_zoom(-0.2);
    while (ed().page_view().cache().size() < 3)
        QTest::qWait(1);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(12, 300, 400)));
    ASSERT_TRUE(h_->wait_rendered());
    ASSERT_EQ(ed().page_view().cache().size(), 12u);
    for (const auto& [n, page] : ed().page_view().cache().pages())
        EXPECT_EQ(page.image.size(), QSize(300, 400)) << n;
    for (int n = 0; n < 12; ++n)
        EXPECT_TRUE(shows_image(canvas(), n)) << n;
    EXPECT_TRUE(canvas().items_with_tag("page_12").empty());
    EXPECT_FALSE(ui().loading_visible);
}

// After a zoom step the pages in view show their old images, stretched to
// the new size, until the sharp ones arrive; the others show placeholders.
TEST_F(PageViewBudgetTest, OldImagesStandInAfterAZoomStep) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(20)));
    const qint64 old_key = ed().page_view().cache().at(0).image.cacheKey();
    // Bands, so that no sharp page can come before the first slice.
    ed().page_view().set_render_worker_enabled(false);
    ed().change_zoom(0.2);
    // The first slice lays the pages out.
    while (canvas().items_with_tag("page_0").empty() && ed().page_view().batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_FALSE(ed().page_view().cache().contains(0));
    const PagePlacement pl = ed().page_view().page_positions().at(0);
    EXPECT_TRUE(shows_image(canvas(), 0));
    EXPECT_EQ(canvas().bbox("page_0"), (BBox{pl.x, pl.y, pl.x + pl.width, pl.y + pl.height}));
    EXPECT_TRUE(ed().page_view().shown_images()[0].isNull());  // not the page's image at this zoom
    // Out of view before the step: not its old image, only its small stand-in.
    EXPECT_TRUE(ed().page_view().shows_stand_in(10));
    EXPECT_TRUE(ed().page_view().shown_images()[10].isNull());

    ASSERT_TRUE(h_->wait_rendered());
    EXPECT_TRUE(shows_image(canvas(), 0));
    EXPECT_NE(ed().page_view().cache().at(0).image.cacheKey(), old_key);
    EXPECT_EQ(ed().page_view().shown_images()[0].cacheKey(), ed().page_view().cache().at(0).image.cacheKey());
}

// Without the render worker, a large page is drawn over several slices, so
// input runs between its bands; the result is the page as rendered at once.
// A zoom step in the middle of a page drops the half-drawn image: none
// lands at the old zoom.
TEST_F(PageViewBudgetTest, LargePagesRenderInBandsAndAZoomStepDropsAHalfDrawnOne) {
    h_ = std::make_unique<testing::EditorHarness>(2.0);  // 1224 x 1584: two bands
    ed().page_view().set_render_worker_enabled(false);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(20)));
    while (canvas().items_with_tag("page_0").empty() && ed().page_view().batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    int slices = 0;
    while (!ed().page_view().cache().contains(0) && ed().page_view().batch_pending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++slices;
    }
    EXPECT_GE(slices, 2);
    ASSERT_TRUE(ed().page_view().cache().contains(0));
    EXPECT_TRUE(ed().page_view().cache().at(0).image == ed().document().render(0, 2.0).image);
    EXPECT_TRUE(shows_image(canvas(), 0));

    // Page 1 is under way (one band drawn at most) when the zoom changes.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_FALSE(ed().page_view().cache().contains(1));
    ed().change_zoom(-1.0);
    ASSERT_TRUE(h_->wait_rendered());
    ASSERT_EQ(ed().page_view().cache().size(), 20u);
    for (const auto& [n, page] : ed().page_view().cache().pages())
        EXPECT_EQ(page.image.size(), QSize(612, 792)) << n;
    EXPECT_EQ(ui().error_count(), 0);
}

// On the render worker, the pages of a pass are the pages the engine
// renders, and a zoom step during the pass keeps no page of the old zoom:
// pages under way when it came are dropped.
TEST_F(PageViewBudgetTest, WorkerPassRendersTheEnginesImagesAndAZoomStepDropsLateOnes) {
    h_ = std::make_unique<testing::EditorHarness>(2.0);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(20)));
    // The worker has the pages in view from the load on, before the slices
    // lay the pages out: a page may be back before its placeholder is drawn.
    EXPECT_TRUE(ed().page_view().renders_on_worker());
    while (!(ed().page_view().cache().contains(0) && !canvas().items_with_tag("page_0").empty()) &&
           ed().page_view().batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(ed().page_view().renders_on_worker());
    ASSERT_TRUE(ed().page_view().cache().contains(0));
    EXPECT_TRUE(ed().page_view().cache().at(0).image == ed().document().render(0, 2.0).image);
    EXPECT_TRUE(shows_image(canvas(), 0));
    EXPECT_TRUE(ed().page_view().shown_images()[0].cacheKey() == ed().page_view().cache().at(0).image.cacheKey());

    // The next pages are with the worker when the zoom changes.
    ASSERT_TRUE(ed().page_view().batch_pending());
    ed().change_zoom(-1.0);
    ASSERT_TRUE(h_->wait_rendered());
    ASSERT_EQ(ed().page_view().cache().size(), 20u);
    for (const auto& [n, page] : ed().page_view().cache().pages()) {
        ASSERT_EQ(page.image.size(), QSize(612, 792)) << n;
        EXPECT_TRUE(page.image == ed().document().render(n, 1.0).image) << n;
    }
    // Nothing arrives later either.
    QTest::qWait(50);
    for (const auto& [n, page] : ed().page_view().cache().pages())
        EXPECT_EQ(page.image.size(), QSize(612, 792)) << n;
    EXPECT_EQ(ui().error_count(), 0);
    EXPECT_FALSE(ui().loading_visible);
}

// A new document while the worker renders the old one: no page of the old
// one lands in the new one's cache.
TEST_F(PageViewBudgetTest, WorkerPassOfTheOldDocumentNeverReachesTheNewOne) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(30)));
    while (ed().page_view().cache().size() < 1 && ed().page_view().batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(ed().page_view().batch_pending());
    const QByteArray other = pages_pdf(12, 300, 400);
    ASSERT_TRUE(ed().load_document_from_modify(other));
    ASSERT_TRUE(h_->wait_rendered());
    QTest::qWait(50);
    ASSERT_EQ(ed().page_view().cache().size(), 12u);
    for (const auto& [n, page] : ed().page_view().cache().pages()) {
        ASSERT_EQ(page.image.size(), QSize(300, 400)) << n;
        EXPECT_TRUE(page.image == ed().document().render(n, 1.0).image) << n;
    }
}

// When the worker is turned off during its pass, bands render the rest of
// the pass: every page arrives, as the engine renders it, and the overlay
// comes down.
TEST_F(PageViewBudgetTest, BandsTakeOverAPassTheWorkerLeaves) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(25)));
    while (ed().page_view().cache().size() < 3 && ed().page_view().batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(ed().page_view().renders_on_worker());
    ASSERT_TRUE(ed().page_view().batch_pending());
    ed().page_view().set_render_worker_enabled(false);
    EXPECT_FALSE(ed().page_view().renders_on_worker());
    EXPECT_TRUE(ed().page_view().batch_pending());
    ASSERT_TRUE(h_->wait_rendered());
    ASSERT_EQ(ed().page_view().cache().size(), 25u);
    for (const auto& [n, page] : ed().page_view().cache().pages())
        EXPECT_TRUE(page.image == ed().document().render(n, 1.0).image) << n;
    for (int n = 0; n < 25; ++n)
        EXPECT_TRUE(shows_image(canvas(), n)) << n;
    EXPECT_FALSE(ui().loading_visible);
    EXPECT_EQ(ui().error_count(), 0);
}

// A long document is laid out over several slices, in page order: every
// page and label once, each page above the one before it.
TEST_F(PageViewBudgetTest, LongDocumentIsLaidOutInPageOrder) {
    ed().page_view().set_cache_budget(8 * kLetterBytes);
    constexpr int kPages = LAYOUT_SLICE_PAGES * 2 + 7;
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(kPages)));
    ASSERT_TRUE(h_->wait_rendered());
    ItemId last = 0;
    for (int n = 0; n < kPages; ++n) {
        const auto page = canvas().items_with_tag(QStringLiteral("page_%1").arg(n));
        ASSERT_EQ(page.size(), 1u) << n;
        ASSERT_EQ(canvas().items_with_tag(QStringLiteral("page_label_%1").arg(n)).size(), 1u) << n;
        EXPECT_GT(page[0], last) << n;
        last = page[0];
    }
    EXPECT_EQ(ui().panel.zoom_text, "100%");
    EXPECT_FALSE(ui().loading_visible);
}

// A scroll while the loading pass runs moves the rendering to the new view
// at once: the pages now in view are rendered before the rest of the pass.
TEST_F(PageViewBudgetTest, ThePassFollowsTheView) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(80)));
    while (ed().page_view().cache().size() < 2)
        QTest::qWait(1);
    QScrollBar* bar = canvas().verticalScrollBar();
    bar->setValue(bar->maximum());
    const std::size_t before = ed().page_view().cache().size();
    while (!ed().page_view().cache().contains(79) && ed().page_view().batch_pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Only the pages of the new view came between, and those already on
    // their way when the view moved: the last request's pages, the page
    // each lane was rendering, and results waiting for their turn of the
    // event loop (on a loaded machine, up to another request's worth). In
    // page order the pass would have brought 77 pages first.
    EXPECT_TRUE(ed().page_view().cache().contains(79));
    EXPECT_LE(ed().page_view().cache().size(), before + 3 * RENDER_PAGES_IN_FLIGHT + 2);
    EXPECT_FALSE(ed().page_view().cache().contains(40));
    ASSERT_TRUE(h_->wait_rendered());
}

// A drag redraws the moved object in its place and nothing else: the page
// items stay as they were, and the object keeps its stacking place (above
// its page, under the next), even when it reaches into the next page.
TEST_F(PageViewBudgetTest, DragRedrawsOnlyTheMovedObjectInItsPlace) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(20)));
    Annotation moved = create_shape_annotation(0, "rectangle", 100, 100);
    ed().test_seam().annotations() = {moved, create_text_annotation(0), create_shape_annotation(1, "circle")};
    ed().update_view();
    std::vector<ItemId> pages_before;
    for (int n = 0; n < 20; ++n)
        pages_before.push_back(canvas().items_with_tag(QStringLiteral("page_%1").arg(n)).at(0));
    const QString tag = QString::fromStdString("annot_" + moved.id);
    const std::vector<ItemId> items = canvas().items_with_tag(tag);
    ASSERT_FALSE(items.empty());

    auto at = [&](double cx, double cy) {
        return QPoint(int(cx - canvas().canvasx(0)), int(cy - canvas().canvasy(0)));
    };
    const PagePlacement p0 = ed().page_view().page_positions().at(0);
    QWidget* vp = canvas().viewport();
    const auto outline = canvas().bbox(tag);
    ASSERT_TRUE(outline);
    const QPoint start = at(outline->x1 + 1, (outline->y1 + outline->y2) / 2.0);  // on its outline
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, start);
    ASSERT_EQ(ed().selected_annot_ids().size(), 1u);
    const int count = canvas().item_count();  // with the selection decorations
    // Right, into page 1's area, in a few motions.
    for (int dx : {100, 300, 540}) {
        const QPoint to = start + QPoint(dx, 5);
        QMouseEvent ev(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &ev);
    }
    EXPECT_NEAR(ed().annotations()[0].x_or(0), 100 + 540, 1);
    EXPECT_EQ(canvas().items_with_tag(tag), items);  // the same items, moved
    EXPECT_EQ(canvas().item_count(), count);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(canvas().items_with_tag(QStringLiteral("page_%1").arg(n)).at(0),
                  pages_before[std::size_t(n)]) << n;
    const auto box = canvas().bbox(tag);
    ASSERT_TRUE(box);
    EXPECT_GE(box->x1, p0.x + 640 - 2);
    // Under page 1's image where it reaches into it, over its own page.
    const auto below = canvas().find_overlapping(box->x1 + 2, box->y1 + 2, box->x1 + 3, box->y1 + 3);
    const auto object_at = std::find(below.begin(), below.end(), items.front());
    const auto page_at = std::find(below.begin(), below.end(), pages_before[1]);
    ASSERT_NE(object_at, below.end());
    ASSERT_NE(page_at, below.end());
    EXPECT_LT(object_at, page_at);
    EXPECT_LT(pages_before[0], items.front());
    EXPECT_LT(items.back(), pages_before[1]);

    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, start + QPoint(540, 5));
    EXPECT_TRUE(ui().toolbar_visible);
    EXPECT_EQ(canvas().items_with_tag("selection").size(), 1u);
}

// Without a fixed budget, the cache holds the pages within a few screens of
// the view at the current zoom, and a pass renders nothing farther: a long
// document costs what its neighbourhood costs, not a fixed amount.
TEST_F(PageViewBudgetTest, TheBudgetFollowsTheScreenAndNothingFarIsRendered) {
    h_ = std::make_unique<testing::EditorHarness>(1.0, 50, QSize(1280, 800), true);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(60)));
    ASSERT_TRUE(h_->wait_rendered());
    const PageView& view = ed().page_view();
    std::vector<PagePlacement> placements;
    std::vector<std::size_t> bytes;
    for (const auto& [n, pl] : view.page_positions()) {
        placements.push_back(pl);
        bytes.push_back(page_image_bytes(pl, EditorDocument::max_page_image_pixels()));
    }
    const auto expected_budget = [&] {
        return screen_budget(placements, bytes, canvas().canvasy(0), canvas().canvas_height());
    };
    EXPECT_EQ(view.cache().budget(), expected_budget());
    EXPECT_GT(view.cache().size(), 2u);
    EXPECT_LT(view.cache().size(), 20u) << "no page far from the view is rendered";
    EXPECT_LE(view.cache().bytes(), view.cache().budget());
    // What is held is the view and its neighbourhood, nothing beyond a gap.
    const double reach = 2 * SCREENS_AROUND_VIEW * canvas().canvas_height() + canvas().canvas_height();
    for (const auto& [n, page] : view.cache().pages())
        EXPECT_LT(view.page_positions().at(n).y, canvas().canvasy(0) + reach) << n;
    EXPECT_FALSE(shows_image(canvas(), 40));
    // Each page rendered has its stand-in; others only when renders proved
    // slow enough for previews, which reach 16 pages beyond the plan.
    for (const auto& [n, page] : view.cache().pages())
        EXPECT_EQ(view.stand_in_images().count(n), 1u) << n;
    EXPECT_LE(view.stand_in_images().size(), view.cache().size() + 16);

    // Twice the zoom: each page weighs four times as much, fewer fit.
    ed().change_zoom(1.0);
    ASSERT_TRUE(h_->wait_rendered());
    placements.clear();
    bytes.clear();
    for (const auto& [n, pl] : view.page_positions()) {
        placements.push_back(pl);
        bytes.push_back(page_image_bytes(pl, EditorDocument::max_page_image_pixels()));
    }
    EXPECT_EQ(view.cache().budget(), expected_budget());
    EXPECT_LE(view.cache().bytes(), view.cache().budget() + visible_bytes(ed(), canvas()));
    for (const auto& [n, page] : view.cache().pages())
        EXPECT_EQ(page.image.width(), 1224) << n;
}

// Scrolling down, the pages below the view are rendered before those above
// it; a page that leaves the budget keeps its small stand-in, drawn over its
// whole place until it is rendered again, and a new document drops them.
TEST_F(PageViewBudgetTest, ScrollingPrefetchesAheadAndLeavesStandInsBehind) {
    h_ = std::make_unique<testing::EditorHarness>(1.0, 50, QSize(1280, 800), true);
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(60)));
    std::size_t peak = 0;
    settle(*h_, peak);
    QScrollBar* bar = canvas().verticalScrollBar();
    for (int y = 0; y < bar->maximum() / 2; y += canvas().canvas_height() / 3) {
        bar->setValue(y);
        settle(*h_, peak);
        if (HasFatalFailure())
            return;
    }
    const PageView& view = ed().page_view();
    ASSERT_EQ(view.scroll_direction(), 1);
    const PageRange visible = view.visible_pages();
    int ahead = 0, behind = 0;
    for (const auto& [n, page] : view.cache().pages()) {
        if (n > visible.last)
            ++ahead;
        else if (n < visible.first)
            ++behind;
    }
    EXPECT_GT(ahead, behind) << "more pages held below the view than above it";

    // Page 0 left the cache long ago: its stand-in covers its place.
    ASSERT_FALSE(view.cache().contains(0));
    EXPECT_TRUE(view.shows_stand_in(0));
    EXPECT_TRUE(view.shown_images()[0].isNull());
    const PagePlacement p0 = view.page_positions().at(0);
    EXPECT_TRUE(shows_image(canvas(), 0));
    EXPECT_EQ(canvas().bbox("page_0"), (BBox{p0.x, p0.y, p0.x + p0.width, p0.y + p0.height}));
    const QImage& small = view.stand_in_images().at(0);
    EXPECT_LE(std::max(small.width(), small.height()), STAND_IN_SIDE);
    // Every page rendered on the way has one.
    for (int n = 0; n <= visible.last; ++n)
        EXPECT_EQ(view.stand_in_images().count(n), 1u) << n;

    // A zoom step keeps them (they fit any zoom); a new document does not.
    ed().change_zoom(0.2);
    ASSERT_TRUE(h_->wait_rendered());
    EXPECT_TRUE(view.shows_stand_in(0));
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(30)));
    ASSERT_TRUE(h_->wait_rendered());
    for (const auto& [n, page] : view.cache().pages())
        EXPECT_EQ(view.stand_in_images().count(n), 1u) << n;
    EXPECT_LE(view.stand_in_images().size(), view.cache().size() + 16);
    EXPECT_FALSE(view.shows_stand_in(29));
}

}  // namespace
}  // namespace korvane::test
