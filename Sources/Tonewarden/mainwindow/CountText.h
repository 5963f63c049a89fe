#pragma once

#include <QString>

#include <cstdint>

namespace tw {

// "<n> <noun>" with the plural "s" unless n is exactly 1, no grouping ("0 apps", "1 app").
inline QString countText(std::int64_t count, const QString& noun)
{
    return QString::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

} // namespace tw
