#pragma once
// The Modify tab's undo and redo: whole snapshots of the list (entries, the
// page order, the list box's rows), one per step the user takes, capped in
// depth with the oldest dropped first. An entry's bytes are shared between
// snapshots, not copied. Plain values; GUI thread as the tab that owns it.

#include "assembly/source_list.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace korvane {

struct ListRow {
    QString text;
    QString tooltip;
    friend bool operator==(const ListRow&, const ListRow&) = default;
};

struct ListState {
    std::vector<SourceEntry> sources;
    PageOrder page_order;
    std::vector<ListRow> rows;  // one per entry, as the list box shows it
};

inline constexpr std::size_t LIST_HISTORY_DEPTH = 100;

class ListHistory {
public:
    explicit ListHistory(std::size_t depth = LIST_HISTORY_DEPTH) : depth_(depth) {}

    // The state before a step: undo goes back to it. Empties the redo side.
    void record(ListState before);
    // The state to go back to, given the one shown now (kept for redo);
    // absent when there is nothing to undo.
    std::optional<ListState> undo(ListState current);
    // The state to go forward to, given the one shown now; absent when there
    // is nothing to redo.
    std::optional<ListState> redo(ListState current);
    void clear();

    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }

private:
    std::size_t depth_;
    std::deque<ListState> undo_;  // oldest first
    std::deque<ListState> redo_;  // oldest first
};

}  // namespace korvane
