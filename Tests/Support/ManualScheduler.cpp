/*
 * Keeps timers in a map ordered by due time, then handle, and runs them only inside advance().
 * That call moves the ManualClock to each due time in turn and drains the main executor around
 * every item.
 */
#include "Support/ManualScheduler.h"

#include <algorithm>

namespace tw::test {

ManualScheduler::ManualScheduler()
    : main_(&ownExecutor_)
{
}

ManualScheduler::ManualScheduler(ManualExecutor& main)
    : main_(&main)
{
}

Scheduler::Handle ManualScheduler::after(Duration delay, Work work)
{
    Handle handle = nextHandle_++;
    // A negative delay is clamped to zero, so the item falls due now rather than in the past.
    queue_.emplace(std::make_pair(now() + std::max(delay, Duration::zero()), handle), std::move(work));
    return handle;
}

void ManualScheduler::cancel(Handle handle)
{
    std::erase_if(queue_, [&](const auto& item) { return item.first.second == handle; });
}

std::optional<Duration> ManualScheduler::nextDue() const
{
    if (queue_.empty())
        return std::nullopt;
    return queue_.begin()->first.first - now();
}

void ManualScheduler::advance(Duration duration)
{
    const MonotonicTime target = now() + duration;
    main_->drain();
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        auto item = queue_.begin();
        clock_.advance(item->first.first - now());
        // The work is moved out and erased before it runs, so it may schedule or cancel entries
        // freely.
        Work work = std::move(item->second);
        queue_.erase(item);
        work();
        main_->drain();
    }
    clock_.advance(target - now());
    main_->drain();
}

} // namespace tw::test
