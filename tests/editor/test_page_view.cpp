// Page view: loading, layout, the page-image cache, batched rendering and
// the zoom, on a real canvas with generated PDFs.
#include "test_page_view_support.h"

#include "resources/theme.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWheelEvent>

#include <QFileInfo>

#include <cmath>
#include <functional>

namespace korvane::test {
namespace {

using PageViewTest = EditorViewTest;

// Gives an empty list unless exactly one item has the tag. A missing item or one drawn twice
// therefore fails the caller's comparison, instead of passing on the coordinates of whichever item
// came first.
std::vector<double> item_coords(Canvas& c, const QString& tag) {
    const auto ids = c.items_with_tag(tag);
    return ids.size() == 1 ? c.coords(ids.front()) : std::vector<double>{};
}

TEST_F(PageViewTest, ThreeLetterPagesArePlacedTwoToARow) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(3)));
    // The second column starts at 20 + 612 + 20 = 652 and the second row at 20 + 792 + 50 = 862.
    // The scroll region ends 20 px beyond the last column and row: 652 + 612 + 20 = 1284 and 862 +
    // 792 + 20 = 1674.
    const std::map<int, PagePlacement> expected{
        {0, {20, 20, 612, 792}}, {1, {652, 20, 612, 792}}, {2, {20, 862, 612, 792}}};
    EXPECT_EQ(ed().page_view().page_positions(), expected);
    EXPECT_EQ(canvas().scroll_region(), QRectF(0, 0, 1284, 1674));

    // Images at their placements, labels centred 10 px above them.
    for (const auto& [n, pl] : expected) {
        // The image is anchored at its top-left corner but the label at its centre, so the two
        // expected x values differ: page 0 has its image at 20 and its label at 20 + 306 = 326.
        EXPECT_EQ(item_coords(canvas(), QStringLiteral("page_%1").arg(n)),
                  (std::vector<double>{double(pl.x), double(pl.y)}));
        EXPECT_EQ(item_coords(canvas(), QStringLiteral("page_label_%1").arg(n)),
                  (std::vector<double>{pl.x + pl.width / 2.0, pl.y - 10.0}));
        const auto label = canvas().items_with_tag(QStringLiteral("page_label_%1").arg(n));
        ASSERT_EQ(label.size(), 1u);
        EXPECT_EQ(canvas().item_fill(label[0]), theme::color("text"));
        EXPECT_EQ(canvas().tags_of(label[0]), QStringList{QStringLiteral("page_label_%1").arg(n)});
        const auto box = canvas().bbox(QStringLiteral("page_%1").arg(n));
        ASSERT_TRUE(box);
        EXPECT_EQ(*box, (BBox{pl.x, pl.y, pl.x + 612, pl.y + 792}));
    }
    EXPECT_EQ(ed().page_view().shown_images().size(), 3u);
    for (const QImage& img : ed().page_view().shown_images())
        EXPECT_FALSE(img.isNull());
    // The displayed image is the cached one, not a copy.
    EXPECT_EQ(ed().page_view().shown_images()[1].cacheKey(), ed().page_view().cache().at(1).image.cacheKey());
    EXPECT_EQ(ui().page_choices, 3);
    EXPECT_EQ(ui().panel.zoom_text, "100%");
    EXPECT_TRUE(ui().panel.has_document);
}

TEST_F(PageViewTest, LayoutOfMixedSizesAndZooms) {
    struct Case {
        const char* name;
        std::vector<FixturePage> pages;
        double zoom;
        std::vector<PagePlacement> placements;
        QRectF region;
    };
    // Sizes are cut to whole pixels: 595.276 * 1.5 = 892.9 gives 892. The region's width is twice
    // the widest page plus 60, even for a single page. After a full row its height counts from the
    // next row's start (862 + 20 = 882); after a row with one page it counts from that page's
    // bottom (20 + 1262 + 20 = 1302). A row is as tall as its tallest page, which puts the third
    // mixed page at 20 + 792 + 50 = 862.
    const Case cases[] = {
        {"two letter pages: a half row leaves 20 px below",
         {sized_page(612, 792), sized_page(612, 792)}, 1.0,
         {{20, 20, 612, 792}, {652, 20, 612, 792}}, QRectF(0, 0, 1284, 882)},
        {"A4 at 150 % takes whole parts", {sized_page(595.276, 841.89)}, 1.5,
         {{20, 20, 892, 1262}}, QRectF(0, 0, 892 * 2 + 60, 20 + 1262 + 20)},
        {"portrait then landscape, then a second row",
         {sized_page(612, 792), sized_page(792, 612), sized_page(612, 792)}, 1.0,
         {{20, 20, 612, 792}, {652, 20, 792, 612}, {20, 862, 612, 792}},
         QRectF(0, 0, 792 * 2 + 60, 862 + 792 + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting zoom is given to the constructor, so each case needs a harness of its own.
        h_ = std::make_unique<testing::EditorHarness>(c.zoom);
        ASSERT_TRUE(h_->load_bytes(make_pdf(c.pages)));
        // Checked fatally first, because at() below throws for a page that has no placement.
        ASSERT_EQ(ed().page_view().page_positions().size(), c.placements.size());
        for (std::size_t n = 0; n < c.placements.size(); ++n)
            EXPECT_EQ(ed().page_view().page_positions().at(int(n)), c.placements[n]) << "page " << n;
        EXPECT_EQ(canvas().scroll_region(), c.region);
    }
}

TEST_F(PageViewTest, OverlayAndBatchesFollowThePageCountAndTheCache) {
    struct Case {
        int pages;
        std::vector<QString> overlay_texts;  // as shown, in order
    };
    // Six and seven pages stand on either side of the limit for drawing at once. The text moves
    // after ten pages and after twenty; the end of the run hides the overlay without a "25/25"
    // text.
    const Case cases[] = {
        {6, {}},
        {7, {"Chargement..."}},
        {25, {"Chargement...", "Chargement... 10/25", "Chargement... 20/25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        h_ = std::make_unique<testing::EditorHarness>();
        // Nothing runs the event loop between this load and the checks below, so they see the
        // state before any batch has drawn.
        ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(c.pages)));
        // Drawn at once, or nothing drawn yet and one batch pending.
        EXPECT_EQ(ed().page_view().batch_pending(), c.pages > 6);
        EXPECT_EQ(canvas().items_with_tag("page_0").size(), c.pages > 6 ? 0u : 1u);
        ASSERT_TRUE(h_->wait_rendered());
        EXPECT_EQ(ui().loading_texts, c.overlay_texts);
        EXPECT_FALSE(ui().loading_visible);
        EXPECT_EQ(int(ed().page_view().cache().size()), c.pages);
        for (int n = 0; n < c.pages; ++n) {
            EXPECT_EQ(canvas().items_with_tag(QStringLiteral("page_%1").arg(n)).size(), 1u);
            EXPECT_EQ(canvas().items_with_tag(QStringLiteral("page_label_%1").arg(n)).size(), 1u);
        }
        EXPECT_EQ(ui().panel.zoom_text, "100%");  // the rendering ended with the panel

        // Every page cached: a redraw is drawn at once, without the overlay.
        ui().loading_texts.clear();
        ed().update_view();
        EXPECT_FALSE(ed().page_view().batch_pending());
        EXPECT_TRUE(ui().loading_texts.empty());
        EXPECT_EQ(canvas().items_with_tag(QStringLiteral("page_%1").arg(c.pages - 1)).size(), 1u);
    }
}

TEST_F(PageViewTest, BatchesDrawTenPagesAtATime) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(25)));
    std::vector<std::size_t> drawn_when_text_changed;
    // Starts at the texts already shown, so the first "Chargement..." is not recorded as a change
    // and only the two page counts are.
    std::size_t seen = ui().loading_texts.size();
    while (ed().page_view().batch_pending()) {
        // Blocks until an event arrives, so the loop does not spin while a page is being rendered.
        // One call may handle several events, which is why the cache size is later checked against
        // a range.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (ui().loading_texts.size() != seen) {
            seen = ui().loading_texts.size();
            drawn_when_text_changed.push_back(ed().page_view().cache().size());
        }
    }
    // The count moves every ten pages. Results come from the worker, and
    // one turn of the event loop may store the next page in flight too.
    const QString loading = QStringLiteral("Chargement...");
    EXPECT_EQ(ui().loading_texts,
              (std::vector<QString>{loading, loading + " 10/25", loading + " 20/25"}));
    ASSERT_EQ(drawn_when_text_changed.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The first change must find at least 10 pages in the cache and the second at least 20.
        // Fewer would mean that the text announced pages not yet stored.
        const std::size_t count = 10 * (i + 1);
        EXPECT_GE(drawn_when_text_changed[i], count);
        EXPECT_LE(drawn_when_text_changed[i], count + RENDER_PAGES_IN_FLIGHT);
    }
    EXPECT_TRUE(ed().page_view().renders_on_worker());
    EXPECT_EQ(ed().page_view().cache().size(), 25u);
}

TEST_F(PageViewTest, RedrawDuringBatchesStartsOverAndLoadStopsThem) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(25)));
    // Waits for a drawing that is under way but unfinished. qWait runs the event loop, which the
    // worker's results need in order to arrive; a plain sleep would leave the cache as it is.
    while (ed().page_view().cache().size() < 10)
        QTest::qWait(1);
    ed().update_view();  // cut short: starts again from page 0
    EXPECT_TRUE(ed().page_view().batch_pending());
    // Page 0 is in the cache by now, yet it is off the canvas: the redraw has cleared the items
    // and its first batch has not run.
    EXPECT_EQ(canvas().items_with_tag("page_0").size(), 0u);
    ASSERT_TRUE(h_->wait_rendered());
    // Exactly one item for each page also shows that no batch of the abandoned drawing went on
    // beside the new one, since that would have drawn a page twice.
    EXPECT_EQ(canvas().items_with_tag("page_24").size(), 1u);
    EXPECT_EQ(canvas().items_with_tag("page_0").size(), 1u);

    // A load while batches are pending stops them and hides the overlay
    // before the file is read.
    ed().change_zoom(0.2);
    ASSERT_TRUE(ed().page_view().batch_pending());
    ASSERT_TRUE(ui().loading_visible);
    const QString missing = QDir(files_.path()).filePath("missing.pdf");
    // The load fails, but what it stopped stays stopped: no batch is pending and the cache is
    // empty afterwards. The pages are rendered again at the next redraw.
    EXPECT_FALSE(ed().load_document_from_file(missing));
    EXPECT_FALSE(ed().page_view().batch_pending());
    EXPECT_FALSE(ui().loading_visible);
    EXPECT_TRUE(ed().page_view().cache().empty());
}

// The floating toolbar stands for an object drawn on the canvas: a redraw
// that clears the canvas takes it down at once, not after the last batch,
// or a newly loaded document shows the old selection's toolbar meanwhile.
TEST_F(PageViewTest, RedrawInBatchesTakesTheToolbarDownAtOnce) {
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(25)));
    ASSERT_TRUE(h_->wait_rendered());
    ed().add_text_object();
    ASSERT_TRUE(ui().toolbar_visible);

    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(25)));
    // Makes sure that the drawing has not finished, so the next check is about the moment of the
    // redraw and not about its end.
    ASSERT_TRUE(ed().page_view().batch_pending());
    EXPECT_FALSE(ui().toolbar_visible);
    ASSERT_TRUE(h_->wait_rendered());
    EXPECT_FALSE(ui().toolbar_visible);
}

TEST_F(PageViewTest, ZoomStepsKeepWithinTheExactBounds) {
    struct Case {
        const char* name;
        double step;
        int accepted;     // steps taken
        int refused;      // further steps that must change nothing
        double expected;  // zoom_level after the accepted steps
        const char* label;
    };
    // The label drops the fraction of a percent instead of rounding it: three steps of -0.15 from
    // 1.0 add up to slightly less than 0.55 in doubles, so the panel shows 54%. A fifth step of
    // -0.2 would bring the zoom to about 0, and it is refused.
    const Case cases[] = {
        {"fourteen +0.2 reach 3.8, the fifteenth lies just above 4.0", 0.2, 14, 1,
         1.0 + 14 * 0.2, "380%"},
        {"four -0.2 reach 0.2", -0.2, 4, 1, 0.2, "20%"},
        {"three -0.15 show 54 %", -0.15, 3, 0, 0.55, "54%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<testing::EditorHarness>();
        ASSERT_TRUE(h_->load_bytes(pages_pdf(1, 100, 100)));
        // Repeats the editor's additions one by one, in the same order, so both sums carry the
        // same rounding and can be compared exactly. The table's expected value is reached by
        // another calculation and may differ in the last bits, hence the tolerance after the loop.
        double z = 1.0;
        for (int i = 0; i < c.accepted; ++i) {
            // QImage gives a new image a new cache key, so comparing keys tells a fresh render
            // from a reused one even where the pixels are alike.
            const qint64 before = ed().page_view().cache().at(0).image.cacheKey();
            ed().change_zoom(c.step);
            z += c.step;
            EXPECT_EQ(ed().zoom_level(), z) << "step " << i;
            // An accepted step empties the cache: the page is rendered anew.
            ASSERT_EQ(ed().page_view().cache().size(), 1u);
            EXPECT_NE(ed().page_view().cache().at(0).image.cacheKey(), before);
        }
        EXPECT_NEAR(ed().zoom_level(), c.expected, 1e-9);
        EXPECT_EQ(ui().panel.zoom_text, c.label);
        for (int i = 0; i < c.refused; ++i) {
            const qint64 before = ed().page_view().cache().at(0).image.cacheKey();
            // A refused step must leave the panel alone too, so its number of updates is compared
            // along with the zoom and the image.
            const int updates = ui().panel_updates;
            ed().change_zoom(c.step);
            EXPECT_EQ(ed().zoom_level(), z);
            EXPECT_EQ(ed().page_view().cache().at(0).image.cacheKey(), before);
            EXPECT_EQ(ui().panel_updates, updates);
        }
    }
}

TEST_F(PageViewTest, PagesRenderAtTheZoom) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    ed().change_zoom(0.2);
    const CachedPage& p = ed().page_view().cache().at(0);
    // The image rounds up while the placement rounds down: 612 * 1.2 = 734.4 gives an image 735
    // wide on a placement 734 wide, and 792 * 1.2 = 950.4 gives 951 against 950. The small 0.001
    // keeps a product a hair above a whole number from gaining a pixel.
    EXPECT_EQ(p.image.size(), QSize(int(std::ceil(612 * 1.2 - 0.001)), int(std::ceil(792 * 1.2 - 0.001))));
    EXPECT_EQ(ed().page_view().page_positions().at(1), (PagePlacement{20 + 734 + 20, 20, 734, 950}));
}

TEST_F(PageViewTest, AtAPixelRatioOfTwoPagesHaveTwiceThePixelsAndTheSameGeometry) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    ed().add_text_object();
    ASSERT_EQ(ed().annotations().size(), 1u);
    const QString annot_tag = QStringLiteral("annot_%1").arg(QString::fromStdString(ed().annotations()[0].id));
    // The placements, boxes and coordinates are copied before the ratio changes, because the later
    // checks compare them with the live values.
    const std::map<int, PagePlacement> placements = ed().page_view().page_positions();
    const std::optional<BBox> page_box = canvas().bbox(QStringLiteral("page_0"));
    const std::optional<BBox> annot_box = canvas().bbox(annot_tag);
    ASSERT_TRUE(page_box && annot_box);
    const std::optional<double> x = ed().annotations()[0].x, y = ed().annotations()[0].y;
    const QImage at_one = ed().page_view().cache().at(0).image;
    ASSERT_EQ(at_one.size(), QSize(612, 792));

    ed().set_device_pixel_ratio(2.0);
    EXPECT_EQ(ed().page_view().device_pixel_ratio(), 2.0);
    // Fetched after the ratio change, because the page is rendered anew and its cache entry then
    // holds another image.
    const CachedPage& p = ed().page_view().cache().at(0);
    EXPECT_EQ(p.image.size(), QSize(1224, 1584)) << "twice the pixels each way";
    // This ratio, stored in the image, makes Qt treat 1224 x 1584 pixels as 612 x 792 units.
    // Without it the page would be drawn at twice its size.
    EXPECT_EQ(p.image.devicePixelRatio(), 2.0);
    EXPECT_EQ(p.image.deviceIndependentSize(), QSizeF(612, 792));
    EXPECT_EQ(p.width, 612);
    EXPECT_EQ(ed().page_view().page_positions(), placements) << "the layout does not move";
    const std::optional<BBox> page_box2 = canvas().bbox(QStringLiteral("page_0"));
    const std::optional<BBox> annot_box2 = canvas().bbox(annot_tag);
    ASSERT_TRUE(page_box2 && annot_box2);
    EXPECT_EQ(*page_box2, *page_box) << "the page covers the same canvas pixels";
    EXPECT_EQ(*annot_box2, *annot_box) << "objects are drawn where they were";
    EXPECT_EQ(ed().annotations()[0].x, x) << "objects keep their page units";
    EXPECT_EQ(ed().annotations()[0].y, y);
    // The budget counts the pixels held: two pages of 1224 x 1584.
    EXPECT_EQ(ed().page_view().cache().bytes(), std::size_t(2) * 1224 * 1584 * 4);

    // Sharp, not doubled: the page's text has detail between the pixels a
    // scale-1 image would have drawn twice.
    const QImage sharp = p.image.convertToFormat(QImage::Format_RGB32);
    // Compares the pixel pairs (0, 1), (2, 3) and so on. In an image doubled from scale 1 both
    // pixels of such a pair are the same and the count stays 0, so differing pairs show detail
    // really rendered at the higher scale.
    int differing_neighbours = 0;
    for (int y = 0; y < sharp.height(); y += 2)
        for (int x = 0; x + 1 < sharp.width(); x += 2)
            if (sharp.pixel(x, y) != sharp.pixel(x + 1, y))
                ++differing_neighbours;
    EXPECT_GT(differing_neighbours, 20);

    // Back on a screen of ratio 1: rendered again at the zoom's pixels.
    ed().set_device_pixel_ratio(1.0);
    EXPECT_EQ(ed().page_view().cache().at(0).image.size(), QSize(612, 792));
    EXPECT_EQ(ed().page_view().page_positions(), placements);
}

// Qt reports one notch of a common wheel as an angle of 120, and a positive angle zooms in here.
// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack and the caller can check the zoom at once.
void send_ctrl_wheel(Canvas& c, int delta) {
    const QPointF at(100, 100);
    QWheelEvent ev(at, c.viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.viewport(), &ev);
}

TEST_F(PageViewTest, CtrlWheelWithoutADocumentLeavesTheZoomAlone) {
    // A real notch without a document: nothing happens, and the canvas does
    // not hand it on as button 4 or 5 either.
    send_ctrl_wheel(canvas(), 120);
    send_ctrl_wheel(canvas(), 120);
    send_ctrl_wheel(canvas(), -120);
    EXPECT_EQ(ed().zoom_level(), 1.0);
    EXPECT_EQ(canvas().item_count(), 0);

    // With one, each notch is one step.
    ASSERT_TRUE(h_->load_bytes(pages_pdf(1)));
    send_ctrl_wheel(canvas(), -120);
    // One step down from exactly 1.0, so the three notches turned without a document were not
    // saved up for later.
    EXPECT_DOUBLE_EQ(ed().zoom_level(), 0.85);
    send_ctrl_wheel(canvas(), 120);
    send_ctrl_wheel(canvas(), 120);
    EXPECT_DOUBLE_EQ(ed().zoom_level(), 1.15);
}

TEST_F(PageViewTest, LoadResetsTheEditorButKeepsZoomAndClipboard) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    ed().change_zoom(0.2);
    // From here each state that a load must reset is given a value first, through the test seam.
    // Otherwise the checks for empty lists and cleared flags would pass on an editor that was
    // never touched.
    Annotation a = create_text_annotation(0);
    ed().test_seam().annotations().push_back(a);
    ed().test_seam().selected_annot_ids() = {a.id};
    // One saved state makes undo possible before the load, so the later can_undo check has
    // something to detect.
    ed().test_seam().history().save_state({});
    ed().test_seam().clipboard_annotations() = {a};
    ed().test_seam().document_modified() = true;
    // Changes made through the seam do not redraw by themselves; this brings up the toolbar for
    // the selection.
    ed().update_view();
    ASSERT_TRUE(ui().toolbar_visible);
    const qint64 old_key = ed().page_view().cache().at(0).image.cacheKey();

    const QString path = write_temp("three.pdf", pages_pdf(3, 300, 400));
    const int titles = ui().title_updates;
    ASSERT_TRUE(ed().load_document_from_file(path));
    EXPECT_EQ(ed().total_pages(), 3);
    EXPECT_EQ(ed().current_file_path(), path);
    EXPECT_TRUE(ed().annotations().empty());
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_FALSE(ed().history().can_undo());
    EXPECT_FALSE(ed().history().can_redo());
    EXPECT_FALSE(ed().document_modified());
    EXPECT_GT(ui().title_updates, titles);
    EXPECT_EQ(ui().page_choices, 3);
    EXPECT_FALSE(ui().toolbar_visible);
    EXPECT_DOUBLE_EQ(ed().zoom_level(), 1.2);
    EXPECT_EQ(ed().clipboard_annotations().size(), 1u);
    // The cache holds the new document's pages only, at the kept zoom.
    ASSERT_EQ(ed().page_view().cache().size(), 3u);
    EXPECT_NE(ed().page_view().cache().at(0).image.cacheKey(), old_key);
    // The kept zoom of 1.2 turns 300 x 400 into 360 x 480. At a zoom reset to 1.0 the placement
    // would be 300 x 400.
    EXPECT_EQ(ed().page_view().page_positions().at(0), (PagePlacement{20, 20, 360, 480}));
    // The folder is remembered.
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()),
              QFileInfo(path).absolutePath());
    EXPECT_EQ(ui().error_count(), 0);

    // From memory: no file path, and the folder stays as it was.
    ASSERT_TRUE(h_->load_bytes(pages_pdf(1)));
    EXPECT_FALSE(ed().current_file_path().has_value());
    EXPECT_EQ(ed().total_pages(), 1);
}

TEST_F(PageViewTest, OpenDialogCancelledChangesNothing) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    ed().test_seam().annotations().push_back(create_text_annotation(0));
    ed().open_pdf_edit();  // the fake answers "cancel"
    EXPECT_EQ(ed().total_pages(), 2);
    EXPECT_EQ(ed().annotations().size(), 1u);
    EXPECT_EQ(ed().page_view().cache().size(), 2u);

    // The fake dialog takes its answer from this queue; while the queue was empty, the call above
    // counted as cancelled.
    ui().open_pdf_answers.push_back(write_temp("one.pdf", pages_pdf(1)));
    ed().open_pdf_edit();
    ASSERT_TRUE(h_->wait_opened());
    EXPECT_EQ(ed().total_pages(), 1);
    EXPECT_TRUE(ed().annotations().empty());
}

// Every bad input leaves the shown document, its annotations and history.
TEST_F(PageViewTest, BadInputIsRefusedAndThePreviousDocumentStays) {
    const QByteArray good = pages_pdf(2);
    // The function is tested for null before it is called. A function returning no bytes is
    // another case: it writes a file of length zero, where a null one writes none.
    struct Case {
        const char* name;
        std::function<QByteArray(const QString& dir)> bytes;  // null: no file at all
        bool as_directory = false;
    };
    const std::vector<Case> cases = {
        {"not a PDF", [](const QString&) { return make_not_a_pdf(); }},
        {"truncated PDF", [](const QString&) { return make_truncated_pdf(); }},
        {"encrypted PDF", [&](const QString& dir) { return make_encrypted_pdf(good, dir); }},
        {"zero pages", [](const QString&) { return make_zero_page_pdf(); }},
        {"empty file", [](const QString&) { return QByteArray(); }},
        {"missing file", nullptr},
        {"a directory", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<testing::EditorHarness>();
        const QString good_path = write_temp("good.pdf", good);
        ASSERT_TRUE(ed().load_document_from_file(good_path));
        Annotation a = create_shape_annotation(1, "rectangle");
        // Saved before the annotation is added, as an undo step holds the state before a change.
        // It gives the history an entry that the failed load could lose.
        ed().test_seam().history().save_state(ed().annotations());
        ed().test_seam().annotations().push_back(a);
        ed().test_seam().selected_annot_ids() = {a.id};
        ed().test_seam().document_modified() = true;
        ed().update_view();

        QString path = QDir(files_.path()).filePath(QStringLiteral("bad.pdf"));
        // The cases share this path, and the "empty file" case leaves a file there. Without the
        // removal the "missing file" case would find that file.
        QFile::remove(path);
        if (c.as_directory) {
            path = QDir(files_.path()).filePath(QStringLiteral("folder.pdf"));
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (c.bytes) {
            const QByteArray bytes = c.bytes(files_.path());
            // Empty bytes mean that the encryption did not work. Written out, they would be
            // refused as an empty file, and the case would pass without testing encryption.
            if (std::string(c.name) == "encrypted PDF" && bytes.isEmpty())
                GTEST_SKIP() << "qpdf could not encrypt";
            ASSERT_TRUE(write_file(path, bytes));
        }
        // Emptied so that the box counted below can only come from the load under test.
        ui().boxes.clear();
        EXPECT_FALSE(ed().load_document_from_file(path));
        ASSERT_EQ(ui().boxes.size(), 1u);
        EXPECT_EQ(ui().boxes[0].title, "err_pdf_open");
        EXPECT_EQ(ui().boxes[0].message, QString::fromUtf8("Impossible d'ouvrir le PDF."));
        EXPECT_FALSE(ui().boxes[0].details.isEmpty());

        EXPECT_TRUE(ed().has_document());
        EXPECT_EQ(ed().total_pages(), 2);
        EXPECT_EQ(ed().current_file_path(), good_path);
        ASSERT_EQ(ed().annotations().size(), 1u);
        EXPECT_EQ(ed().annotations()[0].id, a.id);
        EXPECT_TRUE(ed().history().can_undo());
        EXPECT_TRUE(ed().document_modified());
        // The shown document redraws (its pages rendered again) and works on.
        ed().update_view();
        EXPECT_EQ(canvas().items_with_tag("page_1").size(), 1u);
        EXPECT_EQ(canvas().items_with_tag(QString::fromStdString("annot_" + a.id)).size(), 1u);
        ed().change_zoom(0.2);
        // Still the one box from the failed load: neither the redraw nor the zoom step added an
        // error for the document that stayed.
        EXPECT_EQ(ui().error_count(), 1);

        // The same bytes handed over in memory.
        if (c.bytes) {
            // A load from memory reports under another title than a load from a file, so its box
            // is counted apart.
            ui().boxes.clear();
            EXPECT_FALSE(ed().load_document_from_modify(c.bytes(files_.path())));
            ASSERT_EQ(ui().boxes.size(), 1u);
            EXPECT_EQ(ui().boxes[0].title, "err_pdf_corrupt");
            EXPECT_EQ(ui().boxes[0].message,
                      QString::fromUtf8("Fichier PDF corrompu ou invalide."));
            EXPECT_EQ(ed().total_pages(), 2);
            EXPECT_EQ(ed().annotations().size(), 1u);
            EXPECT_TRUE(ed().has_document());
        }
    }
}

TEST_F(PageViewTest, PageFailingInABatchGetsAPlaceholderAndOneErrorBox) {
    // The cap of 1,048,576 bytes lasts as long as this object. It has to be in place before the
    // load, because the rendering starts there.
    EngineMemoryCap cap(1u << 20);
    ASSERT_TRUE(ed().load_document_from_modify(pdf_with_hungry_page(25, 12)));
    ASSERT_TRUE(h_->wait_rendered());
    EXPECT_TRUE(ed().page_view().renders_on_worker());  // the failure came back from the worker
    // Runs the event loop a little longer, so that a second error box arriving late would be there
    // for the count below.
    QTest::qWait(20);
    EXPECT_FALSE(ui().loading_visible);
    EXPECT_EQ(ui().loading_texts.back(), "Chargement... 20/25");  // the later batches ran
    ASSERT_EQ(ui().error_count(), 1);
    EXPECT_EQ(ui().boxes[0].title, "err_pdf_open");
    EXPECT_FALSE(ui().boxes[0].details.isEmpty());

    // A grey rectangle of the page's placement stands in for it.
    ASSERT_EQ(canvas().items_with_tag("page_12").size(), 1u);
    const ItemId placeholder = canvas().items_with_tag("page_12").front();
    const PagePlacement pl = ed().page_view().page_positions().at(12);
    // A rectangle has four coordinates, its two corners, where a page image has only its top-left
    // point. This tells the placeholder from an image under the same tag.
    EXPECT_EQ(canvas().coords(placeholder),
              (std::vector<double>{double(pl.x), double(pl.y), double(pl.x + pl.width),
                                   double(pl.y + pl.height)}));
    EXPECT_FALSE(canvas().item_fill(placeholder).isEmpty());
    EXPECT_TRUE(ed().page_view().cache().at(12).failed);
    EXPECT_TRUE(ed().page_view().shown_images()[12].isNull());
    for (int n : {11, 13, 24})
        EXPECT_FALSE(ed().page_view().cache().at(n).failed) << n;

    // Later redraws use the placeholder and do not report again.
    ed().test_seam().annotations().push_back(create_text_annotation(12));
    ed().update_view();
    EXPECT_FALSE(ed().page_view().batch_pending());
    EXPECT_EQ(ui().error_count(), 1);
    EXPECT_EQ(canvas().items_with_tag("page_12").size(), 1u);
    EXPECT_EQ(canvas().items_with_tag("page_12_annot").size(), 1u);
}

TEST_F(PageViewTest, PageFailingInOneDrawingIsReportedOnce) {
    // Loading: the box comes from the load, the rest of the document is shown.
    EngineMemoryCap cap(1u << 20);
    // Four pages are within the limit for drawing at once, so this covers the failure without
    // batches.
    const QString path = write_temp("hungry.pdf", pdf_with_hungry_page(4, 2));
    // One failed page does not fail the load: it returns true and the other pages are shown.
    EXPECT_TRUE(ed().load_document_from_file(path));
    ASSERT_EQ(ui().error_count(), 1);
    EXPECT_EQ(ui().boxes[0].title, "err_pdf_open");
    EXPECT_EQ(ed().total_pages(), 4);
    EXPECT_EQ(canvas().items_with_tag("page_3").size(), 1u);
    EXPECT_TRUE(ed().page_view().cache().at(2).failed);
    EXPECT_EQ(ui().panel.zoom_text, "100%");  // the drawing was finished

    // A command's redraw draws the placeholder quietly.
    ed().update_view();
    EXPECT_EQ(ui().error_count(), 1);

    // Zooming renders again; the failure is reported again, once.
    ed().change_zoom(0.2);
    EXPECT_EQ(ui().error_count(), 2);
    EXPECT_EQ(canvas().items_with_tag("page_2").size(), 1u);
}

TEST_F(PageViewTest, AbsurdPageSizesStayBoundedAndUsable) {
    struct Case {
        const char* name;
        double side;
    };
    // At the zoom of 1.0 the first page alone would need 14400 * 14400 = 207,360,000 pixels, about
    // twelve times the 16,777,216 allowed below.
    const Case cases[] = {{"largest legal page", 14400}, {"absurd MediaBox", 2e9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_ = std::make_unique<testing::EditorHarness>();
        ASSERT_TRUE(h_->load_bytes(
            make_pdf({sized_page(612, 792), sized_page(c.side, c.side), sized_page(612, 792)})));
        EXPECT_EQ(ed().total_pages(), 3);
        const CachedPage& big = ed().page_view().cache().at(1);
        ASSERT_FALSE(big.failed) << ui().boxes.size();
        EXPECT_TRUE(big.capped);
        // Widened to 64 bits before the multiplication, so that a product too large for an int is
        // compared correctly instead of overflowing.
        EXPECT_LE(qint64(big.image.width()) * big.image.height(), 4096LL * 4096LL);
        // Shown stretched over its placement.
        const PagePlacement pl = ed().page_view().page_positions().at(1);
        const auto box = canvas().bbox("page_1");
        ASSERT_TRUE(box);
        EXPECT_EQ(*box, (BBox{pl.x, pl.y, pl.x + pl.width, pl.y + pl.height}));
        EXPECT_FALSE(ed().page_view().cache().at(0).capped);
        EXPECT_FALSE(ed().page_view().cache().at(2).capped);
        EXPECT_EQ(ui().error_count(), 0);
        // repaint draws at once instead of queueing a paint event, so the stretched image really
        // goes through the painting code during the test.
        canvas().viewport()->repaint();
        // Still usable: annotations draw on the other pages.
        ed().test_seam().annotations().push_back(create_shape_annotation(2, "circle"));
        ed().update_view();
        EXPECT_EQ(canvas().items_with_tag("page_2_annot").size(), 1u);
    }
}

}  // namespace
}  // namespace korvane::test
