// Switching tabs hands documents between the Editor and the Modify tab, only
// when the user selects a tab, and never throws away unsaved changes without
// asking. Tabs are selected by clicks on the real tab bar.
#include "app/editor_app.h"
#include "assembly/modify_tab.h"
#include "support/pdf_fixtures.h"
#include "support/wait.h"
#include "support/widget_lookup.h"
#include "resources/preferences.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using korvane::testing::widget;

namespace korvane {
namespace {

// Clicks the real tab bar of an EditorApp and checks which document ends up in which tab. Going to
// the Modify tab lists the Editor's document there and leaves the Editor as it was; coming back
// loads the kept pages into the Editor, after a question if it holds unsaved changes. SetUp
// scripts the dialogs: errors gather in errors_, and the closing question is counted in questions_
// and answered with answer_, so a test sets answer_ before the click that may ask. The two pages
// carry different texts, so that pdftotext can tell whether both came over.
QByteArray two_page_pdf() {
    test::FixturePage p1, p2;
    p1.lines.push_back({72, 700, 24, "Premiere page"});
    p2.lines.push_back({72, 700, 24, "Seconde page"});
    return test::make_pdf({p1, p2});
}

class TabHandoff : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        app_ = std::make_unique<EditorApp>();
        // The window and the Modify tab report into the same list, so an empty errors_ speaks for
        // both.
        app_->dialog_script.on_error = [this](const QString&, const QString& m) { errors_ << m; };
        app_->dialog_script.on_info = [](const QString&, const QString&) {};
        widget<ModifyTab>(*app_, "merge_tab")->dialog_script.on_error = [this](const QString&, const QString& m) { errors_ << m; };
        // Reads answer_ when the question is asked, so a test can change its answer between two
        // clicks without installing a new script.
        app_->dialog_script.close_question = [this] {
            ++questions_;
            return answer_;
        };
    }
    void TearDown() override {
        answer_ = QMessageBox::No;  // the window closes without asking anything further
    }

    // The click goes to the centre of the tab's rectangle on the bar. Choosing the page by code
    // would not count as the user's selection and would hand nothing over.
    void click_tab(QWidget* tab) {
        QTabBar* bar = widget<QTabWidget>(*app_, "tabview")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(widget<QTabWidget>(*app_, "tabview")->indexOf(tab)).center());
    }

    // A file opened in the Editor with one text object not saved.
    QString open_with_unsaved_text() {
        const QString path = QDir(home_.path()).filePath("report.pdf");
        test::write_file(path, two_page_pdf());
        EXPECT_TRUE(app_->editor().load_document_from_file(path));
        // This is the unsaved change: the object is in the Editor only, while the file on disk
        // still has just its two pages.
        app_->editor().add_text_object();
        EXPECT_TRUE(app_->editor().document_modified());
        return path;
    }

    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < widget<ModifyTab>(*app_, "merge_tab")->listbox->count(); ++i)
            out << widget<ModifyTab>(*app_, "merge_tab")->listbox->item(i)->text();
        return out;
    }

    // Declared before the window, so the temporary home is removed only after the window is gone.
    korvane::testing::TempHome home_;
    std::unique_ptr<EditorApp> app_;
    QStringList errors_;
    int questions_ = 0;
    // Cancel is the answer that changes nothing, so a question a test did not plan for leaves the
    // documents in place.
    int answer_ = QMessageBox::Cancel;
};

TEST_F(TabHandoff, ARoundTripGivesTheEditorAnUnnamedCopyWithoutItsObjects) {
    ASSERT_EQ(widget<QTabWidget>(*app_, "tabview")->currentWidget(), widget<QWidget>(*app_, "tab_edit"));
    const QString path = open_with_unsaved_text();

    click_tab(widget<QWidget>(*app_, "tab_merge"));
    EXPECT_EQ(rows(), QStringList{"Document éditeur"});
    ASSERT_EQ(widget<ModifyTab>(*app_, "merge_tab")->sources.size(), 1u);
    // The document arrives as a single source with both pages kept, numbered from 0.
    EXPECT_EQ(widget<ModifyTab>(*app_, "merge_tab")->sources[0].pages_to_keep, (std::set<int>{0, 1}));
    EXPECT_EQ(app_->editor().annotations().size(), 1u) << "the Editor keeps its document meanwhile";
    EXPECT_EQ(questions_, 0) << "handing the document over replaces nothing in the Editor";

    // No gives up the text object, which lets the pages from the list replace the Editor's
    // document.
    answer_ = QMessageBox::No;
    click_tab(widget<QWidget>(*app_, "tab_edit"));
    EXPECT_EQ(questions_, 1);
    Editor& editor = app_->editor();
    EXPECT_EQ(editor.total_pages(), 2);
    EXPECT_TRUE(editor.annotations().empty());
    // Without a path the document is an unnamed copy, no longer tied to report.pdf.
    EXPECT_FALSE(editor.current_file_path());
    EXPECT_FALSE(editor.document_modified());
    EXPECT_FALSE(editor.undo()) << "nothing to undo";
    EXPECT_EQ(app_->windowTitle(), QString("Korvane : Texte + Formes"));
    // pdftotext reads files, so the Editor's bytes are written out first.
    const QString copy = QDir(home_.path()).filePath("copy.pdf");
    ASSERT_TRUE(test::write_file(copy, editor.document().content().bytes()));
    const QString text = test::pdftotext(copy);
    EXPECT_TRUE(text.contains("Premiere page") && text.contains("Seconde page")) << text.toStdString();
    EXPECT_FALSE(text.contains("Nouveau texte")) << "unsaved objects are not handed over";
    // The fixture is built anew for this comparison, which relies on it giving the same bytes each
    // time.
    EXPECT_EQ(test::read_file(path), two_page_pdf()) << "the file itself was never written";
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(TabHandoff, UnsavedChangesAreAskedAboutBeforeTheyAreReplaced) {
    struct Case {
        const char* name;
        int answer;
        bool save_fails;
        bool replaced;
        bool file_has_text;  // the file on disk holds the object afterwards
    };
    const Case cases[] = {
        {"cancel keeps everything", QMessageBox::Cancel, false, false, false},
        {"no discards and replaces", QMessageBox::No, false, true, false},
        {"yes saves, then replaces", QMessageBox::Yes, false, true, true},
        {"yes with a failing save keeps everything", QMessageBox::Yes, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that each case has a fresh window; the framework's own call covers
        // only the whole test. The home folder is shared by the cases, and open_with_unsaved_text
        // writes report.pdf again each time.
        SetUp();
        const QString path = open_with_unsaved_text();
        click_tab(widget<QWidget>(*app_, "tab_merge"));
        ASSERT_EQ(rows(), QStringList{"Document éditeur"});
        if (c.save_fails) {
            // The file's folder is gone: the save cannot write there.
            QFile::remove(path);
            app_->editor().test_seam().current_file_path() = QDir(home_.path()).filePath("gone/report.pdf");
        }
        // Set only after the click to the Modify tab, so the count and the errors below belong to
        // the way back alone.
        answer_ = c.answer;
        questions_ = 0;
        errors_.clear();
        click_tab(widget<QWidget>(*app_, "tab_edit"));
        // A "yes" saves in the background; the pages come once it is done.
        ASSERT_TRUE(test::process_until([&] { return !app_->editor().is_saving(); }));
        EXPECT_EQ(questions_, 1);
        EXPECT_EQ(widget<QTabWidget>(*app_, "tabview")->currentWidget(), widget<QWidget>(*app_, "tab_edit")) << "the user stays where the document is";
        Editor& editor = app_->editor();
        if (c.replaced) {
            EXPECT_TRUE(editor.annotations().empty());
            EXPECT_FALSE(editor.current_file_path());
            EXPECT_FALSE(editor.document_modified());
        } else {
            // Cancelling and a failing save end alike: the object, the path and the modified mark
            // are all still there.
            EXPECT_EQ(editor.annotations().size(), 1u);
            EXPECT_TRUE(editor.current_file_path());
            EXPECT_TRUE(editor.document_modified());
            EXPECT_TRUE(editor.undo()) << "the history is kept";
        }
        // The failed save is reported exactly once, and the other cases report nothing.
        EXPECT_EQ(errors_.size(), c.save_fails ? 1 : 0);
        // In the failing case the file was removed above, so there is nothing to read.
        if (!c.save_fails) {
            EXPECT_EQ(test::pdftotext(path).contains("Nouveau texte"), c.file_has_text);
        }
        // Sets the answer to No, so the next round's SetUp can replace this window, which may
        // still hold unsaved work, without being stopped by Cancel.
        TearDown();
    }
}

TEST_F(TabHandoff, NothingIsHandedOverWithoutSomethingToHand) {
    // No document in the Editor: the Modify list stays as it is.
    const QString file = QDir(home_.path()).filePath("a.pdf");
    ASSERT_TRUE(test::write_file(file, two_page_pdf()));
    widget<ModifyTab>(*app_, "merge_tab")->_add_paths({file});
    widget<ModifyTab>(*app_, "merge_tab")->_refresh_display();
    click_tab(widget<QWidget>(*app_, "tab_merge"));
    EXPECT_EQ(rows(), QStringList{"a.pdf"});

    // No page kept: the Editor keeps its document, and is asked nothing.
    click_tab(widget<QWidget>(*app_, "tab_edit"));
    ASSERT_TRUE(app_->editor().has_document()) << "the list's pages came over";
    // Makes the Editor's document modified, so a replacement would have to ask. That gives the
    // zero questions below their meaning.
    app_->editor().add_text_object();
    click_tab(widget<QWidget>(*app_, "tab_merge"));
    // Drops pages 0 and 1 of the first source directly in the tab's data, leaving no page to hand
    // over.
    drop_page(widget<ModifyTab>(*app_, "merge_tab")->sources, 0, 0);
    drop_page(widget<ModifyTab>(*app_, "merge_tab")->sources, 0, 1);
    questions_ = 0;
    click_tab(widget<QWidget>(*app_, "tab_edit"));
    EXPECT_EQ(questions_, 0);
    EXPECT_EQ(app_->editor().annotations().size(), 1u);
}

TEST_F(TabHandoff, TheProgramsOwnTabChoiceHandsNothingOver) {
    open_with_unsaved_text();
    // Changing the language relabels the tabs while there is an unsaved document that could be
    // handed over; the list must stay empty.
    app_->set_language("en");
    EXPECT_EQ(widget<QTabWidget>(*app_, "tabview")->currentWidget(), widget<QWidget>(*app_, "tab_edit"));
    EXPECT_TRUE(rows().isEmpty());

    // A new window opening on the Modify tab hands nothing over either.
    answer_ = QMessageBox::No;
    // The old window closes with unsaved text in it, hence the answer No just above.
    app_.reset();
    // Stored before the new window is built, because the window takes its first tab from the
    // preferences when it is constructed.
    prefs::save_preferences({{"default_tab", "merge"}});
    app_ = std::make_unique<EditorApp>();
    EXPECT_EQ(widget<QTabWidget>(*app_, "tabview")->currentWidget(), widget<QWidget>(*app_, "tab_merge"));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(app_->editor().has_document());

    // In English, the tab names still lead to the right hand-off.
    app_->set_language("en");
    EXPECT_EQ(widget<QTabWidget>(*app_, "tabview")->currentWidget(), widget<QWidget>(*app_, "tab_merge"));
    const QString file = QDir(home_.path()).filePath("b.pdf");
    ASSERT_TRUE(test::write_file(file, two_page_pdf()));
    widget<ModifyTab>(*app_, "merge_tab")->_add_paths({file});
    // The file was added while the window was in English, and its two pages still reach the
    // Editor, so the hand-off does not hang on the French tab names.
    click_tab(widget<QWidget>(*app_, "tab_edit"));
    EXPECT_EQ(app_->editor().total_pages(), 2);
    // This window was built in the test and not by SetUp, so it has no script yet for the question
    // it may ask on closing.
    app_->dialog_script.close_question = [] { return int(QMessageBox::No); };
}

}  // namespace
}  // namespace korvane
