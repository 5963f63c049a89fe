#pragma once

namespace tw {

// The scheduling priority of the calling thread.
struct ThreadPriority {
    int policy; // SCHED_OTHER, SCHED_BATCH, SCHED_IDLE, ...
    int nice;
};

// Moves the calling thread to the least priority it can take: the idle scheduling class, and
// nice 19 as well, for a scheduler that has no idle class. An unprivileged thread cannot raise
// itself back, so call it only on a thread that ends with the work. False when neither took.
bool lowerCurrentThreadToIdlePriority();
ThreadPriority currentThreadPriority();

} // namespace tw
