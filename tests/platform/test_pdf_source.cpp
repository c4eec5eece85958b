// Sources of a document's bytes: held in memory, or in a private copy on
// disk; either way what was read stays what the program has.
#include "platform/pdf_engine.h"
#include "platform/pdf_source.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace korvane::pdf {
namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Opens a fresh document from the source and reads page 0. A page without words gives an empty
// string, so the caller's comparison fails instead of front() being called on an empty vector.
std::string first_word(const Source& source) {
    const Document doc = Document::open_source(source);
    const std::vector<Word> words = doc.load_page(0).words();
    return words.empty() ? std::string() : words.front().text;
}

// Files in a folder, hidden ones included.
QStringList entries(const QString& folder) {
    // Without the Hidden flag a leftover with a dot name would not be listed and the folder would
    // pass for empty.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What another program may do to the file once it was read: nothing of it
// reaches the source, nor documents opened from it before or after.
struct FileChange {
    const char* name;
    // Returns whether the change took effect. The test asserts it, so a change that failed cannot
    // pass for one that did no harm.
    std::function<bool(const QString& path, const QByteArray& other)> apply;
};

const FileChange kChanges[] = {
    {"left alone", [](const QString&, const QByteArray&) { return true; }},
    {"rewritten in place",
     [](const QString& path, const QByteArray& other) {
         // ReadWrite does not truncate: the new bytes overwrite the same file from its start, and
         // anything beyond their length would stay.
         QFile f(path);
         return f.open(QIODevice::ReadWrite) && f.write(other) == other.size();
     }},
    {"cut to a few bytes", [](const QString& path, const QByteArray&) { return QFile(path).resize(10); }},
    {"removed", [](const QString& path, const QByteArray&) { return QFile::remove(path); }},
    {"replaced by another file",
     [](const QString& path, const QByteArray& other) {
         // The old file is removed first because QFile::rename does not overwrite an existing one.
         // Afterwards the path names a different file, not the same one with new contents.
         return test::write_file(path + ".new", other) && QFile::remove(path) && QFile::rename(path + ".new", path);
     }},
};

TEST(PdfSource, WhatWasReadStaysWhateverHappensToTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The private copies go to the cache folder: one of the test's own.
    const QString cache = dir.filePath(QStringLiteral("cache"));
    // Set before the first read, since the private copies are made during read_file. The variable
    // holds for the whole process, hence the unset at the end of the test.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QByteArray original = test::make_text_pdf({{72, 700, 20, "Original"}});
    QByteArray other = test::make_text_pdf({{72, 700, 20, "Replaced"}});
    // Pads with spaces up to the original's length, so that rewriting in place covers all the
    // original bytes. If other were 5 bytes shorter it would get 5 spaces; if equal or longer, the
    // max gives 0.
    other.append(QByteArray(std::max<qsizetype>(0, original.size() - other.size()), ' '));
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));

    for (const bool on_disk : {false, true}) {
        for (const FileChange& change : kChanges) {
            SCOPED_TRACE(std::string(change.name) + (on_disk ? ", private copy" : ", in memory"));
            // Written anew for each change, because the round before may have left the file
            // rewritten, cut or missing.
            ASSERT_TRUE(test::write_file(path, original));
            // A limit of 0 sends this non-empty file to a private copy, while kSpillOver leaves it
            // in memory. The next check confirms which of the two was made.
            const Source source = Source::read_file(path, nullptr, on_disk ? 0 : Source::kSpillOver);
            EXPECT_EQ(source.in_memory(), !on_disk);
            // Opened before the change; first_word opens another document after it. Both must show
            // the original text.
            const Document before = Document::open_source(source);
            ASSERT_TRUE(change.apply(path, other));

            EXPECT_EQ(source.size(), original.size());
            EXPECT_EQ(source.bytes(), original);
            EXPECT_EQ(source.digest(), sha256(original));
            EXPECT_EQ(first_word(source), "Original");
            // These two are asserts because the last check indexes the first word of page 0.
            ASSERT_EQ(before.page_count(), 1);
            ASSERT_FALSE(before.load_page(0).words().empty());
            EXPECT_EQ(before.load_page(0).words()[0].text, "Original");
        }
    }
    // Nothing is left behind: the copies were never reachable by a name.
    EXPECT_TRUE(entries(cache + QStringLiteral("/korvane")).isEmpty()) << entries(cache + "/korvane").join(' ').toStdString();
    qunsetenv("XDG_CACHE_HOME");
}

TEST(PdfSource, KeepMovesLargeBytesToAPrivateCopy) {
    const QByteArray pdf = test::make_text_pdf({{72, 700, 20, "Kept"}});
    struct Case {
        const char* name;
        std::int64_t spill_over;
        bool in_memory;
    };
    // The limit is inclusive: bytes exactly as long as it stay in memory, and a limit one byte
    // lower moves them to a private copy.
    const Case cases[] = {{"small", pdf.size(), true}, {"large", pdf.size() - 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Source kept = Source::keep(pdf, c.spill_over);
        EXPECT_EQ(kept.in_memory(), c.in_memory);
        // Source(pdf) shares the buffer of pdf, so the small case must match it. The large case
        // lives on disk and has no array in common with it.
        EXPECT_EQ(kept.same_as(Source(pdf)), c.in_memory) << "in memory, the array itself is shared";
        EXPECT_TRUE(kept.same_as(kept));
        EXPECT_EQ(kept.size(), pdf.size());
        EXPECT_EQ(kept.bytes(), pdf);
        EXPECT_EQ(kept.digest(), sha256(pdf));
        EXPECT_EQ(first_word(kept), "Kept");
    }
    const Source empty;
    EXPECT_TRUE(empty.isEmpty());
    // A source without bytes still has a digest, that of empty input.
    EXPECT_EQ(empty.digest(), sha256(QByteArray()));
    // Building the array from pointer and size makes a deep copy. A plain QByteArray copy would
    // share the buffer, and the two sources would then count as the same.
    EXPECT_FALSE(Source(pdf).same_as(Source(QByteArray(pdf.constData(), pdf.size()))))
        << "equal bytes in two buffers are not known to be the same without reading them";
}

TEST(PdfSource, ReadingRefusesWhatIsNotAFileAndStopsWhenAsked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(Source::read_file(dir.filePath(QStringLiteral("absent.pdf"))), PdfError);
    // A folder exists under its path but is refused with the same error as an absent file.
    EXPECT_THROW(Source::read_file(dir.path()), PdfError);

    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    ASSERT_TRUE(test::write_file(path, test::make_text_pdf({{72, 700, 20, "x"}})));
    AbortFlag abort;
    // Raised before reading starts, so the outcome does not depend on timing.
    abort.request();
    EXPECT_THROW(Source::read_file(path, &abort), Aborted);

    // An empty file is read as empty; opening it is what fails.
    const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
    ASSERT_TRUE(test::write_file(empty, QByteArray()));
    // Uses the limit that sends the document of the first test to disk; with no bytes to hold, the
    // result is still an empty source and no exception.
    const Source none = Source::read_file(empty, nullptr, 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_THROW(Document::open_source(none), PdfError);
}

}  // namespace
}  // namespace korvane::pdf
