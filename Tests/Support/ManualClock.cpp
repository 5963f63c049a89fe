#include "Support/ManualClock.h"

#include <algorithm>

namespace tw::test {

// A fixed wall-clock origin keeps tests that print dates reproducible: 2026-01-01 00:00:00 UTC.
WallTime ManualClock::wallNow() const
{
    return WallTime(std::chrono::seconds(1767225600)) + std::chrono::duration_cast<WallTime::duration>(elapsed() + Duration(wallStep_.load()));
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, MonotonicTime deadline,
    const std::function<bool()>& done)
{
    const Waiter waiter { lock.mutex(), &wake, deadline };
    {
        std::lock_guard guard(waitersMutex_);
        waiters_.push_back(&waiter);
    }
    waiterCame_.notify_all();
    // advance() takes the waiter's mutex before it wakes it, so no advance falls between the
    // look at the time and the wait.
    while (!done() && now() < deadline)
        wake.wait(lock);
    {
        std::lock_guard guard(waitersMutex_);
        std::erase(waiters_, &waiter);
    }
    return done();
}

void ManualClock::advance(Duration duration)
{
    elapsed_ += duration.count();
    std::vector<std::pair<std::mutex*, std::condition_variable*>> waiting;
    {
        std::lock_guard guard(waitersMutex_);
        for (const Waiter* waiter : waiters_)
            waiting.emplace_back(waiter->mutex, waiter->wake);
    }
    // Their mutexes and condition variables belong to objects the test keeps while it advances.
    for (auto [mutex, wake] : waiting) {
        std::lock_guard guard(*mutex);
        wake->notify_all();
    }
}

std::optional<MonotonicTime> ManualClock::awaitWaiter(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(waitersMutex_);
    if (!waiterCame_.wait_for(guard, timeout, [&] { return !waiters_.empty(); }))
        return std::nullopt;
    return (*std::min_element(waiters_.begin(), waiters_.end(),
                [](const Waiter* a, const Waiter* b) { return a->deadline < b->deadline; }))
        ->deadline;
}

} // namespace tw::test
