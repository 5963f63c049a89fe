#pragma once

#include <chrono>
// Qt's moc cannot parse the standard <compare> header; it needs nothing from it.
#ifndef Q_MOC_RUN
#include <compare>
#endif

namespace tw {

// A point in wall-clock time as seconds since 2001-01-01 00:00:00 UTC (the reference date of
// the stored settings' "updatedAt" values), with fractions.
class Date {
public:
    static constexpr double unixTimeOfReferenceDate = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate)
        : seconds_(secondsSinceReferenceDate)
    {
    }

    static Date now();
    static constexpr Date fromUnixTime(double unixSeconds) { return Date(unixSeconds - unixTimeOfReferenceDate); }
    static Date fromTimePoint(std::chrono::system_clock::time_point time);

    constexpr double secondsSinceReferenceDate() const { return seconds_; }
    constexpr double unixTime() const { return seconds_ + unixTimeOfReferenceDate; }
    std::chrono::system_clock::time_point timePoint() const;

    constexpr Date addingSeconds(double seconds) const { return Date(seconds_ + seconds); }
    // Seconds from `other` to this date (positive when this one is later).
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

    constexpr auto operator<=>(const Date&) const = default;

private:
    double seconds_ = 0;
};

} // namespace tw
