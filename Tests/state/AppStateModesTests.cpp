// Auto-duck, headphone pause and resume, Whisper Mode, the sleep timer and the focus timer.
#include "AppStateFixture.h"

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace tw::test {

// Four applications detected by each tick; whoever is put on the microphone through mic() acts as
// the trigger, and the expectations below show ducked applications at 0.3.
struct DuckTest : AppStateTest {
    const std::vector<std::string> apps { "us.zoom.xos", "com.spotify.client", "com.google.Chrome", "com.apple.Safari" };

    void SetUp() override
    {
        // make() has to come before tick(), because tick() hands its result to `state`.
        make();
        tick(apps);
        // Spotify starts at 0.8 rather than the default 1.0, so a restore that brings back the
        // saved gain can be told apart from one that resets to full.
        state->setGain(0.8f, "com.spotify.client");
        // The decisions, without fades (those have tests of their own below).
        state->mutateDuckRule([](DuckRule& rule) { rule.fadeMillis = 0; });
        // Drains the setup's commands, so each test's engine expectations see only what the test
        // itself caused.
        engine.take();
    }
    // Re-sends the same four applications with nothing live and only `users` on the microphone;
    // tick() then runs whatever became due, so decisions taken at once are already visible.
    void mic(std::set<std::string> users) { tick(apps, {}, std::move(users)); }
};

// The same setup with a 300 ms fade, set after DuckTest::SetUp has drained the engine.
struct DuckFadeTest : DuckTest {
    void SetUp() override
    {
        DuckTest::SetUp();
        state->mutateDuckRule([](DuckRule& rule) { rule.fadeMillis = 300; });
    }

    // The gains sent for one application since the last look, in order.
    std::vector<float> sent(const std::string& id)
    {
        // engine.take() drains every line, so commands for other applications are dropped here
        // too; a later call sees only what was sent since.
        std::vector<float> gains;
        const std::string prefix = "gain " + id + " ";
        // rfind(prefix, 0) == 0 is a starts-with test; the rest of the line is the value as
        // RecordingEngine::text printed it.
        for (const auto& line : engine.take())
            if (line.rfind(prefix, 0) == 0)
                gains.push_back(std::stof(line.substr(prefix.size())));
        return gains;
    }

    // Runs the clock millisecond by millisecond: when each gain for `id` was sent, counted
    // from now, and what it was.
    std::vector<std::pair<Duration, float>> timeline(const std::string& id, Duration span)
    {
        std::vector<std::pair<Duration, float>> out;
        // At t = 0 the clock is not moved, so commands already queued when this is called are
        // stamped zero; each later step moves 1 ms. For example, a 300 ms fade with a 1.3 s span
        // takes 1301 samples.
        for (Duration t = Duration::zero(); t <= span; t += 1ms) {
            if (t > Duration::zero())
                scheduler.advance(1ms);
            for (float gain : sent(id))
                out.emplace_back(t, gain);
        }
        return out;
    }
};

TEST_F(DuckFadeTest, TheFadeRunsOverTheFadeTimeBothWays)
{
    const std::string spotify = "com.spotify.client";
    // Each case pairs a fade time with the number of gain commands the fade is expected to send; 0
    // ms still sends one.
    struct Case {
        std::int64_t fadeMillis;
        int steps;
    } cases[] = { { 300, 10 }, { 100, 3 }, { 1000, 33 }, { 10, 1 }, { 0, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fadeMillis);
        // Changed between cases without leaving SetUp, so the state carries over: each case ducks
        // from 0.8 and restores from 0.3.
        state->mutateDuckRule([&](DuckRule& rule) { rule.fadeMillis = c.fadeMillis; });
        const Duration fade = std::chrono::milliseconds(c.fadeMillis);
        // The moment of the last step if the steps are evenly spaced from zero: 300 ms in 10 steps
        // gives 300 - 30 = 270 ms; with one step it is 0.
        const Duration lastAt = fade - fade / c.steps;
        for (bool down : { true, false }) {
            SCOPED_TRACE(down ? "ducking" : "restoring");
            const float from = down ? 0.8f : 0.3f;
            const float to = down ? 0.3f : 0.8f;
            // Drops whatever the previous round sent, so sent() and timeline() start empty.
            engine.take();
            mic(down ? std::set<std::string> { "us.zoom.xos" } : std::set<std::string> {});
            // The restore waits 1500 ms after the microphone frees up: nothing at 1499 ms, then
            // the last 1 ms lets the restore fire, so the timeline counts from that moment.
            if (!down) {
                scheduler.advance(1499ms);
                EXPECT_THAT(sent(spotify), IsEmpty()) << "the restore delay comes first";
                scheduler.advance(1ms);
            }
            // A second past the fade time, so any step sent late would still be counted and fail
            // the size check.
            auto steps = timeline(spotify, fade + 1s);
            ASSERT_EQ(steps.size(), size_t(c.steps));
            EXPECT_EQ(steps.front().first, Duration::zero()) << "the first step leaves at once";
            // The first step lies within one step's size of the start: ducking 0.8 to 0.3 over 10
            // steps allows at most 0.05 away from 0.8.
            EXPECT_LE(std::fabs(steps.front().second - from), std::fabs(to - from) / float(c.steps) + 1e-6f);
            // The tolerance is in the Duration's own count units.
            EXPECT_NEAR(double(steps.back().first.count()), double(lastAt.count()), 1e6)
                << "the engine's glide towards the last step ends when the fade time is up";
            // Exact float equality: the last command must carry the target itself, not a value
            // close to it.
            EXPECT_EQ(steps.back().second, to) << "ends exactly on the target";
            // Every step moves strictly in the fade's direction; a repeated value fails.
            for (size_t i = 1; i < steps.size(); ++i)
                EXPECT_TRUE(down ? steps[i].second < steps[i - 1].second : steps[i].second > steps[i - 1].second);
            // The model's gain ends on the target as well as the engine's.
            EXPECT_EQ(gainOf(spotify), to);
            EXPECT_EQ(state->isDucking(), down);
        }
    }
}

TEST_F(DuckFadeTest, TheUsersSliderTakesTheApplicationOutOfTheFade)
{
    const std::string spotify = "com.spotify.client";
    // 90 ms into the 300 ms duck fade, well before it ends.
    mic({ "us.zoom.xos" });
    scheduler.advance(90ms);
    engine.take();
    state->setGain(0.5f, spotify);
    // The slider's value goes out at once and is the only Spotify command in that drain.
    EXPECT_THAT(sent(spotify), ElementsAre(0.5f));
    scheduler.advance(1s);
    EXPECT_THAT(sent(spotify), IsEmpty()) << "the fade no longer moves it";
    EXPECT_FLOAT_EQ(gainOf(spotify), 0.5f);
    EXPECT_FLOAT_EQ(gainOf("com.apple.Safari"), 0.3f) << "the others fade on";
    // savedApps()[1] is Spotify because the saved list keeps the order the tick listed the
    // applications in.
    ASSERT_EQ(savedApps().size(), 4u);
    // The ducked application is saved with its pre-duck gain, not the 0.5 the user set mid-fade.
    EXPECT_FLOAT_EQ(savedApps()[1].gain, 0.8f) << "saved with the gain the call will give back";

    mic({});
    // 1500 ms of restore delay and then 90 ms into the restore fade.
    scheduler.advance(1500ms + 90ms);
    state->setGain(0.6f, spotify);
    scheduler.advance(1s);
    EXPECT_FLOAT_EQ(gainOf(spotify), 0.6f) << "also while coming back";
    // Safari, untouched by the slider, completes its restore to 1.0.
    EXPECT_FLOAT_EQ(gainOf("com.apple.Safari"), 1.0f);
}

TEST_F(DuckFadeTest, WhatIsSavedDuringTheRestoreFadeIsTheGainComingBack)
{
    const std::string spotify = "com.spotify.client";
    mic({ "us.zoom.xos" });
    // Long enough for the 300 ms duck fade to finish at 0.3.
    scheduler.advance(300ms);
    mic({});
    // The restore delay plus 90 ms of the 300 ms restore fade, so Spotify sits between 0.3 and
    // 0.8.
    scheduler.advance(1500ms + 90ms);
    ASSERT_GT(gainOf(spotify), 0.3f);
    ASSERT_LT(gainOf(spotify), 0.8f);
    // A gain change on another application makes the state save, and the expectation below reads
    // what that save wrote for Spotify.
    state->setGain(0.5f, "us.zoom.xos");
    // Saved as the gain the restore is heading for, not the in-between level.
    EXPECT_FLOAT_EQ(savedApps()[1].gain, 0.8f);

    // A call coming back mid-way lowers it from where it is, and still brings back 0.8.
    mic({ "us.zoom.xos" });
    scheduler.advance(300ms);
    EXPECT_FLOAT_EQ(gainOf(spotify), 0.3f);
    mic({});
    // 1500 ms delay plus the 300 ms fade, so the restore has completed.
    scheduler.advance(1800ms);
    EXPECT_FLOAT_EQ(gainOf(spotify), 0.8f);
}

TEST_F(DuckFadeTest, AModeTakingOverMidFadeStopsIt)
{
    const std::string spotify = "com.spotify.client";
    // Each case names a mode, how to turn it on, the Spotify gain it sets, and how to turn it off.
    struct Case {
        const char* name;
        std::function<void(AppState&)> engage;
        float engaged;
        std::function<void(AppState&)> release;
    } cases[] = {
        { "Whisper Mode", [](AppState& s) { s.toggleWhisperMode(); }, AppState::whisperLevel,
            [](AppState& s) { s.toggleWhisperMode(); } },
        { "a focus block", [](AppState& s) { s.startPomodoroFocus(); }, 0.0f,
            [](AppState& s) { s.cancelPomodoro(false); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mic({ "us.zoom.xos" });
        // The mode arrives 90 ms into the 300 ms duck fade.
        scheduler.advance(90ms);
        c.engage(*state);
        EXPECT_FLOAT_EQ(gainOf(spotify), c.engaged);
        // The mode's level is the last Spotify command of that drain, after any fade steps sent
        // before it.
        EXPECT_EQ(sent(spotify).back(), c.engaged);
        scheduler.advance(1s);
        EXPECT_THAT(sent(spotify), IsEmpty()) << "the fade does not overwrite the mode";
        // Forces a save; Spotify's saved gain must still be its pre-duck 0.8 while the mode is on.
        state->setGain(0.9f, "us.zoom.xos");
        EXPECT_FLOAT_EQ(savedApps()[1].gain, 0.8f);
        c.release(*state);
        // Released after the duck fade would have ended, so the value given back is the fade's
        // target, 0.3.
        EXPECT_FLOAT_EQ(gainOf(spotify), 0.3f) << "the mode gives back the gain the fade was heading for";
        mic({});
        // 1500 ms restore delay plus the 300 ms fade.
        scheduler.advance(1800ms);
        EXPECT_FLOAT_EQ(gainOf(spotify), 0.8f);
        // Drains the restore's commands so the next case starts empty.
        engine.take();
    }
}

TEST_F(DuckTest, ABrowserCarryingTheCallIsNotLoweredWhileOtherDuckedAppsAre)
{
    // Chrome alone is on the microphone; the expected ducked set leaves out both Chrome and Zoom.
    mic({ "com.google.Chrome" });
    EXPECT_TRUE(state->isDucking());
    EXPECT_THAT(state->duckedBundleIDs(), UnorderedElementsAre("com.spotify.client", "com.apple.Safari"));
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.3f);
    EXPECT_FLOAT_EQ(gainOf("com.google.Chrome"), 1.0f);
    // With the fade at 0 each ducked application gets exactly one command; the values are printed
    // by RecordingEngine::text.
    EXPECT_THAT(engine.take(), UnorderedElementsAre("gain com.spotify.client 0.3", "gain com.apple.Safari 0.3"));

    mic({});
    // Freeing the microphone only arms the restore; ducking stays on until the delay passes.
    EXPECT_TRUE(state->isDucking()) << "the restore waits for the delay";
    // One millisecond short of the 1500 ms delay; the next millisecond reaches it.
    scheduler.advance(1499ms);
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.3f);
    scheduler.advance(1ms);
    EXPECT_FALSE(state->isDucking());
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.8f);
    // RecordingEngine::text prints 1.0f as "1".
    EXPECT_THAT(engine.take(), UnorderedElementsAre("gain com.spotify.client 0.8", "gain com.apple.Safari 1"));
    EXPECT_THAT(state->duckedBundleIDs(), IsEmpty());
}

TEST_F(DuckTest, ALoweredAppJoiningTheCallGetsItsGainBackAtOnce)
{
    mic({ "us.zoom.xos" });
    engine.take();
    // Safari joins the call while ducked; it is raised at once, without waiting for any restore
    // delay.
    mic({ "us.zoom.xos", "com.apple.Safari" });
    EXPECT_FLOAT_EQ(gainOf("com.apple.Safari"), 1.0f);
    EXPECT_THAT(engine.take(), ElementsAre("gain com.apple.Safari 1"));
    // ElementsAre checks order: Chrome before Spotify, with Safari gone from the set.
    EXPECT_THAT(state->duckedBundleIDs(), ElementsAre("com.google.Chrome", "com.spotify.client"));
}

TEST_F(DuckTest, TwoTriggersKeepDuckingUntilNeitherUsesTheMicrophone)
{
    // Two triggers at once; dropping one of them must not start the restore.
    mic({ "us.zoom.xos", "com.google.Chrome" });
    mic({ "us.zoom.xos" });
    // Far past the 1500 ms delay, to show no restore was armed while Zoom kept the microphone.
    scheduler.advance(5s);
    EXPECT_TRUE(state->isDucking());
    mic({});
    // Both triggers gone: the restore fires after exactly the delay.
    scheduler.advance(1500ms);
    EXPECT_FALSE(state->isDucking());
}

TEST_F(DuckTest, EachNewScheduleOfTheRestoreCountsFromTheLastChange)
{
    mic({ "us.zoom.xos" });
    mic({});
    scheduler.advance(1000ms);
    // A microphone user that is not among the detected applications; the change to the microphone
    // set re-arms the restore delay.
    mic({ "com.some.recorder" });
    scheduler.advance(1000ms);
    EXPECT_TRUE(state->isDucking()) << "the second change re-armed the delay";
    // 1500 ms after the second change, not after the first, ducking ends, though the recorder is
    // still on the microphone.
    scheduler.advance(500ms);
    EXPECT_FALSE(state->isDucking());
}

TEST_F(DuckTest, ATriggerBackOnTheMicrophoneCancelsAPendingRestore)
{
    mic({ "us.zoom.xos" });
    mic({});
    scheduler.advance(1000ms);
    // Zoom back on the microphone 1000 ms into the delay; the pending restore must not fire later.
    mic({ "us.zoom.xos" });
    scheduler.advance(10s);
    EXPECT_TRUE(state->isDucking());
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.3f);
}

TEST_F(DuckTest, ANegativeRestoreDelayRestoresOnTheNextTurn)
{
    // A delay below zero; the tests show it restores without any clock advance.
    state->mutateDuckRule([](DuckRule& rule) { rule.restoreDelayMillis = -100; });
    mic({ "us.zoom.xos" });
    // tick() runs due tasks, which is enough for the restore to happen here.
    mic({});
    EXPECT_FALSE(state->isDucking());
}

TEST_F(DuckTest, AnAppGoneBeforeTheRestoreGetsNoCommand)
{
    mic({ "us.zoom.xos" });
    engine.take();
    // Spotify and Chrome are no longer detected when the restore fires, and the empty microphone
    // set arms the restore.
    tick({ "us.zoom.xos", "com.apple.Safari" }, {}, {});
    scheduler.advance(1500ms);
    // Only the still-present ducked application gets its command; Zoom was never lowered.
    EXPECT_THAT(engine.take(), ElementsAre("gain com.apple.Safari 1"));
}

TEST_F(DuckTest, AnAppJoiningMidCallIsNotLowered)
{
    mic({ "us.zoom.xos" });
    // Apple Music appears mid-call with Zoom still on the microphone.
    tick({ "us.zoom.xos", "com.spotify.client", "com.google.Chrome", "com.apple.Safari", "com.apple.Music" }, {},
        { "us.zoom.xos" });
    // 1.0 is the gain audioApp() gives a new application, so it was left unlowered.
    EXPECT_FLOAT_EQ(gainOf("com.apple.Music"), 1.0f);
}

TEST_F(AppStateTest, HeadphoneSequences)
{
    const std::optional<NowPlayingTrack> playing = NowPlayingTrack { "Song", {}, {}, {}, true, {}, {} };
    const std::optional<NowPlayingTrack> paused = NowPlayingTrack { "Song", {}, {}, {}, false, {}, {} };
    // One scripted event: a headphone callback, a now-playing update, 800 ms of clock, routing
    // both apps to a device, or turning the feature off.
    struct Event {
        enum Kind { Disconnect, Removed, Added, NowPlaying, Wait, RouteTo, Off } kind;
        std::string uid;
        std::optional<NowPlayingTrack> track = std::nullopt;
    };
    // Each case lists its events, the play/pause presses expected and the device still awaited for
    // a resume, if any.
    struct Case {
        const char* name;
        std::vector<Event> events;
        int presses;
        std::optional<std::string> pending;
    } cases[] = {
        { "headphones leave while playing", { { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" } }, 1, "bt" },
        { "and come back paused",
            { { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" }, { Event::NowPlaying, "", paused },
                { Event::Added, "bt" }, { Event::Wait, "" } },
            2, std::nullopt },
        { "come back while already playing",
            { { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" }, { Event::Added, "bt" },
                { Event::NowPlaying, "", playing }, { Event::Wait, "" } },
            1, std::nullopt },
        { "nothing plays", { { Event::NowPlaying, "", paused }, { Event::Disconnect, "bt" }, { Event::Added, "bt" }, { Event::Wait, "" } },
            0, std::nullopt },
        { "a second disconnect while waiting does not press again",
            { { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" }, { Event::Disconnect, "usb" } }, 1, "bt" },
        { "a routed device unplugged",
            { { Event::RouteTo, "usb" }, { Event::NowPlaying, "", playing }, { Event::Removed, "usb" } }, 1, "usb" },
        { "an unrouted device unplugged", { { Event::NowPlaying, "", playing }, { Event::Removed, "usb" } }, 0, std::nullopt },
        { "removal while waiting",
            { { Event::RouteTo, "usb" }, { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" }, { Event::Removed, "usb" } },
            1, "bt" },
        { "switched off", { { Event::Off, "" }, { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" } }, 0, std::nullopt },
        { "another device returning does not resume",
            { { Event::NowPlaying, "", playing }, { Event::Disconnect, "bt" }, { Event::Added, "usb" }, { Event::Wait, "" } }, 1, "bt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh state, so the counts, the setting and the saved applications
        // are reset first; removing the saved state keeps one case's routes out of the next.
        keys.presses.clear();
        defaults.setBool("tonewarden.pauseOnHeadphoneDisconnect", true);
        defaults.remove("tonewarden.appsState");
        make();
        // Spotify is detected and live; Apple Music is detected but silent.
        tick({ "com.spotify.client", "com.apple.Music" }, { "com.spotify.client" });
        for (const auto& e : c.events) {
            switch (e.kind) {
            case Event::Disconnect:
                // Fires the callback that make() handed to the fake's headphone monitor.
                system.headphones.onDisconnect(e.uid);
                break;
            case Event::Removed:
                system.headphones.onDeviceRemoved(e.uid);
                break;
            case Event::Added:
                system.headphones.onDeviceAdded(e.uid);
                break;
            case Event::NowPlaying:
                state->onNowPlaying(e.track);
                break;
            case Event::Wait:
                // 800 ms, long enough for a resume press after a device returns, as the test below
                // times it.
                scheduler.advance(800ms);
                break;
            case Event::RouteTo:
                // Both detected applications are routed, so the removed device is the one they
                // use.
                state->setRouting(e.uid, "com.spotify.client");
                state->setRouting(e.uid, "com.apple.Music");
                break;
            case Event::Off:
                state->setPauseOnHeadphoneDisconnect(false);
                break;
            }
        }
        // "and come back paused" expects 2 presses: the pause on disconnect and the resume; when
        // playback is already running again, no second press comes.
        EXPECT_EQ(playPausePresses(), c.presses);
        EXPECT_EQ(state->pendingResumeDeviceUID(), c.pending);
        // Destroys the state before the next case's make().
        state.reset();
    }
}

TEST_F(AppStateTest, WithoutNowPlayingACallAppOnTheMicrophoneDoesNotCountAsPlaying)
{
    make();
    // Zoom is live and on the microphone; without a now-playing item that alone does not count as
    // playing, so no press follows.
    tick({ "us.zoom.xos" }, { "us.zoom.xos" }, { "us.zoom.xos" });
    system.headphones.onDisconnect("bt");
    EXPECT_EQ(playPausePresses(), 0);
    // Spotify is live but off the microphone, which counts as playing.
    tick({ "us.zoom.xos", "com.spotify.client" }, { "us.zoom.xos", "com.spotify.client" }, { "us.zoom.xos" });
    system.headphones.onDisconnect("bt");
    EXPECT_EQ(playPausePresses(), 1);
    system.headphones.onDeviceAdded("bt");
    // The resume press waits 800 ms after the device returns: none at 799 ms, one at 800 ms.
    scheduler.advance(799ms);
    EXPECT_EQ(playPausePresses(), 1);
    scheduler.advance(1ms);
    EXPECT_EQ(playPausePresses(), 2) << "no now-playing item: the resume always presses";
}

TEST_F(AppStateTest, WhisperModeRoundTrip)
{
    // The master starts from the system volume, 0.6 here.
    system.volume = 0.6f;
    make();
    tick({ "a", "b" });
    state->setGain(0.5f, "a");
    state->toggleMute("b");
    // Drains the setup's commands.
    engine.take();

    state->toggleWhisperMode();
    EXPECT_TRUE(state->isWhisperMode());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.1f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.1f);
    EXPECT_EQ(defaults.doubleValue("tonewarden.masterGain"), double(0.1f));
    // The muted application still gets a command, with gain 0.
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0.1", "gain b 0")) << "a muted app stays silent";
    EXPECT_THAT(system.take(), IsEmpty()) << "the system volume is not written";

    // Applications appear, leave and return while the mode is on; ending it sets each back to its
    // gain from before the mode or leaves it.
    tick({ "a", "b", "c" }); // c shows up during the mode
    tick({ "b", "c" }); // a leaves
    state->setGain(0.9f, "b");
    engine.take();
    tick({ "a", "b", "c" }); // a is back
    state->toggleWhisperMode();
    EXPECT_FALSE(state->isWhisperMode());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.5f);
    // b's pre-mode gain was 1.0; the 0.9 set during the mode is dropped.
    EXPECT_FLOAT_EQ(gainOf("b"), 1.0f) << "the user's gain during the mode is replaced";
    EXPECT_FLOAT_EQ(gainOf("c"), 1.0f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.6f);
    // c gets no command; b is sent 0 because it is still muted.
    EXPECT_THAT(engine.take(), UnorderedElementsAre("gain a 0.5", "gain b 0"));
}

TEST_F(AppStateTest, SleepTimerFadesTheMasterToZero)
{
    system.volume = 0.8f;
    make();
    // 15 minutes is 900 s; the fade starts from the system volume, 0.8.
    state->startSleepTimer(15);
    scheduler.runDue();
    EXPECT_FLOAT_EQ(state->masterGain(), 0.8f);
    scheduler.advance(450s);
    // Halfway through 900 s, 0.8 falls to 0.4.
    EXPECT_NEAR(state->masterGain(), 0.4f, 1e-6);
    EXPECT_EQ(system.volume, state->masterGain()) << "the fade is audible";
    scheduler.advance(450s);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.0f);
    EXPECT_EQ(defaults.doubleValue("tonewarden.masterGain"), 0.0);
    EXPECT_EQ(state->sleepTimerEndsAt(), std::nullopt);
    // Nothing is left on the scheduler once the timer ends.
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(AppStateTest, CancellingOrReplacingTheSleepTimer)
{
    system.volume = 0.9f;
    make();
    state->startSleepTimer(15);
    // 300 s of a 900 s fade from 0.9: 0.9 × (1 − 300/900) = 0.6.
    scheduler.advance(300s);
    state->cancelSleepTimer();
    EXPECT_NEAR(state->masterGain(), 0.6f, 1e-6);
    scheduler.advance(1h);
    EXPECT_NEAR(state->masterGain(), 0.6f, 1e-6) << "stays where the fade was";
    EXPECT_EQ(state->sleepTimerEndsAt(), std::nullopt);

    state->startSleepTimer(30);
    scheduler.advance(900s);
    // A 30-minute fade from 0.6, 900 s in, halves it to 0.3.
    EXPECT_NEAR(state->masterGain(), 0.3f, 1e-6) << "the new fade starts from the lowered master";
    // A zero-minute timer drops the master to zero once due tasks run.
    state->startSleepTimer(0);
    scheduler.runDue();
    EXPECT_FLOAT_EQ(state->masterGain(), 0.0f);
}

// The sleep timer and Whisper Mode together. The fake system volume hears every write back late,
// after the next pass has written again, as an audio server may; so what the master shows
// includes the echoes.
struct WhisperSleepTest : AppStateTest {
    // Matches the startSleepTimer(10) the test calls.
    static constexpr auto fadeLength = 10min;
    std::vector<float> shown; // every master the state showed, in order

    // A fresh state at a system volume of 0.6, nothing shown or written yet.
    void start()
    {
        // With the echo latency, writes from the previous case are heard 1.5 s later; an hour lets
        // them all land before the old state goes away.
        scheduler.advance(1h); // the echoes of the case before
        state.reset();
        system.volume = 0.6f;
        // Each write is echoed back with its own value 1.5 s later.
        system.echoLatency = 1500ms;
        make();
        // The state itself is the connection's context, so the connection ends with it.
        QObject::connect(state.get(), &AppState::masterGainChanged, state.get(),
            [this] { shown.push_back(state->masterGain()); });
        // Drops what construction showed and called, so the indices below count from a clean
        // start.
        shown.clear();
        system.take();
    }

    size_t writes() const
    {
        // Counts only volume writes among the recorded calls, which take() would otherwise drain.
        return size_t(std::count_if(system.calls.begin(), system.calls.end(),
            [](const std::string& call) { return call.rfind("write ", 0) == 0; }));
    }

    // The straight line of a fade from `top`, `elapsed` into it.
    static float line(float top, Duration elapsed)
    {
        using Seconds = std::chrono::duration<double>;
        // Falls linearly to zero over fadeLength and stays there: from 0.6, 5 min in gives 0.3 and
        // 11 min gives 0.
        return std::max(0.0f, top * float(1.0 - std::min(1.0, Seconds(elapsed) / Seconds(fadeLength))));
    }

    static std::vector<float> between(const std::vector<float>& levels, size_t first, size_t last)
    {
        // Half-open: the levels at indices first up to, not including, last.
        return { levels.begin() + std::ptrdiff_t(first), levels.begin() + std::ptrdiff_t(last) };
    }
    static bool neverRises(const std::vector<float>& levels)
    {
        // Non-increasing; equal neighbours pass.
        return std::is_sorted(levels.begin(), levels.end(), std::greater<float>());
    }
};

// A ten-minute fade from 0.6, so at 0.3 after five minutes. Whisper Mode writes no volume when it
// starts or ends; the output device follows the fade's line second by second throughout; while
// the mode is on the master shows its level only; ending it gives back where the fade is.
TEST_F(WhisperSleepTest, TheFadeMovesTheOutputInAStraightLineWhileTheMasterShowsTheWhisperLevel)
{
    // When the mode starts and ends, an optional outside volume change during the mode, and
    // whether the timer is cancelled first.
    struct Case {
        const char* name;
        std::optional<Duration> modeStarts; // into the fade; none: before the timer
        Duration modeEnds;
        std::optional<float> userVolume = {}; // set outside during the mode, before the timer
        bool cancelledBeforeTheModeEnds = false;
    } cases[] = {
        { "the timer started during the mode", std::nullopt, 5min },
        { "the mode started mid-fade", 2min, 5min },
        { "the mode started once the fade was below its level", 9min + 30s, 9min + 45s },
        { "the timer ending during the mode", std::nullopt, 11min },
        { "the mode started mid-fade, the timer ending during it", 2min, 11min },
        { "the timer cancelled during the mode", 2min, 5min, std::nullopt, true },
        { "the output turned down outside during the mode, then the timer", std::nullopt, 5min, 0.4f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // With an outside change before the timer, the fade's line starts from that volume, 0.4.
        const float top = c.userVolume.value_or(0.6f);
        size_t modeStart = 0, modeOn = 0; // the first master shown by the mode; under its rule
        auto startMode = [&] {
            // modeStart marks the first master shown once the mode is on; modeOn comes after any
            // outside change, so only the mode's own levels lie between modeOn and the end.
            modeStart = shown.size();
            const size_t writesBefore = writes();
            state->toggleWhisperMode();
            EXPECT_EQ(writes(), writesBefore) << "the mode writes no volume";
            if (c.userVolume) {
                system.volume = *c.userVolume;
                // An outside change reaches the state only through the change callback; nothing is
                // written.
                system.onVolume(*c.userVolume);
            }
            modeOn = shown.size();
        };
        Duration elapsed {}; // into the fade
        std::optional<Duration> offTheLine; // the first second the output was elsewhere
        auto checkTheLine = [&] {
            // Records the first second at which the output is more than 1e-6 off the line; later
            // seconds are not checked.
            if (!offTheLine && std::fabs(system.volume - line(top, elapsed)) > 1e-6)
                offTheLine = elapsed;
        };
        auto runUntil = [&](Duration until) {
            while (elapsed < until) {
                scheduler.advance(1s);
                elapsed += 1s;
                checkTheLine();
            }
        };

        if (!c.modeStarts)
            startMode();
        state->startSleepTimer(10);
        // Lets the fade's first pass run, so the line is checked at zero elapsed.
        scheduler.runDue();
        checkTheLine();
        if (c.modeStarts) {
            runUntil(*c.modeStarts);
            startMode();
        }
        // An end past 10 minutes, such as 11 min, means the timer finishes while the mode is on.
        runUntil(c.modeEnds);
        EXPECT_EQ(offTheLine, std::nullopt) << "the output left the fade's line "
                                            << std::chrono::duration<double>(offTheLine.value_or(0s)).count() << " s in";
        const size_t modeOff = shown.size();
        // When the mode comes before the timer, modeStart is 0 and this range is empty.
        EXPECT_TRUE(neverRises(between(shown, 0, modeStart))) << testing::PrintToString(shown);
        EXPECT_THAT(between(shown, modeOn, modeOff), testing::Each(AppState::whisperLevel))
            << "only the mode's level, never an echo";

        if (c.cancelledBeforeTheModeEnds)
            state->cancelSleepTimer();
        // The line at the mode's end: 0.6 at 5 min gives 0.3; at 9:45 it gives 0.6 × 15/600 =
        // 0.015.
        const float fadeThen = line(top, c.modeEnds);
        const size_t writesBefore = writes();
        state->toggleWhisperMode();
        EXPECT_EQ(writes(), writesBefore) << "ending the mode writes no volume";
        EXPECT_NEAR(state->masterGain(), fadeThen, 1e-6) << "ending the mode gives back where the fade is";
        EXPECT_NEAR(system.volume, fadeThen, 1e-6) << "where the output is";
        scheduler.advance(3s);
        // A cancelled fade holds where it was; otherwise the line moves on three more seconds.
        const float after = c.cancelledBeforeTheModeEnds ? fadeThen : line(top, c.modeEnds + 3s);
        EXPECT_NEAR(system.volume, after, 1e-6) << "and goes on from there";
        EXPECT_FLOAT_EQ(state->masterGain(), system.volume);
        EXPECT_TRUE(neverRises(between(shown, modeOff, shown.size()))) << testing::PrintToString(shown);
        // Stops any remaining fade before the next case's start().
        state->cancelSleepTimer();
    }
}

TEST_F(AppStateTest, FocusTimerPhasesGainsAndSounds)
{
    make();
    tick({ "a", "focus", "b" });
    state->setGain(0.7f, "a");
    engine.take();
    // One-minute focus and break blocks, with "focus" as the application kept audible.
    state->setPomodoroFocusBundleID("focus");
    state->setPomodoroFocusMinutes(1);
    state->setPomodoroBreakMinutes(1);
    state->startPomodoroFocus();
    EXPECT_TRUE(state->pomodoroPhase().isFocus());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.0f);
    EXPECT_FLOAT_EQ(gainOf("focus"), 1.0f);
    // Only the other applications get commands; the focus application keeps its 1.0.
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0", "gain b 0"));

    state->setGain(0.2f, "a"); // replaced when the block ends
    // One second short of the block's end, then the second that ends it.
    scheduler.advance(59s);
    EXPECT_TRUE(state->pomodoroPhase().isFocus());
    scheduler.advance(1s);
    EXPECT_TRUE(state->pomodoroPhase().isBreak());
    // The break gives back the gain from before the block; the 0.2 set during it is gone.
    EXPECT_FLOAT_EQ(gainOf("a"), 0.7f);
    EXPECT_THAT(sounds.played(), ElementsAre("Glass"));
    scheduler.advance(60s);
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
    EXPECT_THAT(sounds.played(), ElementsAre("Glass", "Hero"));
    // Nothing is left on the scheduler once the break ends.
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(AppStateTest, FocusTimerSkipsAndCancels)
{
    make();
    tick({ "a" });
    state->skipPomodoroToBreak();
    EXPECT_TRUE(state->pomodoroPhase().isIdle()) << "skipping when idle does nothing";

    state->startPomodoroFocus();
    state->skipPomodoroToBreak();
    // Skips take effect when due tasks run, so a clock advance follows each one.
    scheduler.advance(1s);
    EXPECT_TRUE(state->pomodoroPhase().isBreak());
    state->skipPomodoroToIdle();
    scheduler.advance(1s);
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
    // Skipping through both phases still plays both sounds, in order.
    EXPECT_THAT(sounds.played(), ElementsAre("Glass", "Hero"));

    sounds.clear();
    state->startPomodoroFocus();
    state->cancelPomodoro(false);
    // A cancel with false restores gains at once and plays no sound.
    EXPECT_FLOAT_EQ(gainOf("a"), 1.0f) << "a loud cancel restores at once";
    EXPECT_THAT(sounds.played(), IsEmpty());

    state->startPomodoroFocus();
    state->cancelPomodoro(true);
    EXPECT_FLOAT_EQ(gainOf("a"), 0.0f) << "a silent cancel leaves the gains";
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
}

TEST_F(AppStateTest, AZeroLengthBreakPlaysBothSoundsTogether)
{
    make();
    state->setPomodoroFocusMinutes(0);
    state->setPomodoroBreakMinutes(0);
    state->startPomodoroFocus();
    // With zero-length phases, running the due tasks goes straight through to idle.
    scheduler.runDue();
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
    EXPECT_THAT(sounds.played(), ElementsAre("Glass", "Hero"));
}

TEST_F(AppStateTest, StartingAFocusBlockOverARunningOneKeepsTheFirstSavedGains)
{
    make();
    tick({ "a" });
    state->setGain(0.6f, "a");
    state->startPomodoroFocus();
    // The second start must not save again; if it did, it would save what the first block had set.
    state->startPomodoroFocus();
    state->cancelPomodoro(false);
    EXPECT_FLOAT_EQ(gainOf("a"), 0.6f);
}

TEST_F(AppStateTest, ANewBlocksFocusApplicationPlaysAtItsOwnGain)
{
    make();
    tick({ "a", "b" });
    state->setGain(0.6f, "b");
    // a is the focus application for the first block, so b is lowered to 0.
    state->setPomodoroFocusBundleID("a");
    state->startPomodoroFocus();
    engine.take();
    // The second block keeps b audible at the 0.6 saved before the first block, not the 0 the
    // first block gave it.
    state->setPomodoroFocusBundleID("b");
    state->startPomodoroFocus();
    EXPECT_FLOAT_EQ(gainOf("b"), 0.6f);
    EXPECT_FLOAT_EQ(gainOf("a"), 0.0f);
    // Commands go out in detection order: a lowered, b raised.
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0", "gain b 0.6"));
    state->cancelPomodoro(false);
    // Cancelling restores the gains saved when the first block started.
    EXPECT_FLOAT_EQ(gainOf("a"), 1.0f);
    EXPECT_FLOAT_EQ(gainOf("b"), 0.6f);
}

} // namespace tw::test
