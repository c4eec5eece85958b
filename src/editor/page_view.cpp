// The page view: layout, the pages drawn over the canvas, the page-image
// cache within its budget, and the render passes that fill it, nearest the
// view first: on the render worker (page_view_worker.cpp), or in bands of
// one page per timer slice when the worker cannot be used.
#include "editor/page_view.h"

#include "editor/canvas_tags.h"
#include "editor/page_render_worker.h"
#include "platform/system_memory.h"

#include "resources/theme.h"
#include "resources/translations.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace korvane {

namespace {

const char* const PAGE_ERR_OPEN_KEY = "err_pdf_open";
const char* const PAGE_ERR_OPEN_FALLBACK = "Impossible d'ouvrir le PDF.";

// Arial 12 pt bold on a 96-dpi screen.
constexpr int PAGE_LABEL_PIXEL_SIZE = 16;
constexpr int PAGE_LABEL_RAISE = 10;

// Stands in for a page the engine could not render.
const ShapeStyle FAILED_PAGE_STYLE{"#808080", "#A0A0A0", 1, false};
// Stands in for a page not rendered yet (or evicted from the cache).
const ShapeStyle PENDING_PAGE_STYLE{"#E8E8E8", "#C8C8C8", 1, false};

}  // namespace

PageView::PageView(Canvas& canvas, EditorUi& ui, PageViewHost& host, const EditorDocument& document,
                   double zoom)
    : canvas_(canvas),
      ui_(ui),
      host_(host),
      document_(document),
      zoom_(zoom),
      cache_(default_page_cache_budget(platform::physical_memory_bytes())),
      budget_cap_(cache_.budget()) {
    // Pages coming into view are rendered.
    connect(&canvas_, &Canvas::scrolled, this, [this] { on_scrolled(); });
}

PageView::~PageView() {
    // Stops the page under way and joins the worker's thread first: no
    // result is delivered from here on.
    render_worker_.reset();
    // The timer is our child; stop it so no slice runs during destruction.
    if (render_timer_)
        render_timer_->stop();
}

int PageView::page_count() const {
    return document_.is_open() ? document_.page_count() : 0;
}

// ---- Redraw --------------------------------------------------------------------

void PageView::redraw(bool errors_to_caller) {
    canvas_.delete_all();
    cancel_pass();
    layout_pending_ = false;
    page_items_.clear();
    if (!document_.is_open()) {
        shown_.clear();
        page_positions_.clear();
        placements_.clear();
        page_bytes_.clear();
        if (loading_pass_)
            end_pass();
        return;
    }
    // The scroll region may move the scrollbars; the pass below is decided
    // once the layout is complete.
    drawing_ = true;

    const std::vector<pdf::Size>& sizes = document_.page_sizes();
    std::vector<PageSizePt> layout_sizes;
    layout_sizes.reserve(sizes.size());
    for (const pdf::Size& s : sizes)
        layout_sizes.push_back({s.width, s.height});
    PageLayout layout = compute_layout(layout_sizes, zoom_);

    const auto pages = static_cast<std::size_t>(page_count());
    shown_.assign(pages, QImage());
    page_items_.assign(pages, 0);
    // Same page count as the last drawing (every redraw but the first):
    // overwrite the placements instead of rebuilding the map.
    if (page_positions_.size() != layout.placements.size()) {
        page_positions_.clear();
        for (std::size_t n = 0; n < layout.placements.size(); ++n)
            page_positions_.emplace(static_cast<int>(n), layout.placements[n]);
    } else {
        for (auto& [n, placement] : page_positions_)
            placement = layout.placements[static_cast<std::size_t>(n)];
    }
    placements_ = std::move(layout.placements);
    page_bytes_.resize(placements_.size());
    for (std::size_t n = 0; n < placements_.size(); ++n)
        page_bytes_[n] = page_image_bytes(placements_[n], EditorDocument::max_page_image_pixels(),
                                          pixel_ratio_);
    canvas_.set_scroll_region(layout.scroll_width, layout.scroll_height);
    drawing_ = false;
    last_view_y_ = canvas_.canvasy(0);
    follow_screen();

    const std::vector<int> plan = render_plan();
    const PageRange visible = visible_pages();
    const bool visible_missing =
        std::any_of(plan.begin(), plan.end(), [&](int n) { return visible.contains(n); });
    if (page_count() > RENDER_BATCH_THRESHOLD && !plan.empty() &&
        (loading_pass_ || visible_missing)) {
        // Pages to show are missing: the overlay goes up and a pass draws
        // the pages, then renders those in and near view first. The overlay
        // is painted as soon as the event loop runs, before the first slice.
        loading_pass_ = true;
        pass_done_ = 0;
        layout_pending_ = true;
        layout_next_ = 0;
        show_loading();
        schedule_slice(RENDER_BATCH_DELAY_MS);
        // The worker starts on the pages in view at once, while the slices
        // draw the placeholders; the rest of the plan waits for the layout.
        if (render_worker())
            continue_worker_pass(plan);
        return;
    }
    if (loading_pass_)
        end_pass();
    render_all_pages_sync(errors_to_caller);
}

void PageView::clear_cache() {
    // Failures belong to the images: a new document or zoom renders afresh.
    cache_.clear();
    stand_ins_.clear();
    // A page half drawn belongs to the old document or zoom, and so does
    // any page the worker has under way: the worker stops it.
    band_job_.reset();
    band_page_ = -1;
    ++render_generation_;
    worker_failed_ = false;
    if (render_worker_)
        render_worker_->cancel(render_generation_);
    failed_pages_.clear();
    render_error_.clear();
}

void PageView::stop_for_new_document() {
    clear_cache();
    seen_.clear();
    scroll_direction_ = 0;
    cancel_pass();
    end_pass();
    ui_.hide_loading();
}

void PageView::document_replaced() {
    if (render_worker_)
        render_worker_->close_document(render_generation_);
}

std::map<int, QImage> PageView::images_in_view() const {
    std::map<int, QImage> images;
    if (document_.is_open() && !page_items_.empty()) {
        const PageRange visible = visible_pages();
        for (int n = visible.first; n <= visible.last; ++n)
            if (const CachedPage* page = cache_.find(n); page && !page->failed)
                images.emplace(n, page->image);
    }
    return images;
}

void PageView::set_zoom(double level) {
    // The pages in view keep their old images, stretched, until the new
    // ones are rendered.
    std::map<int, QImage> stand_ins = images_in_view();
    zoom_ = level;
    scroll_direction_ = 0;
    clear_cache();
    stand_ins_ = std::move(stand_ins);
}

bool PageView::set_device_pixel_ratio(double ratio) {
    if (!(ratio > 0) || ratio == pixel_ratio_)
        return false;
    std::map<int, QImage> stand_ins = images_in_view();
    pixel_ratio_ = ratio;
    clear_cache();
    stand_ins_ = std::move(stand_ins);
    return true;
}

void PageView::show_loading() {
    ui_.show_loading(i18n::tr_or(ui_.catalogue(), "loading", QStringLiteral("Chargement...")));
}

// ---- The cache ---------------------------------------------------------------

PageRange PageView::visible_pages() const {
    return korvane::visible_pages(placements_, canvas_.canvasx(0), canvas_.canvasy(0),
                                  canvas_.canvas_width(), canvas_.canvas_height());
}

std::vector<int> PageView::render_plan() const {
    if (page_bytes_.empty())
        return {};
    std::vector<int> plan = plan_page_renders(page_bytes_, visible_pages(), cache_, scroll_direction_);
    if (view_only_) {
        const PageRange v = visible_pages();
        std::erase_if(plan, [&](int n) { return !v.contains(n); });
    }
    return plan;
}

void PageView::keep_to_view(bool on) {
    if (view_only_ == on)
        return;
    view_only_ = on;
    if (!on)
        follow_view();
}

void PageView::set_cache_budget(std::size_t bytes) {
    fixed_budget_ = bytes;
    cache_.set_budget(bytes);
}

void PageView::follow_screen() {
    if (fixed_budget_ || placements_.empty())
        return;
    const std::size_t screen =
        screen_budget(placements_, page_bytes_, canvas_.canvasy(0), canvas_.canvas_height());
    cache_.set_budget(std::min(screen, budget_cap_));
}

void PageView::store_page(int n, CachedPage entry) {
    stand_ins_.erase(n);
    for (int gone : cache_.insert(n, std::move(entry), visible_pages(), scroll_direction_))
        show_page_item(gone);
}

const CachedPage& PageView::page_image(int page) {
    if (const CachedPage* held = cache_.find(page))
        return *held;
    pdf::RenderedPage r;
    try {
        r = document_.render(page, render_scale());
    } catch (const std::exception&) {
        // Remembered as failed: later redraws show the placeholder without
        // asking the engine (and reporting) again at every pointer motion.
        store_failed(page);
        throw;
    }
    store_render(page, std::move(r));
    return cache_.at(page);
}

void PageView::store_render(int n, pdf::RenderedPage rendered, QImage stand_in) {
    // The page's small image stays for the document's life, to stand in
    // when the sharp one is evicted or the zoom changes.
    seen_[n] = stand_in.isNull() ? make_stand_in(rendered.image) : std::move(stand_in);
    CachedPage entry;
    entry.image = std::move(rendered.image);
    // Rendered at the screen's pixels: drawn at the zoom's size.
    entry.image.setDevicePixelRatio(pixel_ratio_);
    entry.width = static_cast<int>(std::ceil(rendered.width / pixel_ratio_));
    entry.height = static_cast<int>(std::ceil(rendered.height / pixel_ratio_));
    entry.capped = rendered.capped;
    store_page(n, std::move(entry));
}

void PageView::store_failed(int n) {
    CachedPage failed;
    failed.failed = true;
    store_page(n, std::move(failed));
}

void PageView::record_render_failure(int n, const std::exception& e) {
    if (failed_pages_.empty())
        render_error_ = QString::fromUtf8(e.what());
    failed_pages_.push_back(n);
}

void PageView::render_into_view(int n) {
    try {
        page_image(n);
    } catch (const std::exception& e) {
        record_render_failure(n, e);
    }
    show_page_item(n);
}

void PageView::render_band(const std::vector<int>& plan) {
    if (plan.empty()) {
        band_job_.reset();
        return;
    }
    const PageRange visible = visible_pages();
    const bool wanted = std::find(plan.begin(), plan.end(), band_page_) != plan.end();
    // A page no longer wanted, or one out of view while a page in view
    // waits, is given up; the plan brings it back when it is wanted.
    if (band_job_ && (!wanted || (band_page_ != plan.front() && !visible.contains(band_page_) &&
                                  visible.contains(plan.front()))))
        band_job_.reset();
    const int n = band_job_ ? band_page_ : plan.front();
    try {
        if (!band_job_) {
            band_job_.emplace(document_.start_render(n, render_scale()));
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

ItemId PageView::create_page_item(int n) {
    const PagePlacement& pl = placements_.at(static_cast<std::size_t>(n));
    const QStringList page_tags{tags::page(n)};
    QImage& slot = shown_[static_cast<std::size_t>(n)];
    const CachedPage* page = cache_.find(n);
    if (!page) {
        slot = QImage();
        // The page's image at the last zoom, else its small stand-in, stretched.
        if (const auto stand_in = stand_ins_.find(n); stand_in != stand_ins_.end())
            return canvas_.create_image(QPointF(pl.x, pl.y), stand_in->second, page_tags,
                                        QSizeF(pl.width, pl.height));
        if (const auto small = seen_.find(n); small != seen_.end())
            return canvas_.create_image(QPointF(pl.x, pl.y), small->second, page_tags,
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

void PageView::show_page_item(int n) {
    if (n < 0 || n >= static_cast<int>(page_items_.size()))
        return;
    const ItemId old = page_items_[static_cast<std::size_t>(n)];
    if (old == 0 || !canvas_.exists(old)) {
        // Not drawn in this drawing: only the slot must let the image go.
        if (n < static_cast<int>(shown_.size()) && !cache_.contains(n))
            shown_[static_cast<std::size_t>(n)] = QImage();
        return;
    }
    canvas_.replace(old, create_page_item(n));
}

void PageView::draw_page(int n) {
    const PagePlacement& pl = page_positions_.at(n);
    page_items_.at(static_cast<std::size_t>(n)) = create_page_item(n);

    canvas_.create_text(QPointF(pl.x + pl.width / 2.0, pl.y - PAGE_LABEL_RAISE),
                        QStringLiteral("%1/%2").arg(n + 1).arg(page_count()),
                        theme::color("text", "white"),
                        CanvasFont{"Arial", PAGE_LABEL_PIXEL_SIZE, "bold"}, TextAnchor::Center,
                        {tags::page_label(n)});

    host_.draw_page_objects(n, pl);
}

// ---- Passes ------------------------------------------------------------------

void PageView::render_all_pages_sync(bool errors_to_caller) {
    // A short document is rendered before it is drawn; a long one is drawn
    // with what the cache holds, and a pass fills in the rest.
    if (page_count() <= RENDER_BATCH_THRESHOLD)
        for (int n : render_plan())
            render_into_view(n);
    for (int n = 0; n < page_count(); ++n)
        draw_page(n);
    host_.drawing_complete();
    if (!render_plan().empty())
        schedule_slice(RENDER_SLICE_DELAY_MS);
    report_render_failures(errors_to_caller);
}

void PageView::render_slice() {
    // Runs from a timer: nothing may escape, and the overlay must come down
    // whatever happens.
    try {
        if (!document_.is_open() || page_items_.empty()) {
            end_pass();
            report_render_failures(false);
            return;
        }
        follow_screen();
        if (layout_pending_) {
            // In page order, a slice at a time: the stacking follows the
            // order the pages are drawn in.
            const int end = std::min(page_count(), layout_next_ + LAYOUT_SLICE_PAGES);
            for (int n = layout_next_; n < end; ++n)
                draw_page(n);
            layout_next_ = end;
            if (end >= page_count()) {
                layout_pending_ = false;
                host_.drawing_complete();
            }
            // Rendering starts once every placeholder shows.
            schedule_slice(RENDER_SLICE_DELAY_MS);
            return;
        }
        if (render_worker()) {
            // The worker renders; each result it hands back goes on.
            band_job_.reset();
            continue_worker_pass(render_plan());
            return;
        }
        const int done_before = pass_done_;
        render_band(render_plan());
        const std::vector<int> plan = render_plan();
        if (!plan.empty()) {
            if (loading_pass_ && pass_done_ != done_before && pass_done_ % RENDER_BATCH_SIZE == 0)
                show_pass_progress(plan.size());
            schedule_slice(RENDER_SLICE_DELAY_MS);
            return;
        }
        end_pass();
    } catch (const std::exception& e) {
        abandon_pass(e);
    }
    // The pass is complete and nothing waits on it.
    report_render_failures(false);
}

void PageView::show_pass_progress(std::size_t pages_left) {
    const QString loading =
        i18n::tr_or(ui_.catalogue(), "loading", QStringLiteral("Chargement..."));
    const int planned = pass_done_ + static_cast<int>(pages_left);
    ui_.show_loading(QStringLiteral("%1 %2/%3").arg(loading).arg(pass_done_).arg(planned));
}

void PageView::abandon_pass(const std::exception& e) {
    cancel_pass();
    end_pass();
    if (failed_pages_.empty())
        render_error_ = QString::fromUtf8(e.what());
    failed_pages_.push_back(-1);
}

void PageView::end_pass() {
    pass_done_ = 0;
    stand_ins_.clear();
    if (!loading_pass_)
        return;
    loading_pass_ = false;
    ui_.hide_loading();
}

void PageView::on_scrolled() {
    host_.view_scrolled();
    if (!placements_.empty()) {
        const double y = canvas_.canvasy(0);
        if (y != last_view_y_)
            scroll_direction_ = y > last_view_y_ ? 1 : -1;
        last_view_y_ = y;
        follow_screen();
    }
    follow_view();
}

void PageView::follow_view() {
    // Pages that came into view (or near it) are rendered by a pass; a pass
    // under way already follows the view at each slice.
    if (drawing_ || render_timer_ || layout_pending_ || page_items_.empty() || !document_.is_open())
        return;
    const std::vector<int> plan = render_plan();
    if (worker_pass_ || (!plan.empty() && render_worker())) {
        // The pages now in view go to the worker at once, ahead of any queued.
        continue_worker_pass(plan);
        return;
    }
    if (!plan.empty())
        schedule_slice(0);
}

void PageView::schedule_slice(int delay_ms) {
    // Only the timer: a worker pass under way goes on beside the slices.
    stop_timer();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (render_timer_ == timer)
            render_timer_ = nullptr;
        timer->deleteLater();
        render_slice();
    });
    render_timer_ = timer;
    timer->start(delay_ms);
}

void PageView::cancel_pass() {
    if (worker_pass_) {
        // A page under way still comes back; it is kept if it is wanted.
        worker_pass_ = false;
        render_worker_->cancel();
    }
    stop_timer();
}

void PageView::stop_timer() {
    if (!render_timer_)
        return;
    render_timer_->stop();
    render_timer_->deleteLater();
    render_timer_ = nullptr;
}

void PageView::report_render_failures(bool to_caller) {
    if (failed_pages_.empty())
        return;
    const QString reason = render_error_;
    failed_pages_.clear();
    render_error_.clear();
    if (to_caller)
        throw pdf::PdfError(reason.toStdString());
    ui_.show_error(PAGE_ERR_OPEN_KEY, PAGE_ERR_OPEN_FALLBACK, reason);
}

}  // namespace korvane
