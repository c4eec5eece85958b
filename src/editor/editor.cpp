#include "editor/editor.h"

#include "editor/find_worker.h"

namespace korvane {

Editor::Editor(Canvas& canvas, EditorUi& ui, double zoom_level, int max_undo)
    : canvas_(canvas),
      ui_(ui),
      history_(max_undo),
      view_(canvas, ui, *this, doc_, zoom_level),
      gestures_(canvas, *this, annotations_, selection_),
      censor_(canvas),
      scans_([this](int page) { scan_page_read(page); }) {
    bind_canvas_events();
}

// The owners go in reverse order: the page view stops its render worker
// before the document and the objects go.
Editor::~Editor() = default;

void Editor::bind_canvas_events() {
    // While a save runs in the background the objects are its own: the
    // pointer selects, moves and edits nothing (scrolling and zoom go on).
    canvas_.bind(CanvasEventType::Press1,
                 [this](const CanvasEvent& e) { return is_saving() || on_mouse_down(e); });
    canvas_.bind(CanvasEventType::Motion1,
                 [this](const CanvasEvent& e) { return is_saving() || on_mouse_drag(e); });
    canvas_.bind(CanvasEventType::Release1,
                 [this](const CanvasEvent& e) { return is_saving() || on_mouse_up(e); });
    canvas_.bind(CanvasEventType::Double1,
                 [this](const CanvasEvent& e) { return is_saving() || gestures_.double_click(e); });
    canvas_.bind(CanvasEventType::CtrlWheel, [this](const CanvasEvent& e) { return on_zoom_wheel(e); });
    canvas_.bind(CanvasEventType::CtrlButton4, [this](const CanvasEvent&) {
        change_zoom(ZOOM_STEP_WHEEL);
        return true;
    });
    canvas_.bind(CanvasEventType::CtrlButton5, [this](const CanvasEvent&) {
        change_zoom(-ZOOM_STEP_WHEEL);
        return true;
    });
}

bool Editor::on_mouse_down(const CanvasEvent& e) {
    if (censor_.active()) {
        censor_.clear_highlights();
        select_word_under_cursor(e);
        update_ui_state();
        return false;
    }
    return gestures_.press(e);
}

bool Editor::on_mouse_drag(const CanvasEvent& e) {
    if (censor_.active()) {
        select_word_under_cursor(e);
        return false;
    }
    return gestures_.drag(e);
}

bool Editor::on_mouse_up(const CanvasEvent& e) {
    if (censor_.active() && !censor_.swept_words().empty()) {
        censor_selected_text();
        return false;
    }
    return gestures_.release(e);
}

void Editor::reset_for_new_document(std::optional<QString> path) {
    current_file_path_ = std::move(path);
    scans_.reset();
    file_identity_.reset();
    annotations_.clear();
    selection_.clear();
    history_.clear();
    // Gesture records name objects of the old list.
    gestures_.reset();
    stop_find();
    censor_origins_.clear();
    document_modified_ = false;
    ui_.set_page_choices(total_pages());
    ui_.update_title();
}

void Editor::drawing_complete() {
    update_selection_box();
    if (censor_.active()) {
        build_word_layer();
        read_scans_in_view();
    }
    draw_find_highlights();
    update_ui_state();
}

void Editor::view_scrolled() {
    // The floating toolbar lies over the canvas and does not scroll with it.
    update_floating_toolbar();
    if (censor_.active())
        read_scans_in_view();
    draw_find_highlights();
}

}  // namespace korvane
