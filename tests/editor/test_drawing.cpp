// Drawing annotations, the selection decorations, the floating toolbar and
// the side panel's states, on a real canvas.
#include "test_page_view_support.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace korvane::test {
namespace {

// Fixture with a two-page document loaded. Its helpers write annotations and selection straight
// through the test seam, which redraws nothing, so each helper that changes state calls the
// matching update itself. They reach the Editor through the accessors, so they go on working after
// a test swaps in another harness.
class DrawingTest : public EditorViewTest {
protected:
    void SetUp() override {
        EditorViewTest::SetUp();
        // A fatal failure during set-up keeps the test body from running, so the tests may rely on
        // the document being there.
        ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    }
    // Adds the annotation, redraws, and returns its items.
    std::vector<ItemId> draw(const Annotation& a) {
        // Appends to the list and never clears it; tests that draw in a loop empty it themselves.
        // The caller's annotation keeps the same id, which is how its items are found again.
        ed().test_seam().annotations().push_back(a);
        ed().update_view();
        return items_of(a);
    }
    std::vector<ItemId> items_of(const Annotation& a) {
        // Each drawn item carries its annotation's id as a tag. An empty result means the redraw
        // made nothing for it.
        return canvas().items_with_tag(QString::fromStdString("annot_" + a.id));
    }
    void select(std::initializer_list<const Annotation*> list) {
        ed().test_seam().selected_annot_ids().clear();
        for (const Annotation* a : list)
            ed().test_seam().selected_annot_ids().push_back(a->id);
        // Refreshes the decorations only. The annotations must have been drawn before, as the
        // decorations are placed around items already on the canvas.
        ed().update_selection_box();
    }
    QString picture(const QString& name, QSize size) {
        QImage img(size, QImage::Format_ARGB32);
        // Half-transparent on purpose: the picture test checks that the drawn copy has lost its
        // alpha channel.
        img.fill(QColor(200, 30, 30, 128));
        const QString path = QDir(files_.path()).filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
};

// Extent of the flattened vertex list (x0, y0, x1, y1, ...).
QRectF extent(const std::vector<double>& c) {
    // The start values lie beyond any canvas coordinate, so the first vertex replaces all four. An
    // empty list would leave them as they are and give a rectangle of negative size.
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (std::size_t i = 0; i + 1 < c.size(); i += 2) {
        x0 = std::min(x0, c[i]);
        x1 = std::max(x1, c[i]);
        y0 = std::min(y0, c[i + 1]);
        y1 = std::max(y1, c[i + 1]);
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

void expect_coords_near(const std::vector<double>& got, const std::vector<double>& want) {
    // A fatal check, so that the loop below can't index past the shorter list. It leaves this
    // helper only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << "coordinate " << i;
}

// Compares exact canvas vertices at zoom 1. The 100x50 rectangle lies at (120, 120)-(220, 170)
// with centre (170, 145); a quarter turn takes its top-left corner, 50 left and 25 above the
// centre, to 25 right and 50 above, which is (195, 95).
TEST_F(DrawingTest, ShapesFollowTheirKindRotationAndZoom) {
    struct Case {
        const char* name;
        const char* shape;
        double w, h, rotation;
        std::vector<double> coords;  // page 0 at (20, 20); box at (100, 100)
    };
    // Rectangles and triangles are given by their vertices, a line by its two ends and a circle by
    // the two corners of its box, hence the different list lengths.
    const Case cases[] = {
        {"rectangle 100x50 turned 90 stands upright 50x100 about its centre", "rectangle", 100,
         50, 90, {195, 95, 195, 195, 145, 195, 145, 95}},
        {"unturned rectangle", "rectangle", 100, 50, 0, {120, 120, 220, 120, 220, 170, 120, 170}},
        {"circle is never turned", "circle", 100, 60, 45, {120, 120, 220, 180}},
        {"triangle: top middle, bottom left, bottom right", "triangle", 80, 40, 0,
         {160, 120, 120, 160, 200, 160}},
        {"line 100x0 turned 90 is vertical through the centre", "line", 100, 0, 90,
         {170, 70, 170, 170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationOverrides o;
        o.width = c.w;
        o.height = c.h;
        o.rotation = c.rotation;
        o.filled = true;
        const Annotation a = create_shape_annotation(0, c.shape, 100, 100, o);
        const auto items = draw(a);
        // One item per shape: fill and outline belong to the same canvas item.
        ASSERT_EQ(items.size(), 1u);
        expect_coords_near(canvas().coords(items[0]), c.coords);
        EXPECT_EQ(canvas().tags_of(items[0]),
                  (QStringList{"movable", QString::fromStdString("annot_" + a.id),
                               "page_0_annot"}));
        // Filled in the shape's colour (a line's colour is its fill).
        EXPECT_EQ(canvas().item_fill(items[0]), "#0000FF");
        // The helper appends, so without this the shapes of earlier cases would be drawn again
        // along with the next one.
        ed().test_seam().annotations().clear();
    }
    // The rotated rectangle keeps its centre: (170, 145).
    AnnotationOverrides o;
    o.width = 100;
    o.height = 50;
    o.rotation = 90;
    const auto items = draw(create_shape_annotation(0, "rectangle", 100, 100, o));
    // Checked from the vertices: x runs from 145 to 195 and y from 95 to 195, whose middle is
    // (170, 145).
    EXPECT_EQ(extent(canvas().coords(items[0])).center(), QPointF(170, 145));
}

// An annotation that can't be drawn is passed over without an item, and an unfilled one reports an
// empty fill colour while its outline keeps the shape's colour.
TEST_F(DrawingTest, UnfilledShapesHaveNoFillAndUnknownShapesNoItem) {
    const Annotation hollow = create_shape_annotation(0, "triangle");
    const Annotation odd = create_shape_annotation(0, "hexagon");
    AnnotationOverrides text_kind;
    // The type is overridden while the shape stays a valid rectangle, so it is the type alone that
    // keeps it from being drawn.
    text_kind.type = "sticker";  // not a kind the redraw knows
    const Annotation unknown_type = create_shape_annotation(0, "rectangle", 10, 10, text_kind);
    // All three go through a single redraw, so the two that can't be drawn are met in the same
    // pass as the one that can.
    ed().test_seam().annotations() = {hollow, odd, unknown_type};
    ed().update_view();
    ASSERT_EQ(items_of(hollow).size(), 1u);
    EXPECT_EQ(canvas().item_fill(items_of(hollow)[0]), "");
    EXPECT_EQ(canvas().item_outline(items_of(hollow)[0]), "#0000FF");
    EXPECT_TRUE(items_of(odd).empty());
    EXPECT_TRUE(items_of(unknown_type).empty());
}

// Font sizes and outline widths are multiplied by the zoom and then cut to whole pixels, not
// rounded: 24 x 0.2 = 4.8 gives 4, where rounding would give 5.
TEST_F(DrawingTest, SizesAndOutlineWidthsAreTruncated) {
    struct Case {
        const char* name;
        double zoom;
        int fontsize;
        int pixel_size;
    };
    const Case cases[] = {
        {"24 at 150 %", 1.5, 24, 36},
        {"24 at 20 % (4.8 truncated)", 0.2, 24, 4},
        {"10 at 100 %", 1.0, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The zoom is set when the harness is built, so each case needs a new one, and with it a
        // newly loaded document.
        h_ = std::make_unique<testing::EditorHarness>(c.zoom);
        ASSERT_TRUE(h_->load_bytes(pages_pdf(1)));
        AnnotationOverrides o;
        o.fontsize = c.fontsize;
        o.font = "courb";
        const Annotation t = create_text_annotation(0, 50, 60, o);
        const auto items = draw(t);
        ASSERT_EQ(items.size(), 1u);
        // Read from the page view and not written as a number, so the check holds at each zoom
        // tried here.
        const PagePlacement pl = ed().page_view().page_positions().at(0);
        expect_coords_near(canvas().coords(items[0]),
                           {pl.x + 50 * c.zoom, pl.y + 60 * c.zoom});
        // The item's height is that of one line at the truncated pixel size.
        QFont f("Courier");
        f.setBold(true);
        // Set in pixels, not points: a point size would depend on the screen's resolution and
        // could not be compared with the canvas.
        f.setPixelSize(c.pixel_size);
        const auto box = canvas().bbox(items[0]);
        ASSERT_TRUE(box);
        // The item's box is compared with some slack, as it need not match the font's fractional
        // line height exactly.
        EXPECT_NEAR(box->y2 - box->y1, QFontMetricsF(f).height(), 2.0);
        // Anchored at its top-left corner.
        EXPECT_NEAR(box->x1, pl.x + 50 * c.zoom, 1.0);
        EXPECT_NEAR(box->y1, pl.y + 60 * c.zoom, 1.0);
        EXPECT_EQ(canvas().item_fill(items[0]), "#FF0000");
    }

    // Outline widths: int(thickness x zoom). 7 x 1.5 = 10 (not 10.5): the box
    // grows by 5 on each side; 2 x 0.4 = 0, as thin as thickness 0.
    h_ = std::make_unique<testing::EditorHarness>(1.5);
    ASSERT_TRUE(h_->load_bytes(pages_pdf(1)));
    AnnotationOverrides thick;
    thick.thickness = 7;
    // The default shape is 100 wide, so at 1.5 its right edge is 20 + 200 x 1.5 = 320, and half of
    // the 10-pixel outline brings the box to 325.
    const auto t7 = draw(create_shape_annotation(0, "rectangle", 100, 100, thick));
    const auto b7 = canvas().bbox(t7[0]);
    ASSERT_TRUE(b7);
    // Rounded outward: 325 exactly for width 10, 326 for 10.5.
    EXPECT_EQ(b7->x2, 20 + 300 + 5);
    EXPECT_EQ(b7->y2, 20 + 300 + 5);
    // The left edge is 170 less 5. A tolerance of one pixel is allowed here; the exact checks on
    // the right and bottom are what tell 10 from 10.5.
    EXPECT_NEAR(b7->x1, 20 + 150 - 5, 1);

    h_ = std::make_unique<testing::EditorHarness>(0.4);
    ASSERT_TRUE(h_->load_bytes(pages_pdf(1)));
    AnnotationOverrides two, zero;
    two.thickness = 2;
    zero.thickness = 0;
    const Annotation w2 = create_shape_annotation(0, "rectangle", 100, 100, two);
    const Annotation w0 = create_shape_annotation(0, "rectangle", 100, 100, zero);
    // Both rectangles lie at the same place and differ in thickness only, so equal boxes mean that
    // 0.8 was cut to 0.
    ed().test_seam().annotations() = {w2, w0};
    ed().update_view();
    const auto b2 = canvas().bbox(QString::fromStdString("annot_" + w2.id));
    // Must come before the comparison: two missing boxes would also compare equal, and the test
    // would pass with nothing drawn.
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2, canvas().bbox(QString::fromStdString("annot_" + w0.id)));
}

// Separates three outcomes: no item for a missing path or file, a grey placeholder for a file that
// can't be shown, and the picture itself. The list of drawn pictures must agree each time, staying
// empty unless a real picture was placed.
TEST_F(DrawingTest, PicturesMissingUnreadableOrTooSmall) {
    const QString good = picture("photo.png", QSize(400, 300));
    const QString not_a_picture = QDir(files_.path()).filePath("notes.png");
    // The name ends in .png but the content is plain text, so the file exists and fails only when
    // it is decoded.
    ASSERT_TRUE(write_file(not_a_picture, "not a picture at all"));
    const QString missing = QDir(files_.path()).filePath("gone.png");

    struct Case {
        const char* name;
        QString path;
        double w, h;
        enum { Nothing, Placeholder, Picture } result;
    };
    const Case cases[] = {
        {"no path", QString(), 100, 100, Case::Nothing},
        {"missing file", missing, 100, 100, Case::Nothing},
        {"not a picture", not_a_picture, 100, 80, Case::Placeholder},
        {"size truncating to 0", good, 0.5, 80, Case::Placeholder},
        {"readable", good, 133.6, 80.2, Case::Picture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty list, so that the drawn pictures counted below come from
        // this case alone.
        ed().test_seam().annotations().clear();
        const Annotation a =
            create_image_annotation(0, 10, 30, c.path.toStdString(), c.w, c.h);
        const auto items = draw(a);
        switch (c.result) {
        case Case::Nothing:
            EXPECT_TRUE(items.empty());
            EXPECT_TRUE(ed().drawn_pictures().empty());
            break;
        case Case::Placeholder:
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(canvas().item_fill(items[0]), "#333");
            EXPECT_EQ(canvas().item_outline(items[0]), "#888");
            // The placeholder keeps the untruncated size: a width of 0.5 ends at x = 30.5,
            // although that same width, cut to 0, is why no picture could be made.
            expect_coords_near(canvas().coords(items[0]), {30, 50, 30 + c.w, 50 + c.h});
            EXPECT_EQ(canvas().tags_of(items[0]).size(), 3);
            EXPECT_TRUE(ed().drawn_pictures().empty());
            break;
        case Case::Picture:
            ASSERT_EQ(items.size(), 1u);
            ASSERT_EQ(ed().drawn_pictures().size(), 1u);
            // Stretched to int(w) x int(h), transparency dropped.
            EXPECT_EQ(ed().drawn_pictures()[0].size(), QSize(133, 80));
            EXPECT_FALSE(ed().drawn_pictures()[0].hasAlphaChannel());
            // A picture item has only an anchor, its top-left corner: (10, 30) on the page plus
            // the page's origin of (20, 20).
            expect_coords_near(canvas().coords(items[0]), {30, 50});
            // The box follows the truncated size: 30 + 133 = 163 and 50 + 80 = 130.
            EXPECT_EQ(canvas().bbox(items[0]), (BBox{30, 50, 163, 130}));
            break;
        }
    }
    // The list holds the pictures of the current drawing only.
    ed().test_seam().annotations().clear();
    ed().update_view();
    EXPECT_TRUE(ed().drawn_pictures().empty());

    // On a screen of ratio 2 the picture has twice the pixels each way and
    // covers the same canvas box.
    ed().test_seam().annotations() = {create_image_annotation(0, 10, 30, good.toStdString(), 133.6, 80.2)};
    // No redraw is asked for after this: changing the ratio has to bring the drawing up to date by
    // itself.
    ed().set_device_pixel_ratio(2.0);
    ASSERT_EQ(ed().drawn_pictures().size(), 1u);
    // The ratio is applied before truncating: 133.6 x 2 = 267.2 gives 267, whereas doubling the
    // truncated 133 would give 266. The height goes from 160.4 to 160.
    EXPECT_EQ(ed().drawn_pictures()[0].size(), QSize(267, 160));
    const auto dense = canvas().items_with_tag(QString::fromStdString("annot_" + ed().annotations()[0].id));
    ASSERT_EQ(dense.size(), 1u);
    const std::optional<BBox> box = canvas().bbox(dense[0]);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x1, 30);
    EXPECT_EQ(box->y1, 50);
    // 267 pixels at ratio 2 cover 133.5 canvas units, so the right edge falls at 163.5 and may be
    // reported on either side.
    EXPECT_NEAR(box->x2, 163, 1);
    EXPECT_NEAR(box->y2, 130, 1);
}

// The path stays the same while the file behind it changes, so a picture remembered by path alone
// would show the old content here.
TEST_F(DrawingTest, PictureChangedOnDiskShowsAtTheNextRedraw) {
    const QString path = picture("swap.png", QSize(50, 50));
    const Annotation a = create_image_annotation(0, 0, 0, path.toStdString(), 50, 50);
    draw(a);
    ASSERT_EQ(ed().drawn_pictures().size(), 1u);
    // Taken by value, as the next redraw replaces the list of drawn pictures.
    const QRgb before = ed().drawn_pictures()[0].pixel(25, 25);

    // Saved with another size as well as another colour; the sampled point still lies inside,
    // since the picture is stretched to the annotation's 50 x 50.
    QImage green(QSize(60, 60), QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(path));
    ed().update_view();
    ASSERT_EQ(ed().drawn_pictures().size(), 1u);
    EXPECT_NE(ed().drawn_pictures()[0].pixel(25, 25), before);
    EXPECT_EQ(qGreen(ed().drawn_pictures()[0].pixel(25, 25)), 255);

    // With the file gone the annotation is still in the list, but it loses its item at the next
    // redraw.
    QFile::remove(path);
    ed().update_view();
    EXPECT_TRUE(items_of(a).empty());
}

// Pages and annotations are drawn page by page: page, label, the page's annotations in list order,
// then the next page. An annotation on page 0 thus stays under page 1, even where it reaches over
// it.
TEST_F(DrawingTest, AnnotationsStackInListOrderAbovePagesBelowLaterPages) {
    const Annotation low = create_shape_annotation(0, "rectangle", 10, 10);
    const Annotation high = create_text_annotation(0, 10, 10);
    const Annotation on_second = create_shape_annotation(1, "circle");
    ed().test_seam().annotations() = {low, high, on_second};
    ed().update_view();
    const ItemId page0 = canvas().items_with_tag("page_0").front();
    const ItemId label0 = canvas().items_with_tag("page_label_0").front();
    const ItemId page1 = canvas().items_with_tag("page_1").front();
    // The text and the rectangle share the same position, so only their order in the list decides
    // which one covers the other.
    const ItemId a_low = items_of(low).front(), a_high = items_of(high).front();
    const ItemId a_second = items_of(on_second).front();
    // Identifiers grow with creation, and later items lie above earlier ones.
    EXPECT_LT(page0, label0);
    EXPECT_LT(label0, a_low);
    EXPECT_LT(a_low, a_high);
    EXPECT_LT(a_high, page1);
    EXPECT_LT(page1, a_second);
    // Placed from the page's placement: page 1 starts at x = 652.
    expect_coords_near(canvas().coords(a_second), {652 + 100, 120, 652 + 200, 220});
}

// Decorations depend on the kind of annotation and on how many are selected: each drawn one gets a
// dashed box, and handles and toolbar come only with a single selection. Tags tell the parts
// apart, so they can be counted separately.
TEST_F(DrawingTest, SelectionDecorationsDependOnKindAndCount) {
    const Annotation text = create_text_annotation(0, 50, 300);
    const Annotation censor = create_censure_annotation(0, 100, 100);
    AnnotationOverrides turned;
    turned.width = 100;
    turned.height = 50;
    turned.rotation = 90;
    const Annotation rect = create_shape_annotation(1, "rectangle", 100, 100, turned);
    const QString path = picture("sel.png", QSize(20, 20));
    const Annotation pic = create_image_annotation(0, 300, 300, path.toStdString(), 80, 40);
    // Its file doesn't exist, so it has no canvas item and the selection has nothing to put a box
    // around.
    const Annotation gone = create_image_annotation(0, 300, 400, "/nonexistent/x.png", 80, 40);
    ed().test_seam().annotations() = {text, censor, rect, pic, gone};
    ed().update_view();

    struct Case {
        const char* name;
        std::vector<const Annotation*> selected;
        std::size_t boxes, handles, rotation_handles;
        bool toolbar;
    };
    // A text can't be resized by handles, and a picture has the eight handles but can't be turned.
    // Of two selected annotations each keeps its box, while handles and toolbar go.
    const Case cases[] = {
        {"single text: dashed box only", {&text}, 1, 0, 0, true},
        {"censor box: handles and rotation handle", {&censor}, 1, 8, 1, true},
        {"turned rectangle", {&rect}, 1, 8, 1, true},
        {"picture: handles, no rotation handle", {&pic}, 1, 8, 0, true},
        {"two selected: boxes, no handles, no toolbar", {&text, &censor}, 2, 0, 0, false},
        {"picture without file: nothing", {&gone}, 0, 0, 0, false},
        {"identifier without annotation", {}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed().test_seam().selected_annot_ids().clear();
        for (const Annotation* a : c.selected)
            ed().test_seam().selected_annot_ids().push_back(a->id);
        // An empty list in a case stands for a selected id that no annotation has, not for an
        // empty selection.
        if (c.selected.empty())
            ed().test_seam().selected_annot_ids().push_back("no-such-id");
        ed().update_selection_box();
        EXPECT_EQ(canvas().items_with_tag("selection").size(), c.boxes);
        EXPECT_EQ(canvas().items_with_tag("resize_handle").size(), c.handles);
        EXPECT_EQ(canvas().items_with_tag("rotation_handle").size(), c.rotation_handles);
        EXPECT_EQ(ui().toolbar_visible, c.toolbar);
        // The box is hollow, so that it doesn't hide the annotation it surrounds.
        for (ItemId id : canvas().items_with_tag("selection")) {
            EXPECT_EQ(canvas().item_outline(id), "#00A8E8");
            EXPECT_EQ(canvas().item_fill(id), "");
        }
    }

    // Handles sit on the box of the drawn (turned) outline.
    select({&rect});
    // Taken from the drawn item and not from the annotation's fields, which still say 100 x 50 for
    // a shape standing 50 x 100.
    const auto box = canvas().bbox(QString::fromStdString("annot_" + rect.id));
    ASSERT_TRUE(box);
    const QRectF turned_extent = extent(canvas().coords(items_of(rect)[0]));
    // Inequalities, because the item's box also takes in the outline's width and is rounded
    // outward from the bare vertices.
    EXPECT_LE(box->x1, turned_extent.left());
    EXPECT_GE(box->y2, turned_extent.bottom());
    EXPECT_LT(box->x2 - box->x1, box->y2 - box->y1);  // upright
    const double xm = (box->x1 + box->x2) / 2.0, ym = (box->y1 + box->y2) / 2.0;
    // The corners and edge midpoints of the upright box, by compass name; the handles are not
    // turned along with the shape.
    const std::map<QString, QPointF> centres{
        {"nw", {double(box->x1), double(box->y1)}}, {"n", {xm, double(box->y1)}},
        {"ne", {double(box->x2), double(box->y1)}}, {"e", {double(box->x2), ym}},
        {"se", {double(box->x2), double(box->y2)}}, {"s", {xm, double(box->y2)}},
        {"sw", {double(box->x1), double(box->y2)}}, {"w", {double(box->x1), ym}}};
    for (const auto& [dir, centre] : centres) {
        const auto ids = canvas().items_with_tag("handle_" + dir);
        ASSERT_EQ(ids.size(), 1u) << dir.toStdString();
        // Each handle is a square of 12 canvas units with its centre on the box.
        expect_coords_near(canvas().coords(ids[0]), {centre.x() - 6, centre.y() - 6,
                                                     centre.x() + 6, centre.y() + 6});
        EXPECT_EQ(canvas().tags_of(ids[0]), (QStringList{"resize_handle", "handle_" + dir}));
        EXPECT_EQ(canvas().item_fill(ids[0]), "white");
    }
    const auto rot = canvas().items_with_tag("rotation_handle");
    ASSERT_EQ(rot.size(), 1u);
    // Centred over the box, 16 units across and with its middle 22 above the top edge: from 30
    // above to 14 above.
    expect_coords_near(canvas().coords(rot[0]), {xm - 8, box->y1 - 30.0, xm + 8, box->y1 - 14.0});

    // A redraw keeps the selection's decorations.
    ed().update_view();
    // Still 8 and not 16: a redraw has to take the old handles away before it puts new ones in
    // place.
    EXPECT_EQ(canvas().items_with_tag("resize_handle").size(), 8u);
}

// Covers when the toolbar is shown and where it stands. The gesture states are set by hand, one at
// a time, and each is reset before the next so that it is tested alone.
TEST_F(DrawingTest, ToolbarHiddenDuringGesturesAndClampedIntoTheView) {
    const Annotation shape = create_shape_annotation(0, "rectangle", 100, 300);
    ed().test_seam().annotations() = {shape};
    ed().update_view();
    select({&shape});
    ASSERT_TRUE(ui().toolbar_visible);
    // Centred, 8 px above the shape's rotation handle (which stands 22 px
    // above the box with radius 8): box (120, 320)-(220, 420) at scroll 0,
    // toolbar 200 x 40.
    const auto box = *canvas().bbox(QString::fromStdString("annot_" + shape.id));
    // For a box from x 120 to 220 the middle is 170, and half of the 200-wide toolbar brings its
    // left edge to 70. Vertically the handle's 30, the toolbar's 40 and a gap of 8 put it 78 above
    // the box.
    EXPECT_EQ(ui().toolbar_pos, QPoint(int(std::lround((box.x1 + box.x2) / 2.0 - 100)),
                                       box.y1 - 30 - 40 - 8));
    EXPECT_EQ(ui().toolbar.kind, FloatingToolbarState::Kind::Shape);
    EXPECT_EQ(ui().toolbar.thickness_text, "2");

    // A drag counts only when an item is held and has moved. The press without movement further
    // down leaves the toolbar up.
    ed().test_seam().drag_data().item = 1;
    ed().test_seam().drag_data().has_moved = true;
    ed().update_view();
    EXPECT_FALSE(ui().toolbar_visible);
    // Only the toolbar gives way during a drag; the handles stay on the shape.
    EXPECT_EQ(canvas().items_with_tag("resize_handle").size(), 8u);
    ed().test_seam().drag_data() = DragData{};
    ed().test_seam().resize_data().active = true;
    ed().update_selection_box();
    EXPECT_FALSE(ui().toolbar_visible);
    ed().test_seam().resize_data().active = false;
    ed().test_seam().rotation_data().active = true;
    ed().update_selection_box();
    EXPECT_FALSE(ui().toolbar_visible);
    ed().test_seam().rotation_data().active = false;
    ed().test_seam().drag_data().item = 1;  // pressed, not moved yet
    ed().update_selection_box();
    EXPECT_TRUE(ui().toolbar_visible);
    ed().test_seam().drag_data() = DragData{};

    // Six pages, the shape on the fifth (third row). At scroll 0 it lies
    // below the visible canvas: the toolbar is pushed up to the bottom inset.
    ASSERT_TRUE(h_->load_bytes(pages_pdf(6)));
    // Page indexes start at 0, so 4 is the fifth page.
    const Annotation low = create_shape_annotation(4, "rectangle", 100, 50);
    ed().test_seam().annotations() = {low};
    ed().test_seam().selected_annot_ids() = {low.id};
    ed().update_view();
    const int h = canvas().canvas_height();
    // The toolbar is placed relative to the visible part, so the expected positions hold only if
    // the view is still at the top.
    ASSERT_EQ(canvas().canvasy(0), 0);
    // The shape's own position would put the toolbar out of sight; the limit is the canvas height
    // less the toolbar's 40 and an inset of 5.
    EXPECT_EQ(ui().toolbar_pos.y(), h - 40 - 5);
    // Scrolled so the box's top is 20 px below the view's top: pushed down
    // to y = 5 (not -28).
    const auto low_box = *canvas().bbox(QString::fromStdString("annot_" + low.id));
    canvas().verticalScrollBar()->setValue(low_box.y1 - 20);
    // A scroll bar cuts a value to its range without saying so. This makes sure that the view
    // really stands where the next check assumes.
    ASSERT_EQ(canvas().canvasy(0), low_box.y1 - 20);
    ed().update_floating_toolbar();
    EXPECT_EQ(ui().toolbar_pos.y(), 5);
    // Scrolled so the box is well inside: 8 px above its rotation handle, in
    // window coordinates.
    canvas().verticalScrollBar()->setValue(low_box.y1 - 300);
    // The position is worked out afresh on request, without a redraw of the page.
    ed().update_floating_toolbar();
    EXPECT_EQ(ui().toolbar_pos.y(), 300 - 30 - 40 - 8);
    // A text has no rotation handle: its toolbar stands 8 px above its box.
    Annotation label = create_text_annotation(4, 100, 50);
    ed().test_seam().annotations() = {label};
    ed().test_seam().selected_annot_ids() = {label.id};
    ed().update_view();
    const auto label_box = *canvas().bbox(QString::fromStdString("annot_" + label.id));
    // The box is in canvas coordinates and the toolbar in window coordinates, so the scroll offset
    // is taken off.
    EXPECT_EQ(ui().toolbar_pos.y(), label_box.y1 - int(canvas().canvasy(0)) - 40 - 8);

    // Deleting the only selected annotation takes the toolbar down.
    ed().test_seam().annotations().clear();
    // The selection is emptied along with the list, so that no id is left pointing at a deleted
    // annotation.
    ed().test_seam().selected_annot_ids().clear();
    ed().update_view();
    EXPECT_FALSE(ui().toolbar_visible);
}

// Tries the placement rule on plain numbers, without a canvas. The box is first brought into the
// window by subtracting the scroll origin, then the toolbar is centred above it and kept 5 pixels
// inside each edge.
TEST(ToolbarPlacement, ClampsIntoTheVisibleCanvas) {
    struct Case {
        const char* name;
        BBox box;
        double ox, oy;
        std::pair<int, int> expected;
    };
    // Toolbar 200 x 40 over a 1000 x 600 canvas.
    const Case cases[] = {
        {"centred 8 px above", {400, 300, 500, 400}, 0, 0, {350, 252}},
        {"scroll origin subtracted", {400, 1300, 500, 1400}, 100, 1000, {250, 252}},
        {"box top 20 px below the top: y = 5, not -28", {400, 20, 500, 80}, 0, 0, {350, 5}},
        {"below the visible canvas", {400, 2000, 500, 2100}, 0, 0, {350, 600 - 40 - 5}},
        {"left edge", {0, 300, 40, 400}, 0, 0, {5, 252}},
        {"right edge", {980, 300, 1200, 400}, 0, 0, {1000 - 200 - 5, 252}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First case: 450 - 100 = 350 across and 300 - 40 - 8 = 252 down. At the left edge 20 -
        // 100 = -80 becomes 5; at the right edge 1090 - 100 = 990 becomes 795. Below the canvas,
        // 1952 becomes 555.
        EXPECT_EQ(place_floating_toolbar(c.box, c.ox, c.oy, 200, 40, 1000, 600), c.expected);
    }
}

// The state is computed from the annotation alone, with no window or document, so one call per
// kind is enough.
TEST(ToolbarState, FollowsTheAnnotationKind) {
    AnnotationOverrides unknown_font;
    unknown_font.font = "zapf";
    const Annotation text = create_text_annotation(0, 0, 0, unknown_font);
    FloatingToolbarState s = compute_toolbar_state(text);
    EXPECT_EQ(s.kind, FloatingToolbarState::Kind::Text);
    EXPECT_TRUE(s.color_enabled);
    EXPECT_EQ(s.color, "#FF0000");
    // A font code that isn't known falls back to the label "Arial" and is not shown as it is.
    EXPECT_EQ(s.font_label, "Arial");
    EXPECT_EQ(s.size_text, "24");

    s = compute_toolbar_state(create_censure_annotation(0));
    // A censor box is handled as a shape: filled, black and without an outline, with all the shape
    // controls open to change.
    EXPECT_EQ(s.kind, FloatingToolbarState::Kind::Shape);
    EXPECT_EQ(s.thickness_text, "0");
    EXPECT_TRUE(s.thickness_enabled);
    EXPECT_TRUE(s.filled_enabled);
    EXPECT_EQ(s.filled_checked, true);
    EXPECT_EQ(s.color, "#000000");

    // The picture's file is never created here; the state doesn't need it.
    s = compute_toolbar_state(create_image_annotation(0, 0, 0, "x.png"));
    EXPECT_EQ(s.kind, FloatingToolbarState::Kind::Picture);
    EXPECT_FALSE(s.color_enabled);
    EXPECT_EQ(s.color, "transparent");
    // A picture has no thickness, so the field shows a picture sign and is locked.
    EXPECT_EQ(s.thickness_text, QString::fromUtf8("🖼"));
    EXPECT_FALSE(s.thickness_enabled);
    EXPECT_FALSE(s.filled_enabled);
    // Unset, which differs from false: a picture has no fill choice at all, while a hollow shape
    // has one that is off.
    EXPECT_FALSE(s.filled_checked.has_value());
}

TEST(PanelState, FollowsDocumentAndSelection) {
    const Annotation text = create_text_annotation(0);
    const Annotation censor = create_censure_annotation(0);
    const Annotation circle = create_shape_annotation(0, "circle");
    const Annotation pic = create_image_annotation(0, 0, 0, "p.png", 133.6, 80.2);
    Annotation pic_no_size = create_image_annotation(0, 0, 0, "p.png");
    // Removes the size altogether, to reach the fallback of 100 x 100 that the panel shows for it.
    pic_no_size.width.reset();
    pic_no_size.height.reset();
    const AnnotationList list{text, censor, circle, pic, pic_no_size};
    using G = PanelState::Group;

    struct Case {
        const char* name;
        Selection sel;
        bool has_doc;
        double zoom;
        PanelState want;
    };
    // Each expected state starts from the defaults and names only what differs. Fields a case
    // leaves out are compared as well, so it also proves that they keep their default.
    auto state = [](auto&& fill) {
        PanelState s;
        fill(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"no document, zoom 1.5", {}, false, 1.5, state([](PanelState& s) {
             s.zoom_text = "150%";
         })},
        {"document, nothing selected: groups kept, all disabled", {}, true, 1.0 - 0.15 - 0.15 - 0.15,
         state([](PanelState& s) {
             // Three steps of 0.15 down from 1 leave a double slightly below 0.55. The percentage
             // is truncated, so it reads 54 and not 55.
             s.zoom_text = "54%";
             s.has_document = true;
         })},
        {"single text", {text.id}, true, 1, state([&](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             s.color_enabled = true;
             s.color_fill = "#FF0000";
             s.group = G::Text;
             s.font_enabled = true;
             s.font_label = "Arial";
             s.size_text = "24";
             // With a text selected, the shape controls are marked to be left as they stand; a
             // selected shape or picture does the same for the text controls.
             s.touch_shape_group = false;
         })},
        {"single censor box: thickness 0, ticked", {censor.id}, true, 1, state([&](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             s.color_enabled = true;
             s.color_fill = "#000000";
             s.group = G::Shape;
             s.thickness_enabled = true;
             s.filled_enabled = true;
             s.filled_checked = true;
             s.thickness_text = "0";
             s.touch_text_group = false;
         })},
        {"unfilled circle", {circle.id}, true, 1, state([&](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             s.color_enabled = true;
             s.color_fill = "#0000FF";
             s.group = G::Shape;
             s.thickness_enabled = true;
             s.filled_enabled = true;
             // Set to false explicitly: an unfilled shape must untick the box, which is not the
             // same as leaving the tick unset.
             s.filled_checked = false;
             s.thickness_text = "2";
             s.touch_text_group = false;
         })},
        {"picture 133.6 x 80.2", {pic.id}, true, 1, state([&](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             s.group = G::Shape;
             // For a picture the thickness field shows its size, cut to whole numbers: 133.6 x
             // 80.2 reads 133×80. The colour, thickness and fill controls keep their defaults.
             s.thickness_text = QString::fromUtf8("133×80");
             s.touch_text_group = false;
         })},
        {"picture without size: 100 x 100", {pic_no_size.id}, true, 1, state([&](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             s.group = G::Shape;
             s.thickness_text = QString::fromUtf8("100×100");
             s.touch_text_group = false;
         })},
        {"two selected", {text.id, censor.id}, true, 1, state([](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             // With several selected, neither group applies and only deleting is on offer.
             s.group = G::None;
         })},
        {"one identifier not in the list: like several", {"gone"}, true, 1,
         state([](PanelState& s) {
             s.zoom_text = "100%";
             s.has_document = true;
             s.delete_enabled = true;
             s.group = G::None;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelState got = compute_panel_state(c.has_doc, c.zoom, list, c.sel);
        // Compared field by field, so that a failure names the field that differs as well as the
        // case.
        EXPECT_EQ(got.zoom_text, c.want.zoom_text);
        EXPECT_EQ(got.has_document, c.want.has_document);
        EXPECT_EQ(got.delete_enabled, c.want.delete_enabled);
        EXPECT_EQ(got.color_enabled, c.want.color_enabled);
        EXPECT_EQ(got.color_fill, c.want.color_fill);
        EXPECT_EQ(got.group, c.want.group);
        EXPECT_EQ(got.font_enabled, c.want.font_enabled);
        EXPECT_EQ(got.font_label, c.want.font_label);
        EXPECT_EQ(got.size_text, c.want.size_text);
        EXPECT_EQ(got.thickness_enabled, c.want.thickness_enabled);
        EXPECT_EQ(got.filled_enabled, c.want.filled_enabled);
        EXPECT_EQ(got.filled_checked, c.want.filled_checked);
        EXPECT_EQ(got.thickness_text, c.want.thickness_text);
        EXPECT_EQ(got.touch_text_group, c.want.touch_text_group);
        EXPECT_EQ(got.touch_shape_group, c.want.touch_shape_group);
    }
}

// The rules themselves are covered by the test above; this one checks that the Editor passes its
// own document, annotations and selection on and that the result arrives at the UI. No redraw is
// needed for that.
TEST_F(DrawingTest, UpdateUiStateReachesThePanel) {
    const Annotation pic = create_image_annotation(0, 0, 0, "p.png", 133.6, 80.2);
    ed().test_seam().annotations() = {pic};
    ed().test_seam().selected_annot_ids() = {pic.id};
    ed().update_ui_state();
    EXPECT_EQ(ui().panel.thickness_text, QString::fromUtf8("133×80"));
    EXPECT_FALSE(ui().panel.color_enabled);
    EXPECT_TRUE(ui().panel.has_document);
}

}  // namespace
}  // namespace korvane::test
