// Rendering the page view: the pages drawn over the canvas, the page-image
// cache within its budget, and the render passes that fill it, nearest the
// view first: on the render worker (editor_render_worker.cpp), or in bands
// of one page per timer slice when the worker cannot be used.
#include "editor/editor.h"

#include "editor/canvas_tags.h"
#include "editor/commands.h"
#include "editor/page_render_worker.h"

#include "resources/theme.h"
#include "resources/translations.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace korvane {

namespace {

const char* const ERR_OPEN_KEY = "err_pdf_open";
const char* const ERR_OPEN_FALLBACK = "Impossible d'ouvrir le PDF.";

// Arial 12 pt bold on a 96-dpi screen.
constexpr int PAGE_LABEL_PIXEL_SIZE = 16;
constexpr int PAGE_LABEL_RAISE = 10;

// Stands in for a page the engine could not render.
const ShapeStyle FAILED_PAGE_STYLE{"#808080", "#A0A0A0", 1, false};
// Stands in for a page not rendered yet (or evicted from the cache).
const ShapeStyle PENDING_PAGE_STYLE{"#E8E8E8", "#C8C8C8", 1, false};

}  // namespace

// ---- The cache ---------------------------------------------------------------

PageRange Editor::_visible_pages() const {
    return visible_pages(placements_, canvas_.canvasx(0), canvas_.canvasy(0),
                         canvas_.canvas_width(), canvas_.canvas_height());
}

std::vector<int> Editor::_render_plan() const {
    if (page_bytes_.empty())
        return {};
    return plan_page_renders(page_bytes_, _visible_pages(), _page_cache);
}

void Editor::store_page(int n, CachedPage entry) {
    stand_ins_.erase(n);
    for (int gone : _page_cache.insert(n, std::move(entry), _visible_pages()))
        show_page_item(gone);
}

const CachedPage& Editor::_get_cached_page_image(int page) {
    if (const CachedPage* held = _page_cache.find(page))
        return *held;
    pdf::RenderedPage r;
    try {
        r = doc.render(page, zoom_level);
    } catch (const std::exception&) {
        // Remembered as failed: later redraws show the placeholder without
        // asking the engine (and reporting) again at every pointer motion.
        store_failed(page);
        throw;
    }
    store_render(page, std::move(r));
    return _page_cache.at(page);
}

void Editor::store_render(int n, pdf::RenderedPage rendered) {
    CachedPage entry;
    entry.image = std::move(rendered.image);
    entry.width = rendered.width;
    entry.height = rendered.height;
    entry.capped = rendered.capped;
    store_page(n, std::move(entry));
}

void Editor::store_failed(int n) {
    CachedPage failed;
    failed.failed = true;
    store_page(n, std::move(failed));
}

void Editor::record_render_failure(int n, const std::exception& e) {
    if (failed_pages_.empty())
        _render_error = QString::fromUtf8(e.what());
    failed_pages_.push_back(n);
}

void Editor::render_into_view(int n) {
    try {
        _get_cached_page_image(n);
    } catch (const std::exception& e) {
        record_render_failure(n, e);
    }
    show_page_item(n);
}

void Editor::render_band(const std::vector<int>& plan) {
    if (plan.empty()) {
        band_job_.reset();
        return;
    }
    const PageRange visible = _visible_pages();
    const bool wanted = std::find(plan.begin(), plan.end(), band_page_) != plan.end();
    // A page no longer wanted, or one out of view while a page in view
    // waits, is given up; the plan brings it back when it is wanted.
    if (band_job_ && (!wanted || (band_page_ != plan.front() && !visible.contains(band_page_) &&
                                  visible.contains(plan.front()))))
        band_job_.reset();
    const int n = band_job_ ? band_page_ : plan.front();
    try {
        if (!band_job_) {
            band_job_.emplace(doc.start_render(n, zoom_level));
            band_page_ = n;
        }
        if (!band_job_->step(RENDER_BAND_PIXELS))
            return;
        pdf::RenderedPage r = band_job_->take();
        band_job_.reset();
        store_render(n, std::move(r));
    } catch (const std::exception& e) {
        band_job_.reset();
        store_failed(n);
        record_render_failure(n, e);
    }
    ++pass_done_;
    show_page_item(n);
}

// ---- Page items --------------------------------------------------------------

ItemId Editor::create_page_item(int n) {
    const PagePlacement& pl = placements_.at(static_cast<std::size_t>(n));
    const QStringList page_tags{tags::page(n)};
    QImage& slot = tk_images[static_cast<std::size_t>(n)];
    const CachedPage* page = _page_cache.find(n);
    if (!page) {
        slot = QImage();
        if (const auto stand_in = stand_ins_.find(n); stand_in != stand_ins_.end())
            return canvas_.create_image(QPointF(pl.x, pl.y), stand_in->second, page_tags,
                                        QSizeF(pl.width, pl.height));
    }
    if (!page || page->failed) {
        slot = QImage();
        return canvas_.create_rectangle(QPointF(pl.x, pl.y),
                                        QPointF(pl.x + pl.width, pl.y + pl.height),
                                        page ? FAILED_PAGE_STYLE : PENDING_PAGE_STYLE, page_tags);
    }
    slot = page->image;
    std::optional<QSizeF> stretch;
    if (page->capped)
        stretch = QSizeF(pl.width, pl.height);
    return canvas_.create_image(QPointF(pl.x, pl.y), page->image, page_tags, stretch);
}

void Editor::show_page_item(int n) {
    if (n < 0 || n >= static_cast<int>(page_items_.size()))
        return;
    const ItemId old = page_items_[static_cast<std::size_t>(n)];
    if (old == 0 || !canvas_.exists(old)) {
        // Not drawn in this drawing: only the slot must let the image go.
        if (n < static_cast<int>(tk_images.size()) && !_page_cache.contains(n))
            tk_images[static_cast<std::size_t>(n)] = QImage();
        return;
    }
    canvas_.replace(old, create_page_item(n));
}

void Editor::_draw_page(int n) {
    const PagePlacement& pl = page_positions.at(n);
    page_items_.at(static_cast<std::size_t>(n)) = create_page_item(n);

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

void Editor::_redraw_annotations(const std::vector<std::string>& ids) {
    if (!has_document() || layout_pending_ || page_items_.empty()) {
        update_view();
        return;
    }
    close_inline_editor();
    for (const std::string& id : ids) {
        const Annotation* a = find_annotation(annotations, id);
        const auto placement = a ? page_positions.find(a->page) : page_positions.end();
        if (placement == page_positions.end()) {
            update_view();
            return;
        }
        const QString tag = tags::annot(id);
        const std::vector<ItemId> old = canvas_.items_with_tag(tag);
        const std::size_t pictures = _annot_images.size();
        const PagePlacement& pl = placement->second;
        if (a->type == "text")
            draw_text_annotation(*a, pl.x, pl.y);
        else if (a->type == "shape")
            draw_shape_annotation(*a, pl.x, pl.y);
        else if (a->type == "image")
            draw_image_annotation(*a, pl.x, pl.y);
        const std::vector<ItemId> all = canvas_.items_with_tag(tag);
        if (all.size() != 2 * old.size()) {
            update_view();
            return;
        }
        // The new items take the old ones' places, one for one.
        for (std::size_t i = 0; i < old.size(); ++i)
            canvas_.replace(old[i], all[old.size() + i]);
        // The same picture drawn again needs no second hold on it.
        if (_annot_images.size() > pictures) {
            const qint64 key = _annot_images.back().cacheKey();
            for (std::size_t i = 0; i + 1 < _annot_images.size(); ++i) {
                if (_annot_images[i].cacheKey() == key) {
                    _annot_images.pop_back();
                    break;
                }
            }
        }
    }
    finish_rendering();
}

// ---- Passes ------------------------------------------------------------------

void Editor::_render_all_pages_sync() {
    // A short document is rendered before it is drawn; a long one is drawn
    // with what the cache holds, and a pass fills in the rest.
    if (total_pages <= RENDER_BATCH_THRESHOLD)
        for (int n : _render_plan())
            render_into_view(n);
    for (int n = 0; n < total_pages; ++n)
        _draw_page(n);
    finish_rendering();
    if (!_render_plan().empty())
        _schedule_render_batch(RENDER_SLICE_DELAY_MS);
    _report_render_failures(_render_errors_to_caller);
}

void Editor::_render_slice() {
    // Runs from a timer: nothing may escape, and the overlay must come down
    // whatever happens.
    try {
        if (!has_document() || page_items_.empty()) {
            end_render_pass();
            _report_render_failures(false);
            return;
        }
        if (layout_pending_) {
            // In page order, a slice at a time: the stacking follows the
            // order the pages are drawn in.
            const int end = std::min(total_pages, layout_next_ + LAYOUT_SLICE_PAGES);
            for (int n = layout_next_; n < end; ++n)
                _draw_page(n);
            layout_next_ = end;
            if (end >= total_pages) {
                layout_pending_ = false;
                finish_rendering();
            }
            // Rendering starts once every placeholder shows.
            _schedule_render_batch(RENDER_SLICE_DELAY_MS);
            return;
        }
        if (render_worker()) {
            // The worker renders; each result it hands back goes on.
            band_job_.reset();
            continue_worker_pass(_render_plan());
            return;
        }
        const int done_before = pass_done_;
        render_band(_render_plan());
        const std::vector<int> plan = _render_plan();
        if (!plan.empty()) {
            if (loading_pass_ && pass_done_ != done_before && pass_done_ % RENDER_BATCH_SIZE == 0)
                show_pass_progress(plan.size());
            _schedule_render_batch(RENDER_SLICE_DELAY_MS);
            return;
        }
        end_render_pass();
    } catch (const std::exception& e) {
        abandon_render_pass(e);
    }
    // The pass is complete and nothing waits on it.
    _report_render_failures(false);
}

void Editor::show_pass_progress(std::size_t pages_left) {
    const QString loading = i18n::tr_or(ui_.catalogue(), "loading", QStringLiteral("Chargement..."));
    const int planned = pass_done_ + static_cast<int>(pages_left);
    ui_.show_loading(QStringLiteral("%1 %2/%3").arg(loading).arg(pass_done_).arg(planned));
}

void Editor::abandon_render_pass(const std::exception& e) {
    _cancel_render_batch();
    end_render_pass();
    if (failed_pages_.empty())
        _render_error = QString::fromUtf8(e.what());
    failed_pages_.push_back(-1);
}

void Editor::end_render_pass() {
    pass_done_ = 0;
    stand_ins_.clear();
    if (!loading_pass_)
        return;
    loading_pass_ = false;
    _hide_loading();
}

void Editor::on_view_scrolled() {
    update_floating_toolbar();
    // Pages that came into view (or near it) are rendered by a pass; a pass
    // under way already follows the view at each slice.
    if (drawing_ || render_batch_job_ || layout_pending_ || page_items_.empty() ||
        !has_document())
        return;
    const std::vector<int> plan = _render_plan();
    if (worker_pass_ || (!plan.empty() && render_worker())) {
        // The pages now in view go to the worker at once, ahead of any queued.
        continue_worker_pass(plan);
        return;
    }
    if (!plan.empty())
        _schedule_render_batch(0);
}

void Editor::_schedule_render_batch(int delay_ms) {
    // Only the timer: a worker pass under way goes on beside the slices.
    _stop_render_timer();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (render_batch_job_ == timer)
            render_batch_job_ = nullptr;
        timer->deleteLater();
        _render_slice();
    });
    render_batch_job_ = timer;
    timer->start(delay_ms);
}

void Editor::_cancel_render_batch() {
    if (worker_pass_) {
        // A page under way still comes back; it is kept if it is wanted.
        worker_pass_ = false;
        render_worker_->cancel();
    }
    _stop_render_timer();
}

void Editor::_stop_render_timer() {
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

}  // namespace korvane
