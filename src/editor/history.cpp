/*
 * Undo and redo move whole lists between two stacks, with the caller's list as the state in
 * between.
 */
#include "editor/history.h"

namespace korvane {

void EditHistory::save_state(const AnnotationList& current) {
    undo_.push_back(current);
    redo_.clear();
    // The signed comparison lets a negative max_undo_ empty the stack instead of turning into a
    // huge limit.
    while (!undo_.empty() && static_cast<long long>(undo_.size()) > max_undo_)
        undo_.pop_front();
}

bool EditHistory::undo(AnnotationList& current) {
    if (undo_.empty())
        return false;
    redo_.push_back(std::move(current));
    current = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

bool EditHistory::redo(AnnotationList& current) {
    if (redo_.empty())
        return false;
    // No trim: undo and redo walk the same snapshots back and forth.
    undo_.push_back(std::move(current));
    current = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

void EditHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace korvane
