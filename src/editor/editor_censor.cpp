// Censor-selection mode as the Editor runs it: the mode's button, the word
// layer over the current drawing, and the swept words turned into censor
// boxes.
#include "editor/editor.h"

namespace korvane {

void Editor::toggle_text_selection() {
    const bool on = !censor_.active();
    censor_.set_active(on);
    ui_.set_select_mode_button(on);
    if (!on) {
        update_view();
        return;
    }
    selection_.clear();
    update_selection_box();
    update_ui_state();
    // Over what the canvas already shows, without a redraw.
    build_word_layer();
}

void Editor::build_word_layer() {
    censor_.build_word_layer(doc_, view_.page_positions(), zoom_level());
}

void Editor::select_word_under_cursor(const CanvasEvent& e) {
    if (censor_.sweep(e))
        update_ui_state();
}

void Editor::censor_selected_text() {
    if (censor_.swept_words().empty() || !has_document())
        return;
    save_undo_state();
    AnnotationList boxes = censor_.take_censor_boxes(view_.page_positions(), zoom_level());
    annotations_.insert(annotations_.end(), std::make_move_iterator(boxes.begin()),
                        std::make_move_iterator(boxes.end()));
    update_view();
}

}  // namespace korvane
