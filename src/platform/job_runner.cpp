// The worker's loop. Everything the GUI thread and the worker share is
// under the mutex: the queue, the lanes' flags and the job under way. The
// lanes' worker-side states are made and dropped on the worker only, and
// outside the mutex (dropping a document may take a moment).
#include "platform/job_runner.h"

#include <sys/resource.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>

namespace korvane {

namespace {

// How much lower than the GUI thread a runner's thread below the window is
// scheduled (a nice value added to the process's).
constexpr int JOB_THREAD_NICENESS = 5;

}  // namespace

JobRunner::JobRunner(Standing standing) : standing_(standing) {
    thread_ = std::thread([this] { loop(); });
}

JobRunner::~JobRunner() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
        if (running_)
            running_->abort->request();
    }
    wake_.notify_all();
    thread_.join();
}

JobRunner::Lane JobRunner::open_lane(std::chrono::milliseconds idle_release) {
    std::lock_guard lock(mutex_);
    const Lane lane = next_lane_++;
    lanes_[lane].idle_release = idle_release;
    return lane;
}

void JobRunner::close_lane(Lane lane) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(queue_, [&](const Entry& e) { return e.job.lane == lane; });
        if (running_ && running_->lane == lane)
            running_->abort->request();
        if (const auto it = lanes_.find(lane); it != lanes_.end())
            it->second.closing = true;
    }
    wake_.notify_all();
}

void JobRunner::replace(Lane lane, std::uint64_t generation, std::vector<Job> jobs,
                        bool abort_unlisted) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(queue_, [&](const Entry& e) { return e.job.lane == lane; });
        const bool ours = running_ && running_->lane == lane;
        bool listed = false;
        for (Job& job : jobs) {
            if (ours && running_->generation == job.generation && running_->key == job.key) {
                listed = true;
                continue;
            }
            queue_.push_back(Entry{std::move(job), next_seq_++});
        }
        if (ours && (running_->generation != generation || (abort_unlisted && !listed)))
            running_->abort->request();
    }
    wake_.notify_all();
}

void JobRunner::retire_before(Lane lane, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Entry& e) {
        return e.job.lane == lane && e.job.generation != generation;
    });
    if (running_ && running_->lane == lane && running_->generation != generation)
        running_->abort->request();
}

void JobRunner::clear(Lane lane, bool abort_running) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Entry& e) { return e.job.lane == lane; });
    if (abort_running && running_ && running_->lane == lane)
        running_->abort->request();
}

void JobRunner::release_state(Lane lane) {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = lanes_.find(lane); it != lanes_.end())
            it->second.release = true;
    }
    wake_.notify_all();
}

void JobRunner::set_paused(Lane lane, bool paused) {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = lanes_.find(lane); it != lanes_.end())
            it->second.paused = paused;
    }
    wake_.notify_all();
}

bool JobRunner::idle(Lane lane) const {
    std::lock_guard lock(mutex_);
    if (running_ && running_->lane == lane)
        return false;
    return std::none_of(queue_.begin(), queue_.end(),
                        [&](const Entry& e) { return e.job.lane == lane; });
}

void JobRunner::drop_group(Lane lane, std::uint64_t group) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_,
                  [&](const Entry& e) { return e.job.lane == lane && e.job.group == group; });
}

std::vector<JobContext::StatePtr> JobRunner::take_states_to_drop(
    std::chrono::steady_clock::time_point now,
    std::optional<std::chrono::steady_clock::time_point>& next_expiry) {
    std::vector<JobContext::StatePtr> out;
    next_expiry.reset();
    for (auto it = lanes_.begin(); it != lanes_.end();) {
        LaneState& lane = it->second;
        const bool has_jobs = std::any_of(queue_.begin(), queue_.end(),
                                          [&](const Entry& e) { return e.job.lane == it->first; });
        bool drop = lane.closing || lane.release;
        lane.release = false;
        if (!drop && lane.state && lane.idle_release.count() > 0 && !has_jobs) {
            const auto expiry = lane.last_job + lane.idle_release;
            if (expiry <= now)
                drop = true;
            else if (!next_expiry || expiry < *next_expiry)
                next_expiry = expiry;
        }
        if (drop && lane.state)
            out.push_back(std::move(lane.state));
        if (lane.closing)
            it = lanes_.erase(it);
        else
            ++it;
    }
    return out;
}

void JobRunner::loop() {
    // Below the GUI thread (whose niceness it inherited), unless it stands
    // as the window does.
    if (standing_ == Standing::BelowWindow) {
        const auto self = static_cast<id_t>(::gettid());
        errno = 0;
        const int inherited = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, self, inherited + JOB_THREAD_NICENESS);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            break;
        std::optional<std::chrono::steady_clock::time_point> next_expiry;
        std::vector<JobContext::StatePtr> drop =
            take_states_to_drop(std::chrono::steady_clock::now(), next_expiry);
        if (!drop.empty()) {
            lock.unlock();
            drop.clear();  // documents are closed on the thread that opened them
            lock.lock();
            continue;
        }
        // The first job of the lowest priority whose lane is not paused.
        auto best = queue_.end();
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            const auto lane = lanes_.find(it->job.lane);
            if (lane == lanes_.end() || lane->second.paused || lane->second.closing)
                continue;
            if (best == queue_.end() || it->job.priority < best->job.priority ||
                (it->job.priority == best->job.priority && it->seq < best->seq))
                best = it;
        }
        if (best == queue_.end()) {
            if (next_expiry)
                wake_.wait_until(lock, *next_expiry);
            else
                wake_.wait(lock);
            continue;
        }
        Job job = std::move(best->job);
        queue_.erase(best);
        LaneState& lane = lanes_.at(job.lane);
        running_ = Running{job.lane, job.generation, job.key, std::make_shared<pdf::AbortFlag>()};
        JobContext context(*this, job.lane, lane.state, running_->abort);
        lock.unlock();
        try {
            job.work(context);
        } catch (...) {
            // A job reports its own failures; nothing may end the worker.
        }
        job.work = nullptr;  // what it held goes before the next job
        lock.lock();
        running_.reset();
        lane.last_job = std::chrono::steady_clock::now();
    }
    // Every state goes on this thread, before it ends.
    std::vector<JobContext::StatePtr> states;
    for (auto& [id, lane] : lanes_)
        if (lane.state)
            states.push_back(std::move(lane.state));
    lock.unlock();
    states.clear();
}

}  // namespace korvane
