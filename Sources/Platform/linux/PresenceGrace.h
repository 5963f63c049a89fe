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
            absentSince_.reset();
            return {};
        }
        if (!absentSince_)
            absentSince_ = now;
        if (now - *absentSince_ < grace)
            return { false, *absentSince_ + grace };
        absentSince_.reset();
        return { true, std::nullopt };
    }
    // Forgets an absence, as when what was kept went for another reason.
    void reset() { absentSince_.reset(); }

private:
    std::optional<Clock::time_point> absentSince_;
};

} // namespace tw
