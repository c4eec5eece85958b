// Documents and pictures from outside the project, gathered from Debian
// packages by scripts/gather-corpus.sh into the folder named by
// KORVANE_CORPUS (pdf/ and pictures/). Every PDF goes through the Editor's
// own load path, every page is rendered small and read for words, and the
// document is saved with a censor box over the first word of page 1 and a
// text; every picture is placed and saved. Checked with independent tools.
// Skipped, saying so, when the corpus is absent.
#include "editor/editor.h"

#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace korvane {
namespace {

using testing::EditorHarness;

// Returns sorted paths below one corpus subfolder. An unset variable, a missing subfolder and a
// folder with no matching file all give an empty list, which both tests turn into a skip and not a
// failure.
QStringList corpus_files(const char* sub, const QStringList& patterns) {
    const QString root = qEnvironmentVariable("KORVANE_CORPUS");
    if (root.isEmpty() || !QDir(root).exists(QString::fromUtf8(sub)))
        return {};
    QStringList files;
    QDirIterator it(QDir(root).filePath(QString::fromUtf8(sub)), patterns, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The directory iterator promises no order, so sorting keeps the files in the same order from
    // run to run.
    files.sort();
    return files;
}

int qpdf_exit(const QString& path) {
    return test::qpdf_check(path).exit_code;
}

// Asks pdftotext for page 1 alone, with "-" sending the text to standard output. The exit code is
// not looked at; a run that prints nothing simply gives an empty string, in which no word is
// found.
QString page_one_text(const QString& path) {
    const test::ToolResult r = test::run_tool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
         QStringLiteral("-raw"), path, QStringLiteral("-")});
    return QString::fromUtf8(r.out);
}

int npages(const QString& path) {
    const test::ToolResult r =
        test::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
    // -1 can't equal a real page count, so a failed qpdf run makes the caller's comparison fail.
    return r.exit_code == 0 ? QString::fromUtf8(r.out).trimmed().toInt() : -1;
}

// The first word of page 1 made of letters or digits only, at least 3 long:
// one that poppler reads the same way.
const pdf::Word* first_plain_word(const std::vector<pdf::Word>& words) {
    // The result points into the caller's vector and is valid only as long as that vector lives.
    // It is null when no word qualifies.
    for (const pdf::Word& w : words) {
        const QString t = QString::fromStdString(w.text);
        if (t.size() < 3)
            continue;
        bool plain = true;
        // One bad character rules out the whole word: "don't" falls to its apostrophe and accented
        // letters to the limit of 128, while "2024" passes.
        for (QChar c : t)
            plain = plain && c.isLetterOrNumber() && c.unicode() < 128;
        if (plain)
            return &w;
    }
    return nullptr;
}

TEST(Corpus, EveryDocumentOpensRendersAndSavesWithItsCensoredWordGone) {
    const QStringList files = corpus_files("pdf", {QStringLiteral("*.pdf")});
    if (files.isEmpty())
        GTEST_SKIP() << "no corpus: run scripts/gather-corpus.sh <dir> and set KORVANE_CORPUS=<dir>";
    testing::TempHome home;
    QTemporaryDir out_dir;
    int pages = 0, saved = 0, censored = 0;
    // Counts refusals by reason. A refused document is no failure as long as it says why, and the
    // tally is printed at the end.
    std::map<QString, int> refused;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // A fresh harness for each file keeps the error boxes of one document from counting
        // against the next, which the check for exactly one error relies on.
        EditorHarness h(0.2);
        Editor& ed = *h.editor;
        if (!ed.load_document_from_file(file)) {
            // Refused with the error box and its reason, never silently.
            ASSERT_EQ(h.ui.error_count(), 1);
            EXPECT_FALSE(h.ui.boxes.back().details.isEmpty());
            // Keeps the text before the first colon, at most 60 characters, so that refusals
            // differing only in what follows fall under one reason.
            ++refused[h.ui.boxes.back().details.section(':', 0, 0).left(60)];
            continue;
        }
        ASSERT_TRUE(h.wait_rendered(600000));
        const int n = ed.document().page_count();
        pages += n;
        // Goes through the pages on the document itself, not through the page view. A throw is
        // recorded with its page number and the loop carries on.
        for (int p = 0; p < n; ++p) {
            EXPECT_NO_THROW((void)ed.document().render(p, 0.1)) << "page " << p;
            EXPECT_NO_THROW((void)ed.document().words(p)) << "page " << p;
        }
        const pdf::Word* word = first_plain_word(ed.document().words(0));
        const QString word_text = word ? QString::fromStdString(word->text) : QString();
        // Counts substrings, so "the" is found inside "other" too. A count of 0 means poppler
        // reads the word differently, and the comparison after the save is then left out.
        const int before = word ? static_cast<int>(page_one_text(file).count(word_text)) : 0;
        if (word) {
            AnnotationOverrides o;
            // With the origin moved back by 0.5, the extra 1 leaves half a unit around the word:
            // one from x 72 to 100 gets a box from 71.5 to 100.5.
            o.width = word->box.width() + 1;
            o.height = word->box.height() + 1;
            ed.test_seam().annotations().push_back(
                create_censure_annotation(0, word->box.x0 - 0.5, word->box.y0 - 0.5, o));
        }
        // Added whether or not a word was found, so each save has at least one annotation to
        // write.
        ed.test_seam().annotations().push_back(create_text_annotation(0, 40, 40));
        const QString out = QDir(out_dir.path()).filePath(QFileInfo(file).fileName());
        // The fake UI answers the save dialog from this queue, so the path must be in place before
        // the save is called.
        h.ui.save_pdf_answers = {out};
        ASSERT_TRUE(ed.save_pdf_edit(true))
            << "save failed: " << (h.ui.boxes.empty() ? std::string() : h.ui.boxes.back().details.toStdString());
        ++saved;
        // Documents from outside may already draw complaints from qpdf. Ours passes with a clean
        // check or with an exit code no higher than the input's: 3 against 3 is accepted, 3
        // against 0 is not.
        const int in_check = qpdf_exit(file), out_check = qpdf_exit(out);
        EXPECT_TRUE(out_check == 0 || out_check <= in_check)
            << "qpdf --check: " << out_check << " on ours, " << in_check << " on the input";
        EXPECT_EQ(npages(out), n);
        if (word && before > 0) {
            ++censored;
            // Only the first occurrence is covered, so the count has to drop, not reach zero: 4
            // before and 3 after is a pass.
            EXPECT_LT(page_one_text(out).count(word_text), before)
                << word_text.toStdString() << " still on page 1";
        }
        // Keeps the temporary folder from growing with the corpus, and frees the name for a file
        // called the same in another subfolder.
        QFile::remove(out);
    }
    std::printf("corpus: %lld documents, %d pages, %d saved, %d with a censored word checked\n",
                static_cast<long long>(files.size()), pages, saved, censored);
    for (const auto& [why, count] : refused)
        std::printf("corpus: refused %d: %s\n", count, qPrintable(why));
}

TEST(Corpus, EveryPictureIsRefusedWithAReasonOrSavedVisibly) {
    const QStringList files = corpus_files(
        "pictures", {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                     QStringLiteral("*.gif"), QStringLiteral("*.bmp"), QStringLiteral("*.ico"),
                     QStringLiteral("*.xpm"), QStringLiteral("*.ppm"), QStringLiteral("*.pgm"),
                     QStringLiteral("*.pbm"), QStringLiteral("*.tif"), QStringLiteral("*.tiff"),
                     QStringLiteral("*.webp"), QStringLiteral("*.tga")});
    if (files.isEmpty())
        GTEST_SKIP() << "no corpus: run scripts/gather-corpus.sh <dir> and set KORVANE_CORPUS=<dir>";
    testing::TempHome home;
    QTemporaryDir out_dir;
    // The same one-page document serves as the ground for each picture, loaded anew into a new
    // harness.
    const QByteArray base = test::make_text_pdf({{72, 700, 14, "Pictures"}});
    int placed = 0;
    std::map<QString, int> refused;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EditorHarness h(0.5);
        ASSERT_TRUE(h.load_bytes(base));
        if (!h.editor->add_image_from_path(file)) {
            ASSERT_EQ(h.ui.error_count(), 1);
            EXPECT_EQ(h.ui.boxes.back().title, "err_image_load");
            EXPECT_FALSE(h.ui.boxes.back().details.isEmpty());
            // Here the reason is taken from after the last colon, so any path or prefix before it
            // doesn't split the tally.
            ++refused[h.ui.boxes.back().details.section(':', -1).trimmed().left(60)];
            continue;
        }
        const Annotation& a = h.editor->annotations().back();
        ASSERT_GE(a.image_width(), 1);
        ASSERT_GE(a.image_height(), 1);
        const QString out = QDir(out_dir.path()).filePath(QStringLiteral("picture.pdf"));
        h.ui.save_pdf_answers = {out};
        ASSERT_TRUE(h.editor->save_pdf_edit(true)) << "a placed picture must save";
        ++placed;
        EXPECT_EQ(qpdf_exit(out), 0);
        // pdfimages lists one row per picture with its type between spaces. A row typed "smask"
        // does not match, so a mask alone would not count as the placed picture.
        const test::ToolResult list =
            test::run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out});
        EXPECT_GE(QString::fromUtf8(list.out).count(QStringLiteral(" image ")), 1)
            << "no picture in the saved page";
    }
    std::printf("corpus: %lld pictures, %d placed and saved\n",
                static_cast<long long>(files.size()), placed);
    for (const auto& [why, count] : refused)
        std::printf("corpus: picture refused %d: %s\n", count, qPrintable(why));
}

}  // namespace
}  // namespace korvane
