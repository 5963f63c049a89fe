#pragma once

#include <QString>

#include <cstdint>

namespace tw {

// A gain or level 0...1 as every view shows it and tells assistive technology: a whole percent,
// the value times 100 formed in 32-bit float and truncated toward zero (0.999 gives 99),
// followed by "%".
class PercentText {
public:
    PercentText() = delete;

    // The whole percent; a value that is not a finite number gives 0.
    static std::int64_t percent(float value);
    static QString of(float value);
};

} // namespace tw
