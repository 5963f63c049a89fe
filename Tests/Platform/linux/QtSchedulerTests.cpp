// The main-thread scheduler on the real event loop: ordering, cancelling, fairness to other
// events, and waits kept off the main thread. No test here depends on how long anything takes.
#include "Platform/BackgroundExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Support/ManualExecutor.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace tw {
namespace {

TEST(QtScheduler, DueWorkRunsLaterInSchedulingOrderAndCancelledWorkNever)
{
    QtScheduler scheduler;
    std::vector<std::string> ran;
    scheduler.after(0ms, [&] { ran.push_back("a"); });
    auto cancelled = scheduler.after(0ms, [&] { ran.push_back("cancelled"); });
    scheduler.after(-1s, [&] { ran.push_back("b"); }); // a negative delay counts as none
    scheduler.after(1h, [&] { ran.push_back("an hour later"); });
    scheduler.cancel(cancelled);
    scheduler.cancel(987654); // unknown handles are ignored
    EXPECT_TRUE(ran.empty()) << "nothing runs inside after()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() >= 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_THAT(ran, ElementsAre("a", "b"));
}

TEST(QtScheduler, AZeroDelayChainLeavesRoomForOtherEvents)
{
    // Work that schedules itself again at once must not keep the event loop to itself.
    QtScheduler scheduler;
    constexpr int chainLength = 50;
    int links = 0;
    std::optional<int> linksWhenOtherEventRan;
    std::function<void()> link = [&] {
        if (++links == 1)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { linksWhenOtherEventRan = links; },
                Qt::QueuedConnection);
        if (links < chainLength)
            scheduler.after(0ms, link);
    };
    scheduler.after(0ms, link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return linksWhenOtherEventRan.has_value(); }, 5000));
    EXPECT_LT(*linksWhenOtherEventRan, chainLength);
    ASSERT_TRUE(QTest::qWaitFor([&] { return links == chainLength; }, 5000));
}

TEST(QtScheduler, OffMainWorkReachesItsExecutorWithOrWithoutATimekeeper)
{
    BackgroundExecutor pool(1);
    for (BackgroundExecutor* timekeeper : { &pool, static_cast<BackgroundExecutor*>(nullptr) }) {
        QtScheduler scheduler(timekeeper);
        test::ManualExecutor target;
        std::atomic<int> ran { 0 };
        scheduler.afterOn(target, 0ms, [&] { ++ran; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.pending() == 1; }, 5000));
        target.drain();
        EXPECT_EQ(ran, 1);
    }
}

TEST(QtScheduler, OffMainWorkForTheTimekeeperRunsOnItsThreadsUnlessWithdrawn)
{
    BackgroundExecutor pool(1);
    QtScheduler scheduler(&pool);
    // The pool's one worker is held while both fall due, so the withdrawal cannot come late.
    std::promise<void> release;
    std::latch held(1);
    pool.post([&held, released = release.get_future().share()] {
        held.count_down();
        released.wait();
    });
    held.wait();
    std::atomic<int> withdrawnRuns { 0 };
    std::atomic<bool> done { false };
    std::thread::id ranOn;
    auto withdrawn = scheduler.afterOn(pool, 0ms, [&] { ++withdrawnRuns; });
    scheduler.afterOn(pool, 0ms, [&] {
        ranOn = std::this_thread::get_id();
        done = true;
    });
    scheduler.cancel(withdrawn);
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(withdrawnRuns, 0);
}

} // namespace
} // namespace tw
