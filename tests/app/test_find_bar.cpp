// The find bar and its results pane in the real window: Ctrl+F, typing,
// the count, stepping, the inline error, censoring the checked results in
// one step and Escape.
#include "app/editor_app.h"
#include "canvas/canvas.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using korvane::testing::widget;

using namespace korvane;

namespace {

// Drives the find bar with synthetic key and mouse events on a live window, then reads the outcome
// from its widgets and from the editor. SetUp builds a new window for each test, and a test that
// needs something to search calls load() before opening the bar. Results arrive some time after
// typing, so tests pass through wait_count() before they step or censor. Members are destroyed in
// reverse order, so home_, declared before app_, outlives the window.
class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<EditorApp>();
        app_->dialog_script.close_question = [] { return int(QMessageBox::No); };
        app_->resize(1300, 900);
        app_->show();
        app_->activateWindow();
        // press() looks up the focus widget, and Qt reports none while no window of the
        // application is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    }

    void load() {
        test::FixturePage p0, p1;
        // Three matches in mixed case over two pages: typing "dupont" gives 3 only if case is
        // ignored and both pages are searched.
        p0.lines = {{72, 700, 14, "Maitre Dupont a signe"}, {72, 650, 14, "chez DUPONT"}};
        p1.lines = {{72, 700, 14, "Dupont encore"}};
        ASSERT_TRUE(app_->editor().load_document_from_modify(test::make_pdf({p0, p1})));
        QApplication::processEvents();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : app_.get(), key, mods);
        QApplication::processEvents();
    }

    // Waits (the debounce, then the worker) until the count reads `text`.
    bool wait_count(const QString& text, int timeout_ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (count()->text() != text) {
            if (t.elapsed() > timeout_ms)
                return false;
            // qWait keeps the event loop running, so timers fire and queued results reach the
            // label; a plain sleep would block them.
            QTest::qWait(20);
        }
        return true;
    }

    QWidget* bar() { return widget<QWidget>(*app_, "find_bar"); }
    QLineEdit* field() { return widget<QLineEdit>(*app_, "find_field"); }
    QLabel* count() { return widget<QLabel>(*app_, "lbl_find_count"); }

    korvane::testing::TempHome home_;
    std::unique_ptr<EditorApp> app_;
};

TEST_F(FindBarTest, CtrlFWithoutADocumentOpensNothing) {
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_FALSE(widget<QPushButton>(*app_, "btn_find")->isEnabled());
}

TEST_F(FindBarTest, TypingCountsSteppingMovesEscapeCloses) {
    load();
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_TRUE(widget<QWidget>(*app_, "find_results_pane")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field());

    QTest::keyClicks(field(), "dupont");
    ASSERT_TRUE(wait_count("1 / 3")) << count()->text().toStdString();
    press(Qt::Key_Return);
    EXPECT_EQ(count()->text(), "2 / 3");
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count()->text(), "1 / 3");
    // From 1 a step back has nowhere lower to go, so it wraps to 3.
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(count()->text(), "3 / 3") << "Shift+F3 goes round to the last";

    // An expression that does not compile: a short error under the field.
    widget<QCheckBox>(*app_, "chk_find_regex")->click();
    // keyClicks names its target, but the Backspace and Escape sent later through press() go to
    // whatever holds the focus.
    field()->setFocus();
    // The field now holds "dupont(", an unclosed group; the Backspace below restores "dupont",
    // which as an expression finds the same three matches.
    QTest::keyClicks(field(), "(");
    QLabel* error = widget<QLabel>(*app_, "lbl_find_error");
    QElapsedTimer t;
    t.start();
    while (!error->isVisible() && t.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(QString::fromUtf8("Expression régulière invalide")));
    EXPECT_EQ(count()->text(), "0 / 0");
    press(Qt::Key_Backspace);
    ASSERT_TRUE(wait_count("1 / 3"));
    EXPECT_FALSE(error->isVisible());

    press(Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_FALSE(widget<QWidget>(*app_, "find_results_pane")->isVisible());
    EXPECT_TRUE(app_->editor().find_results().empty());
}

TEST_F(FindBarTest, CensorTheCheckedResultsThenOneCtrlZTakesThemBack) {
    load();
    widget<QPushButton>(*app_, "btn_find")->click();
    ASSERT_TRUE(bar()->isVisible());
    QTest::keyClicks(field(), "dupont");
    ASSERT_TRUE(wait_count("1 / 3"));
    auto* censor = widget<QPushButton>(*app_, "btn_censor_checked");
    // No result has been ticked by hand, so a label of 3 also shows that results start out
    // checked.
    EXPECT_EQ(censor->text(), QString::fromUtf8("Censurer les 3 résultats cochés"));
    QTest::mouseClick(censor, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(app_->editor().annotations().size(), 3u);
    EXPECT_FALSE(censor->isEnabled());
    // One undo must take the annotations from 3 to 0, so the three have to share a single history
    // step.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(app_->editor().annotations().empty());
}

}  // namespace
