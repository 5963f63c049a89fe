/*
 * Table-driven tests of Mixer: clamping a gain into 0..1, the equal-power fade between two gains,
 * and how apply() lays a profile's per-application entries over the live application list. Each
 * failing case prints its inputs.
 */
#include "TonewardenCore/Mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw {
namespace {

    // NaN and the infinities check that out-of-range inputs land on an end of the range rather
    // than passing through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    TEST(Mixer, ClampGain)
    {
        // Values in range come back unchanged; NaN goes to 1, the top, the same as positive
        // infinity.
        const std::pair<float, float> cases[] = {
            { -0.1f, 0.0f }, { 1.7f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.42f, 0.42f },
            { -inf, 0.0f }, { inf, 1.0f }, { nan, 1.0f },
        };
        for (auto [gain, expected] : cases)
            EXPECT_EQ(Mixer().clampGain(gain), expected) << gain;
    }

    TEST(Mixer, EqualPowerFade)
    {
        struct Case {
            float from, to, progress, expected;
        };
        // The expected values fit from·cos(p·π/2) + to·sin(p·π/2) with p clamped to 0..1. At p =
        // 0.5, 0.2·0.7071 + 0.8·0.7071 = 0.7071, the same result as a fade from 1 to 0. NaN
        // progress gives the end gain.
        const Case cases[] = {
            { 1.0f, 0.0f, -1.0f, 1.0f },
            { 1.0f, 0.0f, 0.0f, 1.0f },
            { 1.0f, 0.0f, 0.5f, 0.7071f },
            { 1.0f, 0.0f, 1.0f, 0.0f },
            { 1.0f, 0.0f, 2.0f, 0.0f },
            { 1.0f, 0.0f, nan, 0.0f },
            { 0.2f, 0.8f, -1.0f, 0.2f },
            { 0.2f, 0.8f, 0.0f, 0.2f },
            { 0.2f, 0.8f, 0.5f, 0.7071f },
            { 0.2f, 0.8f, 1.0f, 0.8f },
            { 0.2f, 0.8f, 2.0f, 0.8f },
            { 0.2f, 0.8f, nan, 0.8f },
        };
        for (const auto& c : cases)
            EXPECT_NEAR(Mixer().equalPowerFade(c.from, c.to, c.progress), c.expected, 1e-4f)
                << c.from << " -> " << c.to << " at " << c.progress;
        // At the start nothing of the end gain leaks in.
        EXPECT_EQ(Mixer().equalPowerFade(0.3f, 0.9f, 0.0f), 0.3f);
    }

    TEST(Mixer, AFullFadeStopsAtHalfOfPiRoundedDown)
    {
        // With pi rounded down, half of it is just below the true quarter turn, so a little of
        // the start gain remains; with pi rounded up it would turn negative.
        float remainder = Mixer().equalPowerFade(1.0f, 0.0f, 1.0f);
        EXPECT_GT(remainder, 0.0f);
        EXPECT_LT(remainder, 1e-6f);
        // Progress past the end and NaN progress give exactly this remainder, so both are treated
        // as progress 1.
        EXPECT_EQ(Mixer().equalPowerFade(1.0f, 0.0f, 2.0f), remainder);
        EXPECT_EQ(Mixer().equalPowerFade(1.0f, 0.0f, nan), remainder);
    }

    // One apply() case: the profile's entries, the live list, and the list apply() should return.
    struct ApplyCase {
        const char* what;
        std::vector<AudioApp> profileApps;
        std::vector<AudioApp> live;
        std::vector<AudioApp> expected;
    };

    TEST(Mixer, ApplyLaysAProfileOverTheLiveList)
    {
        AudioApp music("com.apple.Music", "Music", 1.0f, false);
        AudioApp zoom("us.zoom.xos", "Zoom", 0.8f, false, "headset");
        // Only the gain, the flag and the route come from the first profile entry with the same
        // identifier. The live name, order and length stay, and a live application with no entry
        // comes back unchanged.
        const ApplyCase cases[] = {
            { "empty list", { music }, {}, {} },
            { "profile without apps", {}, { music, zoom }, { music, zoom } },
            { "entry with a route routes", { AudioApp("com.apple.Music", "Music", 0.4f, true, "dac") }, { music },
                { AudioApp("com.apple.Music", "Music", 0.4f, true, "dac") } },
            { "entry without a route unroutes", { AudioApp("us.zoom.xos", "Zoom", 0.5f, false) }, { zoom },
                { AudioApp("us.zoom.xos", "Zoom", 0.5f, false) } },
            { "the live name stays", { AudioApp("com.apple.Music", "Old Music", 0.2f, false) }, { music },
                { AudioApp("com.apple.Music", "Music", 0.2f, false) } },
            { "order and length are the list's; unknown entries ignored",
                { AudioApp("x.unknown", "X", 0.1f, true), AudioApp("us.zoom.xos", "Zoom", 0.3f, true) },
                { music, zoom }, { music, AudioApp("us.zoom.xos", "Zoom", 0.3f, true) } },
            { "a repeated entry: the first is used",
                { AudioApp("com.apple.Music", "Music", 0.1f, false), AudioApp("com.apple.Music", "Music", 0.9f, true) },
                { music }, { AudioApp("com.apple.Music", "Music", 0.1f, false) } },
            { "a repeated live application gets the entry each time", { AudioApp("com.apple.Music", "Music", 0.6f, false) },
                { music, music }, { AudioApp("com.apple.Music", "Music", 0.6f, false), AudioApp("com.apple.Music", "Music", 0.6f, false) } },
        };
        for (const auto& c : cases) {
            // Only the profile's applications matter here; its other fields play no part in these
            // cases.
            Profile profile(Uuid::random(), "P", c.profileApps, Date(0));
            EXPECT_EQ(Mixer().apply(profile, c.live), c.expected) << c.what;
        }
    }

} // namespace
} // namespace tw
