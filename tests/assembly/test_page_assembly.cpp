// Page assembly: the merged file proven with independent readers, and
// failures that leave the destination as it was.
#include "assembly/page_assembly.h"
#include "assembly_fixtures.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace korvane {
namespace {

using test::folder_entries;
using test::page_texts;

// Three small sources in a temporary folder, with entries for them in merge order. The tests
// change the entries or the files, merge, and read the result back with separate tools, so a fault
// in the writer is not hidden by its own reader.
class PageAssembly : public ::testing::Test {
public:  // the failure cases below prepare the fixture through a reference to it
    // Can be run again within one test: it rewrites the three files at the same paths and rebuilds
    // the entries, which undoes whatever a case did to them.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        a_ = test::write_tagged_pdf(dir_.path(), "A", 3);
        // The last argument lists zero-based pages made landscape with a rotation of 90, here B2.
        // C2 is made the same way.
        b_ = test::write_tagged_pdf(dir_.path(), "B", 2, {1});
        c_ = test::write_tagged_pdf(dir_.path(), "C", 4, {1});
        // The page counts are passed in rather than measured, so an entry can disagree with its
        // file if the file changes later.
        sources_ = {SourceEntry::from_file(a_, 3), SourceEntry::from_file(b_, 2), SourceEntry::from_file(c_, 4)};
    }
    QString out(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    QString a_, b_, c_;
    std::vector<SourceEntry> sources_;
};

TEST_F(PageAssembly, MergedFileHoldsTheKeptPagesInOrderWithSizeAndRotation) {
    // Dropped in an arbitrary order; the second source keeps nothing.
    drop_page(sources_, 2, 2);
    // Arguments are the source's index and its zero-based page, and a page keeps its number when
    // others are dropped. A keeps {0, 2}, B nothing and C {1, 3}, which gives A1 A3 C2 C4.
    drop_page(sources_, 0, 1);
    drop_page(sources_, 1, 0);
    drop_page(sources_, 2, 0);
    drop_page(sources_, 1, 1);
    const QString target = out("merged.pdf");
    merge_to_file(sources_, target);

    EXPECT_TRUE(test::qpdf_clean(target));
    EXPECT_EQ(page_texts(target), (QStringList{"A1", "A3", "C2", "C4"}));
    const std::vector<test::PageInfo> info = test::page_infos(target);
    ASSERT_EQ(info.size(), 4u);
    // C2 is the landscape page turned by 90 degrees; the others are Letter.
    const int rotations[] = {0, 0, 90, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Place 2 in the result is C2, the one page here with another size and a rotation of its
        // own.
        const bool landscape = i == 2;
        EXPECT_NEAR(info[static_cast<std::size_t>(i)].width, landscape ? 792 : 612, 0.01);
        EXPECT_NEAR(info[static_cast<std::size_t>(i)].height, landscape ? 612 : 792, 0.01);
        EXPECT_EQ(info[static_cast<std::size_t>(i)].rotation, rotations[i]);
    }
}

TEST_F(PageAssembly, MovedAndTurnedPagesAreWrittenInTheOrderShownWithTheirRotation) {
    // B1 moved before A1 and turned a quarter right; B2 (landscape, /Rotate
    // 90) turned a quarter left, back to 0; C3 turned half; A2 dropped.
    drop_page(sources_, 0, 1);
    PageOrder order = natural_order(sources_);  // A1 A3 B1 B2 C1 C2 C3 C4
    ASSERT_TRUE(move_places(order, {2}, 0));   // B1 A1 A3 B2 C1 ...
    // Places refer to the order as it stands at that moment. After the move, 0 is B1, 3 is B2 and
    // 6 is C3.
    ASSERT_TRUE(turn_places(order, {0}, 90));
    ASSERT_TRUE(turn_places(order, {3}, -90));
    ASSERT_TRUE(turn_places(order, {6}, 180));
    ASSERT_TRUE(move_places(order, {7}, 4));   // ... B2 C4 C1 C2 C3
    const QString target = out("arranged.pdf");
    merge_to_file(sources_, order, target);

    EXPECT_TRUE(test::qpdf_clean(target));
    EXPECT_EQ(page_texts(target), (QStringList{"B1", "A1", "A3", "B2", "C4", "C1", "C2", "C3"}));
    const std::vector<test::PageInfo> info = test::page_infos(target);
    ASSERT_EQ(info.size(), 8u);
    // B1 has its turn of 90, B2 is back at 90 - 90 = 0, C2 keeps its own 90 and C3 has 180. C3 was
    // turned at place 6 and pushed to 7 by the last move, so a turn must travel with its page.
    const int rotations[] = {90, 0, 0, 0, 0, 0, 90, 180};
    for (std::size_t i = 0; i < info.size(); ++i)
        EXPECT_EQ(info[i].rotation, rotations[i]) << "page " << i + 1;
    // qpdf reads the same order back.
    const test::ToolResult pages = test::run_tool("qpdf", {"--show-npages", target});
    EXPECT_EQ(QString::fromUtf8(pages.out).trimmed(), "8");

    // In memory, for the Editor, the same.
    std::optional<AssembledDocument> assembled = assemble_in_memory(sources_, order);
    ASSERT_TRUE(assembled);
    const QString written = out("assembled.pdf");
    ASSERT_TRUE(test::write_file(written, assembled->bytes));
    EXPECT_EQ(page_texts(written), page_texts(target));
    // Page texts alone would not show a lost turn, so the rotation of B1 is checked in the
    // assembled bytes as well.
    EXPECT_EQ(test::page_infos(written)[0].rotation, 90);
}

// The written value is own plus turn, brought into the range 0 to 270. For example 450 + 90 = 540
// gives 180, and -450 + 180 = -270 gives 90.
TEST_F(PageAssembly, ATurnAddsToWhateverRotationThePageHadAndIsWrittenAsAQuarter) {
    struct Case {
        int own;   // /Rotate as the source writes it
        int turn;  // degrees turned in the tab
        int written;
    };
    const Case cases[] = {{0, 90, 90},  {90, 270, 0},   {-90, 90, 0}, {450, 90, 180},
                          {270, 180, 90}, {180, 0, 180}, {-450, 180, 90}};
    std::vector<test::FixturePage> pages(std::size(cases));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].rotate = cases[i].own;
        // Gives each page a text of its own, R1, R2 and so on, along with the rotation under test.
        pages[i].lines.push_back({72, 400, 24, "R" + std::to_string(i + 1)});
    }
    const QString path = out("rotated.pdf");
    ASSERT_TRUE(test::write_file(path, test::make_pdf(pages)));
    const std::vector<SourceEntry> sources{SourceEntry::from_file(path, static_cast<int>(pages.size()))};
    PageOrder order = natural_order(sources);
    for (std::size_t i = 0; i < pages.size(); ++i)
        order[i].turn = cases[i].turn;
    const QString target = out("turned.pdf");
    merge_to_file(sources, order, target);
    EXPECT_TRUE(test::qpdf_clean(target));
    const std::vector<test::PageInfo> info = test::page_infos(target);
    ASSERT_EQ(info.size(), std::size(cases));
    for (std::size_t i = 0; i < info.size(); ++i)
        EXPECT_EQ(info[i].rotation, cases[i].written) << "own " << cases[i].own << ", turned " << cases[i].turn;
}

// The destination is also the first source. Writing to it before the sources had been read would
// destroy pages still needed.
TEST_F(PageAssembly, MergingIntoOneOfTheSourcesReadsEverythingFirst) {
    drop_page(sources_, 0, 0);
    merge_to_file(sources_, a_);
    EXPECT_TRUE(test::qpdf_clean(a_));
    EXPECT_EQ(page_texts(a_), (QStringList{"A2", "A3", "B1", "B2", "C1", "C2", "C3", "C4"}));
}

// Runs each failure against a fresh set of sources, then compares the destination's content and
// the folder's listing with what they were just before the merge.
TEST_F(PageAssembly, FailedMergesLeaveTheDestinationAsItWasAndNothingBehind) {
    struct Case {
        const char* name;
        // Receives the fixture by reference because the table's lambdas are captureless; this is
        // why the fixture's members are public.
        std::function<QString(PageAssembly&)> prepare;  // returns the destination
        const char* reason;                             // part of the error text
    };
    const Case cases[] = {
        {"source deleted after it was added",
         [](PageAssembly& t) {
             QFile::remove(t.c_);
             return t.out("existing.pdf");
         },
         "C.pdf"},
        {"source replaced by garbage",
         [](PageAssembly& t) {
             test::write_file(t.b_, "this is no longer a PDF");
             return t.out("existing.pdf");
         },
         ""},
        {"source shrank below its kept pages",
         [](PageAssembly& t) {
             // The entry still keeps pages 0 to 3 while the file now has two, so pages 2 and 3 no
             // longer exist.
             test::write_file(t.c_, test::make_tagged_pdf("C", 2));
             return t.out("existing.pdf");
         },
         "out of range"},
        {"destination is a folder",
         [](PageAssembly& t) {
             QDir(t.dir_.path()).mkdir("folder.pdf");
             return t.out("folder.pdf");
         },
         "directory"},
        {"destination folder does not exist", [](PageAssembly& t) { return t.out("missing/merged.pdf"); }, ""},
        {"a failing merge into a source leaves that source intact",
         [](PageAssembly& t) {
             // C is the last source in order, so the failure can come after A has been read.
             // Output written straight into A would already have damaged it by then.
             QFile::remove(t.c_);
             return t.a_;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have deleted or overwritten a source. The folder itself is shared,
        // so files left by earlier cases remain in it.
        SetUp();
        const QString existing = out("existing.pdf");
        ASSERT_TRUE(test::write_file(existing, "previous content"));
        const QString destination = c.prepare(*this);
        const QByteArray before = test::read_file(destination);
        // Both snapshots are taken after prepare, so its own changes are not mistaken for traces
        // of the merge.
        const QStringList entries = folder_entries(dir_.path());
        try {
            merge_to_file(sources_, destination);
            // Reached when nothing was thrown. It records the failure without leaving the loop, so
            // the checks below still run.
            ADD_FAILURE() << "merged";
        } catch (const pdf::PdfError& e) {
            EXPECT_NE(std::string(e.what()), "");
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::read_file(destination), before);
        EXPECT_EQ(folder_entries(dir_.path()), entries) << "no temporary file is left";
    }
}

// Imitates a full disk by limiting how large a file may grow while the merge writes.
TEST_F(PageAssembly, FullDiskLeavesTheDestinationAsItWas) {
    const QString destination = out("existing.pdf");
    ASSERT_TRUE(test::write_file(destination, QByteArray(100, 'x')));
    const QStringList entries = folder_entries(dir_.path());
    {
        // The old content of 100 bytes was written before the limit applies. The inner braces end
        // the limit before the checks that follow.
        testing::FileSizeLimit limit(600);
        // If the limit could not be set, the merge would succeed and the missing exception would
        // point to the wrong cause.
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(merge_to_file(sources_, destination), pdf::PdfError);
    }
    EXPECT_EQ(test::read_file(destination), QByteArray(100, 'x'));
    EXPECT_EQ(folder_entries(dir_.path()), entries);
}

// Covers the two ways of having no result: nothing kept gives an empty optional, whereas a source
// that cannot be read throws.
TEST_F(PageAssembly, InMemoryAssemblyNeedsNoFileForBytesAndNothingWhenNothingIsKept) {
    const QByteArray editor_bytes = test::make_tagged_pdf("E", 3);
    std::vector<SourceEntry> sources{SourceEntry::from_editor(editor_bytes, 3)};
    drop_page(sources, 0, 1);
    // The entry holds the Editor's bytes and no path. With page 1 dropped, E1 and E3 remain.
    std::optional<AssembledDocument> assembled = assemble_in_memory(sources);
    ASSERT_TRUE(assembled);
    EXPECT_EQ(assembled->document.page_count(), 2);
    const QString written = out("assembled.pdf");
    ASSERT_TRUE(test::write_file(written, assembled->bytes));
    EXPECT_TRUE(test::qpdf_clean(written));
    EXPECT_EQ(page_texts(written), (QStringList{"E1", "E3"}));

    drop_page(sources, 0, 0);
    drop_page(sources, 0, 2);
    EXPECT_FALSE(assemble_in_memory(sources));
    EXPECT_FALSE(assemble_in_memory({}));
    // The same entries make assemble throw where assemble_in_memory returns nothing, so a caller
    // of assemble must be ready for the exception.
    EXPECT_THROW(assemble(sources), pdf::PdfError);

    QFile::remove(a_);
    // These entries do keep pages, but A is gone from disk. That is an error and must not be
    // reported as an empty result.
    EXPECT_THROW(assemble_in_memory(sources_), pdf::PdfError);
}

}  // namespace
}  // namespace korvane
