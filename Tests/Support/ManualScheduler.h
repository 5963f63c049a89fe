#pragma once

#include "Platform/Scheduler.h"
#include "Support/ManualClock.h"
#include "Support/ManualExecutor.h"

#include <map>
#include <optional>
#include <utility>

namespace tw::test {

// Virtual-time scheduler. advance() moves time forward, running what falls due in due order
// (ties in the order they were scheduled) and draining the main executor before and after
// each item, so work posted by timers, pollers and executors interleaves as it would live.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler();
    explicit ManualScheduler(ManualExecutor& main);

    Handle after(Duration delay, Work work) override;
    void cancel(Handle handle) override;
    MonotonicTime now() const override { return clock_.now(); }
    WallTime wallNow() const override { return clock_.wallNow(); }

    void advance(Duration duration);
    // Runs everything due now (after draining the executor), without moving time.
    void runDue() { advance(Duration::zero()); }
    size_t scheduledCount() const { return queue_.size(); }
    // Time until the next scheduled item, if any.
    std::optional<Duration> nextDue() const;

    ManualExecutor& main() { return *main_; }
    ManualClock& clock() { return clock_; }

private:
    ManualExecutor ownExecutor_;
    ManualExecutor* main_;
    ManualClock clock_;
    Handle nextHandle_ = 1;
    // (due, handle) -> work; handles increase, so equal due times keep scheduling order.
    std::map<std::pair<MonotonicTime, Handle>, Work> queue_;
};

} // namespace tw::test
