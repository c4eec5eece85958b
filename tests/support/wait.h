#pragma once
// Waiting on background work in tests, with a generous bound: a hung worker
// fails the test instead of hanging it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace korvane::test {

// Runs the event loop (results of workers are delivered) until done holds;
// false if it never does within bound_ms.
inline bool process_until(const std::function<bool()>& done, int bound_ms = 30000) {
    QDeadlineTimer deadline(bound_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Sleeps (nothing is delivered) until done holds; false if it never does
// within bound_ms.
inline bool wait_until(const std::function<bool()>& done, int bound_ms = 30000) {
    QDeadlineTimer deadline(bound_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace korvane::test
