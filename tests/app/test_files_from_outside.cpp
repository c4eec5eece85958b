// Files that come from outside the window: drops on either tab, the
// recent-files menu under "Ouvrir PDF", error boxes that name the file and
// keep the raw text under their details, the tab-switch question.
#include "app/editor_app.h"
#include "app/file_drop.h"
#include "app/recent_menu.h"
#include "assembly/modify_tab.h"
#include "resources/recent_files.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

using korvane::testing::widget;

namespace korvane {
namespace {

// Tests act on one window and read what it reported from four lists. The dialog hooks replace the
// boxes, so errors, details, information and questions are collected in the order they come.
class FilesFromOutside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        dir_ = QDir(home_.path());
        // Built here and not as a plain member, so that the window starts after the temporary home
        // has been checked.
        app_ = std::make_unique<EditorApp>();
        app_->dialog_script.on_error = [this](const QString&, const QString& m) { errors_ << m; };
        app_->dialog_script.on_error_details = [this](const QString& d) { details_ << d; };
        app_->dialog_script.on_info = [this](const QString&, const QString& m) { infos_ << m; };
        app_->dialog_script.on_question = [this](const QString&, const QString& m) { questions_ << m; };
        // Reads answer_ when the question comes, so a test can change the reply between two steps
        // without setting the hook again.
        app_->dialog_script.close_question = [this] { return answer_; };
        // The Modify tab has a dialog script of its own. Feeding the same lists lets a test count
        // errors without knowing which part raised them.
        modify().dialog_script.on_error = [this](const QString&, const QString& m) { errors_ << m; };
        modify().dialog_script.on_error_details = [this](const QString& d) { details_ << d; };
    }
    void TearDown() override {
        answer_ = QMessageBox::No;  // the window closes without asking anything further
        // The lists and answer_ are declared after app_, so they would be destroyed before it.
        // Dropping the window here keeps the hooks from reaching members that no longer exist.
        app_.reset();
    }

    ModifyTab& modify() { return *widget<ModifyTab>(*app_, "merge_tab"); }

    // Writes a one-page PDF into the temporary home and returns its path. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    QString pdf(const QString& name, const char* text = "Bonjour") {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(test::write_file(path, test::make_text_pdf({{72, 700, 14, text}})));
        return path;
    }
    QString other_file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(test::write_file(path, bytes));
        return path;
    }
    // Builds file URLs, the form in which a drop carries local files.
    static QList<QUrl> urls(const QStringList& paths) {
        QList<QUrl> out;
        for (const QString& p : paths)
            out << QUrl::fromLocalFile(p);
        return out;
    }
    // Clicks the middle of the tab as a user would, so the window's own handling of a tab switch
    // runs. The index is found from the page's name and does not depend on the order of the tabs.
    void click_tab(const char* name) {
        auto* tabs = widget<QTabWidget>(*app_, "tabview");
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(widget<QWidget>(*app_, name))).center());
    }

    korvane::testing::TempHome home_;
    QDir dir_;
    std::unique_ptr<EditorApp> app_;
    QStringList errors_, details_, infos_, questions_;
    // "No" by default: changes are given up, and a test that needs another reply sets it first.
    int answer_ = QMessageBox::No;
};

// ---- Drops -------------------------------------------------------------------------

TEST_F(FilesFromOutside, WhatADropOffersIsDecidedFileByFile) {
    const QString a = pdf("a.pdf");
    const QString b = pdf("B.PDF");
    const QString text = other_file("notes.txt", "not a pdf");
    // Right suffix, wrong content: it must be refused, so the name alone does not decide.
    const QString renamed = other_file("fake.pdf", "hello");
    const QString missing = dir_.filePath("gone.pdf");
    // A folder whose name ends in .pdf must be reported as a directory, not as a damaged file.
    const QString folder = dir_.filePath("folder.pdf");
    ASSERT_TRUE(QDir().mkpath(folder));
    using P = cli::FileProblem;
    struct Case {
        const char* name;
        QList<QUrl> payload;
        QStringList pdfs;
        // Refused files with their reasons, in the order of the payload. A web link appears in
        // neither list, so it is passed over without a reason.
        std::vector<std::pair<QString, P>> refused;
    } const cases[] = {
        {"one PDF", urls({a}), {a}, {}},
        {"two PDFs in the order given, whatever the case of the suffix", urls({b, a}), {b, a}, {}},
        {"the same file twice counts once", urls({a, a}), {a}, {}},
        {"a PDF and a text file", urls({text, a}), {a}, {{text, P::NotPdf}}},
        {"text only: refused", urls({text}), {}, {{text, P::NotPdf}}},
        {"named .pdf, not a PDF", urls({renamed}), {}, {{renamed, P::NotPdf}}},
        {"missing and folder", urls({missing, folder, a}), {a}, {{missing, P::NotFound}, {folder, P::Directory}}},
        {"a web link is not a file", {QUrl("https://example.org/a.pdf")}, {}, {}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const drop::DropPlan plan = drop::plan_drop(c.payload);
        EXPECT_EQ(plan.pdfs, c.pdfs);
        // One PDF is enough for the drop to be accepted, even when other files beside it are
        // refused.
        EXPECT_EQ(plan.accepted(), !c.pdfs.isEmpty());
        // Fatal on a mismatch, because the loop below indexes plan.refused by the expected size.
        ASSERT_EQ(plan.refused.size(), c.refused.size());
        for (std::size_t i = 0; i < c.refused.size(); ++i) {
            EXPECT_EQ(plan.refused[i].path, c.refused[i].first);
            EXPECT_EQ(plan.refused[i].problem, c.refused[i].second);
        }
    }
    // Text dragged from an editor carries no files.
    QMimeData words;
    // The text is the path of a real PDF, which shows that plain text is not taken for a file.
    words.setText(a);
    EXPECT_FALSE(drop::plan_drop(&words).accepted());
}

TEST_F(FilesFromOutside, ADragIsTakenOnlyWhenItHoldsAPdf) {
    const QString a = pdf("a.pdf");
    const QString text = other_file("notes.txt", "not a pdf");
    struct Case {
        const char* name;
        QStringList files;
        bool taken;
    } const cases[] = {{"a PDF", {a}, true}, {"a text file", {text}, false}, {"both", {text, a}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event keeps a pointer to this data, so the data is declared first and outlives it.
        QMimeData data;
        data.setUrls(urls(c.files));
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once, so the accepted flag can be read on the next line.
        QApplication::sendEvent(app_.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
    }
    EXPECT_TRUE(errors_.isEmpty()) << "a refused drag shows no box";
}

TEST_F(FilesFromOutside, PdfsDroppedOnTheEditorOpenTheFirstAfterTheQuestion) {
    const QString first = pdf("first.pdf", "Premier");
    const QString second = pdf("second.pdf", "Second");
    const QString text = other_file("notes.txt", "not a pdf");
    const QString current = pdf("current.pdf");
    ASSERT_TRUE(app_->editor().load_document_from_file(current));
    // An unsaved change is needed; without it there would be nothing to ask before replacing the
    // document.
    app_->editor().add_text_object();

    // Cancel keeps the document and its changes.
    answer_ = QMessageBox::Cancel;
    // Hands the plan straight to the window, which skips the drag events and tests what happens
    // after the drop.
    app_->open_dropped(drop::plan_drop(urls({first, second})));
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_EQ(app_->editor().current_file_path(), current);
    EXPECT_TRUE(app_->editor().document_modified());

    // "No": the first PDF opens; the file that is no PDF is named in one box.
    answer_ = QMessageBox::No;
    // The text file comes first on purpose: the editor must open the first PDF, not the first
    // file. The second PDF is neither opened nor reported.
    app_->open_dropped(drop::plan_drop(urls({text, first, second})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->editor().opening_document(); }, 10000));
    EXPECT_EQ(app_->editor().current_file_path(), first);
    EXPECT_FALSE(app_->editor().document_modified());
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains("notes.txt")) << errors_[0].toStdString();
    EXPECT_TRUE(modify().sources.empty()) << "the Modify tab is left alone";
}

TEST_F(FilesFromOutside, PdfsDroppedOnTheModifyTabAreAddedAsSources) {
    const QString a = pdf("a.pdf");
    const QString b = pdf("b.pdf");
    // The visible tab decides where a drop goes, so the switch must come before open_dropped().
    click_tab("tab_merge");
    app_->open_dropped(drop::plan_drop(urls({a, b})));
    ASSERT_EQ(modify().sources.size(), 2u);
    EXPECT_EQ(modify().sources[0].path, a);
    EXPECT_EQ(modify().sources[1].path, b);
    // The same rules as "+ Ajouter PDF": a file already listed is passed over.
    app_->open_dropped(drop::plan_drop(urls({b})));
    EXPECT_EQ(modify().sources.size(), 2u);
    EXPECT_FALSE(app_->editor().has_document());
    EXPECT_TRUE(errors_.isEmpty());
}

// ---- Recent files --------------------------------------------------------------------

TEST_F(FilesFromOutside, OpenedAndSavedPdfsGoFirstInTheRecentFiles) {
    const QString a = pdf("a.pdf");
    const QString b = pdf("b.pdf");
    ASSERT_TRUE(app_->editor().load_document_from_file(a));
    ASSERT_TRUE(app_->editor().load_document_from_file(b));
    // Newest first: b was opened after a.
    EXPECT_EQ(prefs::load_recent_files(), (QStringList{b, a}));

    const QString saved = dir_.filePath("saved.pdf");
    app_->dialog_script.save_pdf = [&] { return saved; };
    // The recent list is read right after this call, so the save has to be finished when it
    // returns, unlike the save that runs when the window closes.
    ASSERT_TRUE(app_->editor().save_pdf_edit(true));
    EXPECT_EQ(prefs::load_recent_files(), (QStringList{saved, b, a}));
    // A document from the Modify tab has no file: nothing is recorded.
    ASSERT_TRUE(app_->editor().load_document_from_modify(test::make_text_pdf({{72, 700, 14, "x"}})));
    // Still three entries, so opening from memory neither adds one nor pushes one out.
    EXPECT_EQ(prefs::load_recent_files().size(), 3);
}

TEST_F(FilesFromOutside, TheRecentMenuGreysAMissingFileAndDropsItWhenChosen) {
    const QString here = pdf("here.pdf");
    const QString gone = pdf("gone.pdf");
    // Added in this order so that "here" ends up at index 0 and the missing file at index 1.
    prefs::add_recent_file(gone);
    prefs::add_recent_file(here);
    ASSERT_TRUE(QFile::remove(gone));

    auto* menu = widget<RecentFilesMenu>(*app_, "menu_recent_files");
    ASSERT_NE(menu, nullptr);
    // Fills the menu from the stored list. It is called by hand because the test does not open the
    // menu on screen.
    menu->refill();
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 2);
    // The entry carries the full path as its data, so choosing it does not depend on the text
    // shown.
    EXPECT_EQ(entries[0]->data().toString(), here);
    EXPECT_EQ(entries[0]->toolTip(), QDir::toNativeSeparators(here));
    EXPECT_FALSE(RecentFilesMenu::is_missing(entries[0]));
    EXPECT_TRUE(RecentFilesMenu::is_missing(entries[1]));
    EXPECT_TRUE(entries[1]->isEnabled()) << "greyed, yet it can be chosen";

    // The missing one: taken out of the list, with a short message naming it.
    entries[1]->trigger();
    ASSERT_EQ(infos_.size(), 1);
    EXPECT_TRUE(infos_[0].contains("gone.pdf")) << infos_[0].toStdString();
    // Choosing the missing entry changes the stored list itself, so the file stays away after the
    // next refill.
    EXPECT_EQ(prefs::load_recent_files(), QStringList{here});
    EXPECT_FALSE(app_->editor().has_document());
    EXPECT_TRUE(errors_.isEmpty());

    // The one there opens in the Editor.
    menu->refill();
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->editor().opening_document(); }, 10000));
    EXPECT_EQ(app_->editor().current_file_path(), here);

    // An empty list says so.
    prefs::remove_recent_file(here);
    menu->refill();
    // An empty list still gives one entry, a disabled line of text, so the menu is not blank.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[0]->text(), QString("Aucun fichier récent"));
}

TEST_F(FilesFromOutside, TheArrowOrALongPressShowsTheRecentMenuAndAClickStillOpensTheDialog) {
    int dialogs = 0;
    // Counts the dialogs and returns an empty path, as if the user had cancelled, so no document
    // is opened.
    app_->dialog_script.open_pdf = [&] {
        ++dialogs;
        return QString();
    };
    QTest::mouseClick(widget<QPushButton>(*app_, "btn_open"), Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    auto* menu = widget<RecentFilesMenu>(*app_, "menu_recent_files");
    QTest::mouseClick(widget<QPushButton>(*app_, "btn_open_recent"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    menu->hide();
    EXPECT_EQ(dialogs, 1);

    // A long press shows the menu instead of the dialog.
    auto* open = widget<QPushButton>(*app_, "btn_open");
    QTest::mousePress(open, Qt::LeftButton);
    // The wait turns the event loop while the button is still held down, which gives the long
    // press time to be noticed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    QTest::mouseRelease(open, Qt::LeftButton);
    menu->hide();
    EXPECT_EQ(dialogs, 1) << "the release after a long press is no click";
    // And the next short click opens the dialog again.
    QTest::mouseClick(open, Qt::LeftButton);
    // The long press must not leave the button ignoring clicks: the count goes from 1 to 2.
    EXPECT_EQ(dialogs, 2);
}

// ---- Error boxes -------------------------------------------------------------------

TEST_F(FilesFromOutside, FileErrorsNameTheFileAndKeepTheRawTextAsDetails) {
    // Has the header of a PDF but nothing readable behind it, so the failure comes from reading
    // the document and not from a missing file.
    const QString broken = other_file("rapport abimé.pdf", "%PDF-1.4\nthis is no pdf at all");
    const QString missing = dir_.filePath("absent.pdf");
    struct Case {
        const char* name;
        // Holding the action as a function lets the editor and the Modify tab go through the same
        // checks.
        std::function<void()> act;
        QString starts_with;
        QString names;
    } const cases[] = {
        {"opening a damaged file", [&] { app_->editor().load_document_from_file(broken); },
         "Impossible d'ouvrir le PDF.\n", "« rapport abimé.pdf »"},
        {"opening a missing file", [&] { app_->editor().load_document_from_file(missing); },
         "Impossible d'ouvrir le PDF.\n", "« absent.pdf » est introuvable"},
        {"adding a damaged file to the Modify tab", [&] { modify()._add_paths({broken}); },
         "Impossible d'ouvrir le PDF.\n", "rapport abimé.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied in each round, so the size checks below count the boxes of this case alone.
        errors_.clear();
        details_.clear();
        c.act();
        ASSERT_EQ(errors_.size(), 1);
        ASSERT_EQ(details_.size(), 1);
        EXPECT_TRUE(errors_[0].startsWith(c.starts_with)) << errors_[0].toStdString();
        EXPECT_TRUE(errors_[0].contains(c.names)) << errors_[0].toStdString();
        EXPECT_FALSE(details_[0].isEmpty()) << "the engine's or the system's own text";
        // Compares the two texts directly, so the check holds whatever wording the engine or the
        // system uses.
        EXPECT_FALSE(errors_[0].contains(details_[0])) << "the raw text is under the details only";
    }

    // In English, the box speaks English; the raw text stays as it was.
    app_->set_language("en");
    errors_.clear();
    details_.clear();
    app_->editor().load_document_from_file(missing);
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_EQ(errors_[0], QString("Unable to open PDF.\nThe file \"absent.pdf\" cannot be found: it may "
                                  "have been moved, renamed or deleted."));
    ASSERT_EQ(details_.size(), 1);
    EXPECT_TRUE(details_[0].contains("absent.pdf"));
}

TEST_F(FilesFromOutside, TheTabSwitchQuestionSaysTheEditorsDocumentWillBeReplaced) {
    const QString a = pdf("a.pdf");
    const QString b = pdf("b.pdf");
    ASSERT_TRUE(app_->editor().load_document_from_file(a));
    click_tab("tab_merge");
    modify()._add_paths({b});
    // Coming back to the editor with a source listed brings the Modify tab's pages over. The
    // document has no changes yet, so it may be replaced without a question.
    click_tab("tab_edit");
    EXPECT_TRUE(questions_.isEmpty()) << "nothing to save, nothing asked";

    app_->editor().add_text_object();
    // Leaving the editor asks nothing, even with unsaved changes: the one question counted below
    // comes from the way back.
    click_tab("tab_merge");
    answer_ = QMessageBox::Cancel;
    // "Cancel" keeps the changed document in the editor, so the close below still has something to
    // ask about.
    click_tab("tab_edit");
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_EQ(questions_[0], QString("Les pages de l'onglet Modifier vont remplacer le document ouvert "
                                     "dans l'éditeur. Enregistrer les modifications d'abord ?"));
    // Closing asks the closing question.
    app_->close();
    ASSERT_EQ(questions_.size(), 2);
    EXPECT_EQ(questions_[1], QString("Ce document comporte des modifications non enregistrées."));
}

}  // namespace
}  // namespace korvane
