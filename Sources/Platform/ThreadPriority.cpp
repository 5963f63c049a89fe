#include "Platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tw {

// On Linux both calls act on one thread: pid 0 and a thread ID name the calling thread alone.
bool lowerCurrentThreadToIdlePriority()
{
    sched_param param {};
    const bool idle = sched_setscheduler(0, SCHED_IDLE, &param) == 0;
    const bool nice = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) == 0;
    return idle || nice;
}

ThreadPriority currentThreadPriority()
{
    return { sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) };
}

} // namespace tw
