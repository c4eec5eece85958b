// The Modify tab's list logic, without widgets or engine.
#include "assembly/source_list.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace korvane {
namespace {

// Checks the list of merge sources: how entries are made, how rows and pages are removed, what is
// left to merge, and how a source is identified. Most tests work on the three entries built here,
// whose page counts are passed in, so those paths need not exist. Rows and pages count from zero,
// and pages_to_keep is the set that dropping shrinks and merging reads. The identity test alone
// writes real files, because there the result depends on the file's state on disk.
std::vector<SourceEntry> three_files() {
    return {SourceEntry::from_file("/a.pdf", 3), SourceEntry::from_file("/b.pdf", 2),
            SourceEntry::from_file("/c.pdf", 4)};
}

std::vector<QString> paths(const std::vector<SourceEntry>& sources) {
    // Entries made from bytes have no path and show up as "<bytes>", so the result keeps one
    // element per row.
    std::vector<QString> out;
    for (const SourceEntry& e : sources)
        out.push_back(e.path.value_or("<bytes>"));
    return out;
}

TEST(SourceList, EntriesStartWithEveryPageKept) {
    const SourceEntry file = SourceEntry::from_file("/x/report.pdf", 3);
    EXPECT_EQ(file.path, QString("/x/report.pdf"));
    EXPECT_EQ(file.pages_to_keep, (std::set<int>{0, 1, 2}));
    EXPECT_FALSE(file.from_edit);
    EXPECT_FALSE(file.reads_bytes());

    const SourceEntry editor = SourceEntry::from_editor("%PDF-1.7 bytes", 2);
    EXPECT_FALSE(editor.path);
    EXPECT_EQ(editor.pages_to_keep, (std::set<int>{0, 1}));
    EXPECT_TRUE(editor.from_edit);
    EXPECT_TRUE(editor.reads_bytes());
    // The digest is filled in when the entry is created, so its identity does not have to wait for
    // a later step.
    EXPECT_EQ(editor.data_digest.size(), 32);
}

TEST(SourceList, RemovingRows) {
    struct Case {
        const char* name;
        // Rows may be unsorted, repeated or out of range. Of {-1, 3, 7, 0}, row 0 alone exists in
        // a list of three.
        std::vector<int> rows;
        std::vector<QString> left;
        std::vector<int> removed;  // highest first
    };
    const Case cases[] = {
        {"nothing selected", {}, {"/a.pdf", "/b.pdf", "/c.pdf"}, {}},
        {"rows 0 and 2", {0, 2}, {"/b.pdf"}, {2, 0}},
        {"given low to high or high to low alike", {2, 0}, {"/b.pdf"}, {2, 0}},
        {"repeated row", {1, 1}, {"/a.pdf", "/c.pdf"}, {1}},
        {"out of range ignored", {-1, 3, 7, 0}, {"/b.pdf", "/c.pdf"}, {0}},
        {"all", {0, 1, 2}, {}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SourceEntry> sources = three_files();
        // Highest first lets a caller remove the same rows from a parallel list one by one: taking
        // out row 2 leaves the index of row 0 valid.
        EXPECT_EQ(remove_rows(sources, c.rows), c.removed);
        EXPECT_EQ(paths(sources), c.left);
    }
}

TEST(SourceList, DroppingPagesAndWhatIsMerged) {
    std::vector<SourceEntry> sources = three_files();
    // Dropped in any order; what is merged comes out ascending.
    EXPECT_TRUE(drop_page(sources, 2, 1));
    EXPECT_TRUE(drop_page(sources, 0, 0));
    EXPECT_TRUE(drop_page(sources, 2, 3));
    EXPECT_FALSE(drop_page(sources, 2, 3)) << "already dropped";
    EXPECT_FALSE(drop_page(sources, 3, 0)) << "no such entry";
    EXPECT_FALSE(drop_page(sources, -1, 0));
    // The entry exists but has pages 0 to 2, so there is no page 9 to drop.
    EXPECT_FALSE(drop_page(sources, 0, 9));
    // The second entry loses every page: it stays in the list, merges nothing.
    EXPECT_TRUE(drop_page(sources, 1, 1));
    EXPECT_TRUE(drop_page(sources, 1, 0));
    ASSERT_EQ(sources.size(), 3u);

    const std::vector<MergePart> parts = parts_to_merge(sources);
    // Two parts from three entries, since an entry without kept pages gives none.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].source, 0);
    EXPECT_EQ(parts[0].pages, (std::vector<int>{1, 2}));
    // The part names the entry by its row in the full list, so it is 2 and not 1 although the row
    // before it was skipped.
    EXPECT_EQ(parts[1].source, 2);
    // Pages 1 and 3 of 0 to 3 were dropped.
    EXPECT_EQ(parts[1].pages, (std::vector<int>{0, 2}));

    EXPECT_TRUE(parts_to_merge({}).empty());
    EXPECT_TRUE(parts_to_merge({SourceEntry::from_file("/z.pdf", 0)}).empty());
}

TEST(SourceList, SamePathTextOnly) {
    const std::vector<SourceEntry> sources = three_files();
    EXPECT_TRUE(has_path(sources, "/b.pdf"));
    // The comparison is on the exact text: letter case counts, and a doubled slash is not folded
    // into one.
    EXPECT_FALSE(has_path(sources, "/B.pdf"));
    EXPECT_FALSE(has_path(sources, "//b.pdf"));
    EXPECT_FALSE(has_path({SourceEntry::from_editor("x", 1)}, ""));
}

TEST(SourceList, ShownPagesAreTheKeptPagesTheSourceStillHas) {
    SourceEntry e = SourceEntry::from_file("/a.pdf", 6);
    e.pages_to_keep.erase(2);
    EXPECT_EQ(shown_pages(e, 6), (std::vector<int>{0, 1, 3, 4, 5}));
    // Of the kept pages 0, 1, 3, 4 and 5, those below the count of 4 remain. The kept set itself
    // is not what shrank.
    EXPECT_EQ(shown_pages(e, 4), (std::vector<int>{0, 1, 3})) << "the file shrank on disk";
    EXPECT_TRUE(shown_pages(e, 0).empty());
}

TEST(SourceList, IdentityFollowsTheFileOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("doc.pdf");
    // Both this text and the next one are 13 bytes long, so size cannot tell the two versions
    // apart.
    ASSERT_TRUE(test::write_file(path, "first content"));
    const SourceEntry e = SourceEntry::from_file(path, 1);
    const std::optional<QString> first = source_identity(e);
    ASSERT_TRUE(first);
    EXPECT_EQ(source_identity(e), first) << "unchanged file, same identity";

    // Same size, later modification time.
    ASSERT_TRUE(test::write_file(path, "other content"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Two quick writes can carry the same timestamp, so the time is pushed a minute ahead to make
    // the difference certain.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    const std::optional<QString> second = source_identity(e);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);

    // Longer content.
    ASSERT_TRUE(test::write_file(path, "much longer content than before"));
    // Rewriting also resets the modification time, so size and time both differ from the previous
    // state here.
    EXPECT_NE(source_identity(e), second);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(source_identity(e)) << "a missing file has no identity";
    EXPECT_FALSE(source_identity(SourceEntry::from_file(dir.path(), 1))) << "a folder is no source";

    // Bytes: named by their digest, whatever entry holds them.
    const SourceEntry a = SourceEntry::from_editor("same bytes", 1);
    const SourceEntry b = SourceEntry::from_editor("same bytes", 1);
    const SourceEntry c = SourceEntry::from_editor("other bytes", 1);
    EXPECT_EQ(source_identity(a), source_identity(b));
    EXPECT_NE(source_identity(a), source_identity(c));
    // A copy that still holds the bytes but has lost its stored digest must get the same identity,
    // so the digest has to be worked out from the bytes when it is absent.
    SourceEntry no_digest = a;
    no_digest.data_digest.clear();
    EXPECT_EQ(source_identity(no_digest), source_identity(a));
}

}  // namespace
}  // namespace korvane
