#pragma once

#include "Platform/AudioHardware.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tw {

// Runs an IO block on one cycle of planar audio, as a PipeWire filter gets it: one planar
// channel per speaker of the output, in and out. The input channels are interleaved into the
// block's input buffer (mixed to one channel for a mono tap), the output buffer (one channel per
// speaker) is zero-filled, the block runs, and its output channels are spread back onto the
// planar outputs, position to position: whatever the server mixed into the speakers on the way
// in plays on them unchanged but for the block's level. A cycle longer than maxFrames runs the
// block once per piece.
//
// Threads: constructed on any thread; process() on one real-time thread at a time. process()
// takes no lock, allocates nothing and never throws on its own: every buffer is allocated in
// the constructor.
class IOBlockRunner {
public:
    static constexpr std::uint32_t maxFrames = 8192; // PipeWire's largest quantum
    static constexpr std::uint32_t maxChannels = 64; // as many as a PipeWire audio format has

    // `channels`: the planar channels in and out (1...maxChannels). A mono tap's block gets
    // their mean as its one input channel.
    IOBlockRunner(std::uint32_t channels, bool monoTap);

    // `inputs` and `outputs` hold one pointer per planar channel (null or missing: silence in,
    // nothing out). Without a block the outputs get silence.
    void process(const IOBlock* block, std::span<const float* const> inputs, std::span<float* const> outputs,
        std::uint32_t frames);

    std::uint32_t channels() const { return channels_; }
    bool monoTap() const { return monoTap_; }

private:
    void runPiece(const IOBlock* block, std::span<const float* const> inputs, std::span<float* const> outputs,
        std::uint32_t offset, std::uint32_t frames);

    std::uint32_t channels_;
    bool monoTap_;
    std::vector<float> input_;
    std::vector<float> output_;
    std::array<AudioBuffer, 1> inputBuffers_ {};
    std::array<AudioBuffer, 1> outputBuffers_ {};
};

} // namespace tw
