#include "Platform/linux/IOBlockRunner.h"

#include <algorithm>

namespace tw {

IOBlockRunner::IOBlockRunner(std::uint32_t inputChannels)
    : inputChannels_(std::clamp<std::uint32_t>(inputChannels, 1, planarChannels))
    , input_(std::size_t(maxFrames) * inputChannels_, 0.0f)
    , output_(std::size_t(maxFrames) * planarChannels, 0.0f)
{
}

void IOBlockRunner::process(const IOBlock* block, std::span<const float* const> inputs,
    std::span<float* const> outputs, std::uint32_t frames, std::uint32_t outputChannels)
{
    const std::uint32_t channels = std::clamp<std::uint32_t>(outputChannels, 1, planarChannels);
    for (std::uint32_t offset = 0; offset < frames; offset += maxFrames)
        runPiece(block, inputs, outputs, offset, std::min(maxFrames, frames - offset), channels);
}

void IOBlockRunner::runPiece(const IOBlock* block, std::span<const float* const> inputs,
    std::span<float* const> outputs, std::uint32_t offset, std::uint32_t frames, std::uint32_t outputChannels)
{
    const float* left = inputs.size() > 0 && inputs[0] ? inputs[0] + offset : nullptr;
    const float* right = inputs.size() > 1 && inputs[1] ? inputs[1] + offset : nullptr;
    float* in = input_.data();
    if (inputChannels_ == 1) {
        for (std::uint32_t i = 0; i < frames; ++i)
            in[i] = ((left ? left[i] : 0.0f) + (right ? right[i] : 0.0f)) * 0.5f;
    } else {
        for (std::uint32_t i = 0; i < frames; ++i) {
            in[2 * i] = left ? left[i] : 0.0f;
            in[2 * i + 1] = right ? right[i] : 0.0f;
        }
    }
    float* out = output_.data();
    std::fill(out, out + std::size_t(frames) * outputChannels, 0.0f);
    if (block && *block) {
        inputBuffers_[0] = { inputChannels_, std::uint32_t(frames * inputChannels_ * sizeof(float)), in };
        outputBuffers_[0] = { outputChannels, std::uint32_t(frames * outputChannels * sizeof(float)), out };
        (*block)(std::span<const AudioBuffer>(inputBuffers_), std::span<AudioBuffer>(outputBuffers_));
    }
    for (std::uint32_t channel = 0; channel < planarChannels && channel < outputs.size(); ++channel) {
        float* target = outputs[channel];
        if (!target)
            continue;
        target += offset;
        if (channel >= outputChannels)
            std::fill(target, target + frames, 0.0f);
        else
            for (std::uint32_t i = 0; i < frames; ++i)
                target[i] = out[outputChannels * i + channel];
    }
}

} // namespace tw
