// Canvas events: real mouse and wheel events sent to the viewport.
#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <vector>

using korvane::Canvas;
using korvane::CanvasEvent;
using korvane::CanvasEventType;

namespace {

// Sends mouse, wheel and key events to a shown canvas and checks which canvas events its handlers
// receive. The fixture binds one logging handler to each type in this table, so a test can compare
// the exact sequence of events, including those that must not occur. Handlers get window
// coordinates and may return true to stop further handling. The later tests cover widgets embedded
// in the canvas, which take presses and keys themselves.
constexpr CanvasEventType kAllTypes[] = {
    CanvasEventType::Press1,      CanvasEventType::Motion1,   CanvasEventType::Release1,
    CanvasEventType::Double1,     CanvasEventType::CtrlWheel, CanvasEventType::CtrlButton4,
    CanvasEventType::CtrlButton5,
};

// Counts the mouse presses a widget receives.
class PressCounter : public QObject {
public:
    int presses = 0;
    // Returning false lets the event go on to the widget, so counting does not change its
    // behaviour.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

class CanvasEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = std::make_unique<Canvas>();
        canvas->resize(800, 600);
        // Larger than the 800 x 600 window, so the scroll bars have a range to move in.
        canvas->set_scroll_region(2000, 3000);
        for (CanvasEventType type : kAllTypes)
            canvas->bind(type, [this, type](const CanvasEvent& e) {
                // The event is logged before the return value is decided, so a stopped wheel event
                // still appears in the log.
                log.push_back(e);
                return type == CanvasEventType::CtrlWheel && stop_wheel;
            });
        canvas->show();
        // Mouse and focus behaviour depends on a window that is really on screen, so each test
        // waits for that first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    }

    QWidget* viewport() const { return canvas->viewport(); }

    std::vector<CanvasEventType> types() const {
        std::vector<CanvasEventType> t;
        for (const CanvasEvent& e : log)
            t.push_back(e.type);
        return t;
    }

    void wheel(int dy, Qt::KeyboardModifiers modifiers) {
        // A fixed position, so tests can check that it arrives as x 100 and y 120.
        const QPointF pos(100, 120);
        // The amount goes in as the angle delta, where one ordinary notch is 120. The pixel delta
        // stays empty, as with a plain mouse wheel.
        QWheelEvent ev(pos, viewport()->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton,
                       modifiers, Qt::NoScrollPhase, false);
        // Delivery is synchronous: the handlers have run by the time this returns, so the log can
        // be read at once.
        QApplication::sendEvent(viewport(), &ev);
    }

    std::unique_ptr<Canvas> canvas;
    std::vector<CanvasEvent> log;
    // Set by a test to make the CtrlWheel handler claim the event. The other handlers return false
    // regardless.
    bool stop_wheel = false;
};

TEST_F(CanvasEventsTest, ButtonOneGivesWindowCoordinatesAndModifiers) {
    // Scrolled on purpose: if events carried canvas coordinates, y would arrive as 140 instead of
    // 40.
    canvas->verticalScrollBar()->setValue(100);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    QTest::mouseMove(viewport(), QPoint(35, 47));
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(36, 48));
    QTest::mouseMove(viewport(), QPoint(60, 60));  // no button held: no motion event

    ASSERT_EQ(types(),
              (std::vector<CanvasEventType>{CanvasEventType::Press1, CanvasEventType::Motion1,
                                            CanvasEventType::Release1}));
    EXPECT_EQ(log[0].x, 30);
    EXPECT_EQ(log[0].y, 40);
    // Bit 1 of the state is Shift and bit 4 is Control.
    EXPECT_EQ(log[0].state & 1, 1u);
    EXPECT_EQ(log[1].x, 35);
    EXPECT_EQ(log[1].y, 47);
    EXPECT_EQ(log[2].x, 36);
    // Compared as a whole, not masked: on release Control is the sole modifier set.
    EXPECT_EQ(log[2].state, 4u);
    // The handler turns the window position into a canvas position itself.
    EXPECT_EQ(canvas->canvasy(log[0].y), 140);
}

TEST_F(CanvasEventsTest, OtherButtonsAreIgnored) {
    QTest::mouseClick(viewport(), Qt::RightButton, {}, QPoint(30, 40));
    QTest::mouseClick(viewport(), Qt::MiddleButton, {}, QPoint(30, 40));
    EXPECT_TRUE(log.empty());
}

TEST_F(CanvasEventsTest, DoubleClickReplacesTheSecondPress) {
    // Through the window, as the platform delivers it.
    const QPoint at = viewport()->mapTo(canvas.get(), QPoint(70, 80));
    // Sending to the window rather than the viewport lets Qt recognise the double click itself and
    // replace the second press with it.
    QTest::mouseDClick(canvas->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(types(),
              (std::vector<CanvasEventType>{CanvasEventType::Press1, CanvasEventType::Release1,
                                            CanvasEventType::Double1, CanvasEventType::Release1}));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].x, 70);
    EXPECT_EQ(log[2].y, 80);
}

TEST_F(CanvasEventsTest, HandlerReturningTrueStopsTheLaterOnes) {
    int second = 0;
    bool stop = true;
    Canvas other;
    // The flag is captured by reference, so the test can change the answer between clicks without
    // binding again. Handlers of one type run in the order they were bound.
    other.bind(CanvasEventType::Press1, [&](const CanvasEvent&) { return stop; });
    other.bind(CanvasEventType::Press1, [&](const CanvasEvent&) {
        ++second;
        return false;
    });
    other.resize(200, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::mouseClick(other.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    // The first handler returned true, so the second was not called for this press.
    EXPECT_EQ(second, 0);
    stop = false;
    QTest::mouseClick(other.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(second, 1);
}

TEST_F(CanvasEventsTest, CtrlWheelGivesNotchesAndDoesNotScroll) {
    canvas->verticalScrollBar()->setValue(500);
    wheel(120, Qt::ControlModifier);
    // Each notch is reported twice, first as a wheel event and then as button 4 for upward motion.
    // Downward motion gives button 5.
    ASSERT_EQ(types(), (std::vector<CanvasEventType>{CanvasEventType::CtrlWheel,
                                                     CanvasEventType::CtrlButton4}));
    EXPECT_EQ(log[0].delta, 120);
    EXPECT_EQ(log[0].x, 100);
    EXPECT_EQ(log[0].y, 120);
    EXPECT_EQ(log[0].state & 4, 4u);

    log.clear();
    wheel(-240, Qt::ControlModifier);
    // -240 is two notches, so the pair comes twice and each wheel event carries -120 rather than
    // the sum.
    EXPECT_EQ(types(), (std::vector<CanvasEventType>{
                           CanvasEventType::CtrlWheel, CanvasEventType::CtrlButton5,
                           CanvasEventType::CtrlWheel, CanvasEventType::CtrlButton5}));
    EXPECT_EQ(log[0].delta, -120);
    // The scroll bar must not move, or a Ctrl+wheel action would also shift the view.
    EXPECT_EQ(canvas->verticalScrollBar()->value(), 500);
}

TEST_F(CanvasEventsTest, SmallWheelStepsAddUpToWholeNotches) {
    wheel(60, Qt::ControlModifier);
    // Half a notch is held back until the rest arrives: 60 + 60 = 120 gives one event, not two
    // smaller ones.
    EXPECT_TRUE(log.empty());
    wheel(60, Qt::ControlModifier);
    ASSERT_EQ(types(), (std::vector<CanvasEventType>{CanvasEventType::CtrlWheel,
                                                     CanvasEventType::CtrlButton4}));
    EXPECT_EQ(log[0].delta, 120);
}

TEST_F(CanvasEventsTest, StoppedCtrlWheelDoesNotReachTheButtonHandlers) {
    stop_wheel = true;
    wheel(120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    // Both directions are tried because each leads to a different button event, and neither may
    // follow a stopped wheel event.
    EXPECT_EQ(types(), (std::vector<CanvasEventType>{CanvasEventType::CtrlWheel,
                                                     CanvasEventType::CtrlWheel}));
}

TEST_F(CanvasEventsTest, PlainWheelScrollsWithoutHandlers) {
    canvas->verticalScrollBar()->setValue(500);
    wheel(-120, Qt::NoModifier);
    // A negative delta scrolls down, which raises the value.
    EXPECT_GT(canvas->verticalScrollBar()->value(), 500);
    EXPECT_TRUE(log.empty());
}

TEST_F(CanvasEventsTest, PressOnAnEmbeddedWidgetGoesToTheWidget) {
    auto* edit = new QLineEdit("inline");
    // Lives on the stack and ends before the editor does. Qt drops a destroyed event filter, so no
    // removal is needed.
    PressCounter counter;
    edit->installEventFilter(&counter);
    canvas->create_window({50, 60}, edit, {"edit_window"});
    // Five pixels in from the widget's corner at (50, 60), converted to the window position that
    // the mouse call expects.
    const QPoint inside = canvas->mapFromScene(QPointF(55, 65));

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(counter.presses, 1);
    // The press belongs to the widget alone, so clicking into an editor does not also start a
    // canvas action.
    EXPECT_TRUE(log.empty());

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(types(),
              (std::vector<CanvasEventType>{CanvasEventType::Press1, CanvasEventType::Release1}));
}

TEST(CanvasFocus, KeysReachAnEmbeddedWidgetGivenTheFocus) {
    // The inline editor takes the focus while another control of the window
    // has it; typed keys must then go to the editor.
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* button = new QPushButton("other");
    auto* canvas = new Canvas;
    layout->addWidget(button);
    layout->addWidget(canvas);
    top.resize(600, 400);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    top.activateWindow();
    // Keyboard focus takes effect in the active window, so the test cannot go on before activation
    // is done.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    // Gives the focus to another control first. Without this the editor might get the keys without
    // having to take the focus over.
    button->setFocus();

    auto* edit = new QLineEdit("old");
    canvas->create_window({10, 10}, edit, {"edit_window"});
    // With the old text selected, typing replaces it. Otherwise the new letters would be added to
    // "old".
    edit->selectAll();
    edit->setFocus();
    // Sent to the window, not to the editor, so the focus decides who receives the key. Without
    // Shift, Key_N types a lower-case n.
    QTest::keyClick(top.windowHandle(), Qt::Key_N);
    QTest::keyClick(top.windowHandle(), Qt::Key_E);
    QTest::keyClick(top.windowHandle(), Qt::Key_W);
    EXPECT_EQ(edit->text(), "new");
    EXPECT_TRUE(edit->hasFocus());
}

}  // namespace
