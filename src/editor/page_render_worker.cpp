// The page jobs. Each runs on the runner's thread, which owns the engine
// document the jobs open and drops it itself; nothing a job touches is
// shared with the GUI thread but the bytes (shared read-only) and the result
// it returns for the queue to post.
#include "editor/page_render_worker.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

namespace {

// What the jobs keep open between pages, on the worker.
struct OpenDocument {
    std::optional<pdf::Document> document;
    QByteArray bytes;  // what it was opened from
};

std::optional<PageRenderResult> render_page(JobContext& context, std::uint64_t generation,
                                            const QByteArray& bytes, double zoom, int page,
                                            long long max_pixels) {
    PageRenderResult result;
    result.generation = generation;
    result.page = page;
    result.zoom = zoom;
    OpenDocument& open = context.state<OpenDocument>();
    // The same bytes keep the document open; other bytes replace it.
    const bool same = open.document && open.bytes.constData() == bytes.constData() &&
                      open.bytes.size() == bytes.size();
    if (!same) {
        open.document.reset();
        open.bytes.clear();
        try {
            open.document.emplace(pdf::Document::open_bytes(bytes));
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
        result.rendered =
            open.document->load_page(page).render(zoom, max_pixels, &context.abort_flag());
    } catch (const pdf::Aborted&) {
        return std::nullopt;  // no longer wanted
    } catch (const std::exception& e) {
        result.rendered = pdf::RenderedPage();
        result.error = QString::fromUtf8(e.what());
        if (result.error.isEmpty())
            result.error = QStringLiteral("the page could not be rendered");
    }
    return result;
}

}  // namespace

PageRenderWorker::PageRenderWorker(Deliver deliver, long long max_pixels)
    : max_pixels_(max_pixels), queue_(runner_, std::move(deliver)) {}

PageRenderWorker::~PageRenderWorker() = default;

void PageRenderWorker::request(std::uint64_t generation, const QByteArray& bytes, double zoom,
                               const std::vector<int>& pages, const PageRange& visible) {
    if (generation != queue_.generation())
        queue_.set_generation(generation);
    std::vector<JobQueue<PageRenderResult>::Job> jobs;
    jobs.reserve(pages.size());
    for (int page : pages) {
        JobQueue<PageRenderResult>::Job job;
        job.key = static_cast<std::uint64_t>(static_cast<unsigned>(page));
        job.group = generation;
        job.priority = visible.contains(page) ? JobRunner::Visible : JobRunner::Near;
        job.work = [generation, bytes, zoom, page, max_pixels = max_pixels_](JobContext& context) {
            return render_page(context, generation, bytes, zoom, page, max_pixels);
        };
        jobs.push_back(std::move(job));
    }
    queue_.replace(std::move(jobs), /*abort_unlisted=*/true);
}

void PageRenderWorker::cancel() {
    queue_.clear();
}

void PageRenderWorker::cancel(std::uint64_t generation) {
    queue_.set_generation(generation);
    queue_.clear();
}

void PageRenderWorker::close_document(std::uint64_t generation) {
    cancel(generation);
    queue_.release_state();
}

void PageRenderWorker::set_paused(bool paused) {
    queue_.set_paused(paused);
}

bool PageRenderWorker::idle() const {
    return queue_.idle();
}

}  // namespace korvane
