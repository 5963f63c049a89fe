#pragma once

#include "Platform/AudioHardware.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tw {

// Runs an IO block on one cycle of planar audio, as a PipeWire filter gets it: the input
// channels (left, right) are interleaved into the block's input buffer (mixed to one channel
// for a mono tap), the output buffer is zero-filled, the block runs, and its output channels
// are spread back onto the planar outputs. The output buffer has the output's shape: two
// channels, or one for a one-channel output, so that the block folds both sides into it once
// (see foldToMono()); that one goes to the left output, the right one gets silence. A cycle
// longer than maxFrames runs the block once per piece.
//
// Threads: constructed on any thread; process() on one real-time thread at a time. process()
// takes no lock, allocates nothing and never throws on its own: every buffer is allocated in
// the constructor.
class IOBlockRunner {
public:
    static constexpr std::uint32_t maxFrames = 8192; // PipeWire's largest quantum
    static constexpr std::uint32_t planarChannels = 2; // left and right, in and out

    // `inputChannels`: the tap's channels, 1 or 2.
    explicit IOBlockRunner(std::uint32_t inputChannels);

    // `inputs` and `outputs` hold one pointer per planar channel (null: silence in, nothing out).
    // Without a block the outputs get silence. `outputChannels`: the output's, 1 or 2.
    void process(const IOBlock* block, std::span<const float* const> inputs, std::span<float* const> outputs,
        std::uint32_t frames, std::uint32_t outputChannels = planarChannels);

    std::uint32_t inputChannels() const { return inputChannels_; }

private:
    void runPiece(const IOBlock* block, std::span<const float* const> inputs, std::span<float* const> outputs,
        std::uint32_t offset, std::uint32_t frames, std::uint32_t outputChannels);

    std::uint32_t inputChannels_;
    std::vector<float> input_;
    std::vector<float> output_;
    std::array<AudioBuffer, 1> inputBuffers_ {};
    std::array<AudioBuffer, 1> outputBuffers_ {};
};

} // namespace tw
