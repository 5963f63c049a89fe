#pragma once

namespace tw::test::realtime {

// What the real-time path must never do, counted for the whole program by hooking its allocator
// (malloc and its kin, which operator new calls) and pthread_mutex_lock: each allocation, free
// and mutex lock made on a thread inside a Guard, or inside a PipeWire filter's process callback
// (PipeWireIOFilter::insideProcessCallback()), whichever thread runs it.
struct Counts {
    int allocations = 0; // and frees
    int locks = 0;
};
Counts counts();
void resetCounts();

// Counts on the calling thread while it lives.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

} // namespace tw::test::realtime
