/*
 * Gives every Clock a default real-time condition wait, and gives SystemClock its sleep.
 */
#include "Platform/Clock.h"

#include <thread>

namespace tw {

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, MonotonicTime deadline,
    const std::function<bool()>& done)
{
    while (!done()) {
        // Recomputed each pass, so an early wake-up waits only for the time left.
        const Duration left = deadline - now();
        if (left <= Duration::zero())
            return false;
        wake.wait_for(lock, left);
    }
    return true;
}

void SystemClock::sleepFor(Duration duration)
{
    if (duration > Duration::zero())
        std::this_thread::sleep_for(duration);
}

} // namespace tw
