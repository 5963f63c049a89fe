#pragma once

#include "Platform/Clock.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace tw::test {

// Virtual time: sleepFor() advances it at once instead of blocking, and a thread in waitUntil()
// waits until advance() brings its deadline (or it is let go as with a real clock).
// Thread-safe.
class ManualClock final : public Clock {
public:
    MonotonicTime now() const override { return MonotonicTime(Duration(elapsed_.load())); }
    WallTime wallNow() const override;
    void sleepFor(Duration duration) override { advance(duration); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, MonotonicTime deadline,
        const std::function<bool()>& done) override;

    // Moves virtual time on and wakes the threads in waitUntil(), which look again.
    void advance(Duration duration);
    // Steps the wall clock alone, as a time adjustment does; the monotonic clock does not move.
    void stepWallClock(Duration step) { wallStep_ += step.count(); }
    // Virtual time elapsed so far.
    Duration elapsed() const { return Duration(elapsed_.load()); }
    // Blocks (in real time, up to `timeout`) until some thread waits in waitUntil(), and returns
    // the earliest deadline waited for; none when no thread came.
    std::optional<MonotonicTime> awaitWaiter(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* wake;
        MonotonicTime deadline;
    };

    std::atomic<Duration::rep> elapsed_ { 0 };
    std::atomic<Duration::rep> wallStep_ { 0 };
    std::mutex waitersMutex_; // taken after a waiter's own mutex, never before
    std::condition_variable waiterCame_;
    std::vector<const Waiter*> waiters_;
};

} // namespace tw::test
