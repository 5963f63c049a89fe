// How long an application's capture sink outlives it: the grace the hardware layer is made with,
// on the virtual clock, on both sides of its end.
#include "Platform/linux/PipeWireAudioHardware.h"
#include "Platform/linux/PresenceGrace.h"
#include "Support/ManualClock.h"

#include <gtest/gtest.h>

namespace tw::test {

using namespace std::chrono_literals;

TEST(PresenceGrace, ACaptureSinkOutlivesItsApplicationByAMinuteToTheMillisecond)
{
    const auto grace = PipeWireAudioHardware::Options().grace;
    struct Step {
        const char* what;
        Duration at; // on the virtual clock
        bool present;
        bool ended;
        std::optional<Duration> graceEnd;
    } steps[] = {
        { "there", 0s, true, false, std::nullopt },
        { "gone", 10s, false, false, 70s },
        { "still gone, the grace counted from the first look", 40s, false, false, 70s },
        { "back within the grace", 50s, true, false, std::nullopt },
        { "gone again: a grace of its own", 60s, false, false, 120s },
        { "a millisecond before its end", 120s - 1ms, false, false, 120s },
        { "at its end", 120s, false, true, std::nullopt },
        { "gone on: a new absence", 130s, false, false, 190s },
    };
    ManualClock clock;
    PresenceGrace presence;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advance(step.at - clock.elapsed());
        auto look = presence.follow(step.present, clock.now(), grace);
        EXPECT_EQ(look.ended, step.ended);
        EXPECT_EQ(look.graceEnd, step.graceEnd ? std::optional(MonotonicTime(*step.graceEnd)) : std::nullopt);
    }
}

} // namespace tw::test
