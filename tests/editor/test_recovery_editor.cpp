// The Editor's unsaved work kept by the recovery keeper and restored in a
// later run, and a save that never writes silently over a file another
// program changed.
#include "editor/editor.h"
#include "editor/recovery.h"
#include "editor/recovery_keeper.h"

#include "support/fake_editor_ui.h"
#include "support/pdf_fixtures.h"
#include "support/picture_fixtures.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace korvane {
namespace {

using testing::EditorHarness;

// Comparing the bytes is stricter than ==: -0.0 and 0.0 count as different, and a NaN equals
// itself when its bits match. An absent value stays absent, so it never passes for 0.0.
std::optional<std::uint64_t> bits(const std::optional<double>& v) {
    if (!v)
        return std::nullopt;
    std::uint64_t b = 0;
    std::memcpy(&b, &*v, sizeof b);
    return b;
}

// Every property, doubles bit for bit.
void expect_identical(const AnnotationList& a, const AnnotationList& b) {
    // The loop indexes both lists by the size of the first, so unequal sizes must stop here. The
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].id);
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].page, b[i].page);
        EXPECT_EQ(bits(a[i].x), bits(b[i].x));
        EXPECT_EQ(bits(a[i].y), bits(b[i].y));
        EXPECT_EQ(a[i].text, b[i].text);
        EXPECT_EQ(a[i].font, b[i].font);
        EXPECT_EQ(a[i].fontsize, b[i].fontsize);
        EXPECT_EQ(a[i].color, b[i].color);
        EXPECT_EQ(a[i].shape, b[i].shape);
        EXPECT_EQ(bits(a[i].width), bits(b[i].width));
        EXPECT_EQ(bits(a[i].height), bits(b[i].height));
        EXPECT_EQ(a[i].thickness, b[i].thickness);
        EXPECT_EQ(a[i].filled, b[i].filled);
        EXPECT_EQ(bits(a[i].rotation), bits(b[i].rotation));
        EXPECT_EQ(a[i].is_redaction, b[i].is_redaction);
        EXPECT_EQ(bits(a[i].size), bits(b[i].size));
        EXPECT_EQ(a[i].image_path, b[i].image_path);
    }
}

class RecoveryEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works without its
        // temporary folders.
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(dir_.isValid());
    }
    QString path(const char* name) const { return dir_.filePath(name); }
    // Only names the folder and does not create it, which lets a test put something else at that
    // path first.
    QString folder() const { return dir_.filePath("recovery"); }

    // What a process killed now would leave: the living session's files
    // copied under a session of their own, which no living process holds.
    QString leave_as_killed() {
        // The list is taken before the copy's folder is made, so the copy can't be picked up as a
        // session to copy.
        const QStringList sessions = QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& session : sessions) {
            const QDir from(QDir(folder()).filePath(session));
            if (!from.exists("record.json"))
                continue;
            const QString id = recovery::new_session_id();
            const QDir to(QDir(folder()).filePath(id));
            EXPECT_TRUE(QDir().mkpath(to.path()));
            for (const QString& name : from.entryList(QDir::Files)) {
                // The lock belongs to the living session. Leaving it out is what makes the copy
                // look like the work of a dead process.
                if (name != "lock") {
                    EXPECT_TRUE(QFile::copy(from.filePath(name), to.filePath(name)));
                }
            }
            // Stops at the first session that has a record, so the caller should have just one
            // being kept.
            return id;
        }
        // Marks the test as failed even though the caller gets an empty id and carries on.
        ADD_FAILURE() << "no record written";
        return {};
    }
    testing::TempHome home_;
    QTemporaryDir dir_;
};

// Place objects of every kind with the Editor's own commands, edit them,
// undo, paste, sweep-made boxes aside; the record restored into a new
// Editor gives back the same objects, marked unsaved, with no history.
TEST_F(RecoveryEditorTest, EveryObjectKindComesBackIdenticalMarkedUnsavedWithNoHistory) {
    ASSERT_TRUE(test::write_file(path("rapport.pdf"), test::make_slides_pdf(6)));
    ASSERT_TRUE(test::write_file(path("logo.png"),
                                 test::encode_picture(test::flat_picture(40, 20, qRgb(200, 30, 30)), "PNG")));
    // Declared outside the block because they are compared after the first Editor and its keeper
    // are gone.
    AnnotationList placed;
    recovery::View view;
    QString killed;
    {
        EditorHarness h;
        // Declared after the harness, so it is destroyed first, while the Editor it refers to
        // still exists.
        RecoveryKeeper keeper(*h.editor, folder());
        Editor& ed = *h.editor;
        ASSERT_TRUE(ed.load_document_from_file(path("rapport.pdf")));
        ASSERT_TRUE(h.wait_rendered());
        h.ui.target_page = "2";
        ed.add_text_object();
        ed.add_shape_object(ShapeKind::Rectangle);
        ed.add_shape_object(ShapeKind::Circle);
        ed.add_shape_object(ShapeKind::Triangle);
        ed.add_shape_object(ShapeKind::Line);
        ed.add_censure_object();
        ASSERT_TRUE(ed.add_image_from_path(path("logo.png")));
        ed.copy_annotations();
        ASSERT_TRUE(ed.paste_annotations());
        ed.add_text_object();
        ASSERT_TRUE(ed.undo());  // the last text goes
        ed.add_page_numbers();
        // Properties no command sets this way: every field of every kind.
        AnnotationList& list = ed.test_seam().annotations();
        // Seven objects placed and at least one pasted make eight; the direct indexing below, up
        // to list[5], relies on it.
        ASSERT_GE(list.size(), 8u);
        // A line break, non-ASCII quotes and a character outside the 16-bit range must all survive
        // being written and read back.
        list[0].text = "Ligne 1\nLigne « 2 » 📄";
        list[0].rotation = 12.345678901234567;
        // The sum is 0.30000000000000004, not 0.3, so a record that rounded to 15 digits would
        // come back with different bits.
        list[1].x = 0.1 + 0.2;
        list[1].width = 1.0 / 3.0;
        list[2].filled = true;
        list[2].thickness = 7;
        list[3].color = "#12ab9F";
        // Equal to 0.0 under ==; only the comparison by bits notices if the sign is lost.
        list[4].rotation = -0.0;
        list[5].size = 33.25;
        // The edits above bypass the Editor's commands, so the flush comes after them and before
        // the list is copied for comparison.
        keeper.flush();
        placed = ed.annotations();
        view = recovery::View{0, ed.zoom_level()};
        EXPECT_TRUE(keeper.is_on());
        // Must happen inside the block: the living session's record goes when the keeper is
        // destroyed at its end.
        killed = leave_as_killed();
    }
    // The window closed normally: its own record went with it.
    const recovery::ScanResult scanned = recovery::scan(folder());
    // Only the copy is left, which also shows that the closed session took its own record away.
    ASSERT_EQ(scanned.records.size(), 1u);
    EXPECT_EQ(scanned.records.front().session_id, killed);
    EXPECT_EQ(scanned.records.front().object_count, static_cast<int>(placed.size()));
    EXPECT_EQ(scanned.records.front().source_state, recovery::SourceState::Unchanged);

    std::unique_ptr<recovery::Journal> journal = recovery::Journal::take_over(folder(), killed);
    ASSERT_TRUE(journal);
    const recovery::RestoredWork work = recovery::restore(*journal, path("pictures"));
    // A fresh harness, so nothing compared below can come from the Editor that placed the objects.
    EditorHarness h;
    ASSERT_TRUE(h.editor->restore_work(work));
    ASSERT_TRUE(h.wait_rendered());
    expect_identical(h.editor->annotations(), placed);
    EXPECT_TRUE(h.editor->document_modified());
    EXPECT_FALSE(h.editor->history().can_undo());
    EXPECT_EQ(h.editor->current_file_path(), path("rapport.pdf"));
    EXPECT_EQ(h.editor->zoom_level(), view.zoom);
    EXPECT_EQ(h.editor->file_identity(), identify_file(path("rapport.pdf")));
}

TEST_F(RecoveryEditorTest, ASaveOrAnAnswerNoRemovesTheRecordAndAModifyTabDocumentIsKeptWhole) {
    const QByteArray assembled = test::make_slides_pdf(3);
    EditorHarness h;
    // Held by pointer so that the test can destroy the keeper at a chosen moment, while the Editor
    // is still alive.
    auto keeper = std::make_unique<RecoveryKeeper>(*h.editor, folder());
    Editor& ed = *h.editor;
    ASSERT_TRUE(h.load_bytes(assembled));
    // Counts session folders that hold a record.json, each adding 0 or 1; a session folder without
    // a record does not count.
    const auto record_count = [&] {
        int n = 0;
        for (const QString& s : QDir(folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            n += QFileInfo::exists(QDir(folder()).filePath(s + "/record.json"));
        return n;
    };
    keeper->flush();
    EXPECT_EQ(record_count(), 0) << "nothing unsaved, nothing kept";

    ed.add_censure_object();
    keeper->flush();
    ASSERT_EQ(record_count(), 1);
    // No file holds it: the record keeps the document itself.
    const QString killed = leave_as_killed();
    {
        std::unique_ptr<recovery::Journal> journal = recovery::Journal::take_over(folder(), killed);
        ASSERT_TRUE(journal);
        const recovery::RestoredWork work = recovery::restore(*journal, path("pictures"));
        EXPECT_EQ(work.document_bytes, assembled);
        EXPECT_FALSE(work.source_path);
        // The copy has to go too, or record_count() would still find it after the save below and
        // give 1 instead of 0.
        journal->remove();
    }

    // The document was loaded from bytes and has no path, so even a plain save asks where to
    // write.
    h.ui.save_pdf_answers.push_back(path("saved.pdf"));
    ASSERT_TRUE(ed.save_pdf_edit(false));
    keeper->flush();
    EXPECT_EQ(record_count(), 0) << "a save removes the record";

    ed.add_text_object();
    keeper->flush();
    EXPECT_EQ(record_count(), 1);
    h.ui.save_changes_answers.push_back(EditorUi::SaveAnswer::No);
    // The answer "no" only permits the discard. The record is expected to go once the document has
    // really been replaced and the keeper flushed.
    ASSERT_TRUE(ed.may_discard_changes());
    ASSERT_TRUE(h.load_bytes(assembled));  // the document replaced after "no"
    keeper->flush();
    EXPECT_EQ(record_count(), 0);

    ed.add_text_object();
    keeper->flush();
    EXPECT_EQ(record_count(), 1);
    // The document is still modified here, so it is the keeper's destruction, not a save, that
    // removes the record.
    keeper.reset();  // the window closed after "no" to the question
    EXPECT_EQ(record_count(), 0);
    EXPECT_TRUE(recovery::scan(folder()).records.empty());
}

TEST_F(RecoveryEditorTest, RecoveryFolderThatTakesNoFileIsSaidOnceAndEditingGoesOn) {
    // A regular file occupies the path, so no session folder can be created beneath it.
    ASSERT_TRUE(test::write_file(folder(), "a file where the folder should be"));
    EditorHarness h;
    RecoveryKeeper keeper(*h.editor, folder());
    std::vector<QString> said;
    QObject::connect(&keeper, &RecoveryKeeper::recovery_off,
                     [&](const QString& where, const QString&) { said.push_back(where); });
    ASSERT_TRUE(h.load_bytes(test::make_slides_pdf(1)));
    // Three edits, each flushed, give the keeper three occasions to report the same failure; one
    // report is expected.
    for (int i = 0; i < 3; ++i) {
        h.editor->add_text_object();
        keeper.flush();
    }
    EXPECT_FALSE(keeper.is_on());
    EXPECT_EQ(said, std::vector<QString>{folder()});
    EXPECT_EQ(h.editor->annotations().size(), 3u);
    EXPECT_EQ(test::read_file(folder()), "a file where the folder should be");
}

// --- A file changed elsewhere -------------------------------------------------

TEST_F(RecoveryEditorTest, SaveOverAFileChangedElsewhereAsksAndCancelLeavesItByteForByte) {
    // Two pages against three: the contents differ, so comparing bytes tells whose version is on
    // disk.
    const QByteArray opened = test::make_slides_pdf(2);
    const QByteArray theirs = test::make_slides_pdf(3);
    struct Case {
        const char* name;
        bool change;  // another program rewrites the file after it was opened
        // Empty when no question is expected; otherwise the answer queued for it.
        std::optional<EditorUi::ChangedFileAnswer> answer;
        bool saved;
        bool file_is_theirs;  // the open file afterwards holds the other program's bytes
    } const cases[] = {
        {"unchanged: no question", false, std::nullopt, true, false},
        {"changed, cancel", true, EditorUi::ChangedFileAnswer::Cancel, false, true},
        {"changed, overwrite", true, EditorUi::ChangedFileAnswer::Overwrite, true, false},
        {"changed, save as", true, EditorUi::ChangedFileAnswer::SaveAs, true, true},
    };
    // On the calling thread, and as the window saves: in the background, the
    // file looked at on the save's own thread and the question asked when
    // it is back.
    auto save = [](Editor& ed, bool background) {
        if (!background)
            return ed.save_pdf_edit(false);
        // Stays empty until the callback runs, which keeps "not finished yet" apart from "finished
        // and failed".
        std::optional<bool> saved;
        if (!ed.start_save(false, [&](bool ok) { saved = ok; }))
            return false;
        QElapsedTimer t;
        t.start();
        // The end of a background save arrives through the event loop, so the wait has to keep
        // processing events. After 60 seconds it gives up and the result counts as not saved.
        while (!saved && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return saved.value_or(false);
    };
    // Four cases in two modes make eight runs, each with its own Editor.
    for (const bool background : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(background ? "in the background" : "on the calling thread");
        // An earlier "save as" run leaves this file behind, and the check on its existence below
        // would then fail for the other answers.
        QFile::remove(path("other.pdf"));
        ASSERT_TRUE(test::write_file(path("doc.pdf"), opened));
        EditorHarness h;
        Editor& ed = *h.editor;
        ASSERT_TRUE(ed.load_document_from_file(path("doc.pdf")));
        ed.add_text_object();
        if (c.change) {
            // Written after the document was opened, so the file no longer matches what the Editor
            // loaded.
            ASSERT_TRUE(test::write_file(path("doc.pdf"), theirs));
        }
        if (c.answer)
            h.ui.changed_file_answers.push_back(*c.answer);
        // Queued in every case, not just "save as": an unexpected destination dialog would then
        // create other.pdf and be caught below.
        h.ui.save_pdf_answers.push_back(path("other.pdf"));
        EXPECT_EQ(save(ed, background), c.saved);
        EXPECT_FALSE(ed.is_saving());
        // The question carries the bare file name, without its folder.
        EXPECT_EQ(h.ui.changed_file_questions, c.answer ? std::vector<QString>{"doc.pdf"} : std::vector<QString>{});
        if (c.file_is_theirs) {
            EXPECT_EQ(test::read_file(path("doc.pdf")), theirs);
        } else {
            EXPECT_NE(test::read_file(path("doc.pdf")), theirs);
        }
        // True for "save as" alone; with no answer queued the comparison is false, so the file
        // must not exist.
        EXPECT_EQ(QFileInfo::exists(path("other.pdf")), c.answer == EditorUi::ChangedFileAnswer::SaveAs);
        EXPECT_EQ(ed.document_modified(), !c.saved);
        if (c.saved) {
            // Saved: the next save over the same file asks nothing.
            ed.add_text_object();
            EXPECT_TRUE(save(ed, background));
            // The count is that of the whole run: still 1 where the first save asked, still 0
            // where it did not.
            EXPECT_EQ(h.ui.changed_file_questions.size(), c.answer ? 1u : 0u);
        }
    }
}

}  // namespace
}  // namespace korvane
