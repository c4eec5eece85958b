#include "editor/save_job.h"

#include "platform/file_write.h"
#include "platform/pdf_engine.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <utility>
#include <variant>

namespace korvane {

SaveOutcome run_save(const SaveRequest& request, const std::function<void(int, int)>& progress,
                     const std::function<bool()>& cancelled) {
    SaveOutcome out;
    out.destination = request.destination;
    auto checkpoint = [&] {
        if (request.checkpoint)
            request.checkpoint();
        if (cancelled && cancelled())
            throw pdf::Aborted("save cancelled");
    };
    // Whether the destination changed elsewhere, found while the output is
    // built (reading a large file takes as long as part of the save).
    std::future<bool> changed_elsewhere;
    if (request.unchanged_since)
        changed_elsewhere = std::async(std::launch::async, [known = *request.unchanged_since,
                                                            path = request.destination] {
            return must_ask_before_overwriting(known, path);
        });
    try {
        SaveSettings settings;
        settings.compress_images = request.compress_images;
        settings.progress = progress;
        settings.checkpoint = checkpoint;
        // The output's digest (its identity, for the next save over it) is
        // taken on a thread of its own while the output is checked.
        pdf::Source written;
        std::future<void> digest;
        settings.written = [&](const QByteArray& b) {
            written = pdf::Source(b);
            digest = std::async(std::launch::async, [source = written] { (void)source.digest(); });
        };
        QByteArray bytes = build_saved_pdf(request.original, *request.annotations, settings, &out.report);
        out.report.other_names = std::max(0, pdf::link_count(request.destination) - 1);
        // The last moment to stop: past it the file is replaced.
        checkpoint();
        if (changed_elsewhere.valid() && changed_elsewhere.get()) {
            out.status = SaveOutcome::Status::ChangedElsewhere;
            out.report = {};
            return out;
        }
        pdf::write_file_atomically(request.destination, bytes);
        out.identity = identity_of_read_file(request.destination, written.isEmpty() ? pdf::Source(bytes) : written);
        // A large output is kept on disk, as a large document is at opening.
        out.saved = pdf::Source::keep(bytes);
        out.status = SaveOutcome::Status::Saved;
    } catch (const pdf::Aborted&) {
        out.status = SaveOutcome::Status::Cancelled;
        out.report = {};
    } catch (const std::exception& e) {
        out.status = SaveOutcome::Status::Failed;
        out.failure = QString::fromUtf8(e.what());
        if (out.failure.isEmpty())
            out.failure = QStringLiteral("?");
    } catch (...) {
        out.status = SaveOutcome::Status::Failed;
        out.failure = QStringLiteral("?");
    }
    return out;
}

// What the save's thread tells the GUI thread: a step done, or the end.
struct SaveWorker::Event {
    struct Step {
        int done = 0;
        int total = 0;
    };
    std::variant<Step, SaveOutcome> what;
};

SaveWorker::SaveWorker(Progress progress, Done done)
    : progress_(std::move(progress)),
      done_(std::move(done)),
      mailbox_(std::make_unique<GuiMailbox<Event>>([this](Event e) { deliver(std::move(e)); })),
      sink_(std::make_shared<MailboxSink<Event>>(mailbox_.get())),
      runner_(JobRunner::Standing::AsWindow),
      lane_(runner_.open_lane(std::chrono::milliseconds(0))) {}

SaveWorker::~SaveWorker() {
    sink_->detach();
    runner_.close_lane(lane_);
}

bool SaveWorker::start(SaveRequest request) {
    if (busy_)
        return false;
    busy_ = true;
    // Its own flag, not the runner's: a cancel must reach a job not started
    // yet too, whose outcome (Cancelled) still comes back.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    JobRunner::Job job;
    job.lane = lane_;
    job.work = [sink = sink_, stop = stop_, request = std::move(request)](JobContext& context) {
        SaveOutcome out = run_save(
            request, [&](int done, int total) { sink->post(Event{Event::Step{done, total}}); },
            [&] { return context.aborted() || stop->load(); });
        sink->post(Event{std::move(out)});
    };
    std::vector<JobRunner::Job> jobs;
    jobs.push_back(std::move(job));
    runner_.replace(lane_, 0, std::move(jobs), false);
    return true;
}

void SaveWorker::cancel() {
    if (busy_ && stop_)
        stop_->store(true);
}

void SaveWorker::deliver(Event event) {
    if (auto* step = std::get_if<Event::Step>(&event.what)) {
        if (busy_ && progress_)
            progress_(step->done, step->total);
        return;
    }
    busy_ = false;
    if (done_)
        done_(std::get<SaveOutcome>(std::move(event.what)));
}

}  // namespace korvane
