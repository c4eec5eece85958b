// The page view: loading a document, layout, the page-image cache, drawing
// at once or in timed batches behind the loading overlay, and the zoom.
#include "editor/editor.h"
#include "editor/page_render_worker.h"

#include "resources/preferences.h"
#include "resources/theme.h"
#include "resources/translations.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace korvane {

namespace {

const char* const ERR_OPEN_KEY = "err_pdf_open";
const char* const ERR_OPEN_FALLBACK = "Impossible d'ouvrir le PDF.";
const char* const ERR_CORRUPT_KEY = "err_pdf_corrupt";
const char* const ERR_CORRUPT_FALLBACK = "Fichier PDF corrompu ou invalide.";


// Runs a redraw for a caller that reports render failures itself.
class RenderErrorsToCaller {
public:
    explicit RenderErrorsToCaller(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~RenderErrorsToCaller() { flag_ = old_; }
    RenderErrorsToCaller(const RenderErrorsToCaller&) = delete;
    RenderErrorsToCaller& operator=(const RenderErrorsToCaller&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace

// ---- Loading ---------------------------------------------------------------

void Editor::open_pdf_edit() {
    const QString path = ui_.ask_open_pdf(prefs::get_initial_dir());
    if (path.isEmpty())
        return;
    // The chosen file replaces the document: unsaved work is saved or given
    // up only when the user says so.
    if (!may_discard_changes())
        return;
    load_document_from_file(path);
}

bool Editor::load_document_from_file(const QString& path) {
    if (!take_document([&] { return EditorDocument::from_file(path); }, path, ERR_OPEN_KEY,
                       ERR_OPEN_FALLBACK))
        return false;
    prefs::Preferences updates = prefs::Preferences::object();
    updates["last_directory"] = QFileInfo(path).absolutePath().toStdString();
    prefs::save_preferences(updates);
    emit document_changed();
    return true;
}

bool Editor::_load_document_from_modify(const QByteArray& pdf_bytes) {
    if (!take_document([&] { return EditorDocument::from_bytes(pdf_bytes); }, std::nullopt,
                       ERR_CORRUPT_KEY, ERR_CORRUPT_FALLBACK))
        return false;
    emit document_changed();
    return true;
}

bool Editor::take_document(const std::function<EditorDocument()>& open,
                           const std::optional<QString>& path, const char* error_key,
                           const QString& error_fallback) {
    close_inline_editor();
    _clear_page_cache();
    _cancel_render_batch();
    end_render_pass();
    _hide_loading();

    // Opened before the current document is let go, so a failure leaves the
    // Editor with the document, annotations and history it showed.
    EditorDocument opened;
    try {
        opened = open();
        if (opened.page_count() == 0)
            throw pdf::PdfError("the document has no pages");
    } catch (const std::exception& e) {
        ui_.show_error(error_key, error_fallback, QString::fromUtf8(e.what()));
        return false;
    }
    doc.close();
    doc = std::move(opened);
    // The worker lets the old document go now, not when it next renders.
    if (render_worker_)
        render_worker_->close_document(render_generation_);
    reset_for_new_document(path);
    try {
        RenderErrorsToCaller guard(_render_errors_to_caller);
        update_view();
    } catch (const std::exception& e) {
        // Only pages failed; the document is open and the rest is usable.
        ui_.show_error(error_key, error_fallback, QString::fromUtf8(e.what()));
    }
    // A new document starts at its first page, not where the last one was.
    canvas_.scroll_to_origin();
    return true;
}

// ---- Redraw ----------------------------------------------------------------

void Editor::_clear_page_cache() {
    // Failures belong to the images: a new document or zoom renders afresh.
    _page_cache.clear();
    stand_ins_.clear();
    // A page half drawn belongs to the old document or zoom, and so does
    // any page the worker has under way.
    band_job_.reset();
    band_page_ = -1;
    ++render_generation_;
    worker_failed_ = false;
    if (render_worker_)
        render_worker_->cancel(render_generation_);
    failed_pages_.clear();
    _render_error.clear();
}

void Editor::update_view() {
    // Clearing the canvas drops an open inline editor with what was typed.
    close_inline_editor();
    canvas_.delete_all();
    // The toolbar stood over items just deleted; the drawing puts it back.
    ui_.hide_floating_toolbar();
    _annot_images.clear();
    _cancel_render_batch();
    layout_pending_ = false;
    page_items_.clear();
    if (!has_document()) {
        tk_images.clear();
        page_positions.clear();
        placements_.clear();
        page_bytes_.clear();
        if (loading_pass_)
            end_render_pass();
        return;
    }
    // The scroll region may move the scrollbars; the pass below is decided
    // once the layout is complete.
    drawing_ = true;

    const std::vector<pdf::Size>& sizes = doc.page_sizes();
    std::vector<PageSizePt> layout_sizes;
    layout_sizes.reserve(sizes.size());
    for (const pdf::Size& s : sizes)
        layout_sizes.push_back({s.width, s.height});
    PageLayout layout = compute_layout(layout_sizes, zoom_level);

    tk_images.assign(static_cast<std::size_t>(total_pages), QImage());
    page_items_.assign(static_cast<std::size_t>(total_pages), 0);
    // Same page count as the last drawing (every redraw but the first):
    // overwrite the placements instead of rebuilding the map.
    if (page_positions.size() != layout.placements.size()) {
        page_positions.clear();
        for (std::size_t n = 0; n < layout.placements.size(); ++n)
            page_positions.emplace(static_cast<int>(n), layout.placements[n]);
    } else {
        for (auto& [n, placement] : page_positions)
            placement = layout.placements[static_cast<std::size_t>(n)];
    }
    placements_ = std::move(layout.placements);
    page_bytes_.resize(placements_.size());
    for (std::size_t n = 0; n < placements_.size(); ++n)
        page_bytes_[n] = page_image_bytes(placements_[n], EditorDocument::max_page_image_pixels());
    canvas_.set_scroll_region(layout.scroll_width, layout.scroll_height);
    drawing_ = false;

    const std::vector<int> plan = _render_plan();
    const PageRange visible = _visible_pages();
    const bool visible_missing = std::any_of(plan.begin(), plan.end(),
                                             [&](int n) { return visible.contains(n); });
    if (total_pages > RENDER_BATCH_THRESHOLD && !plan.empty() &&
        (loading_pass_ || visible_missing)) {
        // Pages to show are missing: the overlay goes up and a pass draws
        // the pages, then renders those in and near view first.
        loading_pass_ = true;
        pass_done_ = 0;
        layout_pending_ = true;
        layout_next_ = 0;
        _show_loading();
        _schedule_render_batch(RENDER_BATCH_DELAY_MS);
        // The worker starts on the pages in view at once, while the slices
        // draw the placeholders; the rest of the plan waits for the layout.
        if (render_worker())
            continue_worker_pass(plan);
        return;
    }
    if (loading_pass_)
        end_render_pass();
    _render_all_pages_sync();
}

// ---- Loading overlay -------------------------------------------------------

void Editor::_show_loading(const QString& text) {
    ui_.show_loading(text.isEmpty()
                         ? i18n::tr_or(ui_.catalogue(), "loading", QStringLiteral("Chargement..."))
                         : text);
    ui_.flush_display();
}

void Editor::_hide_loading() { ui_.hide_loading(); }

// ---- Zoom ------------------------------------------------------------------

void Editor::change_zoom(double step) {
    const double level = zoom_level + step;
    if (!(level >= ZOOM_MIN && level <= ZOOM_MAX))
        return;
    zoom_level = level;
    // The pages in view keep their old images, stretched, until the new
    // ones are rendered.
    std::map<int, QImage> stand_ins;
    if (has_document() && !page_items_.empty()) {
        const PageRange visible = _visible_pages();
        for (int n = visible.first; n <= visible.last; ++n)
            if (const CachedPage* page = _page_cache.find(n); page && !page->failed)
                stand_ins.emplace(n, page->image);
    }
    _clear_page_cache();
    stand_ins_ = std::move(stand_ins);
    try {
        RenderErrorsToCaller guard(_render_errors_to_caller);
        update_view();
    } catch (const std::exception& e) {
        ui_.show_error(ERR_OPEN_KEY, ERR_OPEN_FALLBACK, QString::fromUtf8(e.what()));
    }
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
