// Opening documents, handle lifetimes, page access and page sizes.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace korvane::pdf {
namespace {

using test::FixturePage;
using test::FixtureText;

// The bytes come from a function, not a stored value, so a fixture is built when its row runs and
// can work inside the test's temporary directory.
struct OpenCase {
    const char* name;
    std::function<QByteArray(const QString& dir)> bytes;
    int pages;            // -1: opening must fail
    // Looked for as a substring of what(), so a row names only the part of the message that
    // matters.
    const char* message;  // part of the error text (failures only)
    // Set on the rows whose bytes come from make_encrypted_pdf(), so that the test can tell a
    // failed qpdf run from an engine error. Another row passes an empty array on purpose, hence
    // the flag instead of a general check for emptiness.
    bool made_by_qpdf = false;
};

// Decision: a PDF without pages opens (count 0); any page access then fails.
const OpenCase kOpenCases[] = {
    {"not a PDF", [](const QString&) { return test::make_not_a_pdf(); }, -1, "no objects found"},
    {"empty file", [](const QString&) { return QByteArray(); }, -1, ""},
    {"truncated", [](const QString&) { return test::make_truncated_pdf(); }, -1, ""},
    {"needs a password",
     [](const QString& dir) { return test::make_encrypted_pdf(test::make_text_pdf({{72, 700, 12, "x"}}), dir); },
     -1, "password", true},
    {"encrypted, empty user password",
     [](const QString& dir) {
         return test::make_encrypted_pdf(test::make_text_pdf({{72, 700, 12, "x"}}), dir, QString());
     },
     1, "", true},
    {"zero pages", [](const QString&) { return test::make_zero_page_pdf(); }, 0, ""},
    {"two pages", [](const QString&) { return test::make_pdf({FixturePage{}, FixturePage{}}); }, 2, ""},
};

// Runs each row through three ways of opening and expects the same outcome from all three: either
// a PdfError with the given text, or an open document with the given page count.
TEST(PdfEngineOpen, FromFileFromBytesAndFromAPrivateCopyAlike) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes(dir.path());
        if (c.made_by_qpdf) {
            ASSERT_FALSE(bytes.isEmpty()) << "qpdf could not make the encrypted fixture";
        }
        // Each row overwrites the same file. That works because the documents opened for a row are
        // destroyed inside the inner loop, before the next row writes.
        const QString path = dir.filePath(QStringLiteral("case.pdf"));
        ASSERT_TRUE(test::write_file(path, bytes));

        // The last one reads a private copy on disk, as a large file is read.
        const std::function<Document()> openers[] = {
            [&] { return Document::open_file(path); }, [&] { return Document::open_bytes(bytes); },
            [&] { return Document::open_source(Source::read_file(path, nullptr, /*spill_over=*/0)); }};
        for (const auto& open : openers) {
            if (c.pages < 0) {
                // A plain try block instead of EXPECT_THROW, because the message is checked too.
                // An exception of another type is not caught here and fails the test.
                try {
                    open();
                    ADD_FAILURE() << "opened";
                } catch (const PdfError& e) {
                    EXPECT_NE(std::string(e.what()), "");
                    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                }
                // The checks below would open the document again and throw, so a row that must
                // fail ends here.
                continue;
            }
            Document doc = open();
            ASSERT_TRUE(doc.is_open());
            EXPECT_EQ(doc.page_count(), c.pages);
            // Page indexes run from 0 to count - 1, so the count itself is the first index past
            // the end. For the document without pages this is load_page(0), which must throw as
            // well.
            EXPECT_THROW(doc.load_page(c.pages), PdfError);
            EXPECT_THROW(doc.load_page(-1), PdfError);
            // With zero pages the last index would be -1, which has just been shown to throw.
            if (c.pages > 0) {
                EXPECT_NO_THROW(doc.load_page(c.pages - 1));
            }
        }
    }
}

TEST(PdfEngineOpen, MissingFileOrDirectoryFails) {
    QTemporaryDir dir;
    EXPECT_THROW(Document::open_file(dir.filePath(QStringLiteral("absent.pdf"))), PdfError);
    // The path exists but is a directory; that must be reported as a PdfError just like an absent
    // file.
    EXPECT_THROW(Document::open_file(dir.path()), PdfError);
}

// A handle can lack a document in three ways: never opened, closed, or moved from. The loop holds
// all three to the same behaviour, a PdfError from each operation and not a crash.
TEST(PdfEngineOpen, ClosedDocumentRefusesEveryOperation) {
    Document source = Document::open_bytes(test::make_pdf({FixturePage{}}));
    Document never_opened;
    Document closed = Document::open_bytes(test::make_pdf({FixturePage{}}));
    closed.close();
    Document moved_from = Document::open_bytes(test::make_pdf({FixturePage{}}));
    Document taker = std::move(moved_from);
    EXPECT_EQ(taker.page_count(), 1);

    Document* docs[] = {&never_opened, &closed, &moved_from};
    // Index 0 exists in source, so the page list is valid and a refusal from append_pages() is
    // down to the handle without a document.
    const int first[] = {0};
    for (Document* d : docs) {
        EXPECT_FALSE(d->is_open());
        EXPECT_THROW(d->page_count(), PdfError);
        EXPECT_THROW(d->load_page(0), PdfError);
        EXPECT_THROW(d->page_size(0), PdfError);
        EXPECT_THROW(d->save_to_bytes(), PdfError);
        EXPECT_THROW(d->append_pages(source, first), PdfError);
        // The other direction: an open target must also refuse to take pages from a handle without
        // a document.
        EXPECT_THROW(source.append_pages(*d, first), PdfError);
        // Closing again is harmless; for the second handle this is a repeated close().
        EXPECT_NO_THROW(d->close());
    }
    // The refused appends must not have left a page behind in the open document.
    EXPECT_EQ(source.page_count(), 1);
}

TEST(PdfEngineOpen, PageOutlivesItsDocumentHandle) {
    // The lambda's document handle is destroyed on return, so from here on the page itself has to
    // keep alive whatever it needs from the engine.
    Page page = [] {
        Document doc = Document::open_bytes(test::make_text_pdf({{72, 700, 20, "Survivor"}}));
        return doc.load_page(0);
    }();
    EXPECT_EQ(page.index(), 0);
    EXPECT_DOUBLE_EQ(page.size().width, 612);
    ASSERT_EQ(page.words().size(), 1u);
    EXPECT_EQ(page.words()[0].text, "Survivor");
    EXPECT_FALSE(page.render(0.5).image.isNull());
    // Writing to the page has to work without the handle too, not only reading; an exception here
    // would fail the test.
    page.draw_line({0, 0}, {10, 10}, {1, 0, 0}, 1);

    // The move hands the page over. The old object must then throw on use, while the new one still
    // knows its index.
    Page moved = std::move(page);
    EXPECT_THROW(page.size(), PdfError);
    EXPECT_THROW(page.render(1), PdfError);
    EXPECT_THROW(page.words(), PdfError);
    EXPECT_THROW(page.add_redaction({0, 0, 1, 1}), PdfError);
    EXPECT_EQ(moved.index(), 0);
}

struct SizeCase {
    const char* name;
    FixturePage page;
    double width, height;  // as shown, written out by hand
};

// Without a crop box the media box decides the page's size; with one, the crop box does.
FixturePage page_with(test::Box media, std::optional<test::Box> crop, int rotate) {
    FixturePage p;
    p.media = media;
    p.crop = crop;
    p.rotate = rotate;
    return p;
}

// The engine reads the bytes it was given in place: what the caller does
// with its array afterwards (overwrite it, drop it) must not reach the
// document, nor bytes the array never owned.
TEST(PdfEngineOpen, DocumentFromBytesKeepsWhatItReads) {
    QByteArray bytes = test::make_text_pdf({{72, 700, 20, "Unchanged"}});
    Document doc = Document::open_bytes(bytes);
    // QByteArray shares its buffer between copies and detaches on writing. If the document holds a
    // copy, fill() writes to a new buffer; if it kept only a pointer, the x's would land in what
    // it reads.
    bytes.fill('x');
    bytes.clear();
    ASSERT_EQ(doc.load_page(0).words().size(), 1u);
    EXPECT_EQ(doc.load_page(0).words()[0].text, "Unchanged");

    std::string raw = test::make_text_pdf({{72, 700, 20, "Raw"}}).toStdString();
    // fromRawData() does not copy: the array merely points into raw. Holding on to such an array
    // would not keep the bytes alive, so the document needs a copy of its own.
    Document from_raw =
        Document::open_bytes(QByteArray::fromRawData(raw.data(), static_cast<qsizetype>(raw.size())));
    // Changes the very memory the array pointed to, then asks for it to be released. A document
    // still reading there would find x's or freed memory.
    std::fill(raw.begin(), raw.end(), 'x');
    raw.clear();
    raw.shrink_to_fit();
    ASSERT_EQ(from_raw.load_page(0).words().size(), 1u);
    EXPECT_EQ(from_raw.load_page(0).words()[0].text, "Raw");
}

// The size is that of the crop box, or of the media box if there is none, with the sides swapped
// for 90 and 270 degrees. The crop box 50..350 by 60..460 gives 300 x 400, and 400 x 300 after a
// quarter turn.
TEST(PdfEngineOpen, PageSizeFollowsCropBoxAndRotation) {
    const SizeCase cases[] = {
        {"letter", page_with({0, 0, 612, 792}, {}, 0), 612, 792},
        {"A4", page_with({0, 0, 595.276, 841.89}, {}, 0), 595.276, 841.89},
        {"offset media box", page_with({100, 200, 712, 992}, {}, 0), 612, 792},
        {"rotate 90", page_with({0, 0, 612, 792}, {}, 90), 792, 612},
        {"rotate 180", page_with({0, 0, 612, 792}, {}, 180), 612, 792},
        {"rotate 270, offset", page_with({100, 200, 712, 992}, {}, 270), 792, 612},
        {"crop box", page_with({0, 0, 612, 792}, test::Box{50, 60, 350, 460}, 0), 300, 400},
        {"crop box, rotate 90", page_with({0, 0, 612, 792}, test::Box{50, 60, 350, 460}, 90), 400, 300},
    };
    std::vector<FixturePage> pages;
    for (const SizeCase& c : cases)
        pages.push_back(c.page);
    // All cases share one document, so page i belongs to cases[i] and the order of the pages
    // matters.
    Document doc = Document::open_bytes(test::make_pdf(pages));
    ASSERT_EQ(doc.page_count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < doc.page_count(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Size s = doc.page_size(i);
        EXPECT_NEAR(s.width, cases[i].width, 0.01);
        EXPECT_NEAR(s.height, cases[i].height, 0.01);
        EXPECT_NEAR(doc.load_page(i).size().width, s.width, 1e-9);
    }
}

// page_sizes() walks the page tree instead of loading each page; it must
// agree with page_size() page for page, in a flat tree and in a nested one.
TEST(PdfEngineOpen, AllPageSizesAtOnceMatchPageByPage) {
    // Sizes grow with the index so that a shifted list shows up: page 2 is 302 x 404. Pages 1, 5,
    // 9 and so on combine a crop box with a quarter turn and all show as 200 x 100; page 3 is
    // turned by 270 and shows as 406 x 303.
    std::vector<FixturePage> pages;
    for (int i = 0; i < 23; ++i)
        pages.push_back(page_with({0, 0, 300.0 + i, 400.0 + 2 * i},
                                  i % 4 == 1 ? std::optional<test::Box>(test::Box{10, 10, 110, 210})
                                             : std::nullopt,
                                  (i % 4) * 90));
    for (int fanout : {0, 5, 1}) {
        SCOPED_TRACE(fanout);
        test::FixtureOptions options;
        options.tree_fanout = fanout;
        Document doc = Document::open_bytes(test::make_pdf(pages, options));
        ASSERT_EQ(doc.page_count(), 23);
        const std::vector<Size> sizes = doc.page_sizes();
        ASSERT_EQ(sizes.size(), 23u);
        for (int i = 0; i < 23; ++i) {
            SCOPED_TRACE(i);
            const Size one = doc.page_size(i);
            EXPECT_NEAR(sizes[i].width, one.width, 1e-6);
            EXPECT_NEAR(sizes[i].height, one.height, 1e-6);
        }
    }
    // No pages is a valid answer, an empty list; no document is an error.
    EXPECT_TRUE(Document::open_bytes(test::make_zero_page_pdf()).page_sizes().empty());
    EXPECT_THROW(Document().page_sizes(), PdfError);
}

TEST(PdfEngineOpen, NewDocumentIsEmptyAndSavable) {
    Document doc = Document::create_new();
    EXPECT_TRUE(doc.is_open());
    EXPECT_EQ(doc.page_count(), 0);
    EXPECT_THROW(doc.load_page(0), PdfError);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.pdf"));
    // A document without pages must still save to a file that passes the qpdf check and that the
    // engine opens again.
    doc.save_to_file(path);
    EXPECT_TRUE(test::qpdf_clean(path));
    Document again = Document::open_file(path);
    EXPECT_EQ(again.page_count(), 0);
}

}  // namespace
}  // namespace korvane::pdf
