#pragma once

#include "Platform/Date.h"

#include <QString>

namespace tw {

// The time left until a date as "m:ss": whole seconds, the fraction dropped, never below zero;
// the minutes are not capped at 59 (ninety minutes read 90:00).
class RemainingTime {
public:
    RemainingTime() = delete;

    static QString format(Date endsAt, Date now);
};

} // namespace tw
