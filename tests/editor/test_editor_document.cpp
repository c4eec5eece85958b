// EditorDocument: opening from files and bytes, sizes read once, renders
// from the original, words from the saved content.
#include "editor/editor_document.h"

#include "support/pdf_fixtures.h"
#include "test_page_view_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace korvane::test {
namespace {

// The comparison is exact and case-sensitive on a whole word, so "Original" is found only if
// words() splits "Original words" at the space.
bool has_word(const std::vector<pdf::Word>& words, const std::string& text) {
    return std::any_of(words.begin(), words.end(),
                       [&](const pdf::Word& w) { return w.text == text; });
}

TEST(EditorDocument, SizesAreReadOnceAtOpening) {
    FixturePage turned = sized_page(612, 792);
    // A quarter turn swaps the sides: the 612 x 792 page must be reported as 792 x 612.
    turned.rotate = 90;
    const QByteArray bytes = make_pdf({sized_page(612, 792), turned, sized_page(595.276, 841.89)});
    const EditorDocument d = EditorDocument::from_bytes(bytes);
    ASSERT_TRUE(d.is_open());
    ASSERT_EQ(d.page_count(), 3);
    EXPECT_DOUBLE_EQ(d.page_size(0).width, 612);
    EXPECT_DOUBLE_EQ(d.page_size(1).width, 792);  // as the page shows, after /Rotate
    EXPECT_DOUBLE_EQ(d.page_size(1).height, 612);
    // This fractional size is written to the PDF as decimal text, so it is compared within a
    // thousandth of a point.
    EXPECT_NEAR(d.page_size(2).width, 595.276, 1e-3);
    EXPECT_EQ(d.page_sizes().size(), 3u);
    EXPECT_EQ(d.original().bytes(), bytes);
    EXPECT_EQ(d.content().bytes(), bytes);
    EXPECT_FALSE(d.has_saved_content());
}

TEST(EditorDocument, FileErrorsCarryTheirReason) {
    // Declared before the lambdas, which hold it by reference; its destructor deletes the folder
    // with all the files written into it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = pages_pdf(1);
    // The file is made when make() is called inside the loop, not when the table is built, so a
    // failure while writing it is reported under the case's name.
    struct Case {
        const char* name;
        std::function<QString()> make;  // returns the path to open
    };
    // EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion does a plain return, which
    // does not compile in a lambda that returns a QString.
    auto file_with = [&](const char* name, QByteArray bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        EXPECT_TRUE(write_file(path, bytes));
        return path;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return QDir(dir.path()).filePath("nothing-here.pdf"); }},
        {"directory",
         [&] {
             // The folder's name ends in .pdf, so the extension alone cannot give it away.
             const QString p = QDir(dir.path()).filePath("sub.pdf");
             QDir().mkpath(p);
             return p;
         }},
        {"not a PDF", [&] { return file_with("text.pdf", make_not_a_pdf()); }},
        {"empty", [&] { return file_with("empty.pdf", QByteArray()); }},
        {"truncated", [&] { return file_with("cut.pdf", make_truncated_pdf()); }},
        {"encrypted", [&] { return file_with("locked.pdf", make_encrypted_pdf(good, dir.path())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        // A try block instead of EXPECT_THROW gives access to the message. An exception not
        // derived from PdfError is not caught here and fails the test.
        try {
            EditorDocument::from_file(path);
            ADD_FAILURE() << "opened";
        } catch (const pdf::PdfError& e) {
            EXPECT_STRNE(e.what(), "");
        }
    }
    // The same file opens when it is a PDF.
    const EditorDocument d = EditorDocument::from_file(file_with("good.pdf", good));
    EXPECT_EQ(d.page_count(), 1);
    EXPECT_EQ(d.original().bytes(), good);
}

TEST(EditorDocument, ZeroPagesAndOutOfRangeIndicesThrowInsteadOfCrashing) {
    // A document without pages still counts as open, unlike a closed one, and index 0 is already
    // out of range.
    EditorDocument empty = EditorDocument::from_bytes(make_zero_page_pdf());
    EXPECT_TRUE(empty.is_open());
    EXPECT_EQ(empty.page_count(), 0);
    EXPECT_THROW(empty.page_size(0), pdf::PdfError);
    EXPECT_THROW(empty.render(0, 1.0), pdf::PdfError);
    EXPECT_THROW(empty.words(0), pdf::PdfError);

    // With one page only index 0 is valid; -1 and 1 test the two sides of the range.
    EditorDocument one = EditorDocument::from_bytes(pages_pdf(1));
    EXPECT_THROW(one.page_size(-1), pdf::PdfError);
    EXPECT_THROW(one.render(1, 1.0), pdf::PdfError);
    // Closing drops the page count to 0 and empties the original, so index 0, valid a moment ago,
    // now throws.
    one.close();
    EXPECT_FALSE(one.is_open());
    EXPECT_EQ(one.page_count(), 0);
    EXPECT_THROW(one.render(0, 1.0), pdf::PdfError);
    EXPECT_TRUE(one.original().isEmpty());

    const EditorDocument closed;
    EXPECT_FALSE(closed.is_open());
    EXPECT_THROW(closed.words(0), pdf::PdfError);
}

TEST(EditorDocument, PageTheEngineCannotRenderFailsAloneAndOnlyWhenRendered) {
    // Page 2, counted from 0, is the one that needs more memory than the cap below; its size can
    // be read without rendering it.
    const EditorDocument d = EditorDocument::from_bytes(pdf_with_hungry_page(4, 2));
    ASSERT_EQ(d.page_count(), 4);
    EXPECT_DOUBLE_EQ(d.page_size(2).width, 612);
    {
        // The cap lasts as long as this object, so the braces matter: the last render must come
        // after the block.
        EngineMemoryCap cap(1u << 20);
        EXPECT_THROW(d.render(2, 1.0), pdf::PdfError);
        // Rendering the next page under the same cap shows that the failure did not spoil the open
        // document.
        EXPECT_EQ(d.render(3, 1.0).image.width(), 612);
    }
    EXPECT_EQ(d.render(2, 1.0).image.width(), 612) << "fine again once memory is there";
}

TEST(EditorDocument, RendersAreCappedForHugePages) {
    // At scale 1 the second page would take 14400 x 14400 = 207,360,000 pixels, far over the limit
    // of 16,777,216 checked below.
    const EditorDocument d =
        EditorDocument::from_bytes(make_pdf({sized_page(612, 792), sized_page(14400, 14400)}));
    const pdf::RenderedPage normal = d.render(0, 2.0);
    EXPECT_FALSE(normal.capped);
    EXPECT_EQ(normal.image.size(), QSize(1224, 1584));
    EXPECT_EQ(normal.image.format(), QImage::Format_RGB32);
    const pdf::RenderedPage huge = d.render(1, 1.0);
    EXPECT_TRUE(huge.capped);
    // The result keeps the uncapped width, 14400, while its image is smaller; code that places the
    // image has to tell the two apart.
    EXPECT_EQ(huge.width, 14400);
    EXPECT_LE(qint64(huge.image.width()) * huge.image.height(), 4096LL * 4096LL);
}

TEST(EditorDocument, WordsFollowTheSavedContentWhilePagesRenderFromTheOriginal) {
    const QByteArray original = make_text_pdf({{72, 700, 24, "Original words"}});
    const QByteArray saved = make_text_pdf({{72, 700, 24, "Saved words"}});
    EditorDocument d = EditorDocument::from_bytes(original);
    EXPECT_TRUE(has_word(d.words(0), "Original"));
    // Kept from before the save, to be compared with the whole image rendered afterwards.
    const QImage before = d.render(0, 1.0).image;

    // Only the content changes here: words() switches to the saved bytes, while original() and
    // render() stay with the bytes first opened.
    d.adopt_saved(saved);
    EXPECT_TRUE(d.has_saved_content());
    EXPECT_EQ(d.content().bytes(), saved);
    EXPECT_EQ(d.original().bytes(), original);
    EXPECT_TRUE(has_word(d.words(0), "Saved"));
    EXPECT_FALSE(has_word(d.words(0), "Original"));
    EXPECT_EQ(d.render(0, 1.0).image, before);
}

}  // namespace
}  // namespace korvane::test
