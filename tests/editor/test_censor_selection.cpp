// Censor-selection mode driven by real mouse events on the canvas viewport.
#include "editor/editor.h"

#include "support/fake_editor_ui.h"
#include "test_save_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

namespace korvane {
namespace {

using testing::EditorHarness;

// The tests find the word layer through this tag: they count, probe and inspect the canvas items
// that carry it, so it has to match the tag the editor gives them.
const QString WORD_TAG = QStringLiteral("selectable_word");

// Three words on each page, six in all and no two alike, so a text alone identifies a word and its
// page.
QByteArray two_page_pdf() {
    test::FixturePage p0, p1;
    p0.lines = {{60, 712, 14, "Alpha Bravo Charlie"}};
    p1.lines = {{60, 712, 14, "Delta Echo Foxtrot"}};
    return test::make_pdf({p0, p1});
}

// Loads the two-page document afresh for each test. Page points go through at() to become window
// positions, and mouse events are sent there, so the tests exercise the same input path as a real
// pointer.
class CensorSelectionTest : public ::testing::Test {
protected:
    explicit CensorSelectionTest(double zoom = 1.0, QSize view = {1400, 900})
        : h(zoom, 50, view) {}

    void SetUp() override { ASSERT_TRUE(h.load_bytes(two_page_pdf())); }

    Editor& ed() { return *h.editor; }
    QWidget* viewport() { return h.canvas->viewport(); }

    // Takes the box from the document's own words, in page units, not from the layer under test. A
    // missing word is a non-fatal failure: the test goes on with an empty box.
    pdf::Rect word(int page, const std::string& text) {
        for (const pdf::Word& w : ed().document().words(page))
            if (w.text == text)
                return w.box;
        ADD_FAILURE() << "no word " << text;
        return {};
    }
    // Window position of a page point.
    QPoint at(int page, double x, double y) {
        // Page to canvas is placement plus coordinate times zoom; canvasx(0) is the canvas
        // position at the window's left edge, so subtracting it takes out the scroll. With zoom 2,
        // pl.x 50 and canvasx(0) 20, x = 60 gives 170 on the canvas and 150 in the window.
        const PagePlacement& pl = ed().page_view().page_positions().at(page);
        const double cx = pl.x + x * ed().zoom_level(), cy = pl.y + y * ed().zoom_level();
        return QPoint(qRound(cx - h.canvas->canvasx(0)), qRound(cy - h.canvas->canvasy(0)));
    }
    QPoint centre_of(int page, const std::string& text) {
        const pdf::Rect b = word(page, text);
        return at(page, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    }

    void press(QPoint p) { QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, p); }
    void drag_to(QPoint p) {
        // A move changes no button, hence NoButton, but the left one is reported as held, which
        // makes it a drag. sendEvent returns only after delivery, so the sweep's state can be
        // checked straight away.
        QMouseEvent ev(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &ev);
    }
    void release(QPoint p) { QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, p); }
    // Needs at least one point. With exactly one, press and release fall on the same spot with no
    // move between, which is a plain click.
    void sweep(const std::vector<QPoint>& points) {
        press(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            drag_to(points[i]);
        release(points.back());
    }

    // Counted from the document, so it can serve as an independent measure of the layer's size.
    int word_count() {
        int n = 0;
        for (int p = 0; p < ed().document().page_count(); ++p)
            n += static_cast<int>(ed().document().words(p).size());
        return n;
    }
    std::vector<std::string> layer_texts() {
        std::vector<std::string> t;
        for (const auto& [id, text] : ed().censor_selection().word_texts())
            t.push_back(text);
        return t;
    }
    // The reverse of at(): window back to canvas. Probing one unit to each side absorbs the
    // rounding to whole pixels.
    bool word_item_at(QPoint window_pos) {
        const double cx = h.canvas->canvasx(window_pos.x()), cy = h.canvas->canvasy(window_pos.y());
        for (ItemId id : h.canvas->find_overlapping(cx - 1, cy - 1, cx + 1, cy + 1))
            if (h.canvas->tags_of(id).contains(WORD_TAG))
                return true;
        return false;
    }
    // A highlight is a non-empty fill; words that are not swept have none.
    bool any_word_highlighted() {
        for (ItemId id : h.canvas->items_with_tag(WORD_TAG))
            if (!h.canvas->item_fill(id).isEmpty())
                return true;
        return false;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home also
    // outlives the editor.
    savetest::TempHome home;  // first: nothing may read the real settings
    EditorHarness h;
};

TEST_F(CensorSelectionTest, EnteringBuildsTheLayerAndClearsTheSelectionLeavingRemovesIt) {
    ed().test_seam().annotations().push_back(create_text_annotation(0, 200, 400));
    // Something must be selected beforehand, or the later check for an empty selection would prove
    // nothing.
    ed().test_seam().selected_annot_ids() = {ed().annotations().back().id};
    ed().update_view();
    ASSERT_TRUE(h.wait_rendered());

    ed().toggle_text_selection();
    EXPECT_TRUE(ed().censor_selection().active());
    EXPECT_EQ(h.ui.select_mode_button, std::optional<bool>(true));
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_FALSE(h.ui.toolbar_visible);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::IBeamCursor);
    const int words = word_count();
    // Guards the comparisons below, which would also hold if document and layer were both empty.
    ASSERT_EQ(words, 6);
    EXPECT_EQ(static_cast<int>(h.canvas->items_with_tag(WORD_TAG).size()), words);
    EXPECT_EQ(static_cast<int>(ed().censor_selection().word_pages().size()), words);
    for (ItemId id : h.canvas->items_with_tag(WORD_TAG)) {
        EXPECT_TRUE(h.canvas->item_fill(id).isEmpty());
        EXPECT_TRUE(h.canvas->item_outline(id).isEmpty());
    }

    // Each redraw in the mode rebuilds one layer, not a second one.
    ed().update_view();
    // Counting waits until the redraw is done; a second layer on top of the first would give 12
    // items instead of 6.
    ASSERT_TRUE(h.wait_rendered());
    EXPECT_EQ(static_cast<int>(h.canvas->items_with_tag(WORD_TAG).size()), words);

    ed().toggle_text_selection();
    EXPECT_FALSE(ed().censor_selection().active());
    EXPECT_EQ(h.ui.select_mode_button, std::optional<bool>(false));
    EXPECT_TRUE(h.canvas->items_with_tag(WORD_TAG).empty());
    EXPECT_TRUE(ed().censor_selection().word_texts().empty());
    EXPECT_NE(viewport()->cursor().shape(), Qt::IBeamCursor);
    // The annotation is still drawn after the redraw.
    EXPECT_FALSE(h.canvas->items_with_tag("annot_" + QString::fromStdString(ed().annotations()[0].id)).empty());
}

TEST_F(CensorSelectionTest, PressAndReleaseWithoutWordsChangesNothing) {
    // An object under the pointer is neither selected nor moved in the mode.
    ed().test_seam().annotations().push_back(create_text_annotation(0, 200, 400));
    ed().update_view();
    ASSERT_TRUE(h.wait_rendered());
    ed().toggle_text_selection();
    // Taken after entering the mode, so only what the sweeps do is measured.
    const size_t undo = ed().history().undo_stack().size();

    // Starts 10 units inside the object's corner and goes 50 right and 20 down; had the object
    // followed, its x would be 250.
    sweep({at(0, 210, 410), at(0, 260, 430)});
    sweep({at(0, 300, 600)});  // empty paper
    EXPECT_EQ(ed().history().undo_stack().size(), undo);
    EXPECT_FALSE(ed().document_modified());
    ASSERT_EQ(ed().annotations().size(), 1u);
    EXPECT_EQ(ed().annotations()[0].x, 200);
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    EXPECT_TRUE(h.ui.boxes.empty());
}

TEST_F(CensorSelectionTest, SweepingBackOverAWordCollectsItOnce) {
    ed().toggle_text_selection();
    const QPoint alpha = centre_of(0, "Alpha"), bravo = centre_of(0, "Bravo");
    press(alpha);
    drag_to(bravo);
    drag_to(alpha);
    drag_to(bravo);
    // Four visits to two words leave two entries. This has to be read before the release, which
    // turns them into boxes and empties the set.
    EXPECT_EQ(ed().censor_selection().swept_words().size(), 2u);
    EXPECT_TRUE(any_word_highlighted());
    release(bravo);
    EXPECT_EQ(ed().annotations().size(), 2u);
    EXPECT_TRUE(ed().censor_selection().swept_words().empty());
    EXPECT_FALSE(any_word_highlighted());
    EXPECT_TRUE(ed().censor_selection().active());

    // A new press starts a new sweep: earlier highlights are gone.
    press(centre_of(0, "Charlie"));
    // The press alone collects the word under it, without any move.
    EXPECT_EQ(ed().censor_selection().swept_words().size(), 1u);
    release(centre_of(0, "Charlie"));
    EXPECT_EQ(ed().annotations().size(), 3u);
}

TEST_F(CensorSelectionTest, AfterASaveRedactedWordsLeaveTheLayer) {
    QTemporaryDir dir;
    ed().toggle_text_selection();
    const QPoint bravo = centre_of(0, "Bravo");
    sweep({bravo});
    ASSERT_EQ(ed().annotations().size(), 1u);
    // Until the save, the box merely lies over the word, and the word stays in the layer.
    EXPECT_TRUE(word_item_at(bravo));

    // Answers the save dialog in advance with the target path.
    h.ui.save_pdf_answers = {dir.filePath("censored.pdf")};
    ASSERT_TRUE(ed().save_pdf_edit(false));
    ed().update_view();
    ASSERT_TRUE(h.wait_rendered());
    const auto texts = layer_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Bravo"), 0);
    // One neighbour on the same page and one word on the other page show that the layer was
    // rebuilt with just the one word missing.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Alpha"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Echo"), 1);
    EXPECT_FALSE(word_item_at(bravo));
}

// One way of adding an object, with the number of annotations expected afterwards in a document
// that starts with none.
struct AddCommand {
    const char* name;
    void (*run)(Editor&);
    size_t added;
};
// GoogleTest finds this by the argument's type and prints the name on failure instead of the raw
// bytes of the struct.
void PrintTo(const AddCommand& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class CensorAddCommandTest : public CensorSelectionTest,
                             public ::testing::WithParamInterface<AddCommand> {};

TEST_P(CensorAddCommandTest, AnAddCommandLeavesTheModeFirst) {
    ed().toggle_text_selection();
    ASSERT_FALSE(h.canvas->items_with_tag(WORD_TAG).empty());
    GetParam().run(ed());  // the picture dialog answers "cancel"
    EXPECT_FALSE(ed().censor_selection().active());
    EXPECT_EQ(h.ui.select_mode_button, std::optional<bool>(false));
    EXPECT_TRUE(h.canvas->items_with_tag(WORD_TAG).empty());
    EXPECT_EQ(ed().annotations().size(), GetParam().added);
}

// The cancelled picture adds nothing and must still leave the mode, so leaving does not depend on
// an object being made.
INSTANTIATE_TEST_SUITE_P(
    Commands, CensorAddCommandTest,
    ::testing::Values(AddCommand{"text", [](Editor& e) { e.add_text_object(); }, 1},
                      AddCommand{"shape", [](Editor& e) { e.add_shape_object(ShapeKind::Circle); }, 1},
                      AddCommand{"censor_box", [](Editor& e) { e.add_censure_object(); }, 1},
                      AddCommand{"picture_cancelled", [](Editor& e) { e.add_image_object(); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Sweeps at two zooms; the view is large enough to show both pages side by side.
class CensorSweepTest : public CensorSelectionTest, public ::testing::WithParamInterface<double> {
protected:
    // GetParam() is static and set before the fixture is built, so it can already be used for the
    // base class's arguments.
    CensorSweepTest() : CensorSelectionTest(GetParam(), {2800, 1900}) {}
};

TEST_P(CensorSweepTest, ASweepOverTwoPagesMakesCoveringBoxesUndoneAtOnce) {
    const double zoom = GetParam();
    ed().toggle_text_selection();
    // Layer geometry: page box x zoom + placement.
    const pdf::Rect bravo = word(0, "Bravo");
    const PagePlacement pl = ed().page_view().page_positions().at(0);
    bool found = false;
    for (const auto& [id, text] : ed().censor_selection().word_texts()) {
        if (text != "Bravo")
            continue;
        found = true;
        const auto c = h.canvas->coords(id);
        ASSERT_EQ(c.size(), 4u);
        // At zoom 2 a word edge at x = 100 lies 200 canvas units right of the page's left edge.
        EXPECT_DOUBLE_EQ(c[0], bravo.x0 * zoom + pl.x);
        EXPECT_DOUBLE_EQ(c[1], bravo.y0 * zoom + pl.y);
        EXPECT_DOUBLE_EQ(c[2], bravo.x1 * zoom + pl.x);
        EXPECT_DOUBLE_EQ(c[3], bravo.y1 * zoom + pl.y);
        EXPECT_EQ(ed().censor_selection().word_pages().at(id), 0);
    }
    EXPECT_TRUE(found);

    const size_t undo = ed().history().undo_stack().size();
    // The last move jumps from Bravo to Delta without touching Charlie, so exactly three words are
    // collected, in sweep order.
    sweep({centre_of(0, "Alpha"), centre_of(0, "Bravo"), centre_of(1, "Delta")});

    ASSERT_EQ(ed().annotations().size(), 3u);
    // Three boxes but one history entry, which is why the single undo at the end removes them all.
    EXPECT_EQ(ed().history().undo_stack().size(), undo + 1);
    EXPECT_TRUE(ed().document_modified());
    EXPECT_TRUE(ed().selected_annot_ids().empty());
    const std::vector<std::pair<int, std::string>> expected = {{0, "Alpha"}, {0, "Bravo"}, {1, "Delta"}};
    // One canvas pixel in page units: about 1 at zoom 1 and 0.5 at zoom 2.
    const double slack = 1.0 / zoom + 1e-6;  // whole-pixel canvas boxes
    for (size_t i = 0; i < expected.size(); ++i) {
        const Annotation& a = ed().annotations()[i];
        const pdf::Rect w = word(expected[i].first, expected[i].second);
        SCOPED_TRACE(expected[i].second);
        EXPECT_TRUE(a.is_censor_box());
        EXPECT_EQ(a.page, expected[i].first);
        // Covering is one-sided: a box may reach past its word but not fall short, with 1e-6 for
        // floating-point error only. The two near checks then limit the excess at the left and
        // bottom edges.
        EXPECT_LE(*a.x, w.x0 + 1e-6);
        EXPECT_LE(*a.y, w.y0 + 1e-6);
        EXPECT_GE(*a.x + *a.width, w.x1 - 1e-6);
        EXPECT_GE(*a.y + *a.height, w.y1 - 1e-6);
        EXPECT_NEAR(*a.x, w.x0, slack);
        EXPECT_NEAR(*a.y + *a.height, w.y1, slack);
    }

    ASSERT_TRUE(ed().undo());
    EXPECT_TRUE(ed().annotations().empty());
}

// Test names may not contain a dot, so the zoom is not printed as a number. A further zoom needs a
// name of its own here, as names must be unique.
INSTANTIATE_TEST_SUITE_P(Zooms, CensorSweepTest, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return info.param == 1.0 ? "zoom1" : "zoom2"; });

}  // namespace
}  // namespace korvane
