// Auto-duck, headphone pause and resume, Whisper Mode, the sleep timer and the focus timer.
#include "AppStateFixture.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace tw::test {

struct DuckTest : AppStateTest {
    const std::vector<std::string> apps { "us.zoom.xos", "com.spotify.client", "com.google.Chrome", "com.apple.Safari" };

    void SetUp() override
    {
        make();
        tick(apps);
        state->setGain(0.8f, "com.spotify.client");
        engine.take();
    }
    void mic(std::set<std::string> users) { tick(apps, {}, std::move(users)); }
};

TEST_F(DuckTest, ABrowserCarryingTheCallIsNotLoweredWhileOtherDuckedAppsAre)
{
    mic({ "com.google.Chrome" });
    EXPECT_TRUE(state->isDucking());
    EXPECT_THAT(state->duckedBundleIDs(), UnorderedElementsAre("com.spotify.client", "com.apple.Safari"));
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.3f);
    EXPECT_FLOAT_EQ(gainOf("com.google.Chrome"), 1.0f);
    EXPECT_THAT(engine.take(), UnorderedElementsAre("gain com.spotify.client 0.3", "gain com.apple.Safari 0.3"));

    mic({});
    EXPECT_TRUE(state->isDucking()) << "the restore waits for the delay";
    scheduler.advance(1499ms);
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.3f);
    scheduler.advance(1ms);
    EXPECT_FALSE(state->isDucking());
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.8f);
    EXPECT_THAT(engine.take(), UnorderedElementsAre("gain com.spotify.client 0.8", "gain com.apple.Safari 1"));
    EXPECT_THAT(state->duckedBundleIDs(), IsEmpty());
}

TEST_F(DuckTest, ALoweredAppJoiningTheCallGetsItsGainBackAtOnce)
{
    mic({ "us.zoom.xos" });
    engine.take();
    mic({ "us.zoom.xos", "com.apple.Safari" });
    EXPECT_FLOAT_EQ(gainOf("com.apple.Safari"), 1.0f);
    EXPECT_THAT(engine.take(), ElementsAre("gain com.apple.Safari 1"));
    EXPECT_THAT(state->duckedBundleIDs(), ElementsAre("com.google.Chrome", "com.spotify.client"));
}

TEST_F(DuckTest, TwoTriggersKeepDuckingUntilNeitherUsesTheMicrophone)
{
    mic({ "us.zoom.xos", "com.google.Chrome" });
    mic({ "us.zoom.xos" });
    scheduler.advance(5s);
    EXPECT_TRUE(state->isDucking());
    mic({});
    scheduler.advance(1500ms);
    EXPECT_FALSE(state->isDucking());
}

TEST_F(DuckTest, EachNewScheduleOfTheRestoreCountsFromTheLastChange)
{
    mic({ "us.zoom.xos" });
    mic({});
    scheduler.advance(1000ms);
    mic({ "com.some.recorder" });
    scheduler.advance(1000ms);
    EXPECT_TRUE(state->isDucking()) << "the second change re-armed the delay";
    scheduler.advance(500ms);
    EXPECT_FALSE(state->isDucking());
}

TEST_F(DuckTest, ATriggerBackOnTheMicrophoneCancelsAPendingRestore)
{
    mic({ "us.zoom.xos" });
    mic({});
    scheduler.advance(1000ms);
    mic({ "us.zoom.xos" });
    scheduler.advance(10s);
    EXPECT_TRUE(state->isDucking());
    EXPECT_FLOAT_EQ(gainOf("com.spotify.client"), 0.3f);
}

TEST_F(DuckTest, ANegativeRestoreDelayRestoresOnTheNextTurn)
{
    state->mutateDuckRule([](DuckRule& rule) { rule.restoreDelayMillis = -100; });
    mic({ "us.zoom.xos" });
    mic({});
    EXPECT_FALSE(state->isDucking());
}

TEST_F(DuckTest, AnAppGoneBeforeTheRestoreGetsNoCommand)
{
    mic({ "us.zoom.xos" });
    engine.take();
    tick({ "us.zoom.xos", "com.apple.Safari" }, {}, {});
    scheduler.advance(1500ms);
    EXPECT_THAT(engine.take(), ElementsAre("gain com.apple.Safari 1"));
}

TEST_F(DuckTest, AnAppJoiningMidCallIsNotLowered)
{
    mic({ "us.zoom.xos" });
    tick({ "us.zoom.xos", "com.spotify.client", "com.google.Chrome", "com.apple.Safari", "com.apple.Music" }, {},
        { "us.zoom.xos" });
    EXPECT_FLOAT_EQ(gainOf("com.apple.Music"), 1.0f);
}

TEST_F(AppStateTest, HeadphoneSequences)
{
    const std::optional<NowPlayingTrack> playing = NowPlayingTrack { "Song", {}, {}, {}, true, {}, {} };
    const std::optional<NowPlayingTrack> paused = NowPlayingTrack { "Song", {}, {}, {}, false, {}, {} };
    struct Event {
        enum Kind { Disconnect, Removed, Added, NowPlaying, Wait, RouteTo, Off } kind;
        std::string uid;
        std::optional<NowPlayingTrack> track = std::nullopt;
    };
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
        keys.presses.clear();
        defaults.setBool("tonewarden.pauseOnHeadphoneDisconnect", true);
        defaults.remove("tonewarden.appsState");
        make();
        tick({ "com.spotify.client", "com.apple.Music" }, { "com.spotify.client" });
        for (const auto& e : c.events) {
            switch (e.kind) {
            case Event::Disconnect:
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
                scheduler.advance(800ms);
                break;
            case Event::RouteTo:
                state->setRouting(e.uid, "com.spotify.client");
                state->setRouting(e.uid, "com.apple.Music");
                break;
            case Event::Off:
                state->setPauseOnHeadphoneDisconnect(false);
                break;
            }
        }
        EXPECT_EQ(playPausePresses(), c.presses);
        EXPECT_EQ(state->pendingResumeDeviceUID(), c.pending);
        state.reset();
    }
}

TEST_F(AppStateTest, WithoutNowPlayingACallAppOnTheMicrophoneDoesNotCountAsPlaying)
{
    make();
    tick({ "us.zoom.xos" }, { "us.zoom.xos" }, { "us.zoom.xos" });
    system.headphones.onDisconnect("bt");
    EXPECT_EQ(playPausePresses(), 0);
    tick({ "us.zoom.xos", "com.spotify.client" }, { "us.zoom.xos", "com.spotify.client" }, { "us.zoom.xos" });
    system.headphones.onDisconnect("bt");
    EXPECT_EQ(playPausePresses(), 1);
    system.headphones.onDeviceAdded("bt");
    scheduler.advance(799ms);
    EXPECT_EQ(playPausePresses(), 1);
    scheduler.advance(1ms);
    EXPECT_EQ(playPausePresses(), 2) << "no now-playing item: the resume always presses";
}

TEST_F(AppStateTest, WhisperModeRoundTrip)
{
    system.volume = 0.6f;
    make();
    tick({ "a", "b" });
    state->setGain(0.5f, "a");
    state->toggleMute("b");
    engine.take();

    state->toggleWhisperMode();
    EXPECT_TRUE(state->isWhisperMode());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.1f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.1f);
    EXPECT_EQ(defaults.doubleValue("tonewarden.masterGain"), double(0.1f));
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0.1", "gain b 0")) << "a muted app stays silent";
    EXPECT_THAT(system.take(), IsEmpty()) << "the system volume is not written";

    tick({ "a", "b", "c" }); // c shows up during the mode
    tick({ "b", "c" }); // a leaves
    state->setGain(0.9f, "b");
    engine.take();
    tick({ "a", "b", "c" }); // a is back
    state->toggleWhisperMode();
    EXPECT_FALSE(state->isWhisperMode());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.5f);
    EXPECT_FLOAT_EQ(gainOf("b"), 1.0f) << "the user's gain during the mode is replaced";
    EXPECT_FLOAT_EQ(gainOf("c"), 1.0f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.6f);
    EXPECT_THAT(engine.take(), UnorderedElementsAre("gain a 0.5", "gain b 0"));
}

TEST_F(AppStateTest, SleepTimerFadesTheMasterToZero)
{
    system.volume = 0.8f;
    make();
    state->startSleepTimer(15);
    scheduler.runDue();
    EXPECT_FLOAT_EQ(state->masterGain(), 0.8f);
    scheduler.advance(450s);
    EXPECT_NEAR(state->masterGain(), 0.4f, 1e-6);
    EXPECT_EQ(system.volume, state->masterGain()) << "the fade is audible";
    scheduler.advance(450s);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.0f);
    EXPECT_EQ(defaults.doubleValue("tonewarden.masterGain"), 0.0);
    EXPECT_EQ(state->sleepTimerEndsAt(), std::nullopt);
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(AppStateTest, CancellingOrReplacingTheSleepTimer)
{
    system.volume = 0.9f;
    make();
    state->startSleepTimer(15);
    scheduler.advance(300s);
    state->cancelSleepTimer();
    EXPECT_NEAR(state->masterGain(), 0.6f, 1e-6);
    scheduler.advance(1h);
    EXPECT_NEAR(state->masterGain(), 0.6f, 1e-6) << "stays where the fade was";
    EXPECT_EQ(state->sleepTimerEndsAt(), std::nullopt);

    state->startSleepTimer(30);
    scheduler.advance(900s);
    EXPECT_NEAR(state->masterGain(), 0.3f, 1e-6) << "the new fade starts from the lowered master";
    state->startSleepTimer(0);
    scheduler.runDue();
    EXPECT_FLOAT_EQ(state->masterGain(), 0.0f);
}

TEST_F(AppStateTest, FocusTimerPhasesGainsAndSounds)
{
    make();
    tick({ "a", "focus", "b" });
    state->setGain(0.7f, "a");
    engine.take();
    state->setPomodoroFocusBundleID("focus");
    state->setPomodoroFocusMinutes(1);
    state->setPomodoroBreakMinutes(1);
    state->startPomodoroFocus();
    EXPECT_TRUE(state->pomodoroPhase().isFocus());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.0f);
    EXPECT_FLOAT_EQ(gainOf("focus"), 1.0f);
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0", "gain b 0"));

    state->setGain(0.2f, "a"); // replaced when the block ends
    scheduler.advance(59s);
    EXPECT_TRUE(state->pomodoroPhase().isFocus());
    scheduler.advance(1s);
    EXPECT_TRUE(state->pomodoroPhase().isBreak());
    EXPECT_FLOAT_EQ(gainOf("a"), 0.7f);
    EXPECT_THAT(sounds.played(), ElementsAre("Glass"));
    scheduler.advance(60s);
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
    EXPECT_THAT(sounds.played(), ElementsAre("Glass", "Hero"));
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
    scheduler.advance(1s);
    EXPECT_TRUE(state->pomodoroPhase().isBreak());
    state->skipPomodoroToIdle();
    scheduler.advance(1s);
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
    EXPECT_THAT(sounds.played(), ElementsAre("Glass", "Hero"));

    sounds.clear();
    state->startPomodoroFocus();
    state->cancelPomodoro(false);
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
    state->startPomodoroFocus();
    state->cancelPomodoro(false);
    EXPECT_FLOAT_EQ(gainOf("a"), 0.6f);
}

} // namespace tw::test
