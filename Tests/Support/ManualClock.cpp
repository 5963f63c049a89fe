#include "Support/ManualClock.h"

namespace tw::test {

// A fixed wall-clock origin keeps tests that print dates reproducible: 2026-01-01 00:00:00 UTC.
WallTime ManualClock::wallNow() const
{
    return WallTime(std::chrono::seconds(1767225600)) + std::chrono::duration_cast<WallTime::duration>(elapsed() + Duration(wallStep_.load()));
}

} // namespace tw::test
