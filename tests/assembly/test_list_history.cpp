// The Modify tab's undo and redo as plain snapshots: order of steps, the
// depth cap, and a new step forgetting what could have been redone.
#include "assembly/list_history.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// A state told apart by its number of entries.
ListState state(int entries) {
    ListState s;
    for (int i = 0; i < entries; ++i) {
        s.sources.push_back(SourceEntry::from_file(QString("/f%1.pdf").arg(i), 1));
        s.rows.push_back({QString("f%1.pdf").arg(i), {}});
    }
    s.page_order = natural_order(s.sources);
    return s;
}

int entries(const std::optional<ListState>& s) {
    return s ? static_cast<int>(s->sources.size()) : -1;
}

TEST(ListHistory, UndoAndRedoGoBackAndForthOneStepAtATime) {
    ListHistory h;
    EXPECT_EQ(entries(h.undo(state(0))), -1) << "nothing to undo";
    EXPECT_EQ(entries(h.redo(state(0))), -1);
    h.record(state(0));
    h.record(state(1));
    // Now showing 2 entries.
    EXPECT_EQ(entries(h.undo(state(2))), 1);
    EXPECT_EQ(entries(h.undo(state(1))), 0);
    EXPECT_EQ(entries(h.undo(state(0))), -1);
    EXPECT_EQ(h.redo_count(), 2u);
    EXPECT_EQ(entries(h.redo(state(0))), 1);
    EXPECT_EQ(entries(h.redo(state(1))), 2);
    EXPECT_EQ(entries(h.redo(state(2))), -1);
    EXPECT_EQ(h.undo_count(), 2u);

    // A new step after an undo: the step undone cannot come back.
    EXPECT_EQ(entries(h.undo(state(2))), 1);
    h.record(state(1));
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_EQ(entries(h.redo(state(5))), -1);

    h.clear();
    EXPECT_EQ(h.undo_count(), 0u);
    EXPECT_EQ(entries(h.undo(state(5))), -1);
}

TEST(ListHistory, TheOldestStepsGoPastTheCap) {
    ListHistory h(3);
    for (int i = 0; i < 5; ++i)
        h.record(state(i));
    EXPECT_EQ(h.undo_count(), 3u);
    EXPECT_EQ(entries(h.undo(state(5))), 4);
    EXPECT_EQ(entries(h.undo(state(4))), 3);
    EXPECT_EQ(entries(h.undo(state(3))), 2);
    EXPECT_EQ(entries(h.undo(state(2))), -1) << "steps 0 and 1 were dropped";
    // Redoing refills the undo side within the cap too.
    for (int i = 2; i < 5; ++i)
        h.redo(state(i));
    EXPECT_EQ(h.undo_count(), 3u);
}

TEST(ListHistory, SnapshotsShareTheEntriesBytes) {
    ListState s;
    s.sources.push_back(SourceEntry::from_editor(QByteArray(1 << 20, 'x'), 1));
    ListHistory h;
    h.record(s);
    const std::optional<ListState> back = h.undo(ListState{});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sources[0].data.constData(), s.sources[0].data.constData()) << "not copied";
}

}  // namespace
}  // namespace korvane
