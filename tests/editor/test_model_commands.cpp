// The annotation-list side of the Editor's commands.
#include "editor/commands.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The text counts pages from 1, while expected is the index counted from 0.
struct TargetPageCase {
    const char* text;
    int page_count;
    int expected;
};

TEST(ParseTargetPage, DecimalWholeNumberMinusOneClamped) {
    // The number less one is held within 0 and page_count - 1: "007" of 10 gives 6, "99" of 3
    // gives 98 and then 2, "0" gives -1 and then 0. Numbers too large for an integer type clamp by
    // their sign instead of counting as unreadable. With no pages the result is still 0.
    const TargetPageCase cases[] = {
        {"1", 3, 0},
        {"  2 ", 3, 1},
        {"\t3\n", 3, 2},
        {"+2", 3, 1},
        {"007", 10, 6},
        {"99", 3, 2},
        {"0", 3, 0},
        {"-4", 3, 0},
        {"-0", 3, 0},
        {"99999999999999999999999", 3, 2},
        {"-99999999999999999999999", 3, 0},
        {"18446744073709551618", 3, 2},  // 2^64 + 2 must not wrap to 2
        // Not whole numbers: first page.
        {"abc", 3, 0},
        {"", 3, 0},
        {"   ", 3, 0},
        {"+", 3, 0},
        {"-", 3, 0},
        {"2.0", 3, 0},
        {"2.", 3, 0},
        {"1e1", 3, 0},
        {"0x2", 3, 0},
        {"1 2", 3, 0},
        {"- 2", 3, 0},
        {"++2", 3, 0},
        {"2a", 3, 0},
        {"1_0", 20, 0},
        {"\xEF\xBC\x92", 3, 0},  // full-width digit two
        // No pages at all.
        {"2", 0, 0},
    };
    for (const TargetPageCase& c : cases) {
        // The quotes make blank and whitespace-only inputs visible in a failure message.
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" of " << c.page_count);
        EXPECT_EQ(parse_target_page(c.text, c.page_count), c.expected);
    }
}

// w and h are the picture's pixels, ew and eh the expected size on the page.
struct PictureCase {
    int w, h, ew, eh;
};

TEST(PictureSize, LargerSideBroughtDownTo200) {
    // Both sides share one scale and fractions are cut off: 201 x 100 gives 100 * 200 / 201 =
    // 99.5, so 99. Smaller pictures are not enlarged, as 150 x 80 shows. For 2000000000 x 3 the
    // short side falls far below 1 and is raised to 1, while 0 x 0 stays 0.
    const PictureCase cases[] = {
        {1000, 500, 200, 100},
        {640, 480, 200, 150},
        {201, 100, 200, 99},
        {150, 80, 150, 80},
        // A side of at least one pixel keeps at least one point: a picture
        // of 65,535 x 1 pixels must not become an invisible 200 x 0 box.
        {1000, 1, 200, 1},
        {65535, 1, 200, 1},
        {1, 65535, 1, 200},
        {200, 200, 200, 200},
        {500, 1000, 100, 200},
        // 334 * (200 / 334) is just below 200 in floating point.
        {201, 334, 120, 200},
        {334, 201, 200, 120},
        {289, 289, 200, 200},
        {0, 0, 0, 0},
        {2000000000, 3, 200, 1},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(picture_size_to_page_units(c.w, c.h), std::make_pair(c.ew, c.eh));
    }
}

// A, B, C, D: two texts, a shape and a censor box, with readable ids.
class ListCommands : public ::testing::Test {
protected:
    // Also called directly by tests that loop over cases, so it has to rebuild the whole list and
    // not add to it.
    void SetUp() override {
        list = {make_text("A", 10, 20), make_text("B", 30, 40), make_shape("C"), make_censor("D")};
    }
    static Annotation make_text(const char* id, double x, double y) {
        AnnotationOverrides o;
        // Passing the id as an override replaces the random one, which lets the tests name records
        // by letter.
        o.id = id;
        return create_text_annotation(0, x, y, o);
    }
    static Annotation make_shape(const char* id) {
        AnnotationOverrides o;
        o.id = id;
        return create_shape_annotation(1, "rectangle", 100, 100, o);
    }
    static Annotation make_censor(const char* id) {
        AnnotationOverrides o;
        o.id = id;
        return create_censure_annotation(1, 100, 100, o);
    }
    // Reduces the list to its order, which is what the stacking cases compare.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const Annotation& a : list)
            out.push_back(a.id);
        return out;
    }
    // Gives the record inside list, not a copy, so tests can prepare a field by assigning through
    // it.
    Annotation& at(const char* id) {
        Annotation* a = find_annotation(list, id);
        EXPECT_NE(a, nullptr) << id;
        return *a;
    }
    AnnotationList list;
};

using Ids = std::vector<std::string>;

TEST_F(ListCommands, FindAndIsSelected) {
    // Compares addresses: the result has to point into the list itself, as the commands' callers
    // may write through it.
    EXPECT_EQ(find_annotation(list, "C"), &list[2]);
    EXPECT_EQ(find_annotation(list, "Z"), nullptr);
    const AnnotationList& clist = list;
    EXPECT_EQ(find_annotation(clist, "A"), &list[0]);
    EXPECT_TRUE(is_selected({"B", "D"}, "D"));
    EXPECT_FALSE(is_selected({"B", "D"}, "A"));
}

TEST_F(ListCommands, DeleteRemovesEverySelected) {
    const AnnotationList before = list;
    // The selection is in reverse list order and holds an id that matches nothing. Neither
    // matters: A and C remain in their old order.
    delete_annotations(list, {"D", "B", "unknown"});
    EXPECT_EQ(list, (AnnotationList{before[0], before[2]}));
    delete_annotations(list, {});
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(ListCommands, StackingKeepsListOrderWithinEachPart) {
    struct Case {
        const char* name;
        Selection sel;
        // Both stacking commands share this signature, so one table can drive them.
        void (*op)(AnnotationList&, const Selection&);
        Ids expected;
    };
    // The list is split into selected and unselected records, and each part keeps its list order.
    // Selecting D then B therefore still ends in B, D. An id that is not in the list moves
    // nothing.
    const Case cases[] = {
        {"front B,D", {"B", "D"}, bring_to_front, {"A", "C", "B", "D"}},
        {"front D,B (selection order ignored)", {"D", "B"}, bring_to_front, {"A", "C", "B", "D"}},
        {"back B,D", {"B", "D"}, send_to_back, {"B", "D", "A", "C"}},
        {"back D,B", {"D", "B"}, send_to_back, {"B", "D", "A", "C"}},
        {"front A", {"A"}, bring_to_front, {"B", "C", "D", "A"}},
        {"back unknown id", {"Z"}, send_to_back, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case has reordered the list, so each one starts again from A, B, C, D.
        SetUp();
        const AnnotationList before = list;
        c.op(list, c.sel);
        EXPECT_EQ(ids(), c.expected);
        for (const Annotation& a : before)  // records move, unchanged
            EXPECT_EQ(*find_annotation(list, a.id), a);
    }
}

TEST_F(ListCommands, CopyTakesSelectionOrderAndDeepCopies) {
    // Unlike stacking, copying follows the order of the selection: D comes before A. The unknown Z
    // is skipped, which leaves two records.
    AnnotationList clip = copy_selection(list, {"D", "Z", "A"});
    ASSERT_EQ(clip.size(), 2u);
    EXPECT_EQ(clip[0], list[3]);
    EXPECT_EQ(clip[1], list[0]);
    clip[1].text = "changed";
    EXPECT_EQ(list[0].text, "Nouveau texte");
    EXPECT_TRUE(copy_selection(list, {}).empty());
}

TEST_F(ListCommands, PasteTwiceLandsBothSetsAtTheSamePlace) {
    const AnnotationList clipboard = copy_selection(list, {"B", "A"});
    const AnnotationList clipboard_before = clipboard;
    const AnnotationList original = list;

    const Selection first = paste_annotations(list, clipboard, 2);
    // Offsets are counted from the clipboard and not from the last paste, so A at 10, 20 lands at
    // 25, 35 both times.
    const Selection second = paste_annotations(list, clipboard, 2);

    EXPECT_EQ(clipboard, clipboard_before);
    ASSERT_EQ(list.size(), original.size() + 4);
    // Pasted records are appended: the old ones still form the unchanged front of the list. The
    // size check before this keeps the comparison and the indexing below in range.
    EXPECT_TRUE(std::equal(original.begin(), original.end(), list.begin()));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);

    const Selection all_new{first[0], first[1], second[0], second[1]};
    for (std::size_t i = 0; i < all_new.size(); ++i) {
        SCOPED_TRACE(i);
        const Annotation& pasted = list[original.size() + i];
        // The clipboard holds B then A, so i = 0 and 2 come from B, and 1 and 3 from A. This
        // relies on the returned ids being in clipboard order.
        const Annotation& source = clipboard[i % 2];
        EXPECT_EQ(pasted.id, all_new[i]);
        EXPECT_EQ(find_annotation(original, pasted.id), nullptr);
        Annotation expected = source;
        expected.id = pasted.id;
        expected.page = 2;
        expected.x = *source.x + 15;
        expected.y = *source.y + 15;
        EXPECT_EQ(pasted, expected);
    }
    EXPECT_NE(first[0], second[0]);
    EXPECT_NE(first[1], second[1]);
    EXPECT_NE(first[0], first[1]);

    // An empty clipboard adds nothing and returns an empty selection.
    EXPECT_TRUE(paste_annotations(list, {}, 0).empty());
    EXPECT_EQ(list.size(), original.size() + 4);
}

TEST_F(ListCommands, SetColorActsOnEverySelectedOfAnyKind) {
    // A picture starts without a colour, so the command has to add the field here and not just
    // replace it.
    list.push_back(create_image_annotation(0, 50, 50, "/tmp/p.png"));
    list.back().id = "E";
    set_color(list, {"A", "D", "E"}, "#00ff00");
    EXPECT_EQ(at("A").color, "#00ff00");
    EXPECT_EQ(at("B").color, "#FF0000");
    EXPECT_EQ(at("C").color, "#0000FF");
    EXPECT_EQ(at("D").color, "#00ff00");
    EXPECT_EQ(at("E").color, "#00ff00");
}

TEST_F(ListCommands, FontFamilyOnEverySelectedText) {
    // The label is translated to its code, "Times Gras" to tirob, and the code is stored. C is a
    // shape and gains no font.
    set_font_family(list, {"B", "A", "C"}, "Times Gras");
    EXPECT_EQ(at("A").font, "tirob");
    EXPECT_EQ(at("B").font, "tirob");
    EXPECT_FALSE(at("C").font.has_value());

    // An unknown label is not ignored: it sets the font back to helv, here from tirob.
    set_font_family(list, {"A"}, "Wingdings");
    EXPECT_EQ(at("A").font, "helv");
    EXPECT_EQ(at("B").font, "tirob");
}

TEST_F(ListCommands, FontSizeStepsOnlyTheFirstSelectedTextInListOrder) {
    struct Case {
        int start, delta, expected;
    };
    // The result never drops below 6: 7 - 2 = 5 becomes 6. The limit applies to the sum whatever
    // the direction, so 3 + 2 = 5 also becomes 6.
    const Case cases[] = {{7, -2, 6}, {6, -2, 6}, {24, 2, 26}, {6, 2, 8}, {3, -2, 6}, {3, 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
        SetUp();
        at("A").fontsize = c.start;
        // A is selected last but comes first in the list.
        change_font_size(list, {"C", "B", "A"}, c.delta);
        EXPECT_EQ(at("A").fontsize, c.expected);
        EXPECT_EQ(at("B").fontsize, 24);
        EXPECT_FALSE(at("C").fontsize.has_value());
    }
    // Brings both texts back to 24, since the loop has changed A.
    SetUp();
    change_font_size(list, {"C", "B"}, 2);  // the shape is skipped
    EXPECT_EQ(at("A").fontsize, 24);
    EXPECT_EQ(at("B").fontsize, 26);
}

TEST_F(ListCommands, ThicknessOnEverySelectedShapeAtLeastOne) {
    struct Case {
        int start, delta, expected;
    };
    // The sum is held at 1 or more: 0 - 1 = -1 and 1 - 1 = 0 both become 1, while 2 + 1 = 3 passes
    // unchanged.
    const Case cases[] = {{0, 1, 1}, {0, -1, 1}, {2, -1, 1}, {1, -1, 1}, {2, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
        SetUp();
        at("C").thickness = c.start;
        change_thickness(list, {"A", "C", "D"}, c.delta);
        EXPECT_EQ(at("C").thickness, c.expected);
        // The censor box starts at 0: either button gives 1.
        EXPECT_EQ(at("D").thickness, 1);
        // A text in the selection is passed over and does not gain a thickness.
        EXPECT_FALSE(at("A").thickness.has_value());
    }
}

TEST_F(ListCommands, ToggleFilledFlipsSelectedShapes) {
    at("C").filled.reset();  // absent counts as not filled
    // The censor box is a shape too, so D flips from filled to not filled along with C going the
    // other way.
    toggle_filled(list, {"A", "C", "D"});
    EXPECT_EQ(at("C").filled, true);
    EXPECT_EQ(at("D").filled, false);
    EXPECT_FALSE(at("A").filled.has_value());
    // Only C is selected now, so D has to keep the value from the first toggle.
    toggle_filled(list, {"C"});
    EXPECT_EQ(at("C").filled, false);
    EXPECT_EQ(at("D").filled, false);
}

}  // namespace
}  // namespace korvane
