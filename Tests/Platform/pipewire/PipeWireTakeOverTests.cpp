// What a listener hears when an application with a level of its own starts new streams while
// the engine runs: each stream at its level from its first sample, and whole.
#include "PipeWireWorldTest.h"

#include "Platform/Clock.h"
#include "Tonewarden/engine/CoreAudioProcessMonitor.h"
#include "Tonewarden/engine/ProcessTapEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace tw::test {

namespace {
    using namespace std::chrono_literals;

    constexpr const char* mutedBundleID = "org.tonewarden.MutedPlayer";
    constexpr const char* mutedPulseBundleID = "org.tonewarden.MutedPulsePlayer";
    constexpr float oneDecibel = 1.122f;
    constexpr std::size_t toneMilliseconds = 300;
    constexpr std::size_t tolerated = 10; // milliseconds loud, short or interrupted
    constexpr std::size_t oneGraphCycle = 22; // milliseconds: 1024 frames at 48 kHz, as the envelope counts them
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds since(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
}

// The engine over the real hardware layer, fed the process list every 150 ms as the
// application's poller does.
class PipeWireTakeOverTest : public PipeWireWorldTest {
protected:
    void SetUp() override
    {
        PipeWireWorldTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        envelope_ = std::make_unique<EnvelopeRecorder>(sinkA);
        engine_ = std::make_unique<ProcessTapEngine>(*hardware_, clock_, &log_);
        poller_ = std::thread([this] {
            CoreAudioProcessMonitor monitor(*hardware_);
            std::unique_lock lock(mutex_);
            while (!stopping_) {
                auto snapshots = monitor.snapshot();
                std::erase_if(snapshots, [this](const ProcessSnapshot& process) { return unseen_.count(process.bundleID); });
                engine_->updateProcessMap(std::move(snapshots));
                wake_.wait_for(lock, CoreAudioProcessMonitor::interval, [this] { return stopping_; });
            }
        });
    }

    void TearDown() override
    {
        if (poller_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_all();
            poller_.join();
        }
        engine_.reset();
        envelope_.reset();
        PipeWireWorldTest::TearDown();
    }

    // A player of the kind the case names: the tone player natively, or paplay through the
    // PulseAudio protocol as the application `pulseBundleID`.
    static TonePlayer::Options player(bool pulse)
    {
        TonePlayer::Options options;
        options.pulse = pulse;
        if (pulse)
            options.properties = { std::string("application.id=") + pulseBundleID };
        return options;
    }

    // Plays streams of `milliseconds` one after another, each from a process of its own and
    // drained at its normal speed, with the pauses between them, and returns the sounds heard
    // on A while they played.
    std::vector<EnvelopeRecorder::Sound> playStreams(const std::vector<std::chrono::milliseconds>& pauses,
        TonePlayer::Options options, float allowed, float expected, std::size_t milliseconds = toneMilliseconds)
    {
        std::size_t from = envelope_->envelope().size();
        options.duration = double(milliseconds) / 1000;
        for (std::size_t i = 0; i <= pauses.size(); ++i) {
            TonePlayer player(options);
            // paplay drains what the server buffered (up to two seconds) before it ends.
            EXPECT_TRUE(player.waitForExit(std::chrono::milliseconds(milliseconds) + 3s)) << "stream " << i << " never ended";
            if (i < pauses.size())
                std::this_thread::sleep_for(pauses[i]);
        }
        // The last one's silence, as recorded: a busy machine records late.
        const std::size_t ended = envelope_->envelope().size();
        EXPECT_TRUE(pollUntil([&] { return envelope_->envelope().size() >= ended + 150; })) << "the recording stopped";
        auto heard = envelope_->envelope();
        heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(std::min(from, heard.size())));
        return EnvelopeRecorder::sounds(heard, silence, 100, allowed, expected);
    }

    std::vector<EnvelopeRecorder::Sound> playShortStreams(int count, TonePlayer::Options options, float allowed,
        float expected)
    {
        return playStreams(std::vector<std::chrono::milliseconds>(std::size_t(count - 1), 150ms), options, allowed, expected);
    }

    // Cut short, or broken by a dip of more than `tolerated`.
    static bool isInterrupted(const EnvelopeRecorder::Sound& sound, std::size_t milliseconds)
    {
        return sound.length + tolerated < milliseconds || sound.longestDip > tolerated;
    }
    // How many of `sounds` may be interrupted: a busy machine runs a graph cycle late now and
    // then, and a stream through the tap, which wakes two clients a cycle, loses one more often
    // than a direct one (a steady stream about once in fifteen seconds under a load of 25 on 8
    // cores). A take-over that moves playing streams interrupts most of them, and makes them
    // loud first.
    static int interruptionsAllowed(std::size_t sounds) { return std::max(2, int(sounds) / 10); }

    // Waits until the envelope holds sound after millisecond `from`; false after `timeout`.
    bool heardAfter(std::size_t from, std::chrono::milliseconds timeout)
    {
        return pollUntil(
            [&] {
                auto heard = envelope_->envelope();
                return heard.size() > from && std::any_of(heard.begin() + std::ptrdiff_t(from), heard.end(), [](float peak) { return peak > silence; });
            },
            timeout);
    }

    // The sounds of the envelope from millisecond `from` on, once `milliseconds` more of it was
    // recorded.
    std::vector<EnvelopeRecorder::Sound> soundsAfter(std::size_t from, std::size_t milliseconds, float allowed, float expected)
    {
        EXPECT_TRUE(pollUntil([&] { return envelope_->envelope().size() >= from + milliseconds; }));
        auto heard = envelope_->envelope();
        heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(std::min(from, heard.size())));
        return EnvelopeRecorder::sounds(heard, silence, 100, allowed, expected);
    }

    static std::size_t loudness(const std::vector<EnvelopeRecorder::Sound>& sounds)
    {
        std::size_t loud = 0;
        for (const auto& sound : sounds)
            loud += sound.loud;
        return loud;
    }

    std::string describe(const std::vector<EnvelopeRecorder::Sound>& sounds) const
    {
        std::ostringstream text;
        for (const auto& message : log_.messages())
            text << message << "\n";
        for (const auto& sound : sounds)
            text << "[at " << sound.start << " ms: " << sound.length << " ms long, " << sound.loud << " ms loud, dip "
                 << sound.longestDip << " ms] ";
        return text.str();
    }

    // Keeps applications out of the engine's process list, as before its first poll at start.
    void hideFromEngine(const std::string& bundleID)
    {
        std::lock_guard lock(mutex_);
        unseen_.insert(bundleID);
    }
    void showToEngine()
    {
        std::lock_guard lock(mutex_);
        unseen_.clear();
    }

    // Runs `act` (a command to the engine) and returns how the steady tone of
    // `continuityFrequency` sounded on `recorder` over the half second after it.
    ToneRecorder::Continuity heardOver(ToneRecorder& recorder, const std::function<void()>& act)
    {
        constexpr std::size_t settle = 48000 / 2; // samples recorded after the command
        const std::size_t from = recorder.size();
        act();
        engine_->subgraphStates(); // the command has run
        EXPECT_TRUE(pollUntil([&] { return recorder.size() >= from + settle; }));
        auto samples = recorder.samples();
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(from, samples.size())));
        return ToneRecorder::continuity(samples, continuityFrequency, toneAmplitude);
    }

    // A steady tone of `continuityFrequency` from the player of the kind `pulse` names, on B.
    static TonePlayer::Options steadyTone(bool pulse)
    {
        TonePlayer::Options options = player(pulse);
        options.frequency = continuityFrequency;
        options.target = sinkB;
        return options;
    }

    static constexpr double continuityFrequency = 1000;

    SystemClock clock_;
    std::unique_ptr<EnvelopeRecorder> envelope_;
    std::unique_ptr<ProcessTapEngine> engine_;
    std::thread poller_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::set<std::string> unseen_; // guarded by mutex_
};

TEST_F(PipeWireTakeOverTest, EveryNewStreamOfALoweredApplicationIsAtItsLevelFromItsFirstSampleAndWhole)
{
    struct Case {
        const char* name;
        bool pulse;
        int streams;
        double connectFirst; // seconds the client is on the server before its stream
        // How long the first stream may be loud. A native client that makes its stream in the
        // same instant it connects can be quicker than its path: the session manager waits only
        // once for a stream's target, so now and then (a few starts in fifty) the stream's first
        // graph cycle plays on its normal path before it is moved in. Streams after it find the
        // path ready.
        std::size_t firstTolerated;
    } cases[] = {
        // Each connects and plays at once: its path is made as its client appears.
        { "native", false, 5, 0, oneGraphCycle },
        // A PulseAudio client buffers and drains: a stream the server never fed would hang.
        { "PulseAudio protocol", true, 50, 0, tolerated },
        // As desktop applications do.
        { "native, connected before it plays", false, 5, 0.3, tolerated },
    };
    const float expected = toneAmplitude * 0.25f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before the application ever played: its first stream is seen first by the server,
        // and its path is made as that stream's client connects.
        engine_->applyGain(0.25f, bundleOf(c.pulse));
        auto options = player(c.pulse);
        options.connectFirst = c.connectFirst;
        auto sounds = playShortStreams(c.streams, options, expected * oneDecibel, expected);
        ASSERT_EQ(sounds.size(), std::size_t(c.streams)) << describe(sounds);
        int interrupted = 0;
        std::size_t loudest = 0;
        for (std::size_t i = 0; i < sounds.size(); ++i) {
            EXPECT_LE(sounds[i].loud, i == 0 ? c.firstTolerated : tolerated) << describe(sounds);
            interrupted += isInterrupted(sounds[i], toneMilliseconds);
            loudest = std::max(loudest, sounds[i].loud);
        }
        std::printf("%s: %zu streams, at most %zu ms loud, %d interrupted\n", c.name, sounds.size(), loudest, interrupted);
        // Nothing is kept about the streams that came and went.
        EXPECT_TRUE(pollUntil([&] { return hardware_->rememberedStreams() == 0; })) << hardware_->rememberedStreams();
        EXPECT_LE(interrupted, interruptionsAllowed(sounds.size())) << "cut short or interrupted: " << describe(sounds);
    }
}

TEST_F(PipeWireTakeOverTest, AnApplicationThatPlaysAgainOrPlaysSeveralStreamsIsHeardAtItsLevel)
{
    const float expected = toneAmplitude * 0.25f;
    for (bool pulse : { false, true }) {
        SCOPED_TRACE(pulse ? "PulseAudio protocol" : "native");
        engine_->applyGain(0.25f, bundleOf(pulse));
        // Again after pauses short and long (the path stays through them: it is made when the
        // first stream's client connects, and kept a grace after the last one left). The
        // shortest is twice the silence that tells two sounds apart, so that a stream that
        // drains late is not heard as one with the next.
        auto again = playStreams({ 200ms, 2s, 30s }, player(pulse), expected * oneDecibel, expected, 1000);
        ASSERT_EQ(again.size(), 4u) << describe(again);
        int interrupted = 0;
        for (std::size_t i = 0; i < again.size(); ++i) {
            // The first native stream connects and plays in one instant: as in the test above,
            // its first graph cycle may now and then play before the session manager moves it in.
            EXPECT_LE(again[i].loud, i == 0 && !pulse ? oneGraphCycle : tolerated) << describe(again);
            interrupted += isInterrupted(again[i], 1000);
        }
        // A second and a third stream while the first plays (a second tab, a notification):
        // the first plays silence, so each later one is heard on its own.
        TonePlayer::Options quiet = player(pulse);
        quiet.amplitude = 0;
        auto [first, firstProcess] = startPlayer(quiet);
        ASSERT_NE(firstProcess, 0u);
        auto beside = playShortStreams(2, player(pulse), expected * oneDecibel, expected);
        ASSERT_EQ(beside.size(), 2u) << describe(beside);
        for (const auto& sound : beside) {
            EXPECT_LE(sound.loud, tolerated) << describe(beside);
            interrupted += isInterrupted(sound, toneMilliseconds);
        }
        // As few late graph cycles as above; a stream taken over while it plays, or one that is
        // never fed, is interrupted every time.
        EXPECT_LE(interrupted, interruptionsAllowed(again.size() + beside.size())) << describe(again) << describe(beside);
    }
}

TEST_F(PipeWireTakeOverTest, AMutedApplicationIsSilentFromItsFirstSampleAndAtItsLevelAsSoonAsUnmuted)
{
    struct Case {
        const char* name;
        bool pulse;
        const char* bundleID;
    } cases[] = {
        { "native", false, mutedBundleID },
        { "PulseAudio protocol", true, mutedPulseBundleID },
    };
    constexpr float saved = 0.5f; // the level it had before it was muted
    const float expected = toneAmplitude * saved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TonePlayer::Options options;
        options.pulse = c.pulse;
        options.properties = { std::string("application.id=") + c.bundleID };
        // On the server before it plays, as desktop applications are: a native client that
        // connects and plays in one instant may beat its path by one graph cycle (see above).
        options.connectFirst = c.pulse ? 0 : 0.3;
        engine_->applyGain(0.0f, c.bundleID);
        auto sounds = playShortStreams(4, options, silence, 0);
        std::size_t heard = 0;
        for (const auto& sound : sounds)
            heard = std::max(heard, sound.length);
        EXPECT_LE(heard, tolerated) << describe(sounds);

        // Unmuted while a stream plays: heard at once at its level, never louder.
        auto [playing, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        ASSERT_TRUE(recordA_->waitForPeak(0, silence)) << "muted while it plays: " << peaks();
        const std::size_t from = envelope_->envelope().size();
        const auto unmuted = Clock::now();
        engine_->applyGain(saved, c.bundleID);
        ASSERT_TRUE(heardAfter(from, 2s)) << "never heard: " << peaks();
        EXPECT_LE(since(unmuted), 100ms) << "heard late";
        auto unmutedSounds = soundsAfter(from, 500, expected * oneDecibel, expected);
        ASSERT_FALSE(unmutedSounds.empty());
        EXPECT_LE(loudness(unmutedSounds), tolerated) << describe(unmutedSounds);
        // Its glide (30 ms to about two thirds of the way) is the only dip.
        EXPECT_LE(unmutedSounds.front().longestDip, 50u) << describe(unmutedSounds);
        EXPECT_TRUE(peaksAre(expected, 0)) << peaks();
        playing.reset();
        ASSERT_TRUE(recordA_->waitForPeak(0, silence)) << peaks();

        // Its next stream plays at its level, whole.
        auto next = playShortStreams(1, options, expected * oneDecibel, expected);
        ASSERT_EQ(next.size(), 1u) << describe(next);
        EXPECT_LE(next.front().loud, tolerated) << describe(next);
        EXPECT_FALSE(isInterrupted(next.front(), toneMilliseconds)) << describe(next);
    }
}

TEST_F(PipeWireTakeOverTest, AfterTheServerRestartsEverySavedLevelHoldsAgain)
{
    const char* restart = std::getenv("TONEWARDEN_TEST_PIPEWIRE_RESTART");
    if (!restart)
        GTEST_SKIP() << "no restart script for the test server (scripts/test-services.sh makes one)";
    // The lowered application plays through one protocol, the muted one through the other.
    for (bool pulse : { false, true }) {
        SCOPED_TRACE(pulse ? "lowered through the PulseAudio protocol" : "lowered natively");
        const float expected = toneAmplitude * 0.25f;
        engine_->applyGain(0.0f, mutedBundleID);
        engine_->applyGain(0.25f, bundleOf(pulse));
        TonePlayer::Options muted = player(!pulse);
        muted.properties = { std::string("application.id=") + mutedBundleID };
        Clock::time_point answered;
        {
            TonePlayer mutedPlayer(muted);
            auto [lowered, process] = startPlayer(player(pulse));
            ASSERT_TRUE(peaksAre(expected, 0)) << peaks();

            // The players end with the server, as real ones do or reconnect.
            envelope_.reset();
            recordA_.reset();
            recordB_.reset();
            ChildProcess restarting({ "/bin/bash", restart });
            ASSERT_TRUE(restarting.waitForExit(15s)) << "the test server did not come back";
            answered = Clock::now(); // the script ends once the server and its sinks answer
        }
        ASSERT_TRUE(pollUntil([&] { return hardware_->isConnected() && deviceWithUID(*hardware_, sinkA) != 0; }));
        const auto reconnected = since(answered);
        // The listener is on A: the default output again, as at the start (the session manager
        // may have chosen B, made last, if it had not yet stored that choice when it went).
        ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice),
                      deviceWithUID(*hardware_, sinkA)),
            kAudioHardwareNoError);
        ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
        envelope_ = std::make_unique<EnvelopeRecorder>(sinkA);
        recordA_ = std::make_unique<MonitorRecorder>(sinkA);
        recordB_ = std::make_unique<MonitorRecorder>(sinkB);
        // The recorders hear the sinks before anything plays, so a loud first cycle is not missed.
        ASSERT_TRUE(pollUntil([&] { return envelope_->envelope().size() >= 50 && recordA_->peak(50ms) && recordB_->peak(50ms); }))
            << "the recorders were never linked";

        // Both play again; what sounds is heard from its first millisecond on. A native one
        // connects a moment before it plays, as desktop applications do (one that plays the
        // instant it connects may play its first cycle before its capture sink is there).
        muted.connectFirst = 0.3;
        auto loweredAgain = player(pulse);
        loweredAgain.connectFirst = 0.3;
        TonePlayer mutedAgain(muted);
        TonePlayer lowered(loweredAgain);
        ASSERT_TRUE(heardAfter(0, 5s)) << "never heard again: " << peaks();
        EXPECT_LE(since(answered), 2s) << "reconnected after " << reconnected.count() << " ms";
        EXPECT_TRUE(pollUntil([&] { return processWithPID(*hardware_, lowered.pid()).has_value(); })) << "listed again";
        auto sounds = soundsAfter(0, 1000, expected * oneDecibel, expected);
        EXPECT_LE(loudness(sounds), tolerated) << "louder than its level, or the muted one heard: " << describe(sounds);
        EXPECT_TRUE(peaksAre(expected, 0)) << "at its level and the muted one silent: " << peaks();
    }
    auto messages = log_.messages();
    auto count = [&](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(),
            [&](const std::string& message) { return message.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("lost the connection to the PipeWire server"), 2);
    EXPECT_EQ(count("reconnected to the PipeWire server"), 2);
}

// A steady tone on B, its application saved with a route to B: taken over as at start (the
// route reaches the engine before the application is seen), its path adopted once it is seen,
// and given back when the route goes. Each should go unheard: no click, no gap, the tone as
// clean as played. The session manager's move of a stream unlinks it and links it anew a few
// milliseconds later, and a graph cycle that runs in between misses it; so the path links a
// playing stream in itself, its strip silent, and switches just after the output ran a cycle.
// Measured over 128 rounds per protocol on a quiet machine: one native take-over and one
// adoption (which moves nothing) disturbed, nothing else (moved by the session manager, asked
// at any time in a cycle: one take-over in 6 of a native stream and one in 3 through the
// PulseAudio protocol lost a cycle; asked early in a cycle, one in 25 and one in 5). A path that unlinks its capture sink from
// the running output when it goes loses a cycle at every give-back; one that moves a playing
// stream in before its links carry audio, at more than half the take-overs.
// On a stereo output, and on a surround one: there the stream, mixed by the server for the
// output's six speakers, is linked into a capture sink of the same six, channel by channel, and
// its left front speaker is listened to.
TEST_F(PipeWireTakeOverTest, APlayingStreamTakenOverAndGivenBackPlaysOnWithoutAClick)
{
    constexpr int rounds = 4;
    NullSink surround("tonewarden-test-takeover-surround", { "FL", "FR", "FC", "LFE", "RL", "RR" });
    ASSERT_NE(surround.waitForDevice(*hardware_), 0u);
    const struct {
        const char* name;
        std::string sink;
        std::vector<std::string> positions;
    } outputs[] = {
        { "stereo", sinkB, { "FL", "FR" } },
        { "5.1", surround.name(), { "FL", "FR", "FC", "LFE", "RL", "RR" } },
    };
    auto moves = [&] {
        auto messages = log_.messages();
        return std::count_if(messages.begin(), messages.end(),
            [](const std::string& message) { return message.find("moved stream") != std::string::npos; });
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        struct Step {
            const char* name;
            std::function<void(const std::string& bundleID)> act;
            int allowed; // disturbed of 2 * rounds
            int disturbed = 0;
            std::string heard {};
        } steps[] = {
            { "taken over at start", [&](const std::string& bundleID) { engine_->applyRouting(output.sink, bundleID); }, 1 },
            { "its path adopted", [&](const std::string&) { showToEngine(); }, 1 },
            { "given back", [&](const std::string& bundleID) { engine_->applyRouting(std::nullopt, bundleID); }, 1 },
        };
        for (bool pulse : { false, true }) {
            SCOPED_TRACE(pulse ? "PulseAudio protocol" : "native");
            const std::string bundleID = bundleOf(pulse);
            for (int round = 0; round < rounds; ++round) {
                ToneRecorder recorder(output.sink, ToneRecorder::Source::sink, output.positions);
                hideFromEngine(bundleID);
                auto options = steadyTone(pulse);
                options.target = output.sink;
                auto [playing, process] = startPlayer(options);
                ASSERT_NE(process, 0u);
                ASSERT_TRUE(pollUntil([&] {
                    return std::fabs(recorder.latestLevel(continuityFrequency, 2400) - toneAmplitude) < toneAmplitude * tolerance;
                })) << recorder.latestLevel(continuityFrequency, 2400);
                heardOver(recorder, [] {}); // paplay now and then runs dry once just after it started
                const auto movedBefore = moves();
                for (auto& step : steps) {
                    auto continuity = heardOver(recorder, [&] { step.act(bundleID); });
                    const char* protocol = pulse ? "PulseAudio protocol" : "native";
                    std::printf("%s, %s, %s: %s\n", output.name, protocol, step.name, continuity.describe().c_str());
                    step.heard += std::string(protocol) + ": " + continuity.describe() + "; ";
                    step.disturbed += continuity.clicks > 0 || continuity.worstNoise >= -60 || continuity.longestGap > tolerated;
                }
                EXPECT_GT(moves(), movedBefore) << "never taken over";
            }
        }
        // The rest: a busy machine runs a graph cycle late now and then.
        for (const auto& step : steps)
            EXPECT_LE(step.disturbed, step.allowed) << step.name << ": " << step.heard;
    }
}

} // namespace tw::test
