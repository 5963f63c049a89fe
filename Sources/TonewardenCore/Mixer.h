#pragma once

#include "TonewardenCore/Models.h"

#include <vector>

namespace tw {

// Pure gain arithmetic and the profile overlay. Stateless: any thread may use any instance.
class Mixer {
public:
    // 0...1; not-a-number counts as full volume.
    float clampGain(float gain) const;

    // Equal-power crossfade between two gains, in 32-bit floats. Progress is clamped to 0...1
    // (not-a-number counts as 1): 0 gives `from`, 1 gives `to`, 0.5 about (from + to) * 0.7071.
    float equalPowerFade(float from, float to, float progress) const;

    // The given applications, in their order and with their names, taking gain, mute and route
    // from the profile's entry of the same bundle ID (an entry without a route unroutes).
    // Entries for applications not in the list are ignored. Where the profile names a bundle ID
    // more than once, its first entry is used.
    std::vector<AudioApp> apply(const Profile& profile, const std::vector<AudioApp>& apps) const;
};

} // namespace tw
