// Saving over a writable file whose folder takes no new file: the file is
// written in place, with its old content kept aside until the write is done.
#include "platform/file_write.h"
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::pdf {
namespace {

constexpr uid_t kNobody = 65534;

struct Outcome {
    bool ran = false;        // the child reported back
    bool threw = false;
    std::string message;     // the error's text
};

// Runs write_file_atomically(path, bytes) in a child process that cannot
// create files in the destination's folder: as an unprivileged user when the
// tests run as root (root ignores permissions). The child's state folder
// (where copies are kept) is under temp_dir; file_size_limit > 0 makes
// larger writes fail (a full disk).
Outcome write_in_child(const QString& path, const QByteArray& bytes, const QString& temp_dir,
                       rlim_t file_size_limit) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        std::string report = "E";
        if ((geteuid() != 0 || (setgid(kNobody) == 0 && setuid(kNobody) == 0)) &&
            setenv("XDG_STATE_HOME", temp_dir.toLocal8Bit().constData(), 1) == 0) {
            if (file_size_limit > 0) {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{file_size_limit, file_size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            try {
                write_file_atomically(path, bytes);
                report = "O";
            } catch (const PdfError& e) {
                report = std::string("T") + e.what();
            }
        }
        const ssize_t written = write(pipe_fd[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipe_fd[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome out;
    out.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty() && report[0] != 'E';
    out.threw = !report.empty() && report[0] == 'T';
    out.message = report.empty() ? std::string() : report.substr(1);
    return out;
}

TEST(WriteInPlace, WritableFileInAFolderThatTakesNoNewFile) {
    const QByteArray old_content = QByteArray("%PDF-1.7 old ") + QByteArray(2000, 'o');
    struct Case {
        const char* name;
        QByteArray content;
        rlim_t file_size_limit;
        bool temp_writable;
        bool succeeds;
        const char* said;  // part of the error when it fails
    };
    const Case cases[] = {
        {"longer content", QByteArray(50'000, 'n'), 0, true, true, ""},
        {"shorter content is cut to length", QByteArray("short"), 0, true, true, ""},
        {"write fails halfway: the old content is put back", QByteArray(50'000, 'n'), 8192, true,
         false, "previous content was put back"},
        {"no copy can be kept: nothing is touched", QByteArray(50'000, 'n'), 0, false, false,
         "cannot keep a copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        const QString folder = root.filePath(QStringLiteral("shared"));
        const QString temp = root.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkdir(folder) && QDir().mkdir(temp));
        const QString path = QDir(folder).filePath(QStringLiteral("report.pdf"));
        ASSERT_TRUE(test::write_file(path, old_content));
        // The file is the child's to write; the folder is not.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.toLocal8Bit().constData(), kNobody, kNobody), 0);
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        if (c.temp_writable)
            QFile::setPermissions(temp, QFile::permissions(temp) | QFile::WriteOther | QFile::ReadOther |
                                            QFile::ExeOther | QFile::WriteOwner);
        else
            QFile::setPermissions(temp, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

        const Outcome out = write_in_child(path, c.content, temp, c.file_size_limit);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(out.ran);
        EXPECT_EQ(out.threw, !c.succeeds) << out.message;
        EXPECT_EQ(test::read_file(path), c.succeeds ? c.content : old_content);
        if (!c.succeeds) {
            EXPECT_NE(out.message.find(c.said), std::string::npos) << out.message;
        }
        // Nothing left beside the file, and no copy left once it is settled.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("report.pdf")});
        EXPECT_TRUE(QDir(temp + QStringLiteral("/korvane/kept"))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

TEST(WriteInPlace, AKillAtAnyMomentLeavesTheOldContentOrTheNewOrAKeptCopy) {
    // Large enough that the write takes a while; old and new differ
    // throughout, so a torn file is neither.
    const QByteArray old_content = QByteArray("%PDF-1.7 old\n") + QByteArray(24 << 20, 'o');
    const QByteArray new_content = QByteArray("%PDF-1.7 new\n") + QByteArray(30 << 20, 'n');
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(QStringLiteral("report.pdf"));
    const QString kept = root.filePath(QStringLiteral("kept"));

    // How long a whole write takes here, to spread the kills over it.
    ASSERT_TRUE(test::write_file(path, old_content));
    QElapsedTimer timer;
    timer.start();
    write_in_place(path, new_content, kept);
    const qint64 whole_us = std::max<qint64>(timer.nsecsElapsed() / 1000, 2000);
    EXPECT_EQ(test::read_file(path), new_content);
    EXPECT_TRUE(interrupted_writes(kept).empty());

    std::mt19937 random(20261215);
    int interrupted = 0, old_left = 0, new_left = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::write_file(path, old_content));
        const auto delay = std::uniform_int_distribution<qint64>(0, whole_us * 12 / 10)(random);
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                write_in_place(path, new_content, kept);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(delay));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        const QByteArray now = test::read_file(path);
        const std::vector<InterruptedWrite> left = interrupted_writes(kept);
        old_left += now == old_content ? 1 : 0;
        new_left += now == new_content ? 1 : 0;
        if (now == old_content || now == new_content) {
            // Complete either way; a record left behind says which.
            for (const InterruptedWrite& w : left)
                EXPECT_EQ(w.state, now == new_content ? InterruptedWrite::State::New : InterruptedWrite::State::Old);
            EXPECT_TRUE(settle_interrupted_writes(kept).empty());
        } else {
            // Torn: the old content is kept, and the next start finds it.
            ++interrupted;
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].state, InterruptedWrite::State::Damaged);
            EXPECT_EQ(QFileInfo(left[0].destination), QFileInfo(path));
            EXPECT_EQ(test::read_file(left[0].kept_copy), old_content);
            restore_kept_copy(left[0]);
            EXPECT_EQ(test::read_file(path), old_content);
        }
        EXPECT_TRUE(interrupted_writes(kept).empty());
        for (const QString& name : QDir(kept).entryList(QDir::Files))
            QFile::remove(QDir(kept).filePath(name));  // what a kill left half made
    }
    std::printf("whole write %lld us; after the kill: old %d, new %d, torn and put back %d\n",
                static_cast<long long>(whole_us), old_left, new_left, interrupted);
}

TEST(WriteInPlace, RecordsThatCannotBeTrustedAreLeftOut) {
    QTemporaryDir root;
    const QString kept = root.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(kept));
    const QString outside = root.filePath(QStringLiteral("secret.pdf"));
    ASSERT_TRUE(test::write_file(outside, "outside"));
    ASSERT_TRUE(test::write_file(QDir(kept).filePath(QStringLiteral("a.pdf")), "copy"));
    const struct {
        const char* name;
        const char* text;
    } records[] = {
        {"garbage.json", "{not json"},
        {"future.json", R"({"version": 99, "destination": "/x.pdf", "copy": "a.pdf"})"},
        {"no-copy.json", R"({"version": 1, "destination": "/x.pdf", "copy": "gone.pdf"})"},
        // A copy named outside the folder is looked for inside it only.
        {"escape.json", R"({"version": 1, "destination": "/x.pdf", "copy": "../secret.pdf"})"},
        {"wrong-types.json", R"({"version": 1, "destination": 3, "copy": ["a.pdf"]})"},
    };
    for (const auto& r : records)
        ASSERT_TRUE(test::write_file(QDir(kept).filePath(QString::fromLatin1(r.name)), r.text));
    EXPECT_TRUE(interrupted_writes(kept).empty());
    EXPECT_EQ(test::read_file(outside), QByteArray("outside"));
}

}  // namespace
}  // namespace korvane::pdf
