#include "assembly/list_history.h"

namespace korvane {

void ListHistory::record(ListState before) {
    undo_.push_back(std::move(before));
    while (undo_.size() > depth_)
        undo_.pop_front();
    redo_.clear();
}

namespace {

// The latest state of `from`, with current kept on `to` (the oldest of `to`
// dropped beyond depth).
std::optional<ListState> take_latest(std::deque<ListState>& from, std::deque<ListState>& to, ListState current,
                                     std::size_t depth) {
    if (from.empty())
        return std::nullopt;
    ListState latest = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(current));
    while (to.size() > depth)
        to.pop_front();
    return latest;
}

}  // namespace

std::optional<ListState> ListHistory::undo(ListState current) {
    return take_latest(undo_, redo_, std::move(current), depth_);
}

std::optional<ListState> ListHistory::redo(ListState current) {
    return take_latest(redo_, undo_, std::move(current), depth_);
}

void ListHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace korvane
