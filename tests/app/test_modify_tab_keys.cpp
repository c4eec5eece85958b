// Ctrl+Z and Ctrl+Y in the main window: on the Modify tab they undo and redo
// the tab's steps and leave the Editor's history alone; on the Editor tab,
// the Editor's.
#include "app/editor_app.h"
#include "assembly/modify_tab.h"
#include "assembly/thumbnail_grid.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using korvane::testing::widget;

namespace korvane {
namespace {

TEST(ModifyTabKeys, UndoAndRedoKeysActOnTheTabShown) {
    korvane::testing::TempHome home;
    ASSERT_TRUE(home.isValid());
    auto app = std::make_unique<EditorApp>();
    app->dialog_script.close_question = [] { return int(QMessageBox::No); };
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    Editor& ed = app->editor();
    ASSERT_TRUE(ed.load_document_from_modify(test::make_text_pdf({{72, 700, 14, "Words"}})));
    ed.add_text_object();
    ASSERT_TRUE(ed.history().can_undo());

    auto* tabs = widget<QTabWidget>(*app, "tabview");
    const auto click_tab = [&](const char* name) {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->tabRect(tabs->indexOf(widget<QWidget>(*app, name))).center());
    };
    const auto type = [&](QWidget* w, Qt::Key key) {
        w->setFocus();
        QApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, Qt::ControlModifier);
        QApplication::processEvents();
    };

    click_tab("tab_merge");
    auto* tab = widget<ModifyTab>(*app, "merge_tab");
    ASSERT_EQ(app->modify_tab_shown(), tab);
    ASSERT_EQ(tab->sources.size(), 1u);
    tab->content_frame->press_card(0);
    ASSERT_EQ(tab->sources[0].pages_to_keep.size(), 0u);
    const std::size_t editor_steps = ed.history().undo_stack().size();

    type(tab->content_frame, Qt::Key_Z);
    EXPECT_EQ(tab->sources[0].pages_to_keep, std::set<int>{0}) << "the drop is undone";
    EXPECT_EQ(ed.history().undo_stack().size(), editor_steps) << "the Editor's history is left alone";
    type(tab->listbox, Qt::Key_Y);
    EXPECT_TRUE(tab->sources[0].pages_to_keep.empty()) << "redone, the focus elsewhere in the tab";
    type(tab->btn_add, Qt::Key_Z);
    EXPECT_EQ(tab->sources[0].pages_to_keep, std::set<int>{0});
    EXPECT_EQ(ed.history().undo_stack().size(), editor_steps);

    // Back on the Editor tab (its document replaced by the kept page), the
    // keys are the Editor's again: its new text object goes.
    click_tab("tab_edit");
    ASSERT_EQ(app->modify_tab_shown(), nullptr);
    ed.add_text_object();
    ASSERT_EQ(ed.annotations().size(), 1u);
    type(widget<QWidget>(*app, "canvas"), Qt::Key_Z);
    EXPECT_TRUE(ed.annotations().empty());
    EXPECT_EQ(tab->sources[0].pages_to_keep, std::set<int>{0}) << "the tab's list is left alone";
}

}  // namespace
}  // namespace korvane
