// Censor-selection mode as the Editor runs it: the mode's button, the word
// layer over the current drawing, and the swept words turned into censor
// boxes.
#include "editor/editor.h"

#include "editor/canvas_tags.h"
#include "platform/text_recognition.h"

#include <QStringList>

namespace korvane {

// Turns text recognised or read on the pages into censor boxes, through a mode that the user
// switches on and off. Entering the mode clears the object selection, lays the known words over
// the drawing and asks for the scanned pages to be read. As each page is read, scan_page_read()
// reruns a shown search and, in the mode, refreshes the word layer and the notes. Sweeping gathers
// words in censor_, and censor_selected_text() moves the resulting boxes into annotations_. Word
// layer and boxes both use the view's page positions and the current zoom.
void Editor::toggle_text_selection() {
    const bool on = !censor_.active();
    censor_.set_active(on);
    ui_.set_select_mode_button(on);
    if (!on) {
        scans_.stop();
        update_view();
        return;
    }
    selection_.clear();
    update_selection_box();
    update_ui_state();
    // Over what the canvas already shows, without a redraw.
    build_word_layer();
    read_scans_in_view();
}

void Editor::build_word_layer() {
    censor_.build_word_layer(doc_, view_.page_positions(), zoom_level(), scans_.all_words());
}

void Editor::read_scans_in_view() {
    if (!has_document())
        return;
    scans_.want(doc_.content(), scan_pages_wanted(),
                ocr::languages_for(QString::fromStdString(ui_.interface_language())));
    draw_scan_note();
}

std::vector<int> Editor::scan_pages_wanted() const {
    // The pages in view; with a search shown, every other page after them,
    // since a match may lie anywhere.
    const PageRange visible = view_.visible_pages();
    std::vector<int> pages;
    for (int p = visible.first; p <= visible.last; ++p)
        pages.push_back(p);
    if (last_find_query_) {
        const int count = total_pages();
        // The rest is taken in a circle from the page after the view. With 5 pages and pages 1 to
        // 2 visible, start is 3, k gives 3, 4, 0, 1, 2, and the result is 1, 2, 3, 4, 0. A view
        // ending on the last page makes start equal to count, which the modulo turns into 0.
        const int start = visible.empty() ? 0 : visible.last + 1;
        for (int k = 0; k < count; ++k) {
            const int p = (start + k) % count;
            if (!visible.contains(p))
                pages.push_back(p);
        }
    }
    return pages;
}

void Editor::scan_page_read(int page) {
    if (scans_.unavailable()) {
        ui_.show_status(i18n::tr_or(ui_.catalogue(), "ocr_unavailable",
                                    QStringLiteral("Reconnaissance du texte indisponible : "
                                                   "données de langue absentes")));
    }
    // A search shown runs again over the words just read.
    if (last_find_query_ && !scans_.words(page).empty()) {
        // A copy, so the query passed to find() stays intact even if last_find_query_ is replaced
        // during the search.
        const FindQuery query = *last_find_query_;
        find(query);
    }
    if (!censor_.active())
        return;
    if (!scans_.words(page).empty())
        build_word_layer();
    draw_scan_note();
}

void Editor::draw_scan_note() {
    // Removed before the mode check, so repeated calls never stack notes and a call outside the
    // mode just clears them.
    canvas_.delete_tag(tags::SCAN_NOTE);
    if (!censor_.active())
        return;
    const i18n::Catalogue cat = ui_.catalogue();
    const auto& placements = view_.page_positions();
    const QStringList note_tags{tags::SCAN_NOTE};
    const CanvasFont font{"Arial", 13, "bold"};
    auto note = [&](int page, const QString& text, const QString& colour) {
        const auto at = placements.find(page);
        if (at == placements.end())
            return;
        canvas_.create_text(QPointF(at->second.x + 12, at->second.y + 12), text, colour, font,
                            TextAnchor::TopLeft, note_tags);
    };
    const PageRange visible = view_.visible_pages();
    bool progress_shown = false;
    for (int p = visible.first; p <= visible.last; ++p) {
        const ScanReading::PageState s = scans_.state(p);
        // The counts cover the whole reading, so one note on the first pending page in view is
        // enough.
        if (s == ScanReading::PageState::Pending && !progress_shown) {
            progress_shown = true;
            note(p,
                 i18n::tr_or(cat, "ocr_progress", QStringLiteral("Reconnaissance du texte… %1/%2"))
                     .arg(scans_.done())
                     .arg(scans_.asked()),
                 QStringLiteral("#0078D7"));
        } else if (s == ScanReading::PageState::Failed && !scans_.unavailable()) {
            note(p,
                 i18n::tr_or(cat, "ocr_failed",
                             QStringLiteral("Le texte de cette page n'a pas pu être reconnu ; "
                                            "les zones peuvent être tracées à la main.")),
                 QStringLiteral("#C62828"));
        }
    }
}

void Editor::select_word_under_cursor(const CanvasEvent& e) {
    if (censor_.sweep(e))
        update_ui_state();
}

void Editor::censor_selected_text() {
    if (censor_.swept_words().empty() || !has_document())
        return;
    // Taken after the guard and before the insertion: an empty sweep adds no undo step, and one
    // undo removes all the boxes together.
    save_undo_state();
    AnnotationList boxes = censor_.take_censor_boxes(view_.page_positions(), zoom_level());
    annotations_.insert(annotations_.end(), std::make_move_iterator(boxes.begin()),
                        std::make_move_iterator(boxes.end()));
    update_view();
}

}  // namespace korvane
