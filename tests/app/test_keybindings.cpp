// Keyboard shortcuts, typed into real widgets of the main window.
#include "app/editor_app.h"
#include "app/keybindings.h"
#include "canvas/canvas.h"
#include "support/pdf_fixtures.h"
#include "support/wait.h"
#include "support/widget_lookup.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using korvane::testing::widget;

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
        ASSERT_TRUE(ed().load_document_from_modify(test::make_text_pdf({{72, 700, 14, "Words"}})));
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

    // A click with the mouse, as the user gives it.
    void click(QWidget* w) {
        ASSERT_TRUE(w->isVisible());
        ASSERT_TRUE(w->isEnabled());
        QTest::mouseClick(w, Qt::LeftButton);
        QApplication::processEvents();
    }
    // A click on an object in the page view, just inside its left edge
    // (an outlined shape is found by its outline).
    void click_object(const std::string& id) {
        const std::optional<BBox> box =
            widget<Canvas>(*app_, "canvas")->bbox("annot_" + QString::fromStdString(id));
        ASSERT_TRUE(box.has_value());
        const QPoint at(int(box->x1 + 2 - widget<Canvas>(*app_, "canvas")->canvasx(0)),
                        int((box->y1 + box->y2) / 2 - widget<Canvas>(*app_, "canvas")->canvasy(0)));
        QTest::mouseClick(widget<Canvas>(*app_, "canvas")->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }
    // A key to whatever holds the keyboard focus now (the window when
    // nothing does), without moving the focus first.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : app_.get(), key, mods);
        QApplication::processEvents();
    }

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
    QWidget* canvas = widget<Canvas>(*app_, "canvas");
    ed().add_text_object();
    ASSERT_EQ(ed().annotations().size(), 1u);

    type(canvas, Qt::Key_Z);
    EXPECT_TRUE(ed().annotations().empty());
    type(canvas, Qt::Key_Y);
    EXPECT_EQ(ed().annotations().size(), 1u);
    // With Shift it is no shortcut.
    type(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ed().annotations().size(), 1u);

    ed().test_seam().selected_annot_ids() = {ed().annotations()[0].id};
    type(canvas, Qt::Key_C);
    EXPECT_EQ(ed().clipboard_annotations().size(), 1u);
    type(canvas, Qt::Key_V);
    EXPECT_EQ(ed().annotations().size(), 2u);
    EXPECT_EQ(ed().annotations()[1].x, ed().annotations()[0].x.value() + 15);

    type(canvas, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations().size(), 1u) << "the pasted copy was selected and is deleted";
}

TEST_F(KeysTest, TextFieldsKeepTheirKeysButPasteStillPastes) {
    load();
    ed().add_text_object();
    ed().test_seam().selected_annot_ids() = {ed().annotations()[0].id};
    ed().copy_annotations();
    QLineEdit* field = widget<QComboBox>(*app_, "page_combo")->lineEdit();
    ASSERT_NE(field, nullptr);

    type(field, Qt::Key_Z);
    EXPECT_EQ(ed().annotations().size(), 1u) << "Ctrl+Z belongs to the text field";
    type(field, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations().size(), 1u);
    type(field, Qt::Key_V);
    QTest::qWait(10);
    EXPECT_EQ(ed().annotations().size(), 2u) << "Ctrl+V pastes after the field's own handling";
}

TEST_F(KeysTest, SaveAndOpenShortcuts) {
    QWidget* canvas = widget<Canvas>(*app_, "canvas");
    type(canvas, Qt::Key_S);
    EXPECT_EQ(save_dialogs_, 0) << "no document: nothing happens";
    EXPECT_TRUE(infos_.isEmpty());

    load();
    type(canvas, Qt::Key_S);
    EXPECT_EQ(save_dialogs_, 1) << "an unnamed document asks where to save";

    const QString path = QDir(home_.path()).filePath("named.pdf");
    ed().test_seam().current_file_path() = path;
    // The save runs in the background (held here until released); the keys
    // are the save's meanwhile: neither a second save nor another document.
    auto release = std::make_shared<std::atomic<bool>>(false);
    ed().test_seam().set_save_checkpoint([release] {
        while (!release->load())
            QThread::msleep(1);
    });
    type(canvas, Qt::Key_S);
    EXPECT_TRUE(ed().is_saving());
    type(canvas, Qt::Key_O);
    type(canvas, Qt::Key_S);
    EXPECT_EQ(open_dialogs_, 0);
    EXPECT_EQ(save_dialogs_, 1);
    release->store(true);
    ASSERT_TRUE(test::process_until([&] { return !ed().is_saving(); }));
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
    ed().test_seam().selected_annot_ids() = {ed().annotations()[0].id};
    app_->open_settings();
    QWidget* settings = widget<QWidget>(*app_, "settings_window");
    ASSERT_NE(settings, nullptr);
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QWidget* button = settings->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);

    type(button, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations().size(), 1u) << "Delete is bound to the main window only";
    type(button, Qt::Key_Z);
    EXPECT_TRUE(ed().annotations().empty()) << "Ctrl+Z works from every window";
}

TEST_F(KeysTest, PanelButtonsThatDisableOrHideThemselvesLeaveTheShortcutsWorking) {
    load();
    // The user clicks into the page view, then works with the panel and
    // the floating toolbar only with the mouse.
    QTest::mouseClick(widget<Canvas>(*app_, "canvas")->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    click(widget<QPushButton>(*app_, "btn_toggle_prop"));
    click(widget<QPushButton>(*app_, "btn_toggle_shapes"));
    const auto keys_still_work = [this] {
        EXPECT_FALSE(app_->text_entry_has_focus())
            << "focus in " << (QApplication::focusWidget()
                                   ? QApplication::focusWidget()->metaObject()->className()
                                   : "nothing");
        // Typed keys do not edit the target page.
        press(Qt::Key_7, Qt::NoModifier);
        EXPECT_EQ(widget<QComboBox>(*app_, "page_combo")->currentText(), QString("1"));
    };

    click(widget<QPushButton>(*app_, "btn_add_text"));
    ASSERT_EQ(ed().annotations().size(), 1u);
    const std::string text_id = ed().annotations()[0].id;
    const auto font_size = [this] { return ed().annotations()[0].fontsize.value_or(-1); };

    // The toolbar's size "-" down to the limit and once more: every click
    // redraws and takes the toolbar down and up again.
    std::vector<int> sizes{font_size()};
    while (sizes.back() > 6) {
        click(widget<QPushButton>(*app_, "float_btn_size_minus"));
        sizes.push_back(font_size());
    }
    click(widget<QPushButton>(*app_, "float_btn_size_minus"));
    EXPECT_EQ(font_size(), 6);
    keys_still_work();
    press(Qt::Key_Z);
    EXPECT_EQ(font_size(), 6) << "the click at the limit is undone first";
    press(Qt::Key_Z);
    EXPECT_EQ(font_size(), sizes[sizes.size() - 2]);
    press(Qt::Key_Y);
    EXPECT_EQ(font_size(), 6);

    // A font chosen in the toolbar's field; the redraw takes the field away.
    click_object(text_id);
    const std::optional<std::string> font = ed().annotations()[0].font;
    widget<QComboBox>(*app_, "float_combo_font")->setFocus(Qt::MouseFocusReason);
    press(Qt::Key_Down, Qt::NoModifier);
    ASSERT_NE(ed().annotations()[0].font, font);
    EXPECT_EQ(QApplication::focusWidget(), widget<Canvas>(*app_, "canvas")) << "the focus goes back to the page view";
    keys_still_work();
    press(Qt::Key_Z);
    EXPECT_EQ(ed().annotations()[0].font, font);
    press(Qt::Key_C);
    EXPECT_TRUE(ed().clipboard_annotations().empty()) << "undo emptied the selection";

    // Stacking with a second object.
    click(widget<QPushButton>(*app_, "btn_add_rect"));
    ASSERT_EQ(ed().annotations().size(), 2u);
    const std::string rect_id = ed().annotations()[1].id;
    press(Qt::Key_C);
    EXPECT_EQ(ed().clipboard_annotations().size(), 1u);
    click(widget<QPushButton>(*app_, "btn_send_back"));
    ASSERT_EQ(ed().annotations()[0].id, rect_id);
    keys_still_work();
    press(Qt::Key_Z);
    EXPECT_EQ(ed().annotations()[1].id, rect_id);

    // "Supprimer" disables itself; Ctrl+Z brings the object back, and the
    // Delete key works after it.
    click_object(rect_id);
    ASSERT_EQ(ed().selected_annot_ids(), Selection{rect_id});
    click(widget<QPushButton>(*app_, "btn_delete_obj"));
    ASSERT_EQ(ed().annotations().size(), 1u);
    EXPECT_FALSE(widget<QPushButton>(*app_, "btn_delete_obj")->isEnabled());
    keys_still_work();
    press(Qt::Key_Z);
    ASSERT_EQ(ed().annotations().size(), 2u);
    EXPECT_EQ(ed().annotations()[1].id, rect_id);
    click_object(rect_id);
    press(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ed().annotations().size(), 1u);
    press(Qt::Key_V);
    EXPECT_EQ(ed().annotations().size(), 2u);
}

TEST_F(KeysTest, PanelButtonsAndTicksTakeNoKeyboardFocus) {
    QStringList focusable;
    for (QWidget* root : {static_cast<QWidget*>(widget<QFrame>(*app_, "sidebar")),
                          static_cast<QWidget*>(widget<QFrame>(*app_, "floating_toolbar"))}) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->focusPolicy() != Qt::NoFocus)
                focusable << b->text();
    }
    if (widget<QPushButton>(*app_, "btn_settings")->focusPolicy() != Qt::NoFocus)
        focusable << widget<QPushButton>(*app_, "btn_settings")->text();
    EXPECT_TRUE(focusable.isEmpty()) << focusable.join(", ").toStdString();
}

}  // namespace
