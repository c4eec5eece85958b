// Loading a document, the one redraw, the objects drawn over each page as
// the page view lays it out, and the zoom.
#include "editor/editor.h"

#include "editor/canvas_tags.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace korvane {

namespace {

const char* const ERR_OPEN_KEY = "err_pdf_open";
const char* const ERR_OPEN_FALLBACK = "Impossible d'ouvrir le PDF.";
const char* const ERR_CORRUPT_KEY = "err_pdf_corrupt";
const char* const ERR_CORRUPT_FALLBACK = "Fichier PDF corrompu ou invalide.";

}  // namespace

// ---- Loading ---------------------------------------------------------------

void Editor::open_pdf_edit() {
    const QString path = ui_.ask_open_pdf(prefs::get_initial_dir());
    if (path.isEmpty())
        return;
    // The chosen file replaces the document: unsaved work is saved or given
    // up only when the user says so.
    if (!may_discard_changes([this, path] { open_document_from_file(path); }))
        return;
    open_document_from_file(path);
}

bool Editor::load_document_from_file(const QString& path) {
    if (!take_document([&] { return EditorDocument::from_file(path); }, path, ERR_OPEN_KEY,
                       ERR_OPEN_FALLBACK))
        return false;
    // The file as read: a later save over it first checks that no other
    // program changed it since.
    finish_file_load(path, identity_of_read_file(path, doc_.original()));
    return true;
}

void Editor::finish_file_load(const QString& path, std::optional<FileIdentity> identity) {
    file_identity_ = std::move(identity);
    prefs::Preferences updates = prefs::Preferences::object();
    updates["last_directory"] = QFileInfo(path).absolutePath().toStdString();
    prefs::save_preferences(updates);
    emit document_changed();
}

bool Editor::opening_document() const {
    return opener_ && opener_->pending();
}

void Editor::open_document_from_file(const QString& path) {
    if (is_saving())
        return;  // the save under way writes this document's objects
    if (!opener_) {
        try {
            opener_ = std::make_unique<DocumentOpener>(
                [this](OpenedDocument opened) { on_document_opened(std::move(opened)); });
        } catch (const std::exception&) {
            // No thread to be had: the file is opened here, as it always could be.
            const bool opened = load_document_from_file(path);
            emit open_finished(opened);
            return;
        }
    }
    // What a load does before the file is read: the pass stops, the overlay
    // goes, the cache empties (the pages shown keep their images).
    gestures_.close_inline_editor();
    view_.stop_for_new_document();
    modified_at_open_ = document_modified_;
    undo_depth_at_open_ = history_.undo_stack().size();
    opener_->open(path);
    // Said while the file is read; the document's own pass takes it over.
    ui_.show_loading(i18n::tr_or(ui_.catalogue(), "loading", QStringLiteral("Chargement...")));
}

void Editor::on_document_opened(OpenedDocument opened) {
    if (!opened.ok()) {
        ui_.hide_loading();
        ui_.show_file_error(ERR_OPEN_KEY, ERR_OPEN_FALLBACK, opened.error, opened.path);
        // The shown document stays; its pages render again as they are needed.
        emit open_finished(false);
        return;
    }
    // Work done on the shown document while the file was read was not part
    // of the answer given before the open: it is asked about now.
    const bool worked_meanwhile =
        document_modified_ &&
        (!modified_at_open_ || history_.undo_stack().size() != undo_depth_at_open_);
    if (worked_meanwhile && !may_discard_changes()) {
        ui_.hide_loading();
        emit open_finished(false);
        return;
    }
    EditorDocument document = std::move(*opened.document);
    if (!take_document([&] { return std::move(document); }, opened.path, ERR_OPEN_KEY,
                       ERR_OPEN_FALLBACK)) {
        emit open_finished(false);
        return;
    }
    finish_file_load(opened.path, std::move(opened.identity));
    emit open_finished(true);
}

bool Editor::load_document_from_modify(const QByteArray& pdf_bytes) {
    if (!take_document([&] { return EditorDocument::from_bytes(pdf_bytes); }, std::nullopt,
                       ERR_CORRUPT_KEY, ERR_CORRUPT_FALLBACK))
        return false;
    emit document_changed();
    return true;
}

bool Editor::take_document(const std::function<EditorDocument()>& open,
                           const std::optional<QString>& path, const char* error_key,
                           const QString& error_fallback) {
    if (is_saving())
        return false;  // the save under way writes this document's objects
    gestures_.close_inline_editor();
    view_.stop_for_new_document();
    // A load given now wins over a background open still in flight.
    if (opener_)
        opener_->cancel();

    // Opened before the current document is let go, so a failure leaves the
    // Editor with the document, annotations and history it showed.
    EditorDocument opened;
    try {
        opened = open();
        if (opened.page_count() == 0)
            throw pdf::PdfError("the document has no pages");
    } catch (const std::exception& e) {
        if (path)
            ui_.show_file_error(error_key, error_fallback, QString::fromUtf8(e.what()), *path);
        else
            ui_.show_error(error_key, error_fallback, QString::fromUtf8(e.what()));
        return false;
    }
    doc_.close();
    doc_ = std::move(opened);
    view_.document_replaced();
    reset_for_new_document(path);
    try {
        redraw(true);
    } catch (const std::exception& e) {
        // Only pages failed; the document is open and the rest is usable.
        if (path)
            ui_.show_file_error(error_key, error_fallback, QString::fromUtf8(e.what()), *path);
        else
            ui_.show_error(error_key, error_fallback, QString::fromUtf8(e.what()));
    }
    // A new document starts at its first page, not where the last one was.
    canvas_.scroll_to_origin();
    return true;
}

// ---- Redraw ----------------------------------------------------------------

void Editor::update_view() { redraw(false); }

void Editor::redraw(bool errors_to_caller) {
    // Clearing the canvas drops an open inline editor with what was typed.
    gestures_.close_inline_editor();
    // The toolbar stood over items about to go; the drawing puts it back.
    ui_.hide_floating_toolbar();
    drawn_pictures_.clear();
    view_.redraw(errors_to_caller);
}

void Editor::draw_page_objects(int page, const PagePlacement& placement) {
    for (const Annotation& a : annotations_)
        if (a.page == page)
            draw_annotation(a, placement.x, placement.y);
}

void Editor::redraw_annotations(const std::vector<std::string>& ids) {
    if (!has_document() || !view_.laid_out()) {
        update_view();
        return;
    }
    gestures_.close_inline_editor();
    const std::map<int, PagePlacement>& positions = view_.page_positions();
    for (const std::string& id : ids) {
        const Annotation* a = find_annotation(annotations_, id);
        const auto placement = a ? positions.find(a->page) : positions.end();
        if (placement == positions.end()) {
            update_view();
            return;
        }
        const QString tag = tags::annot(id);
        const std::vector<ItemId> old = canvas_.items_with_tag(tag);
        const std::size_t pictures = drawn_pictures_.size();
        draw_annotation(*a, placement->second.x, placement->second.y);
        const std::vector<ItemId> all = canvas_.items_with_tag(tag);
        if (all.size() != 2 * old.size()) {
            update_view();
            return;
        }
        // The new items take the old ones' places, one for one.
        for (std::size_t i = 0; i < old.size(); ++i)
            canvas_.replace(old[i], all[old.size() + i]);
        // The same picture drawn again needs no second hold on it.
        if (drawn_pictures_.size() > pictures) {
            const qint64 key = drawn_pictures_.back().cacheKey();
            for (std::size_t i = 0; i + 1 < drawn_pictures_.size(); ++i) {
                if (drawn_pictures_[i].cacheKey() == key) {
                    drawn_pictures_.pop_back();
                    break;
                }
            }
        }
    }
    drawing_complete();
}

// ---- Zoom ------------------------------------------------------------------

void Editor::change_zoom(double step) {
    const double level = zoom_level() + step;
    if (!(level >= ZOOM_MIN && level <= ZOOM_MAX))
        return;
    view_.set_zoom(level);
    try {
        redraw(true);
    } catch (const std::exception& e) {
        ui_.show_error(ERR_OPEN_KEY, ERR_OPEN_FALLBACK, QString::fromUtf8(e.what()));
    }
}

void Editor::set_device_pixel_ratio(double ratio) {
    if (view_.set_device_pixel_ratio(ratio) && has_document())
        update_view();
}

bool Editor::on_zoom_wheel(const CanvasEvent& e) {
    // Without a document the notch does nothing. It is stopped all the same:
    // the canvas would hand the same notch on as button 4 or 5, which steps
    // the zoom with or without a document.
    if (!has_document())
        return true;
    change_zoom(e.delta > 0 ? ZOOM_STEP_WHEEL : -ZOOM_STEP_WHEEL);
    return true;
}

}  // namespace korvane
