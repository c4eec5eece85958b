// The renderer's worker-thread mode. The worker owns the documents it opens
// and drops them itself; nothing it touches is shared with the GUI thread
// but the job queue (under the mutex) and the images it hands back through
// the mailbox.
#include "assembly/thumbnail_renderer.h"

#include "platform/gui_mailbox.h"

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
    WorkerRenderer(const WorkerRenderer&) = delete;
    WorkerRenderer& operator=(const WorkerRenderer&) = delete;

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
            Outcome done;
            done.source = job.source;
            done.page = job.page;
            done.scale = job.scale;
            done.image = render_thumbnail(*document, job.page, job.scale);
            outcomes_.post(std::move(done));
        } catch (const std::exception& e) {
            report_failure(job, QString::fromUtf8(e.what()), false);
        }
        return false;
    }

    void report_failure(const ThumbnailJob& job, const QString& reason, bool source_failed) {
        Outcome failure;
        failure.source = job.source;
        failure.page = job.page;
        failure.scale = job.scale;
        failure.failed = true;
        failure.reason = reason;
        failure.source_failed = source_failed;
        outcomes_.post(std::move(failure));
    }

    // A drawn thumbnail or a failure, on its way to the GUI thread.
    struct Outcome {
        QString source;
        int page = 0;
        double scale = 0;
        QImage image;
        bool failed = false;
        QString reason;
        bool source_failed = false;
    };

    void deliver(Outcome o) {
        if (o.failed)
            emit failed(o.source, o.page, o.reason, o.source_failed);
        else
            emit rendered(o.source, o.page, o.scale, o.image);
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ThumbnailJob> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool close_documents_ = false;
    GuiMailbox<Outcome> outcomes_{[this](Outcome o) { deliver(std::move(o)); }};
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<ThumbnailRenderer> make_worker_thumbnail_renderer() {
    return std::make_unique<WorkerRenderer>();
}

}  // namespace korvane
