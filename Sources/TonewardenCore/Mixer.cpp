#include "TonewardenCore/Mixer.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tw {

namespace {
    // The largest float not above pi, so a full fade lands exactly on half of it.
    constexpr float pi = 3.1415925f;
}

float Mixer::clampGain(float gain) const
{
    if (std::isnan(gain))
        return 1.0f;
    if (gain < 0.0f)
        return 0.0f;
    if (gain > 1.0f)
        return 1.0f;
    return gain;
}

float Mixer::equalPowerFade(float from, float to, float progress) const
{
    float p = clampGain(progress);
    float theta = p * pi * 0.5f;
    return from * std::cos(theta) + to * std::sin(theta);
}

std::vector<AudioApp> Mixer::apply(const Profile& profile, const std::vector<AudioApp>& apps) const
{
    std::unordered_map<std::string_view, const AudioApp*> entries;
    for (const auto& entry : profile.apps)
        entries.emplace(entry.bundleID, &entry); // keeps the first of a repeated bundle ID

    std::vector<AudioApp> result;
    result.reserve(apps.size());
    for (const auto& app : apps) {
        auto found = entries.find(app.bundleID);
        if (found == entries.end()) {
            result.push_back(app);
            continue;
        }
        const AudioApp& entry = *found->second;
        result.emplace_back(app.bundleID, app.name, entry.gain, entry.muted, entry.routedDeviceUID);
    }
    return result;
}

} // namespace tw
