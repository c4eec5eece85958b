#pragma once
// Background jobs: one worker thread that runs them one at a time, nearest
// the user's view first, and hands their results back to the GUI thread.
// Used by every job that must not hold up the window: the Editor's page
// images, the Modify tab's thumbnails, and whatever comes later (search,
// text recognition, saving in the background).
//
// A job is a function run on the worker with a JobContext: the abort flag to
// hand to the engine calls it makes (a render under way stops within a few
// milliseconds once its result is no longer wanted), and the worker-side
// state its owner keeps between jobs (engine documents it opened itself on
// the worker: a document belongs to the thread that opened it, so a job
// never touches the GUI thread's).
//
// Owners reach the runner through a JobQueue<Result>: their jobs with their
// priorities, a generation that names the state results are wanted for
// (older results are dropped), and the results' way to the GUI thread
// (a GuiMailbox). Several queues may share one runner.
//
// Threading: a runner and its queues are created, called and destroyed on
// the GUI thread; the runner must outlive its queues. Jobs run on the
// worker; a job may call nothing of its queue, only its JobContext.
// Destroying a queue or the runner aborts the job under way and drops the
// jobs not started; neither waits for a whole page: the runner joins its
// thread once the job under way has seen its abort flag.

#include "platform/gui_mailbox.h"
#include "platform/pdf_engine.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace korvane {

class JobRunner;

// What a job sees while it runs on the worker.
class JobContext {
public:
    // To hand to the engine calls the job makes: they throw pdf::Aborted
    // soon after the job is aborted.
    const pdf::AbortFlag& abort_flag() const { return *abort_; }
    bool aborted() const { return abort_->requested(); }

    // The owner's worker-side state (one type per queue), made empty on first
    // use and kept between the owner's jobs. It is destroyed on the worker:
    // when the owner releases it, after the owner's idle time, when the
    // owner's queue goes, or when the runner stops.
    template <class T>
    T& state() {
        if (!*state_)
            *state_ = StatePtr(new T(), [](void* p) { delete static_cast<T*>(p); });
        return *static_cast<T*>(state_->get());
    }

    // Drops the owner's jobs not started that belong to `group` (every page
    // of a source that cannot be read, say).
    void drop_group(std::uint64_t group);

private:
    friend class JobRunner;
    using StatePtr = std::unique_ptr<void, void (*)(void*)>;
    JobContext(JobRunner& runner, std::uint64_t lane, StatePtr& state,
               std::shared_ptr<pdf::AbortFlag> abort)
        : runner_(runner), lane_(lane), state_(&state), abort_(std::move(abort)) {}

    JobRunner& runner_;
    std::uint64_t lane_;
    StatePtr* state_;
    std::shared_ptr<pdf::AbortFlag> abort_;
};

class JobRunner {
public:
    // Lower runs first; jobs of one priority run in the order they came.
    enum Priority : int { Visible = 0, Near = 1, Background = 2 };

    // How the worker thread is scheduled against the window's (GUI) thread.
    // Below it by default: on a machine whose cores are all busy rendering,
    // the window still gets a core as soon as input or a paint waits. As it
    // for work the user waits on with nothing else to do (a save under its
    // progress overlay), which a busy machine would otherwise starve.
    enum class Standing { BelowWindow, AsWindow };

    // Starts the worker thread; throws std::system_error when none can be had.
    explicit JobRunner(Standing standing = Standing::BelowWindow);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // ---- The queues' side (GUI thread) ---------------------------------------
    // One owner's jobs form a lane.
    using Lane = std::uint64_t;
    struct Job {
        Lane lane = 0;
        int priority = Visible;
        std::uint64_t generation = 0;
        std::uint64_t key = 0;    // what the job makes (a page, a thumbnail)
        std::uint64_t group = 0;  // jobs that stand or fall together
        std::function<void(JobContext&)> work;
    };
    // idle_release: the lane's worker-side state is dropped once the lane
    // has had no job for that long (zero: kept until released).
    Lane open_lane(std::chrono::milliseconds idle_release);
    // Drops the lane's jobs, aborts its job under way, and lets its state go
    // on the worker. The lane is not used again.
    void close_lane(Lane lane);
    // The lane's jobs not started give way to `jobs`. A job whose generation
    // and key are those of the job under way is not queued again. The job
    // under way is aborted when it is of another generation than
    // `generation`, or when abort_unlisted and its key is not among jobs.
    void replace(Lane lane, std::uint64_t generation, std::vector<Job> jobs, bool abort_unlisted);
    // Drops the lane's jobs not started whose generation is not `generation`
    // and aborts such a job under way.
    void retire_before(Lane lane, std::uint64_t generation);
    // Drops the lane's jobs not started; with abort_running, aborts its job
    // under way too.
    void clear(Lane lane, bool abort_running);
    // The lane's worker-side state goes at the worker's next turn.
    void release_state(Lane lane);
    // While paused no job of the lane starts (one under way goes on).
    void set_paused(Lane lane, bool paused);
    // No job of the lane queued, none under way.
    bool idle(Lane lane) const;

private:
    friend class JobContext;
    struct LaneState {
        std::chrono::milliseconds idle_release{0};
        bool paused = false;
        bool closing = false;
        bool release = false;
        // Touched by the worker only (made by jobs, dropped by the loop).
        JobContext::StatePtr state{nullptr, [](void*) {}};
        std::chrono::steady_clock::time_point last_job{};
    };
    struct Entry {
        Job job;
        std::uint64_t seq = 0;
    };
    struct Running {
        Lane lane = 0;
        std::uint64_t generation = 0;
        std::uint64_t key = 0;
        std::shared_ptr<pdf::AbortFlag> abort;
    };

    void loop();
    // Under the mutex: the states the loop is to drop now, taken out of their
    // lanes (closing lanes are erased); the time the next idle state expires.
    std::vector<JobContext::StatePtr> take_states_to_drop(
        std::chrono::steady_clock::time_point now,
        std::optional<std::chrono::steady_clock::time_point>& next_expiry);
    void drop_group(Lane lane, std::uint64_t group);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Lane, LaneState> lanes_;  // nodes stay put: a job holds its lane's state slot
    std::vector<Entry> queue_;
    std::optional<Running> running_;
    Lane next_lane_ = 1;
    std::uint64_t next_seq_ = 0;
    bool stop_ = false;
    Standing standing_;
    std::thread thread_;  // last: starts once everything above exists
};

inline void JobContext::drop_group(std::uint64_t group) {
    runner_.drop_group(lane_, group);
}

// One owner's jobs on a runner, with their results delivered on the GUI
// thread while their generation is current.
template <class Result>
class JobQueue {
public:
    // Runs on the worker; a result (none when the job has nothing to say) is
    // delivered unless the job was aborted or its generation retired.
    using Work = std::function<std::optional<Result>(JobContext&)>;
    struct Job {
        std::uint64_t key = 0;
        std::uint64_t group = 0;
        int priority = JobRunner::Visible;
        Work work;
    };

    JobQueue(JobRunner& runner, std::function<void(Result)> deliver,
             std::chrono::milliseconds idle_release = std::chrono::milliseconds(0))
        : runner_(runner),
          deliver_(std::move(deliver)),
          lane_(runner.open_lane(idle_release)),
          mailbox_([this](Posted p) {
              if (p.generation == generation_)
                  deliver_(std::move(p.result));
          }),
          sink_(std::make_shared<MailboxSink<Posted>>(&mailbox_)) {}
    ~JobQueue() {
        sink_->detach();  // a job finishing now posts nowhere
        runner_.close_lane(lane_);
    }
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    std::uint64_t generation() const { return generation_; }
    // Retires every other generation: its jobs not started are dropped, one
    // under way is aborted, and its results are no longer delivered.
    void set_generation(std::uint64_t generation) {
        generation_ = generation;
        runner_.retire_before(lane_, generation);
    }
    // The jobs not started give way to these (in this order within one
    // priority). A job with the key of the one under way is not queued
    // again; the one under way is aborted when abort_unlisted and its key is
    // not among them.
    void replace(std::vector<Job> jobs, bool abort_unlisted) {
        std::vector<JobRunner::Job> queued;
        queued.reserve(jobs.size());
        for (Job& j : jobs) {
            JobRunner::Job r;
            r.lane = lane_;
            r.priority = j.priority;
            r.generation = generation_;
            r.key = j.key;
            r.group = j.group;
            r.work = [sink = sink_, generation = generation_,
                      work = std::move(j.work)](JobContext& context) {
                std::optional<Result> result = work(context);
                if (result && !context.aborted())
                    sink->post(Posted{generation, std::move(*result)});
            };
            queued.push_back(std::move(r));
        }
        runner_.replace(lane_, generation_, std::move(queued), abort_unlisted);
    }
    // Drops the jobs not started; with abort_running, stops the one under way.
    void clear(bool abort_running = false) { runner_.clear(lane_, abort_running); }
    // The worker-side state (open documents) goes at the worker's next turn.
    void release_state() { runner_.release_state(lane_); }
    void set_paused(bool paused) { runner_.set_paused(lane_, paused); }
    // No job queued or under way: every result is posted.
    bool idle() const { return runner_.idle(lane_); }

private:
    struct Posted {
        std::uint64_t generation = 0;
        Result result;
    };
    JobRunner& runner_;
    const std::function<void(Result)> deliver_;
    const JobRunner::Lane lane_;
    std::uint64_t generation_ = 0;
    GuiMailbox<Posted> mailbox_;
    // Where jobs post: it outlives the queue for as long as a job holds it.
    const std::shared_ptr<MailboxSink<Posted>> sink_;
};

}  // namespace korvane
