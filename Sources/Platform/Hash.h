#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace tw {

// Combines the standard hashes of several values, for value types hashed over all fields.
template <class... Values>
std::size_t hashValues(const Values&... values)
{
    std::size_t seed = 0;
    ((seed ^= std::hash<Values>()(values) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)), ...);
    return seed;
}

} // namespace tw
