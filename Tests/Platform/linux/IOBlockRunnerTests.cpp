#include "Platform/linux/IOBlockRunner.h"

#include <gmock/gmock.h>

#include <numeric>

namespace tw::test {

namespace {
    struct Cycle {
        std::vector<float> left;
        std::vector<float> right;
        std::vector<float> outLeft;
        std::vector<float> outRight;

        explicit Cycle(std::uint32_t frames)
            : left(frames), right(frames), outLeft(frames, 9.0f), outRight(frames, 9.0f)
        {
            for (std::uint32_t i = 0; i < frames; ++i) {
                left[i] = float(i + 1);
                right[i] = -float(i + 1);
            }
        }
        void run(IOBlockRunner& runner, const IOBlock* block, bool withRight = true, std::uint32_t outputChannels = 2)
        {
            const float* inputs[] = { left.data(), withRight ? right.data() : nullptr };
            float* outputs[] = { outLeft.data(), outRight.data() };
            runner.process(block, inputs, outputs, std::uint32_t(left.size()), outputChannels);
        }
    };
}

TEST(IOBlockRunner, TheBlockSeesInterleavedInputAndZeroedOutputAndItsOutputIsSpreadBack)
{
    IOBlockRunner runner(2);
    std::vector<float> seenInput;
    std::vector<float> seenOutput;
    IOBlock block = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        ASSERT_EQ(input.size(), 1u);
        ASSERT_EQ(output.size(), 1u);
        EXPECT_EQ(input[0].numberChannels, 2u);
        EXPECT_EQ(output[0].numberChannels, 2u);
        EXPECT_EQ(input[0].dataByteSize, 3u * 2 * 4);
        seenInput.assign(input[0].data, input[0].data + 6);
        seenOutput.assign(output[0].data, output[0].data + 6);
        for (std::uint32_t i = 0; i < 6; ++i)
            output[0].data[i] = input[0].data[i] * 0.5f;
    };
    Cycle cycle(3);
    cycle.run(runner, &block);
    EXPECT_THAT(seenInput, testing::ElementsAre(1, -1, 2, -2, 3, -3));
    EXPECT_THAT(seenOutput, testing::Each(0.0f));
    EXPECT_THAT(cycle.outLeft, testing::ElementsAre(0.5f, 1.0f, 1.5f));
    EXPECT_THAT(cycle.outRight, testing::ElementsAre(-0.5f, -1.0f, -1.5f));
}

TEST(IOBlockRunner, AOneChannelOutputGetsTheBlocksOneChannelOnTheLeftAndSilenceOnTheRight)
{
    // Both sides reach the block, which folds them itself: the right port plays nothing of them.
    IOBlockRunner runner(2);
    std::vector<float> seenOutput;
    IOBlock fold = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        EXPECT_EQ(output[0].numberChannels, 1u);
        EXPECT_EQ(output[0].dataByteSize, 3u * 4);
        seenOutput.assign(output[0].data, output[0].data + 3);
        for (std::uint32_t i = 0; i < 3; ++i)
            output[0].data[i] = input[0].data[2 * i] - input[0].data[2 * i + 1];
    };
    Cycle cycle(3);
    cycle.run(runner, &fold, true, 1);
    EXPECT_THAT(seenOutput, testing::Each(0.0f));
    EXPECT_THAT(cycle.outLeft, testing::ElementsAre(2, 4, 6));
    EXPECT_THAT(cycle.outRight, testing::Each(0.0f));
}

TEST(IOBlockRunner, AMonoTapGetsTheMeanOfBothChannelsAndAMissingChannelIsSilence)
{
    struct Case {
        const char* what;
        std::uint32_t channels;
        bool withRight;
        std::vector<float> expected;
    } cases[] = {
        { "mono of stereo", 1, true, { 0, 0 } },
        { "mono of left alone", 1, false, { 0.5f, 1.0f } },
        { "stereo without right", 2, false, { 1, 0, 2, 0 } },
    };
    for (const auto& c : cases) {
        IOBlockRunner runner(c.channels);
        std::vector<float> seen;
        IOBlock block = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer>) {
            EXPECT_EQ(input[0].numberChannels, c.channels) << c.what;
            seen.assign(input[0].data, input[0].data + input[0].dataByteSize / 4);
        };
        Cycle cycle(2);
        cycle.run(runner, &block, c.withRight);
        EXPECT_EQ(seen, c.expected) << c.what;
    }
}

TEST(IOBlockRunner, WithoutABlockTheOutputIsSilence)
{
    IOBlockRunner runner(2);
    Cycle cycle(4);
    cycle.run(runner, nullptr);
    EXPECT_THAT(cycle.outLeft, testing::Each(0.0f));
    IOBlock empty;
    cycle = Cycle(4);
    cycle.run(runner, &empty);
    EXPECT_THAT(cycle.outRight, testing::Each(0.0f));
}

TEST(IOBlockRunner, ALongCycleRunsTheBlockInPiecesThatCoverEveryFrame)
{
    IOBlockRunner runner(2);
    std::vector<std::uint32_t> pieces;
    IOBlock copy = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        pieces.push_back(input[0].dataByteSize / 8);
        std::copy(input[0].data, input[0].data + input[0].dataByteSize / 4, output[0].data);
    };
    Cycle cycle(IOBlockRunner::maxFrames + 100);
    cycle.run(runner, &copy);
    EXPECT_THAT(pieces, testing::ElementsAre(IOBlockRunner::maxFrames, 100u));
    EXPECT_EQ(cycle.outLeft, cycle.left);
    EXPECT_EQ(cycle.outRight, cycle.right);
}

} // namespace tw::test
