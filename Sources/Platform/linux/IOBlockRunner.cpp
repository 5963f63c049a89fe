/*
 * Feeds planar audio into an IO block through preallocated interleaved buffers and spreads its
 * output back, splitting long cycles into pieces of at most maxFrames.
 */
#include "Platform/linux/IOBlockRunner.h"

#include <algorithm>

namespace tw {

// The channel count is clamped to 1 through maxChannels. A mono tap's input buffer holds a single
// channel.
IOBlockRunner::IOBlockRunner(std::uint32_t channels, bool monoTap)
    : channels_(std::clamp<std::uint32_t>(channels, 1, maxChannels))
    , monoTap_(monoTap)
    , input_(std::size_t(maxFrames) * (monoTap ? 1 : channels_), 0.0f)
    , output_(std::size_t(maxFrames) * channels_, 0.0f)
{
}

void IOBlockRunner::process(const IOBlock* block, std::span<const float* const> inputs, std::span<float* const> outputs,
    std::uint32_t frames)
{
    // Pieces run at increasing offsets: 10000 frames give 8192 frames at offset 0, then 1808 at
    // offset 8192.
    for (std::uint32_t offset = 0; offset < frames; offset += maxFrames)
        runPiece(block, inputs, outputs, offset, std::min(maxFrames, frames - offset));
}

void IOBlockRunner::runPiece(const IOBlock* block, std::span<const float* const> inputs,
    std::span<float* const> outputs, std::uint32_t offset, std::uint32_t frames)
{
    const std::uint32_t n = channels_;
    auto planarIn = [&](std::uint32_t channel) { return channel < inputs.size() && inputs[channel] ? inputs[channel] + offset : nullptr; };
    float* in = input_.data();
    const std::uint32_t inputChannels = monoTap_ ? 1 : n;
    if (monoTap_) {
        std::fill(in, in + frames, 0.0f);
        for (std::uint32_t channel = 0; channel < n; ++channel)
            if (const float* source = planarIn(channel))
                for (std::uint32_t i = 0; i < frames; ++i)
                    in[i] += source[i];
        // The divisor counts every channel, including missing ones, which contribute silence.
        const float mean = 1.0f / float(n);
        for (std::uint32_t i = 0; i < frames; ++i)
            in[i] *= mean;
    } else if (n == 2) {
        // Stereo, the common case, in one pass: as cheap as it was before other layouts.
        const float* left = planarIn(0);
        const float* right = planarIn(1);
        for (std::uint32_t i = 0; i < frames; ++i) {
            in[2 * i] = left ? left[i] : 0.0f;
            in[2 * i + 1] = right ? right[i] : 0.0f;
        }
    } else {
        for (std::uint32_t channel = 0; channel < n; ++channel) {
            const float* source = planarIn(channel);
            for (std::uint32_t i = 0; i < frames; ++i)
                in[n * i + channel] = source ? source[i] : 0.0f;
        }
    }
    float* out = output_.data();
    // The output is zeroed first, so a missing block, or one that writes nothing, yields silence.
    std::fill(out, out + std::size_t(frames) * n, 0.0f);
    if (block && *block) {
        // The sizes are in bytes: frames times channels times sizeof(float).
        inputBuffers_[0] = { inputChannels, std::uint32_t(frames * inputChannels * sizeof(float)), in };
        outputBuffers_[0] = { n, std::uint32_t(frames * n * sizeof(float)), out };
        (*block)(std::span<const AudioBuffer>(inputBuffers_), std::span<AudioBuffer>(outputBuffers_));
    }
    // Planar outputs beyond the runner's channel count, and null ones, get nothing.
    for (std::uint32_t channel = 0; channel < n && channel < outputs.size(); ++channel) {
        float* target = outputs[channel];
        if (!target)
            continue;
        target += offset;
        for (std::uint32_t i = 0; i < frames; ++i)
            target[i] = out[n * i + channel];
    }
}

} // namespace tw
