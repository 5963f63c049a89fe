#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tw {

// PipeWire keeps volumes linear; desktop volume controls show and set them on a cubic scale,
// so the volume scalar of a device is the cube root of its linear channel volume.
struct CubicVolume {
    static float scalar(float linear) { return std::clamp(std::cbrt(std::max(linear, 0.0f)), 0.0f, 1.0f); }
    static float linear(float scalar)
    {
        float clamped = std::isnan(scalar) ? 1.0f : std::clamp(scalar, 0.0f, 1.0f);
        return clamped * clamped * clamped;
    }
    // The main volume: the mean of the channels' scalars.
    static float mainScalar(const std::vector<float>& linearChannels)
    {
        if (linearChannels.empty())
            return 0;
        float sum = 0;
        for (float channel : linearChannels)
            sum += scalar(channel);
        return std::clamp(sum / float(linearChannels.size()), 0.0f, 1.0f);
    }
};

} // namespace tw
