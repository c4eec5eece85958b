// The page jobs. Each runs on the runner's thread, which owns the engine
// document the jobs open and drops it itself; nothing a job touches is
// shared with the GUI thread but the bytes (shared read-only) and the result
// it returns for the queue to post.
#include "editor/page_render_worker.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

namespace {

// What the jobs keep open between pages, on the worker.
struct OpenDocument {
    std::optional<pdf::Document> document;
    pdf::Source bytes;  // what it was opened from
};

// Keys of the preview jobs: apart from the pages' own.
constexpr std::uint64_t PREVIEW_KEY = std::uint64_t(1) << 40;
// Engine memory a preview leaves free at the least.
constexpr std::size_t PREVIEW_MEMORY_MARGIN = std::size_t{256} << 20;

std::optional<PageRenderResult> render_page(JobContext& context, std::uint64_t generation,
                                            const pdf::Source& bytes, double zoom, int page,
                                            long long max_pixels, bool preview,
                                            const std::shared_ptr<std::atomic<bool>>& slow,
                                            double slow_ms, std::shared_mutex& alone) {
    PageRenderResult result;
    result.generation = generation;
    result.page = page;
    result.zoom = zoom;
    result.preview = preview;
    OpenDocument& open = context.state<OpenDocument>();
    // The same bytes keep the document open; other bytes replace it.
    const bool same = open.document && open.bytes.same_as(bytes);
    if (!same) {
        open.document.reset();
        open.bytes = {};
        try {
            open.document.emplace(pdf::Document::open_source(bytes));
            open.bytes = bytes;
        } catch (const std::exception& e) {
            open.document.reset();
            result.error = QString::fromUtf8(e.what());
            result.document_failed = true;
            // Every other page of this generation would fail the same way.
            context.drop_group(generation);
            return result;
        }
    }
    try {
        if (page < 0 || page >= open.document->page_count())
            throw pdf::PdfError("page " + std::to_string(page + 1) + " is out of range");
        if (preview) {
            // A luxury: never with memory the sharp pages may need.
            if (pdf::engine_memory_cap() < pdf::engine_memory_in_use() + PREVIEW_MEMORY_MARGIN)
                return std::nullopt;
            // At the stand-in's size: the engine decodes pictures at a
            // fraction of their resolution.
            const pdf::Page loaded = open.document->load_page(page);
            const pdf::Size size = loaded.size();
            const double side = std::max({size.width, size.height, 1.0});
            std::shared_lock beside(alone);
            result.stand_in = make_stand_in(
                loaded.render(STAND_IN_SIDE / side, max_pixels, &context.abort_flag()).image);
            return result;
        }
        QElapsedTimer timer;
        timer.start();
        try {
            std::shared_lock beside(alone);
            result.rendered =
                open.document->load_page(page).render(zoom, max_pixels, &context.abort_flag());
        } catch (const pdf::Aborted&) {
            throw;
        } catch (const pdf::PdfError&) {
            // Perhaps short of memory only because another page rendered
            // beside it, or because this thread's document holds every
            // object its earlier pages parsed: once more, alone, from the
            // document opened afresh.
            std::unique_lock by_itself(alone);
            open.document.reset();
            open.bytes = {};
            open.document.emplace(pdf::Document::open_source(bytes));
            open.bytes = bytes;
            result.rendered =
                open.document->load_page(page).render(zoom, max_pixels, &context.abort_flag());
        }
        if (static_cast<double>(timer.nsecsElapsed()) / 1e6 >= slow_ms)
            slow->store(true);
        result.stand_in = make_stand_in(result.rendered.image);
    } catch (const pdf::Aborted&) {
        return std::nullopt;  // no longer wanted
    } catch (const std::exception& e) {
        if (preview)
            return std::nullopt;  // the sharp render will say why
        result.rendered = pdf::RenderedPage();
        result.error = QString::fromUtf8(e.what());
        if (result.error.isEmpty())
            result.error = QStringLiteral("the page could not be rendered");
    }
    return result;
}

}  // namespace

PageRenderWorker::PageRenderWorker(Deliver deliver, long long max_pixels, int threads,
                                   double slow_ms)
    : max_pixels_(max_pixels), slow_ms_(slow_ms) {
    for (int i = 0; i < std::max(1, threads); ++i)
        lanes_.push_back(std::make_unique<Lane>(deliver));
}

PageRenderWorker::~PageRenderWorker() = default;

void PageRenderWorker::request(std::uint64_t generation, const pdf::Source& bytes, double zoom,
                               const std::vector<int>& pages, const PageRange& visible,
                               const std::vector<int>& previews) {
    if (bytes.key() != slow_source_ || zoom != slow_zoom_) {
        // Other bytes or another zoom: whether renders are slow is learnt afresh.
        slow_ = std::make_shared<std::atomic<bool>>(false);
        slow_source_ = bytes.key();
        slow_zoom_ = zoom;
    }
    std::vector<std::vector<JobQueue<PageRenderResult>::Job>> jobs(lanes_.size());
    std::map<int, std::size_t> lane_of_page;
    auto least_busy = [&] {
        std::size_t lane = 0;
        for (std::size_t i = 1; i < jobs.size(); ++i)
            if (jobs[i].size() < jobs[lane].size())
                lane = i;
        return lane;
    };
    auto job_for = [&](int page, bool preview) {
        JobQueue<PageRenderResult>::Job job;
        job.key = static_cast<std::uint64_t>(static_cast<unsigned>(page)) | (preview ? PREVIEW_KEY : 0);
        job.group = generation;
        job.priority = preview || visible.contains(page) ? JobRunner::Visible : JobRunner::Near;
        job.work = [generation, bytes, zoom, page, preview, slow = slow_, slow_ms = slow_ms_,
                    alone = alone_, max_pixels = max_pixels_](JobContext& context) {
            return render_page(context, generation, bytes, zoom, page, max_pixels, preview, slow,
                               slow_ms, *alone);
        };
        return job;
    };
    // Previews first, those in view before the others: each takes
    // milliseconds where a sharp page of the same document takes long.
    if (slow_->load()) {
        std::vector<int> ordered;
        for (int page : previews)
            if (visible.contains(page))
                ordered.push_back(page);
        for (int page : previews)
            if (!visible.contains(page))
                ordered.push_back(page);
        for (int page : ordered)
            jobs[least_busy()].push_back(job_for(page, true));
    }
    for (int page : pages) {
        // A page already with a lane stays there: under way, it is neither
        // stopped nor started again elsewhere.
        std::size_t lane = least_busy();
        const auto had = lane_of_page_.find(page);
        if (had != lane_of_page_.end() && lanes_[had->second]->queue.generation() == generation)
            lane = had->second;
        lane_of_page[page] = lane;
        jobs[lane].push_back(job_for(page, false));
    }
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        JobQueue<PageRenderResult>& queue = lanes_[i]->queue;
        if (generation != queue.generation())
            queue.set_generation(generation);
        queue.replace(std::move(jobs[i]), /*abort_unlisted=*/true);
    }
    lane_of_page_ = std::move(lane_of_page);
}

void PageRenderWorker::cancel() {
    for (auto& lane : lanes_)
        lane->queue.clear();
    lane_of_page_.clear();
}

void PageRenderWorker::cancel(std::uint64_t generation) {
    for (auto& lane : lanes_) {
        lane->queue.set_generation(generation);
        lane->queue.clear();
    }
    lane_of_page_.clear();
}

void PageRenderWorker::close_document(std::uint64_t generation) {
    cancel(generation);
    for (auto& lane : lanes_)
        lane->queue.release_state();
}

void PageRenderWorker::set_paused(bool paused) {
    for (auto& lane : lanes_)
        lane->queue.set_paused(paused);
}

bool PageRenderWorker::idle() const {
    return std::all_of(lanes_.begin(), lanes_.end(),
                       [](const auto& lane) { return lane->queue.idle(); });
}

}  // namespace korvane
