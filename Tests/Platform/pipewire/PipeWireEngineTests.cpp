// The tap engine over the private PipeWire server: what is heard on the sinks when the default
// output changes outside the program, and when a routed application's sink is missing and comes
// later. The latencies are printed for people to read; the tests only bound them loosely.
#include "PipeWireWorldTest.h"

#include "Platform/linux/PipeWireTapPath.h"
#include "Tonewarden/engine/ProcessTapEngine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tw::test {
namespace {

using Clock = std::chrono::steady_clock;

// A player's tone on each side, whole periods in the windows below.
constexpr float leftRightTones[] = { 400, 600 };

float decibels(float level) { return 20 * std::log10(std::max(level, 1e-7f)); }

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

    // A null sink of some shape (its channel positions), there for as long as this lives, and a
    // recorder of each of its speakers: in the sink's own channels, so that the recording mixes
    // nothing.
    class ShapedOutput {
    public:
        // Each speaker's level of the left and of the right tone.
        using Levels = std::vector<std::array<float, 2>>;

        ShapedOutput(const AudioHardware& hardware, const std::string& name, std::vector<std::string> positions)
            : positions_(std::move(positions))
            , sink_(name, positions_)
            , device_(sink_.waitForDevice(hardware))
        {
            // A recorder that refuses moves is ended by the session manager when its sink is not there.
            if (device_)
                recorder_ = std::make_unique<ToneRecorder>(name, ToneRecorder::Source::sink, positions_);
        }

        const std::string& name() const { return sink_.name(); }
        // The sink as a device of the hardware layer; 0 when it never showed.
        AudioObjectID device() const { return device_; }
        const std::vector<std::string>& positions() const { return positions_; }
        const ToneRecorder& recorder() const { return *recorder_; }

        // Each speaker's levels once two windows in a row agree on every one (a move in between
        // leaves them apart); none before.
        std::optional<Levels> steady(std::size_t window) const
        {
            Levels all(positions_.size());
            for (std::size_t channel = 0; channel < all.size(); ++channel)
                for (std::size_t tone = 0; tone < 2; ++tone) {
                    const auto last = recorder_->latestLevels(leftRightTones[tone], window, 2, channel);
                    if (last.size() < 2)
                        return std::nullopt;
                    const bool silent = last[0] < PipeWireWorldTest::silence && last[1] < PipeWireWorldTest::silence;
                    if (!silent && std::fabs(last[1] - last[0]) > 0.01f * last[1])
                        return std::nullopt;
                    all[channel][tone] = last[1];
                }
            return all;
        }
        // The speakers' levels once they are steady with the first one's left tone sounding (a
        // player started just now); none when that does not come.
        std::optional<Levels> sounding(std::size_t window) const
        {
            std::optional<Levels> levels;
            const bool sounds = pollUntil([&] {
                levels = steady(window);
                return levels && (*levels)[0][0] >= silence;
            });
            return sounds ? levels : std::nullopt;
        }
        // Every speaker's tones at `gain` of the untouched ones, once steady: within half a decibel
        // where the server plays them, silent where it does not.
        bool at(const Levels& untouched, float gain, std::size_t window) const
        {
            constexpr double withinDecibels = 0.5;
            auto levels = steady(window);
            if (!levels)
                return false;
            for (std::size_t channel = 0; channel < untouched.size(); ++channel)
                for (std::size_t tone = 0; tone < 2; ++tone) {
                    const float heard = (*levels)[channel][tone];
                    const bool fits = untouched[channel][tone] < PipeWireWorldTest::silence || gain == 0
                        ? heard < PipeWireWorldTest::silence
                        : std::fabs(decibels(heard) - decibels(untouched[channel][tone] * gain)) <= withinDecibels;
                    if (!fits)
                        return false;
                }
            return true;
        }
        std::string describe(const std::optional<Levels>& levels) const
        {
            if (!levels)
                return "(not steady)";
            std::string text;
            char speaker[64];
            for (std::size_t channel = 0; channel < levels->size(); ++channel) {
                std::snprintf(speaker, sizeof speaker, "%s%s %.1f/%.1f dB", channel ? ", " : "", positions_[channel].c_str(),
                    decibels((*levels)[channel][0]), decibels((*levels)[channel][1]));
                text += speaker;
            }
            return text;
        }

    private:
        std::vector<std::string> positions_;
        NullSink sink_;
        AudioObjectID device_ = 0;
        std::unique_ptr<ToneRecorder> recorder_;
    };

    // The name of a capture sink of this program's, once there is one (with `there` true), or
    // "" once there is none.
    static std::string captureSinkName(bool there = true)
    {
        std::string name;
        GraphInspector inspector;
        pollUntil([&] {
            name = inspector.read<std::string>([](PipeWireGraph& graph) {
                for (const auto& [id, node] : graph.nodes())
                    if (node->mediaClass() == "Audio/Sink" && PipeWireTapPath::isOwnName(node->name()))
                        return node->name();
                return std::string();
            });
            return name.empty() != there;
        });
        return name;
    }

    // A player of either protocol with a tone of its own on each side.
    static TonePlayer::Options tonesPlayer(bool pulse)
    {
        TonePlayer::Options options;
        options.pulse = pulse;
        if (pulse)
            options.properties = { std::string("application.id=") + pulseBundleID };
        options.frequency = leftRightTones[0];
        options.rightFrequency = leftRightTones[1];
        return options;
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

// An application's stream that the user sends to another output in another mixer plays there at
// its level from the next moments on, never at full, and stays tapped there: the engine routes it
// there and tells so. Sent while tapped, or while only held (its level saved, its processes not
// known to the engine yet), both protocols.
TEST_F(PipeWireEngineTest, AStreamSentElsewhereInAnotherMixerPlaysThereAtItsLevelAndIsRoutedThere)
{
    struct Case {
        bool pulse;
        bool tapped; // the engine knew its processes before the move
    };
    for (auto [pulse, tapped] : { Case { false, true }, Case { true, true }, Case { false, false }, Case { true, false } }) {
        SCOPED_TRACE(std::string(pulse ? "PulseAudio protocol" : "native") + (tapped ? ", tapped" : ", held"));
        // An application of its own: the session manager keeps the output it is sent to.
        const std::string application = "org.tonewarden.SentElsewhere" + std::to_string(::getpid()) + (pulse ? "-pulse" : "")
            + (tapped ? "-tapped" : "-held");
        TonePlayer::Options options;
        options.pulse = pulse;
        options.properties = { "application.id=" + application };
        engine_->applyGain(0.25f, application);
        auto [player, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        if (tapped)
            tellEngine(player->pid(), process, application.c_str());
        ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        log_.clear();
        GraphInspector inspector;
        ASSERT_TRUE(inspector.pointStreamAt(player->pid(), sinkB));
        EXPECT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
        EXPECT_FALSE(pollUntil([&] { return recordB_->peak(std::chrono::milliseconds(50)).value_or(0) > toneAmplitude * 0.25f * (1 + tolerance); },
            std::chrono::seconds(1)))
            << "heard above its level on the output it was sent to: " << peaks();
        if (!tapped) {
            tellEngine(player->pid(), process, application.c_str());
            EXPECT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << "tapped: " << peaks();
        }
        EXPECT_FALSE(logged([](const std::string& message) { return message.find("torn down") != std::string::npos; }));
        EXPECT_TRUE(pollUntil([&] { return engine_->subgraphStates()[application].outputUID == sinkB; }));
        EXPECT_EQ(engine_->takeOutputsChosenElsewhere()[application], sinkB);
        engine_->applyGain(1.0f, application);
        EXPECT_TRUE(peaksAre(0, toneAmplitude)) << "its level gone: " << peaks();
        engine_->applyRouting(std::nullopt, application);
    }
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

    const auto appeared = Clock::now();
    NullSink sink(late, { "FL", "FR" });
    ASSERT_NE(sink.waitForDevice(*hardware_), 0u);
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
// apart; a speaker the server leaves silent stays silent. Also a player that refuses moves of an
// application routed to that output while the default output is stereo: linked at home by the
// session manager and carried into the capture sink, it is heard as the server plays it on that
// output, and plays on at home, not ended, once its level goes.
TEST_F(PipeWireEngineTest, OnEveryOutputShapeEachSpeakerHearsAnApplicationAsTheServerPlaysItTimesItsLevel)
{
    constexpr std::size_t window = 2400; // 50 ms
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
        bool refusesMoves = false; // routed here while the default output is stereo
    } cases[] = { { false, false }, { false, true }, { true, false }, { true, true }, { false, false, true }, { true, false, true } };
    for (std::size_t s = 0; s < std::size(shapes); ++s) {
        const Shape& shape = shapes[s];
        SCOPED_TRACE(shape.name);
        // A sink of its own per shape: the session manager keeps nothing of one for the next.
        ShapedOutput output(*hardware_, "tonewarden-test-shape-" + std::to_string(s), shape.positions);
        ASSERT_NE(output.device(), 0u);
        ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice),
                      output.device()),
            kAudioHardwareNoError);
        ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
        auto describe = [&] { return output.describe(output.steady(window)); };

        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pulse ? "PulseAudio protocol" : "native")
                + (c.refusesMoves ? ", refuses moves, carried in" : c.tapped ? ", tapped" : ", held"));
            const char* bundleID = bundleOf(c.pulse);
            auto options = tonesPlayer(c.pulse);
            options.refusesMoves = c.refusesMoves;
            auto [player, process] = startPlayer(options);
            ASSERT_NE(process, 0u);
            // The server's own mix of the untouched stream, once it plays.
            const auto sounding = output.sounding(window);
            ASSERT_TRUE(sounding) << describe();
            const ShapedOutput::Levels untouched = *sounding;
            std::printf("%s, %s%s untouched: %s\n", shape.name, c.pulse ? "PulseAudio" : "native",
                c.refusesMoves ? " refusing moves" : "", output.describe(untouched).c_str());
            if (c.refusesMoves) {
                player.reset();
                ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), a_),
                    kAudioHardwareNoError);
                ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled() && output.at(untouched, 0.0f, window); }));
                engine_->applyRouting(output.name(), bundleID);
                engine_->applyGain(0.5f, bundleID);
                log_.clear();
                std::tie(player, process) = startPlayer(options);
                ASSERT_NE(process, 0u);
                EXPECT_TRUE(pollUntil([&] { return output.at(untouched, 0.5f, window); }))
                    << "at 50 %: " << describe() << "; " << testing::PrintToString(log_.messages());
                std::printf("  carried in at 50 %%: %s\n", describe().c_str());
                EXPECT_TRUE(peaksAre(0, 0)) << "heard at home too: " << peaks();
                engine_->applyGain(0.0f, bundleID);
                EXPECT_TRUE(pollUntil([&] { return output.at(untouched, 0.0f, window); })) << "muted: " << describe();
                // Its level gone, it plays on at home as the server plays it there.
                engine_->applyGain(1.0f, bundleID);
                engine_->applyRouting(std::nullopt, bundleID);
                EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << "given back: " << peaks();
                EXPECT_FALSE(player->waitForExit(std::chrono::milliseconds(0))) << "the player was ended";
                player.reset();
                ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice),
                              output.device()),
                    kAudioHardwareNoError);
                ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
                continue;
            }

            if (c.tapped)
                tellEngine(player->pid(), process, bundleID);
            engine_->applyGain(0.5f, bundleID);
            EXPECT_TRUE(pollUntil([&] { return output.at(untouched, 0.5f, window); })) << "at 50 %: " << describe();
            EXPECT_EQ(engine_->subgraphStates().count(bundleID), c.tapped ? 1u : 0u);
            std::printf("  %s at 50 %%: %s\n", c.tapped ? "tapped" : "held", describe().c_str());
            engine_->applyGain(0.0f, bundleID);
            EXPECT_TRUE(pollUntil([&] { return output.at(untouched, 0.0f, window); })) << "muted: " << describe();

            engine_->applyGain(1.0f, bundleID);
            engine_->updateProcessMap({});
            ASSERT_TRUE(pollUntil([&] { return output.at(untouched, 1.0f, window); })) << "given back: " << describe();
        }
    }
}

// An application with a level of its own sent to an output of another shape (stereo to 5.1, to
// one channel, back to stereo): its capture sink is made anew in that shape, and each speaker
// plays it as the server plays it there untouched, times its level. On the way it is never
// heard above its level, there or on the default output (where the session manager plays a
// stream pointed at a sink that is gone), and lost for a moment at most. Also when it played on
// the first output before it had a level, so that the path took it over with links of its own.
TEST_F(PipeWireEngineTest, AnApplicationSentToAnOutputOfAnotherShapeIsHeardOnEachSpeakerThereAtItsLevelAndNeverAtFull)
{
    constexpr std::size_t steadyWindow = 2400; // 50 ms
    constexpr std::size_t window = 240; // 5 ms
    ShapedOutput stereo(*hardware_, "tonewarden-test-stereo", { "FL", "FR" });
    ShapedOutput otherStereo(*hardware_, "tonewarden-test-other-stereo", { "FL", "FR" });
    ShapedOutput surround(*hardware_, "tonewarden-test-surround", { "FL", "FR", "FC", "LFE", "RL", "RR" });
    ShapedOutput mono(*hardware_, "tonewarden-test-mono", { "MONO" });
    for (const auto* output : { &stereo, &otherStereo, &surround, &mono })
        ASSERT_NE(output->device(), 0u) << output->name();
    auto makeDefault = [&](AudioObjectID device) {
        ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), device),
            kAudioHardwareNoError);
        ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    };

    struct Case {
        bool pulse;
        bool tapped;
        bool takenOver; // it plays on the first output, the default, before it has a level
    } cases[] = { { false, false, false }, { false, true, false }, { true, false, false }, { false, false, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pulse ? "PulseAudio protocol" : "native") + (c.tapped ? ", tapped" : ", held")
            + (c.takenOver ? ", taken over" : ""));
        const char* bundleID = bundleOf(c.pulse);
        auto [player, process] = startPlayer(tonesPlayer(c.pulse));
        ASSERT_NE(process, 0u);
        // The server's own mix on each output: the untouched stream follows the default output.
        std::map<const ShapedOutput*, ShapedOutput::Levels> untouched;
        for (const auto* output : { &stereo, &otherStereo, &surround, &mono }) {
            makeDefault(output->device());
            const auto sounding = output->sounding(steadyWindow);
            ASSERT_TRUE(sounding) << output->name() << ": " << output->describe(output->steady(steadyWindow));
            untouched[output] = *sounding;
        }
        makeDefault(c.takenOver ? stereo.device() : a_);
        if (c.takenOver) {
            ASSERT_TRUE(pollUntil([&] { return stereo.at(untouched[&stereo], 1.0f, steadyWindow); }))
                << "untouched on its first output: " << stereo.describe(stereo.steady(steadyWindow)) << ", there before: "
                << stereo.describe(untouched[&stereo]) << "\nlog:" << logTail() << "\nvolumes:\n"
                << run("pactl list sink-inputs | grep -E 'application.id|Sink:|Volume:'; pactl list source-outputs | grep -E 'application.name|Source:|Volume:'; pactl list sinks | grep -E 'Name:|Volume:'");
        }

        engine_->applyRouting(stereo.name(), bundleID);
        if (c.tapped)
            tellEngine(player->pid(), process, bundleID);
        engine_->applyGain(0.5f, bundleID);
        ASSERT_TRUE(pollUntil([&] { return stereo.at(untouched[&stereo], 0.5f, steadyWindow); }))
            << stereo.describe(stereo.steady(steadyWindow));
        if (c.takenOver) {
            EXPECT_TRUE(logged(linkedItself)) << "moved by the session manager instead";
        }
        EnvelopeRecorder onA(sinkA);
        const std::size_t onStereoFrom = stereo.recorder().size();
        for (const auto* output : { &otherStereo, &surround, &mono, &stereo }) {
            SCOPED_TRACE("to " + output->name());
            const std::size_t from = output->recorder().size();
            const auto sent = Clock::now();
            engine_->applyRouting(output->name(), bundleID);
            EXPECT_TRUE(pollUntil([&] { return output->at(untouched.at(output), 0.5f, steadyWindow); }))
                << output->describe(output->steady(steadyWindow));
            const double took = millisecondsSince(sent);
            ASSERT_TRUE(pollUntil([&] { return output->recorder().size() > from + 24000; }));

            // The first speaker's left tone from the moment it was sent there: once it sounds,
            // never far below its level for long, and never above it.
            auto samples = output->recorder().samples(0);
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(from));
            const auto levels = ToneRecorder::levels(samples, leftRightTones[0], window);
            const float expected = untouched.at(output)[0][0] * 0.5f;
            const auto sounding = std::find_if(levels.begin(), levels.end(), [&](float level) { return level >= expected / 2; });
            std::size_t longestDip = 0, dip = 0, loud = 0;
            for (auto it = sounding; it != levels.end(); ++it) {
                longestDip = std::max(longestDip, dip = *it < expected / 2 ? dip + 1 : 0);
                loud += *it > expected * 1.1f ? 1 : 0;
            }
            std::printf("%s, %s: heard on %s %zu ms after it was sent there, at its level on every speaker after %.0f ms; the "
                        "longest dip on the way %zu ms\n",
                c.pulse ? "PulseAudio" : "native", c.tapped ? "tapped" : "held", output->name().c_str(),
                std::size_t(sounding - levels.begin()) * 5, took, longestDip * 5);
            EXPECT_LE(longestDip, 20u) << "lost on the way: " << ToneRecorder::levelsText(levels);
            // (A tone that starts mid-window spills a little into one window.)
            EXPECT_LE(loud, 1u) << "heard above its level: " << ToneRecorder::levelsText(levels);
        }
        if (c.takenOver) {
            // (Its first speaker, left tone, with one window for where it came back at its level.)
            auto samples = stereo.recorder().samples(0);
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(onStereoFrom));
            const auto levels = ToneRecorder::levels(samples, leftRightTones[0], window);
            const float atLevel = untouched.at(&stereo)[0][0] * 0.5f;
            EXPECT_LE(std::count_if(levels.begin(), levels.end(), [&](float level) { return level > atLevel * 1.1f; }), 1)
                << "heard above its level on the default output: " << ToneRecorder::levelsText(levels);
        } else {
            const auto envelope = onA.envelope();
            EXPECT_LT(*std::max_element(envelope.begin(), envelope.end()), silence) << "heard on the default output";
        }

        engine_->applyGain(1.0f, bundleID);
        engine_->applyRouting(std::nullopt, bundleID);
        engine_->updateProcessMap({});
        player.reset();
        // The next player of the application starts untouched. Each output's recorder shows
        // silence before the next case measures: until it has recorded past the end of this
        // player, its newest windows still hold this player's level, and a measurement taken at
        // once would read that.
        ASSERT_EQ(captureSinkName(false), "");
        for (const auto* output : { &stereo, &otherStereo, &surround, &mono })
            ASSERT_TRUE(pollUntil([&] { return output->at(ShapedOutput::Levels(output->positions().size()), 0.0f, steadyWindow); }))
                << output->name() << " still plays: " << output->describe(output->steady(steadyWindow));
    }
}

// A stream that refuses moves (node.dont-reconnect), picked into an application's capture sink
// by name, when that application is sent to an output of another shape: the session manager
// ends such a stream once the sink it linked it into goes, so nothing the path does ends it. One
// of the application plays on at the application's level, another application's at its own,
// where the application plays. (It keeps the channels it was linked with, as it would anywhere
// it cannot be moved: its left side on the left.)
TEST_F(PipeWireEngineTest, AStreamThatRefusesMovesPickedIntoACaptureSinkPlaysOnAtItsLevelWhenThatApplicationIsSentToAnOutputOfAnotherShape)
{
    constexpr std::size_t window = 2400; // 50 ms
    constexpr float refusingTone = 800; // whole periods in a window
    for (bool another : { false, true }) {
        SCOPED_TRACE(another ? "another application's" : "the application's own");
        ShapedOutput stereo(*hardware_, "tonewarden-test-stereo", { "FL", "FR" });
        ShapedOutput surround(*hardware_, "tonewarden-test-surround", { "FL", "FR", "FC", "LFE", "RL", "RR" });
        ASSERT_NE(stereo.device(), 0u);
        ASSERT_NE(surround.device(), 0u);
        engine_->applyRouting(stereo.name(), playerBundleID);
        engine_->applyGain(0.5f, playerBundleID);
        auto [player, process] = startPlayer(tonesPlayer(false));
        ASSERT_NE(process, 0u);
        const std::string captureSink = captureSinkName();
        ASSERT_FALSE(captureSink.empty());

        TonePlayer::Options options;
        options.frequency = refusingTone;
        options.refusesMoves = true;
        options.target = captureSink;
        if (another)
            options.properties = { "application.id=org.tonewarden.Other" };
        auto refusing = std::make_unique<TonePlayer>(options);
        // On the left, half its untouched level (the application's), or all of it (its own).
        const float atLevel = toneAmplitude * (another ? 1.0f : 0.5f);
        auto heardOn = [&](const ShapedOutput& output) {
            const auto last = output.recorder().latestLevels(refusingTone, window, 1, 0);
            return last.empty() ? 0.0f : last.back();
        };
        auto near = [&](float level) { return std::fabs(decibels(level) - decibels(atLevel)) <= 0.5; };
        ASSERT_TRUE(pollUntil([&] { return near(heardOn(stereo)); })) << decibels(heardOn(stereo)) << " dB";

        engine_->applyRouting(surround.name(), playerBundleID);
        EXPECT_TRUE(pollUntil([&] { return near(heardOn(surround)); })) << decibels(heardOn(surround)) << " dB";
        EXPECT_TRUE(pollUntil([&] { return surround.steady(window) && (*surround.steady(window))[2][0] > silence; }))
            << "the application's other stream is not in a capture sink of the new shape: "
            << surround.describe(surround.steady(window));
        EXPECT_FALSE(refusing->waitForExit(std::chrono::milliseconds(500))) << "the stream that refuses moves was ended";
        EXPECT_TRUE(near(heardOn(surround))) << decibels(heardOn(surround)) << " dB";
        EXPECT_LT(heardOn(stereo), silence);
        refusing.reset();
        player.reset();
        engine_->applyGain(1.0f, playerBundleID);
        engine_->applyRouting(std::nullopt, playerBundleID);
        ASSERT_TRUE(pollUntil([&] { return captureSinkName(false).empty(); }, std::chrono::seconds(5)));
    }
}

// Another application's stream that picked a held application's capture sink by name plays on
// that application's output at its own level, carried out of the capture sink port by port, on
// every shape of output: each speaker as the server plays it there untouched. On a one-channel
// output the capture sink has the output's one channel, so the stream is mixed down to it on the
// way in, and not summed from two channels into one on the way out. It is heard once at every
// moment (5 ms windows) from its first sound on: one that refuses moves stays in the capture
// sink, at the held application's level, while the session manager's link there may not be cut
// yet, and is never heard there and carried out at once.
TEST_F(PipeWireEngineTest, OnEveryOutputShapeAnotherApplicationsStreamCarriedOutOfACaptureSinkIsHeardOnceAsTheServerPlaysIt)
{
    constexpr std::size_t window = 2400; // 50 ms
    constexpr std::size_t shortWindow = 240; // 5 ms: whole periods of each tone
    const struct {
        const char* name;
        std::vector<std::string> positions;
    } shapes[] = {
        { "one channel", { "MONO" } },
        { "5.1", { "FL", "FR", "FC", "LFE", "RL", "RR" } },
    };
    for (std::size_t s = 0; s < std::size(shapes); ++s) {
        SCOPED_TRACE(shapes[s].name);
        ShapedOutput output(*hardware_, "tonewarden-test-shape-" + std::to_string(s), shapes[s].positions);
        ASSERT_NE(output.device(), 0u);
        hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, output.name() } } });
        TonePlayer::Options heldOptions;
        heldOptions.frequency = 1000; // apart from the other one's tones
        heldOptions.target = output.name();
        auto [held, process] = startPlayer(heldOptions);
        ASSERT_NE(process, 0u);
        const std::string captureSink = captureSinkName();
        ASSERT_FALSE(captureSink.empty());

        for (bool pulse : { false, true }) {
            auto untouchedOptions = tonesPlayer(pulse);
            untouchedOptions.properties = { "application.id=org.tonewarden.Other" };
            untouchedOptions.target = output.name();
            ShapedOutput::Levels untouched;
            {
                TonePlayer other(untouchedOptions);
                const auto sounding = output.sounding(window);
                ASSERT_TRUE(sounding) << output.describe(output.steady(window));
                untouched = *sounding;
            }
            for (bool refuses : { false, true }) {
                SCOPED_TRACE(std::string(pulse ? "PulseAudio protocol" : "native") + (refuses ? ", refuses moves" : ""));
                ASSERT_TRUE(pollUntil([&] { return output.at(untouched, 0.0f, window); })) << output.describe(output.steady(window));
                log_.clear();
                const std::size_t from = output.recorder().size();
                auto pickedOptions = untouchedOptions;
                pickedOptions.target = captureSink;
                pickedOptions.refusesMoves = refuses;
                TonePlayer other(pickedOptions);
                EXPECT_TRUE(pollUntil([&] { return output.at(untouched, 1.0f, window); }))
                    << "untouched " << output.describe(untouched) << ", carried " << output.describe(output.steady(window));
                EXPECT_TRUE(logged([](const std::string& message) { return message.starts_with("sent stream"); }))
                    << testing::PrintToString(log_.messages());
                std::printf("%s, %s%s: untouched %s; carried out of a capture sink %s\n", shapes[s].name,
                    pulse ? "PulseAudio" : "native", refuses ? ", refuses moves" : "", output.describe(untouched).c_str(),
                    output.describe(output.steady(window)).c_str());
                // (A tone that starts mid-window spills a little into one window. The server's
                // low-pass for the LFE speaker rings for some milliseconds as any tone starts,
                // untouched too, some 50 dB below the tone: below -40 dBFS nothing is looked at.)
                for (std::size_t channel = 0; channel < untouched.size(); ++channel) {
                    auto samples = output.recorder().samples(channel);
                    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(from));
                    for (std::size_t tone = 0; tone < 2; ++tone) {
                        const auto levels = ToneRecorder::levels(samples, leftRightTones[tone], shortWindow);
                        const float most = std::max(untouched[channel][tone] * 1.1f, 0.01f);
                        EXPECT_LE(ToneRecorder::longestRun(levels, [&](float level) { return level > most; }), 1u)
                            << output.positions()[channel] << ", tone " << tone
                            << ": heard above its level: " << ToneRecorder::levelsText(levels) << "\nlog:" << logTail();
                    }
                }
            }
        }
        held.reset();
        hardware_->setApplicationHolds({});
    }
}

} // namespace
} // namespace tw::test
