// The mixer and profile operations: what each changes, saves and sends.
#include "AppStateFixture.h"

#include <cmath>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace tw::test {

// Each test starts with a constructed state that lists "a" and "b" and has an emptied engine
// command log, so every expectation sees only the commands its own calls send.
struct OperationsTest : AppStateTest {
    void SetUp() override
    {
        make();
        tick({ "a", "b" });
        // Draining the commands from the start-up tick keeps them out of the first ElementsAre in
        // each test.
        engine.take();
    }
};

TEST_F(OperationsTest, MixerOperations)
{
    state->setGain(0.4f, "a");
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0.4"));
    state->toggleMute("a");
    EXPECT_THAT(engine.take(), ElementsAre("mute a"));
    EXPECT_FLOAT_EQ(gainOf("a"), 0.4f);
    // A gain set while muted is stored as 0.6 but sent as 0; the unmute at the next toggle sends
    // the stored 0.6.
    state->setGain(0.6f, "a");
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0")) << "a muted application stays silent";
    state->toggleMute("a");
    EXPECT_THAT(engine.take(), ElementsAre("gain a 0.6")) << "unmuting gives back its own gain";

    state->setRouting("usb", "b");
    EXPECT_THAT(engine.take(), ElementsAre("route b usb"));
    // Clearing the route sends "default" rather than nothing, so b is moved back to the system
    // output.
    state->setRouting(std::nullopt, "b");
    EXPECT_THAT(engine.take(), ElementsAre("route b default"));

    state->setGain(1.5f, "b");
    EXPECT_FLOAT_EQ(gainOf("b"), 1.5f) << "stored unclamped; the engine clamps";

    // Both saved entries carry the last values set: a at 0.6 with its mute toggled off again, and
    // b at its unclamped 1.5.
    auto saved = savedApps();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], AudioApp("a", "a", 0.6f, false));
    EXPECT_EQ(saved[1], AudioApp("b", "b", 1.5f, false));
}

// Another mixer sent an application elsewhere: the engine plays it there already, so the list
// shows that route and saves it, and nothing is sent back.
TEST_F(OperationsTest, AnOutputChosenInAnotherMixerBecomesTheApplicationsRoute)
{
    // The entry for "missing" names no listed application, so it sends no command and adds no
    // saved entry; the saved list stays at two.
    engine.chosenElsewhere = { { "b", "usb" }, { "missing", "usb" } };
    tick({ "a", "b" });
    EXPECT_EQ(state->app("b")->routedDeviceUID, std::optional<std::string>("usb"));
    EXPECT_EQ(state->app("a")->routedDeviceUID, std::nullopt);
    // Nothing is sent, because the route came from the engine itself.
    EXPECT_THAT(engine.take(), IsEmpty());
    auto saved = savedApps();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].routedDeviceUID, std::optional<std::string>("usb"));
}

TEST_F(OperationsTest, UnknownApplicationsAndNonFiniteGainsChangeNothing)
{
    // Comparing the write count of the apps key before and after shows that none of the six calls
    // below saved anything.
    int writes = defaults.writeCount("tonewarden.appsState");
    state->setGain(0.5f, "missing");
    state->toggleMute("missing");
    state->setRouting("usb", "missing");
    // NaN and infinity are rejected like an unknown bundle ID, so a keeps the 1.0 it had on first
    // sight.
    state->setGain(NAN, "a");
    state->setGain(INFINITY, "a");
    state->setMasterGain(NAN);
    EXPECT_EQ(defaults.writeCount("tonewarden.appsState"), writes);
    EXPECT_THAT(engine.take(), IsEmpty());
    EXPECT_FLOAT_EQ(gainOf("a"), 1.0f);
    EXPECT_TRUE(std::isfinite(state->masterGain()));
}

TEST_F(OperationsTest, MasterGainAndOnboarding)
{
    // Clearing the system calls made during set-up leaves only the master write for the next
    // check.
    system.take();
    state->setMasterGain(0.25f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.25f);
    EXPECT_EQ(defaults.doubleValue("tonewarden.masterGain"), double(0.25f));
    EXPECT_THAT(system.take(), ElementsAre("write 0.25"));
    // 0.2505 is 0.0005 from the written 0.25, inside the echo tolerance, so it counts as the write
    // coming back and the master stays at 0.25.
    system.onVolume(0.2505f);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.25f) << "our own write echoing back";

    state->completeOnboarding();
    EXPECT_TRUE(state->hasCompletedOnboarding());
    EXPECT_EQ(defaults.boolValue("tonewarden.onboardingCompleted"), true);
}

TEST_F(OperationsTest, SavingKeepsTheSettingsOfApplicationsThatAreNotRunning)
{
    // The state is destroyed before saving so that the next make() reads a stored list holding an
    // application the following tick never reports.
    state.reset();
    saveApps({ AudioApp("gone", "Gone", 0.2f, true, "usb") });
    make();
    tick({ "a" });
    state->setGain(0.5f, "a");
    auto saved = savedApps();
    // Two entries: the running a first, then gone after it with every setting kept, including its
    // usb route.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], AudioApp("gone", "Gone", 0.2f, true, "usb"));
}

TEST_F(OperationsTest, TemporaryGainsAreNeverSavedAsTheUsers)
{
    // a is set to 0.8 before whisper mode starts, so 0.8 is the gain the mode gives back and the
    // one that must be saved.
    state->setGain(0.8f, "a");
    state->toggleWhisperMode();
    state->setGain(0.5f, "b"); // saving during the mode
    auto saved = savedApps();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_FLOAT_EQ(saved[0].gain, 0.8f) << "saved with the gain the mode gives back";
    EXPECT_FLOAT_EQ(saved[1].gain, 1.0f);

    state->toggleWhisperMode();
    // The same rule holds for the pomodoro focus: a toggle during it still saves a at its earlier
    // 0.8.
    state->startPomodoroFocus();
    state->toggleMute("b");
    saved = savedApps();
    EXPECT_FLOAT_EQ(saved[0].gain, 0.8f);
    state->cancelPomodoro(false);
}

TEST_F(OperationsTest, DuckedGainsAreSavedAsTheGainsBeforeTheCall)
{
    state.reset();
    make();
    tick({ "us.zoom.xos", "com.spotify.client" });
    state->setGain(0.9f, "com.spotify.client");
    // The third argument names us.zoom.xos; the save made by the next setGain must still record
    // spotify at the 0.9 it had before the call.
    tick({ "us.zoom.xos", "com.spotify.client" }, {}, { "us.zoom.xos" });
    state->setGain(0.5f, "us.zoom.xos");
    auto saved = savedApps();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_FLOAT_EQ(saved[1].gain, 0.9f);
}

TEST_F(OperationsTest, ProfileSelectionAndSaves)
{
    ASSERT_EQ(state->profiles().size(), 1u) << "the Default profile";
    state->setGain(0.3f, "a");
    // An empty name is accepted, and the new profile takes the current list, so its first
    // application carries the 0.3 just set.
    state->addProfile("");
    ASSERT_EQ(state->profiles().size(), 2u);
    const Profile added = state->profiles()[1];
    EXPECT_EQ(added.name, "");
    EXPECT_EQ(added.apps.size(), 2u);
    EXPECT_FLOAT_EQ(added.apps[0].gain, 0.3f);

    state->duplicateProfile(added.id);
    // Each duplicate appends " Copy" to its source's name: the empty name gives " Copy", its copy
    // gives " Copy Copy", and each copy gets a fresh id.
    state->duplicateProfile(state->profiles()[2].id);
    EXPECT_EQ(state->profiles()[2].name, " Copy");
    EXPECT_EQ(state->profiles()[3].name, " Copy Copy");
    EXPECT_NE(state->profiles()[3].id, added.id);

    state->applyProfile(added.id);
    EXPECT_EQ(state->activeProfileID(), added.id);
    EXPECT_EQ(defaults.stringValue("tonewarden.activeProfileID"), added.id.string());

    // profiles()[2] is the " Copy" profile here, not the active one.
    state->deleteProfile(state->profiles()[2].id);
    EXPECT_EQ(state->activeProfileID(), added.id) << "deleting another profile keeps the active one";
    state->deleteProfile(added.id);
    EXPECT_EQ(state->activeProfileID(), std::nullopt);
    EXPECT_EQ(defaults.object("tonewarden.activeProfileID"), std::nullopt);

    int writes = defaults.writeCount("tonewarden.profiles");
    state->deleteProfile(Uuid::random());
    EXPECT_EQ(defaults.writeCount("tonewarden.profiles"), writes + 1) << "saved again even when nothing went";
    // Unknown ids write nothing for duplicate and apply, unlike delete, so the count stays at
    // writes + 1.
    state->duplicateProfile(Uuid::random());
    state->applyProfile(Uuid::random());
    EXPECT_EQ(defaults.writeCount("tonewarden.profiles"), writes + 1);
}

TEST_F(OperationsTest, UpdatingAProfileKeepsItsPlaceAndStampsTheTime)
{
    state->addProfile("Evening");
    Profile edited = state->profiles()[1];
    edited.name = "Night";
    // Date(0) and the 10 s advance show that updatedAt is stamped with now() rather than kept from
    // the edited copy.
    edited.updatedAt = Date(0);
    scheduler.advance(10s);
    state->updateProfile(edited);
    // Still at index 1: the update replaces the profile in place instead of appending it.
    EXPECT_EQ(state->profiles()[1].name, "Night");
    EXPECT_EQ(state->profiles()[1].updatedAt, state->now());
}

TEST_F(OperationsTest, ApplyingAProfileSendsWhatTheListShows)
{
    state->addProfile("Quiet");
    Profile quiet = state->profiles()[1];
    quiet.apps = { AudioApp("a", "a", 0.2f, true, "usb"), AudioApp("b", "b", 0.6f, false) };
    state->updateProfile(quiet);
    engine.take();
    state->applyProfile(quiet.id);
    // Per application the route goes first, then mute or gain: muted a sends no gain, and unrouted
    // b sends "default".
    EXPECT_THAT(engine.take(), ElementsAre("route a usb", "mute a", "route b default", "gain b 0.6"));
    ASSERT_TRUE(state->app("a"));
    EXPECT_TRUE(state->app("a")->muted);
    // Applying also saves the apps list as the profile gave it.
    EXPECT_EQ(savedApps()[0], AudioApp("a", "a", 0.2f, true, "usb"));
}

} // namespace tw::test
