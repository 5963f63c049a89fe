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
    // Virtual time elapsed so far.
    Duration elapsed() const { return Duration(elapsed_.load()); }

private:
    std::atomic<Duration::rep> elapsed_ { 0 };
};

} // namespace tw::test
