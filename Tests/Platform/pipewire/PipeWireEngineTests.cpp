// The tap engine over the private PipeWire server: what is heard on the sinks when the default
// output changes outside the program, and when a routed application's sink is missing and comes
// later. The latencies are printed for people to read; the tests only bound them loosely.
#include "PipeWireWorldTest.h"

#include "Tonewarden/engine/ProcessTapEngine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tw::test {
namespace {

using Clock = std::chrono::steady_clock;

class PipeWireEngineTest : public PipeWireWorldTest {
protected:
    void SetUp() override
    {
        PipeWireWorldTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        engine_ = std::make_unique<ProcessTapEngine>(*hardware_, clock_, &log_);
    }
    void TearDown() override
    {
        engine_.reset();
        PipeWireWorldTest::TearDown();
    }

    void tellEngine(pid_t pid, AudioObjectID process, const char* bundleID = playerBundleID)
    {
        engine_->updateProcessMap({ { bundleID, std::int32_t(pid), process, true, false } });
    }

    static double millisecondsSince(Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    SystemClock clock_;
    std::unique_ptr<ProcessTapEngine> engine_;
};

TEST_F(PipeWireEngineTest, ALoweredApplicationFollowsADefaultOutputChangedOutside)
{
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u);
    tellEngine(player->pid(), process);
    engine_->applyGain(0.25f, playerBundleID);
    ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();

    // As the desktop's sound settings (or pw-metadata) do it.
    const auto changed = Clock::now();
    const std::string command = "pw-metadata 0 default.configured.audio.sink '{\"name\":\"" + std::string(sinkB)
        + "\"}' Spa:String:JSON >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(recordB_->waitForPeak(toneAmplitude * 0.25f * (1 - tolerance), toneAmplitude * 0.25f * (1 + tolerance),
        std::chrono::milliseconds(50)));
    std::printf("lowered application heard on the new default output %.0f ms after the change\n", millisecondsSince(changed));
    EXPECT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();

    // As the program's own output menu and master slider do it, on the main thread: the writes
    // return once queued; the session manager follows afterwards.
    const auto written = Clock::now();
    ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), a_),
        kAudioHardwareNoError);
    std::printf("writing the default output took %.1f ms\n", millisecondsSince(written));
    const auto volume = Clock::now();
    ASSERT_EQ(hardware_->setFloat32(b_, { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0 }, 0.9f),
        kAudioHardwareNoError);
    std::printf("writing a volume took %.1f ms\n", millisecondsSince(volume));
    ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    std::printf("the server had both writes %.1f ms after the first\n", millisecondsSince(written));
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
}

TEST_F(PipeWireEngineTest, AHeldApplicationThatStartsAfterTheDefaultOutputChangedPlaysThereAtItsLevel)
{
    // Saved before it plays: its held path follows the default output onto the other sink.
    engine_->applyGain(0.25f, playerBundleID);
    const std::string toB = "pw-metadata 0 default.configured.audio.sink '{\"name\":\"" + std::string(sinkB)
        + "\"}' Spa:String:JSON >/dev/null";
    ASSERT_EQ(std::system(toB.c_str()), 0);
    ASSERT_TRUE(pollUntil([&] {
        AudioObjectID device = 0;
        return hardware_->getUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), device)
                == kAudioHardwareNoError
            && device == b_;
    }));
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u);
    tellEngine(player->pid(), process);
    EXPECT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
    ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), a_),
        kAudioHardwareNoError);
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << "back on A: " << peaks();
}

TEST_F(PipeWireEngineTest, ARouteToASinkThatComesLaterKeepsTheGainMeanwhile)
{
    const std::string late = "tonewarden-test-late";
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u);
    tellEngine(player->pid(), process);
    engine_->applyRouting(late, playerBundleID);
    engine_->applyGain(0.25f, playerBundleID);
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << "on the default output at its gain: " << peaks();

    // pw-cli keeps the sink for as long as it runs.
    const auto appeared = Clock::now();
    ChildProcess sink({ "/bin/sh", "-c",
        "exec pw-cli -m create-node adapter '{ factory.name=support.null-audio-sink node.name=" + late
            + " node.description=" + late
            + " media.class=Audio/Sink object.linger=false audio.position=[ FL FR ] monitor.channel-volumes=true }'" });
    ASSERT_TRUE(pollUntil([&] { return deviceWithUID(*hardware_, late) != 0; }));
    const auto listed = Clock::now();
    MonitorRecorder recordLate(late);
    EXPECT_TRUE(recordLate.waitForPeak(toneAmplitude * 0.25f * (1 - tolerance), toneAmplitude * 0.25f * (1 + tolerance),
        std::chrono::milliseconds(50)))
        << recordLate.describe();
    std::printf("routed application heard on its sink %.0f ms after the sink was created, %.0f ms after it was listed\n",
        millisecondsSince(appeared), millisecondsSince(listed));
    EXPECT_TRUE(peaksAre(0, 0)) << "nowhere else: " << peaks();
    EXPECT_EQ(engine_->subgraphStates()[playerBundleID].outputUID, late);
}

// A one-channel output (a headset in call mode, a mono speakerphone): an application with a
// level of its own is heard with both of its channels, each as loud as the server's own downmix
// plays it untouched, times the level; held (its level saved, the engine not told of it yet)
// and tapped, both protocols. The channels are told apart by their tones.
TEST_F(PipeWireEngineTest, OnAOneChannelOutputBothChannelsOfAnApplicationAreHeardAtItsLevel)
{
    constexpr float left = 400, right = 600; // whole periods in the recorder's windows
    constexpr std::size_t window = 2400; // 50 ms
    constexpr double withinDecibels = 0.5;
    const std::string mono = "tonewarden-test-mono";
    ChildProcess sink({ "/bin/sh", "-c",
        "exec pw-cli -m create-node adapter '{ factory.name=support.null-audio-sink node.name=" + mono
            + " node.description=" + mono
            + " media.class=Audio/Sink object.linger=false audio.position=[ MONO ] monitor.channel-volumes=true }'" });
    AudioObjectID device = 0;
    ASSERT_TRUE(pollUntil([&] { return (device = deviceWithUID(*hardware_, mono)) != 0; }));
    ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), device),
        kAudioHardwareNoError);
    ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    ToneRecorder recorder(mono);
    // Each tone's level once two windows in a row agree (a move in between leaves them apart).
    auto steady = [&](float frequency) {
        const auto all = ToneRecorder::levels(recorder.samples(), frequency, window);
        const std::size_t n = all.size();
        return n >= 2 && std::fabs(all[n - 1] - all[n - 2]) <= 0.01f * all[n - 1] ? all[n - 1] : -1.0f;
    };
    auto decibels = [](float level) { return 20 * std::log10(std::max(level, 1e-7f)); };
    auto describe = [&] {
        char text[64];
        std::snprintf(text, sizeof text, "left %.1f dB, right %.1f dB", decibels(steady(left)), decibels(steady(right)));
        return std::string(text);
    };

    struct Case {
        bool pulse;
        bool tapped;
    } cases[] = { { false, false }, { false, true }, { true, false }, { true, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pulse ? "PulseAudio protocol" : "native") + (c.tapped ? ", tapped" : ", held"));
        const char* bundleID = bundleOf(c.pulse);
        TonePlayer::Options options;
        options.pulse = c.pulse;
        if (c.pulse)
            options.properties = { std::string("application.id=") + pulseBundleID };
        options.frequency = left;
        options.rightFrequency = right;
        auto [player, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        // The server's own downmix of the untouched stream.
        // (Taken as they are seen: a window read again later may be of another moment.)
        float untouchedLeft = 0, untouchedRight = 0;
        ASSERT_TRUE(pollUntil([&] {
            untouchedLeft = steady(left);
            untouchedRight = steady(right);
            return untouchedLeft > silence && untouchedRight > silence;
        })) << describe();
        std::printf("%s untouched on a one-channel output: left %.1f dB, right %.1f dB\n", c.pulse ? "PulseAudio" : "native",
            decibels(untouchedLeft), decibels(untouchedRight));

        if (c.tapped)
            tellEngine(player->pid(), process, bundleID);
        engine_->applyGain(0.5f, bundleID);
        auto near = [&](float level, float expected) { return std::fabs(decibels(level) - decibels(expected)) <= withinDecibels; };
        EXPECT_TRUE(pollUntil([&] { return near(steady(left), untouchedLeft * 0.5f) && near(steady(right), untouchedRight * 0.5f); }))
            << "at 50 %: " << describe();
        EXPECT_EQ(engine_->subgraphStates().count(bundleID), c.tapped ? 1u : 0u);
        std::printf("  %s at 50 %%: %s\n", c.tapped ? "tapped" : "held", describe().c_str());
        engine_->applyGain(0.0f, bundleID);
        EXPECT_TRUE(pollUntil([&] {
            const float l = steady(left), r = steady(right);
            return l >= 0 && l < silence && r >= 0 && r < silence;
        })) << "muted: " << describe();

        engine_->applyGain(1.0f, bundleID);
        engine_->updateProcessMap({});
        ASSERT_TRUE(pollUntil([&] { return near(steady(left), untouchedLeft) && near(steady(right), untouchedRight); }))
            << "given back: " << describe();
    }
}

} // namespace
} // namespace tw::test
