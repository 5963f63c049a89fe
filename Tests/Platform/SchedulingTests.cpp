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

// Both 100 ms items are due by 299 ms and run in the order they were scheduled. After the 300 ms
// item, only the 500 ms item is left, 200 ms away.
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

// During advance the clock is stepped to each item's due time, so tick sees 1 s, 2 s, 3 s and 4 s.
// Work scheduled inside it still runs within the same 10 s advance.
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

// A zero or negative delay is treated as due immediately but still waits for the next advance; the
// cancelled item never runs, leaving 1 + 10 = 11.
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

// Main-thread work posted by a timer runs before the next timer, even one due at the same instant.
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

    // The poller fetches on background, delivers on the scheduler's main executor, and waits
    // interval between polls; fetch returns 1, 2, 3 and so on, so delivered shows how many fetches
    // ran.
    std::unique_ptr<Poller<int>> makePoller(Duration interval)
    {
        return std::make_unique<Poller<int>>(background, scheduler.main(), scheduler, interval,
            [this] { return ++fetches; }, [this](int value) { delivered.push_back(value); });
    }
    // One turn of the world: background fetches run, then main-thread work and due timers.
    void turn(Duration elapsed = 0ms)
    {
        // Draining before and after advance runs fetches queued earlier and those queued by timers
        // that fire during the advance. runDue then delivers what they posted to main.
        background.drain();
        scheduler.advance(elapsed);
        background.drain();
        scheduler.runDue();
    }
};

TEST_F(PollerFixture, DeliversTheFirstValueAtOnceThenOnePerInterval)
{
    // Construction queues the first fetch at once, so the first turn delivers 1 with no wait.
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

// While the background does not run, six seconds of advancing leave exactly one fetch queued. The
// next fetch is only scheduled after a delivery, so a stalled fetch never queues duplicates.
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
    // Destroying the poller after the second fetch is queued stops it from running; fetches stays
    // at 1 and no timers remain scheduled.
    poller.reset();
    turn(1s);
    EXPECT_THAT(delivered, ElementsAre(1));
    EXPECT_EQ(fetches, 1) << "a fetch queued before the stop does not run";
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(PollerFixture, AValueFetchedBeforeTheStopIsNotDelivered)
{
    auto poller = makePoller(100ms);
    // After this drain the value sits in a main-thread post; resetting before runDue must drop it.
    background.drain(); // fetched, delivery posted to main
    poller.reset();
    scheduler.runDue();
    EXPECT_TRUE(delivered.empty());
}

// Uses a real one-thread pool: the fetch blocks until released, and reset runs on another thread
// so the test can see it block.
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
    // A zero-length wait that times out shows reset is still blocked on the running fetch; after
    // release it returns and the fetch has finished.
    EXPECT_EQ(destroyed.wait_for(0ms), std::future_status::timeout);
    release.set_value();
    destroyed.wait();
    EXPECT_TRUE(fetchFinished);
}

TEST(PollerThreads, TheWaitBetweenPollsIsTheSchedulersOffMainWait)
{
    // A scheduler that keeps off-main waits itself hands them straight to the background, so
    // the main thread only ever sees deliveries.
    struct OffMainScheduler final : Scheduler {
        ManualScheduler& inner;
        std::vector<Duration> offMainWaits;
        explicit OffMainScheduler(ManualScheduler& inner) : inner(inner) { }
        // after passes straight to the manual scheduler, while afterOn skips the wait and posts
        // the work to the executor at once, recording the requested delay.
        Handle after(Duration delay, Work work) override { return inner.after(delay, std::move(work)); }
        Handle afterOn(Executor& executor, Duration delay, Work work) override
        {
            offMainWaits.push_back(delay);
            executor.post(std::move(work));
            return 0;
        }
        void cancel(Handle handle) override { inner.cancel(handle); }
        MonotonicTime now() const override { return inner.now(); }
        WallTime wallNow() const override { return inner.wallNow(); }
    };
    ManualExecutor background;
    ManualScheduler manual;
    OffMainScheduler scheduler(manual);
    std::vector<int> delivered;
    int fetches = 0;
    Poller<int> poller(background, manual.main(), scheduler, 150ms, [&] { return ++fetches; },
        [&](int value) { delivered.push_back(value); });
    // Each round the background runs the queued fetch and runDue delivers it. The poller's next
    // wait then goes through afterOn, which queues the following fetch immediately, so three
    // rounds give values 1, 2, 3 and three 150 ms waits.
    for (int round = 0; round < 3; ++round) {
        background.drain();
        manual.runDue();
    }
    EXPECT_THAT(delivered, ElementsAre(1, 2, 3));
    EXPECT_THAT(scheduler.offMainWaits, ElementsAre(150ms, 150ms, 150ms));
    EXPECT_EQ(manual.scheduledCount(), 0u) << "no main-thread timer per round";
}

// Timed work on the pool. One worker, held by a job while the test arranges what follows, so
// what falls due together is released together.
struct TimedPool : testing::Test {
    BackgroundExecutor pool { 1 };
    std::promise<void> release;
    std::mutex ranMutex;
    std::vector<std::string> ran;

    // Posts a job that blocks on release, and waits on the latch until the single worker is inside
    // it, so everything posted afterwards queues up behind it.
    void holdTheWorker()
    {
        std::latch held(1);
        pool.post([&, released = release.get_future().share()] {
            held.count_down();
            released.wait();
        });
        held.wait();
    }
    // Records name under the mutex because the work runs on the pool's thread while the test reads
    // ran from its own.
    std::function<void()> record(std::string name, std::latch* done = nullptr)
    {
        return [this, name, done] {
            std::lock_guard lock(ranMutex);
            ran.push_back(name);
            if (done)
                done->count_down();
        };
    }
};

TEST_F(TimedPool, DueWorkRunsInDeadlineOrderAndWithdrawnOrFutureWorkNever)
{
    auto now = std::chrono::steady_clock::now();
    std::latch done(3);
    holdTheWorker();
    // Deadlines are deliberately out of posting order: the one due 2 ms ago must run before the
    // one due 1 ms ago.
    pool.postAt(now - 1ms, 1, record("due second", &done));
    pool.postAt(now + 1h, 2, record("not due"));
    pool.postAt(now - 2ms, 3, record("due first", &done));
    pool.postAt(now - 3ms, 4, record("withdrawn"));
    // Key 4 is withdrawn before the worker is released, so it never runs even though its deadline
    // has passed.
    pool.cancel(4);
    pool.cancel(99); // unknown keys are ignored
    pool.post(record("posted", &done));
    release.set_value();
    // The latch counts the three expected items; the hour-away item is never awaited and must not
    // have run.
    done.wait();
    std::lock_guard lock(ranMutex);
    EXPECT_THAT(ran, ElementsAre("posted", "due first", "due second"));
}

TEST_F(TimedPool, WorkDueWhileTheWorkerSleepsWakesIt)
{
    // Nothing but the timer wakes it here: the second deadline comes before the armed one.
    std::latch done(1);
    // The worker is idle and arms its wait for the one-hour deadline; the second post, due now,
    // must wake it early.
    pool.postAt(std::chrono::steady_clock::now() + 1h, 1, record("later"));
    pool.postAt(std::chrono::steady_clock::now(), 2, record("now", &done));
    done.wait();
    std::lock_guard lock(ranMutex);
    EXPECT_THAT(ran, ElementsAre("now"));
}

TEST(SerialQueue, RunsPostedWorkInOrderOnItsOwnThread)
{
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<bool> wrongThread { false };
    // Each item checks isCurrent from inside the queue; sync then waits for all 100 before the
    // order is checked.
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
    // On the test thread, which is not the queue's thread, isCurrent is false.
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST(SerialQueue, SyncReturnsAfterItsWorkAndEverythingPostedBefore)
{
    SerialQueue queue("test.sync");
    std::atomic<int> value { 0 };
    queue.post([&] { value = 1; });
    int seen = -1;
    // sync runs after the earlier post, so it always sees 1.
    queue.sync([&] { seen = value; });
    EXPECT_EQ(seen, 1);
}

TEST(SerialQueue, DestructionRunsWorkAlreadyPosted)
{
    std::atomic<int> ran { 0 };
    {
        // All ten posts run before the destructor returns, so ran is 10 as soon as the scope ends.
        SerialQueue queue("test.drain");
        for (int i = 0; i < 10; ++i)
            queue.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

// A nested sync from the queue's own thread trips an assertion whose message contains own queue;
// in builds without assertions the test is skipped.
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
