// Editor::save_pdf_edit: destination, overlay, boxes, state after success and
// failure, saving twice, saving over the opened file, and bad inputs.
#include "editor/editor.h"

#include "support/fake_editor_ui.h"
#include "support/file_size_limit.h"
#include "support/wait.h"
#include "test_save_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace korvane {
namespace {

using savetest::colour_at;
using testing::EditorHarness;

using namespace savetest::colours;

QByteArray one_page_pdf(int noise_image_side = 0) {
    test::FixturePage page;
    page.lines = {{60, 712, 14, "Alpha Bravo Charlie"}};
    test::FixtureOptions opt;
    opt.shared_image_side = noise_image_side;
    return test::make_pdf({page}, opt);
}

Annotation text_at(const std::string& s, double x, double y) {
    AnnotationOverrides o;
    o.text = s;
    o.fontsize = 20;
    o.color = "#000000";
    return create_text_annotation(0, x, y, o);
}

Annotation red_box(double x, double y) {
    AnnotationOverrides o;
    o.width = 100;
    o.height = 50;
    o.color = "#FF0000";
    o.filled = true;
    return create_shape_annotation(0, "rectangle", x, y, o);
}

class SaveEditorTest : public ::testing::Test {
public:
    savetest::TempHome home;  // before the harness: nothing may see the real HOME
    QTemporaryDir dir;
    EditorHarness h;
    Editor& ed() { return *h.editor; }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString stored_last_directory() const {
        return prefs::get_last_directory(prefs::load_preferences());
    }
};

TEST_F(SaveEditorTest, NothingHappensWithoutDocumentOrDestination) {
    EXPECT_FALSE(ed().save_pdf_edit(false));
    EXPECT_FALSE(ed().save_pdf_edit(true));
    EXPECT_TRUE(h.ui.boxes.empty());
    EXPECT_TRUE(h.ui.loading_texts.empty());

    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    ed().test_seam().save_undo_state();
    const int titles = h.ui.title_updates;
    // Unnamed document: a plain save asks, and the answer is "cancel".
    EXPECT_FALSE(ed().save_pdf_edit(false));
    EXPECT_TRUE(h.ui.boxes.empty());
    EXPECT_TRUE(h.ui.loading_texts.empty());
    EXPECT_FALSE(ed().current_file_path().has_value());
    EXPECT_TRUE(ed().document_modified());
    EXPECT_EQ(h.ui.title_updates, titles);
}

TEST_F(SaveEditorTest, SuccessUpdatesPathMarkTitleFolderAndTellsTheUser) {
    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    ed().test_seam().save_undo_state();
    ed().test_seam().annotations().push_back(text_at("Saved", 60, 300));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    const QString dest = path("out/result.pdf");
    h.ui.save_pdf_answers = {dest};
    QSignalSpy changed(&ed(), &Editor::document_changed);
    const int titles = h.ui.title_updates;

    ASSERT_TRUE(ed().save_pdf_edit(false));
    EXPECT_EQ(ed().current_file_path(), dest);
    EXPECT_FALSE(ed().document_modified());
    EXPECT_GT(h.ui.title_updates, titles);
    ASSERT_EQ(h.ui.loading_texts.size(), 1u);
    EXPECT_EQ(h.ui.loading_texts[0], i18n::tr(h.ui.catalogue(), "saving"));
    EXPECT_FALSE(h.ui.loading_visible);
    ASSERT_EQ(h.ui.boxes.size(), 1u);
    EXPECT_EQ(h.ui.boxes[0].kind, "info");
    EXPECT_EQ(h.ui.boxes[0].title, "Succès");
    EXPECT_EQ(h.ui.boxes[0].message, "Fichier sauvegardé !");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(QDir(stored_last_directory()).canonicalPath(), QDir(path("out")).canonicalPath());
    EXPECT_TRUE(test::qpdf_clean(dest));
    EXPECT_TRUE(test::pdftotext(dest).contains("Saved"));
    // The annotations stay editable objects.
    EXPECT_EQ(ed().annotations().size(), 1u);

    // A plain save now goes to the same file without asking (no answer is
    // queued, a dialog would cancel); save-as asks.
    EXPECT_TRUE(ed().save_pdf_edit(false));
    EXPECT_FALSE(ed().save_pdf_edit(true));
    EXPECT_EQ(ed().current_file_path(), dest);
}

// A save that changes many pages counts them on the overlay: the pages
// written, then the pages whose censor boxes are checked, in order, ending
// at the total; a one-page save shows only the plain text.
TEST_F(SaveEditorTest, LongSavesCountTheirPagesOnTheOverlay) {
    constexpr int PAGES = 120;
    std::vector<test::FixturePage> pages(PAGES);
    for (test::FixturePage& p : pages)
        p.lines = {{60, 712, 14, "Alpha Bravo Charlie"}};
    ASSERT_TRUE(h.load_bytes(test::make_pdf(pages)));
    ed().test_seam().save_undo_state();
    for (int p = 0; p < PAGES; ++p) {
        Annotation t = text_at("Mark", 60, 300);
        t.page = p;
        ed().test_seam().annotations().push_back(t);
    }
    // Censor boxes on the first 30 pages. Every page changed is a step, and
    // reading it back to compare with the original another: 240 in all.
    for (int p = 0; p < 30; ++p) {
        AnnotationOverrides o;
        o.width = 60;
        o.height = 20;
        ed().test_seam().annotations().push_back(create_censure_annotation(p, 55, 70, o));
    }
    h.ui.save_pdf_answers = {path("long.pdf")};
    h.ui.loading_texts.clear();  // the load's own
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(ed().save_pdf_edit(false));
    const qint64 took_ms = took.elapsed();

    const QString saving = i18n::tr(h.ui.catalogue(), "saving");
    const std::vector<QString>& shown = h.ui.loading_texts;
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), saving);
    EXPECT_EQ(shown.back(), saving + " 240/240");
    int last = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const QStringList parts = shown[i].mid(saving.size() + 1).split('/');
        ASSERT_EQ(parts.size(), 2) << shown[i].toStdString();
        EXPECT_EQ(parts[1], "240");
        EXPECT_GT(parts[0].toInt(), last);
        last = parts[0].toInt();
    }
    EXPECT_LE(shown.size(), 60u);  // about fifty updates, not one per page
    // And no more than the eye can read: one count every 100 ms at most
    // besides the first and the last.
    EXPECT_LE(static_cast<qint64>(shown.size()), 3 + took_ms / 100) << took_ms << " ms";
    EXPECT_FALSE(h.ui.loading_visible);
    // The boxes did their work on the pages they were on, and only there.
    EXPECT_EQ(savetest::count_of(test::pdftotext(path("long.pdf")), "Alpha"), PAGES - 30);

    h.ui.loading_texts.clear();
    ed().test_seam().annotations().resize(1);
    ASSERT_TRUE(ed().save_pdf_edit(false));
    EXPECT_EQ(h.ui.loading_texts, std::vector<QString>{saving});
}

TEST_F(SaveEditorTest, TypedTextComesBackExactlyWhateverItsScript) {
    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    const char* typed = "Café € naïve Ωmega 中文";
    ed().test_seam().annotations().push_back(text_at(typed, 60, 200));
    ed().test_seam().save_undo_state();
    const QString dest = path("scripts.pdf");
    h.ui.save_pdf_answers = {dest};
    ASSERT_TRUE(ed().save_pdf_edit(true));
    EXPECT_TRUE(test::qpdf_clean(dest));
    EXPECT_TRUE(test::pdftotext(dest).split('\n').contains(QString::fromUtf8(typed)))
        << test::pdftotext(dest).toStdString();
    ASSERT_EQ(h.ui.boxes.size(), 1u);
    EXPECT_EQ(h.ui.boxes[0].message, "Fichier sauvegardé !");
}

TEST_F(SaveEditorTest, SaveMoveSaveAgainWritesEachObjectOnceAtItsNewPlace) {
    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    ed().test_seam().annotations() = {text_at("Quebec", 60, 200), red_box(100, 300)};
    const QString dest = path("twice.pdf");
    h.ui.save_pdf_answers = {dest};
    ASSERT_TRUE(ed().save_pdf_edit(false));

    for (Annotation& a : ed().test_seam().annotations())
        a.x = *a.x + 250;
    ASSERT_TRUE(ed().save_pdf_edit(false));

    EXPECT_EQ(savetest::count_of(test::pdftotext(dest), "Quebec"), 1);
    const auto quebec = savetest::word_box(test::read_file(dest), 0, "Quebec");
    ASSERT_TRUE(quebec.has_value());
    EXPECT_NEAR(quebec->x0, 310, 3);
    const QImage img = test::pdftoppm_page(dest, 0);
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(colour_at(img, 400, 325, RED));
    EXPECT_FALSE(colour_at(img, 150, 325, RED));

    // A failed attempt in between leaves nothing behind for the next one.
    Annotation broken = red_box(50, 500);
    broken.color = "#nothex";
    ed().test_seam().annotations().push_back(broken);
    EXPECT_FALSE(ed().save_pdf_edit(false));
    ed().test_seam().annotations().pop_back();
    ASSERT_TRUE(ed().save_pdf_edit(false));
    EXPECT_EQ(savetest::count_of(test::pdftotext(dest), "Quebec"), 1);
}

TEST_F(SaveEditorTest, SavingOverTheOpenedFileKeepsTheDocumentUsable) {
    const QString src = path("source.pdf");
    ASSERT_TRUE(test::write_file(src, one_page_pdf()));
    ASSERT_TRUE(ed().load_document_from_file(src));
    ASSERT_TRUE(h.wait_rendered());
    const auto bravo = savetest::word_box(ed().document().original().bytes(), 0, "Bravo");
    ASSERT_TRUE(bravo.has_value());
    AnnotationOverrides o;
    o.width = bravo->width() + 2;
    o.height = bravo->height() + 2;
    ed().test_seam().annotations().push_back(create_censure_annotation(0, bravo->x0 - 1, bravo->y0 - 1, o));
    ed().test_seam().save_undo_state();

    ASSERT_TRUE(ed().save_pdf_edit(false));  // no dialog: the file it came from
    EXPECT_EQ(ed().current_file_path(), src);
    EXPECT_TRUE(test::qpdf_clean(src));
    const QString txt = test::pdftotext(src);
    EXPECT_FALSE(txt.contains("Bravo"));
    EXPECT_TRUE(txt.contains("Alpha"));
    EXPECT_TRUE(txt.contains("Charlie"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"source.pdf"});

    // The document still renders (from its original) and its words come
    // from what was saved.
    EXPECT_FALSE(ed().document().render(0, 1.0).image.isNull());
    bool has_bravo = false, has_alpha = false;
    for (const pdf::Word& w : ed().document().words(0)) {
        has_bravo |= w.text == "Bravo";
        has_alpha |= w.text == "Alpha";
    }
    EXPECT_FALSE(has_bravo);
    EXPECT_TRUE(has_alpha);
    ed().update_view();
    ASSERT_TRUE(h.wait_rendered());
    EXPECT_TRUE(ed().save_pdf_edit(false));
    EXPECT_TRUE(test::qpdf_clean(src));
}

// ---- The save in the background -------------------------------------------

// Holds a background save at its checkpoints until released, so that a test
// can act while it runs (cancel, change an object) at a known moment.
class SaveGate {
public:
    std::function<void()> checkpoint() {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->reached;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        };
    }
    bool wait_reached() {
        return test::wait_until([state = state_] {
            std::lock_guard lock(state->mutex);
            return state->reached > 0;
        });
    }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int reached = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The window's save runs on its own thread: start_save returns at once with
// the overlay up and the objects read-only (no other document can replace
// them, the question refuses), and the end arrives through the event loop
// with the file written and the work marked saved.
TEST_F(SaveEditorTest, BackgroundSaveWritesTheFileWhileTheWindowWaitsOnNothing) {
    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    ed().test_seam().save_undo_state();
    ed().test_seam().annotations() = {text_at("Quebec", 60, 200), red_box(100, 300)};
    const QString dest = path("background.pdf");
    h.ui.save_pdf_answers = {dest};
    SaveGate gate;
    ed().test_seam().set_save_checkpoint(gate.checkpoint());
    std::optional<bool> done;

    ASSERT_TRUE(ed().start_save(false, [&](bool saved) { done = saved; }));
    ASSERT_TRUE(gate.wait_reached());
    EXPECT_TRUE(ed().is_saving());
    EXPECT_EQ(h.ui.saving_states, std::vector<bool>{true});
    EXPECT_TRUE(h.ui.loading_visible);
    EXPECT_FALSE(QFileInfo::exists(dest));
    // Nothing replaces the document or starts a second save meanwhile.
    EXPECT_FALSE(ed().start_save(true));
    EXPECT_FALSE(ed().may_discard_changes());
    EXPECT_FALSE(ed().load_document_from_modify(one_page_pdf()));
    EXPECT_EQ(h.ui.save_changes_questions, 0);
    EXPECT_TRUE(ed().page_view().kept_to_view()) << "the view renders no pages ahead meanwhile";

    gate.open();
    ASSERT_TRUE(test::process_until([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_FALSE(ed().page_view().kept_to_view());
    EXPECT_FALSE(ed().is_saving());
    EXPECT_EQ(h.ui.saving_states, (std::vector<bool>{true, false}));
    EXPECT_FALSE(h.ui.loading_visible);
    EXPECT_FALSE(ed().document_modified());
    EXPECT_EQ(ed().current_file_path(), dest);
    ASSERT_EQ(h.ui.boxes.size(), 1u);
    EXPECT_EQ(h.ui.boxes[0].kind, "info");
    EXPECT_TRUE(test::qpdf_clean(dest));
    EXPECT_EQ(savetest::count_of(test::pdftotext(dest), "Quebec"), 1);
}

// Cancel stops the save before it writes, at whichever point it has come to:
// the file on disk stays byte for byte, the work stays unsaved, nothing is
// reported as failed, and the Editor takes commands again.
TEST_F(SaveEditorTest, CancelledSaveLeavesTheFileAsItWas) {
    const QString src = path("source.pdf");
    ASSERT_TRUE(test::write_file(src, one_page_pdf()));
    ASSERT_TRUE(ed().load_document_from_file(src));
    const QByteArray before = test::read_file(src);
    for (const bool before_it_started : {true, false}) {
        SCOPED_TRACE(before_it_started ? "cancelled at once" : "cancelled while running");
        ed().test_seam().save_undo_state();
        ed().test_seam().annotations().push_back(red_box(100, 300));
        SaveGate gate;
        ed().test_seam().set_save_checkpoint(gate.checkpoint());
        std::optional<bool> done;
        ASSERT_TRUE(ed().start_save(false, [&](bool saved) { done = saved; }));
        if (before_it_started) {
            ed().cancel_save();
        } else {
            ASSERT_TRUE(gate.wait_reached());
            ed().cancel_save();
        }
        gate.open();
        ASSERT_TRUE(test::process_until([&] { return done.has_value(); }));
        EXPECT_FALSE(*done);
        EXPECT_EQ(test::read_file(src), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"source.pdf"});  // no temporary left
        EXPECT_TRUE(ed().document_modified());
        EXPECT_TRUE(h.ui.boxes.empty());
        EXPECT_FALSE(h.ui.loading_visible);
        EXPECT_FALSE(ed().is_saving());
    }
    // And a save afterwards goes through.
    ed().test_seam().set_save_checkpoint({});
    std::optional<bool> done;
    ASSERT_TRUE(ed().start_save(false, [&](bool saved) { done = saved; }));
    ASSERT_TRUE(test::process_until([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_NE(test::read_file(src), before);
    // Read back by the engine, not a checker program: the thread checker
    // runs this test too.
    EXPECT_EQ(pdf::Document::open_bytes(test::read_file(src)).page_count(), 1);
}

// An object changed while the save ran (a text committed in the inline
// editor, say) is not in the written file: the work stays marked unsaved
// instead of being lost at the next close.
TEST_F(SaveEditorTest, ObjectChangedDuringTheSaveKeepsTheWorkUnsaved) {
    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    ed().test_seam().save_undo_state();
    ed().test_seam().annotations() = {text_at("Quebec", 60, 200)};
    h.ui.save_pdf_answers = {path("during.pdf")};
    SaveGate gate;
    ed().test_seam().set_save_checkpoint(gate.checkpoint());
    std::optional<bool> done;
    ASSERT_TRUE(ed().start_save(false, [&](bool saved) { done = saved; }));
    ASSERT_TRUE(gate.wait_reached());
    ed().test_seam().annotations()[0].text = "Romeo";
    gate.open();
    ASSERT_TRUE(test::process_until([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_TRUE(test::pdftotext(path("during.pdf")).contains("Quebec"));
    EXPECT_TRUE(ed().document_modified());
}

// "Yes" to the unsaved-changes question saves in the background when the
// caller can wait: the caller is told to stop now, and what it was about to
// do runs once the save has succeeded (never after a failed save).
TEST_F(SaveEditorTest, YesToTheQuestionGoesOnOnceTheBackgroundSaveSucceeded) {
    ASSERT_TRUE(h.load_bytes(one_page_pdf()));
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing save" : "good save");
        ed().test_seam().save_undo_state();
        Annotation box = red_box(100, 300);
        if (fails)
            box.color = "#nothex";
        ed().test_seam().annotations() = {box};
        h.ui.save_changes_answers = {EditorUi::SaveAnswer::Yes};
        h.ui.save_pdf_answers = {path("question.pdf")};
        h.ui.boxes.clear();
        int went_on = 0;
        EXPECT_FALSE(ed().may_discard_changes([&] { ++went_on; }));
        EXPECT_EQ(went_on, 0);
        ASSERT_TRUE(test::process_until([&] { return !ed().is_saving(); }));
        test::process_until([] { return false; }, 50);  // nothing more arrives
        EXPECT_EQ(went_on, fails ? 0 : 1);
        EXPECT_EQ(ed().document_modified(), fails);
        ASSERT_EQ(h.ui.boxes.size(), 1u);
        EXPECT_EQ(h.ui.boxes[0].kind, fails ? "error" : "info");
    }
}

// ---- Bad inputs ------------------------------------------------------------

class SaveBadInputTest;

struct BadCase {
    const char* name;
    // Prepares the Editor and returns the destination; an empty result skips
    // the case, with the reason in *skip.
    std::function<QString(SaveBadInputTest&, QString* skip)> prepare;
    bool succeeds;
    bool limit_file_size = false;  // writes beyond a few KB fail (full disk)
    // Successful saves: texts the information box holds after the success
    // text (what was left out or replaced); none when it says nothing more.
    std::vector<const char*> also_reported = {};
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SaveBadInputTest : public SaveEditorTest, public ::testing::WithParamInterface<BadCase> {
public:
    QString existing_destination() {
        const QString dest = path("existing.pdf");
        test::write_file(dest, "OLD CONTENT, must survive byte for byte");
        return dest;
    }
    QString placed_picture() {
        const QString pic = savetest::write_picture(dir.path(), "pic.png", {100, 50}, NAVY);
        ed().test_seam().annotations().push_back(create_image_annotation(0, 100, 400, pic.toStdString(), 100, 50));
        return pic;
    }
};

using korvane::testing::FileSizeLimit;

std::vector<BadCase> bad_cases() {
    return {
        {"destination_under_a_regular_file",
         [](SaveBadInputTest& t, QString*) {
             test::write_file(t.path("blocker"), "a file, not a folder");
             return t.path("blocker/out.pdf");
         },
         false},
        {"folder_without_write_permission",
         [](SaveBadInputTest& t, QString* skip) {
             if (geteuid() == 0) {
                 *skip = "running as root: permissions do not stop writes";
                 return QString();
             }
             QDir(t.dir.path()).mkdir("locked");
             QFile::setPermissions(t.path("locked"), QFile::ReadOwner | QFile::ExeOwner);
             return t.path("locked/out.pdf");
         },
         false},
        {"destination_is_a_directory",
         [](SaveBadInputTest& t, QString*) {
             QDir(t.dir.path()).mkdir("adir");
             return t.path("adir");
         },
         false},
        {"full_disk",
         [](SaveBadInputTest& t, QString*) {
             return t.existing_destination();
         },
         false, true},
        {"picture_replaced_by_garbage",
         [](SaveBadInputTest& t, QString*) {
             const QString pic = t.placed_picture();
             test::write_file(pic, QByteArray(5000, '\x7f'));
             return t.existing_destination();
         },
         false},
        {"malformed_colour",
         [](SaveBadInputTest& t, QString*) {
             Annotation a = red_box(100, 100);
             a.color = "#GG0000";
             t.ed().test_seam().annotations().push_back(a);
             return t.existing_destination();
         },
         false},
        {"picture_deleted_after_placing",
         [](SaveBadInputTest& t, QString*) {
             QFile::remove(t.placed_picture());
             return t.existing_destination();
         },
         true, false, {"introuvables", "pic.png"}},
        {"text_beyond_the_standard_fonts",
         [](SaveBadInputTest& t, QString*) {
             t.ed().test_seam().annotations().push_back(text_at("Emoji \xF0\x9F\x98\x80 \xE6\xBC\xA2\xE5\xAD\x97", 60, 300));
             return t.existing_destination();
         },
         true},
        {"text_no_installed_font_can_draw",
         [](SaveBadInputTest& t, QString*) {
             // Plane 16 private use: no font on a desktop draws it.
             t.ed().test_seam().annotations().push_back(text_at("private \xF4\x8F\xBF\xBD use", 60, 300));
             return t.existing_destination();
         },
         true, false, {"remplacés par « ? »", "\xF4\x8F\xBF\xBD"}},
    };
}

TEST_P(SaveBadInputTest, FailsCleanlyOrSavesWithoutTheBadPart) {
    const BadCase& c = GetParam();
    // Large enough that the write exceeds a small file-size limit.
    ASSERT_TRUE(h.load_bytes(one_page_pdf(100)));
    ed().test_seam().annotations().push_back(text_at("Marker", 60, 200));
    QString skip;
    const QString dest = c.prepare(*this, &skip);
    if (dest.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    const QString previous = path("previous.pdf");
    ed().test_seam().current_file_path() = previous;
    ed().test_seam().save_undo_state();
    ASSERT_TRUE(ed().document_modified());
    const AnnotationList annotations = ed().annotations();
    const bool dest_was_file = QFileInfo(dest).isFile();
    const bool dest_was_dir = QFileInfo(dest).isDir();
    const QByteArray dest_before = dest_was_file ? test::read_file(dest) : QByteArray();
    const int titles = h.ui.title_updates;
    h.ui.save_pdf_answers = {dest};

    bool result = false;
    {
        std::optional<FileSizeLimit> limit;
        if (c.limit_file_size) {
            limit.emplace(4096);
            ASSERT_TRUE(limit->ok());
        }
        result = ed().save_pdf_edit(true);
    }

    EXPECT_FALSE(h.ui.loading_visible);
    EXPECT_EQ(ed().annotations(), annotations);
    if (c.succeeds) {
        ASSERT_TRUE(result);
        EXPECT_EQ(h.ui.error_count(), 0);
        EXPECT_EQ(ed().current_file_path(), dest);
        EXPECT_TRUE(test::qpdf_clean(dest));
        EXPECT_TRUE(test::pdftotext(dest).contains("Marker"));
        const QImage img = test::pdftoppm_page(dest, 0);
        ASSERT_FALSE(img.isNull());
        EXPECT_FALSE(colour_at(img, 150, 425, NAVY, 1.0, 40));  // no picture drawn
        // Success is said, and so is anything left out: a picture that was
        // not saved is no silent success.
        ASSERT_EQ(h.ui.boxes.size(), 1u);
        EXPECT_EQ(h.ui.boxes[0].kind, "info");
        EXPECT_TRUE(h.ui.boxes[0].message.startsWith("Fichier sauvegardé !"));
        if (!c.also_reported.empty()) {
            for (const char* part : c.also_reported)
                EXPECT_TRUE(h.ui.boxes[0].message.contains(QString::fromUtf8(part)))
                    << part << " in " << h.ui.boxes[0].message.toStdString();
        } else {
            EXPECT_EQ(h.ui.boxes[0].message, "Fichier sauvegardé !");
        }
        return;
    }
    EXPECT_FALSE(result);
    ASSERT_EQ(h.ui.boxes.size(), 1u);
    EXPECT_EQ(h.ui.boxes[0].kind, "error");
    EXPECT_EQ(h.ui.boxes[0].title, "err_save_failed");
    EXPECT_EQ(h.ui.boxes[0].message, "Échec de l'enregistrement.");
    EXPECT_FALSE(h.ui.boxes[0].details.isEmpty());
    EXPECT_EQ(ed().current_file_path(), previous);
    EXPECT_TRUE(ed().document_modified());
    EXPECT_EQ(h.ui.title_updates, titles);
    EXPECT_FALSE(ed().document().has_saved_content());
    EXPECT_TRUE(stored_last_directory().isEmpty());
    if (dest_was_file)
        EXPECT_EQ(test::read_file(dest), dest_before);
    else if (dest_was_dir)
        EXPECT_TRUE(QDir(dest).isEmpty());
    else
        EXPECT_FALSE(QFileInfo::exists(dest));
    // Nothing but what the case made is left in the folder (no temporary file).
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : left)
        EXPECT_TRUE(f == "existing.pdf" || f == "pic.png" || f == "blocker") << f.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveBadInputTest, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
