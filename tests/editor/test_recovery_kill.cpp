// A process killed while it writes its recovery record leaves the previous
// record or the new one, complete, never a torn one.
#include "editor/recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace korvane::recovery {
namespace {

// Ties the number of objects to the step, so the step can be worked out from a record's object
// count: 120 objects mean step 12.
constexpr int OBJECTS_A_STEP = 10;

// The work after n steps: records grow with n, and every step differs
// throughout (objects and document), so a torn record is none of them.
Snapshot work_after(int n) {
    Snapshot s;
    // The size grows by 32 KiB a step, up to 1920 KiB at step 60. The fill letter repeats every 26
    // steps, but the length still tells those steps apart.
    s.document_bytes = "%PDF-1.7 step " + QByteArray::number(n) + "\n" + QByteArray(32 * 1024 * n, char('a' + n % 26));
    s.view = View{n % 50, 1.0 + n / 100.0};
    for (int i = 0; i < OBJECTS_A_STEP * n; ++i) {
        AnnotationOverrides o;
        o.text = "step " + std::to_string(n) + " object " + std::to_string(i) + std::string(200, 'x');
        Annotation a = create_text_annotation(i % 50, i * 0.5, n * 1.25, o);
        // Built from the step and the index, so calling this again with the same n gives an equal
        // list to compare with.
        a.id = std::to_string(n) + "-" + std::to_string(i);
        s.annotations.push_back(std::move(a));
    }
    return s;
}

// Runs in the forked child and never returns, so the child can't fall through into the parent's
// checks. After step 60 comes step 1 again, so a small record also replaces a large one.
[[noreturn]] void write_forever(const QString& folder) {
    Journal journal(folder);
    for (int n = 1;; n = n % 60 + 1)
        journal.write(work_after(n));
}

TEST(RecoveryJournal, AKillAtAnyMomentLeavesThePreviousRecordOrTheNewNeverATornOne) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("recovery");

    // How long a run of writes takes here, to spread the kills over it.
    QElapsedTimer timer;
    timer.start();
    {
        Journal journal(folder);
        for (int n = 1; n <= 10; ++n)
            ASSERT_TRUE(journal.write(work_after(n)));
        // Leaves no record from the timing run for the first round to find.
        journal.remove();
    }
    // At least 5000 µs, so the kills stay spread out on a fast disk. If ten writes take 8 ms, the
    // delays run from 0 to 16 ms.
    const qint64 ten_writes_us = std::max<qint64>(timer.nsecsElapsed() / 1000, 5000);

    std::mt19937 random(20261215);
    int found = 0;
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        const auto delay = std::uniform_int_distribution<qint64>(0, ten_writes_us * 2)(random);
        const pid_t pid = fork();
        if (pid == 0)
            write_forever(folder);
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(delay));
        kill(pid, SIGKILL);
        int status = 0;
        // Waits until the child is really gone before its files are examined; the status then
        // confirms that the signal ended it.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const ScanResult scanned = scan(folder);
        EXPECT_TRUE(scanned.set_aside.empty()) << "a torn record";
        ASSERT_LE(scanned.records.size(), 1u);
        if (!scanned.records.empty()) {
            ++found;
            const RecordSummary& summary = scanned.records.front();
            ASSERT_EQ(summary.object_count % OBJECTS_A_STEP, 0);
            // The record itself says which step it claims to be; the whole of that step is then
            // rebuilt and compared, so a mix of two steps fails.
            const int n = summary.object_count / OBJECTS_A_STEP;
            const std::unique_ptr<Journal> journal = Journal::take_over(folder, summary.session_id);
            ASSERT_TRUE(journal);
            const RestoredWork work = restore(*journal, root.filePath("pictures"));
            const Snapshot expected = work_after(n);
            EXPECT_EQ(work.document_bytes, expected.document_bytes.bytes());
            EXPECT_EQ(work.annotations, expected.annotations);
            EXPECT_EQ(work.view, expected.view);
            // Clears the folder for the checks below and for the next round.
            journal->remove();
        }
        EXPECT_TRUE(scan(folder).records.empty());
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << "what a kill left half made is tidied away";
    }
    std::printf("records read back whole after a kill: %d of %d (the others were killed before the first)\n",
                found, ROUNDS);
}

}  // namespace
}  // namespace korvane::recovery
