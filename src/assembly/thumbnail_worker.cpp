// The renderer's worker-thread mode. The worker owns the documents it opens
// and drops them itself; nothing it touches is shared with the GUI thread
// but the job queue (under the mutex) and the images it hands back through
// queued calls.
#include "assembly/thumbnail_renderer.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvane {

namespace {

constexpr std::chrono::milliseconds IDLE_CLOSE{2000};

class WorkerRenderer final : public ThumbnailRenderer {
public:
    WorkerRenderer() { thread_ = std::thread([this] { loop(); }); }

    ~WorkerRenderer() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        thread_.join();
    }

    void request(std::vector<ThumbnailJob> jobs) override {
        {
            std::lock_guard lock(mutex_);
            queue_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        }
        wake_.notify_all();
    }

    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
            close_documents_ = true;
        }
        wake_.notify_all();
    }

    bool idle() const override {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !busy_;
    }

private:
    void loop() {
        OpenSources documents;  // opened, used and closed on this thread only
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_)
                break;
            if (close_documents_) {
                close_documents_ = false;
                lock.unlock();
                documents.clear();
                lock.lock();
                continue;
            }
            if (queue_.empty()) {
                const auto ready = [this] { return stop_ || close_documents_ || !queue_.empty(); };
                if (documents.empty()) {
                    wake_.wait(lock, ready);
                } else if (!wake_.wait_for(lock, IDLE_CLOSE, ready)) {
                    lock.unlock();
                    documents.clear();
                    lock.lock();
                }
                continue;
            }
            const ThumbnailJob job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            const bool source_failed = draw(documents, job);
            lock.lock();
            busy_ = false;
            if (source_failed)
                std::erase_if(queue_, [&](const ThumbnailJob& j) { return j.source == job.source; });
        }
        lock.unlock();
        documents.clear();
    }

    // Returns true when the source itself could not be read.
    bool draw(OpenSources& documents, const ThumbnailJob& job) {
        const pdf::Document* document = nullptr;
        try {
            document = &documents.get(job);
        } catch (const std::exception& e) {
            report_failure(job, QString::fromUtf8(e.what()), true);
            return true;
        }
        try {
            const QImage image = render_thumbnail(*document, job.page, job.scale);
            // Delivered on the GUI thread; dropped by Qt if we are gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, source = job.source, page = job.page, scale = job.scale, image] {
                    emit rendered(source, page, scale, image);
                },
                Qt::QueuedConnection);
        } catch (const std::exception& e) {
            report_failure(job, QString::fromUtf8(e.what()), false);
        }
        return false;
    }

    void report_failure(const ThumbnailJob& job, const QString& reason, bool source_failed) {
        QMetaObject::invokeMethod(
            this,
            [this, source = job.source, page = job.page, reason, source_failed] {
                emit failed(source, page, reason, source_failed);
            },
            Qt::QueuedConnection);
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ThumbnailJob> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool close_documents_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<ThumbnailRenderer> make_worker_thumbnail_renderer() {
    return std::make_unique<WorkerRenderer>();
}

}  // namespace korvane
