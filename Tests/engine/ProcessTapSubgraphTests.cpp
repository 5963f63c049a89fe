// One application's tap path: building it step by step (and cleaning up after any step fails),
// tearing it down in reverse order, and the IO callback's channel handling, glide and meter.
#include "Tonewarden/engine/ProcessTapSubgraph.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualClock.h"

#include <gmock/gmock.h>

#include <cmath>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::FloatNear;
using testing::IsEmpty;
using testing::Pointwise;

namespace tw::test {

// --- The IO callback

namespace {
    using IOState = ProcessTapSubgraph::IOState;

    // One IO cycle's buffers, owned by the test.
    struct Cycle {
        std::vector<float> in;
        std::vector<float> out;
        AudioBuffer input;
        AudioBuffer output;

        Cycle(std::vector<float> samples, std::uint32_t inChannels, std::size_t outSamples, std::uint32_t outChannels,
            float fill = 9.0f)
            : in(std::move(samples))
            , out(outSamples, fill)
        {
            input = { inChannels, std::uint32_t(4 * in.size()), in.data() };
            output = { outChannels, std::uint32_t(4 * out.size()), out.data() };
        }

        void run(IOState& state) { state.ioCallback(std::span(&input, 1), std::span(&output, 1)); }
    };

    void settle(IOState& state, float gain, double sampleRate = 48000)
    {
        state.prepare(sampleRate);
        state.targetGain = gain;
        state.currentGain = gain;
    }
}

TEST(ProcessTapSubgraphIO, ChannelLayoutsAtASettledGain)
{
    struct Case {
        const char* name;
        std::vector<float> in;
        std::uint32_t inChannels;
        std::size_t outSamples;
        std::uint32_t outChannels;
        std::vector<float> expected;
        float peak;
    } cases[] = {
        { "mono to stereo", { 0.2f, -0.4f }, 1, 4, 2, { 0.1f, 0.1f, -0.2f, -0.2f }, 0.4f },
        // As the server plays a stereo stream on a one-channel output: each side at −3 dB.
        { "stereo to mono: both sides folded", { 0.2f, 0.6f, -0.4f, 0.8f }, 2, 2, 1, { 0.28284271f, 0.14142136f }, 0.8f },
        { "stereo to mono: opposite sides cancel", { 0.6f, -0.6f }, 2, 1, 1, { 0 }, 0.6f },
        { "mono to mono: as it is", { 0.2f, -0.4f }, 1, 2, 1, { 0.1f, -0.2f }, 0.4f },
        // The server mixed the stream for the output's speakers already: each one passes.
        { "5.1 to 5.1: every speaker", { 0.2f, 0.6f, -0.4f, 0.02f, 0.8f, -0.1f }, 6, 6, 6,
            { 0.1f, 0.3f, -0.2f, 0.01f, 0.4f, -0.05f }, 0.8f },
        { "four unnamed channels to four: every channel", { 0.2f, 0.6f, -0.4f, 0.8f, 0, 0, 0, -1.0f }, 4, 8, 4,
            { 0.1f, 0.3f, -0.2f, 0.4f, 0, 0, 0, -0.5f }, 1.0f },
        { "stereo to four channels: the rest silent", { 0.2f, 0.6f }, 2, 4, 4, { 0.1f, 0.3f, 0, 0 }, 0.6f },
        { "three input channels: the third ignored", { 0.2f, 0.6f, -1.0f }, 3, 2, 2, { 0.1f, 0.3f }, 0.6f },
        { "input shorter than the output", { 0.2f, 0.6f }, 2, 6, 2, { 0.1f, 0.3f, 9, 9, 9, 9 }, 0.6f },
        { "output shorter than the input", { 0.2f, 0.6f, -0.4f, 0.8f }, 2, 2, 2, { 0.1f, 0.3f }, 0.6f },
        { "zero channels count as one", { 0.2f, -0.4f }, 0, 2, 0, { 0.1f, -0.2f }, 0.4f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IOState state;
        settle(state, 0.5f);
        Cycle cycle(c.in, c.inChannels, c.outSamples, c.outChannels);
        cycle.run(state);
        EXPECT_THAT(cycle.out, Pointwise(FloatNear(1e-7f), c.expected));
        EXPECT_FLOAT_EQ(state.recentInputPeak, c.peak);
        EXPECT_FLOAT_EQ(state.currentGain, 0.5f);
    }
}

// Stereo, and the same layout in and out with one channel or a surround output's speakers.
TEST(ProcessTapSubgraphIO, LongBlocksOfEveryLayoutMatchTheFrameByFrameRule)
{
    for (std::uint32_t channels : { 2u, 1u, 6u, 8u }) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        // Lengths around the four- and eight-sample strides and the glide chunks.
        for (std::size_t frames : { 1u, 3u, 4u, 5u, 15u, 16u, 17u, 33u, 100u }) {
            SCOPED_TRACE(frames);
            std::vector<float> in(channels * frames);
            for (std::size_t s = 0; s < in.size(); ++s)
                in[s] = std::sin(float(s) * 0.37f) * (s % 3 == 0 ? -1.0f : 1.0f);
            for (float start : { 0.3f, 0.9f }) {
                IOState state;
                settle(state, start);
                state.targetGain = 0.3f;
                Cycle cycle(in, channels, in.size(), channels);
                cycle.run(state);
                float gain = start;
                float peak = 0;
                for (std::size_t i = 0; i < frames; ++i) {
                    gain = gain + (0.3f - gain) * state.step();
                    for (std::size_t c = 0; c < channels; ++c) {
                        const std::size_t s = channels * i + c;
                        peak = std::max(peak, std::fabs(in[s]));
                        ASSERT_NEAR(cycle.out[s], gain * in[s], 1e-6f) << "frame " << i << ", channel " << c;
                    }
                }
                EXPECT_NEAR(state.currentGain, gain, 1e-6f);
                EXPECT_FLOAT_EQ(state.recentInputPeak, peak);
            }
        }
    }
}

TEST(ProcessTapSubgraphIO, AMissingBufferSkipsTheCycle)
{
    std::vector<float> samples = { 0.5f, 0.5f };
    std::vector<float> out = { 9, 9 };
    AudioBuffer input { 2, 8, samples.data() };
    AudioBuffer output { 2, 8, out.data() };
    AudioBuffer noData { 2, 8, nullptr };
    struct Case {
        const char* name;
        std::span<const AudioBuffer> in;
        std::span<AudioBuffer> out;
    } cases[] = {
        { "no input buffer", {}, std::span(&output, 1) },
        { "no output buffer", std::span(&input, 1), {} },
        { "input without data", std::span(&noData, 1), std::span(&output, 1) },
        { "output without data", std::span(&input, 1), std::span(&noData, 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IOState state;
        state.prepare(48000);
        state.currentGain = 0.2f;
        state.targetGain = 0.8f;
        state.recentInputPeak = 0.4f;
        state.ioCallback(c.in, c.out);
        EXPECT_THAT(out, ElementsAre(9, 9));
        EXPECT_EQ(state.currentGain, 0.2f);
        EXPECT_EQ(state.recentInputPeak, 0.4f);
    }
}

TEST(ProcessTapSubgraphIO, AGlideToSilenceReachesAboutAThirdIn30Milliseconds)
{
    struct Case {
        double sampleRate;
        std::size_t framesIn30ms;
    } cases[] = { { 8000, 240 }, { 44100, 1323 }, { 48000, 1440 }, { 96000, 2880 }, { 4000, 240 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        IOState state;
        settle(state, 1.0f, c.sampleRate);
        state.targetGain = 0.0f;
        float last = 0;
        for (std::size_t done = 0; done < c.framesIn30ms; done += 128) {
            std::size_t frames = std::min<std::size_t>(128, c.framesIn30ms - done);
            Cycle cycle(std::vector<float>(2 * frames, 1.0f), 2, 2 * frames, 2);
            cycle.run(state);
            last = cycle.out.back();
            EXPECT_FLOAT_EQ(state.recentInputPeak, 1.0f) << "the meter reads the input before the gain";
        }
        EXPECT_NEAR(last, std::exp(-1.0f), 0.002f);
        EXPECT_NEAR(state.currentGain, std::exp(-1.0f), 0.002f);
    }
}

TEST(ProcessTapSubgraphIO, AGlideSettlesOnItsTargetExactly)
{
    IOState state;
    settle(state, 1.0f);
    state.targetGain = 0.25f;
    for (int i = 0; i < 40; ++i) { // 40 × 512 frames: 0.43 s, fourteen time constants
        Cycle cycle(std::vector<float>(1024, 1.0f), 2, 1024, 2);
        cycle.run(state);
    }
    EXPECT_EQ(state.currentGain, 0.25f);
    Cycle cycle(std::vector<float>(8, 0.5f), 2, 8, 2);
    cycle.run(state);
    EXPECT_THAT(cycle.out, testing::Each(0.125f));
}

TEST(ProcessTapSubgraphIO, ThePeakDecaysOncePerCall)
{
    IOState state;
    settle(state, 1.0f);
    std::vector<float> peaks;
    for (float level : { 0.8f, 0.0f, 0.0f, 0.5f, 0.9f }) {
        Cycle cycle({ level, -level, level, level }, 2, 4, 2);
        cycle.run(state);
        peaks.push_back(state.recentInputPeak);
    }
    Cycle empty({ 1.0f }, 2, 4, 2); // less than one frame
    empty.run(state);
    peaks.push_back(state.recentInputPeak);
    EXPECT_THAT(peaks, testing::Pointwise(testing::FloatEq(), { 0.8f, 0.72f, 0.648f, 0.5832f, 0.9f, 0.81f }));
}

// --- Building and tearing down the path

namespace {
    using Op = SimulatedAudioHardware::Operation;
    using Fault = SimulatedAudioHardware::Fault;
    const std::string app = "com.spotify.client";

    Fault failing(Op operation, OSStatus status = kAudioHardwareUnspecifiedError)
    {
        return Fault(operation, status);
    }

    Fault failingRead(AudioObjectPropertySelector selector)
    {
        Fault fault = failing(Op::GetPropertyData);
        fault.address = globalAddress(selector);
        return fault;
    }
}

struct ProcessTapSubgraphTest : testing::Test {
    ManualClock clock;
    SimulatedAudioHardware hardware { clock };
    CapturingLogSink log;
    CoreAudioUtils utils { hardware, clock, &log };
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
    AudioObjectID process = 0;

    void SetUp() override
    {
        speakers = hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
        headset = hardware.addDevice({ .uid = "headset", .name = "Headset" });
        hardware.setDefaultOutputDevice(speakers);
        SimulatedAudioHardware::ProcessDescription description;
        description.bundleID = app;
        description.pid = 41;
        description.runningOutput = true;
        description.signal = SimulatedAudioHardware::Signal::constant(0.5f);
        process = hardware.addProcess(description);
    }

    std::unique_ptr<ProcessTapSubgraph> make()
    {
        return std::make_unique<ProcessTapSubgraph>(app, std::vector<AudioObjectID> { process },
            Logger("ProcessTapEngine", &log), hardware, utils);
    }

    // The audit's calls without their object IDs: "createProcessTap", "startDevice failed".
    std::vector<std::string> calls() const
    {
        std::vector<std::string> steps;
        for (const auto& entry : hardware.audit()) {
            std::string text = entry.text();
            std::string name = text.substr(0, text.find(' '));
            steps.push_back(entry.status == kAudioHardwareNoError ? name : name + " failed");
        }
        return steps;
    }
};

TEST_F(ProcessTapSubgraphTest, ALivePathTapsTheProcessesAndPlaysOnTheDefaultOutput)
{
    auto subgraph = make();
    ASSERT_TRUE(subgraph->activate(0.4f, std::nullopt));
    EXPECT_TRUE(subgraph->isActive());
    EXPECT_EQ(subgraph->targetGain(), 0.4f);

    auto tap = hardware.tapDescription(subgraph->tapID());
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->processes, std::vector<AudioObjectID> { process });
    EXPECT_EQ(tap->muteBehavior, TapDescription::MuteBehavior::MutedWhenTapped);
    EXPECT_TRUE(tap->isPrivate);
    EXPECT_FALSE(tap->isExclusive);
    EXPECT_TRUE(tap->isMixdown);
    EXPECT_FALSE(tap->isMono);

    AggregateDescription expected;
    expected.name = "tonewarden-com.spotify.client";
    expected.uid = "app.tonewarden.aggregate." + tap->uuid.string();
    expected.mainSubDevice = "speakers";
    expected.isPrivate = true;
    expected.isStacked = false;
    expected.tapAutoStart = true;
    expected.subDevices = { { "speakers" } };
    expected.taps = { { tap->uuid.string(), true } };
    EXPECT_EQ(hardware.aggregateDescription(subgraph->aggregateID()), expected);

    EXPECT_THAT(calls(), ElementsAre("createProcessTap", "createAggregateDevice", "createIOProc", "startDevice"));
    EXPECT_THAT(log.messages(), ElementsAre("[com.spotify.client] subgraph live (tap " + std::to_string(subgraph->tapID())
        + ", agg " + std::to_string(subgraph->aggregateID()) + ", 2ch @ 48000.000000Hz, out speakers)"));

    hardware.runCycles(1);
    EXPECT_FLOAT_EQ(hardware.peak(speakers, subgraph->aggregateID(), 1), 0.2f) << "the first sample plays at the gain";
    EXPECT_EQ(hardware.peak(speakers, process, 1), 0.0f) << "the normal path is silent";
}

TEST_F(ProcessTapSubgraphTest, TearingDownGoesInReverseOrderAndOnlyOnce)
{
    auto subgraph = make();
    ASSERT_TRUE(subgraph->activate(1.0f, "headset"));
    AudioObjectID tap = subgraph->tapID(), aggregate = subgraph->aggregateID();
    hardware.clearAudit();
    log.clear();
    subgraph->invalidate();
    subgraph->invalidate();
    EXPECT_THAT(hardware.auditTexts(), ElementsAre("stopDevice " + std::to_string(aggregate) + "/1",
        "destroyIOProc " + std::to_string(aggregate) + "/1", "destroyAggregateDevice " + std::to_string(aggregate),
        "destroyProcessTap " + std::to_string(tap)));
    EXPECT_THAT(log.messages(), ElementsAre("[com.spotify.client] subgraph torn down (audio restored)"));
    EXPECT_EQ(hardware.liveCounts(), SimulatedAudioHardware::LiveCounts {});
    EXPECT_FALSE(subgraph->isActive());

    hardware.runCycles(1);
    EXPECT_FLOAT_EQ(hardware.peak(speakers, process, 1), 0.5f) << "the application plays on its normal path again";

    auto live = make();
    ASSERT_TRUE(live->activate(1.0f, std::nullopt));
    live.reset();
    EXPECT_EQ(hardware.liveCounts(), SimulatedAudioHardware::LiveCounts {}) << "releasing the subgraph tears it down";
}

TEST_F(ProcessTapSubgraphTest, TheOutputIsTheRouteOrTheSystemDefault)
{
    struct Case {
        const char* name;
        std::optional<std::string> route;
        std::optional<Fault> fault;
        AudioObjectID defaultOutput;
        std::string output; // empty: activation fails before any tap exists
        std::string error;
    } cases[] = {
        { "routed", "headset", {}, 1, "headset", "" },
        { "no route", std::nullopt, {}, 1, "speakers", "" },
        { "an empty route", "", {}, 1, "speakers", "" },
        { "a route to a device that is gone", "gone", {}, 1, "",
            "[com.spotify.client] output device gone is not present" },
        { "no system default output", std::nullopt, {}, 0, "", "[com.spotify.client] no system default output" },
        { "the default output's UID cannot be read", std::nullopt,
            failingRead(kAudioDevicePropertyDeviceUID), 1, "",
            "[com.spotify.client] no system default output" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hardware.setDefaultOutputDevice(c.defaultOutput ? speakers : 0);
        hardware.clearAudit();
        log.clear();
        if (c.fault)
            hardware.injectFault(*c.fault);
        auto subgraph = make();
        bool live = subgraph->activate(1.0f, c.route);
        hardware.clearFaults();
        EXPECT_EQ(live, !c.output.empty());
        if (live) {
            EXPECT_EQ(subgraph->outputUID(), c.output);
            EXPECT_EQ(hardware.aggregateDescription(subgraph->aggregateID())->mainSubDevice, c.output);
        } else {
            EXPECT_THAT(calls(), IsEmpty()) << "nothing is built";
            EXPECT_THAT(log.messages(), ElementsAre(c.error));
            EXPECT_EQ(clock.elapsed(), 0ms) << "no wait";
        }
    }
}

TEST_F(ProcessTapSubgraphTest, AFailingStepLeavesNothingAlive)
{
    const std::string status = std::to_string(kAudioHardwareUnspecifiedError);
    struct Case {
        const char* name;
        Fault fault;
        std::string error; // "{agg}" stands for the aggregate device's ID
        std::vector<std::string> calls;
    } cases[] = {
        { "tap", failing(Op::CreateProcessTap), "AudioHardwareCreateProcessTap failed (" + status + ")",
            { "createProcessTap failed" } },
        { "tap with no error but ID 0", failing(Op::CreateProcessTap, kAudioHardwareNoError),
            "AudioHardwareCreateProcessTap failed (0)", { "createProcessTap" } },
        { "tap format",
            failingRead(kAudioTapPropertyFormat),
            "failed to read tap format", { "createProcessTap", "destroyProcessTap" } },
        { "aggregate device", failing(Op::CreateAggregateDevice), "AudioHardwareCreateAggregateDevice failed (" + status + ")",
            { "createProcessTap", "createAggregateDevice failed", "destroyProcessTap" } },
        { "aggregate device with no error but ID 0", failing(Op::CreateAggregateDevice, kAudioHardwareNoError),
            "AudioHardwareCreateAggregateDevice failed (0)",
            { "createProcessTap", "createAggregateDevice", "destroyProcessTap" } },
        { "aggregate device never alive",
            failingRead(kAudioDevicePropertyDeviceIsAlive),
            "aggregate {agg} never became alive",
            { "createProcessTap", "createAggregateDevice", "destroyAggregateDevice", "destroyProcessTap" } },
        { "IO proc", failing(Op::CreateIOProc), "AudioDeviceCreateIOProcIDWithBlock failed (" + status + ")",
            { "createProcessTap", "createAggregateDevice", "createIOProc failed", "destroyAggregateDevice",
                "destroyProcessTap" } },
        { "IO proc with no error but ID 0", failing(Op::CreateIOProc, kAudioHardwareNoError),
            "AudioDeviceCreateIOProcIDWithBlock failed (0)",
            { "createProcessTap", "createAggregateDevice", "createIOProc", "destroyAggregateDevice",
                "destroyProcessTap" } },
        { "start", failing(Op::StartDevice), "AudioDeviceStart failed (" + status + ")",
            { "createProcessTap", "createAggregateDevice", "createIOProc", "startDevice failed", "stopDevice",
                "destroyIOProc", "destroyAggregateDevice", "destroyProcessTap" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hardware.clearAudit();
        log.clear();
        hardware.injectFault(c.fault);
        auto subgraph = make();
        EXPECT_FALSE(subgraph->activate(0.5f, std::nullopt));
        hardware.clearFaults();
        EXPECT_THAT(calls(), ElementsAreArray(c.calls));
        std::string error = c.error;
        if (auto at = error.find("{agg}"); at != std::string::npos)
            error.replace(at, 5, std::to_string(hardware.audit()[1].object));
        auto entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "[com.spotify.client] " + error);
        EXPECT_EQ(entries[0].level, LogLevel::Error);
        EXPECT_EQ(hardware.liveCounts(), SimulatedAudioHardware::LiveCounts {});
        EXPECT_FALSE(subgraph->isActive());
        subgraph->invalidate();
        EXPECT_EQ(log.entries().size(), 1u) << "invalidating a path that never lived logs nothing";
    }
}

TEST_F(ProcessTapSubgraphTest, AnAggregateDeviceThatNeverLivesIsGivenTwoSeconds)
{
    hardware.setNewAggregatesAlive(SimulatedAudioHardware::Alive::never());
    auto subgraph = make();
    EXPECT_FALSE(subgraph->activate(1.0f, std::nullopt));
    EXPECT_NEAR(std::chrono::duration<double>(clock.elapsed()).count(), 2.0, 0.011);
    EXPECT_THAT(calls(), ElementsAre("createProcessTap", "createAggregateDevice", "destroyAggregateDevice",
        "destroyProcessTap"));

    hardware.setNewAggregatesAlive(SimulatedAudioHardware::Alive::after(500ms));
    auto late = make();
    EXPECT_TRUE(late->activate(1.0f, std::nullopt)) << "a device that comes alive within the wait is used";
}

} // namespace tw::test
