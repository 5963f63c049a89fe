// Construction, the stream loops, the merge with first-sight restore and the observers.
#include "AppStateFixture.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace tw::test {

TEST_F(AppStateTest, ConstructionTakesTheSystemVolumeAndWritesOnlyWhatItMust)
{
    defaults.setDouble("tonewarden.masterGain", 0.3);
    system.volume = 0.55f;
    make();
    EXPECT_FLOAT_EQ(state->masterGain(), 0.55f) << "the system volume wins over the saved master";
    EXPECT_EQ(defaults.boolValue("tonewarden.pauseOnHeadphoneDisconnect"), true);
    EXPECT_TRUE(defaults.dataValue("tonewarden.focusCandidates")) << "rewritten at every launch";
    EXPECT_EQ(defaults.object("tonewarden.outputDeviceUID"), std::nullopt);
    EXPECT_EQ(defaults.object("tonewarden.appsState"), std::nullopt);
    EXPECT_THAT(engine.commands, IsEmpty()) << "no tap exists after start-up";
    EXPECT_EQ(system.headphoneStarts, 1);
    EXPECT_THAT(system.calls, IsEmpty()) << "the saved device is not pushed to the system";
}

TEST_F(AppStateTest, WithoutAReadableSystemVolumeTheSavedMasterStands)
{
    defaults.setDouble("tonewarden.masterGain", 0.3);
    system.volumeReadable = false;
    make();
    EXPECT_FLOAT_EQ(state->masterGain(), 0.3f);
}

TEST_F(AppStateTest, SystemVolumeChangesWithinTheEchoToleranceAreIgnored)
{
    system.volume = 0.5f;
    make();
    struct Case {
        float reported;
        float expected;
    } cases[] = { { 0.5005f, 0.5f }, { 0.501f, 0.5f }, { 0.5025f, 0.5025f }, { 0.2f, 0.2f }, { 0.2f, 0.2f } };
    for (const auto& c : cases) {
        system.onVolume(c.reported);
        EXPECT_FLOAT_EQ(state->masterGain(), c.expected) << c.reported;
    }
}

TEST_F(AppStateTest, OurOwnWriteHeardBackAfterTheMasterMovedOnIsNotTheUsersChange)
{
    make();
    state->setMasterGain(0.5f);
    state->toggleWhisperMode(); // before the write is heard back
    scheduler.runDue();
    EXPECT_FLOAT_EQ(state->masterGain(), AppState::whisperLevel);

    system.onVolume(0.3f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.3f) << "another value is the user's";
    system.onVolume(0.5f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.5f) << "so is the value we wrote, once the user has moved away from it";

    state->setMasterGain(0.4f);
    scheduler.runDue();
    system.volume = 0.7f;
    state->onDevices({ { "headset", "Headset", 3, true } });
    system.onVolume(0.4f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.4f) << "a new default output at the value we wrote to the old one";
}

// A fast drag of the master: each step is written, and the system hears each one back a round
// trip later, after the steps that followed. The master shows the steps in order and nothing
// else, so the drag ends on the value let go at.
TEST_F(AppStateTest, AFastDragOfTheMasterEndsOnTheValueLetGoAt)
{
    struct Case {
        const char* name;
        Duration echoLatency;
    } cases[] = {
        { "each step heard before the next", 0ms },
        { "each heard a step later", 20ms },
        { "each heard five steps later", 90ms },
    };
    const std::vector<float> steps { 0.55f, 0.5f, 0.45f, 0.4f, 0.35f, 0.3f, 0.25f };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.echoLatency = c.echoLatency;
        system.volume = 0.6f;
        make();
        std::vector<float> shown;
        QObject::connect(state.get(), &AppState::masterGainChanged, state.get(),
            [&] { shown.push_back(state->masterGain()); });
        for (float step : steps) {
            state->setMasterGain(step);
            scheduler.advance(16ms);
        }
        scheduler.advance(1s);
        EXPECT_EQ(shown, steps);
        EXPECT_FLOAT_EQ(state->masterGain(), 0.25f);

        system.onVolume(0.5f);
        EXPECT_FLOAT_EQ(state->masterGain(), 0.5f) << "a step's value heard after the last step is the user's";
        state.reset();
    }
}

TEST_F(AppStateTest, AnApplicationHeardOnceStaysLiveForTheKeepAliveWindow)
{
    make();
    tick({ "com.spotify.client" }, { "com.spotify.client" });
    EXPECT_THAT(state->liveBundleIDs(), ElementsAre("com.spotify.client"));
    scheduler.advance(1500ms);
    tick({ "com.spotify.client" });
    EXPECT_THAT(state->liveBundleIDs(), ElementsAre("com.spotify.client")) << "exactly 1.5 s old stays";
    scheduler.advance(1ms);
    tick({ "com.spotify.client" });
    EXPECT_THAT(state->liveBundleIDs(), IsEmpty());
}

TEST_F(AppStateTest, TheKeepAliveWindowIgnoresWallClockSteps)
{
    struct Case {
        const char* name;
        Duration wallStep;
    } cases[] = { { "clock set back an hour", -1h }, { "clock set forward an hour", 1h } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        tick({ "a" }, { "a" });
        scheduler.clock().stepWallClock(c.wallStep);
        scheduler.advance(1s);
        tick({ "a" });
        EXPECT_THAT(state->liveBundleIDs(), ElementsAre("a")) << "still within the window";
        scheduler.advance(501ms);
        tick({ "a" });
        EXPECT_THAT(state->liveBundleIDs(), IsEmpty()) << "gone once the window has passed";
        state.reset();
    }
}

TEST_F(AppStateTest, AnApplicationHeardOnlyThroughItsTapCountsAsLive)
{
    make();
    engine.active = { "com.apple.Music" };
    tick({ "com.apple.Music" });
    EXPECT_THAT(state->liveBundleIDs(), ElementsAre("com.apple.Music"));
    EXPECT_EQ(engine.processMapUpdates, 1);
}

TEST_F(AppStateTest, TheEngineHearsOfTheProcessesOnlyWhenThePollChanges)
{
    make();
    auto poll = [&](std::vector<ProcessSnapshot> snapshots) {
        AudioAppDetector::DetectionResult result;
        result.snapshots = std::move(snapshots);
        state->onDetection(result);
        return engine.processMapUpdates;
    };
    const ProcessSnapshot player { "org.example.Player", 40, 7, true, false, "Music" };
    ProcessSnapshot silent = player;
    silent.isRunningOutput = false;
    EXPECT_EQ(poll({}), 1) << "the first poll, even an empty one";
    EXPECT_EQ(poll({}), 1);
    EXPECT_EQ(poll({ player }), 2);
    EXPECT_EQ(poll({ player }), 2) << "an equal poll";
    EXPECT_EQ(poll({ silent }), 3) << "a flag changed";
    EXPECT_EQ(poll({ player }), 4);
    EXPECT_EQ(engine.lastSnapshots, std::vector<ProcessSnapshot> { player });
}

TEST_F(AppStateTest, SavedSettingsAreRestoredOncePerRunAndShownWhenTheApplicationAppears)
{
    struct Case {
        const char* name;
        AudioApp saved;
        std::vector<std::string> commands;
    } cases[] = {
        { "full volume, unrouted", audioApp("a", 1.0f), {} },
        { "within the full-volume tolerance", audioApp("a", 0.996f), {} },
        { "just outside the full-volume tolerance", audioApp("a", 0.994f), { "gain a 0.994" } },
        { "lowered", audioApp("a", 0.4f), { "gain a 0.4" } },
        { "muted and routed", audioApp("a", 0.4f, true, "usb"), { "route a usb", "mute a" } },
        { "routed at full volume", audioApp("a", 1.0f, false, "usb"), { "route a usb" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saveApps({ c.saved });
        make();
        tick({ "a", "b" });
        EXPECT_EQ(engine.take(), c.commands);
        const AudioApp* shown = state->app("a");
        ASSERT_TRUE(shown);
        EXPECT_FLOAT_EQ(shown->gain, c.saved.gain) << "the list shows the saved gain";
        EXPECT_EQ(shown->muted, c.saved.muted);
        tick({ "b" });
        tick({ "a", "b" });
        EXPECT_THAT(engine.take(), IsEmpty()) << "at most one restore per run";
        state.reset();
    }
}

TEST_F(AppStateTest, SavedSettingsReachTheEngineBeforeTheApplicationIsEverSeen)
{
    // So that the audio system can hold its first stream of the run at its level as it appears.
    saveApps({ audioApp("a", 0.4f), audioApp("b", 0.2f, true, "usb"), audioApp("c", 1.0f) });
    make();
    EXPECT_EQ(engine.processMapUpdates, 0);
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0.4", "route b usb", "mute b"));
    tick({ "a", "b", "c" });
    EXPECT_THAT(engine.take(), IsEmpty()) << "not again when it appears";
}

TEST_F(AppStateTest, AnApplicationInTheListKeepsItsValuesFromTickToTick)
{
    make();
    tick({ "a" });
    state->setGain(0.3f, "a");
    engine.take();
    tick({ "a", "b" });
    EXPECT_FLOAT_EQ(gainOf("a"), 0.3f);
    EXPECT_FLOAT_EQ(gainOf("b"), 1.0f);
    EXPECT_THAT(engine.commands, IsEmpty());
}

// Each device list against the one before: the master moves to the default output and takes
// its volume when that is another device, or the same device as a new object (as after an audio
// server restart); lowered applications follow only another device.
TEST_F(AppStateTest, DeviceListsRebindTheMasterWhenTheDefaultChanges)
{
    struct Case {
        const char* name;
        std::vector<AudioOutputDevice> devices;
        float systemVolume;
        bool rebinds;
        float master;
        bool refreshes;
    } cases[] = {
        { "the first list", { { "speakers", "Speakers", 2, true } }, 0.5f, true, 0.5f, false },
        { "the same list", { { "speakers", "Speakers", 2, true } }, 0.4f, false, 0.5f, false },
        { "another device", { { "speakers", "Speakers", 2, false }, { "headset", "Headset", 3, true } }, 0.25f, true,
            0.25f, true },
        { "the same device as a new object", { { "speakers", "Speakers", 5, false }, { "headset", "Headset", 6, true } },
            0.3f, true, 0.3f, false },
        { "no default output", {}, 0.3f, true, 0.3f, true },
    };
    make();
    system.take();
    const std::vector<std::string> rebind { "rebind" }, refresh { "refresh" }, none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.volume = c.systemVolume;
        state->onDevices(c.devices);
        EXPECT_EQ(system.take(), c.rebinds ? rebind : none);
        EXPECT_FLOAT_EQ(state->masterGain(), c.master);
        EXPECT_EQ(engine.take(), c.refreshes ? refresh : none);
    }
    EXPECT_EQ(state->outputDeviceUID(), std::nullopt);
}

TEST_F(AppStateTest, NowPlayingThatPlaysCancelsAPendingResume)
{
    make();
    tick({ "a" }, { "a" });
    state->onHeadphoneDisconnect("headset");
    ASSERT_EQ(state->pendingResumeDeviceUID(), "headset");
    state->onNowPlaying(NowPlayingTrack { "Song", {}, {}, {}, false, {}, {} });
    EXPECT_EQ(state->pendingResumeDeviceUID(), "headset");
    state->onNowPlaying(NowPlayingTrack { "Song", {}, {}, {}, true, {}, {} });
    EXPECT_EQ(state->pendingResumeDeviceUID(), std::nullopt);
}

TEST_F(AppStateTest, OnlyListedSupportedBrowsersAreAskedForTabs)
{
    make();
    tick({ "com.apple.Safari", "com.spotify.client", "com.microsoft.edgemac" });
    EXPECT_THAT(state->runningBrowsers(), UnorderedElementsAre("com.apple.Safari", "com.microsoft.edgemac"));
}

TEST_F(AppStateTest, ObserversOfTheSettableProperties)
{
    make();
    engine.take();
    system.take();
    int duckWrites = defaults.writeCount("tonewarden.duckRule");
    state->setDuckRule(state->duckRule());
    EXPECT_EQ(defaults.writeCount("tonewarden.duckRule"), duckWrites + 1) << "unchanged values still save";
    int flagWrites = defaults.writeCount("tonewarden.pauseOnHeadphoneDisconnect");
    state->setPauseOnHeadphoneDisconnect(true);
    EXPECT_EQ(defaults.writeCount("tonewarden.pauseOnHeadphoneDisconnect"), flagWrites + 1);
    int candidateWrites = defaults.writeCount("tonewarden.focusCandidates");
    state->mutateFocusCandidateBundleIDs([](auto& ids) { ids.insert("com.apple.Music"); });
    EXPECT_EQ(defaults.writeCount("tonewarden.focusCandidates"), candidateWrites + 1);
    EXPECT_THAT(state->focusCandidateBundleIDs(), ElementsAre("com.apple.Music"));
}

// Choosing an output device: saved when it differs from what is stored; asked of the system
// when the device is listed and neither the default already nor on its way there.
TEST_F(AppStateTest, ChoosingAnOutputDevice)
{
    make();
    system.defaultUID = "speakers";
    state->onDevices({ { "speakers", "Speakers", 2, true }, { "headset", "Headset", 3, false } });
    system.take();

    state->setOutputDeviceUID("headset");
    EXPECT_EQ(defaults.stringValue("tonewarden.outputDeviceUID"), "headset");
    EXPECT_THAT(system.take(), ElementsAre("suppress headset", "setDefault headset", "rebind"));
    EXPECT_THAT(engine.take(), ElementsAre("refresh"));

    // The device loop then sees the default we set: not refreshed twice.
    state->onDevices({ { "speakers", "Speakers", 2, false }, { "headset", "Headset", 3, true } });
    EXPECT_THAT(engine.take(), IsEmpty());
    system.take();

    int writes = defaults.writeCount("tonewarden.outputDeviceUID");
    state->setOutputDeviceUID("headset");
    EXPECT_EQ(defaults.writeCount("tonewarden.outputDeviceUID"), writes) << "same choice: no save";
    EXPECT_THAT(system.take(), IsEmpty()) << "already the default: nothing to do";

    // The default moved elsewhere outside the program; choosing the stored device again works.
    system.defaultUID = "speakers";
    state->onDevices({ { "speakers", "Speakers", 2, true }, { "headset", "Headset", 3, false } });
    engine.take();
    system.take();
    state->setOutputDeviceUID("headset");
    EXPECT_THAT(system.take(), ElementsAre("suppress headset", "setDefault headset", "rebind"));

    state->setOutputDeviceUID(std::nullopt);
    EXPECT_EQ(defaults.object("tonewarden.outputDeviceUID"), std::nullopt);
    EXPECT_THAT(system.take(), IsEmpty());

    // A choice on its way is asked for once. Going back to the default meanwhile asks again, or
    // the request on its way would win; the system has that device already, so it counts at once.
    system.defaultRequests = FakeSystemAudio::DefaultRequests::MadeLater;
    system.defaultUID = "speakers";
    state->setOutputDeviceUID("headset");
    state->setOutputDeviceUID("headset");
    EXPECT_THAT(system.take(), ElementsAre("suppress headset", "setDefault headset"));
    state->setOutputDeviceUID("speakers");
    EXPECT_THAT(system.take(), ElementsAre("suppress speakers", "setDefault speakers", "rebind"));
}

// Leaving the headset for the speakers while music plays, whatever the system makes of it: the
// choice counts (the master follows the speakers, lowered applications move there) when the
// system reports the speakers as its default, however late within the wait; the move it asked
// for pauses nothing; and once the wait is over the next real headphone loss pauses playback.
TEST_F(AppStateTest, AnOutputChoicePausesNothingAndCountsWhenTheSystemMakesIt)
{
    using Requests = FakeSystemAudio::DefaultRequests;
    enum class Heard { Never, ByReport, ByList };
    struct Case {
        const char* name;
        std::optional<std::string> systemDefault; // what the system reports at the choice (absent: unreadable)
        Requests requests;
        Heard heard; // how the state hears of the change the system made, some time later
        std::vector<std::string> callsAtChoice;
        std::vector<std::string> callsLater; // until the end of the wait
        bool counted;
    } cases[] = {
        { "already the default, though the last list says otherwise", "speakers", Requests::MadeAtOnce, Heard::Never, {},
            {}, false },
        { "made at once, the monitor hearing it later", "headset", Requests::MadeAtOnce, Heard::ByReport,
            { "suppress speakers", "setDefault speakers", "rebind" }, { "clearSuppression" }, true },
        { "made late, reported", "headset", Requests::MadeLater, Heard::ByReport,
            { "suppress speakers", "setDefault speakers" }, { "rebind", "clearSuppression" }, true },
        { "made late, first seen in the device list", "headset", Requests::MadeLater, Heard::ByList,
            { "suppress speakers", "setDefault speakers" }, { "rebind", "clearSuppression" }, true },
        { "made at once, the default unreadable until reported", std::nullopt, Requests::MadeAtOnce, Heard::ByReport,
            { "suppress speakers", "setDefault speakers" }, { "rebind", "clearSuppression" }, true },
        { "taken, never made", "headset", Requests::MadeLater, Heard::Never,
            { "suppress speakers", "setDefault speakers" }, { "clearSuppression" }, false },
        { "refused", "headset", Requests::Refused, Heard::Never,
            { "suppress speakers", "setDefault speakers", "clearSuppression" }, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.volume = 0.5f; // the headset's
        make();
        tick({ "com.spotify.client" }, { "com.spotify.client" });
        state->onNowPlaying(NowPlayingTrack { "Song", {}, {}, {}, true, {}, {} });
        state->onDevices({ { "speakers", "Speakers", 2, false }, { "headset", "Headset", 3, true } });
        system.take();
        engine.take();
        system.defaultUID = c.systemDefault;
        system.defaultRequests = c.requests;
        system.volume = 0.25f; // the speakers'

        state->setOutputDeviceUID("speakers");
        EXPECT_EQ(system.take(), c.callsAtChoice);
        // Well past the hardware layer's own wait for the session manager.
        scheduler.advance(AppState::outputChoiceTimeout - 100ms);
        if (c.heard == Heard::ByReport)
            system.defaultMoves("headset", "speakers");
        if (c.heard == Heard::ByList)
            state->onDevices({ { "speakers", "Speakers", 2, true }, { "headset", "Headset", 3, false } });
        EXPECT_EQ(playPausePresses(), 0) << "our own change pauses nothing";
        scheduler.advance(100ms);
        EXPECT_EQ(system.take(), c.callsLater);
        const std::vector<std::string> refresh { "refresh" }, none;
        EXPECT_EQ(engine.take(), c.counted ? refresh : none);
        EXPECT_FLOAT_EQ(state->masterGain(), c.counted ? 0.25f : 0.5f);
        state->onDevices({ { "speakers", "Speakers", 2, true }, { "headset", "Headset", 3, false } });
        EXPECT_EQ(engine.take(), c.counted ? none : refresh) << "refreshed once for the change";

        system.defaultMoves("speakers", "headset");
        system.defaultMoves("headset", "speakers");
        EXPECT_EQ(playPausePresses(), 1) << "the real loss afterwards does";
        keys.presses.clear();
        state.reset();
    }
}

// The user picks the speakers; before the system has made them the default, the dock's HDMI
// becomes it. The master follows HDMI at once, and the speakers still count when they come.
TEST_F(AppStateTest, ADefaultChangeWhileAChoiceIsOnItsWayIsFollowedAtOnce)
{
    system.volume = 0.5f; // the headset's
    make();
    state->onDevices({ { "speakers", "Speakers", 2, false }, { "headset", "Headset", 3, true }, { "hdmi", "HDMI", 4, false } });
    system.defaultUID = "headset";
    system.defaultRequests = FakeSystemAudio::DefaultRequests::MadeLater;
    state->setOutputDeviceUID("speakers");
    system.take();
    engine.take();

    system.volume = 0.8f; // HDMI's
    system.defaultMoves("headset", "hdmi");
    EXPECT_THAT(system.take(), ElementsAre("rebind"));
    EXPECT_FLOAT_EQ(state->masterGain(), 0.8f);

    system.volume = 0.25f; // the speakers'
    system.defaultMoves("hdmi", "speakers");
    EXPECT_THAT(system.take(), ElementsAre("rebind"));
    EXPECT_FLOAT_EQ(state->masterGain(), 0.25f);
    EXPECT_THAT(engine.take(), ElementsAre("refresh"));
}

TEST_F(AppStateTest, ARefusedDeviceChoiceWithdrawsTheHeadphoneSuppression)
{
    make();
    state->onDevices({ { "speakers", "Speakers", 2, true }, { "headset", "Headset", 3, false } });
    system.take();
    system.defaultRequests = FakeSystemAudio::DefaultRequests::Refused;
    state->setOutputDeviceUID("headset");
    EXPECT_THAT(system.take(), ElementsAre("suppress headset", "setDefault headset", "clearSuppression"));
    EXPECT_EQ(system.suppressedUID, std::nullopt);
    EXPECT_EQ(state->outputDeviceUID(), "headset") << "the choice stays";

    state->setOutputDeviceUID("unplugged");
    EXPECT_THAT(system.take(), IsEmpty()) << "a device that is not listed is only remembered";
    EXPECT_EQ(defaults.stringValue("tonewarden.outputDeviceUID"), "unplugged");
}

} // namespace tw::test
