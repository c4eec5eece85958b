// The Modify tab's steps beyond dropping: moving and turning pages (keys,
// menu, drag), selecting several cards, undo and redo of every step, and
// what assistive technology reads of the grid. Offscreen; HOME is a
// temporary folder.
#include "assembly/modify_tab.h"
#include "assembly/thumbnail_grid.h"
#include "assembly_fixtures.h"
#include "modify_tab_fixture.h"
#include "resources/translations.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace korvane {
namespace {

using test::page_texts;

// Each test starts with an empty tab and two files on disk, alpha with 3 pages and beta with 2,
// which it adds itself. Errors and warnings both end up in errors_, so an empty list there means
// neither was reported.
class ModifyStepsTest : public test::ModifyTabFixture {
protected:
    void SetUp() override {
        make_tab({1500, 900});
        // A fatal assertion inside make_tab() only leaves that function, so SetUp has to look for
        // it before using tab_.
        ASSERT_FALSE(HasFatalFailure());
        // destination_ is read when the tab asks for a path, not now, so a test can choose the
        // file just before it merges.
        tab_->dialog_script.save_pdf = [this] { return destination_; };
        tab_->dialog_script.on_error = [this](const QString&, const QString& m) { errors_ << m; };
        tab_->dialog_script.on_warning = [this](const QString&, const QString& m) { errors_ << m; };
        tab_->dialog_script.on_info = [](const QString&, const QString&) {};
        show_host();
        alpha_ = test::write_tagged_pdf(dir_.path(), "alpha", 3);
        beta_ = test::write_tagged_pdf(dir_.path(), "beta", 2);
    }

    void add_both() { add({alpha_, beta_}); }
    // The cards as "<tag><page>[@turn]", in the order shown.
    QStringList cards() {
        // Read from the cards the grid laid out, not from page_order, so a page that is listed but
        // not shown is missing here. Pages count from 0 inside and from 1 in the text: beta's page
        // 0 turned right once gives "b1@90". An entry without a path gets the tag "e".
        QStringList out;
        for (const GridCard& c : grid().grid().cards) {
            const SourceEntry& entry = tab_->sources[static_cast<std::size_t>(c.source)];
            const QString tag = entry.path ? QFileInfo(*entry.path).fileName().left(1) : QString("e");
            QString text = QString("%1%2").arg(tag).arg(c.page + 1);
            if (c.turn)
                text += QString("@%1").arg(c.turn);
            out << text;
        }
        return out;
    }
    // Merges through the button and returns the text of each page written. The old file is removed
    // first, so a merge that writes nothing cannot pass on an earlier result. destination_ keeps
    // the path, for tests that go on to read the page rotations.
    QStringList merged() {
        destination_ = dir_.filePath("merged.pdf");
        QFile::remove(destination_);
        QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
        return page_texts(destination_);
    }
    // Frames are in the coordinates of the whole scrolled content, so the scroll offset is taken
    // off to get a point in the viewport. Scrolling must come before reading the offset. A point
    // holds only until the next scroll: a drag between two cards needs both in view at the same
    // scroll position.
    QPoint card_point(int card, double fx = 0.5, double fy = 0.3) {
        grid().scroll_to_card(card);
        const QRect frame = grid().grid().cards[static_cast<std::size_t>(card)].frame;
        const QPoint o(grid().horizontalScrollBar()->value(), grid().verticalScrollBar()->value());
        return QPoint(frame.left() + static_cast<int>(frame.width() * fx),
                      frame.top() + static_cast<int>(frame.height() * fy)) - o;
    }
    // Two moves, a short one that starts the drag and one that reaches the target. They are built
    // by hand to state that the left button is held, and sendEvent() delivers them at once, so the
    // whole drag is over before the event loop can turn.
    void drag(const QPoint& from, const QPoint& to) {
        QWidget* vp = grid().viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QMouseEvent move1(QEvent::MouseMove, QPointF(from + QPoint(12, 0)), vp->mapToGlobal(QPointF(from + QPoint(12, 0))),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move1);
        QMouseEvent move2(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(vp, &move2);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    }
    // The menu open now, and its action with this text triggered.
    void choose_in_menu(const QString& text) {
        // Works only with a menu that was opened without blocking, since the test has to return
        // from opening it to get here. The text must match the entry in the tab's current
        // language. The assertion leaves this helper alone; the calling test carries on.
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << "no menu open";
        for (QAction* a : menu->actions()) {
            if (a->text() == text) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
    }

    QStringList errors_;
    QString destination_, alpha_, beta_;
};

// Records what is shown after each step, then walks the history back and forth and compares with
// the records. A step that saved too little, or saved it too late, shows up as a difference in
// rows, headings or cards.
TEST_F(ModifyStepsTest, UndoAndRedoWalkBackAndForthThroughEveryStep) {
    struct Seen {
        QStringList rows, headings, cards;
    };
    const auto seen = [&] { return Seen{rows(), headings(), cards()}; };
    const auto expect_seen = [&](const Seen& s, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(rows(), s.rows);
        EXPECT_EQ(headings(), s.headings);
        EXPECT_EQ(cards(), s.cards);
        // Each place in the order has one card here because both files stay readable.
        EXPECT_EQ(tab_->page_order.size(), static_cast<std::size_t>(s.cards.size()));
    };
    // states[0] is the tab before any step, so after n steps there are n + 1 states and n steps to
    // undo.
    std::vector<Seen> states{seen()};
    const auto step = [&](const char* what, const std::function<void()>& run) {
        SCOPED_TRACE(what);
        run();
        states.push_back(seen());
        // Each action must add exactly one step, however many pages or rows it touches.
        EXPECT_EQ(tab_->history().undo_count(), states.size() - 1);
    };

    step("add two files", [&] { add_both(); });
    // The arguments are the entry's index and the page counted from 0, so this drops a2.
    step("drop a page", [&] { tab_->_remove_page(0, 1); });
    // Places count the cards as they now stand: with a2 gone they are a1, a3, b1, b2, so place 2
    // is b1.
    step("move beta's first page first", [&] { tab_->move_places_before({2}, 0); });
    step("turn it", [&] { tab_->turn_places_by({0}, 90); });
    // Row 0 of the list is still alpha, although its cards now come after b1: moving pages does
    // not reorder the rows.
    step("remove alpha's row", [&] {
        tab_->listbox->item(0)->setSelected(true);
        QTest::mouseClick(tab_->btn_remove, Qt::LeftButton);
    });
    step("clear all", [&] { QTest::mouseClick(tab_->btn_clear, Qt::LeftButton); });
    ASSERT_EQ(states.size(), 7u);
    EXPECT_EQ(states[1].cards, (QStringList{"a1", "a2", "a3", "b1", "b2"}));
    EXPECT_EQ(states[2].headings, (QStringList{"alpha.pdf (2/3)", "beta.pdf (2/2)"}));
    // Taking b1 to the front splits beta into two groups around alpha. Both headings say 2/2,
    // since they count the entry's kept pages and not the cards in the group.
    EXPECT_EQ(states[3].headings, (QStringList{"beta.pdf (2/2)", "alpha.pdf (2/3)", "beta.pdf (2/2)"}));
    EXPECT_EQ(states[4].cards, (QStringList{"b1@90", "a1", "a3", "b2"}));
    EXPECT_TRUE(states[6].rows.isEmpty());
    EXPECT_TRUE(grid().showing_placeholder());

    // The tab shows states[6] at this point, so the first undo must bring back states[5] and the
    // sixth the empty start.
    for (int i = 5; i >= 0; --i) {
        ASSERT_TRUE(tab_->undo());
        expect_seen(states[static_cast<std::size_t>(i)], "undo");
    }
    EXPECT_FALSE(tab_->undo()) << "nothing left to undo";
    expect_seen(states[0], "refused undo");
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(tab_->redo());
        expect_seen(states[i], "redo");
    }
    EXPECT_FALSE(tab_->redo());

    // A new step after undoing forgets what could have been redone.
    ASSERT_TRUE(tab_->undo());
    // Two undos lead from states[6] back to states[4], which is b1@90, a1, a3, b2. Place 1 is then
    // a1.
    ASSERT_TRUE(tab_->undo());
    tab_->turn_places_by({1}, 180);
    EXPECT_FALSE(tab_->redo());
    EXPECT_EQ(cards(), (QStringList{"b1@90", "a1@180", "a3", "b2"}));
}

// A step that changed nothing would make the user press undo once with no visible effect. Each
// call below is valid to make but leaves the list as it was, so the count must stay where
// add_both() left it.
TEST_F(ModifyStepsTest, StepsThatChangeNothingAreNoSteps) {
    add_both();
    const std::size_t steps = tab_->history().undo_count();
    tab_->move_places_before({1}, 1);       // onto itself
    // Place 2 is the card right after place 1, so putting place 1 before it leaves the order as it
    // is.
    tab_->move_places_before({1}, 2);       // just after itself
    // A full turn comes back to the same angle, so it counts as no change.
    tab_->turn_places_by({0}, 360);
    tab_->turn_places_by({9}, 90);          // no such place
    tab_->_remove_page(0, 7);               // no such page
    tab_->_remove();                        // no row selected
    add({alpha_});                          // already listed
    EXPECT_EQ(tab_->history().undo_count(), steps);
    EXPECT_EQ(cards(), (QStringList{"a1", "a2", "a3", "b1", "b2"}));
}

// Loading the editor's document replaces the whole list and cannot be undone. Both sides of the
// history are emptied, so no later undo can bring the former files back over it.
TEST_F(ModifyStepsTest, TheHandOffEmptiesTheHistory) {
    add_both();
    tab_->_remove_page(0, 0);
    ASSERT_GT(tab_->history().undo_count(), 0u);
    tab_->load_document_from_edit(test::make_tagged_pdf("E", 2));
    EXPECT_EQ(tab_->history().undo_count(), 0u);
    EXPECT_EQ(tab_->history().redo_count(), 0u);
    EXPECT_FALSE(tab_->undo());
    EXPECT_EQ(headings(), QStringList{"Document éditeur (2/2)"});
}

TEST_F(ModifyStepsTest, UndoAfterTheSourceFileWasDeletedPutsTheStepBackAndPassesTheGroupOver) {
    add_both();
    // Entry 1 is beta, which keeps only its page 1 after this. Undo has to give back the set {0,
    // 1} although the file can no longer be read.
    tab_->_remove_page(1, 0);
    ASSERT_TRUE(QFile::remove(beta_));
    ASSERT_TRUE(tab_->undo());
    EXPECT_EQ(tab_->sources[1].pages_to_keep, (std::set<int>{0, 1})) << "the step is undone in the list";
    EXPECT_EQ(rows(), (QStringList{"alpha.pdf", "beta.pdf"}));
    EXPECT_EQ(headings(), QStringList{"alpha.pdf (3/3)"}) << "the unreadable group is not shown";
    // A file that has vanished must not raise a message during undo; its group is just left out of
    // the grid.
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(ModifyStepsTest, KeyboardAloneMovesACardOfBetaBeforeAlphaAndTurnsIt) {
    add_both();
    // The turned thumbnail is read further down without another wait, so the images have to be
    // ready before the first key.
    ASSERT_TRUE(wait_thumbnails());
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_End);
    QTest::keyClick(&grid(), Qt::Key_Left);  // beta's first card
    ASSERT_EQ(grid().current_card(), 3);
    // Alt with a movement key carries the card along instead of only moving the focus. Alt+Home
    // takes it from place 3 to place 0.
    QTest::keyClick(&grid(), Qt::Key_Home, Qt::AltModifier);
    EXPECT_EQ(cards(), (QStringList{"b1", "a1", "a2", "a3", "b2"}));
    EXPECT_EQ(grid().current_card(), 0) << "the focus follows the card moved";
    EXPECT_EQ(headings(), (QStringList{"beta.pdf (2/2)", "alpha.pdf (3/3)", "beta.pdf (2/2)"}));
    // b2 stands alone in the last group and still reads 2/2, because b1 at the front is counted as
    // the first.
    EXPECT_EQ(grid().grid().cards[4].label_text, QString("2/2")) << "beta's cards count across its groups";

    QTest::keyClick(&grid(), Qt::Key_Menu);
    choose_in_menu("Tourner de 90° à droite");
    EXPECT_EQ(cards(), (QStringList{"b1@90", "a1", "a2", "a3", "b2"}));
    // Moved one place at a time too, and back.
    QTest::keyClick(&grid(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(cards(), (QStringList{"a1", "b1@90", "a2", "a3", "b2"}));
    QTest::keyClick(&grid(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(cards(), (QStringList{"b1@90", "a1", "a2", "a3", "b2"}));
    // The thumbnail shows turned: its box and its image are on their side.
    const GridCard& turned = grid().grid().cards[0];
    // The pages are upright, so a quarter turn must make both the box and the image wider than
    // they are tall. If only one of them turned, the picture would be stretched or cut.
    EXPECT_GT(turned.thumb.width(), turned.thumb.height());
    const QImage image = tab_->card_thumbnail(0);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), image.height());

    EXPECT_EQ(merged(), (QStringList{"beta1", "alpha1", "alpha2", "alpha3", "beta2"}));
    const std::vector<test::PageInfo> info = test::page_infos(destination_);
    ASSERT_EQ(info.size(), 5u);
    // The turn has to reach the saved file as the page's rotation, and only on the page that was
    // turned.
    EXPECT_EQ(info[0].rotation, 90);
    EXPECT_EQ(info[1].rotation, 0);
    // The page count is checked once more with qpdf, a reader outside the program.
    const test::ToolResult qpdf = test::run_tool("qpdf", {"--show-npages", destination_});
    EXPECT_EQ(QString::fromUtf8(qpdf.out).trimmed(), "5");
}

TEST_F(ModifyStepsTest, KeysReachEveryCardAcrossGroupsAndKeepTheFocusedOneInView) {
    // 3 cards and 40 more make 43, so the last one is card 42, far enough down that the grid has
    // to scroll.
    add({alpha_, test::write_tagged_pdf(dir_.path(), "long", 40)});
    const auto in_view = [&](int card) {
        const QRect frame = grid().grid().cards[static_cast<std::size_t>(card)].frame;
        const int top = grid().verticalScrollBar()->value();
        // The whole height of the card must be visible, not just a part of it. Frames do not move
        // with scrolling, so they are compared with the scroll bar's value.
        return frame.top() >= top && frame.bottom() < top + grid().viewport()->height();
    };
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Home);
    EXPECT_EQ(grid().current_card(), 0);
    QTest::keyClick(&grid(), Qt::Key_Down);
    EXPECT_EQ(grid().current_card(), 3) << "down from alpha's row to the next group's first row";
    QTest::keyClick(&grid(), Qt::Key_Left);
    EXPECT_EQ(grid().current_card(), 2) << "left from a group's first card to the previous group's last";
    QTest::keyClick(&grid(), Qt::Key_End);
    EXPECT_EQ(grid().current_card(), 42);
    EXPECT_GT(grid().verticalScrollBar()->value(), 0);
    EXPECT_TRUE(in_view(42));
    QTest::keyClick(&grid(), Qt::Key_PageUp);
    const int up = grid().current_card();
    // How far a page key jumps depends on the viewport's height, so only the direction is checked,
    // and that the card reached is in view.
    EXPECT_LT(up, 42);
    EXPECT_TRUE(in_view(up));
    QTest::keyClick(&grid(), Qt::Key_PageDown);
    EXPECT_GT(grid().current_card(), up);
    EXPECT_TRUE(in_view(grid().current_card()));
    QTest::keyClick(&grid(), Qt::Key_Home);
    EXPECT_EQ(grid().verticalScrollBar()->value(), 0);
    EXPECT_EQ(grid().selected_cards(), std::vector<int>{0}) << "a plain key selects the card it reaches";
    // Ctrl+arrows move the focus alone; Ctrl+Space adds the card reached.
    QTest::keyClick(&grid(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(&grid(), Qt::Key_Right, Qt::ControlModifier);
    // The focus went from card 0 over card 1 to card 2 without selecting. Adding card 2 leaves a
    // gap at 1, which shows that the arrows did not extend the selection.
    QTest::keyClick(&grid(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(grid().selected_cards(), (std::vector<int>{0, 2}));
    // Tab leaves the grid and comes back to it.
    EXPECT_EQ(grid().focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST_F(ModifyStepsTest, SelectedCardsAreDroppedAndTurnedAsOneStep) {
    add_both();
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Home);
    QTest::keyClick(&grid(), Qt::Key_Right);
    // The plain Right before this selected card 1 and made it the fixed end, so two Shift+Right
    // stretch the selection over 1, 2 and 3.
    QTest::keyClick(&grid(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&grid(), Qt::Key_Right, Qt::ShiftModifier);  // a2, a3, b1
    EXPECT_EQ(grid().selected_cards(), (std::vector<int>{1, 2, 3}));
    // Ctrl+click adds b2, Ctrl+click again on a3 takes it out.
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, card_point(4));
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, card_point(2));
    // From {1, 2, 3}, the first click adds 4 and the second takes 2 out.
    EXPECT_EQ(grid().selected_cards(), (std::vector<int>{1, 3, 4}));

    const std::size_t steps = tab_->history().undo_count();
    // Card 3 is part of the selection, so the menu acts on all three selected cards and not on
    // card 3 alone.
    grid().open_card_menu(3);
    choose_in_menu("Tourner de 180°");
    EXPECT_EQ(cards(), (QStringList{"a1", "a2@180", "a3", "b1@180", "b2@180"}));
    EXPECT_EQ(grid().selected_cards(), (std::vector<int>{1, 3, 4})) << "the selection stays on its pages";
    QTest::keyClick(&grid(), Qt::Key_Backspace);
    EXPECT_EQ(cards(), (QStringList{"a1", "a3"}));
    EXPECT_EQ(headings(), QStringList{"alpha.pdf (2/3)"});
    // One step for the turn and one for the drop, though each changed three pages. The single undo
    // below must therefore bring back all three, with their turns.
    EXPECT_EQ(tab_->history().undo_count(), steps + 2);
    ASSERT_TRUE(tab_->undo());
    EXPECT_EQ(cards(), (QStringList{"a1", "a2@180", "a3", "b1@180", "b2@180"}));

    // A shift+click selects from the last card clicked.
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, card_point(0));
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ShiftModifier, card_point(2));
    EXPECT_EQ(grid().selected_cards(), (std::vector<int>{0, 1, 2}));
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(cards(), (QStringList{"b1@180", "b2@180"}));
    EXPECT_EQ(merged(), (QStringList{"beta1", "beta2"}));
    EXPECT_EQ(test::page_infos(destination_)[0].rotation, 180);
}

TEST_F(ModifyStepsTest, DraggingMovesCardsAndABadDragChangesNothing) {
    add_both();
    ASSERT_TRUE(wait_thumbnails());
    // b1 onto the left half of a1: before it.
    drag(card_point(3), card_point(0, 0.2));
    EXPECT_EQ(cards(), (QStringList{"b1", "a1", "a2", "a3", "b2"}));
    // a1 onto the right half of a3: after it, within its group.
    drag(card_point(1), card_point(3, 0.8));
    EXPECT_EQ(cards(), (QStringList{"b1", "a2", "a3", "a1", "b2"}));
    const std::size_t steps = tab_->history().undo_count();
    // Adding the files and the two drags, one step each.
    EXPECT_EQ(steps, 3u);

    struct Case {
        const char* name;
        QPoint to;
    };
    const QPoint outside(grid().viewport()->width() + 40, 10);
    // These points are worked out once for the whole table. That holds because a refused drag
    // neither moves a card nor changes the layout.
    const Case bad[] = {
        {"onto itself", card_point(2, 0.3)},
        {"just after itself", card_point(2, 0.8)},
        {"outside the grid", outside},
        {"onto a heading, not a card", QPoint(grid().grid().headings[0].rect.left() + 2,
                                              grid().grid().headings[0].rect.center().y())},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        drag(card_point(2), c.to);
        EXPECT_EQ(cards(), (QStringList{"b1", "a2", "a3", "a1", "b2"}));
        EXPECT_EQ(tab_->history().undo_count(), steps);
    }
    EXPECT_TRUE(errors_.isEmpty());

    // A right click opens the menu of the card under the pointer.
    const QPoint at = card_point(0);
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, grid().viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid().viewport(), &right);
    choose_in_menu("Tourner de 90° à gauche");
    // Turns are kept as positive angles, so a quarter turn to the left from 0 reads 270 and not
    // -90.
    EXPECT_EQ(cards(), (QStringList{"b1@270", "a2", "a3", "a1", "b2"}));
}

TEST_F(ModifyStepsTest, AMenuLeftOpenWhileTheGridChangedDoesNothing) {
    add_both();
    grid().open_card_menu(3);  // beta's first page, place 3
    // Meanwhile the order changes under the menu: place 3 is now alpha's third page.
    tab_->move_places_before({3}, 0);
    ASSERT_EQ(cards(), (QStringList{"b1", "a1", "a2", "a3", "b2"}));
    choose_in_menu("Tourner de 180°");
    EXPECT_EQ(cards(), (QStringList{"b1", "a1", "a2", "a3", "b2"}));
    // Adding and moving are the only steps; the ignored choice adds none.
    EXPECT_EQ(tab_->history().undo_count(), 2u);
}

TEST_F(ModifyStepsTest, ADragEndingWhileThumbnailsAreStillDrawnChangesNothing) {
    add_both();
    // Thumbnails are drawn in slices on the event loop: none has run yet.
    ASSERT_FALSE(tab_->renderer().idle());
    drag(card_point(3), card_point(0, 0.2));
    EXPECT_EQ(cards(), (QStringList{"a1", "a2", "a3", "b1", "b2"}));
    ASSERT_TRUE(wait_thumbnails());
    // The same drag works once the drawing is done, so it was the unfinished drawing that stopped
    // the first one.
    drag(card_point(3), card_point(0, 0.2));
    EXPECT_EQ(cards(), (QStringList{"b1", "a1", "a2", "a3", "b2"}));
}

// Every child of the grid's interface, as "<role>:<name>".
QStringList accessible_children(QAccessibleInterface* grid) {
    QStringList out;
    for (int i = 0; i < grid->childCount(); ++i) {
        QAccessibleInterface* child = grid->child(i);
        if (!child) {
            out << "<null>";
            continue;
        }
        // Screen readers walk the tree in both directions, so each child must lead back to its own
        // index and to the grid. Every call of this helper checks that along the way.
        EXPECT_EQ(grid->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), grid);
        out << QString("%1:%2").arg(child->role() == QAccessible::Heading ? "heading" : "item",
                                    child->text(QAccessible::Name));
    }
    return out;
}

QAccessibleInterface* child_named(QAccessibleInterface* grid, const QString& name) {
    // Gives the first child whose name matches exactly, or null, so callers must check the result.
    for (int i = 0; i < grid->childCount(); ++i)
        if (QAccessibleInterface* c = grid->child(i); c && c->text(QAccessible::Name) == name)
            return c;
    return nullptr;
}

TEST_F(ModifyStepsTest, TheAccessibilityTreeAloneDropsAPageAndUndoBringsItBack) {
    add_both();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::List);
    EXPECT_EQ(accessible_children(iface),
              (QStringList{"heading:alpha.pdf (3/3)", "item:alpha.pdf, page 1 (1/3)", "item:alpha.pdf, page 2 (2/3)",
                           "item:alpha.pdf, page 3 (3/3)", "heading:beta.pdf (2/2)", "item:beta.pdf, page 1 (1/2)",
                           "item:beta.pdf, page 2 (2/2)"}));

    QAccessibleInterface* second = child_named(iface, "alpha.pdf, page 2 (2/3)");
    ASSERT_TRUE(second);
    QAccessibleActionInterface* actions = second->actionInterface();
    ASSERT_TRUE(actions);
    QString drop;
    // The action is looked up by the name a user would hear. It must turn out to be the press
    // action, the one assistive technology triggers by default; if no name matched, drop stays
    // empty and the assertion stops the test.
    for (const QString& name : actions->actionNames())
        if (actions->localizedActionName(name) == "Supprimer la page")
            drop = name;
    ASSERT_EQ(drop, QAccessibleActionInterface::pressAction());
    actions->doAction(drop);
    // Lets work queued by the removal run before the tree is read again.
    QCoreApplication::processEvents();

    // The page number and the position part ways here: alpha's third page is still called page 3
    // but is now 2 of 2. The heading counts differently, 2 kept out of the file's 3.
    EXPECT_EQ(accessible_children(iface),
              (QStringList{"heading:alpha.pdf (2/3)", "item:alpha.pdf, page 1 (1/2)", "item:alpha.pdf, page 3 (2/2)",
                           "heading:beta.pdf (2/2)", "item:beta.pdf, page 1 (1/2)", "item:beta.pdf, page 2 (2/2)"}));
    // Undo and redo are sent as keys to the grid, so it takes the focus first.
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QString("alpha.pdf (3/3)"));
    QTest::keyClick(&grid(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QString("alpha.pdf (2/3)"));
    QTest::keyClick(&grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QString("alpha.pdf (3/3)"));

    EXPECT_EQ(merged(), (QStringList{"alpha1", "alpha2", "alpha3", "beta1", "beta2"}));
}

TEST_F(ModifyStepsTest, AccessibleNamesFollowTheLanguageAndTheFocusIsAnnounced) {
    tab_->load_document_from_edit(test::make_tagged_pdf("E", 2));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid());
    ASSERT_TRUE(iface);
    // Child 0 is the heading, so the first card is child 1.
    QAccessibleInterface* card = iface->child(1);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text(QAccessible::Name), QString("Document éditeur, page 1 (1/2)"));
    lang_ = "en";
    tab_->update_language();
    // The card is asked for again after the language change instead of trusting the earlier
    // pointer.
    card = iface->child(1);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text(QAccessible::Name), QString("Document from editor, page 1 (1/2)"));
    EXPECT_EQ(card->actionInterface()->localizedActionName(QAccessibleActionInterface::pressAction()),
              QString("Remove page"));

    // What a screen reader is told as the focus and the selection move.
    QStringList events;
    grid().listen_to_accessibility_events([&](QAccessibleEvent& e) {
        const char* kind = e.type() == QAccessible::Focus             ? "focus"
                           : e.type() == QAccessible::SelectionAdd    ? "selected"
                           : e.type() == QAccessible::SelectionRemove ? "unselected"
                                                                      : nullptr;
        if (kind && e.accessibleInterface())
            events << QString("%1 %2").arg(kind, e.accessibleInterface()->text(QAccessible::Name));
    });
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Home);
    // Drops what setFocus() and Home announced, so the list holds only the two key presses that
    // follow.
    events.clear();
    QTest::keyClick(&grid(), Qt::Key_Right);
    QTest::keyClick(&grid(), Qt::Key_Left, Qt::ShiftModifier);
    // The listener writes to the local events list, so it has to be removed before this test
    // returns; the grid lives longer than the list.
    grid().listen_to_accessibility_events({});
    // The plain Right gives the first three: focus, selection and the old card let go. Shift+Left
    // adds page 1 while page 2 stays selected, so no "unselected" follows.
    EXPECT_EQ(events, (QStringList{"focus Document from editor, page 2 (2/2)",
                                   "selected Document from editor, page 2 (2/2)",
                                   "unselected Document from editor, page 1 (1/2)",
                                   "focus Document from editor, page 1 (1/2)",
                                   "selected Document from editor, page 1 (1/2)"}));
    QAccessibleInterface* focused = iface->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->state().focused);
    EXPECT_TRUE(focused->state().selected);
}

}  // namespace
}  // namespace korvane
