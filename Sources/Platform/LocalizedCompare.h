#pragma once

#include <string_view>

namespace tw {

// Localized, case-insensitive comparison of UTF-8 strings (ICU collator of the current
// locale at secondary strength): "apple" and "Apple" compare equal, accents do not.
// Returns <0, 0 or >0. Thread-safe. Every sorted list of names uses this, then breaks ties
// with a stable key (usually the bundle ID) so rows never swap between ticks.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Convenience: a < b by localizedCaseInsensitiveCompare.
inline bool localizedCaseInsensitiveLess(std::string_view a, std::string_view b)
{
    return localizedCaseInsensitiveCompare(a, b) < 0;
}

} // namespace tw
