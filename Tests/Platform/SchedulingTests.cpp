// Virtual time, pollers and serial queues: the machinery every timer and stream runs on.
#include "Platform/BackgroundExecutor.h"
#include "Platform/Poller.h"
#include "Platform/SerialQueue.h"
#include "Support/ManualScheduler.h"

#include <gmock/gmock.h>

#include <future>
#include <latch>

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace tw::test {

TEST(ManualScheduler, RunsWorkInDueOrderWithTiesInSchedulingOrder)
{
    ManualScheduler scheduler;
    std::vector<std::string> ran;
    scheduler.after(300ms, [&] { ran.push_back("c@300"); });
    scheduler.after(100ms, [&] { ran.push_back("a@100"); });
    scheduler.after(100ms, [&] { ran.push_back("b@100"); });
    scheduler.after(500ms, [&] { ran.push_back("d@500"); });

    scheduler.advance(299ms);
    EXPECT_THAT(ran, ElementsAre("a@100", "b@100"));
    scheduler.advance(1ms);
    EXPECT_THAT(ran, ElementsAre("a@100", "b@100", "c@300"));
    EXPECT_EQ(scheduler.nextDue(), std::optional<Duration>(200ms));
}

TEST(ManualScheduler, WorkSeesItsOwnDueTimeAndCanScheduleMoreWithinTheSameAdvance)
{
    ManualScheduler scheduler;
    auto start = scheduler.now();
    std::vector<Duration> seen;
    std::function<void()> tick = [&] {
        seen.push_back(scheduler.now() - start);
        if (seen.size() < 4)
            scheduler.after(1s, tick);
    };
    scheduler.after(1s, tick);
    scheduler.advance(10s);
    EXPECT_THAT(seen, ElementsAre(1s, 2s, 3s, 4s));
    EXPECT_EQ(scheduler.now() - start, 10s);
}

TEST(ManualScheduler, CancelledWorkNeverRunsAndZeroDelayWaitsForTheNextTurn)
{
    ManualScheduler scheduler;
    int ran = 0;
    auto cancelled = scheduler.after(1s, [&] { ran += 100; });
    scheduler.after(0ms, [&] { ran += 1; });
    scheduler.after(-5s, [&] { ran += 10; });
    EXPECT_EQ(ran, 0) << "nothing runs inside after()";
    scheduler.cancel(cancelled);
    scheduler.cancel(9999); // unknown handles are ignored
    scheduler.advance(2s);
    EXPECT_EQ(ran, 11);
}

TEST(ManualScheduler, DrainsPostedMainThreadWorkBetweenItems)
{
    ManualScheduler scheduler;
    std::vector<std::string> order;
    scheduler.after(1s, [&] {
        order.push_back("timer");
        scheduler.main().post([&] { order.push_back("posted by timer"); });
    });
    scheduler.after(1s, [&] { order.push_back("second timer"); });
    scheduler.advance(1s);
    EXPECT_THAT(order, ElementsAre("timer", "posted by timer", "second timer"));
}

struct PollerFixture : testing::Test {
    ManualExecutor background;
    ManualScheduler scheduler;
    int fetches = 0;
    std::vector<int> delivered;

    std::unique_ptr<Poller<int>> makePoller(Duration interval)
    {
        return std::make_unique<Poller<int>>(background, scheduler.main(), scheduler, interval,
            [this] { return ++fetches; }, [this](int value) { delivered.push_back(value); });
    }
    // One turn of the world: background fetches run, then main-thread work and due timers.
    void turn(Duration elapsed = 0ms)
    {
        background.drain();
        scheduler.advance(elapsed);
        background.drain();
        scheduler.runDue();
    }
};

TEST_F(PollerFixture, DeliversTheFirstValueAtOnceThenOnePerInterval)
{
    auto poller = makePoller(150ms);
    turn();
    EXPECT_THAT(delivered, ElementsAre(1));
    turn(149ms);
    EXPECT_THAT(delivered, ElementsAre(1)) << "no second value before the interval";
    turn(1ms);
    EXPECT_THAT(delivered, ElementsAre(1, 2));
    for (int i = 0; i < 3; ++i)
        turn(150ms);
    EXPECT_THAT(delivered, ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(PollerFixture, IntervalIsMeasuredFromDeliverySoSlowFetchesNeverPileUp)
{
    auto poller = makePoller(1s);
    turn();
    scheduler.advance(1s); // the next fetch is queued but the background has not run it
    scheduler.advance(5s);
    EXPECT_EQ(background.pending(), 1u) << "one fetch at a time";
    turn();
    EXPECT_THAT(delivered, ElementsAre(1, 2));
}

TEST_F(PollerFixture, DestroyingStopsDeliveryAndFurtherFetches)
{
    auto poller = makePoller(100ms);
    turn();
    scheduler.advance(100ms); // second fetch queued
    poller.reset();
    turn(1s);
    EXPECT_THAT(delivered, ElementsAre(1));
    EXPECT_EQ(fetches, 1) << "a fetch queued before the stop does not run";
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(PollerFixture, AValueFetchedBeforeTheStopIsNotDelivered)
{
    auto poller = makePoller(100ms);
    background.drain(); // fetched, delivery posted to main
    poller.reset();
    scheduler.runDue();
    EXPECT_TRUE(delivered.empty());
}

TEST(PollerThreads, DestructionWaitsForAFetchInFlight)
{
    BackgroundExecutor background(1);
    ManualScheduler scheduler;
    std::latch fetchStarted(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> fetchFinished { false };
    auto poller = std::make_unique<Poller<int>>(background, scheduler.main(), scheduler, 1s,
        [&] {
            fetchStarted.count_down();
            released.wait();
            fetchFinished = true;
            return 1;
        },
        [](int) {});
    fetchStarted.wait();
    auto destroyed = std::async(std::launch::async, [&] { poller.reset(); });
    EXPECT_EQ(destroyed.wait_for(0ms), std::future_status::timeout);
    release.set_value();
    destroyed.wait();
    EXPECT_TRUE(fetchFinished);
}

TEST(SerialQueue, RunsPostedWorkInOrderOnItsOwnThread)
{
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<bool> wrongThread { false };
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            if (!queue.isCurrent())
                wrongThread = true;
            order.push_back(i);
        });
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(wrongThread);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST(SerialQueue, SyncReturnsAfterItsWorkAndEverythingPostedBefore)
{
    SerialQueue queue("test.sync");
    std::atomic<int> value { 0 };
    queue.post([&] { value = 1; });
    int seen = -1;
    queue.sync([&] { seen = value; });
    EXPECT_EQ(seen, 1);
}

TEST(SerialQueue, DestructionRunsWorkAlreadyPosted)
{
    std::atomic<int> ran { 0 };
    {
        SerialQueue queue("test.drain");
        for (int i = 0; i < 10; ++i)
            queue.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(SerialQueueDeathTest, SyncFromTheQueueItselfIsRefused)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    EXPECT_DEATH(
        {
            SerialQueue queue("test.self");
            queue.sync([&] { queue.sync([] {}); });
        },
        "own queue");
#endif
}

} // namespace tw::test
