// Censor-selection mode: an invisible rectangle over every printed word, a
// sweep highlights the words under the pointer, the release turns them into
// censor boxes.
#include "editor/editor.h"

#include "editor/canvas_tags.h"
#include "platform/pdf_engine.h"

#include <QStringList>

namespace korvane {

namespace {

const QString HIGHLIGHT_FILL = QStringLiteral("#0078D7");
const QString HIGHLIGHT_STIPPLE = QStringLiteral("gray50");

}  // namespace

void Editor::toggle_text_selection() {
    is_text_mode = !is_text_mode;
    selected_word_items.clear();
    word_rect_to_text.clear();
    word_rect_to_page.clear();

    if (!is_text_mode) {
        ui_.set_select_mode_button(false);
        canvas_.set_cursor_name(QString());
        canvas_.delete_tag(tags::SELECTABLE_WORD);
        update_view();
        return;
    }

    ui_.set_select_mode_button(true);
    canvas_.set_cursor_name(QStringLiteral("xterm"));
    selected_annot_ids.clear();
    update_selection_box();
    update_ui_state();
    // Over what the canvas already shows, without a redraw.
    _build_selectable_word_layer();
}

void Editor::_build_selectable_word_layer() {
    if (!has_document() || page_positions.empty())
        return;
    // A layer left from an earlier build of the same drawing would otherwise
    // lie twice over the words.
    canvas_.delete_tag(tags::SELECTABLE_WORD);
    word_rect_to_text.clear();
    word_rect_to_page.clear();
    selected_word_items.clear();

    // One shared tag list and style for every item: nothing is allocated per
    // word beyond the canvas item itself.
    const QStringList word_tags{tags::SELECTABLE_WORD};
    const ShapeStyle invisible;  // neither fill nor outline
    const double zoom = zoom_level;
    const int pages = doc.page_count();
    for (int p = 0; p < pages; ++p) {
        const auto placement = page_positions.find(p);
        if (placement == page_positions.end())
            continue;
        const double ox = placement->second.x, oy = placement->second.y;
        const std::vector<pdf::Word>* words = nullptr;
        try {
            words = &doc.words(p);
        } catch (const std::exception&) {
            continue;  // a page whose text cannot be read offers no words
        }
        for (const pdf::Word& w : *words) {
            const ItemId id = canvas_.create_rectangle(
                QPointF(w.box.x0 * zoom + ox, w.box.y0 * zoom + oy),
                QPointF(w.box.x1 * zoom + ox, w.box.y1 * zoom + oy), invisible, word_tags);
            word_rect_to_text.emplace_hint(word_rect_to_text.end(), id, w.text);
            word_rect_to_page.emplace_hint(word_rect_to_page.end(), id, p);
        }
    }
}

void Editor::_clear_word_highlights() {
    canvas_.set_fill_for_tag(tags::SELECTABLE_WORD, QString());
    canvas_.set_outline_for_tag(tags::SELECTABLE_WORD, QString());
    selected_word_items.clear();
}

void Editor::select_word_under_cursor(const CanvasEvent& e) {
    const double cx = canvas_.canvasx(e.x);
    const double cy = canvas_.canvasy(e.y);
    for (const ItemId id : canvas_.find_overlapping(cx - 1, cy - 1, cx + 1, cy + 1)) {
        const auto text = word_rect_to_text.find(id);
        if (text == word_rect_to_text.end() || !canvas_.tags_of(id).contains(tags::SELECTABLE_WORD))
            continue;
        // Already highlighted in this sweep: collected once only.
        if (!canvas_.item_fill(id).isEmpty())
            continue;
        canvas_.set_fill(id, HIGHLIGHT_FILL, HIGHLIGHT_STIPPLE);
        if (!text->second.empty())
            selected_word_items.push_back(id);
    }
    if (!selected_word_items.empty())
        update_ui_state();
}

void Editor::censor_selected_text() {
    if (selected_word_items.empty() || !has_document())
        return;

    _save_undo_state();
    for (const ItemId id : selected_word_items) {
        const auto page = word_rect_to_page.find(id);
        if (page == word_rect_to_page.end())
            continue;
        const auto placement = page_positions.find(page->second);
        if (placement == page_positions.end())
            continue;
        const std::optional<BBox> box = canvas_.bbox(id);
        if (!box)
            continue;
        annotations.push_back(create_redaction_from_bbox(page->second, box->x1, box->y1, box->x2,
                                                         box->y2, placement->second, zoom_level));
    }

    _clear_word_highlights();
    update_view();
}

}  // namespace korvane
