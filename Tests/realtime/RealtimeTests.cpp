// The real-time path takes no lock and allocates nothing: the IO block runner with the tap's
// IO callback, on their own, and the PipeWire filter's process callback running both for a
// lowered application on the private server.
#include "RealtimeProbe.h"

#include "Platform/Clock.h"
#include "Platform/linux/IOBlockRunner.h"
#include "Platform/pipewire/PipeWireWorldTest.h"
#include "Tonewarden/engine/ProcessTapEngine.h"
#include "Tonewarden/engine/ProcessTapSubgraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace tw::test {

namespace {
    // Puts both counts into one failure message, so a failing check shows the other count too.
    std::string describe(const realtime::Counts& counts)
    {
        return std::to_string(counts.allocations) + " allocations or frees, " + std::to_string(counts.locks) + " mutex locks";
    }
}

// Checks the probe itself. Outside a Guard, the allocation, its free and the lock are not counted.
// Inside a Guard, make_unique gives one malloc and one free, and lock_guard gives one
// pthread_mutex_lock.
TEST(RealtimeProbe, CountsAllocationsAndLocksOnAGuardedThreadOnly)
{
    std::mutex mutex;
    realtime::resetCounts();
    {
        auto unguarded = std::make_unique<int>(1);
        std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtime::counts().allocations, 0);
    EXPECT_EQ(realtime::counts().locks, 0);
    {
        realtime::Guard guard;
        auto guarded = std::make_unique<int>(1);
        std::lock_guard lock(mutex);
    }
    EXPECT_EQ(realtime::counts().allocations, 2) << "the allocation and its free";
    EXPECT_EQ(realtime::counts().locks, 1);
}

TEST(RealtimePath, TheRunnerAndTheTapsCallbackNeitherAllocateNorLock)
{
    // Each case varies the channel count, the mono tap, gliding or settled gain, the frame count
    // (one is larger than IOBlockRunner::maxFrames), and whether a block is passed at all.
    struct Case {
        const char* name;
        std::uint32_t channels; // of the output, planar in and out
        bool monoTap;
        std::uint32_t frames;
        bool glides;
        bool block = true;
    } cases[] = {
        { "stereo, settled", 2, false, 512, false },
        { "stereo, gliding", 2, false, 1024, true },
        { "a mono tap on 5.1", 6, true, 256, true },
        { "5.1, gliding", 6, false, 512, true },
        { "one channel", 1, false, 128, true },
        { "a cycle longer than the runner's buffers", 2, false, IOBlockRunner::maxFrames + 100, true },
        { "no block", 2, false, 512, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IOBlockRunner runner(c.channels, c.monoTap);
        ProcessTapSubgraph::IOState io;
        io.prepare(48000);
        // A target that differs from the current gain makes the callback glide. Equal values leave
        // it settled at 0.5.
        io.targetGain = c.glides ? 0.25f : 0.5f;
        io.currentGain = 0.5f;
        IOBlock block = [&io](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) { io.ioCallback(input, output); };
        std::vector<std::vector<float>> in(c.channels, std::vector<float>(c.frames));
        std::vector<std::vector<float>> out(c.channels, std::vector<float>(c.frames));
        for (auto& channel : in)
            for (std::size_t i = 0; i < channel.size(); ++i)
                channel[i] = 0.5f * std::sin(0.05f * float(i));
        std::vector<const float*> inputs;
        std::vector<float*> outputs;
        for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
            inputs.push_back(in[channel].data());
            outputs.push_back(out[channel].data());
        }
        // Set before counting starts, so any setup work it does is not counted.
        setIOCycleTime(MonotonicTime(std::chrono::seconds(1)));

        // Reset just before the guarded region, so the buffers and vectors built above are not
        // counted.
        realtime::resetCounts();
        {
            realtime::Guard guard;
            // Four cycles in a row, so work done after the first cycle is covered as well.
            for (int cycle = 0; cycle < 4; ++cycle)
                runner.process(c.block ? &block : nullptr, inputs, outputs, c.frames);
        }
        const auto counts = realtime::counts();
        EXPECT_EQ(counts.allocations, 0) << describe(counts);
        EXPECT_EQ(counts.locks, 0) << describe(counts);
        // A non-zero input peak shows the block really ran. In the case with no block, the peak
        // must stay at zero.
        EXPECT_EQ(io.recentInputPeak.load() > 0, c.block) << "the block ran";
    }
}

// The filter's process callback on PipeWire's data thread, with the engine's IO block of a
// lowered application, settled and gliding.
class RealtimeOnPipeWire : public PipeWireWorldTest { };

TEST_F(RealtimeOnPipeWire, TheFiltersProcessCallbackNeitherAllocatesNorLocks)
{
    SystemClock clock;
    // Nothing here uses a Guard. Counting happens because the probe counts inside the filter's
    // process callback, on PipeWire's data thread.
    ProcessTapEngine engine(*hardware_, clock, &log_);
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u);
    engine.updateProcessMap({ { playerBundleID, std::int32_t(player->pid()), process, true, false } });
    engine.applyGain(0.25f, playerBundleID);
    // The first gain change is waited out before counting, so setting up the stream and the tap is
    // not counted.
    ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();

    realtime::resetCounts();
    // Counting covers a gain change from 0.25 to 0.5, which glides and then settles, until the
    // peaks show the new level.
    engine.applyGain(0.5f, playerBundleID); // a glide, then settled
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.5f, 0)) << peaks();
    const auto counts = realtime::counts();
    EXPECT_EQ(counts.allocations, 0) << describe(counts);
    EXPECT_EQ(counts.locks, 0) << describe(counts);
}

} // namespace tw::test
