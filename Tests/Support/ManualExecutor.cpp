/*
 * A first-in, first-out queue of work that any thread may fill under the mutex, and that runs only
 * when the test calls runOne() or drain().
 */
#include "Support/ManualExecutor.h"

namespace tw::test {

void ManualExecutor::post(Work work)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

bool ManualExecutor::runOne()
{
    Work next;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return false;
        // The work is taken out under the lock and run after it is released, so work that posts
        // more work does not deadlock.
        next = std::move(queue_.front());
        queue_.pop_front();
    }
    next();
    return true;
}

int ManualExecutor::drain()
{
    int ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

size_t ManualExecutor::pending() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace tw::test
