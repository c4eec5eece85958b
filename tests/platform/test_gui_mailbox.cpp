// Values handed from worker threads to the GUI thread: every one arrives,
// in the order each thread posted it, on the GUI thread and only from the
// event loop; a delivery may destroy the mailbox, and values still queued
// then, or at any destruction, are dropped without harm.
#include "platform/gui_mailbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace korvane {
namespace {

struct Item {
    int sender = 0;
    int n = 0;
    std::vector<int> payload;  // written on the worker, read on the GUI thread
};

bool wait_for(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

TEST(GuiMailbox, EveryValueArrivesOnTheGuiThreadInEachSendersOrder) {
    constexpr int kSenders = 3, kEach = 500;
    std::vector<Item> got;
    bool off_thread = false;
    GuiMailbox<Item> box([&](Item item) {
        off_thread = off_thread || QThread::currentThread() != qApp->thread();
        got.push_back(std::move(item));
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&box, s] {
            for (int n = 0; n < kEach; ++n)
                box.post(Item{s, n, std::vector<int>(16, n)});
        });
    for (std::thread& t : senders)
        t.join();
    // Nothing is delivered outside the event loop.
    EXPECT_TRUE(got.empty());

    ASSERT_TRUE(wait_for([&] { return got.size() == kSenders * kEach; })) << got.size();
    EXPECT_FALSE(off_thread);
    std::map<int, int> next;
    for (const Item& item : got) {
        EXPECT_EQ(item.n, next[item.sender]++) << "sender " << item.sender;
        EXPECT_EQ(item.payload, std::vector<int>(16, item.n));
    }
}

TEST(GuiMailbox, ALongRunOfValuesLetsOtherEventsThroughBetweenThem) {
    // Each delivery takes 2 ms; an event posted during the first one is
    // handled long before the fiftieth value, not after all of them.
    constexpr int kValues = 50;
    int delivered = 0;
    int delivered_when_other_ran = -1;
    GuiMailbox<int> box([&](int) {
        if (delivered++ == 0)
            QMetaObject::invokeMethod(
                qApp, [&] { delivered_when_other_ran = delivered; }, Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (int n = 0; n < kValues; ++n)
        box.post(n);
    ASSERT_TRUE(wait_for([&] { return delivered == kValues; }));
    ASSERT_GE(delivered_when_other_ran, 1);
    EXPECT_LT(delivered_when_other_ran, kValues / 2);
}

TEST(GuiMailbox, ADeliveryMayDestroyTheMailboxAndNothingMoreArrives) {
    int delivered = 0;
    std::unique_ptr<GuiMailbox<int>> box;
    box = std::make_unique<GuiMailbox<int>>([&](int) {
        ++delivered;
        box.reset();
    });
    std::thread sender([&box] {
        for (int n = 0; n < 5; ++n)
            box->post(n);
    });
    sender.join();
    ASSERT_TRUE(wait_for([&] { return box == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 1);

    // Destroyed with values queued and a wake-up pending: they are dropped.
    int late = 0;
    auto other = std::make_unique<GuiMailbox<int>>([&](int) { ++late; });
    other->post(1);
    other->post(2);
    other.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace korvane
