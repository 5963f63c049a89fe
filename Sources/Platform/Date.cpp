/*
 * Converts between system_clock time points and Date through Unix seconds held as a double.
 */
#include "Platform/Date.h"

namespace tw {

Date Date::now()
{
    return fromTimePoint(std::chrono::system_clock::now());
}

Date Date::fromTimePoint(std::chrono::system_clock::time_point time)
{
    auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return fromUnixTime(sinceEpoch);
}

std::chrono::system_clock::time_point Date::timePoint() const
{
    auto sinceEpoch = std::chrono::duration<double>(unixTime());
    // duration_cast truncates toward zero, so fractions finer than the clock's tick are dropped.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

} // namespace tw
