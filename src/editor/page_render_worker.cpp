// The worker's thread owns the engine document it opens and drops it
// itself; nothing it touches is shared with the GUI thread but the job
// queue (under the mutex), the bytes (shared read-only) and the results it
// posts back through the mailbox.
#include "editor/page_render_worker.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace korvane {

PageRenderWorker::PageRenderWorker(Deliver deliver, long long max_pixels)
    : deliver_(std::move(deliver)),
      max_pixels_(max_pixels),
      // On the GUI thread, where a result of a generation retired since it
      // was posted is dropped.
      results_([this](PageRenderResult result) {
          if (current(result.generation))
              deliver_(std::move(result));
      }) {
    thread_ = std::thread([this] { loop(); });
}

PageRenderWorker::~PageRenderWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
    // Results posted but not delivered yet go with this object.
}

void PageRenderWorker::request(std::uint64_t generation, const QByteArray& bytes, double zoom,
                               const std::vector<int>& pages) {
    {
        std::lock_guard lock(mutex_);
        generation_ = generation;
        queue_.clear();
        for (int page : pages) {
            if (busy_ && busy_->generation == generation && busy_->page == page &&
                busy_->zoom == zoom)
                continue;
            queue_.push_back(Job{generation, bytes, zoom, page});
        }
    }
    wake_.notify_all();
}

void PageRenderWorker::cancel() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void PageRenderWorker::cancel(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    queue_.clear();
    generation_ = generation;
}

void PageRenderWorker::close_document(std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        generation_ = generation;
        close_document_ = true;
    }
    wake_.notify_all();
}

void PageRenderWorker::set_paused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    wake_.notify_all();
}

bool PageRenderWorker::idle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !busy_;
}

bool PageRenderWorker::current(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_;
}

void PageRenderWorker::loop() {
    std::optional<pdf::Document> document;  // opened, used and closed on this thread only
    QByteArray open_bytes;                  // what it was opened from
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            break;
        if (close_document_) {
            close_document_ = false;
            lock.unlock();
            document.reset();
            open_bytes.clear();
            lock.lock();
            continue;
        }
        if (queue_.empty() || paused_) {
            wake_.wait(lock, [this] {
                return stop_ || close_document_ || (!queue_.empty() && !paused_);
            });
            continue;
        }
        busy_ = std::move(queue_.front());
        queue_.pop_front();
        const Job job = *busy_;
        lock.unlock();
        PageRenderResult result = render(document, open_bytes, job);
        lock.lock();
        busy_.reset();
        if (result.document_failed)
            std::erase_if(queue_, [&](const Job& j) { return j.generation == job.generation; });
        if (result.generation == generation_ && !stop_)
            results_.post(std::move(result));
    }
    lock.unlock();
    document.reset();
}

PageRenderResult PageRenderWorker::render(std::optional<pdf::Document>& document,
                                          QByteArray& open_bytes, const Job& job) {
    PageRenderResult result;
    result.generation = job.generation;
    result.page = job.page;
    result.zoom = job.zoom;
    // The same bytes keep the document open; other bytes replace it.
    const bool same = document && open_bytes.constData() == job.bytes.constData() &&
                      open_bytes.size() == job.bytes.size();
    if (!same) {
        document.reset();
        open_bytes.clear();
        try {
            document.emplace(pdf::Document::open_bytes(job.bytes));
            open_bytes = job.bytes;
        } catch (const std::exception& e) {
            document.reset();
            result.error = QString::fromUtf8(e.what());
            result.document_failed = true;
            return result;
        }
    }
    try {
        if (job.page < 0 || job.page >= document->page_count())
            throw pdf::PdfError("page " + std::to_string(job.page + 1) + " is out of range");
        result.rendered = document->load_page(job.page).render(job.zoom, max_pixels_);
    } catch (const std::exception& e) {
        result.rendered = pdf::RenderedPage();
        result.error = QString::fromUtf8(e.what());
        if (result.error.isEmpty())
            result.error = QStringLiteral("the page could not be rendered");
    }
    return result;
}

}  // namespace korvane
