/*
 * Checks that IOBlockRunner bridges planar channel buffers to a block that works on one
 * interleaved buffer. The runner interleaves the input, hands the block a zeroed output and
 * spreads the block's output back to the planar outputs. Cycle makes input in which no two samples
 * are equal, prefills the output with 9 so that anything the runner fails to write stands out, and
 * drives the runner through process. Further cases cover a mono tap that averages the channels, a
 * null input pointer read as silence, a missing or empty block giving silence, and a cycle longer
 * than maxFrames run in pieces.
 */
#include "Platform/linux/IOBlockRunner.h"

#include <gmock/gmock.h>

#include <numeric>

namespace tw::test {

namespace {
    // One cycle of planar audio: channel c of frame i is ±(10c + i + 1), the sign turning with
    // the channel, so that every sample says where it came from.
    struct Cycle {
        std::vector<std::vector<float>> in;
        std::vector<std::vector<float>> out;

        // Output starts at 9.0, not zero, so a test that expects silence proves the runner wrote
        // zeros. With 2 channels and 2 frames, in holds {1, 2} and {-11, -12}.
        Cycle(std::uint32_t channels, std::uint32_t frames)
            : in(channels, std::vector<float>(frames))
            , out(channels, std::vector<float>(frames, 9.0f))
        {
            for (std::uint32_t c = 0; c < channels; ++c)
                for (std::uint32_t i = 0; i < frames; ++i)
                    in[c][i] = float(10 * c + i + 1) * (c % 2 ? -1.0f : 1.0f);
        }
        // `missing`: a channel whose input pointer is null.
        void run(IOBlockRunner& runner, const IOBlock* block, std::optional<std::size_t> missing = std::nullopt)
        {
            std::vector<const float*> inputs;
            std::vector<float*> outputs;
            for (std::size_t c = 0; c < in.size(); ++c) {
                // The comparison holds only when missing contains c, so nullopt leaves every input
                // pointer set.
                inputs.push_back(c == missing ? nullptr : in[c].data());
                outputs.push_back(out[c].data());
            }
            // The frame count comes from channel 0, so a Cycle needs at least one channel.
            runner.process(block, inputs, outputs, std::uint32_t(in.front().size()));
        }
    };
}

// Whatever the output's shape (one channel, stereo, 5.1, 7.1), the block gets every planar
// channel interleaved in their order and a zeroed output of as many, and each of its output
// channels goes back to the planar channel of the same position.
TEST(IOBlockRunner, TheBlockSeesEveryChannelInterleavedAndItsOutputGoesBackPositionToPosition)
{
    for (std::uint32_t channels : { 1u, 2u, 6u, 8u }) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        constexpr std::uint32_t frames = 3;
        IOBlockRunner runner(channels, false);
        std::vector<float> seenInput;
        std::vector<float> seenOutput;
        IOBlock block = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
            ASSERT_EQ(input.size(), 1u);
            ASSERT_EQ(output.size(), 1u);
            EXPECT_EQ(input[0].numberChannels, channels);
            EXPECT_EQ(output[0].numberChannels, channels);
            // Four bytes per float sample: with 6 channels and 3 frames that is 72 bytes.
            EXPECT_EQ(input[0].dataByteSize, frames * channels * 4);
            EXPECT_EQ(output[0].dataByteSize, frames * channels * 4);
            seenInput.assign(input[0].data, input[0].data + frames * channels);
            seenOutput.assign(output[0].data, output[0].data + frames * channels);
            // Halving makes the block's own output distinguishable from a copy of the input and
            // from the prefilled 9s.
            for (std::uint32_t s = 0; s < frames * channels; ++s)
                output[0].data[s] = input[0].data[s] * 0.5f;
        };
        Cycle cycle(channels, frames);
        cycle.run(runner, &block);
        // Frame-major order: for 2 channels this is 1, -11, 2, -12, 3, -13.
        std::vector<float> interleaved;
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < channels; ++c)
                interleaved.push_back(cycle.in[c][i]);
        EXPECT_EQ(seenInput, interleaved);
        // The block must see zeros, not the 9s the planar outputs started with.
        EXPECT_THAT(seenOutput, testing::Each(0.0f));
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                EXPECT_EQ(cycle.out[c][i], cycle.in[c][i] * 0.5f) << "channel " << c << ", frame " << i;
    }
}

TEST(IOBlockRunner, AMonoTapGetsTheMeanOfEveryChannelAndAMissingChannelIsSilence)
{
    // In mono the expected data is one value per frame, the mean over all channels, with a null
    // channel counted as 0. Left alone gives (1 + 0) / 2 = 0.5, then (2 + 0) / 2 = 1.
    struct Case {
        const char* what;
        std::uint32_t channels;
        bool mono;
        std::optional<std::size_t> missing;
        std::vector<float> expected;
    } cases[] = {
        { "mono of stereo", 2, true, std::nullopt, { -5, -5 } },
        { "mono of left alone", 2, true, 1, { 0.5f, 1.0f } },
        { "mono of one channel", 1, true, std::nullopt, { 1, 2 } },
        // (1 - 11 + 21 - 31 + 41 - 51) / 6, and the next frame one more on each channel.
        { "mono of 5.1", 6, true, std::nullopt, { -5, -5 } },
        { "stereo without right", 2, false, 1, { 1, 0, 2, 0 } },
        { "5.1 without its centre", 6, false, 2, { 1, -11, 0, -31, 41, -51, 2, -12, 0, -32, 42, -52 } },
    };
    for (const auto& c : cases) {
        IOBlockRunner runner(c.channels, c.mono);
        std::vector<float> seen;
        IOBlock block = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer>) {
            EXPECT_EQ(input[0].numberChannels, c.mono ? 1u : c.channels) << c.what;
            // The block writes nothing, so only the input it was handed is checked; dataByteSize /
            // 4 is its sample count.
            seen.assign(input[0].data, input[0].data + input[0].dataByteSize / 4);
        };
        Cycle cycle(c.channels, 2);
        cycle.run(runner, &block, c.missing);
        EXPECT_EQ(seen, c.expected) << c.what;
    }
}

TEST(IOBlockRunner, WithoutABlockTheOutputIsSilence)
{
    IOBlockRunner runner(2, false);
    Cycle cycle(2, 4);
    // A null block and a default-constructed one must both leave zeros over the 9s that Cycle put
    // in the output.
    cycle.run(runner, nullptr);
    EXPECT_THAT(cycle.out[0], testing::Each(0.0f));
    IOBlock empty;
    // A fresh Cycle restores the 9s, so zeros left over from the first run cannot satisfy the
    // second check.
    cycle = Cycle(2, 4);
    cycle.run(runner, &empty);
    EXPECT_THAT(cycle.out[1], testing::Each(0.0f));
}

TEST(IOBlockRunner, ALongCycleRunsTheBlockInPiecesThatCoverEveryFrame)
{
    for (std::uint32_t channels : { 2u, 6u }) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        IOBlockRunner runner(channels, false);
        std::vector<std::uint32_t> pieces;
        IOBlock copy = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
            // Frames per call are the bytes divided by 4 bytes per sample times the channel count.
            pieces.push_back(input[0].dataByteSize / (4 * channels));
            std::copy(input[0].data, input[0].data + input[0].dataByteSize / 4, output[0].data);
        };
        Cycle cycle(channels, IOBlockRunner::maxFrames + 100);
        cycle.run(runner, &copy);
        EXPECT_THAT(pieces, testing::ElementsAre(IOBlockRunner::maxFrames, 100u));
        // Output equal to input on every frame shows that the second piece of 100 frames lands
        // after the first maxFrames frames, not over them.
        EXPECT_EQ(cycle.out, cycle.in);
    }
}

} // namespace tw::test
