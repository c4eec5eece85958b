// Keyboard shortcuts, typed into real widgets of the main window.
#include "app/editor_app.h"
#include "app/keybindings.h"
#include "platform/canvas.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace korvane;

namespace {

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<EditorApp>();
        app_->dialog_script.close_question = [] { return int(QMessageBox::No); };
        app_->dialog_script.on_info = [this](const QString&, const QString& m) { infos_ << m; };
        app_->dialog_script.on_error = [this](const QString&, const QString& m) { errors_ << m; };
        app_->dialog_script.save_pdf = [this] {
            ++save_dialogs_;
            return QString();
        };
        app_->dialog_script.open_pdf = [this] {
            ++open_dialogs_;
            return QString();
        };
        app_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    }

    void load() {
        ASSERT_TRUE(ed()._load_document_from_modify(test::make_text_pdf({{72, 700, 14, "Words"}})));
    }

    // Types key with the focus in w, as a user would: the key goes to the
    // focus widget (for a combo box's text field, the combo box itself).
    void type(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        w->setFocus();
        QApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
        QApplication::processEvents();
    }

    Editor& ed() { return app_->editor(); }

    korvane::testing::TempHome home_;
    std::unique_ptr<EditorApp> app_;
    QStringList infos_, errors_;
    int save_dialogs_ = 0;
    int open_dialogs_ = 0;
};

TEST_F(KeysTest, TheTableBindsSevenLowerCaseSequences) {
    const std::vector<Keybinding> table = get_keybindings(*app_);
    QStringList sequences;
    for (const Keybinding& b : table)
        sequences << b.sequence;
    EXPECT_EQ(sequences, QStringList({"<Delete>", "<Control-z>", "<Control-y>", "<Control-s>",
                                      "<Control-o>", "<Control-c>", "<Control-v>"}));
    for (const Keybinding& b : table)
        EXPECT_EQ(b.application_wide, b.sequence == "<Control-z>" || b.sequence == "<Control-y>");
}

TEST_F(KeysTest, UndoRedoDeleteCopyPasteFromTheCanvas) {
    load();
    QWidget* canvas = app_->canvas;
    ed().add_text_object();
    ASSERT_EQ(ed().annotations.size(), 1u);

    type(canvas, Qt::Key_Z);
    EXPECT_TRUE(ed().annotations.empty());
    type(canvas, Qt::Key_Y);
    EXPECT_EQ(ed().annotations.size(), 1u);
    // With Shift it is no shortcut.
    type(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ed().annotations.size(), 1u);

    ed().selected_annot_ids = {ed().annotations[0].id};
    type(canvas, Qt::Key_C);
    EXPECT_EQ(ed().clipboard_annotations.size(), 1u);
    type(canvas, Qt::Key_V);
    EXPECT_EQ(ed().annotations.size(), 2u);
    EXPECT_EQ(ed().annotations[1].x, ed().annotations[0].x.value() + 15);

    type(canvas, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations.size(), 1u) << "the pasted copy was selected and is deleted";
}

TEST_F(KeysTest, TextFieldsKeepTheirKeysButPasteStillPastes) {
    load();
    ed().add_text_object();
    ed().selected_annot_ids = {ed().annotations[0].id};
    ed().copy_annotations();
    QLineEdit* field = app_->page_combo->lineEdit();
    ASSERT_NE(field, nullptr);

    type(field, Qt::Key_Z);
    EXPECT_EQ(ed().annotations.size(), 1u) << "Ctrl+Z belongs to the text field";
    type(field, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations.size(), 1u);
    type(field, Qt::Key_V);
    QTest::qWait(10);
    EXPECT_EQ(ed().annotations.size(), 2u) << "Ctrl+V pastes after the field's own handling";
}

TEST_F(KeysTest, SaveAndOpenShortcuts) {
    QWidget* canvas = app_->canvas;
    type(canvas, Qt::Key_S);
    EXPECT_EQ(save_dialogs_, 0) << "no document: nothing happens";
    EXPECT_TRUE(infos_.isEmpty());

    load();
    type(canvas, Qt::Key_S);
    EXPECT_EQ(save_dialogs_, 1) << "an unnamed document asks where to save";

    const QString path = QDir(home_.path()).filePath("named.pdf");
    ed().current_file_path = path;
    type(canvas, Qt::Key_S);
    EXPECT_EQ(save_dialogs_, 1);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(infos_.size(), 1);

    type(canvas, Qt::Key_O);
    EXPECT_EQ(open_dialogs_, 1);
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(KeysTest, SettingsWindowTakesUndoButNotDelete) {
    load();
    ed().add_text_object();
    ed().selected_annot_ids = {ed().annotations[0].id};
    app_->open_settings();
    QWidget* settings = app_->_settings_win;
    ASSERT_NE(settings, nullptr);
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QWidget* button = settings->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);

    type(button, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations.size(), 1u) << "Delete is bound to the main window only";
    type(button, Qt::Key_Z);
    EXPECT_TRUE(ed().annotations.empty()) << "Ctrl+Z works from every window";
}

}  // namespace
