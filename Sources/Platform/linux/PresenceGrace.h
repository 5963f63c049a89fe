#pragma once

#include <chrono>
#include <optional>

namespace tw {

// How long something kept for applications outlives them on the server: while they are there,
// and for a grace from the first look that finds them gone. A look that finds them back ends
// the absence; the next one starts a grace of its own.
//
// Threads: one at a time.
class PresenceGrace {
public:
    using Clock = std::chrono::steady_clock;

    struct Look {
        bool ended = false; // away for the whole grace: let go now
        std::optional<Clock::time_point> graceEnd; // away within the grace: when to look again
    };

    // One look at `now`: whether they are `present`.
    Look follow(bool present, Clock::time_point now, Clock::duration grace)
    {
        if (present) {
            reset();
            return {};
        }
        if (!absent_) {
            absent_ = true;
            absentSince_ = now;
        }
        if (now - absentSince_ < grace)
            return { false, absentSince_ + grace };
        reset();
        return { true, std::nullopt };
    }
    // Forgets an absence, as when what was kept went for another reason.
    void reset() { absent_ = false; }

private:
    // A flag beside the time rather than an optional time, which GCC 12 takes for a read of an
    // uninitialised value in optimised builds.
    bool absent_ = false;
    Clock::time_point absentSince_ {};
};

} // namespace tw
