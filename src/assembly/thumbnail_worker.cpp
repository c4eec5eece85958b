// The renderer's worker mode: each thumbnail is a job of a JobRunner of its
// own. The jobs open the sources they need on the runner's thread and keep
// a few open there (closed after a while without thumbnails to draw);
// nothing a job touches is shared with the GUI thread but the job's own
// values and the outcome it returns for the queue to post.
#include "assembly/thumbnail_renderer.h"

#include "platform/job_runner.h"

#include <QHash>

#include <chrono>
#include <optional>

namespace korvane {

namespace {

constexpr std::chrono::milliseconds IDLE_CLOSE{2000};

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

std::uint64_t group_of(const QString& source) { return static_cast<std::uint64_t>(qHash(source)); }

std::optional<Outcome> draw(JobContext& context, const ThumbnailJob& job) {
    Outcome out;
    out.source = job.source;
    out.page = job.page;
    out.scale = job.scale;
    OpenSources& documents = context.state<OpenSources>();
    const pdf::Document* document = nullptr;
    try {
        document = &documents.get(job);
    } catch (const std::exception& e) {
        // Every page of it would fail the same way.
        context.drop_group(group_of(job.source));
        out.failed = true;
        out.reason = QString::fromUtf8(e.what());
        out.source_failed = true;
        return out;
    }
    try {
        out.image = render_thumbnail(*document, job.page, job.scale, &context.abort_flag());
    } catch (const pdf::Aborted&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        out.failed = true;
        out.reason = QString::fromUtf8(e.what());
    }
    return out;
}

class WorkerRenderer final : public ThumbnailRenderer {
public:
    WorkerRenderer() = default;
    WorkerRenderer(const WorkerRenderer&) = delete;
    WorkerRenderer& operator=(const WorkerRenderer&) = delete;

    void request(std::vector<ThumbnailJob> jobs) override {
        std::vector<JobQueue<Outcome>::Job> queued;
        queued.reserve(jobs.size());
        for (ThumbnailJob& job : jobs) {
            JobQueue<Outcome>::Job j;
            // Keys never repeat: a request asks again for a thumbnail under
            // way, and gets it again, in the order asked.
            j.key = ++next_key_;
            j.group = group_of(job.source);
            j.work = [job = std::move(job)](JobContext& context) { return draw(context, job); };
            queued.push_back(std::move(j));
        }
        queue_.replace(std::move(queued), /*abort_unlisted=*/false);
    }

    void cancel() override {
        queue_.clear(/*abort_running=*/true);
        queue_.release_state();
    }

    bool idle() const override { return queue_.idle(); }

private:
    void deliver(Outcome o) {
        if (o.failed)
            emit failed(o.source, o.page, o.reason, o.source_failed);
        else
            emit rendered(o.source, o.page, o.scale, o.image);
    }

    std::uint64_t next_key_ = 0;
    JobRunner runner_;
    // After the runner, which must outlive it.
    JobQueue<Outcome> queue_{runner_, [this](Outcome o) { deliver(std::move(o)); }, IDLE_CLOSE};
};

}  // namespace

std::unique_ptr<ThumbnailRenderer> make_worker_thumbnail_renderer() {
    return std::make_unique<WorkerRenderer>();
}

}  // namespace korvane
