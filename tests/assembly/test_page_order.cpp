// The order of the kept pages across entries: moving, turning, dropping and
// removing rows, and what a merge is asked to copy. No widgets, no engine.
#include "assembly/source_list.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Builds page orders that span several entries, edits them, and checks both the resulting sequence
// and the merge parts made from it. Tests start from natural_order, apply moves, turns, drops or
// row removals, and read the order back as one string through text_of. A place is an index into
// the order, so after a move the next step's places refer to the new sequence. The entry list and
// the order are separate values: the edits that take both keep them in step, and settle_order
// reconciles them when the list was changed alone.
std::vector<SourceEntry> two_files() {
    return {SourceEntry::from_file("/alpha.pdf", 3), SourceEntry::from_file("/beta.pdf", 2)};
}

// "A0 A1 B0@90": the order's pages as source letter, page, turn.
std::string text_of(const PageOrder& order) {
    std::string out;
    for (const PlacedPage& p : order) {
        if (!out.empty())
            out += ' ';
        // Source 0 prints as A, 1 as B, 2 as C, so a letter stands for the current row and changes
        // when a row above it is removed.
        out += static_cast<char>('A' + p.source);
        out += std::to_string(p.page);
        // A zero turn prints nothing, while a turn left at 360 would print as "@360" and fail the
        // comparison.
        if (p.turn)
            out += '@' + std::to_string(p.turn);
    }
    return out;
}

TEST(PageOrder, WithNothingMovedItHoldsTheKeptPagesInListOrderAscending) {
    std::vector<SourceEntry> sources = two_files();
    // The page goes before the order is built, so the order already agrees with the list and
    // settling reports no change.
    drop_page(sources, 0, 1);
    PageOrder order = natural_order(sources);
    EXPECT_EQ(text_of(order), "A0 A2 B0 B1");
    EXPECT_FALSE(settle_order(sources, order)) << "already in line";
    // One copy per entry, as before moving existed.
    const std::vector<MergePart> parts = parts_to_merge(sources, order);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].pages, (std::vector<int>{0, 2}));
    EXPECT_EQ(parts[0].turns, (std::vector<int>{0, 0}));
    EXPECT_EQ(parts[1].pages, (std::vector<int>{0, 1}));
    // The overload without an order also gives one part per entry here.
    EXPECT_EQ(parts_to_merge(sources).size(), 2u);
}

TEST(PageOrder, Moving) {
    struct Case {
        const char* name;
        // Places may come in any sequence: {4, 1} still puts A1 ahead of B1.
        std::vector<int> places;
        // Counted in the order as it is before the move, from 0 to 5. With five pages, 5 means the
        // end and 6 is refused.
        int before;
        bool changed;
        const char* after;
    };
    // Start: A0 A1 A2 B0 B1 (places 0..4).
    const Case cases[] = {
        {"beta's first page before alpha's first", {3}, 0, true, "B0 A0 A1 A2 B1"},
        {"alpha's first page to the end", {0}, 5, true, "A1 A2 B0 B1 A0"},
        {"within a group", {2}, 1, true, "A0 A2 A1 B0 B1"},
        {"two pages, kept in their order", {4, 1}, 0, true, "A1 B1 A0 A2 B0"},
        {"onto itself", {2}, 2, false, "A0 A1 A2 B0 B1"},
        {"just after itself", {2}, 3, false, "A0 A1 A2 B0 B1"},
        {"a run onto its own middle", {1, 2}, 2, false, "A0 A1 A2 B0 B1"},
        {"nothing to move", {}, 0, false, "A0 A1 A2 B0 B1"},
        {"place out of range", {5}, 0, false, "A0 A1 A2 B0 B1"},
        {"target out of range", {0}, 6, false, "A0 A1 A2 B0 B1"},
        {"negative target", {0}, -1, false, "A0 A1 A2 B0 B1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageOrder order = natural_order(two_files());
        EXPECT_EQ(move_places(order, c.places, c.before), c.changed);
        EXPECT_EQ(text_of(order), c.after);
    }
}

TEST(PageOrder, TurningAddsUpInQuarters) {
    PageOrder order = natural_order(two_files());
    EXPECT_TRUE(turn_places(order, {1}, 90));
    // Place 1 goes from 90 back to 0, and place 3 goes from 0 to 270.
    EXPECT_TRUE(turn_places(order, {1, 3}, -90));
    // 270 + 180 = 450, which is stored as 90.
    EXPECT_TRUE(turn_places(order, {3}, 180));
    EXPECT_TRUE(turn_places(order, {4, 4}, 90)) << "a place named twice turns once";
    EXPECT_EQ(text_of(order), "A0 A1 A2 B0@90 B1@90");
    EXPECT_FALSE(turn_places(order, {0}, 360)) << "a whole turn is no turn";
    EXPECT_FALSE(turn_places(order, {}, 90));
    // Place 0 is valid, yet it stays unturned because place 9 is not: the call applies to the
    // whole list or to nothing.
    EXPECT_FALSE(turn_places(order, {0, 9}, 90)) << "out of range: nothing turns";
    EXPECT_EQ(text_of(order), "A0 A1 A2 B0@90 B1@90");
    // The result is a quarter turn from 0 to 270: -540 + 720 = 180. Odd angles lose their
    // remainder, so 100 gives 90 and -10 gives 0 rather than 270.
    for (const auto& [in, out] : std::vector<std::pair<int, int>>{
             {0, 0}, {90, 90}, {-90, 270}, {450, 90}, {-540, 180}, {100, 90}, {-10, 0}})
        EXPECT_EQ(normal_turn(in), out) << in;
}

TEST(PageOrder, MovedAndTurnedPagesMergeAsShown) {
    std::vector<SourceEntry> sources = two_files();
    PageOrder order = natural_order(sources);
    ASSERT_TRUE(move_places(order, {3}, 0));  // B0 A0 A1 A2 B1
    ASSERT_TRUE(turn_places(order, {0}, 90));
    // Place 3 is A2 by now, since B0 moved to the front and pushed alpha's pages up by one.
    ASSERT_TRUE(move_places(order, {3}, 2));  // B0 A0 A2 A1 B1
    const std::vector<MergePart> parts = parts_to_merge(sources, order);
    // Neighbouring pages of one source share a part. B0, then A0 A2 A1, then B1 makes three, so
    // beta appears twice.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].source, 1);
    EXPECT_EQ(parts[0].pages, std::vector<int>{0});
    EXPECT_EQ(parts[0].turns, std::vector<int>{90});
    EXPECT_EQ(parts[1].source, 0);
    EXPECT_EQ(parts[1].pages, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(parts[2].source, 1);
    EXPECT_EQ(parts[2].pages, std::vector<int>{1});
}

TEST(PageOrder, DroppingAndRemovingRowsKeepTheRestInPlace) {
    std::vector<SourceEntry> sources = {SourceEntry::from_file("/a.pdf", 2), SourceEntry::from_file("/b.pdf", 2),
                                        SourceEntry::from_file("/c.pdf", 2)};
    PageOrder order = natural_order(sources);
    ASSERT_TRUE(move_places(order, {4}, 0));  // C0 A0 A1 B0 B1 C1
    ASSERT_TRUE(turn_places(order, {0}, 90));

    // This overload takes the page out of the entry and its place out of the order together.
    EXPECT_TRUE(drop_page(sources, order, 0, 1));
    EXPECT_FALSE(drop_page(sources, order, 0, 1)) << "already dropped";
    EXPECT_EQ(text_of(order), "C0@90 A0 B0 B1 C1");

    // With B gone, places that named source 2 must name source 1, or they would point past the end
    // of the list. The turn on C0 travels with it.
    EXPECT_EQ(remove_rows(sources, order, {1}), std::vector<int>{1});
    // C is row 1 now; its places follow it.
    EXPECT_EQ(text_of(order), "B0@90 A0 B1");
    EXPECT_FALSE(settle_order(sources, order));
    EXPECT_EQ(remove_rows(sources, order, {}), std::vector<int>{});
    EXPECT_EQ(text_of(order), "B0@90 A0 B1");
}

TEST(PageOrder, SettlingFollowsTheKeptPages) {
    std::vector<SourceEntry> sources = two_files();
    PageOrder order = natural_order(sources);
    ASSERT_TRUE(move_places(order, {4}, 0));  // B1 A0 A1 A2 B0
    // Changed behind the order's back: a page dropped, a page kept again, a
    // file added, a place repeated, a place of no entry.
    sources[0].pages_to_keep.erase(0);
    // Leaves beta with page 1 alone, so B0 must disappear from the order.
    sources[1].pages_to_keep.erase(0);
    sources.push_back(SourceEntry::from_file("/gamma.pdf", 2));
    // A second A1, without a turn. The earlier place wins, which is why A1 keeps its own turn
    // below.
    order.push_back({0, 1, 0});
    order.push_back({7, 0, 0});
    // Place 2 is A1 at this point. Settling also normalises turns, so 450 comes out as 90.
    order[2].turn = 450;
    EXPECT_TRUE(settle_order(sources, order));
    EXPECT_EQ(text_of(order), "B1 A1@90 A2 C0 C1");
    sources[1].pages_to_keep.insert(0);
    EXPECT_TRUE(settle_order(sources, order));
    EXPECT_EQ(text_of(order), "B1 B0 A1@90 A2 C0 C1") << "back after the last place of its entry";
    EXPECT_FALSE(settle_order(sources, order));

    PageOrder empty;
    EXPECT_FALSE(settle_order({}, empty));
    EXPECT_TRUE(parts_to_merge({}, empty).empty());
}

}  // namespace
}  // namespace korvane
