// The tap engine over the private PipeWire server: what is heard on the sinks when the default
// output changes outside the program, and when a routed application's sink is missing and comes
// later. The latencies are printed for people to read; the tests only bound them loosely.
#include "PipeWireWorldTest.h"

#include "Tonewarden/engine/ProcessTapEngine.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

// Every shape of output: an application with a level of its own is heard on each speaker as
// the server plays it there untouched, times the level; held (its level saved, the engine not
// told of it yet) and tapped, both protocols. The server mixes a stream for the output it plays
// on: it folds both sides into a one-channel output (a headset in call mode, a mono
// speakerphone), fills the centre and rear speakers of a surround one with its own mix, plays
// left and right on the first two of channels it has no names for, and only the left one on a
// lone such channel. Each side plays a tone of its own, so its share of each speaker is told
// apart; a speaker the server leaves silent stays silent.
TEST_F(PipeWireEngineTest, OnEveryOutputShapeEachSpeakerHearsAnApplicationAsTheServerPlaysItTimesItsLevel)
{
    constexpr float tones[] = { 400, 600 }; // left, right: whole periods in a window
    constexpr std::size_t window = 2400; // 50 ms
    constexpr double withinDecibels = 0.5;
    auto decibels = [](float level) { return 20 * std::log10(std::max(level, 1e-7f)); };

    struct Shape {
        const char* name;
        std::vector<std::string> positions;
    } shapes[] = {
        { "one channel", { "MONO" } },
        { "stereo", { "FL", "FR" } },
        { "5.1", { "FL", "FR", "FC", "LFE", "RL", "RR" } },
        { "7.1", { "FL", "FR", "FC", "LFE", "RL", "RR", "SL", "SR" } },
        { "four unnamed channels", { "AUX0", "AUX1", "AUX2", "AUX3" } },
        { "one unnamed channel", { "AUX0" } },
    };
    struct Case {
        bool pulse;
        bool tapped;
    } cases[] = { { false, false }, { false, true }, { true, false }, { true, true } };
    for (std::size_t s = 0; s < std::size(shapes); ++s) {
        const Shape& shape = shapes[s];
        SCOPED_TRACE(shape.name);
        // A sink of its own per shape: the session manager keeps nothing of one for the next.
        const std::string name = "tonewarden-test-shape-" + std::to_string(s);
        std::string positions;
        for (const auto& position : shape.positions)
            positions += position + " ";
        ChildProcess sink({ "/bin/sh", "-c",
            "exec pw-cli -m create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name
                + " node.description=" + name + " media.class=Audio/Sink object.linger=false audio.position=[ " + positions
                + "] monitor.channel-volumes=true }'" });
        AudioObjectID device = 0;
        ASSERT_TRUE(pollUntil([&] { return (device = deviceWithUID(*hardware_, name)) != 0; }));
        ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), device),
            kAudioHardwareNoError);
        ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
        // Each speaker as it is: recorded in the sink's own channels.
        ToneRecorder recorder(name, ToneRecorder::Source::sink, shape.positions);

        // Each speaker's level of each tone, once two windows in a row agree on every one (a move
        // in between leaves them apart); none before.
        using Levels = std::vector<std::array<float, 2>>;
        auto steady = [&]() -> std::optional<Levels> {
            Levels all(shape.positions.size());
            for (std::size_t channel = 0; channel < all.size(); ++channel)
                for (std::size_t tone = 0; tone < 2; ++tone) {
                    const auto last = recorder.latestLevels(tones[tone], window, 2, channel);
                    if (last.size() < 2)
                        return std::nullopt;
                    const bool silent = last[0] < silence && last[1] < silence;
                    if (!silent && std::fabs(last[1] - last[0]) > 0.01f * last[1])
                        return std::nullopt;
                    all[channel][tone] = last[1];
                }
            return all;
        };
        auto describe = [&](const std::optional<Levels>& levels) {
            if (!levels)
                return std::string("(not steady)");
            std::string text;
            char speaker[64];
            for (std::size_t channel = 0; channel < levels->size(); ++channel) {
                std::snprintf(speaker, sizeof speaker, "%s%s %.1f/%.1f dB", channel ? ", " : "", shape.positions[channel].c_str(),
                    decibels((*levels)[channel][0]), decibels((*levels)[channel][1]));
                text += speaker;
            }
            return text;
        };
        // Every speaker's tones at `gain` of the untouched ones: within the bound where the server
        // plays them, silent where it does not.
        auto at = [&](const Levels& untouched, float gain) {
            auto levels = steady();
            if (!levels)
                return false;
            for (std::size_t channel = 0; channel < untouched.size(); ++channel)
                for (std::size_t tone = 0; tone < 2; ++tone) {
                    const float expected = untouched[channel][tone] * gain;
                    const float heard = (*levels)[channel][tone];
                    const bool fits = untouched[channel][tone] < silence || gain == 0
                        ? heard < silence
                        : std::fabs(decibels(heard) - decibels(expected)) <= withinDecibels;
                    if (!fits)
                        return false;
                }
            return true;
        };

        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pulse ? "PulseAudio protocol" : "native") + (c.tapped ? ", tapped" : ", held"));
            const char* bundleID = bundleOf(c.pulse);
            TonePlayer::Options options;
            options.pulse = c.pulse;
            if (c.pulse)
                options.properties = { std::string("application.id=") + pulseBundleID };
            options.frequency = tones[0];
            options.rightFrequency = tones[1];
            auto [player, process] = startPlayer(options);
            ASSERT_NE(process, 0u);
            // The server's own mix of the untouched stream, once it plays.
            Levels untouched;
            ASSERT_TRUE(pollUntil([&] {
                auto levels = steady();
                if (!levels || (*levels)[0][0] < silence)
                    return false;
                untouched = *levels;
                return true;
            })) << describe(steady());
            std::printf("%s, %s untouched: %s\n", shape.name, c.pulse ? "PulseAudio" : "native", describe(untouched).c_str());

            if (c.tapped)
                tellEngine(player->pid(), process, bundleID);
            engine_->applyGain(0.5f, bundleID);
            EXPECT_TRUE(pollUntil([&] { return at(untouched, 0.5f); })) << "at 50 %: " << describe(steady());
            EXPECT_EQ(engine_->subgraphStates().count(bundleID), c.tapped ? 1u : 0u);
            std::printf("  %s at 50 %%: %s\n", c.tapped ? "tapped" : "held", describe(steady()).c_str());
            engine_->applyGain(0.0f, bundleID);
            EXPECT_TRUE(pollUntil([&] { return at(untouched, 0.0f); })) << "muted: " << describe(steady());

            engine_->applyGain(1.0f, bundleID);
            engine_->updateProcessMap({});
            ASSERT_TRUE(pollUntil([&] { return at(untouched, 1.0f); })) << "given back: " << describe(steady());
        }
    }
}

} // namespace
} // namespace tw::test
