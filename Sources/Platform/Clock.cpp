#include "Platform/Clock.h"

#include <thread>

namespace tw {

void SystemClock::sleepFor(Duration duration)
{
    if (duration > Duration::zero())
        std::this_thread::sleep_for(duration);
}

} // namespace tw
