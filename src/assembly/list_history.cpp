#include "assembly/list_history.h"

namespace korvane {

void ListHistory::record(ListState before) {
    undo_.push_back(std::move(before));
    while (undo_.size() > depth_)
        undo_.pop_front();
    redo_.clear();
}

std::optional<ListState> ListHistory::undo(ListState current) {
    if (undo_.empty())
        return std::nullopt;
    ListState back = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(std::move(current));
    return back;
}

std::optional<ListState> ListHistory::redo(ListState current) {
    if (redo_.empty())
        return std::nullopt;
    ListState forward = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(std::move(current));
    while (undo_.size() > depth_)
        undo_.pop_front();
    return forward;
}

void ListHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace korvane
