/*
 * Formats the seconds between two dates as minutes and two-digit seconds.
 */
#include "Tonewarden/shell/RemainingTime.h"

#include <cmath>
#include <cstdint>

namespace tw {

QString RemainingTime::format(Date endsAt, Date now)
{
    double left = endsAt.secondsSince(now);
    std::int64_t seconds = 0;
    // NaN, infinite and past values give 0:00, and the cap at 1e12 keeps the cast from
    // overflowing; 125.7 s gives 2:05.
    if (std::isfinite(left) && left > 0)
        seconds = left >= 1e12 ? std::int64_t(1e12) : static_cast<std::int64_t>(left);
    return QString::number(seconds / 60) + ":" + QString::number(seconds % 60).rightJustified(2, '0');
}

} // namespace tw
