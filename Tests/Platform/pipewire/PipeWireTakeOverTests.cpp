// What a listener hears when an application with a level of its own starts new streams while
// the engine runs: each stream at its level from its first sample, and whole.
#include "PipeWireWorldTest.h"

#include "Platform/Clock.h"
#include "Tonewarden/engine/CoreAudioProcessMonitor.h"
#include "Tonewarden/engine/ProcessTapEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace tw::test {

namespace {
    using namespace std::chrono_literals;

    constexpr const char* mutedBundleID = "org.tonewarden.MutedPlayer";
    constexpr float oneDecibel = 1.122f;
    constexpr std::size_t toneMilliseconds = 300;
    constexpr std::size_t tolerated = 10; // milliseconds loud, short or interrupted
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
                engine_->updateProcessMap(monitor.snapshot());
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

    // Plays `count` short streams one after another, each from a process of its own, and
    // returns the sounds heard on A while they played.
    std::vector<EnvelopeRecorder::Sound> playShortStreams(int count, TonePlayer::Options options, float allowed,
        float expected)
    {
        std::size_t from = envelope_->envelope().size();
        options.duration = double(toneMilliseconds) / 1000;
        for (int i = 0; i < count; ++i) {
            TonePlayer player(options);
            EXPECT_TRUE(player.waitForExit(5s)) << "stream " << i << " never ended";
            std::this_thread::sleep_for(150ms); // a silence between them
        }
        auto heard = envelope_->envelope();
        heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(std::min(from, heard.size())));
        return EnvelopeRecorder::sounds(heard, silence, 100, allowed, expected);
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

    SystemClock clock_;
    std::unique_ptr<EnvelopeRecorder> envelope_;
    std::unique_ptr<ProcessTapEngine> engine_;
    std::thread poller_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

TEST_F(PipeWireTakeOverTest, EveryNewStreamOfALoweredApplicationIsAtItsLevelFromItsFirstSampleAndWhole)
{
    // Saved before the application ever played: its first stream is seen first by the server.
    engine_->applyGain(0.25f, playerBundleID);
    const float expected = toneAmplitude * 0.25f;
    auto sounds = playShortStreams(5, {}, expected * oneDecibel, expected);
    ASSERT_EQ(sounds.size(), 5u) << describe(sounds);
    int interrupted = 0;
    for (const auto& sound : sounds) {
        EXPECT_LE(sound.loud, tolerated) << describe(sounds);
        interrupted += sound.length + tolerated < toneMilliseconds || sound.longestDip > tolerated;
    }
    // A busy machine runs a graph cycle late now and then, and a stream through the tap, which
    // wakes two clients a cycle, loses one more often than a direct one (a steady stream about
    // once in fifteen seconds under a load of 25 on 8 cores). A take-over that moves playing
    // streams interrupts most of them, and makes them loud first.
    EXPECT_LE(interrupted, 2) << "cut short or interrupted: " << describe(sounds);
}

TEST_F(PipeWireTakeOverTest, AMutedApplicationIsSilentFromItsFirstSample)
{
    engine_->applyGain(0.0f, mutedBundleID);
    TonePlayer::Options options;
    options.properties = { std::string("application.id=") + mutedBundleID };
    auto sounds = playShortStreams(4, options, silence, 0);
    std::size_t heard = 0;
    for (const auto& sound : sounds)
        heard = std::max(heard, sound.length);
    EXPECT_LE(heard, tolerated) << describe(sounds);

    // Unmuted, a playing stream and the next one play in full on the default output.
    auto playing = std::make_unique<TonePlayer>(options);
    ASSERT_TRUE(pollUntil([&] { return processWithPID(*hardware_, playing->pid()).has_value(); }));
    engine_->applyGain(1.0f, mutedBundleID);
    EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << peaks();
    playing.reset();
    ASSERT_TRUE(recordA_->waitForPeak(0, silence)) << peaks();
    auto unmuted = playShortStreams(1, options, toneAmplitude * oneDecibel, toneAmplitude);
    ASSERT_EQ(unmuted.size(), 1u) << describe(unmuted);
    EXPECT_GE(unmuted.front().length + tolerated, toneMilliseconds) << describe(unmuted);
}

TEST_F(PipeWireTakeOverTest, AfterTheServerRestartsEverySavedLevelHoldsAgain)
{
    const char* restart = std::getenv("TONEWARDEN_TEST_PIPEWIRE_RESTART");
    if (!restart)
        GTEST_SKIP() << "no restart script for the test server (scripts/test-services.sh makes one)";
    engine_->applyGain(0.0f, mutedBundleID);
    engine_->applyGain(0.25f, playerBundleID);
    TonePlayer::Options muted;
    muted.properties = { std::string("application.id=") + mutedBundleID };
    {
        TonePlayer mutedPlayer(muted);
        auto [player, process] = startPlayer();
        ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();

        // Both players end with the server, as real ones do or reconnect.
        envelope_.reset();
        recordA_.reset();
        recordB_.reset();
        ChildProcess restarting({ "/bin/bash", restart });
        ASSERT_TRUE(restarting.waitForExit(15s)) << "the test server did not come back";
    }
    auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(pollUntil([&] { return hardware_->isConnected() && deviceWithUID(*hardware_, sinkA) != 0; }, 5s));
    auto reconnected = std::chrono::steady_clock::now();
    std::printf("reconnected %lld ms after the server answered\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(reconnected - answered).count()));
    recordA_ = std::make_unique<MonitorRecorder>(sinkA);
    recordB_ = std::make_unique<MonitorRecorder>(sinkB);

    TonePlayer mutedAgain(muted);
    auto [player, process] = startPlayer();
    EXPECT_NE(process, 0u) << "listed again";
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << "at its level and the muted one silent: " << peaks();
    auto messages = log_.messages();
    auto count = [&](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(),
            [&](const std::string& message) { return message.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("lost the connection to the PipeWire server"), 1);
    EXPECT_EQ(count("reconnected to the PipeWire server"), 1);
}

} // namespace tw::test
