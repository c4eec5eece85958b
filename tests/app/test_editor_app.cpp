// The main window: start-up from the preferences, title rule, error box and
// closing. Every test runs with HOME in a temporary folder.
#include "app/editor_app.h"
#include "support/temp_home.h"
#include "support/wait.h"
#include "support/widget_lookup.h"
#include "widgets/style.h"
#include "app/toolkit_translations.h"
#include "resources/preferences.h"
#include "resources/theme.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using korvane::testing::widget;

using namespace korvane;

namespace {

// Answers the next modal message box as a user would: clicks the button
// whose text (without its mnemonic mark) is `answer`, and keeps the box's
// title and every button text.
class BoxAnswerer : public QObject {
public:
    // Polling begins in the constructor, so the object must exist before the action that opens the
    // box. A modal box keeps its caller waiting in a nested event loop, and the timer ticks inside
    // that loop.
    explicit BoxAnswerer(QString answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    QString title;
    QStringList buttons;
    // Stays false when no message box appeared, which is how a test notices that the question was
    // not asked.
    bool answered = false;

private:
    // Does nothing until the active modal widget is a QMessageBox, so another kind of modal window
    // is left alone and the timer tries again 10 ms later.
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || answered)
            return;
        title = box->windowTitle();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            // text() returns a copy, so removing the mark leaves the button itself unchanged:
            // "&Non" is compared and recorded as "Non".
            const QString text = b->text().remove('&');
            buttons << text;
            if (text == answer_)
                chosen = b;
        }
        // The flag and the timer are settled before the click, because the click ends the box's
        // loop and lets the waiting caller go on. A later tick must not answer a second box.
        answered = true;
        timer_.stop();
        if (chosen)
            QTest::mouseClick(chosen, Qt::LeftButton);
        else
            box->reject();  // a missing button fails the test, not the run
    }
    QString answer_;
    QTimer timer_;
};

// GoogleTest builds a new fixture for each test, so preferences written by one test do not reach
// the next. The windows are locals of the test bodies and are destroyed before home_, which keeps
// the folder there for as long as a window may write to it.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no window starts without a valid
        // temporary home.
        ASSERT_TRUE(home_.isValid());
    }
    void TearDown() override {
    }

    // Has to run before the EditorApp is built, because the preferences are read at start-up.
    // WriteOnly truncates the file, so a later call replaces the whole JSON instead of merging
    // with it. A failed ASSERT leaves this helper but does not stop the calling test.
    void write_prefs(const QByteArray& json) {
        QDir().mkpath(QString::fromStdString(prefs::CONFIG_DIR()));
        QFile f(QString::fromStdString(prefs::CONFIG_FILE()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    // Returns empty bytes both for a file that cannot be opened and for one with no content. Tests
    // that wrote no preferences themselves read an empty result as "the window has stored nothing
    // yet".
    QByteArray read_prefs() {
        QFile f(QString::fromStdString(prefs::CONFIG_FILE()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    korvane::testing::TempHome home_;
};

TEST_F(AppTest, StartsWithDefaultsWhenNoPreferencesFileExists) {
    EditorApp app;
    EXPECT_EQ(app.size(), QSize(1300, 850));
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes"));
    EXPECT_EQ(app.language(), "fr");
    EXPECT_EQ(style::current_appearance(), style::Appearance::Dark);
    EXPECT_EQ(theme::COLORS().at("bg_dark"), QString("#2B2B2B"));
    ASSERT_EQ(widget<QTabWidget>(app, "tabview")->count(), 2);
    EXPECT_EQ(widget<QTabWidget>(app, "tabview")->tabText(0), QString("📄 MODIFIER"));
    EXPECT_EQ(widget<QTabWidget>(app, "tabview")->tabText(1), QString("🎨 ÉDITEUR STUDIO"));
    // Compared by widget rather than by index: the start page is tab_edit, although the tab
    // labelled MODIFIER stands at index 0.
    EXPECT_EQ(widget<QTabWidget>(app, "tabview")->currentWidget(), widget<QWidget>(app, "tab_edit"));
    EXPECT_EQ(widget<QPushButton>(app, "btn_settings")->text(), QString("⚙"));
    // No document: only the open button works.
    EXPECT_TRUE(widget<QPushButton>(app, "btn_open")->isEnabled());
    EXPECT_FALSE(widget<QPushButton>(app, "btn_save")->isEnabled());
    EXPECT_FALSE(widget<QPushButton>(app, "btn_add_image")->isEnabled());
    EXPECT_EQ(widget<QLabel>(app, "lbl_zoom")->text(), QString("100%"));
}

TEST_F(AppTest, StartUpFollowsThePreferencesTable) {
    struct Case {
        const char* json;
        QSize size;
        // True when the window must open on tab_merge. A missing default_tab opens tab_edit, yet
        // "Edit" with a capital E gives tab_merge, just as "merge" does, so the value is
        // case-sensitive.
        bool modify_tab_first;
        style::Appearance appearance;
        const char* bg_dark;
        const char* save_text;
        const char* zoom_text;
    };
    // Each row holds the file's content and the full expected state, so a row that sets one key
    // also checks that the others keep their defaults. Rows with several bad values show that one
    // fallback does not disturb another: -5 for the height gives 850 while "wide" gives 1300. A
    // top-level array counts as a file with no settings.
    const Case cases[] = {
        {R"({"default_tab": "merge"})",
         {1300, 850},
         true,
         style::Appearance::Dark,
         "#2B2B2B",
         "💾 Enregistrer",
         "100%"},
        {R"({"default_tab": "Edit"})",
         {1300, 850},
         true,
         style::Appearance::Dark,
         "#2B2B2B",
         "💾 Enregistrer",
         "100%"},
        {R"({"theme": "light"})",
         {1300, 850},
         false,
         style::Appearance::Light,
         "#E8E8E8",
         "💾 Enregistrer",
         "100%"},
        // Neither "dark" nor "light": light appearance over the dark palette.
        {R"({"theme": "Light"})",
         {1300, 850},
         false,
         style::Appearance::Light,
         "#2B2B2B",
         "💾 Enregistrer",
         "100%"},
        {R"({"language": "en", "window_width": 1000, "window_height": 700, "zoom_level": 1.5})",
         {1000, 700},
         false,
         style::Appearance::Dark,
         "#2B2B2B",
         "💾 Save",
         "150%"},
        // Damaged values never stop the start: each falls back to its default.
        {R"({"window_width": "wide", "window_height": -5, "zoom_level": "big", "max_undo": [1]})",
         {1300, 850},
         false,
         style::Appearance::Dark,
         "#2B2B2B",
         "💾 Enregistrer",
         "100%"},
        {R"({"window_width": 99999999, "language": 12, "theme": null})",
         {1300, 850},
         false,
         style::Appearance::Dark,
         "#2B2B2B",
         "💾 Enregistrer",
         "100%"},
        {R"([1, 2, 3])",
         {1300, 850},
         false,
         style::Appearance::Dark,
         "#2B2B2B",
         "💾 Enregistrer",
         "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The file is replaced before the window of this round is built, and that window is gone
        // before the next round writes its own.
        write_prefs(c.json);
        EditorApp app;
        EXPECT_EQ(app.size(), c.size);
        EXPECT_EQ(widget<QTabWidget>(app, "tabview")->currentWidget(), c.modify_tab_first ? widget<QWidget>(app, "tab_merge") : widget<QWidget>(app, "tab_edit"));
        EXPECT_EQ(style::current_appearance(), c.appearance);
        // Appearance and palette come from free functions, not from the window, so a row could
        // inherit them from the row before. After "light" expects #E8E8E8, the "Light" row must
        // find #2B2B2B again.
        EXPECT_EQ(theme::COLORS().at("bg_dark"), QString(c.bg_dark));
        EXPECT_EQ(widget<QPushButton>(app, "btn_save")->text(), QString::fromUtf8(c.save_text));
        EXPECT_EQ(widget<QLabel>(app, "lbl_zoom")->text(), QString(c.zoom_text));
        // Gives the answer in code, so a close question cannot leave an unattended run waiting for
        // a click.
        app.dialog_script.close_question = [] { return int(QMessageBox::No); };
    }
}

TEST_F(AppTest, UndoDepthBeyondItsRangeKeepsNoHistoryOrAllOfIt) {
    // Sixty changes are enough to tell a limit of 50 from no effective limit: 2.5 is not a whole
    // number and leaves 50 entries, neither 2 nor 3, while 2000000 keeps all 60.
    struct Case {
        const char* json;
        int changes;
        std::size_t kept;
    } const cases[] = {
        {R"({"max_undo": -5})", 3, 0},
        {R"({"max_undo": 0})", 3, 0},
        {R"({"max_undo": 3})", 5, 3},
        {R"({"max_undo": 2000000})", 60, 60},
        {R"({"max_undo": 2.5})", 60, 50},
    };
    const QByteArray pdf = test::make_text_pdf({{72, 700, 14, "Hello"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        write_prefs(c.json);
        EditorApp app;
        app.dialog_script.close_question = [] { return int(QMessageBox::No); };
        Editor& ed = app.editor();
        ASSERT_TRUE(ed.load_document_from_modify(pdf));
        for (int i = 0; i < c.changes; ++i)
            ed.add_text_object();
        // The stack is measured first, since the loop below empties it.
        EXPECT_EQ(ed.history().undo_stack().size(), c.kept);
        std::size_t undone = 0;
        // undo() returns false once nothing is left, which ends the loop. Counting the successful
        // calls checks that the recorded entries can really be undone.
        while (ed.undo())
            ++undone;
        EXPECT_EQ(undone, c.kept);
        // What could not be undone stays in the document. With max_undo 3 and five changes, three
        // undos succeed and 5 - 3 = 2 annotations remain.
        EXPECT_EQ(ed.annotations().size(), std::size_t(c.changes) - c.kept);
    }
}

// Showing, updating and painting the overlay handle no event: a timer, a
// worker's result or input waiting meanwhile runs when the event loop next
// turns, never in the middle of the caller (a page result delivered inside
// the delivery of another, or in the middle of a save).
TEST_F(AppTest, TheLoadingOverlayHandlesNoEventInTheMiddleOfItsCaller) {
    EditorApp app;
    // This wait turns the event loop, so it has to come before the timer is set; otherwise the
    // timer could fire here and spoil the check.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    bool ran = false;
    // A zero-delay timer is due at the next turn of the event loop, so a single turn inside the
    // overlay calls would set ran.
    QTimer::singleShot(0, &app, [&] { ran = true; });
    app.show_loading("Chargement... 10/20");
    app.flush_display();
    app.show_loading("Chargement... 20/20");
    app.flush_display();
    app.hide_loading();
    // Must stand before qWaitFor, which turns the loop itself and lets the timer run.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000)) << "the timer runs from the loop";
}

TEST_F(AppTest, TitleNamesTheFileAndCarriesTheModifiedMark) {
    EditorApp app;
    // The seam sets the path without loading a file. Assigning through it does not refresh the
    // title, hence the explicit update_title(), whereas set_document_modified() below refreshes it
    // by itself.
    app.editor().test_seam().current_file_path() = QString("/tmp/some folder/report.pdf");
    app.update_title();
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes - report.pdf"));
    app.editor().set_document_modified(true);
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes - report.pdf *"));
    // With no path, both the dash and the file name go, but the modified mark stays because it
    // depends on a separate state.
    app.editor().test_seam().current_file_path().reset();
    app.update_title();
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes *"));
    app.editor().set_document_modified(false);
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes"));
}

TEST_F(AppTest, ErrorBoxKeepsTheRawTextUnderItsDetails) {
    EditorApp app;
    QString title, message, details;
    app.dialog_script.on_error = [&](const QString& t, const QString& m) {
        title = t;
        message = m;
    };
    app.dialog_script.on_error_details = [&](const QString& d) { details = d; };
    // The key has a translation, so the fallback must not show, and the raw text goes to the
    // details hook instead of the message.
    app.show_error("err_save_failed", "unused fallback", "disk full");
    EXPECT_EQ(title, QString("Erreur"));
    EXPECT_EQ(message, QString("Échec de l'enregistrement."));
    EXPECT_EQ(details, QString("disk full"));
    // details still holds "disk full" from the call before, so finding it empty shows that the
    // details hook ran again with no text.
    app.show_error("err_save_failed", "unused fallback", QString());
    EXPECT_EQ(message, QString("Échec de l'enregistrement."));
    EXPECT_EQ(details, QString());
    app.show_error("no_such_key", "Texte de secours", QString());
    EXPECT_EQ(message, QString("Texte de secours"));
    // A cause that needs no file's name is told in the interface language.
    app.show_error("err_pdf_corrupt", "unused fallback", "no objects found");
    // The message gains a second line after the one for its key, whereas "disk full" under
    // err_save_failed added none.
    EXPECT_EQ(message, QString("Fichier PDF corrompu ou invalide.\nLe document est endommagé ou n'est pas un PDF."));
    EXPECT_EQ(details, QString("no objects found"));
}

TEST_F(AppTest, ClosingWithoutChangesStoresLanguageSizeAndZoom) {
    // last_directory is not touched by this test. It is here to show that storing at close keeps
    // the other settings, including a non-ASCII path.
    write_prefs(R"({"language": "en", "zoom_level": 1.5, "last_directory": "/tmp/é"})");
    {
        EditorApp app;
        app.resize(1111, 777);
        // Lets the events of the resize be delivered before the size is read at closing.
        QTest::qWait(10);
        // In double arithmetic this sum comes to 1.5999999999999999, just below 1.6, so a value
        // rounded on its way to the file would fail the exact comparison below. It also differs
        // from the 1.5 in the preferences.
        app.editor().page_view().set_zoom(1.0 + 0.2 + 0.2 + 0.2);
        EXPECT_TRUE(app.close());
    }
    const prefs::Preferences stored = prefs::load_preferences();
    EXPECT_EQ(stored["language"], "en");
    EXPECT_EQ(stored["window_width"], 1111);
    EXPECT_EQ(stored["window_height"], 777);
    // Stored exactly as held, not rounded.
    EXPECT_EQ(stored["zoom_level"].get<double>(), 1.0 + 0.2 + 0.2 + 0.2);
    EXPECT_EQ(stored["last_directory"], "/tmp/é");
}

TEST_F(AppTest, ClosingWithChangesAsksAndCancelKeepsTheWindowOpen) {
    EditorApp app;
    app.editor().set_document_modified(true);
    int asked = 0;
    app.dialog_script.close_question = [&] {
        ++asked;
        return int(QMessageBox::Cancel);
    };
    // close() returns false when the window refuses the close event, so the result tells whether
    // the window really closed.
    EXPECT_FALSE(app.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(read_prefs().isEmpty()) << "nothing is stored when the close is cancelled";

    // "No" gives up the changes but still closes normally, so the preferences are now written.
    app.dialog_script.close_question = [] { return int(QMessageBox::No); };
    EXPECT_TRUE(app.close());
    EXPECT_FALSE(read_prefs().isEmpty());
}

TEST_F(AppTest, AnsweringYesSavesFirstAndClosesOnlyWhenTheSaveSucceeded) {
    EditorApp app;
    ASSERT_TRUE(
        app.editor().load_document_from_modify(test::make_text_pdf({{72, 700, 14, "Hello"}})));
    app.editor().add_text_object();
    ASSERT_TRUE(app.editor().document_modified());
    // This answer stays in place for the three attempts below; what changes is the result of the
    // save dialog: cancelled, unwritable, then a good path.
    app.dialog_script.close_question = [] { return int(QMessageBox::Yes); };
    QStringList errors;
    app.dialog_script.on_error = [&](const QString&, const QString& m) { errors << m; };
    app.dialog_script.on_info = [](const QString&, const QString&) {};

    // The document came from memory: "yes" asks where to save. Cancelling,
    // or a save that fails, keeps the window open and stores nothing.
    int save_dialogs = 0;
    app.dialog_script.save_pdf = [&] {
        ++save_dialogs;
        // An empty path stands for a cancelled file dialog.
        return QString();
    };
    EXPECT_FALSE(app.close());
    EXPECT_EQ(save_dialogs, 1);
    EXPECT_TRUE(read_prefs().isEmpty());

    // The save runs in the background: the window stays until it is over.
    app.dialog_script.save_pdf = [&] { return home_.path(); };  // a folder: the write fails
    // False here means "not yet": the save has started, and the failure arrives later through
    // on_error. Hence the wait for is_saving() before the errors are counted.
    EXPECT_FALSE(app.close());
    ASSERT_TRUE(test::process_until([&] { return !app.editor().is_saving(); }));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Échec de l'enregistrement.\n")) << errors[0].toStdString();
    EXPECT_TRUE(read_prefs().isEmpty());
    EXPECT_TRUE(app.editor().document_modified());

    const QString target = QDir(home_.path()).filePath("kept.pdf");
    app.dialog_script.save_pdf = [&] { return target; };
    // The same false as before, but this time the window closes by itself once the save has
    // succeeded, without a second close() call. The preferences file, written at closing, is the
    // sign that it did.
    EXPECT_FALSE(app.close());
    ASSERT_TRUE(test::process_until([&] { return !read_prefs().isEmpty(); }));  // closed, then
    EXPECT_FALSE(app.editor().document_modified());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(test::pdftotext(target).contains("Nouveau texte"));
    // The window is closed but not destroyed, so its width can still be compared with the stored
    // one.
    EXPECT_EQ(prefs::load_preferences()["window_width"], app.width());
}

}  // namespace

namespace {

TEST_F(AppTest, CtrlOWithUnsavedChangesAsksAndAnnulerKeepsEverything) {
    const QString current = QDir(home_.path()).filePath("current.pdf");
    const QString next = QDir(home_.path()).filePath("next.pdf");
    ASSERT_TRUE(test::write_file(current, test::make_text_pdf({{72, 700, 14, "Current"}})));
    ASSERT_TRUE(test::write_file(next, test::make_text_pdf({{72, 700, 14, "Next"}})));
    EditorApp app;
    app.activateWindow();
    // Keyboard focus needs an active window; without this wait the key press could miss the
    // canvas.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    Editor& ed = app.editor();
    ASSERT_TRUE(ed.load_document_from_file(current));
    ed.add_text_object();
    ed.add_shape_object(ShapeKind::Rectangle);
    // Copies taken before the question, so that annotations and selection can be compared after
    // "Annuler".
    const AnnotationList annotations = ed.annotations();
    const Selection selection = ed.selected_annot_ids();
    int open_dialogs = 0;
    app.dialog_script.open_pdf = [&] {
        ++open_dialogs;
        return next;
    };
    // Sends the shortcut to the widget that has the focus, as a keyboard would, and falls back to
    // the window when nothing has it.
    const auto ctrl_o = [&] {
        widget<Canvas>(app, "canvas")->setFocus();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &app;
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
    };

    {
        // close_question is not set in this test, so the real box opens and has to be answered
        // from inside its own loop. ctrl_o() returns once that is done.
        BoxAnswerer answer("Annuler");
        ctrl_o();
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.title, QString("Enregistrer les modifications ?"));
        EXPECT_EQ(answer.buttons.size(), 3) << answer.buttons.join(", ").toStdString();
        EXPECT_TRUE(answer.buttons.contains("Annuler")) << answer.buttons.join(", ").toStdString();
    }
    EXPECT_EQ(open_dialogs, 1) << "the file dialog comes first";
    EXPECT_EQ(ed.current_file_path(), current);
    EXPECT_EQ(ed.annotations(), annotations);
    EXPECT_EQ(ed.selected_annot_ids(), selection);
    EXPECT_EQ(ed.history().undo_stack().size(), 2u);
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes - current.pdf *"));
    // Two changes were made, so two undos must lead back to the document as opened.
    ASSERT_TRUE(ed.undo());
    ASSERT_TRUE(ed.undo());
    EXPECT_TRUE(ed.annotations().empty()) << "the history still reaches the first change";
    // Makes a new unsaved change after the undos, so that the open button has a reason to ask.
    ed.add_text_object();

    // The open button asks the same; "Non" lets the new file in.
    {
        BoxAnswerer answer("Non");
        QTest::mouseClick(widget<QPushButton>(app, "btn_open"), Qt::LeftButton);
        EXPECT_TRUE(answer.answered);
    }
    // The file is opened in the background, so path, annotations and title are checked after
    // opening_document() turns false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ed.opening_document(); }, 10000));
    EXPECT_EQ(ed.current_file_path(), next);
    EXPECT_TRUE(ed.annotations().empty());
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Texte + Formes - next.pdf"));
    // "Non" must drop the added text, not write it to the old file.
    EXPECT_FALSE(test::pdftotext(current).contains("Nouveau texte"));
}

TEST_F(AppTest, ToolkitDialogTextsFollowTheInterfaceLanguage) {
    ASSERT_TRUE(QFile::exists(QDir(ToolkitTranslations::folder()).filePath("qtbase_fr.qm")))
        << "the toolkit's translations are not installed (qt6-translations-l10n)";
    // Asks the application's installed translators afresh at each call, so one lambda can show the
    // text before, during and after the window's life.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    ASSERT_EQ(cancel(), QString("Cancel")) << "no translation before the window";
    {
        EditorApp app;
        app.dialog_script.close_question = [] { return int(QMessageBox::No); };
        EXPECT_EQ(cancel(), QString("Annuler"));
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QString("&Ouvrir"));

        // The live language change from the settings window.
        app.open_settings();
        ASSERT_NE(widget<QComboBox>(app, "settings_lang_combo"), nullptr);
        // Index 1 is English and index 0 French. The signal is emitted by hand because it stands
        // for a choice by the user, which a change made in code does not report.
        emit widget<QComboBox>(app, "settings_lang_combo")->activated(1);
        EXPECT_EQ(app.language(), "en");
        EXPECT_EQ(cancel(), QString("Cancel"));
        QTest::qWait(10);
        // Looked up again instead of kept from before: the language change rebuilds the settings
        // window, so the earlier combo box may be gone.
        ASSERT_NE(widget<QComboBox>(app, "settings_lang_combo"), nullptr);
        emit widget<QComboBox>(app, "settings_lang_combo")->activated(0);
        EXPECT_EQ(app.language(), "fr");
        EXPECT_EQ(cancel(), QString("Annuler"));
        QTest::qWait(10);
    }
    EXPECT_EQ(cancel(), QString("Cancel")) << "the window takes its translation away with it";

    // A code the toolkit has no file for, or one that tries to reach
    // another folder, leaves the built-in texts.
    for (const char* code : {"en", "xx", "../../fr", ""}) {
        // A new object for each code, so a refusal cannot be hidden by a translation loaded for
        // the code before.
        ToolkitTranslations toolkit;
        EXPECT_FALSE(toolkit.use_language(code)) << code;
        EXPECT_EQ(cancel(), QString("Cancel")) << code;
    }
}

TEST_F(AppTest, ChoosingEnglishInTheSettingsWindowRelabelsEverythingAndRebuildsIt) {
    EditorApp app;
    app.open_settings();
    // QPointer turns null when the widget is deleted, which lets the test see the old window go
    // without touching freed memory.
    QPointer<QWidget> first = widget<QWidget>(app, "settings_window");
    ASSERT_TRUE(first);
    app.open_settings();
    EXPECT_EQ(widget<QWidget>(app, "settings_window"), first) << "a second press shows the same window";

    // Chosen by the user from the window's own combo box.
    ASSERT_NE(widget<QComboBox>(app, "settings_lang_combo"), nullptr);
    // setCurrentIndex() moves the selection but does not emit activated, so the signal follows by
    // hand.
    widget<QComboBox>(app, "settings_lang_combo")->setCurrentIndex(1);
    emit widget<QComboBox>(app, "settings_lang_combo")->activated(1);
    // Gives the event loop time to delete the old settings window and show its replacement.
    QTest::qWait(20);
    EXPECT_FALSE(first) << "the old settings window is gone";
    ASSERT_TRUE(widget<QWidget>(app, "settings_window"));
    EXPECT_EQ(widget<QWidget>(app, "settings_window")->windowTitle(), QString("Settings"));
    EXPECT_EQ(app.language(), "en");
    EXPECT_EQ(app.windowTitle(), QString("Korvane : Text + Shapes"));
    EXPECT_EQ(widget<QTabWidget>(app, "tabview")->tabText(0), QString("📄 MODIFY"));
    EXPECT_EQ(widget<QTabWidget>(app, "tabview")->tabText(1), QString("🎨 EDITOR STUDIO"));
    EXPECT_EQ(widget<QTabWidget>(app, "tabview")->currentWidget(), widget<QWidget>(app, "tab_edit"));
    EXPECT_EQ(widget<QPushButton>(app, "btn_save")->text(), QString("💾 Save"));
    EXPECT_EQ(widget<QPushButton>(app, "btn_toggle_add")->text(), QString("▼ ADD"));
    EXPECT_EQ(widget<QPushButton>(app, "btn_toggle_shapes")->text(), QString("▶ Shapes"));
    // The chosen entry is translated too, not just the fixed labels.
    EXPECT_EQ(widget<QComboBox>(app, "page_num_combo")->currentText(), QString("bottom left"));
    // Not stored until the window closes.
    EXPECT_TRUE(read_prefs().isEmpty());
}

}  // namespace
