// Editor::add_page_numbers: corners from the side panel's text, one undo
// step per run, the information box, and the censor-selection mode kept.
#include "editor/editor.h"

#include "support/fake_editor_ui.h"
#include "test_save_helpers.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::EditorHarness;

// A4 then US Letter: each page is numbered from its own size.
QByteArray a4_and_letter() {
    // The two sizes differ in width and height, so a corner measured from the wrong page shows up:
    // 70 in from the right edge is 525 on the first page and 542 on the second.
    test::FixturePage a4, letter;
    a4.media = {0, 0, 595, 842};
    letter.media = {0, 0, 612, 792};
    return test::make_pdf({a4, letter});
}

class PageNumbersTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can count on two
    // loaded pages.
    void SetUp() override { ASSERT_TRUE(h.load_bytes(a4_and_letter())); }
    Editor& ed() { return *h.editor; }
    // Declared before the harness: members are destroyed in reverse order, so the home outlives
    // the editor.
    savetest::TempHome home;
    EditorHarness h;
};

// Both arrays are indexed by page number. Bottom corners follow the height (842 - 30 = 812, 792 -
// 30 = 762); left and top values are the same on both pages.
struct CornerCase {
    const char* label;  // the combo box's text
    double x[2], y[2];  // expected top-left corner on the A4 and the Letter page
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CornerCase.
void PrintTo(const CornerCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }

class PageNumbersCornerTest : public PageNumbersTest,
                              public ::testing::WithParamInterface<CornerCase> {};

TEST_P(PageNumbersCornerTest, NumbersStandInTheChosenCornerOfEachPage) {
    const CornerCase& c = GetParam();
    h.ui.page_number_position = QString::fromUtf8(c.label);
    ed().add_page_numbers();

    ASSERT_EQ(ed().annotations().size(), 2u);
    for (int p = 0; p < 2; ++p) {
        const Annotation& a = ed().annotations()[static_cast<size_t>(p)];
        SCOPED_TRACE(p);
        EXPECT_EQ(a.type, "text");
        EXPECT_EQ(a.page, p);
        // Pages count from 0 but the text counts from 1: page 0 of two reads "1/2".
        EXPECT_EQ(a.text, std::to_string(p + 1) + "/2");
        EXPECT_EQ(a.font, "helv");
        EXPECT_EQ(a.fontsize, 11);
        EXPECT_EQ(a.color, "#666666");
        EXPECT_NEAR(*a.x, c.x[p], 1e-9);
        EXPECT_NEAR(*a.y, c.y[p], 1e-9);
    }
    // The canvas tag is built from the id, so equal ids would put both numbers under one tag.
    EXPECT_NE(ed().annotations()[0].id, ed().annotations()[1].id);
    ASSERT_EQ(h.ui.boxes.size(), 1u);
    EXPECT_EQ(h.ui.boxes[0].kind, "info");
    EXPECT_EQ(h.ui.boxes[0].title, "Succès");
    EXPECT_EQ(h.ui.boxes[0].message, "Numéros ajoutés.");
    EXPECT_TRUE(ed().document_modified());
    // Drawn on the canvas by the redraw.
    EXPECT_FALSE(h.canvas->items_with_tag("annot_" + QString::fromStdString(ed().annotations()[0].id)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Corners, PageNumbersCornerTest,
    ::testing::Values(CornerCase{"bas droite", {525, 542}, {812, 762}},
                      CornerCase{"bas gauche", {30, 30}, {812, 762}},
                      CornerCase{"haut gauche", {30, 30}, {39.35, 39.35}},
                      CornerCase{"haut droite", {525, 542}, {39.35, 39.35}},
                      // Typed text matching no label: bottom right.
                      CornerCase{"milieu", {525, 542}, {812, 762}},
                      // The English label is not a label of the French catalogue.
                      CornerCase{"top left", {525, 542}, {812, 762}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PageNumbersTest, TwiceAddsTwoSetsAndOneUndoRemovesTheSecond) {
    ed().add_page_numbers();
    // A copy, not a reference: the second run changes the live list, and the undo is compared with
    // this snapshot.
    const AnnotationList first = ed().annotations();
    const size_t undo = ed().history().undo_stack().size();
    ed().add_page_numbers();
    EXPECT_EQ(ed().history().undo_stack().size(), undo + 1);
    ASSERT_EQ(ed().annotations().size(), 4u);
    EXPECT_EQ(ed().annotations()[2].text, "1/2");
    EXPECT_EQ(ed().annotations()[3].text, "2/2");
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ed().annotations(), first);
}

TEST_F(PageNumbersTest, KeepsTheSelectionAndTheCensorMode) {
    ed().test_seam().annotations().push_back(create_text_annotation(0, 100, 100));
    ed().update_view();
    ed().toggle_text_selection();
    // Selected after the mode is switched on, so the check does not depend on what the switch does
    // to a selection.
    ed().test_seam().selected_annot_ids() = {ed().annotations()[0].id};
    ed().add_page_numbers();
    EXPECT_TRUE(ed().censor_selection().active());
    EXPECT_EQ(ed().selected_annot_ids(), Selection{ed().annotations()[0].id});
    // One annotation placed by hand plus one number for each of the two pages.
    EXPECT_EQ(ed().annotations().size(), 3u);
}

// A plain TEST, because the fixture would load a document.
TEST(PageNumbersNoDocument, DoesNothing) {
    savetest::TempHome home;
    EditorHarness h;
    h.editor->add_page_numbers();
    EXPECT_TRUE(h.editor->annotations().empty());
    EXPECT_TRUE(h.editor->history().undo_stack().empty());
    EXPECT_TRUE(h.ui.boxes.empty());
    EXPECT_FALSE(h.editor->document_modified());
}

}  // namespace
}  // namespace korvane
