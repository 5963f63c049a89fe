#pragma once

#include "Platform/Clock.h"

#include <cstdint>
#include <functional>

namespace tw {

// Every delay, ticker and poll interval of the program goes through a Scheduler, so tests can
// run them on virtual time (Tests/Support/ManualScheduler). Main thread only: after() and
// cancel() are called there, and the work runs there.
class Scheduler {
public:
    using Handle = std::uint64_t; // 0 is never a valid handle
    using Work = std::function<void()>;

    virtual ~Scheduler() = default;
    // Runs work once, after the duration has passed. A duration of zero or less runs it on
    // the next turn, never inside the call.
    virtual Handle after(Duration delay, Work work) = 0;
    // Cancels work that has not run yet; unknown or finished handles are ignored.
    virtual void cancel(Handle handle) = 0;
    virtual MonotonicTime now() const = 0;
    virtual WallTime wallNow() const = 0;
};

} // namespace tw
