#include "editor/editor.h"

#include "editor/page_render_worker.h"
#include "platform/system_memory.h"

#include <QLineEdit>
#include <QTimer>

namespace korvane {

Editor::Editor(Canvas& canvas, EditorUi& ui, double zoom_level_, int max_undo)
    : zoom_level(zoom_level_),
      history(max_undo),
      _page_cache(default_page_cache_budget(platform::physical_memory_bytes())),
      canvas_(canvas),
      ui_(ui) {
    bind_canvas_events();
}

Editor::~Editor() {
    // Joins the worker's thread first: no result is delivered from here on.
    render_worker_.reset();
    // The timer is our child; stop it so no batch runs during destruction.
    if (render_batch_job_)
        render_batch_job_->stop();
}

void Editor::bind_canvas_events() {
    canvas_.bind(CanvasEventType::Press1, [this](const CanvasEvent& e) { return on_mouse_down(e); });
    canvas_.bind(CanvasEventType::Motion1, [this](const CanvasEvent& e) { return on_mouse_drag(e); });
    canvas_.bind(CanvasEventType::Release1, [this](const CanvasEvent& e) { return on_mouse_up(e); });
    canvas_.bind(CanvasEventType::Double1,
                 [this](const CanvasEvent& e) { return on_double_click(e); });
    canvas_.bind(CanvasEventType::CtrlWheel, [this](const CanvasEvent& e) { return on_zoom_wheel(e); });
    canvas_.bind(CanvasEventType::CtrlButton4, [this](const CanvasEvent&) {
        change_zoom(ZOOM_STEP_WHEEL);
        return true;
    });
    canvas_.bind(CanvasEventType::CtrlButton5, [this](const CanvasEvent&) {
        change_zoom(-ZOOM_STEP_WHEEL);
        return true;
    });
    // The floating toolbar lies over the canvas and does not scroll with it.
    // Pages coming into view are rendered.
    connect(&canvas_, &Canvas::scrolled, this, [this] { on_view_scrolled(); });
}

bool Editor::batch_pending() const { return render_batch_job_ != nullptr || worker_pass_; }

void Editor::reset_for_new_document(std::optional<QString> path) {
    total_pages = doc.page_count();
    current_file_path = std::move(path);
    annotations.clear();
    selected_annot_ids.clear();
    history.clear();
    // Gesture records name annotations of the old list.
    drag_data = DragData{};
    resize_data = ResizeData{};
    rotation_data = RotationData{};
    document_modified = false;
    ui_.set_page_choices(total_pages);
    ui_.update_title();
}

void Editor::close_inline_editor() {
    if (inline_editor_item_ && canvas_.exists(*inline_editor_item_))
        canvas_.delete_item(*inline_editor_item_);  // the canvas owns the widget
    inline_editor_item_.reset();
    inline_editor_ = nullptr;
}

void Editor::finish_rendering() {
    update_selection_box();
    if (is_text_mode)
        _build_selectable_word_layer();
    update_ui_state();
}

}  // namespace korvane
