// Render passes of long documents on the worker thread: the pass hands the
// worker the next pages of its plan (in view first) and goes on as each
// result comes back, so the GUI thread only stores and shows images.
#include "editor/page_view.h"

#include "editor/page_render_worker.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

namespace korvane {

namespace {

// Pages beyond the render plan, in its order, that may get a preview.
constexpr int PREVIEW_PAGES_BEYOND_PLAN = 16;

}  // namespace

void PageView::set_render_worker_enabled(bool on) {
    render_worker_enabled_ = on;
    if (on)
        return;
    render_worker_.reset();
    if (worker_pass_) {
        // Bands take over the pass where the worker left it.
        worker_pass_ = false;
        schedule_slice(RENDER_SLICE_DELAY_MS);
    }
}

PageRenderWorker* PageView::render_worker() {
    if (!render_worker_enabled_ || worker_failed_)
        return nullptr;
    if (!render_worker_) {
        try {
            render_worker_ = std::make_unique<PageRenderWorker>(
                [this](PageRenderResult result) { on_page_rendered(std::move(result)); },
                EditorDocument::max_page_image_pixels());
        } catch (const std::exception&) {
            // No thread to be had: the bands render on the GUI thread.
            render_worker_enabled_ = false;
            return nullptr;
        }
    }
    return render_worker_.get();
}

void PageView::continue_worker_pass(const std::vector<int>& plan) {
    if (plan.empty()) {
        worker_pass_ = false;
        render_worker_->cancel();
        end_pass();
        report_render_failures(false);
        return;
    }
    worker_pass_ = true;
    const std::size_t count = std::min(plan.size(), RENDER_PAGES_IN_FLIGHT);
    // Every page of the plan that has no stand-in yet may get a preview
    // first (the worker makes them once renders prove slow), and so may the
    // pages just beyond the plan, ahead of the scroll: a preview costs a few
    // milliseconds and 25 KB, and keeps a fast scroll from showing blanks.
    std::vector<int> previews;
    for (int n : plan)
        if (seen_.count(n) == 0)
            previews.push_back(n);
    int beyond = 0;
    for (int n : render_order(page_count(), visible_pages(), scroll_direction_)) {
        if (beyond >= PREVIEW_PAGES_BEYOND_PLAN)
            break;
        if (cache_.contains(n) || std::find(plan.begin(), plan.end(), n) != plan.end())
            continue;
        ++beyond;
        if (seen_.count(n) == 0)
            previews.push_back(n);
    }
    render_worker_->request(
        render_generation_, document_.original(), render_scale(),
        std::vector<int>(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(count)),
        visible_pages(), previews);
}

void PageView::store_rendered_page(PageRenderResult& result) {
    const int n = result.page;
    if (result.ok()) {
        store_render(n, std::move(result.rendered), std::move(result.stand_in));
    } else {
        store_failed(n);
        record_render_failure(n, pdf::PdfError(result.error.toStdString()));
    }
    ++pass_done_;
    show_page_item(n);
}

void PageView::on_page_rendered(PageRenderResult result) {
    // Runs from the event loop: nothing may escape, and the overlay must
    // come down whatever happens.
    if (result.generation != render_generation_ || !document_.is_open() || page_bytes_.empty())
        return;
    try {
        follow_screen();
        if (result.document_failed) {
            // The worker cannot read this document: bands render it.
            worker_failed_ = true;
            if (worker_pass_) {
                worker_pass_ = false;
                schedule_slice(RENDER_SLICE_DELAY_MS);
            }
            return;
        }
        if (result.preview) {
            // A page's small image, ahead of its sharp one: it stands in at once.
            if (seen_.count(result.page) == 0 && !result.stand_in.isNull()) {
                seen_[result.page] = std::move(result.stand_in);
                if (!cache_.contains(result.page))
                    show_page_item(result.page);
            }
            return;
        }
        // A page the plan no longer wants (scrolled far away, or rendered
        // meanwhile) is given up, as a half-drawn band is; the plan brings it
        // back when it is wanted.
        const std::vector<int> before = render_plan();
        const bool wanted = std::find(before.begin(), before.end(), result.page) != before.end();
        if (wanted)
            store_rendered_page(result);
        if (!worker_pass_ || layout_pending_ || render_timer_)
            return;
        const std::vector<int> plan = render_plan();
        if (!plan.empty() && wanted && loading_pass_ && pass_done_ % RENDER_BATCH_SIZE == 0)
            show_pass_progress(plan.size());
        continue_worker_pass(plan);
    } catch (const std::exception& e) {
        abandon_pass(e);
        report_render_failures(false);
    }
}

}  // namespace korvane
