#pragma once
// Pointer gestures on the objects over the pages: selecting, moving,
// resizing, rotating, and the inline text editor a double click opens on a
// text.
//
// Positions in the gesture records are canvas pixels; objects are moved and
// sized in page units (canvas distance / zoom). Every gesture takes its one
// undo snapshot at the press, through its host. The gestures change the
// Editor's object list and selection in place (both are the Editor's, lent
// for the Editor's lifetime) and ask the host to redraw what they changed.
// GUI thread only.

#include "canvas/canvas.h"
#include "editor/annotation.h"
#include "editor/canvas_tags.h"
#include "editor/commands.h"
#include "editor/geometry.h"

#include <QLineEdit>
#include <QPointer>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

inline constexpr int HANDLE_SIZE = 6;
inline constexpr int ROTATION_HANDLE_OFFSET = 22;

struct DragData {
    std::optional<ItemId> item;
    std::optional<std::string> annot_id;
    double x = 0;
    double y = 0;
    bool has_moved = false;
    std::map<std::string, PointF> start_positions;
};

struct ResizeData {
    bool active = false;
    std::optional<tags::ResizeHandle> handle;
    std::optional<std::string> annot_id;
    double start_x = 0;
    double start_y = 0;
    double orig_x = 0, orig_y = 0, orig_w = 0, orig_h = 0;
};

struct RotationData {
    bool active = false;
    std::optional<std::string> annot_id;
    double start_angle = 0;
    double start_rot = 0;
};

// What the gestures ask of the Editor.
class GestureHost {
public:
    virtual double gesture_zoom() const = 0;
    // The one undo snapshot of a gesture, before its first change.
    virtual void record_undo_snapshot() = 0;
    // Draws the given objects again in their places (a drag's motion).
    virtual void redraw_objects(const std::vector<std::string>& ids) = 0;
    // Draws everything again.
    virtual void redraw_all() = 0;
    // The selection decorations follow the selection and the objects.
    virtual void refresh_selection_box() = 0;
    // The side panel's controls follow the selection.
    virtual void refresh_controls() = 0;

protected:
    ~GestureHost() = default;
};

class PointerGestures {
public:
    PointerGestures(Canvas& canvas, GestureHost& host, AnnotationList& annotations,
                    Selection& selection);
    PointerGestures(const PointerGestures&) = delete;
    PointerGestures& operator=(const PointerGestures&) = delete;

    // The canvas's button-1 events. They return "stop": only a double click
    // that opened the inline editor stops the event.
    bool press(const CanvasEvent& e);
    bool drag(const CanvasEvent& e);
    bool release(const CanvasEvent& e);
    bool double_click(const CanvasEvent& e);

    // The records of the gesture under way (all idle between gestures).
    const DragData& drag_data() const { return drag_; }
    const ResizeData& resize_data() const { return resize_; }
    const RotationData& rotation_data() const { return rotation_; }
    // An object is being moved, resized or turned: the floating toolbar
    // stays hidden meanwhile.
    bool changing_objects() const {
        return (drag_.item && drag_.has_moved) || resize_.active || rotation_.active;
    }
    // Forgets every gesture record (they name objects of another list).
    void reset();

    // The inline text editor, while one is open.
    QLineEdit* inline_editor() const { return inline_editor_; }
    // Closes it, dropping what was typed.
    void close_inline_editor();

private:
    friend class Editor;  // its test seam sets the gesture records

    Canvas& canvas_;
    GestureHost& host_;
    AnnotationList& annotations_;
    Selection& selection_;
    DragData drag_;
    ResizeData resize_;
    RotationData rotation_;
    QPointer<QLineEdit> inline_editor_;
    std::optional<ItemId> inline_editor_item_;
};

}  // namespace korvane
