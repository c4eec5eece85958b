// A file's identity (size, time, digest) and how it compares later: what
// "Enregistrer" asks before writing over a file another program changed.
#include "editor/file_identity.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace korvane {
namespace {

// Sets the file's modification time, to the nanosecond.
bool set_modified_ns(const QString& path, std::int64_t ns) {
    // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
    // time. 1765800000123456789 splits into 1765800000 seconds and 123456789 nanoseconds. ns must
    // not be negative, or the remainder would be negative too.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

TEST(FileIdentity, IdentityIsSizeTimeAndDigestOfTheBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    const QByteArray bytes = "%PDF-1.7 first version\n";
    ASSERT_TRUE(test::write_file(path, bytes));
    // The nanosecond part is not zero, so an identity that kept only seconds or milliseconds would
    // fail the comparison below.
    ASSERT_TRUE(set_modified_ns(path, 1765800000123456789LL));

    const std::optional<FileIdentity> id = identify_file(path);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size, bytes.size());
    EXPECT_EQ(id->modified_ns, 1765800000123456789LL);
    EXPECT_EQ(id->digest, sha256(bytes));
    // The digest is the 32 raw bytes of SHA-256, not its 64 hexadecimal characters.
    EXPECT_EQ(id->digest.size(), 32);
    // The Editor's way: the bytes it read, the file's size and time.
    EXPECT_EQ(identity_of_read_file(path, bytes), id);

    // A missing file and a folder both have no identity. Holding the bytes is not enough either:
    // the size and time must come from a file that exists.
    EXPECT_FALSE(identify_file(dir.filePath("none.pdf")));
    EXPECT_FALSE(identify_file(dir.path()));
    EXPECT_FALSE(identity_of_read_file(dir.filePath("none.pdf"), bytes));
}

// What another program may have done to the open file since it was read.
TEST(FileIdentity, ChangesByAnotherProgramAreSeen) {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    const QByteArray original = "%PDF-1.7 the original content\n";
    const std::int64_t then_ns = 1765800000000000000LL;
    // Each change starts from the same fresh file, and returns false if it could not be made,
    // which stops the test.
    struct Case {
        const char* name;
        std::function<bool()> change;
        FileChange expected;
    } const cases[] = {
        {"nothing", [] { return true; }, FileChange::Unchanged},
        {"same size, other bytes, same time",
         [&] {
             // Size and time both equal the old ones, so only the digest can tell. The time is set
             // last because writing the file moves it.
             return test::write_file(path, "%PDF-1.7 THE ORIGINAL CONTENT\n") && set_modified_ns(path, then_ns);
         },
         FileChange::Changed},
        {"same size, other bytes, new time",
         [&] { return test::write_file(path, "%PDF-1.7 the original c0ntent\n"); }, FileChange::Changed},
        {"same bytes written again, new time",
         [&] { return test::write_file(path, original) && set_modified_ns(path, then_ns + 1); },
         FileChange::Touched},
        {"grown", [&] { return test::write_file(path, original + "more"); }, FileChange::Changed},
        {"removed", [&] { return QFile::remove(path); }, FileChange::Missing},
        {"renamed away, another file put in its place",
         [&] {
             return QFile::rename(path, path + ".old") && test::write_file(path, "%PDF-1.7 the other content!!\n");
         },
         FileChange::Changed},
        {"a folder now", [&] { return QFile::remove(path) && QDir().mkdir(path); }, FileChange::Changed},
        {"a FIFO now (never read, never blocks)",
         [&] { return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         FileChange::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left: the renamed copy, since QFile::rename refuses an
        // existing target, then a folder, file or FIFO at the path. The results are ignored
        // because usually there is nothing to remove.
        QFile::remove(path + ".old");
        QDir().rmdir(path);
        QFile::remove(path);
        ASSERT_TRUE(test::write_file(path, original));
        ASSERT_TRUE(set_modified_ns(path, then_ns));
        // Taken after the time is set and before the change, so it describes exactly the state the
        // case departs from.
        const std::optional<FileIdentity> then = identify_file(path);
        ASSERT_TRUE(then);
        ASSERT_TRUE(c.change());
        const FileChange seen = changed_since(*then, path);
        EXPECT_EQ(seen, c.expected);
        // Touched and Missing do not count as a loss: in the first the bytes are the same, in the
        // second there is nothing left to overwrite.
        EXPECT_EQ(overwriting_may_lose_work(seen), c.expected == FileChange::Changed);
        // "Enregistrer" asks exactly when writing would lose the other changes.
        EXPECT_EQ(must_ask_before_overwriting(*then, path), c.expected == FileChange::Changed);
    }
    QDir().rmdir(path);
    QFile::remove(path);
}

}  // namespace
}  // namespace korvane
