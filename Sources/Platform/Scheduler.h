#pragma once

#include "Platform/Clock.h"
#include "Platform/Executor.h"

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
    // Runs work on `executor` once the duration has passed: for work that has no business on
    // the main thread (a poll's next fetch), so an implementation may keep the time elsewhere and
    // leave the main thread asleep. Called on the main thread like after(), and cancelled the
    // same way until the work starts.
    virtual Handle afterOn(Executor& executor, Duration delay, Work work)
    {
        return after(delay, [&executor, work = std::move(work)]() mutable { executor.post(std::move(work)); });
    }
    // Cancels work that has not run yet; unknown or finished handles are ignored.
    virtual void cancel(Handle handle) = 0;
    virtual MonotonicTime now() const = 0;
    virtual WallTime wallNow() const = 0;
};

} // namespace tw
