// Saving, failed writes, copying pages between documents, engine memory.
#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"
#include "support/picture_fixtures.h"
#include "support/scan_fixtures.h"
#include "engine_save.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <unistd.h>

namespace korvane::pdf {
namespace {

using test::FixturePage;
using test::FixtureText;

using enginetest::save;

FixturePage page_saying(const char* text, test::Box media = {0, 0, 612, 792}, int rotate = 0) {
    FixturePage p;
    p.media = media;
    p.rotate = rotate;
    p.lines = {{media.x0 + 72, media.y0 + 500, 14, text}};
    return p;
}

TEST(PdfEngineSave, FixturesThemselvesAreSound) {
    QTemporaryDir dir;
    FixturePage odd = page_saying("odd", {100, 200, 712, 992}, 90);
    odd.crop = test::Box{120, 220, 600, 900};
    const QByteArray files[] = {test::make_pdf({page_saying("a"), odd}), test::make_zero_page_pdf(),
                                test::make_pdf({page_saying("img")}, {.shared_image_side = 20})};
    for (const QByteArray& bytes : files) {
        const QString path = dir.filePath(QStringLiteral("fixture.pdf"));
        ASSERT_TRUE(test::write_file(path, bytes));
        EXPECT_TRUE(test::qpdf_clean(path));
    }
}

TEST(PdfEngineSave, OverTheFileTheDocumentCameFrom) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("same.pdf"));
    ASSERT_TRUE(test::write_file(path, test::make_pdf({page_saying("Original")})));
    Document doc = Document::open_file(path);
    doc.load_page(0).insert_text({72, 100}, "Added", 14, "Helvetica", {0, 0, 0});
    doc.save_to_file(path);
    EXPECT_TRUE(test::qpdf_clean(path));
    const QString text = test::pdftotext(path);
    EXPECT_TRUE(text.contains(QStringLiteral("Original")));
    EXPECT_TRUE(text.contains(QStringLiteral("Added")));
    // The open document still works and saves again over the same file.
    doc.load_page(0).insert_text({72, 130}, "Again", 14, "Helvetica", {0, 0, 0});
    doc.save_to_file(path);
    EXPECT_TRUE(test::pdftotext(path).contains(QStringLiteral("Again")));
    EXPECT_EQ(Document::open_file(path).page_count(), 1);
}

// A garbage-collecting write renumbers objects; fonts and pictures added
// after a save must still point at the right objects.
TEST(PdfEngineSave, EditingAfterASaveStillWorks) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(test::flat_picture(40, 40, qRgb(255, 0, 0)).save(png));

    Document doc = Document::open_bytes(test::make_pdf({page_saying("Base"), page_saying("Other")}));
    doc.load_page(0).insert_text({72, 100}, "First", 14, "Helvetica", {0, 0, 0});
    doc.load_page(0).insert_image({300, 100, 340, 140}, png);
    save(doc, dir, QStringLiteral("one.pdf"));
    doc.load_page(1).insert_text({72, 100}, "Second", 14, "Helvetica", {0, 0, 0});
    doc.load_page(1).insert_image({300, 100, 340, 140}, png);
    const QString path = save(doc, dir, QStringLiteral("two.pdf"));
    const QString text = test::pdftotext(path);
    EXPECT_TRUE(text.contains(QStringLiteral("First")));
    EXPECT_TRUE(text.contains(QStringLiteral("Second"))) << text.toStdString();
    const test::ToolResult fonts = test::run_tool(QStringLiteral("pdffonts"), {path});
    EXPECT_EQ(fonts.exit_code, 0);
    EXPECT_TRUE(fonts.err.isEmpty()) << fonts.err.constData();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(test::is_colour(test::pdftoppm_page(path, i).pixel(320, 120), Qt::red));
}

// Stream compression deflates content (and fonts); image compression decides
// the pictures on its own, whatever the stream setting.
TEST(PdfEngineSave, CompressionOptions) {
    QTemporaryDir dir;
    // A flat 300 x 300 picture stored raw: 270000 bytes that deflate to little.
    Document doc = Document::open_bytes(
        test::make_pdf({page_saying("img")}, {.shared_image_side = 300, .image_noise = false}));
    doc.load_page(0).insert_text({72, 100}, "Plain words in the content", 14, "Helvetica", {0, 0, 0});
    const qint64 raw = 300 * 300 * 3;
    struct Case {
        SaveOptions options;
        bool small_file;
        bool readable_content;  // content stream left uncompressed
    };
    const Case cases[] = {
        {{4, true, true}, true, false},
        {{4, true, false}, false, false},
        {{4, false, true}, true, true},
        {{4, false, false}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.options.compress << c.options.compress_images);
        const QString path = save(doc, dir, QStringLiteral("c.pdf"), c.options);
        const QByteArray bytes = test::read_file(path);
        EXPECT_EQ(bytes.size() < raw / 10, c.small_file) << bytes.size();
        EXPECT_EQ(bytes.contains("(Plain words in the content) Tj"), c.readable_content);
        EXPECT_TRUE(test::pdftotext(path).contains(QStringLiteral("Plain words")));
    }
}

// --- failed writes ----------------------------------------------------------

using korvane::testing::FileSizeLimit;

TEST(PdfEngineSave, FailedWritesLeaveTheDestinationAsItWas) {
    // Large enough (noise picture) to cross the file-size limit below.
    Document doc = Document::open_bytes(test::make_pdf({page_saying("Payload")}, {.shared_image_side = 100}));
    const QByteArray original = "ORIGINAL CONTENT, must survive\n";
    struct Case {
        const char* name;
        std::function<QString(const QString& dir)> prepare;  // returns the destination
        std::function<void()> act;                            // runs the save; empty: plain save
        bool needs_unprivileged = false;
    };
    QString destination;
    auto plain_save = [&] { doc.save_to_file(destination); };
    const Case cases[] = {
        {"destination is a directory",
         [](const QString& d) {
             QDir(d).mkdir(QStringLiteral("folder.pdf"));
             return QDir(d).filePath(QStringLiteral("folder.pdf"));
         },
         {}},
        {"folder does not exist", [](const QString& d) { return QDir(d).filePath(QStringLiteral("no/such/x.pdf")); },
         {}},
        {"folder and file not writable",
         [&](const QString& d) {
             const QString path = QDir(d).filePath(QStringLiteral("locked.pdf"));
             test::write_file(path, original);
             QFile::setPermissions(path, QFile::ReadOwner);
             QFile::setPermissions(d, QFile::ReadOwner | QFile::ExeOwner);
             return path;
         },
         {},
         true},
        {"disk full",
         [&](const QString& d) {
             const QString path = QDir(d).filePath(QStringLiteral("full.pdf"));
             test::write_file(path, original);
             return path;
         },
         [&] {
             FileSizeLimit limit(4096);
             ASSERT_TRUE(limit.ok());
             doc.save_to_file(destination);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_unprivileged && geteuid() == 0) {
            // root ignores permissions; nothing to observe.
            continue;
        }
        QTemporaryDir dir;
        destination = c.prepare(dir.path());
        const QFileInfo before(destination);
        const QByteArray content_before = before.isFile() ? test::read_file(destination) : QByteArray();
        const QStringList entries_before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
        try {
            c.act ? c.act() : plain_save();
            ADD_FAILURE() << "the save reported success";
        } catch (const PdfError& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(QFileInfo(destination).isDir(), before.isDir());
        if (before.isFile()) {
            EXPECT_EQ(test::read_file(destination), content_before);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), entries_before);
    }
    // write_file_atomically on its own, past the same limit.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("direct.bin"));
    ASSERT_TRUE(test::write_file(path, original));
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(write_file_atomically(path, QByteArray(100'000, 'x')), PdfError);
    }
    EXPECT_EQ(test::read_file(path), original);
    write_file_atomically(path, QByteArray(100'000, 'y'));
    EXPECT_EQ(test::read_file(path), QByteArray(100'000, 'y'));
}

// --- copying pages ----------------------------------------------------------

TEST(PdfEngineAppend, CopiesPagesInOrderWithTheirBoxesAndRotation) {
    QTemporaryDir dir;
    Document a = Document::open_bytes(test::make_pdf(
        {page_saying("PageA0"), page_saying("PageA1", {100, 200, 712, 992}, 90), page_saying("PageA2")}));
    Document b = Document::open_bytes(test::make_pdf({page_saying("PageB0", {0, 0, 595.276, 841.89})}));
    Document target = Document::create_new();
    const int from_a[] = {2, 1}, from_b[] = {0}, again_a[] = {0};
    target.append_pages(a, from_a);
    target.append_pages(b, from_b);
    target.append_pages(a, again_a);
    ASSERT_EQ(target.page_count(), 4);
    const Size expected[] = {{612, 792}, {792, 612}, {595.276, 841.89}, {612, 792}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(target.page_size(i).width, expected[i].width, 0.01);
        EXPECT_NEAR(target.page_size(i).height, expected[i].height, 0.01);
    }
    // The sources are unchanged and may close before the target is saved.
    EXPECT_EQ(a.page_count(), 3);
    a.close();
    b.close();
    const QString text = test::pdftotext(save(target, dir, QStringLiteral("merged.pdf")));
    const QStringList order = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    EXPECT_EQ(order, (QStringList{"PageA2", "PageA1", "PageB0", "PageA0"}));
}

TEST(PdfEngineAppend, ResourcesSharedBetweenPagesAreCopiedOnce) {
    // Three pages drawing one incompressible 300 x 300 picture (270000 bytes).
    const qint64 picture = 300 * 300 * 3;
    Document source = Document::open_bytes(test::make_pdf(
        {page_saying("one"), page_saying("two"), page_saying("three")}, {.shared_image_side = 300}));
    Document target = Document::create_new();
    const int all[] = {0, 1, 2};
    target.append_pages(source, all);
    // No merging of duplicates at save: only the copy itself can avoid them.
    const QByteArray bytes = target.save_to_bytes({1, true, true});
    EXPECT_GT(bytes.size(), picture);
    EXPECT_LT(bytes.size(), picture * 3 / 2);
}

TEST(PdfEngineAppend, BadIndexChangesNothing) {
    Document source = Document::open_bytes(test::make_pdf({page_saying("one"), page_saying("two")}));
    Document target = Document::open_bytes(test::make_pdf({page_saying("kept")}));
    const int bad[] = {0, 2};
    const int negative[] = {-1};
    EXPECT_THROW(target.append_pages(source, bad), PdfError);
    EXPECT_THROW(target.append_pages(source, negative), PdfError);
    EXPECT_EQ(target.page_count(), 1);
    target.append_pages(source, std::span<const int>());
    EXPECT_EQ(target.page_count(), 1);
}

// --- engine memory ----------------------------------------------------------

// Runs cycle once (what the engine keeps for good, fonts and the like, is
// taken then), then `times` more: the engine's memory must come back to
// where it stood after the first.
void expect_every_byte_back(const std::function<void()>& cycle, int times) {
    cycle();
    const std::size_t baseline = engine_memory_in_use();
    for (int i = 0; i < times; ++i)
        cycle();
    EXPECT_EQ(engine_memory_in_use(), baseline);
}

// Opening, using and dropping documents and pages, failing calls included,
// must give back every byte the engine took, and must not wear out the
// engine's error stack.
TEST(PdfEngineMemory, ManyCyclesGiveEveryByteBack) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(test::flat_picture(16, 16, qRgb(0, 0, 255)).save(png));
    const QByteArray good = test::make_pdf({page_saying("Cycle one"), page_saying("Cycle two", {100, 200, 712, 992}, 90)});
    const QByteArray bad = test::make_not_a_pdf();
    const QByteArray truncated = test::make_truncated_pdf();

    auto cycle = [&](int i) {
        Document doc = Document::open_bytes(good);
        Page page = doc.load_page(i % 2);
        Page other = doc.load_page((i + 1) % 2);
        EXPECT_EQ(page.words().size(), 2u);
        EXPECT_THROW(doc.load_page(7), PdfError);
        EXPECT_THROW(Document::open_bytes(bad), PdfError);
        EXPECT_THROW(Document::open_bytes(truncated), PdfError);
        EXPECT_THROW(page.insert_text({1, 1}, "x", 12, "NoSuchFont", {0, 0, 0}), PdfError);
        if (i % 20 == 0) {
            (void)page.render(0.1);
            page.add_redaction({0, 0, 10, 10});
            page.apply_redactions();
            page.insert_text({10, 10}, "x", 12, "Courier", {0, 0, 0});
            page.insert_image({20, 20, 40, 40}, png);
            page.draw_line({0, 0}, {5, 5}, {0, 0, 0}, 1);
            Document merged = Document::create_new();
            const int both[] = {0, 1};
            merged.append_pages(doc, both);
            EXPECT_FALSE(merged.save_to_bytes().isEmpty());
        }
        doc.close();
        EXPECT_GT(other.size().width, 0);  // pages outlive the closed handle
    };
    cycle(0);
    int i = 0;
    expect_every_byte_back([&] { cycle(i++); }, 2000);
}

// The first page of pdf made its own /Parent (a damaged file: the engine
// then cannot inherit its resources and marks the page incomplete).
QByteArray first_page_its_own_parent(QByteArray pdf) {
    const QByteArray head = "<< /Type /Page /Parent ";
    const qsizetype at = pdf.indexOf(head);
    const qsizetype obj = pdf.lastIndexOf(" 0 obj", at);
    const qsizetype number_start = pdf.lastIndexOf('\n', obj) + 1;
    const QByteArray number = pdf.mid(number_start, obj - number_start);
    const qsizetype parent_start = at + head.size();
    const qsizetype parent_end = pdf.indexOf(' ', parent_start);
    // Same length, so the cross-reference table stays right.
    EXPECT_EQ(parent_end - parent_start, number.size());
    return pdf.replace(parent_start, parent_end - parent_start, number);
}

// Every load of such a page lost the page's structure in the engine: an
// incomplete page never entered the list the engine frees dead pages from.
TEST(PdfEngineMemory, PageThatIsItsOwnParentGivesEveryByteBack) {
    test::FixtureOptions options;
    options.inherited_resources = true;
    const QByteArray pdf = first_page_its_own_parent(
        test::make_pdf({page_saying("Own parent"), page_saying("Sound")}, options));
    auto cycle = [&] {
        Document doc = Document::open_bytes(pdf);
        for (int i = 0; i < doc.page_count(); ++i) {
            try {
                (void)doc.load_page(i).render(0.1);
            } catch (const PdfError&) {
                // a damaged page may fail; it must not keep memory
            }
        }
        (void)doc.page_sizes();
    };
    expect_every_byte_back(cycle, 20);
}

// A censor box beside a picture leaves the picture as it is; the engine's
// redaction once kept a reference to every such picture, so each save lost
// the picture, its data and its mask for good.
TEST(PdfEngineMemory, RedactingBesideAPictureGivesEveryByteBack) {
    test::FixtureOptions options;
    options.shared_image_side = 16;
    const QByteArray pdf = test::make_pdf({page_saying("Picture page")}, options);
    auto cycle = [&] {
        Document doc = Document::open_bytes(pdf);
        Page page = doc.load_page(0);
        page.add_redaction({400, 50, 500, 80});  // far from the picture's corner
        page.apply_redactions();
        EXPECT_FALSE(doc.save_and_close(complete_write(true)).isEmpty());
    };
    expect_every_byte_back(cycle, 20);
}

// Damaged files the fuzzer found, opened and used as the Editor does:
// refused or shown, they must give back every byte. The page tree of
// page_tree_lost_while_rebuilt.pdf claims pages it does not hold; while it
// was rebuilt, the engine's repair of the file lost a page it had found, and
// the reference the new tree had taken to it was lost with the error.
TEST(PdfEngineMemory, DamagedFilesGiveEveryByteBack) {
    for (const char* name : {"page_lost_on_save.pdf", "page_tree_lost_while_rebuilt.pdf"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = test::read_file(QStringLiteral(KORVANE_TEST_DATA_DIR "/") + QLatin1String(name));
        ASSERT_FALSE(bytes.isEmpty());
        auto cycle = [&] {
            try {
                Document doc = Document::open_bytes(bytes);
                if (doc.page_count() > 0) {
                    Page page = doc.load_page(0);
                    (void)page.render(0.2);
                    (void)page.words();
                }
            } catch (const PdfError&) {
                // refused with the engine's reason, as the Editor shows it
            }
        };
        expect_every_byte_back(cycle, 5);
    }
}

// A censor box over part of a picture behind a soft mask: the redaction
// decodes the picture and its mask and blanks the covered part. The decoded
// pictures of a closed document once stayed in the engine's store for good,
// and a mask that could not be decoded (here one claiming 64,000 pixels
// square, more than the engine may allocate) failed the redaction, with the
// engine's reason, after leaving the copy of the picture it had made.
TEST(PdfEngineMemory, RedactingPartOfAPictureGivesEveryByteBack) {
    struct Case {
        const char* name;
        int mask_scale;
        bool fails;
    };
    const Case cases[] = {
        {"mask decoded", 1, false},
        {"mask that cannot be decoded", 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(64, 64, QImage::Format_Grayscale8);
        picture.fill(0);
        test::ScanPage scan;
        scan.picture = picture;
        scan.storage = test::ScanStorage::SoftMask;
        scan.placement = "200 0 0 200 100 500";
        scan.soft_mask_scale = c.mask_scale;
        const QByteArray pdf = test::make_scan_pdf({scan});
        auto cycle = [&] {
            Document doc = Document::open_bytes(pdf);
            Page page = doc.load_page(0);
            page.add_redaction({100, 92, 200, 192});  // the picture's left half
            if (c.fails) {
                EXPECT_THROW(page.apply_redactions(), PdfError);
            } else {
                page.apply_redactions();
                EXPECT_FALSE(doc.save_and_close(complete_write(true)).isEmpty());
            }
        };
        expect_every_byte_back(cycle, 5);
    }
}

}  // namespace
}  // namespace korvane::pdf

namespace korvane::pdf {
namespace {

// Duplicates merged by hashing: equal streams (and then the objects that
// become equal once their children are one) are stored once, while pages
// stay pages, however alike.
TEST(PdfEngineSave, MergingDuplicatesKeepsPagesAndStoresEqualObjectsOnce) {
    test::FixturePage page;
    page.lines = {{72, 700, 14, "Same page"}};
    test::FixtureOptions opt;
    opt.shared_image_side = 0;
    const QByteArray original = test::make_pdf({page, page, page}, opt);
    SaveOptions merge;
    merge.garbage = 2;
    merge.merge_duplicates = true;
    SaveOptions plain = merge;
    plain.merge_duplicates = false;
    const QByteArray merged = Document::open_bytes(original).save_and_close(merge);
    const QByteArray kept = Document::open_bytes(original).save_and_close(plain);
    EXPECT_LT(merged.size(), kept.size());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merged.pdf"));
    ASSERT_TRUE(test::write_file(path, merged));
    EXPECT_TRUE(test::qpdf_clean(path));
    const test::ToolResult n =
        test::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
    EXPECT_EQ(QString::fromUtf8(n.out).trimmed(), "3");
    EXPECT_EQ(test::pdftotext(path).count(QStringLiteral("Same page")), 3);
    // Three equal content streams became one.
    const Document reread = Document::open_bytes(merged);
    EXPECT_EQ(reread.page_count(), 3);
    EXPECT_EQ(kept.count("endstream"), 3);
    EXPECT_EQ(merged.count("endstream"), 1);
}

// Merging goes up a chain: two equal leaves make their two parents equal,
// and those their two grandparents, each merged in a later round.
TEST(PdfEngineSave, MergingDuplicatesFollowsParentsThatBecomeEqual) {
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R /Chain << /A 8 0 R /B 9 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Leaf 1 >>",
        "<< /Leaf 1 >>",
        "<< /Parent 4 0 R >>",
        "<< /Parent 5 0 R >>",
        "[6 0 R /Grand]",
        "[7 0 R /Grand]",
    };
    QByteArray pdf = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(static_cast<int>(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(static_cast<int>(offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(static_cast<int>(offsets.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";

    SaveOptions merge;
    merge.garbage = 2;
    merge.merge_duplicates = true;
    const QByteArray merged = Document::open_bytes(pdf).save_and_close(merge);
    EXPECT_EQ(merged.count("/Leaf"), 1);
    EXPECT_EQ(merged.count("/Parent"), 2);  // the page's, and one of the chain
    EXPECT_EQ(merged.count("/Grand"), 1);
    const QRegularExpressionMatch chain =
        QRegularExpression(R"(/A (\d+) 0 R\s*/B (\d+) 0 R)").match(QString::fromLatin1(merged));
    ASSERT_TRUE(chain.hasMatch()) << merged.toStdString();
    EXPECT_EQ(chain.captured(1), chain.captured(2));
}

}  // namespace
}  // namespace korvane::pdf
