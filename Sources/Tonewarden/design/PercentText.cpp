#include "Tonewarden/design/PercentText.h"

#include <cmath>

namespace tw {

std::int64_t PercentText::percent(float value)
{
    float scaled = value * 100.0f;
    if (!std::isfinite(scaled))
        return 0;
    // Beyond what an int64 holds the conversion would be undefined; no gain comes near it.
    if (std::fabs(scaled) >= 9.2e18f)
        return scaled > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<std::int64_t>(scaled);
}

QString PercentText::of(float value)
{
    return QString::number(percent(value)) + "%";
}

} // namespace tw
