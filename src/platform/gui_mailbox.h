#pragma once
// Hands values from a worker thread to the GUI thread.
//
// The worker posts into a queue under a mutex and wakes the GUI thread
// through an eventfd watched by a QSocketNotifier; the GUI thread takes the
// values one by one and hands each to the delivery function, from the event
// loop, for a few milliseconds a turn: a worker faster than the GUI thread
// never keeps input and painting waiting behind its results. Nothing is
// allocated on the worker for Qt to carry across and free on the other
// side, so the hand-over is one the ThreadSanitizer build can follow (the
// mutex), and a value is delivered whole or not at all.
//
// Created and destroyed on the GUI thread. Values not yet delivered when it
// is destroyed are dropped with it; the delivery function may destroy the
// mailbox (through its owner): nothing more is delivered then.

#include <QSocketNotifier>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace korvane {

// The eventfd and its notifier, apart from the value type.
class GuiWakeup {
public:
    // Throws std::runtime_error when no eventfd can be had.
    explicit GuiWakeup(std::function<void()> on_wake);
    ~GuiWakeup();
    GuiWakeup(const GuiWakeup&) = delete;
    GuiWakeup& operator=(const GuiWakeup&) = delete;

    // Any thread.
    void wake();

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

template <class T>
class GuiMailbox {
public:
    explicit GuiMailbox(std::function<void(T)> deliver)
        : deliver_(std::move(deliver)), wakeup_([this] { drain(); }) {}
    ~GuiMailbox() { *alive_ = false; }
    GuiMailbox(const GuiMailbox&) = delete;
    GuiMailbox& operator=(const GuiMailbox&) = delete;

    // Any thread.
    void post(T value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
        }
        wakeup_.wake();
    }

private:
    // Values come one after the other until a turn's share of time is
    // spent; the rest wait for the next turn of the event loop, after the
    // input and paint events that came in meanwhile.
    void drain() {
        const std::shared_ptr<bool> alive = alive_;
        const auto until = std::chrono::steady_clock::now() + kTurn;
        for (;;) {
            std::unique_lock lock(mutex_);
            if (values_.empty())
                return;
            T value = std::move(values_.front());
            values_.pop_front();
            lock.unlock();
            deliver_(std::move(value));
            if (!*alive)
                return;  // the delivery destroyed us
            if (std::chrono::steady_clock::now() >= until) {
                wakeup_.wake();
                return;
            }
        }
    }

    static constexpr std::chrono::milliseconds kTurn{8};

    const std::function<void(T)> deliver_;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::mutex mutex_;
    std::deque<T> values_;
    GuiWakeup wakeup_;  // last: wakes nothing once the queue is gone
};

// Where a worker posts into a mailbox it does not own: held by the worker's
// jobs through a shared pointer, it outlives the mailbox for as long as a job
// holds it, and posts nothing once its owner has detached it (before the
// mailbox goes, on the GUI thread).
template <class T>
class MailboxSink {
public:
    explicit MailboxSink(GuiMailbox<T>* mailbox) : mailbox_(mailbox) {}
    // Any thread.
    void post(T value) {
        std::lock_guard lock(mutex_);
        if (mailbox_)
            mailbox_->post(std::move(value));
    }
    // GUI thread: nothing is posted from now on.
    void detach() {
        std::lock_guard lock(mutex_);
        mailbox_ = nullptr;
    }

private:
    std::mutex mutex_;
    GuiMailbox<T>* mailbox_;
};

}  // namespace korvane
