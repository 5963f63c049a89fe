#pragma once

#include <chrono>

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
};

class SystemClock final : public Clock {
public:
    MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    void sleepFor(Duration duration) override;
};

} // namespace tw
