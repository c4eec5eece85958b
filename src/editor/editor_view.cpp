// The page view: loading a document, layout, the page-image cache, drawing
// at once or in timed batches behind the loading overlay, and the zoom.
#include "editor/editor.h"

#include "editor/canvas_tags.h"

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

// Arial 12 pt bold on a 96-dpi screen.
constexpr int PAGE_LABEL_PIXEL_SIZE = 16;
constexpr int PAGE_LABEL_RAISE = 10;

// Stands in for a page the engine could not render.
const ShapeStyle FAILED_PAGE_STYLE{"#808080", "#A0A0A0", 1, false};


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
    if (!has_document()) {
        tk_images.clear();
        page_positions.clear();
        return;
    }

    const std::vector<pdf::Size>& sizes = doc.page_sizes();
    std::vector<PageSizePt> layout_sizes;
    layout_sizes.reserve(sizes.size());
    for (const pdf::Size& s : sizes)
        layout_sizes.push_back({s.width, s.height});
    const PageLayout layout = compute_layout(layout_sizes, zoom_level);

    tk_images.assign(static_cast<std::size_t>(total_pages), QImage());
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
    canvas_.set_scroll_region(layout.scroll_width, layout.scroll_height);

    const bool all_cached = static_cast<int>(_page_cache.size()) >= total_pages;
    if (total_pages > RENDER_BATCH_THRESHOLD && !all_cached) {
        _show_loading();
        _schedule_render_batch(0);
    } else {
        _render_all_pages_sync();
    }
}

const CachedPage& Editor::_get_cached_page_image(int page) {
    if (const auto it = _page_cache.find(page); it != _page_cache.end())
        return it->second;
    CachedPage entry;
    try {
        pdf::RenderedPage r = doc.render(page, zoom_level);
        entry.image = std::move(r.image);
        entry.width = r.width;
        entry.height = r.height;
        entry.capped = r.capped;
    } catch (const std::exception&) {
        // Remembered as failed: later redraws show the placeholder without
        // asking the engine (and reporting) again at every pointer motion.
        entry = CachedPage{};
        entry.failed = true;
        _page_cache.emplace(page, std::move(entry));
        throw;
    }
    return _page_cache.emplace(page, std::move(entry)).first->second;
}

void Editor::_draw_page(int n) {
    const PagePlacement& pl = page_positions.at(n);
    const CachedPage* page = nullptr;
    try {
        page = &_get_cached_page_image(n);
    } catch (const std::exception& e) {
        if (failed_pages_.empty())
            _render_error = QString::fromUtf8(e.what());
        failed_pages_.push_back(n);
        page = &_page_cache.at(n);
    }

    const QStringList page_tags{tags::page(n)};
    if (page->failed) {
        canvas_.create_rectangle(QPointF(pl.x, pl.y), QPointF(pl.x + pl.width, pl.y + pl.height),
                                 FAILED_PAGE_STYLE, page_tags);
    } else {
        tk_images[static_cast<std::size_t>(n)] = page->image;
        std::optional<QSizeF> stretch;
        if (page->capped)
            stretch = QSizeF(pl.width, pl.height);
        canvas_.create_image(QPointF(pl.x, pl.y), page->image, page_tags, stretch);
    }

    canvas_.create_text(QPointF(pl.x + pl.width / 2.0, pl.y - PAGE_LABEL_RAISE),
                        QStringLiteral("%1/%2").arg(n + 1).arg(total_pages),
                        theme::color("text", "white"),
                        CanvasFont{"Arial", PAGE_LABEL_PIXEL_SIZE, "bold"}, TextAnchor::Center,
                        {tags::page_label(n)});

    for (const Annotation& a : annotations) {
        if (a.page != n)
            continue;
        if (a.type == "text")
            draw_text_annotation(a, pl.x, pl.y);
        else if (a.type == "shape")
            draw_shape_annotation(a, pl.x, pl.y);
        else if (a.type == "image")
            draw_image_annotation(a, pl.x, pl.y);
    }
}

void Editor::_render_all_pages_sync() {
    for (int n = 0; n < total_pages; ++n)
        _draw_page(n);
    finish_rendering();
    _report_render_failures(_render_errors_to_caller);
}

void Editor::_render_pages_batch(int start) {
    // Runs from a timer: nothing may escape, and the overlay must come down
    // whatever happens.
    try {
        if (!has_document() || start >= total_pages) {
            _hide_loading();
            finish_rendering();
            _report_render_failures(false);
            return;
        }
        const int end = std::min(start + RENDER_BATCH_SIZE, total_pages);
        for (int n = start; n < end; ++n)
            _draw_page(n);
        if (end < total_pages) {
            const QString loading =
                i18n::tr_or(ui_.catalogue(), "loading", QStringLiteral("Chargement..."));
            ui_.show_loading(QStringLiteral("%1 %2/%3").arg(loading).arg(end).arg(total_pages));
            _schedule_render_batch(end);
            return;
        }
        _hide_loading();
        finish_rendering();
    } catch (const std::exception& e) {
        _cancel_render_batch();
        _hide_loading();
        if (failed_pages_.empty())
            _render_error = QString::fromUtf8(e.what());
        failed_pages_.push_back(start);
    }
    // After the last batch: the drawing is complete and nothing waits on it.
    _report_render_failures(false);
}

void Editor::_schedule_render_batch(int start) {
    _cancel_render_batch();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, start] {
        if (render_batch_job_ == timer)
            render_batch_job_ = nullptr;
        timer->deleteLater();
        _render_pages_batch(start);
    });
    render_batch_job_ = timer;
    timer->start(RENDER_BATCH_DELAY_MS);
}

void Editor::_cancel_render_batch() {
    if (!render_batch_job_)
        return;
    render_batch_job_->stop();
    render_batch_job_->deleteLater();
    render_batch_job_ = nullptr;
}

void Editor::_report_render_failures(bool to_caller) {
    if (failed_pages_.empty())
        return;
    const QString reason = _render_error;
    failed_pages_.clear();
    _render_error.clear();
    if (to_caller)
        throw pdf::PdfError(reason.toStdString());
    ui_.show_error(ERR_OPEN_KEY, ERR_OPEN_FALLBACK, reason);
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
    _clear_page_cache();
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
