// The job runner: jobs run one at a time, by priority (the pages in view
// first, whichever owner they belong to), then in the order they came;
// results reach the GUI thread only while their generation is current; a
// job under way is stopped through its abort flag as soon as it is no longer
// wanted, a render in the engine included; an owner's worker-side state is
// made and dropped on the worker; and neither a queue nor the runner waits
// for a job to end on its own when it goes.
#include "platform/job_runner.h"
#include "support/pdf_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using test::process_until;
using test::wait_until;

using Queue = JobQueue<std::string>;

Queue::Job job_returning(std::string value, int priority = JobRunner::Visible,
                         std::uint64_t key = 0, std::uint64_t group = 0) {
    Queue::Job job;
    job.key = key;
    job.group = group;
    job.priority = priority;
    job.work = [value](JobContext&) { return std::optional<std::string>(value); };
    return job;
}

// A job that holds the worker until `open` is set: everything queued
// meanwhile waits behind it.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    Queue::Job job() {
        Queue::Job j;
        j.work = [opened = opened](JobContext&) {
            opened.wait();
            return std::optional<std::string>();
        };
        return j;
    }
};

// A job that runs until it is aborted (or a bound passes, so that a faulty
// runner fails the test instead of hanging it), and says what it saw. The
// runner itself, going, stops its job the same way (its owners go first).
struct Spinner {
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> saw_abort = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    Queue::Job job(std::uint64_t key = 1) {
        Queue::Job j;
        j.key = key;
        j.work = [started = started, saw_abort = saw_abort, ended = ended](JobContext& context) {
            started->store(true);
            QDeadlineTimer bound(30000);
            while (!context.aborted() && !bound.hasExpired())
                QThread::msleep(1);
            saw_abort->store(context.aborted());
            ended->store(true);
            return std::optional<std::string>("spun to the end");
        };
        return j;
    }
};

TEST(JobRunner, JobsRunByPriorityAcrossQueuesThenInTheOrderTheyCame) {
    JobRunner runner;
    // The order they run in, as the worker sees it (each queue delivers on
    // its own, so the order of deliveries across queues says nothing).
    auto ran = std::make_shared<std::vector<std::string>>();
    auto ran_mutex = std::make_shared<std::mutex>();
    const auto recording = [&](std::string value, int priority) {
        Queue::Job job = job_returning(value, priority);
        job.work = [ran, ran_mutex, value](JobContext&) {
            std::lock_guard lock(*ran_mutex);
            ran->push_back(value);
            return std::optional<std::string>();
        };
        return job;
    };
    Queue gate_queue(runner, [](std::string) {});
    Queue a(runner, [](std::string) {});
    Queue b(runner, [](std::string) {});
    Gate gate;
    gate_queue.replace({gate.job()}, false);
    a.replace({recording("a near", JobRunner::Near), recording("a visible 1", JobRunner::Visible),
               recording("a visible 2", JobRunner::Visible)},
              false);
    b.replace({recording("b background", JobRunner::Background),
               recording("b visible", JobRunner::Visible)},
              false);
    gate.open.set_value();
    ASSERT_TRUE(wait_until([&] { return a.idle() && b.idle(); }));
    std::lock_guard lock(*ran_mutex);
    EXPECT_EQ(*ran, (std::vector<std::string>{"a visible 1", "a visible 2", "b visible", "a near",
                                              "b background"}));
}

// A runner's thread is scheduled below the window's (the thread that made
// it), by a nice value, unless it stands as the window does.
TEST(JobRunner, ItsThreadIsScheduledBelowTheWindowUnlessItStandsAsTheWindowDoes) {
    errno = 0;
    const int window = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    ASSERT_LT(window, 19) << "the test needs room below the window's niceness";
    struct Case {
        JobRunner::Standing standing;
        bool below;
    };
    for (const Case c : {Case{JobRunner::Standing::BelowWindow, true}, Case{JobRunner::Standing::AsWindow, false}}) {
        SCOPED_TRACE(c.below ? "below the window" : "as the window");
        JobRunner runner(c.standing);
        std::optional<int> seen;
        Queue queue(runner, [&](std::string niceness) { seen = std::stoi(niceness); });
        Queue::Job job;
        job.work = [](JobContext&) {
            return std::optional<std::string>(
                std::to_string(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))));
        };
        queue.replace({job}, false);
        ASSERT_TRUE(process_until([&] { return seen.has_value(); }));
        if (c.below)
            EXPECT_GT(*seen, window);
        else
            EXPECT_EQ(*seen, window);
    }
}

TEST(JobRunner, ANewListReplacesTheJobsNotStartedAndAGroupGoesTogether) {
    JobRunner runner;
    std::vector<std::string> got;
    Queue q(runner, [&](std::string s) { got.push_back(s); });
    q.set_paused(true);
    q.replace({job_returning("first 1"), job_returning("first 2")}, false);
    // The first job of group 7 finds its source unreadable: its group goes.
    Queue::Job failing;
    failing.group = 7;
    failing.work = [](JobContext& context) {
        context.drop_group(7);
        return std::optional<std::string>("7 failed");
    };
    q.replace({failing, job_returning("7 second", JobRunner::Visible, 0, 7),
               job_returning("8 only", JobRunner::Visible, 0, 8)},
              false);
    q.set_paused(false);
    ASSERT_TRUE(process_until([&] { return got.size() >= 2 && q.idle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (std::vector<std::string>{"7 failed", "8 only"}));
}

TEST(JobRunner, ResultsOfARetiredGenerationAreNeverDelivered) {
    JobRunner runner;
    std::vector<std::string> got;
    Queue q(runner, [&](std::string s) { got.push_back(s); });
    q.set_generation(1);
    q.replace({job_returning("of 1")}, false);
    ASSERT_TRUE(wait_until([&] { return q.idle(); }));  // posted, not delivered yet
    q.set_generation(2);
    q.replace({job_returning("of 2")}, false);
    ASSERT_TRUE(process_until([&] { return !got.empty() && q.idle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(got, std::vector<std::string>{"of 2"});
}

// Every way a result stops being wanted stops the job under way, which
// then delivers nothing.
TEST(JobRunner, AJobUnderWayIsStoppedWhenItsResultIsNoLongerWanted) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<Queue>&)> act;
    };
    const Case cases[] = {
        {"a list without it", [](auto& q) { q->replace({job_returning("other", 0, 2)}, true); }},
        {"another generation", [](auto& q) { q->set_generation(9); }},
        {"clear with abort", [](auto& q) { q->clear(true); }},
        {"the queue goes", [](auto& q) { q.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_unique<JobRunner>();
        std::vector<std::string> got;
        auto q = std::make_unique<Queue>(*runner, [&](std::string s) { got.push_back(s); });
        Spinner spinner;
        q->replace({spinner.job()}, false);
        ASSERT_TRUE(wait_until([&] { return spinner.started->load(); }));
        c.act(q);
        ASSERT_TRUE(wait_until([&] { return spinner.ended->load(); }));
        EXPECT_TRUE(spinner.saw_abort->load());
        process_until([&] { return !q || q->idle(); });
        QCoreApplication::processEvents();
        for (const std::string& s : got)
            EXPECT_NE(s, "spun to the end");
    }
}

TEST(JobRunner, AJobListedAgainGoesOnAndIsNotRunTwice) {
    JobRunner runner;
    std::vector<std::string> got;
    Queue q(runner, [&](std::string s) { got.push_back(s); });
    Spinner spinner;
    q.replace({spinner.job(5)}, true);
    ASSERT_TRUE(wait_until([&] { return spinner.started->load(); }));
    q.replace({job_returning("after", 0, 6), job_returning("same key", 0, 5)}, true);
    // Still running: it was listed. Stopped only by what follows.
    QThread::msleep(20);
    EXPECT_FALSE(spinner.ended->load());
    q.clear(true);
    ASSERT_TRUE(process_until([&] { return spinner.ended->load() && q.idle(); }));
    QCoreApplication::processEvents();
    for (const std::string& s : got)
        EXPECT_NE(s, "same key");
}

// A page long to draw: thousands of small filled boxes.
QByteArray slow_page_pdf() {
    test::FixturePage page;
    std::string ops;
    for (int i = 0; i < 150000; ++i)
        ops += std::to_string(i % 600) + " " + std::to_string((i / 600) % 780) + " 3 3 re f\n";
    page.prefix = ops;
    return test::make_pdf({page});
}

TEST(JobRunner, ARenderUnderWayStopsAtItsAbortFlag) {
    const QByteArray bytes = slow_page_pdf();
    JobRunner runner;
    std::vector<std::string> got;
    Queue q(runner, [&](std::string s) { got.push_back(s); });
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<std::atomic<int>>(0);  // 1 rendered, 2 stopped, 3 failed
    Queue::Job render;
    render.key = 1;
    render.work = [bytes, started, outcome](JobContext& context) {
        try {
            pdf::Document doc = pdf::Document::open_bytes(bytes);
            pdf::Page page = doc.load_page(0);
            started->store(true);
            page.render(4.0, pdf::kMaxRenderPixels, &context.abort_flag());
            outcome->store(1);
        } catch (const pdf::Aborted&) {
            outcome->store(2);
        } catch (const std::exception&) {
            outcome->store(3);
        }
        return std::optional<std::string>("rendered");
    };
    q.replace({render}, false);
    ASSERT_TRUE(wait_until([&] { return started->load(); }));
    q.replace({}, true);
    ASSERT_TRUE(process_until([&] { return outcome->load() != 0 && q.idle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome->load(), 2);
    EXPECT_TRUE(got.empty());
}

TEST(AbortFlag, ARequestedFlagStopsARenderAndAnUnrequestedOneChangesNothing) {
    const QByteArray bytes = test::make_text_pdf({{72, 700, 14, "Abort"}});
    pdf::Document doc = pdf::Document::open_bytes(bytes);
    const pdf::Page page = doc.load_page(0);
    pdf::AbortFlag quiet;
    // Drawn in bands when it may be stopped: the same image all the same.
    EXPECT_TRUE(page.render(2.5, pdf::kMaxRenderPixels, &quiet).image == page.render(2.5).image);
    EXPECT_FALSE(quiet.requested());
    pdf::AbortFlag stop;
    stop.request();
    EXPECT_TRUE(stop.requested());
    EXPECT_THROW(page.render(1.0, pdf::kMaxRenderPixels, &stop), pdf::Aborted);
    // A fresh flag (its storage is reused) starts unrequested.
    pdf::AbortFlag next;
    EXPECT_FALSE(next.requested());
    EXPECT_NO_THROW(page.render(1.0, pdf::kMaxRenderPixels, &next));
}

// Records where its instances are made and destroyed.
struct ThreadProbe {
    static inline std::mutex mutex;
    static inline std::vector<std::thread::id> made, dropped;
    ThreadProbe() {
        std::lock_guard lock(mutex);
        made.push_back(std::this_thread::get_id());
    }
    ~ThreadProbe() {
        std::lock_guard lock(mutex);
        dropped.push_back(std::this_thread::get_id());
    }
    static std::size_t dropped_count() {
        std::lock_guard lock(mutex);
        return dropped.size();
    }
    int uses = 0;
};

Queue::Job probing_job(std::shared_ptr<std::atomic<int>> uses) {
    Queue::Job j;
    j.work = [uses](JobContext& context) {
        uses->store(++context.state<ThreadProbe>().uses);
        return std::optional<std::string>();
    };
    return j;
}

TEST(JobRunner, AnOwnersStateIsKeptBetweenJobsAndDroppedOnTheWorker) {
    ThreadProbe::made.clear();
    ThreadProbe::dropped.clear();
    auto uses = std::make_shared<std::atomic<int>>(0);
    {
        JobRunner runner;
        // Released by the owner.
        Queue q(runner, [](std::string) {});
        q.replace({probing_job(uses), probing_job(uses)}, false);
        ASSERT_TRUE(wait_until([&] { return q.idle(); }));
        EXPECT_EQ(uses->load(), 2) << "one state for both jobs";
        q.release_state();
        ASSERT_TRUE(wait_until([] { return ThreadProbe::dropped_count() == 1; }));

        // Dropped after the owner's idle time.
        Queue idle(
            runner, [](std::string) {}, std::chrono::milliseconds(20));
        idle.replace({probing_job(uses)}, false);
        ASSERT_TRUE(wait_until([] { return ThreadProbe::dropped_count() == 2; }));

        // Dropped when the owner goes, and when the runner goes.
        auto gone = std::make_unique<Queue>(runner, [](std::string) {});
        gone->replace({probing_job(uses)}, false);
        ASSERT_TRUE(wait_until([&] { return gone->idle(); }));
        gone.reset();
        ASSERT_TRUE(wait_until([] { return ThreadProbe::dropped_count() == 3; }));
        q.replace({probing_job(uses)}, false);
        ASSERT_TRUE(wait_until([&] { return q.idle(); }));
    }
    ASSERT_EQ(ThreadProbe::made.size(), 4u);
    ASSERT_EQ(ThreadProbe::dropped.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(ThreadProbe::made[i], std::this_thread::get_id()) << i;
        EXPECT_EQ(ThreadProbe::dropped[i], ThreadProbe::made[0]) << i;
    }
}

}  // namespace
}  // namespace korvane
