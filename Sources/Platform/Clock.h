#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tw {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Time as the program sees it. The system clock reads the real clocks; the test clock
// (Tests/Support/ManualClock) advances virtual time instead of sleeping.
// Thread-safe: any thread may read it or sleep on it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual MonotonicTime now() const = 0;
    virtual WallTime wallNow() const = 0;
    // Blocks the calling thread for the duration (only for threads that wait on their own).
    virtual void sleepFor(Duration duration) = 0;
    // Waits on `wake` with `lock` held, as std::condition_variable::wait_until does, until
    // `done()` holds or this clock reaches `deadline`; returns done(). For threads that wait on
    // their own for a time that someone may cut short. This one waits in real time, right for
    // any clock that runs at real speed; a test clock lets the waiter go as it advances.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, MonotonicTime deadline,
        const std::function<bool()>& done);
};

class SystemClock final : public Clock {
public:
    MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    void sleepFor(Duration duration) override;
};

} // namespace tw
