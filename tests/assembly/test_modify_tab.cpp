// The Modify tab on the offscreen platform: the list commands, the grid with
// its headings, labels and drop buttons (clicked and typed), lazy thumbnails,
// merging and the hand-off from the Editor. HOME is a temporary folder.
#include "assembly/modify_tab.h"
#include "assembly/thumbnail_grid.h"
#include "assembly_fixtures.h"
#include "modify_tab_fixture.h"
#include "editor/editor_document.h"
#include "resources/preferences.h"
#include "resources/recent_files.h"
#include "resources/translations.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvane {
namespace {

using test::page_texts;

// One message box as the tab asked for it. The handlers set in SetUp append these in call order,
// so index i of errors_ belongs to the i-th box raised.
struct Box {
    QString title, message;
};

// Drives a real tab inside a host window through inherited helpers. Dialogs go through
// dialog_script, so nothing blocks waiting for a user: the handlers record what would have been
// shown and the tests compare the records afterwards.
class ModifyTabTest : public test::ModifyTabFixture {
protected:
    void SetUp() override {
        make_tab({1200, 800});
        // A fatal assertion inside make_tab ends that helper alone. Checking here stops SetUp
        // before it uses a tab_ that may not have been built.
        ASSERT_FALSE(HasFatalFailure());
        // The handler reads destination_ when the dialog is asked for, not when it is installed,
        // so a test can change the answer between two merges. An empty destination_ plays the part
        // of a cancelled dialog.
        tab_->dialog_script.save_pdf = [this] {
            ++save_dialogs_;
            return destination_;
        };
        tab_->dialog_script.on_error = [this](const QString& t, const QString& m) { errors_.push_back({t, m}); };
        // Details are kept apart from the boxes, so a test that pairs errors_[i] with details_[i]
        // has to check both sizes first.
        tab_->dialog_script.on_error_details = [this](const QString& d) { details_.push_back(d); };
        tab_->dialog_script.on_warning = [this](const QString& t, const QString& m) {
            warnings_.push_back({t, m});
        };
        tab_->dialog_script.on_info = [this](const QString& t, const QString& m) { infos_.push_back({t, m}); };
        show_host();
    }

    // Reads the texts from the computed layout rather than from pixels, in card order across the
    // sources. Pages that were dropped have no card and so leave no label here.
    QStringList labels() {
        QStringList out;
        for (const GridCard& c : grid().grid().cards)
            out << c.label_text;
        return out;
    }
    // The argument is an index among the cards now laid out, not a page number. With A and B of
    // two pages, card 2 is B's first page, and it becomes card 1 once a page of A is dropped.
    void click_drop_button(int card) {
        // Scrolling comes first because the button's rectangle is asked for in viewport
        // coordinates. Taken before the scroll, its centre could lie outside the viewport and the
        // click would miss.
        grid().scroll_to_card(card);
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().button_in_viewport(card).center());
    }

    // Starts out null, so a test that merges without setting it behaves as if the save dialog had
    // been cancelled.
    QString destination_;
    int save_dialogs_ = 0;
    std::vector<Box> errors_, warnings_, infos_;
    std::vector<QString> details_;
};

const char* const kPlaceholderFr =
    "+ Ajouter PDF\n\nSupprimer des pages\n\n→ Ajoutez des PDF puis supprimez les pages inutiles avec ✕.";

// Checks the French texts and both ways into the empty state: a tab just built, and one emptied
// with the clear button after holding a file.
TEST_F(ModifyTabTest, BuildsItsColumnAndShowsThePlaceholderWhenEmpty) {
    EXPECT_EQ(tab_->lbl_title->text(), QString("📄 MODIFIER"));
    EXPECT_EQ(tab_->btn_add->text(), QString("+ Ajouter PDF"));
    EXPECT_EQ(tab_->btn_remove->text(), QString("- Retirer"));
    EXPECT_EQ(tab_->btn_clear->text(), QString("Tout effacer"));
    EXPECT_EQ(tab_->btn_merge->text(), QString("FUSIONNER"));
    // In this mode a plain click toggles a row without touching the others. The removal test
    // relies on it to select two rows without a modifier key.
    EXPECT_EQ(tab_->listbox->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_TRUE(grid().showing_placeholder());
    EXPECT_EQ(grid().placeholder_label()->text(), QString::fromUtf8(kPlaceholderFr));

    add({test::write_tagged_pdf(dir_.path(), "A", 2)});
    EXPECT_FALSE(grid().showing_placeholder());
    QTest::mouseClick(tab_->btn_clear, Qt::LeftButton);
    // Clearing has to empty three things together: the entries, the list rows and the grid. An
    // entry left behind would put rows and entries out of step.
    EXPECT_TRUE(tab_->sources.empty());
    EXPECT_EQ(tab_->listbox->count(), 0);
    EXPECT_TRUE(grid().showing_placeholder());
    EXPECT_EQ(grid().placeholder_label()->text(), QString::fromUtf8(kPlaceholderFr));
}

TEST_F(ModifyTabTest, AddedFilesShowAHeadingAndNumberedCardsWithTheirThumbnails) {
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 3);
    const QString b = test::write_tagged_pdf(dir_.path(), "B", 7);
    // Wide enough for the five columns.
    host_->resize(1700, 800);
    // Runs the event loop so that the resize reaches the grid before the files are added and the
    // column count is read.
    QTest::qWait(10);
    add({a, b});
    EXPECT_EQ(grid().grid().columns, 5);
    EXPECT_EQ(rows(), (QStringList{"A.pdf", "B.pdf"}));
    ASSERT_EQ(tab_->sources.size(), 2u);
    EXPECT_EQ(tab_->sources[0].path, a);
    // A new entry starts with all its pages kept, hence seven for B.
    EXPECT_EQ(tab_->sources[1].pages_to_keep.size(), 7u);
    EXPECT_EQ(headings(), (QStringList{"A.pdf (3/3)", "B.pdf (7/7)"}));
    EXPECT_EQ(labels(), (QStringList{"1/3", "2/3", "3/3", "1/7", "2/7", "3/7", "4/7", "5/7", "6/7", "7/7"}));
    // Index 8 is B's sixth page, since A's three cards take 0 to 2. Row 4 is reached because
    // headings count as rows: A's heading 0, A's cards 1, B's heading 2, B's first five cards 3,
    // the sixth 4.
    EXPECT_EQ(grid().grid().cards[8].row, 4) << "B's sixth page opens its second row";
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()), dir_.path());

    // The thumbnails arrive and are painted: a page is white where the card is dark.
    ASSERT_TRUE(wait_thumbnails());
    // A finished thumbnail still has to be painted, so the loop runs a little longer before the
    // viewport is grabbed.
    QTest::qWait(20);
    const QImage shot = grid().viewport()->grab().toImage();
    // The card's rectangle is applied to the grabbed image without an offset, which holds because
    // the grid has not been scrolled.
    const QRect thumb = grid().grid().cards[0].thumb;
    // The two samples sit three pixels either side of the thumbnail's left edge, at the same
    // height. Together they show that the page is drawn, and drawn in its place.
    EXPECT_TRUE(test::is_colour(shot.pixel(thumb.left() + 3, thumb.top() + 3), Qt::white, 10));
    EXPECT_FALSE(test::is_colour(shot.pixel(thumb.left() - 3, thumb.top() + 3), Qt::white, 60));
}

// Sends one batch with two good files around six bad ones. A failure must neither stop the files
// after it nor undo those before it.
TEST_F(ModifyTabTest, FilesThatCannotBeOpenedEachGetAnErrorBoxAndTheOthersAreStillAdded) {
    struct Bad {
        const char* file;
        std::function<QByteArray()> bytes;  // empty function: nothing written
        const char* reason;
    };
    QDir(dir_.path()).mkpath("bad");
    QDir(dir_.path()).mkpath("good");
    // Makes a folder whose name ends in .pdf, so the last case meets a path that exists but cannot
    // be read as a file.
    QDir(dir_.path()).mkpath("bad/folder.pdf");
    const Bad bad[] = {
        {"not_a_pdf.pdf", [] { return test::make_not_a_pdf(); }, ""},
        {"truncated.pdf", [] { return test::make_truncated_pdf(); }, ""},
        {"locked.pdf",
         [this] { return test::make_encrypted_pdf(test::make_tagged_pdf("X", 1), dir_.path()); },
         "password"},
        {"zero.pdf", [] { return test::make_zero_page_pdf(); }, "no pages"},
        {"absent.pdf", {}, "absent.pdf"},
        {"folder.pdf", {}, "directory"},
    };
    QStringList chosen;
    // The good files live in another folder than the bad ones, which lets the last check tell
    // whose folder was remembered.
    const QString good1 = test::write_tagged_pdf(dir_.filePath("good"), "G", 2);
    chosen << good1;
    for (const Bad& b : bad) {
        const QString path = QDir(dir_.filePath("bad")).filePath(b.file);
        // An empty std::function is false here. It marks the two cases with nothing to write: the
        // absent file and the folder created above.
        if (b.bytes) {
            const QByteArray bytes = b.bytes();
            // A builder that failed would give an empty file, which could be refused for a reason
            // other than the one under test.
            ASSERT_FALSE(bytes.isEmpty()) << b.file;
            ASSERT_TRUE(test::write_file(path, bytes));
        }
        chosen << path;
    }
    const QString good2 = test::write_tagged_pdf(dir_.filePath("good"), "H", 1);
    chosen << good2;
    add(chosen);

    // The sizes are asserted fatally because the loop below indexes both vectors with the
    // positions of the table.
    ASSERT_EQ(errors_.size(), std::size(bad));
    ASSERT_EQ(details_.size(), std::size(bad));
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE(bad[i].file);
        EXPECT_EQ(errors_[i].title, QString("Erreur"));
        EXPECT_TRUE(errors_[i].message.startsWith("Impossible d'ouvrir le PDF.\n")) << errors_[i].message.toStdString();
        // Boxes are expected in the order the files were chosen, so errors_[i] has to name the
        // file of bad[i].
        EXPECT_TRUE(errors_[i].message.contains(bad[i].file)) << "the box names the file that failed: "
                                                              << errors_[i].message.toStdString();
        EXPECT_TRUE(details_[i].contains(bad[i].reason)) << "the reason is kept under the details: "
                                                         << details_[i].toStdString();
    }
    EXPECT_EQ(rows(), (QStringList{"G.pdf", "H.pdf"}));
    EXPECT_EQ(headings(), (QStringList{"G.pdf (2/2)", "H.pdf (1/1)"}));
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()), dir_.filePath("good"))
        << "the folder of the files accepted";
}

// Duplicates are recognised against the entries already listed, and the first entry wins along
// with the changes made to it.
TEST_F(ModifyTabTest, AFileAlreadyListedIsPassedOverSilently) {
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 2);
    add({a});
    // Dropping page 0 leaves {1}. Had the second add replaced the entry, the set would be back to
    // {0, 1}, so this change is what makes the check below mean something.
    drop_page(tab_->sources, 0, 0);
    add({a, a});
    EXPECT_EQ(rows(), QStringList{"A.pdf"});
    EXPECT_EQ(tab_->sources[0].pages_to_keep, std::set<int>{1}) << "the entry listed is untouched";
    EXPECT_TRUE(errors_.empty());
}

// Drops pages by mouse and by keyboard, and compares the count of drawn thumbnails before and
// after to show that the existing images are reused.
TEST_F(ModifyTabTest, DropButtonsAnswerTheMouseAndTheKeyboardWithoutDrawingAgain) {
    add({test::write_tagged_pdf(dir_.path(), "A", 3), test::write_tagged_pdf(dir_.path(), "B", 2)});
    ASSERT_TRUE(wait_thumbnails());
    const int drawn = tab_->thumbnails_rendered();
    // Three pages of A and two of B.
    EXPECT_EQ(drawn, 5);

    // Card 1 is A's second page, so the kept set becomes {0, 2}. The labels then count kept pages:
    // the third page of the file reads 2/2.
    click_drop_button(1);
    EXPECT_EQ(tab_->sources[0].pages_to_keep, (std::set<int>{0, 2}));
    EXPECT_EQ(headings(), (QStringList{"A.pdf (2/3)", "B.pdf (2/2)"}));
    EXPECT_EQ(labels(), (QStringList{"1/2", "2/2", "1/2", "2/2"}));

    // Keyboard: the grid is one focus stop; arrows move, Space presses.
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Home);
    QTest::keyClick(&grid(), Qt::Key_Down);  // first card of B's row
    // The cards are now A1, A3, B1, B2. Home goes to card 0, and Down goes to the card below it,
    // B1 at index 2, not to the next card in sequence.
    EXPECT_EQ(grid().current_card(), 2);
    QTest::keyClick(&grid(), Qt::Key_Right);
    QTest::keyClick(&grid(), Qt::Key_Space);
    // Right moved to B2 and Space dropped it, leaving page 0.
    EXPECT_EQ(tab_->sources[1].pages_to_keep, std::set<int>{0});
    QTest::keyClick(&grid(), Qt::Key_Up);
    QTest::keyClick(&grid(), Qt::Key_Delete);
    // With B2 gone the current card is B1, so Up reaches A1 and Delete drops it. Page 2 is what
    // remains of A.
    EXPECT_EQ(tab_->sources[0].pages_to_keep, std::set<int>{2});
    EXPECT_EQ(headings(), (QStringList{"A.pdf (1/3)", "B.pdf (1/2)"}));

    // Waiting again gives a needless redraw time to happen. Without it the count could match
    // simply because the drawing had not started.
    ASSERT_TRUE(wait_thumbnails());
    EXPECT_EQ(tab_->thumbnails_rendered(), drawn) << "a drop re-lays the grid; it draws nothing again";
}

// The group in the grid follows the kept pages, while the row in the list follows the entry.
// Dropping the last page removes the first and not the second.
TEST_F(ModifyTabTest, DroppingEveryPageHidesTheGroupButKeepsTheRow) {
    add({test::write_tagged_pdf(dir_.path(), "A", 2), test::write_tagged_pdf(dir_.path(), "B", 1)});
    click_drop_button(0);
    // The same index again, because the cards close up: once A1 is gone, A2 is card 0. After this
    // click card 0 is B1.
    click_drop_button(0);
    EXPECT_EQ(headings(), QStringList{"B.pdf (1/1)"});
    EXPECT_EQ(grid().grid().headings[0].rect.top(), 5) << "B is now the first group shown";
    EXPECT_EQ(rows(), (QStringList{"A.pdf", "B.pdf"}));
    click_drop_button(0);
    EXPECT_TRUE(headings().isEmpty());
    // The placeholder depends on the list of sources, not on the number of cards, so a grid
    // without cards can still be without it.
    EXPECT_FALSE(grid().showing_placeholder()) << "the list is not empty";
}

// Rows and entries correspond by index, so both must lose the same positions.
TEST_F(ModifyTabTest, RemoveTakesOutTheSelectedRowsWithTheirEntries) {
    add({test::write_tagged_pdf(dir_.path(), "A", 1), test::write_tagged_pdf(dir_.path(), "B", 1),
         test::write_tagged_pdf(dir_.path(), "C", 1)});
    QTest::mouseClick(tab_->btn_remove, Qt::LeftButton);
    EXPECT_EQ(rows().size(), 3) << "nothing selected removes nothing";
    // Rows 0 and 2 leave a gap on purpose. If row 0 went first and index 2 were then used as it
    // stood, C, which had moved to index 1, would be missed.
    for (int row : {0, 2}) {
        const QRect r = tab_->listbox->visualItemRect(tab_->listbox->item(row));
        QTest::mouseClick(tab_->listbox->viewport(), Qt::LeftButton, {}, r.center());
    }
    QTest::mouseClick(tab_->btn_remove, Qt::LeftButton);
    EXPECT_EQ(rows(), QStringList{"B.pdf"});
    ASSERT_EQ(tab_->sources.size(), 1u);
    EXPECT_TRUE(tab_->sources[0].path->endsWith("B.pdf"));
    EXPECT_EQ(headings(), QStringList{"B.pdf (1/1)"});
}

// Changes the files behind the tab's back and refreshes by hand. What was learned earlier about a
// path must not outlive the file's content.
TEST_F(ModifyTabTest, ASourceDeletedOrChangedOnDiskIsShownAsItNowIs) {
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 3);
    const QString b = test::write_tagged_pdf(dir_.path(), "B", 2);
    add({a, b});
    ASSERT_TRUE(wait_thumbnails());
    ASSERT_TRUE(QFile::remove(a));
    tab_->_refresh_display();
    EXPECT_EQ(headings(), QStringList{"B.pdf (2/2)"});
    // The entry of a missing file stays listed, although its group is no longer shown.
    EXPECT_EQ(rows(), (QStringList{"A.pdf", "B.pdf"}));

    ASSERT_TRUE(test::write_file(b, "garbage now"));
    tab_->_refresh_display();
    EXPECT_TRUE(headings().isEmpty());

    // Put back with fewer pages: measured afresh, its thumbnails drawn anew.
    ASSERT_TRUE(test::write_file(b, test::make_tagged_pdf("B", 1)));
    // The count is taken before the refresh, since the refresh is what sets the new drawing going.
    const int drawn = tab_->thumbnails_rendered();
    tab_->_refresh_display();
    EXPECT_EQ(headings(), QStringList{"B.pdf (1/1)"});
    ASSERT_TRUE(wait_thumbnails());
    // The new B has one page, so exactly one more image is expected. Reusing the old thumbnail
    // would leave the count unchanged.
    EXPECT_EQ(tab_->thumbnails_rendered(), drawn + 1);
    EXPECT_TRUE(errors_.empty()) << "the grid passes over silently";
}

TEST_F(ModifyTabTest, AFileGoneBetweenLayoutAndDrawingIsPassedOverAtOnce) {
    // Four sources: the renderer keeps only the last three readings, so A's
    // thumbnails (first in view) need A read again.
    QStringList paths;
    for (const char* tag : {"A", "B", "C", "D"})
        paths << test::write_tagged_pdf(dir_.path(), tag, 1);
    add(paths);
    EXPECT_EQ(headings().size(), 4);
    // Before any slice runs, A goes: the renderer refuses it and the grid is
    // laid out again without it.
    ASSERT_TRUE(QFile::remove(paths[0]));
    // qWaitFor runs the event loop while it polls, which is what lets the renderer work. It gives
    // up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return headings().size() == 3; }, 5000));
    EXPECT_EQ(headings(), (QStringList{"B.pdf (1/1)", "C.pdf (1/1)", "D.pdf (1/1)"}));
    EXPECT_EQ(rows().size(), 4);
    EXPECT_TRUE(errors_.empty());
}

// Bounds the number of drawn thumbnails from below by the cards in view and from above by those
// within one more viewport height, then scrolls through the whole document to test the cache
// limit.
TEST_F(ModifyTabTest, OnlyCardsInAndNearViewAreDrawnAndTheCacheStaysBounded) {
    add({test::write_tagged_pdf(dir_.path(), "L", 400)});
    ASSERT_TRUE(wait_thumbnails());
    // cards_in_view gives a half-open range, first card and one past the last, so the difference
    // is a count. Its argument widens the view by that many pixels.
    const auto [v0, v1] = grid().cards_in_view(0);
    const auto [n0, n1] = grid().cards_in_view(grid().viewport()->height());
    EXPECT_GT(v1 - v0, 0);
    EXPECT_GE(tab_->thumbnails_rendered(), v1 - v0);
    EXPECT_LE(tab_->thumbnails_rendered(), n1 - n0);
    EXPECT_LT(tab_->thumbnails_rendered(), 100) << "400 pages, far from all drawn";

    // Scrolled to the end: the last cards get their thumbnails.
    grid().verticalScrollBar()->setValue(grid().verticalScrollBar()->maximum());
    ASSERT_TRUE(wait_thumbnails());
    const auto [e0, e1] = grid().cards_in_view(0);
    // One past the last index of 400 cards, which shows that the scroll really reached the end.
    EXPECT_EQ(e1, 400);
    for (int c = e0; c < e1; ++c) {
        const GridCard& card = grid().grid().cards[static_cast<std::size_t>(c)];
        // The cache key is made of the source's identity, the page and the scale. Leaving out any
        // one would let images of different content share an entry.
        EXPECT_TRUE(tab_->thumbnails().contains(
            {*source_identity(tab_->sources[0]), card.page, THUMBNAIL_SCALE}))
            << c;
    }
    // Every position in between, screen by screen: the cache keeps its bound.
    for (int y = 0; y <= grid().verticalScrollBar()->maximum(); y += grid().viewport()->height()) {
        // Each step is one viewport high and waits for its images, so the cards of every screen
        // are requested before the next move.
        grid().verticalScrollBar()->setValue(y);
        ASSERT_TRUE(wait_thumbnails());
    }
    // The limit is measured in bytes, not in images, and is checked after far more pages have been
    // drawn than one screen shows.
    EXPECT_LE(tab_->thumbnails().bytes(), tab_->thumbnails().max_bytes());
    EXPECT_GT(tab_->thumbnails_rendered(), 300);
}

// An image may be finished after its source has left the list. Such an image must be discarded, or
// it would take up cache space for nothing.
TEST_F(ModifyTabTest, ALateImageOfARemovedSourceLandsNowhere) {
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 2);
    add({a});
    // The identity is read before the list is cleared, because afterwards there is no entry to
    // ask.
    const QString identity = *source_identity(tab_->sources[0]);
    tab_->_clear();
    // Lets outstanding work finish, so that the signal sent below by hand is the one being tested.
    ASSERT_TRUE(wait_thumbnails());
    QImage late(172, 222, QImage::Format_RGB32);
    late.fill(Qt::red);
    // Emits the renderer's own signal, so the late image takes the path of a real one without
    // depending on timing.
    emit tab_->renderer().rendered(identity, 0, THUMBNAIL_SCALE, late);
    EXPECT_FALSE(tab_->thumbnails().contains({identity, 0, THUMBNAIL_SCALE}));
    EXPECT_TRUE(grid().showing_placeholder());
}

// Uses a document from the Editor because its name is a translated text. A file's name would read
// the same in both languages and show no difference.
TEST_F(ModifyTabTest, LanguageChangeRelabelsTheTabButNotTheRows) {
    EditorDocument doc = EditorDocument::from_bytes(test::make_tagged_pdf("E", 2));
    tab_->load_document_from_edit(doc.content());
    EXPECT_EQ(rows(), QStringList{"Document éditeur"});
    lang_ = "en";
    // Changing lang_ alone does nothing to widgets that already exist; this call applies it.
    tab_->update_language();
    EXPECT_EQ(tab_->lbl_title->text(), QString("📄 MODIFY"));
    EXPECT_EQ(tab_->btn_add->text(), QString("+ Add PDF"));
    EXPECT_EQ(tab_->btn_remove->text(), QString("- Remove"));
    EXPECT_EQ(tab_->btn_clear->text(), QString("Clear all"));
    EXPECT_EQ(tab_->btn_merge->text(), QString("MERGE"));
    // Headings are made again from the entries and take the new language, whereas a row keeps the
    // text it was given when added.
    EXPECT_EQ(headings(), QStringList{"Document from editor (2/2)"});
    EXPECT_EQ(rows(), QStringList{"Document éditeur"}) << "rows keep their texts";
    tab_->_clear();
    EXPECT_EQ(grid().placeholder_label()->text(),
              QString::fromUtf8("+ Add PDF\n\nDelete pages\n\n→ Add PDFs then remove unwanted pages with ✕."));
}

// Takes the merge button through its outcomes in order: empty list, cancelled dialog, success,
// missing source, and no page kept. The recorded boxes accumulate, so the expected sizes depend on
// this order.
TEST_F(ModifyTabTest, MergeAsksWarnsAndReports) {
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 3);
    const QString b = test::write_tagged_pdf(dir_.path(), "B", 2);
    QDir(dir_.path()).mkpath("out");
    const QString target = QDir(dir_.filePath("out")).filePath("merged.pdf");

    // Empty list: nothing at all.
    QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
    EXPECT_EQ(save_dialogs_, 0);
    EXPECT_TRUE(warnings_.empty());

    add({a, b});
    // Overwrites the folder stored by the add with a marker, so the next check can tell whether
    // the merge wrote anything.
    prefs::save_preferences({{"last_directory", "/before"}});
    // Cancelled dialog: nothing stored, nothing written.
    destination_.clear();
    QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
    EXPECT_EQ(save_dialogs_, 1);
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()), QString("/before"));

    // Drops A1, which is why the merged text starts at A2.
    click_drop_button(0);
    destination_ = target;
    QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
    ASSERT_EQ(infos_.size(), 1u);
    EXPECT_EQ(infos_[0].title, QString("Succès"));
    EXPECT_EQ(infos_[0].message, QString("Fusion réussie !"));
    EXPECT_TRUE(test::qpdf_clean(target));
    EXPECT_EQ(page_texts(target), (QStringList{"A2", "A3", "B1", "B2"}));
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()), dir_.filePath("out"));
    EXPECT_EQ(rows(), (QStringList{"A.pdf", "B.pdf"})) << "the merge changes no entry";
    ASSERT_FALSE(prefs::load_recent_files().isEmpty());
    EXPECT_EQ(prefs::load_recent_files().first(), target) << "the merged file heads the recent files";

    // A source gone: the error box, the destination untouched, its folder remembered.
    prefs::save_preferences({{"last_directory", "/before"}});
    // The bytes of the successful merge are kept for comparison: the failing merge aims at the
    // same file and must leave it identical.
    const QByteArray merged = test::read_file(target);
    ASSERT_TRUE(QFile::remove(b));
    QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].title, QString("Erreur"));
    EXPECT_TRUE(errors_[0].message.startsWith("Échec de la fusion.\n")) << errors_[0].message.toStdString();
    EXPECT_TRUE(errors_[0].message.contains("B.pdf"));
    EXPECT_EQ(test::read_file(target), merged);
    // The marker was set again before this merge, so finding the out folder here shows that a
    // failed merge stores it too.
    EXPECT_EQ(prefs::get_last_directory(prefs::load_preferences()), dir_.filePath("out"));

    // Nothing kept: the warning, and no dialog.
    tab_->_clear();
    // Adding A after the clear gives a fresh entry with its three pages, not the one with a page
    // dropped earlier. Hence three clicks below.
    add({a});
    for (int i = 0; i < 3; ++i)
        click_drop_button(0);
    // Taken just before the click, so equality afterwards shows that the warning came instead of
    // the save dialog.
    const int dialogs = save_dialogs_;
    QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].title, QString("Erreur"));
    EXPECT_EQ(warnings_[0].message, QString("Aucune page à fusionner."));
    EXPECT_EQ(save_dialogs_, dialogs);
}

// A document handed over from the Editor replaces the list, while an absent one must leave it
// alone.
TEST_F(ModifyTabTest, TheEditorsDocumentReplacesTheWholeList) {
    add({test::write_tagged_pdf(dir_.path(), "A", 2)});
    tab_->load_document_from_edit(QByteArray());
    // A null byte array and the content of a document that was never opened are two forms of
    // having no document, and both are tried.
    EditorDocument closed;
    tab_->load_document_from_edit(closed.content());
    EXPECT_EQ(rows(), QStringList{"A.pdf"}) << "no document: nothing happens";

    EditorDocument doc = EditorDocument::from_bytes(test::make_tagged_pdf("E", 3));
    tab_->load_document_from_edit(doc.content());
    EXPECT_EQ(rows(), QStringList{"Document éditeur"});
    ASSERT_EQ(tab_->sources.size(), 1u);
    const SourceEntry& e = tab_->sources[0];
    EXPECT_TRUE(e.from_edit);
    // Without a path the entry depends on its bytes alone, so nothing on disk can alter or remove
    // it.
    EXPECT_FALSE(e.path);
    EXPECT_EQ(e.pages_to_keep, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(headings(), QStringList{"Document éditeur (3/3)"});
    EXPECT_TRUE(doc.is_open()) << "the Editor keeps its document";

    // Merged from memory alone.
    const QString target = dir_.filePath("from_editor.pdf");
    destination_ = target;
    QTest::mouseClick(tab_->btn_merge, Qt::LeftButton);
    EXPECT_EQ(page_texts(target), (QStringList{"E1", "E2", "E3"}));
}

// An absent result stands for both nothing to assemble and a failed assembly. The caller cannot
// tell them apart, and no error box is raised.
TEST_F(ModifyTabTest, TheAssembledDocumentIsAbsentWhenThereIsNothingOrItFails) {
    EXPECT_FALSE(tab_->get_filtered_document());
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 3);
    add({a});
    click_drop_button(0);
    std::optional<AssembledDocument> assembled = tab_->get_filtered_document();
    ASSERT_TRUE(assembled);
    EXPECT_EQ(assembled->document.page_count(), 2);
    // The first result came from a readable file. Removing it now makes the next call fail, which
    // shows that the source is needed again.
    ASSERT_TRUE(QFile::remove(a));
    EXPECT_FALSE(tab_->get_filtered_document());
    EXPECT_TRUE(errors_.empty()) << "silently";
}

// Sweeps the host from wide to narrow. The widths are those of the whole window, of which the grid
// gets a part.
TEST_F(ModifyTabTest, TheGridTakesTheColumnsItsWidthHoldsWithoutScrollingSideways) {
    const QString b = test::write_tagged_pdf(dir_.path(), "B", 7);
    struct Case {
        int host_width;
        int columns;
    } const cases[] = {{1700, 5}, {1300, 4}, {1000, 2}, {700, 1}};
    // Seven pages are more than the five columns of the widest case, so the cards wrap at each
    // width.
    add({b});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_width);
        host_->resize(c.host_width, 800);
        // The new column count is known once the resize event has been handled, so the loop runs
        // before the layout is read.
        QTest::qWait(10);
        const GridLayout& g = grid().grid();
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_LE(g.size.width(), grid().viewport()->width());
        EXPECT_FALSE(grid().horizontalScrollBar()->isVisible());
        for (const GridCard& card : g.cards)
            EXPECT_LT(card.column, c.columns);
    }
}

// A name of 120 letters must not widen anything. The list elides it, the heading is cut to the
// view, and the full path stays available in both tooltips.
TEST_F(ModifyTabTest, ALongFileNameIsCutInTheMiddleWithTheFullPathAsTooltip) {
    const QString a = test::write_tagged_pdf(dir_.path(), std::string(120, 'n'), 1);
    add({a});
    const QListWidgetItem* row = tab_->listbox->item(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->toolTip(), QDir::toNativeSeparators(QFileInfo(a).absoluteFilePath()));
    EXPECT_EQ(tab_->listbox->textElideMode(), Qt::ElideMiddle);
    ASSERT_EQ(grid().grid().headings.size(), 1u);
    const GridHeading& heading = grid().grid().headings[0];
    EXPECT_EQ(heading.tooltip, QDir::toNativeSeparators(QFileInfo(a).absoluteFilePath()));
    EXPECT_LE(heading.rect.right(), grid().viewport()->width()) << "the heading is cut to the view";
    EXPECT_FALSE(grid().horizontalScrollBar()->isVisible());
}

// The layout works in logical pixels, so a higher ratio changes the resolution of the images and
// not the rectangles they fill.
TEST_F(ModifyTabTest, AtAPixelRatioOfTwoThumbnailsHaveTwiceThePixelsInTheSamePlaces) {
    const QString a = test::write_tagged_pdf(dir_.path(), "A", 2);
    add({a});
    ASSERT_TRUE(wait_thumbnails());
    ASSERT_FALSE(grid().grid().cards.empty());
    const QRect place = grid().grid().cards[0].thumb;
    const QImage at_one = tab_->card_thumbnail(0);
    ASSERT_FALSE(at_one.isNull());
    // At a ratio of one, image and rectangle match pixel for pixel. This is the baseline for the
    // doubled size below.
    EXPECT_EQ(at_one.size(), place.size());

    tab_->set_device_pixel_ratio(2.0);
    ASSERT_TRUE(wait_thumbnails());
    QTest::qWait(10);
    const QImage at_two = tab_->card_thumbnail(0);
    ASSERT_FALSE(at_two.isNull());
    EXPECT_EQ(at_two.devicePixelRatio(), 2.0);
    // One pixel of slack allows for rounding when the page is scaled. A rectangle 170 wide would
    // accept 339 to 341.
    EXPECT_NEAR(at_two.width(), 2 * place.width(), 1);
    EXPECT_NEAR(at_two.height(), 2 * place.height(), 1);
    EXPECT_EQ(grid().grid().cards[0].thumb, place) << "the grid does not move";
}

}  // namespace
}  // namespace korvane
