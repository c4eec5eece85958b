// Pointer gestures driven by real mouse events on the canvas viewport:
// selecting, moving, resizing, rotating and the inline text editor.
#include "editor/editor.h"
#include "support/temp_home.h"

#include "resources/preferences.h"
#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing::EditorHarness;

// Sends mouse events to the canvas viewport of a whole Editor and checks what they do to the
// annotations, the selection, the undo history, the toolbar and the drawn items. A test installs
// its objects with set_list, which also empties the history, then finds its target with win or
// centre_of and plays press, drag_to and release. Annotations are kept in page units, events in
// window pixels, and the zoom lies between the two. Derived fixtures raise the zoom to 1.5, add
// points on a circle for rotation, or prepare a text for the inline editor.
QByteArray two_small_pages() {
    test::FixturePage p;
    p.media = {0, 0, 300, 400};
    p.lines = {{30, 370, 12, "Small page"}};
    return test::make_pdf({p, p});
}

// Position and size are page units: a width of 100 covers 150 window pixels at zoom 1.5. The tests
// press inside these shapes, so the interior is filled.
Annotation filled_rect(int page, double x, double y, double w, double h) {
    AnnotationOverrides o;
    o.width = w;
    o.height = h;
    o.filled = true;
    return create_shape_annotation(page, "rectangle", x, y, o);
}

class PointerTest : public ::testing::Test {
protected:
    // SetUp builds the harness from this zoom, so a derived fixture has to choose it in its
    // constructor. The default value leaves PointerTest constructible without arguments, as TEST_F
    // requires.
    explicit PointerTest(double zoom = 1.0) : zoom_(zoom) {}

    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // At zoom 1.5 a page of 300 x 400 units is 450 x 600 pixels, so two of them side by side
        // take 900 of the 1200 pixels before any margin.
        h_ = std::make_unique<EditorHarness>(zoom_, 50, QSize(1200, 900));
        ASSERT_TRUE(h_->load_bytes(two_small_pages()));
        // Both pages in view: the events below land on visible canvas.
        ASSERT_LT(ed().page_view().page_positions().at(1).x + ed().page_view().page_positions().at(1).width,
                  h_->canvas->canvas_width());
    }
    void TearDown() override {
        h_.reset();
    }

    Editor& ed() { return *h_->editor; }
    testing::FakeEditorUi& ui() { return h_->ui; }
    Canvas& canvas() { return *h_->canvas; }
    QWidget* viewport() { return h_->canvas->viewport(); }

    // Writes the state straight through the test seam, past the editing commands. With the history
    // emptied and the modified flag cleared, a test can count snapshots from zero. The view is
    // updated last, because box_of and centre_of read drawn canvas items and would otherwise find
    // those of the former list.
    void set_list(AnnotationList list, Selection selection = {}) {
        ed().test_seam().annotations() = std::move(list);
        ed().test_seam().selected_annot_ids() = std::move(selection);
        ed().test_seam().history().clear();
        ed().set_document_modified(false);
        ed().update_view();
    }
    // An unknown id records a failure and yields an empty record, so the caller never follows a
    // null pointer.
    const Annotation& annot(const std::string& id) {
        const Annotation* a = find_annotation(ed().annotations(), id);
        EXPECT_NE(a, nullptr);
        static const Annotation none;
        return a ? *a : none;
    }
    // Counts the undo steps taken since the last set_list, less those already undone.
    std::size_t snapshots() { return ed().history().undo_stack().size(); }

    // Window position of a canvas point (rounded to whole pixels).
    QPoint win_from_canvas(double cx, double cy) {
        // canvasx(0) and canvasy(0) give the canvas point at the viewport's top left corner;
        // subtracting them keeps the result right when the canvas is scrolled.
        return QPoint(qRound(cx - canvas().canvasx(0)), qRound(cy - canvas().canvasy(0)));
    }
    // Scales page units by the zoom and adds the page's place on the canvas. At zoom 1.5, x = 70
    // lies 105 pixels right of the page's left edge.
    QPoint win(int page, double x, double y) {
        const PagePlacement& pl = ed().page_view().page_positions().at(page);
        return win_from_canvas(pl.x + x * ed().zoom_level(), pl.y + y * ed().zoom_level());
    }
    std::optional<BBox> box_of(const QString& tag) { return canvas().bbox(tag); }
    // Takes an annotation id and adds the "annot_" prefix, while the QString overload takes a
    // complete tag. The argument's type alone picks between them, so an id passed as a QString
    // would be looked up without its prefix.
    std::optional<BBox> box_of(const std::string& id) {
        return canvas().bbox(QStringLiteral("annot_") + QString::fromStdString(id));
    }
    QPoint centre_of(const BBox& b) {
        return win_from_canvas((b.x1 + b.x2) / 2.0, (b.y1 + b.y2) / 2.0);
    }
    // A tag that is not drawn fails the test but still returns the point (0, 0), so the steps that
    // follow run on with that point.
    QPoint centre_of(const QString& tag) {
        const auto b = box_of(tag);
        EXPECT_TRUE(b.has_value()) << tag.toStdString();
        return b ? centre_of(*b) : QPoint();
    }

    void press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mousePress(viewport(), Qt::LeftButton, m, p);
    }
    void drag_to(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // QTest::mouseMove takes neither held buttons nor modifiers, so the event is built by
        // hand. A move has no button of its own, hence NoButton, while the held left button goes
        // into the second argument. sendEvent returns once the event is handled, so results can be
        // checked at once.
        QMouseEvent ev(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)),
                       Qt::NoButton, Qt::LeftButton, m);
        QApplication::sendEvent(viewport(), &ev);
    }
    void release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mouseRelease(viewport(), Qt::LeftButton, m, p);
    }
    void click(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        press(p, m);
        release(p, m);
    }
    // What the window system delivers for a double click: press, release,
    // double click, release.
    void double_click(QPoint p) {
        click(p);
        QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, p);
        release(p);
    }

    double zoom_;
    // Members are destroyed in reverse order, so the temporary HOME must stay declared before the
    // harness and outlive it.
    testing::TempHome home_;
    std::unique_ptr<EditorHarness> h_;
};

class ZoomedPointerTest : public PointerTest {
protected:
    // At zoom 1 pixels and page units have the same numbers, which would hide a missing
    // conversion; at 1.5 a move of 3 pixels must give 2 units.
    ZoomedPointerTest() : PointerTest(1.5) {}
};

// ---- Selecting --------------------------------------------------------------

TEST_F(PointerTest, ClickSelectsWithOneSnapshotAndUndoGivesTheSameList) {
    Annotation a = filled_rect(0, 50, 50, 80, 60), t = create_text_annotation(1, 40, 40);
    set_list({a, t});
    const AnnotationList list = ed().annotations();
    const int titles = ui().title_updates;

    // The point is the middle of the rectangle: 50 + 80 / 2 = 90 and 50 + 60 / 2 = 80.
    click(win(0, 90, 80));
    EXPECT_EQ(ed().selected_annot_ids(), Selection{a.id});
    // Selecting counts as an undoable step of its own and marks the document modified, although no
    // annotation changes.
    EXPECT_EQ(snapshots(), 1u);
    EXPECT_TRUE(ed().document_modified());
    EXPECT_GT(ui().title_updates, titles);
    EXPECT_EQ(ed().annotations(), list);  // nothing moved
    // The release has to clear the drag record that the press filled, or a later motion could go
    // on with a finished gesture.
    EXPECT_FALSE(ed().gestures().drag_data().item.has_value());
    EXPECT_FALSE(ed().gestures().drag_data().has_moved);
    EXPECT_TRUE(ui().toolbar_visible);
    EXPECT_TRUE(box_of(QStringLiteral("handle_se")).has_value());

    // The snapshot holds the state before the click, selection included, so undoing it empties the
    // selection and leaves the list equal.
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ed().annotations(), list);
    EXPECT_TRUE(ed().selected_annot_ids().empty());
}

TEST_F(PointerTest, ProbeReachesTenPixelsAroundAnItem) {
    Annotation a = filled_rect(0, 50, 50, 80, 60);
    set_list({a}, {a.id});
    const BBox b = *box_of(a.id);
    // Beside the right edge, away from the handles' rows.
    const double y = b.y1 + 15;

    // 14 pixels away: the selection empties without a snapshot.
    click(win_from_canvas(b.x2 + 14, y));
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_EQ(snapshots(), 0u);
    EXPECT_FALSE(ed().document_modified());
    EXPECT_FALSE(ui().toolbar_visible);
    EXPECT_TRUE(canvas().items_with_tag(QStringLiteral("selection")).empty());

    // 8 pixels away: selected.
    click(win_from_canvas(b.x2 + 8, y));
    EXPECT_EQ(ed().selected_annot_ids(), Selection{a.id});
    EXPECT_EQ(snapshots(), 1u);
}

TEST_F(PointerTest, ShiftClickTogglesPlainClickSelectsAlone) {
    Annotation a = filled_rect(0, 20, 20, 40, 40), b = filled_rect(0, 120, 20, 40, 40),
               c = filled_rect(0, 220, 20, 40, 40);
    set_list({a, b, c});
    const QPoint pa = win(0, 40, 40), pb = win(0, 140, 40), pc = win(0, 240, 40);
    struct Step {
        QPoint at;
        Qt::KeyboardModifiers mods;
        Selection expected;
    } steps[] = {
        {pa, Qt::NoModifier, {a.id}},
        {pb, Qt::ShiftModifier, {a.id, b.id}},
        {pc, Qt::ShiftModifier, {a.id, b.id, c.id}},
        {pa, Qt::ShiftModifier, {b.id, c.id}},
        {pa, Qt::ShiftModifier, {b.id, c.id, a.id}},
        {pc, Qt::NoModifier, {c.id}},
    };
    // Serves as the step's index in the trace and as the expected snapshot count. Each of these
    // clicks adds exactly one snapshot, also the Shift-click that takes an object out.
    std::size_t n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n);
        click(s.at, s.mods);
        EXPECT_EQ(ed().selected_annot_ids(), s.expected);
        EXPECT_EQ(snapshots(), ++n);
    }
    // Several selected: dashed boxes for each, no handles.
    click(pa, Qt::ShiftModifier);
    EXPECT_EQ(canvas().items_with_tag(QStringLiteral("selection")).size(), 2u);
    EXPECT_TRUE(canvas().items_with_tag(QStringLiteral("resize_handle")).empty());
    EXPECT_FALSE(ui().toolbar_visible);
}

TEST_F(PointerTest, ShiftPressThatDeselectsStillDragsTheOthers) {
    Annotation a = filled_rect(0, 20, 20, 40, 40), b = filled_rect(0, 120, 20, 40, 40),
               c = filled_rect(1, 20, 120, 40, 40);
    set_list({a, b, c}, {a.id, b.id, c.id});
    const QPoint p = win(0, 40, 40);
    // The press lands on a and takes it out of the selection, yet it also starts a drag of what
    // stays selected. Its single snapshot covers both the deselection and the move.
    press(p, Qt::ShiftModifier);
    EXPECT_EQ(ed().selected_annot_ids(), (Selection{b.id, c.id}));
    // At zoom 1 the offset is also (10, 20) page units: b goes from (120, 20) to (130, 40), and c,
    // on the other page, from (20, 120) to (30, 140).
    drag_to(p + QPoint(10, 20), Qt::ShiftModifier);
    release(p + QPoint(10, 20), Qt::ShiftModifier);
    EXPECT_EQ(annot(a.id).x, 20);
    EXPECT_EQ(annot(b.id).x, 130);
    EXPECT_EQ(annot(b.id).y, 40);
    EXPECT_EQ(annot(c.id).x, 30);
    EXPECT_EQ(annot(c.id).y, 140);
    EXPECT_EQ(snapshots(), 1u);
}

// ---- Moving -------------------------------------------------------------------

// The multi-object drag as a user does it: click one, Shift-press another
// (which joins the selection) and drag.
TEST_F(ZoomedPointerTest, DragMovesObjectsOnTwoPagesByTheSamePageUnits) {
    Annotation a = filled_rect(0, 40, 60, 60, 40), b = create_shape_annotation(1, "circle", 100, 200);
    b.filled = true;
    set_list({a, b});
    const QPoint pa = win(0, 70, 80), pb = win(1, 150, 250);
    click(pa);
    ASSERT_EQ(snapshots(), 1u);

    // This press adds b to the selection and begins the drag in one go. It takes the second
    // snapshot, and the motions that follow add none.
    press(pb, Qt::ShiftModifier);
    ASSERT_EQ(ed().selected_annot_ids(), (Selection{a.id, b.id}));
    EXPECT_EQ(snapshots(), 2u);
    EXPECT_TRUE(ui().toolbar_visible == false);  // two selected: no toolbar

    // First motion: 3 pixels are 2 page units at zoom 1.5; no jump.
    drag_to(pb + QPoint(3, 0), Qt::ShiftModifier);
    EXPECT_TRUE(ed().gestures().drag_data().has_moved);
    EXPECT_DOUBLE_EQ(*annot(a.id).x, 42);
    EXPECT_DOUBLE_EQ(*annot(a.id).y, 60);
    EXPECT_DOUBLE_EQ(*annot(b.id).x, 102);
    EXPECT_DOUBLE_EQ(*annot(b.id).y, 200);

    // Each motion counts from the press point, not from the last motion.
    drag_to(pb + QPoint(20, 10), Qt::ShiftModifier);
    // Only this last offset counts: (-45, 30) pixels are (-30, 20) units. Summing the three
    // motions would give (-22, 40) pixels instead.
    drag_to(pb + QPoint(-45, 30), Qt::ShiftModifier);
    release(pb + QPoint(-45, 30), Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(*annot(a.id).x, 40 - 30);
    EXPECT_DOUBLE_EQ(*annot(a.id).y, 60 + 20);
    EXPECT_DOUBLE_EQ(*annot(b.id).x, 100 - 30);
    EXPECT_DOUBLE_EQ(*annot(b.id).y, 200 + 20);
    EXPECT_EQ(annot(a.id).page, 0);
    EXPECT_EQ(annot(b.id).page, 1);
    EXPECT_EQ(snapshots(), 2u);  // one for the whole gesture
    EXPECT_FALSE(ed().gestures().drag_data().item.has_value());
    EXPECT_FALSE(ed().gestures().drag_data().has_moved);

    // One undo takes back the whole drag.
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(annot(a.id), a);
    EXPECT_EQ(annot(b.id), b);
}

TEST_F(ZoomedPointerTest, GrabbedPointStaysUnderThePointer) {
    // For these shapes the corner of the drawn box need not be the record's x and y. A 100 x 40
    // rectangle turned 45 degrees, for one, has a box about 99 units wide and high. A drag that
    // mixed up the two corners would make the shape jump.
    Annotation tri = create_shape_annotation(0, "triangle", 60, 60);
    tri.filled = true;
    Annotation turned = filled_rect(1, 60, 80, 100, 40);
    turned.rotation = 45;
    struct Case {
        const char* name;
        Annotation a;
    } cases[] = {{"triangle", tri}, {"rectangle turned 45 degrees", turned}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_list({c.a});
        const BBox before = *box_of(c.a.id);
        const QPoint p = centre_of(before);
        press(p);
        ASSERT_EQ(ed().selected_annot_ids(), Selection{c.a.id});
        // A tiny first motion shows up a jump at once: x may grow by 1 / 1.5, about 0.67 units,
        // and by no more.
        drag_to(p + QPoint(1, 2));
        EXPECT_DOUBLE_EQ(*annot(c.a.id).x, *c.a.x + 1 / 1.5);
        EXPECT_DOUBLE_EQ(*annot(c.a.id).y, *c.a.y + 2 / 1.5);
        drag_to(p + QPoint(31, -17));
        const BBox after = *box_of(c.a.id);
        // The drawn outline follows the pointer to the pixel (whole-pixel
        // boxes round each edge on its own).
        EXPECT_NEAR(after.x1 - before.x1, 31, 1);
        EXPECT_NEAR(after.y1 - before.y1, -17, 1);
        EXPECT_NEAR(after.x2 - before.x2, 31, 1);
        release(p + QPoint(31, -17));
        EXPECT_EQ(annot(c.a.id).rotation, c.a.rotation);
    }
}

TEST_F(PointerTest, ToolbarIsHiddenWhileMovingAndBackAboveTheNewPlace) {
    Annotation a = filled_rect(0, 50, 100, 80, 40);
    set_list({a});
    const QPoint p = win(0, 90, 120);
    press(p);
    EXPECT_TRUE(ui().toolbar_visible);  // a press that selects shows it
    // Kept from the press, before any motion, as the base for the final check. At zoom 1 the
    // toolbar has to shift by exactly the pointer's offset.
    const QPoint first = ui().toolbar_pos;
    drag_to(p + QPoint(0, 5));
    EXPECT_FALSE(ui().toolbar_visible);
    drag_to(p + QPoint(40, 60));
    EXPECT_FALSE(ui().toolbar_visible);
    release(p + QPoint(40, 60));
    EXPECT_TRUE(ui().toolbar_visible);
    EXPECT_EQ(ui().toolbar_pos, first + QPoint(40, 60));
}

// ---- Resizing -----------------------------------------------------------------

TEST_F(ZoomedPointerTest, ResizeHandlesFollowTheEdgeRules) {
    // Each case starts from a rectangle at (50, 50) of 100 x 60 units. The side opposite the
    // handle stays put and no side goes below 10 units. For nw with (-15, 300) pixels, the left
    // edge moves 10 units out, giving x 40 and width 110. The top would move 200 units down, but
    // the bottom stays at 110, so the height stops at 10 and y at 100.
    struct Case {
        const char* handle;
        QPoint move;  // window pixels; 1.5 pixels a page unit
        double x, y, w, h;
    } cases[] = {
        {"e", {-225, 0}, 50, 50, 10, 60},     // 150 units left: the minimum
        {"w", {225, 0}, 140, 50, 10, 60},     // 150 units right: x moves 90
        {"e", {30, 7}, 50, 50, 120, 60},      // e leaves the height
        {"w", {-30, 0}, 30, 50, 120, 60},
        {"n", {9, 15}, 50, 60, 100, 50},      // n leaves the width
        {"s", {0, -150}, 50, 50, 100, 10},
        {"se", {15, 30}, 50, 50, 110, 80},
        {"nw", {-15, 300}, 40, 100, 110, 10},
        {"ne", {300, -30}, 50, 30, 300, 80},
        {"sw", {150, -300}, 140, 50, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        Annotation a = filled_rect(0, 50, 50, 100, 60);
        set_list({a}, {a.id});
        ed().update_selection_box();
        const QString tag = QStringLiteral("handle_%1").arg(c.handle);
        const QPoint p = centre_of(tag);
        press(p);
        ASSERT_TRUE(ed().gestures().resize_data().active);
        EXPECT_EQ(ed().gestures().resize_data().handle, tags::resize_handle(c.handle));
        // The snapshot is taken at the press, before the size changes, so the whole resize is a
        // single undo step.
        EXPECT_EQ(snapshots(), 1u);
        EXPECT_TRUE(ui().toolbar_visible);  // nothing redrawn at the press
        // A motion on the way must not affect the outcome, because each size is worked out from
        // the press. For w with 225 pixels this one moves the edge 50 units, to x 100 and width
        // 50; the full offset then gives x 140 and width 10, counted from the original rectangle.
        drag_to(p + c.move / 3);
        EXPECT_FALSE(ui().toolbar_visible);
        drag_to(p + c.move);
        const Annotation& r = annot(a.id);
        EXPECT_DOUBLE_EQ(*r.x, c.x);
        EXPECT_DOUBLE_EQ(*r.y, c.y);
        EXPECT_DOUBLE_EQ(*r.width, c.w);
        EXPECT_DOUBLE_EQ(*r.height, c.h);
        release(p + c.move);
        EXPECT_FALSE(ed().gestures().resize_data().active);
        EXPECT_TRUE(ui().toolbar_visible);
        EXPECT_EQ(ed().selected_annot_ids(), Selection{a.id});
        EXPECT_EQ(snapshots(), 1u);
    }
}

TEST_F(ZoomedPointerTest, ResizeLiftsSmallSidesAndDropsSize) {
    // A censor box 6 units high gets 10 at the first motion on its south
    // handle, however small the motion.
    AnnotationOverrides six;
    six.height = 6;
    Annotation censor = create_censure_annotation(0, 40, 40, six);
    set_list({censor}, {censor.id});
    QPoint p = centre_of(QStringLiteral("handle_s"));
    press(p);
    // One pixel is two thirds of a unit, so the height would be about 6.67 and is raised to 10.
    // The south handle leaves the top edge and the width alone.
    drag_to(p + QPoint(0, 1));
    EXPECT_DOUBLE_EQ(*annot(censor.id).height, 10);
    EXPECT_DOUBLE_EQ(*annot(censor.id).width, 150);
    EXPECT_DOUBLE_EQ(*annot(censor.id).y, 40);
    release(p + QPoint(0, 1));

    // A record sized by `size` alone: the resize starts from it and removes it.
    Annotation sized = create_shape_annotation(0, "circle", 30, 30);
    // With width and height removed, `size` is the only measure left in the record.
    sized.width.reset();
    sized.height.reset();
    sized.size = 30;
    set_list({sized}, {sized.id});
    p = centre_of(QStringLiteral("handle_se"));
    press(p);
    EXPECT_DOUBLE_EQ(ed().gestures().resize_data().orig_w, 30);
    // The offset is (10, 20) units, so the 30 x 30 circle becomes 40 x 50. One `size` could not
    // hold two different sides, so width and height take over.
    drag_to(p + QPoint(15, 30));
    const Annotation& r = annot(sized.id);
    EXPECT_FALSE(r.size.has_value());
    EXPECT_DOUBLE_EQ(*r.width, 40);
    EXPECT_DOUBLE_EQ(*r.height, 50);
    release(p + QPoint(15, 30));

    // Pictures have handles too (but no rotation handle).
    QTemporaryDir dir;
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    // The file has to exist before the annotation that names it is drawn, and its folder lives
    // until the test ends.
    ASSERT_TRUE(img.save(dir.filePath("p.png")));
    Annotation pic = create_image_annotation(1, 20, 20, dir.filePath("p.png").toStdString(), 60, 60);
    set_list({pic}, {pic.id});
    EXPECT_TRUE(canvas().items_with_tag(QStringLiteral("rotation_handle")).empty());
    p = centre_of(QStringLiteral("handle_w"));
    press(p);
    // 30 pixels are 20 units: x goes from 20 to 0 and the width from 60 to 80, so the right edge
    // stays at 80.
    drag_to(p + QPoint(-30, 0));
    EXPECT_DOUBLE_EQ(*annot(pic.id).x, 0);
    EXPECT_DOUBLE_EQ(*annot(pic.id).width, 80);
    release(p + QPoint(-30, 0));
}

// ---- Rotating -----------------------------------------------------------------

class RotationTest : public PointerTest {
protected:
    // Window point at the angle (atan2 convention, y down) and radius r about
    // the centre of box.
    QPoint around(const BBox& box, double degrees, double r) {
        // With y pointing down, growing angles turn clockwise on screen: 0 is right of the centre,
        // 90 below it and -90 above, where the sine of -1 gives cy - r.
        const double a = degrees * std::numbers::pi / 180;
        const double cx = (box.x1 + box.x2) / 2.0, cy = (box.y1 + box.y2) / 2.0;
        return win_from_canvas(cx + r * std::cos(a), cy + r * std::sin(a));
    }
};

TEST_F(RotationTest, HandleTurnsTheShapeByThePointersAngle) {
    // The result is the start rotation plus the pointer's angle less the angle at the press,
    // brought into 0 to 360. From a press at -90, ending at -120 gives -30, hence 330. Starting at
    // 300, the angles -45, 0 and 45 give 345, then 390 less 360 = 30, then 75.
    struct Case {
        const char* name;
        double start_rotation;
        std::vector<double> path;  // pointer angles after the press, degrees
        double expected;
    } cases[] = {
        {"quarter turn clockwise", 0, {-60, -20, 0}, 90},
        {"30 degrees anticlockwise from 0", 0, {-100, -120}, 330},
        {"past a full turn", 300, {-45, 0, 45}, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Annotation sq = filled_rect(0, 100, 100, 100, 100);
        sq.rotation = c.start_rotation;
        set_list({sq}, {sq.id});
        // Measured once, before the press, and used for all the motions: the drawn box of a square
        // grows as it turns, but its centre stays where it is.
        const BBox box = *box_of(sq.id);
        const QPoint handle = centre_of(QStringLiteral("rotation_handle"));
        press(handle);
        ASSERT_TRUE(ed().gestures().rotation_data().active);
        EXPECT_EQ(snapshots(), 1u);
        // This holds for the case that starts at 300 degrees too, so the handle does not turn with
        // the shape.
        EXPECT_TRUE(ui().toolbar_visible);  // nothing redrawn at the press
        // The handle stands straight above the centre: -90 degrees.
        EXPECT_NEAR(ed().gestures().rotation_data().start_angle, -90, 0.5);
        // Keeps the pointer at the handle's own distance from the centre, so the motions differ
        // only in angle. Points are rounded to whole pixels, which is why the final angle is
        // compared with a tolerance.
        const double r = std::hypot(handle.x() - centre_of(box).x(), handle.y() - centre_of(box).y());
        for (double deg : c.path) {
            drag_to(around(box, deg, r));
            EXPECT_FALSE(ui().toolbar_visible);
            const double rot = *annot(sq.id).rotation;
            EXPECT_GE(rot, 0);
            EXPECT_LT(rot, 360);
        }
        EXPECT_NEAR(*annot(sq.id).rotation, c.expected, 1.0);
        release(around(box, c.path.back(), r));
        EXPECT_FALSE(ed().gestures().rotation_data().active);
        EXPECT_TRUE(ui().toolbar_visible);
        EXPECT_EQ(ed().selected_annot_ids(), Selection{sq.id});
        EXPECT_EQ(snapshots(), 1u);
        // Only the angle changed.
        Annotation expected = sq;
        // Taking over the measured angle lets the whole record be compared, so a change to
        // position, size or any other field fails.
        expected.rotation = annot(sq.id).rotation;
        EXPECT_EQ(annot(sq.id), expected);
    }
}

// ---- Inline text editor ---------------------------------------------------------

class InlineEditorTest : public ZoomedPointerTest {
protected:
    void SetUp() override {
        // The base has to run first: set_list needs the harness and the loaded pages.
        ZoomedPointerTest::SetUp();
        text_ = create_text_annotation(0, 40, 60);
        text_.text = "Bonjour le monde";
        text_.color = "#00AA00";
        shape_ = filled_rect(1, 40, 60, 50, 50);
        set_list({text_, shape_});
    }
    // Looked up anew at each call, because saving another text can change the drawn box.
    QPoint text_point() { return centre_of(*box_of(text_.id)); }
    QLineEdit* open_editor() {
        // The first click of the sequence selects the text, and the double click then opens the
        // editor on it. The result is null when nothing opened.
        double_click(text_point());
        return ed().gestures().inline_editor();
    }
    ItemId text_item() {
        // A redraw gives the text a new item, so comparing this id before and after an action
        // tells whether the text was redrawn. When the text is not drawn, the answer is -1.
        const auto items = canvas().items_with_tag(QStringLiteral("annot_") +
                                                   QString::fromStdString(text_.id));
        return items.empty() ? -1 : items.front();
    }
    std::size_t edit_windows() {
        return canvas().items_with_tag(QStringLiteral("edit_window")).size();
    }

    Annotation text_;
    Annotation shape_;
};

TEST_F(InlineEditorTest, DoubleClickOpensTheEditorOverTheTextWithAllSelected) {
    // Read before the editor opens, so that the editor's window can be compared with the place
    // where the text itself was drawn.
    const std::vector<double> anchor = canvas().coords(text_item());
    QLineEdit* entry = open_editor();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ed().selected_annot_ids(), Selection{text_.id});
    EXPECT_EQ(snapshots(), 1u);  // from the first click only
    EXPECT_EQ(entry->text(), QStringLiteral("Bonjour le monde"));
    EXPECT_EQ(entry->selectedText(), entry->text());
    EXPECT_EQ(entry->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(entry->font().pixelSize(), 36);  // int(24 * 1.5)
    EXPECT_TRUE(entry->hasFocus());
    const auto windows = canvas().items_with_tag(QStringLiteral("edit_window"));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(canvas().coords(windows.front()), (std::vector<double>{anchor[0], anchor[1]}));
    // Colours: text in the annotation's colour on the dark field.
    entry->ensurePolished();
    EXPECT_EQ(entry->palette().color(QPalette::Text), QColor("#00AA00"));
    EXPECT_EQ(entry->palette().color(QPalette::Base), QColor("#2B2B2B"));
    EXPECT_EQ(entry->palette().color(QPalette::Highlight), QColor("#0078D7"));

    // The window's own focus check does not see into the canvas: the
    // Editor's key commands still hold back.
    ASSERT_FALSE(ui().text_entry_focus);
    // The text is selected and one snapshot exists, so undo, copy and delete would all have
    // something to act on. They must still do nothing, or a key meant for the field would change
    // the document.
    EXPECT_FALSE(ed().undo());
    ed().copy_annotations();
    EXPECT_TRUE(ed().clipboard_annotations().empty());
    ed().on_key_delete();
    EXPECT_EQ(ed().annotations().size(), 2u);
    EXPECT_EQ(snapshots(), 1u);
}

TEST_F(InlineEditorTest, ReturnSavesOnlyNonBlankTextEscapeLeavesIt) {
    // The cases run on one annotation without a reset, so their order matters: each text_after
    // builds on what the cases before it saved. Surrounding blanks are kept on saving, while a
    // text of blanks only is not saved.
    struct Case {
        const char* name;
        QString typed;
        int key;
        std::string text_after;
        std::size_t snapshots_added;
        bool redrawn;
    } cases[] = {
        {"blank then Return", "    ", Qt::Key_Return, "Bonjour le monde", 0, true},
        {"text then Escape", "Autre", Qt::Key_Escape, "Bonjour le monde", 0, false},
        {"text then Return", "  Salut  ", Qt::Key_Return, "  Salut  ", 1, true},
        {"text then Enter", "Fin", Qt::Key_Enter, "Fin", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A QPointer becomes null when its widget is deleted, which lets the end of the loop check
        // that the widget is really gone.
        QPointer<QLineEdit> entry = open_editor();
        ASSERT_TRUE(entry);
        // Read after opening, so a snapshot made by the selecting click is not counted as one made
        // by saving.
        const std::size_t before = snapshots();
        const ItemId item_before = text_item();
        QTest::keyClicks(entry, c.typed);  // replaces the selected text
        ASSERT_EQ(entry->text(), c.typed);
        QTest::keyClick(entry, Qt::Key(c.key));
        EXPECT_EQ(ed().gestures().inline_editor(), nullptr);
        EXPECT_EQ(edit_windows(), 0u);
        EXPECT_EQ(*annot(text_.id).text, c.text_after);
        EXPECT_EQ(snapshots(), before + c.snapshots_added);
        EXPECT_EQ(text_item() != item_before, c.redrawn);
        // The widget itself goes at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(entry);
    }
    // The saved text is one undo away.
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(*annot(text_.id).text, "  Salut  ");
}

TEST_F(InlineEditorTest, RedrawDropsTheEditorAndWhatWasTyped) {
    QPointer<QLineEdit> entry = open_editor();
    ASSERT_TRUE(entry);
    QTest::keyClicks(entry, "perdu");
    // Closing the editor this way saves nothing, so code that wants to keep the typed text must
    // store it before it updates the view.
    ed().update_view();
    EXPECT_EQ(ed().gestures().inline_editor(), nullptr);
    EXPECT_EQ(edit_windows(), 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(entry);
    EXPECT_EQ(*annot(text_.id).text, "Bonjour le monde");
}

TEST_F(InlineEditorTest, OnlyTextsOpenTheEditor) {
    // A shape.
    double_click(centre_of(*box_of(shape_.id)));
    EXPECT_EQ(ed().selected_annot_ids(), Selection{shape_.id});
    EXPECT_EQ(ed().gestures().inline_editor(), nullptr);
    EXPECT_EQ(edit_windows(), 0u);

    // Empty paper.
    double_click(win(0, 250, 300));
    EXPECT_EQ(ed().gestures().inline_editor(), nullptr);

    // Censor-selection mode: presses leave the selection alone, so the text
    // opens only when exactly one object is already selected.
    ed().toggle_text_selection();
    ASSERT_TRUE(ed().selected_annot_ids().empty());
    double_click(text_point());
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_EQ(ed().gestures().inline_editor(), nullptr);
    EXPECT_EQ(snapshots(), 1u);  // from the shape click only
    // Set through the seam because clicks do not select in this mode. The selected object is the
    // shape, not the text under the pointer, and the editor opens all the same.
    ed().test_seam().selected_annot_ids() = {shape_.id};
    double_click(text_point());
    EXPECT_NE(ed().gestures().inline_editor(), nullptr);
}

}  // namespace
}  // namespace korvane
