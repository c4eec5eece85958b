#pragma once
// The edit history: whole-list snapshots of the annotation list with a depth
// cap. One snapshot per user gesture, taken before its first change.

#include "editor/annotation.h"

#include <deque>

namespace korvane {

class EditHistory {
public:
    explicit EditHistory(int max_undo = 50) : max_undo_(max_undo) {}

    // Push a copy of current onto the undo stack, clear the redo stack and
    // drop the oldest snapshots beyond max_undo (0 or below keeps none).
    void save_state(const AnnotationList& current);

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }

    // Undo: current goes onto the redo stack and becomes the latest undo
    // snapshot. Returns false (current untouched) when there is none.
    bool undo(AnnotationList& current);
    // Redo: current goes onto the undo stack (no trim) and becomes the latest
    // redo snapshot. Returns false when there is none.
    bool redo(AnnotationList& current);

    void clear();
    int max_undo() const { return max_undo_; }
    void set_max_undo(int n) { max_undo_ = n; }

    const std::deque<AnnotationList>& undo_stack() const { return undo_; }
    const std::deque<AnnotationList>& redo_stack() const { return redo_; }

private:
    int max_undo_;
    std::deque<AnnotationList> undo_;
    std::deque<AnnotationList> redo_;
};

}  // namespace korvane
