#pragma once

#include "Platform/Clock.h"

#include <atomic>

namespace tw::test {

// Virtual time: sleepFor() advances it at once instead of blocking. Thread-safe.
class ManualClock final : public Clock {
public:
    MonotonicTime now() const override { return MonotonicTime(Duration(elapsed_.load())); }
    WallTime wallNow() const override;
    void sleepFor(Duration duration) override { advance(duration); }

    void advance(Duration duration) { elapsed_ += duration.count(); }
    // Steps the wall clock alone, as a time adjustment does; the monotonic clock does not move.
    void stepWallClock(Duration step) { wallStep_ += step.count(); }
    // Virtual time elapsed so far.
    Duration elapsed() const { return Duration(elapsed_.load()); }

private:
    std::atomic<Duration::rep> elapsed_ { 0 };
    std::atomic<Duration::rep> wallStep_ { 0 };
};

} // namespace tw::test
