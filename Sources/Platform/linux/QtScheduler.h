#pragma once

#include "Platform/Scheduler.h"

#include <QTimer>

#include <map>
#include <utility>

namespace tw {

class BackgroundExecutor;

// Scheduler on the main thread's event loop: one queue of work by due time behind a single
// precise Qt timer, armed for the earliest item, so scheduling and cancelling allocate no
// timer objects and post no events. Work for the background pool `timekeeper` (afterOn) waits
// on the pool's own timer, which leaves the main thread asleep until there is something for it.
//
// Threads: main thread only. The timekeeper must outlive the scheduler.
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(BackgroundExecutor* timekeeper = nullptr);
    ~QtScheduler() override;

    Handle after(Duration delay, Work work) override;
    Handle afterOn(Executor& executor, Duration delay, Work work) override;
    void cancel(Handle handle) override;
    MonotonicTime now() const override { return clock_.now(); }
    WallTime wallNow() const override { return clock_.wallNow(); }

private:
    // Runs what was due and scheduled when the timer fired; work scheduled meanwhile waits for
    // the next turn, so a zero delay never keeps the event loop from other events.
    void runDue();
    void arm();

    SystemClock clock_;
    BackgroundExecutor* timekeeper_;
    QTimer timer_;
    MonotonicTime armedFor_ {}; // the due time the timer was last started for
    Handle nextHandle_ = 1;
    // (due, handle) -> work; handles increase, so equal due times keep scheduling order.
    std::map<std::pair<MonotonicTime, Handle>, Work> queue_;
};

} // namespace tw
