// Undo/redo snapshots of the annotation list.
#include "editor/history.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// States[i] is the list after i changes: states[0] is empty and each change
// appends one text annotation.
class History : public ::testing::Test {
protected:
    void SetUp() override {
        states.emplace_back();
        for (int i = 1; i <= 60; ++i) {
            AnnotationList next = states.back();
            AnnotationOverrides o;
            o.id = "a" + std::to_string(i);
            o.text = "change " + std::to_string(i);
            next.push_back(create_text_annotation(0, i, i, o));
            states.push_back(next);
        }
    }

    // One user change: snapshot first, then the edit.
    void change(EditHistory& h, AnnotationList& current) {
        h.save_state(current);
        current = states[current.size() + 1];
    }

    // The undo stack holds exactly states[first .. first+n-1], oldest first.
    void expect_undo_stack(const EditHistory& h, std::size_t first, std::size_t n) {
        ASSERT_EQ(h.undo_stack().size(), n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(h.undo_stack()[i], states[first + i]) << "undo entry " << i;
        EXPECT_EQ(h.can_undo(), n > 0);
    }
    // The redo stack holds states[top], states[top-1], ... with states[top]
    // the oldest entry, i.e. the last one to be redone.
    void expect_redo_stack(const EditHistory& h, std::size_t top, std::size_t n) {
        ASSERT_EQ(h.redo_stack().size(), n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(h.redo_stack()[i], states[top - i]) << "redo entry " << i;
        EXPECT_EQ(h.can_redo(), n > 0);
    }

    std::vector<AnnotationList> states;
};

TEST_F(History, CapOf50KeepsTheNewest50AndUndoWalksBackToTheFirstChange) {
    EditHistory h(50);
    AnnotationList current;
    for (std::size_t i = 1; i <= 51; ++i) {
        change(h, current);
        ASSERT_EQ(current, states[i]);
        const std::size_t held = std::min<std::size_t>(i, 50);
        expect_undo_stack(h, i - held, held);
        expect_redo_stack(h, 0, 0);
    }
    // Held: states[1] .. states[50]; states[0] was dropped.
    for (std::size_t k = 1; k <= 50; ++k) {
        ASSERT_TRUE(h.undo(current));
        ASSERT_EQ(current, states[51 - k]);
        expect_undo_stack(h, 1, 50 - k);
        expect_redo_stack(h, 51, k);
    }
    EXPECT_EQ(current, states[1]);  // the list after the first change
    EXPECT_FALSE(h.undo(current));
    EXPECT_EQ(current, states[1]);
    expect_undo_stack(h, 1, 0);
    expect_redo_stack(h, 51, 50);

    // And forward again, all the way.
    for (std::size_t k = 1; k <= 50; ++k) {
        ASSERT_TRUE(h.redo(current));
        ASSERT_EQ(current, states[1 + k]);
        expect_undo_stack(h, 1, k);
        expect_redo_stack(h, 51, 50 - k);
    }
    EXPECT_FALSE(h.redo(current));
    EXPECT_EQ(current, states[51]);
}

TEST_F(History, RedoAfterUndoThenNewChangeEndsRedo) {
    EditHistory h(50);
    AnnotationList current;
    change(h, current);
    change(h, current);
    change(h, current);  // current = states[3]

    ASSERT_TRUE(h.undo(current));
    ASSERT_TRUE(h.undo(current));
    EXPECT_EQ(current, states[1]);
    expect_undo_stack(h, 0, 1);
    expect_redo_stack(h, 3, 2);

    ASSERT_TRUE(h.redo(current));
    EXPECT_EQ(current, states[2]);
    expect_undo_stack(h, 0, 2);
    expect_redo_stack(h, 3, 1);

    // A new change from states[2] ends the redo history.
    h.save_state(current);
    AnnotationList edited = current;
    edited.front().text = "edited";
    current = edited;
    expect_undo_stack(h, 0, 3);
    expect_redo_stack(h, 0, 0);
    EXPECT_FALSE(h.redo(current));
    EXPECT_EQ(current, edited);

    ASSERT_TRUE(h.undo(current));
    EXPECT_EQ(current, states[2]);
}

TEST_F(History, SnapshotsAreCopiesOfTheList) {
    EditHistory h(5);
    AnnotationList current = states[2];
    h.save_state(current);
    current[0].text = "mutated";
    current.pop_back();
    expect_undo_stack(h, 2, 1);
    ASSERT_TRUE(h.undo(current));
    EXPECT_EQ(current, states[2]);
    ASSERT_EQ(h.redo_stack().size(), 1u);
    EXPECT_EQ(h.redo_stack()[0][0].text, "mutated");
}

TEST_F(History, RedoDoesNotTrim) {
    // A lowered cap shows it: redo pushes past max_undo without dropping.
    EditHistory h(3);
    AnnotationList current;
    change(h, current);
    change(h, current);
    change(h, current);
    ASSERT_TRUE(h.undo(current));
    ASSERT_TRUE(h.undo(current));
    ASSERT_TRUE(h.undo(current));
    expect_undo_stack(h, 0, 0);
    h.set_max_undo(1);
    ASSERT_TRUE(h.redo(current));
    ASSERT_TRUE(h.redo(current));
    ASSERT_TRUE(h.redo(current));
    EXPECT_EQ(current, states[3]);
    expect_undo_stack(h, 0, 3);
    // The next snapshot applies the cap.
    change(h, current);
    expect_undo_stack(h, 3, 1);
}

TEST_F(History, ZeroOrNegativeCapKeepsNothing) {
    for (int cap : {0, -1, -50}) {
        SCOPED_TRACE(cap);
        EditHistory h(cap);
        AnnotationList current;
        change(h, current);
        change(h, current);
        expect_undo_stack(h, 0, 0);
        expect_redo_stack(h, 0, 0);
        EXPECT_FALSE(h.undo(current));
        EXPECT_EQ(current, states[2]);
    }
}

TEST_F(History, SnapshotWithZeroCapStillClearsRedo) {
    EditHistory h(5);
    AnnotationList current;
    change(h, current);
    ASSERT_TRUE(h.undo(current));
    expect_redo_stack(h, 1, 1);
    h.set_max_undo(0);
    h.save_state(current);
    expect_undo_stack(h, 0, 0);
    expect_redo_stack(h, 0, 0);
}

TEST_F(History, ClearEmptiesBothStacks) {
    EditHistory h;
    EXPECT_EQ(h.max_undo(), 50);
    AnnotationList current;
    change(h, current);
    change(h, current);
    ASSERT_TRUE(h.undo(current));
    h.clear();
    expect_undo_stack(h, 0, 0);
    expect_redo_stack(h, 0, 0);
    EXPECT_FALSE(h.undo(current));
    EXPECT_FALSE(h.redo(current));
    EXPECT_EQ(current, states[1]);
}

}  // namespace
}  // namespace korvane
