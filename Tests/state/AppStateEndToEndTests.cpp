// The application state over the real engine and the simulated audio world, headless: what the
// user does in the mixer is what the devices play.
#include "Tonewarden/app/AppRuntime.h"

#include "Support/ManualScheduler.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;

namespace tw::test {

namespace {
    // The platform bundle owns its services; these hand it the test's virtual-time ones.
    struct ForwardingExecutor final : Executor {
        explicit ForwardingExecutor(Executor& target) : target(target) {}
        void post(Work work) override { target.post(std::move(work)); }
        Executor& target;
    };
    struct ForwardingScheduler final : Scheduler {
        explicit ForwardingScheduler(Scheduler& target) : target(target) {}
        Handle after(Duration delay, Work work) override { return target.after(delay, std::move(work)); }
        void cancel(Handle handle) override { target.cancel(handle); }
        MonotonicTime now() const override { return target.now(); }
        WallTime wallNow() const override { return target.wallNow(); }
        Scheduler& target;
    };
    struct ForwardingClock final : Clock {
        explicit ForwardingClock(Clock& target) : target(target) {}
        MonotonicTime now() const override { return target.now(); }
        WallTime wallNow() const override { return target.wallNow(); }
        void sleepFor(Duration duration) override { target.sleepFor(duration); }
        bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, MonotonicTime deadline,
            const std::function<bool()>& done) override
        {
            return target.waitUntil(lock, wake, deadline, done);
        }
        Clock& target;
    };
}

struct EndToEndTest : testing::Test {
    ManualScheduler scheduler;
    PlatformServices platform = makeSimulatedPlatform(std::make_unique<ForwardingExecutor>(scheduler.main()),
        std::make_unique<ForwardingScheduler>(scheduler), std::make_unique<ForwardingClock>(scheduler.clock()));
    std::unique_ptr<AppRuntime> runtime;

    SimulatedAudioHardware& hardware() { return static_cast<SimulatedAudioHardware&>(*platform.audioHardware); }
    const DemoWorld& world() { return *platform.demoWorld; }

    void start() { runtime = std::make_unique<AppRuntime>(platform, AppRuntime::Options { .streams = false }); }
    void restart()
    {
        runtime.reset();
        start();
    }

    // One detector tick, then the engine catches up and the audio runs for a while.
    void tickAndPlay(int cycles = 40)
    {
        AppState& state = runtime->state();
        state.onDevices(runtime->devicesNow());
        state.onDetection(runtime->detectNow());
        scheduler.runDue();
        runtime->engine().subgraphStates(); // waits until the engine has run every command
        hardware().runCycles(cycles);
    }

    float played(AudioObjectID process, int cycles = 5)
    {
        return hardware().peakOfProcess(process, world().builtInOutput, cycles);
    }
};

TEST_F(EndToEndTest, ASliderDragEndsAtItsLastValue)
{
    start();
    tickAndPlay();
    ASSERT_NEAR(played(world().music), 0.5f, 1e-3);
    for (int step = 1; step <= 20; ++step)
        runtime->state().setGain(1.0f - step * 0.04f, DemoWorld::musicBundleID);
    tickAndPlay(100);
    EXPECT_NEAR(played(world().music), 0.5f * 0.2f, 2e-3);
}

TEST_F(EndToEndTest, ACallLowersTheMusicAndTheRestoreBringsItBack)
{
    start();
    tickAndPlay();
    // The call application takes the microphone from second 20 of each minute of audio time.
    hardware().runCycles(int(20.5 * 48000 / 512));
    tickAndPlay(100);
    ASSERT_TRUE(runtime->state().isDucking());
    scheduler.advance(300ms); // the fade
    tickAndPlay(100);
    EXPECT_NEAR(played(world().music), 0.5f * 0.3f, 2e-3);

    hardware().runCycles(int(20.0 * 48000 / 512)); // the call ends at second 40
    tickAndPlay();
    EXPECT_TRUE(runtime->state().isDucking()) << "the restore waits for its delay";
    scheduler.advance(1500ms + 300ms);
    tickAndPlay(100);
    EXPECT_FALSE(runtime->state().isDucking());
    EXPECT_NEAR(played(world().music), 0.5f, 2e-3);
}

TEST_F(EndToEndTest, SavedSettingsHoldFromTheFirstSoundAfterARestart)
{
    start();
    tickAndPlay();
    runtime->state().toggleMute(DemoWorld::musicBundleID);
    runtime->state().setGain(0.4f, DemoWorld::callBundleID);

    // Next run: the music player starts silent and only begins to play later; the call
    // application is not running at all.
    hardware().setProcessRunning(world().music, false, false);
    hardware().removeProcess(world().call);
    static_cast<SimulatedWorkspace&>(*platform.workspace).terminate(DemoWorld::callBundleID);
    restart();
    tickAndPlay();
    ASSERT_EQ(runtime->state().app(DemoWorld::callBundleID), nullptr);
    hardware().setProcessRunning(world().music, true, false);
    tickAndPlay(100);
    EXPECT_LT(played(world().music, 100), 1e-4) << "muted from its first sound";

    // Another application's change keeps the saved gain of the one that is not running.
    runtime->state().setGain(0.8f, DemoWorld::browserBundleID);
    restart();
    SimulatedAudioHardware::ProcessDescription relaunched(DemoWorld::callBundleID, 4242, true);
    relaunched.signal = SimulatedAudioHardware::Signal::constant(0.5f);
    AudioObjectID call = hardware().addProcess(relaunched);
    static_cast<SimulatedWorkspace&>(*platform.workspace).launch(SimulatedWorkspace::app(DemoWorld::callBundleID, "Zoom", 4242));
    tickAndPlay(100);
    ASSERT_TRUE(runtime->state().app(DemoWorld::callBundleID));
    EXPECT_FLOAT_EQ(runtime->state().app(DemoWorld::callBundleID)->gain, 0.4f);
    EXPECT_NEAR(played(call), 0.5f * 0.4f, 2e-3) << "at its saved level from its first sound";
}

// The volume keys move the master slider: on the default output the device list last showed,
// also when that is the same device as a new object, as after an audio server restart.
TEST_F(EndToEndTest, TheMasterFollowsTheSystemVolumeOfTheDefaultOutput)
{
    start();
    tickAndPlay();
    auto serverRestart = [&] {
        SimulatedAudioHardware::DeviceDescription builtIn;
        builtIn.uid = DemoWorld::builtInOutputUID;
        builtIn.name = DemoWorld::builtInOutputName;
        builtIn.volume[0] = { true, true, 0.6f };
        AudioObjectID replacement = kAudioObjectUnknown;
        hardware().changeTogether([&] {
            hardware().removeDevice(hardware().deviceWithUID(DemoWorld::builtInOutputUID));
            replacement = hardware().addDevice(builtIn);
            hardware().setDefaultOutputDevice(replacement);
        });
        return replacement;
    };
    struct Case {
        const char* name;
        std::function<AudioObjectID()> change; // gives the default output afterwards
        float volume;
    };
    const Case cases[] = {
        { "unchanged", [&] { return world().builtInOutput; }, 0.4f },
        { "the audio server restarted", serverRestart, 0.3f },
        { "another device", [&] { hardware().setDefaultOutputDevice(world().headset); return world().headset; }, 0.2f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioObjectID device = c.change();
        scheduler.runDue(); // the change itself, not the next device list
        hardware().changeTogether([&] {
            for (AudioObjectPropertyElement element : { 0u, 1u, 2u })
                hardware().setVolume(device, element, c.volume);
        });
        scheduler.runDue();
        EXPECT_FLOAT_EQ(runtime->state().masterGain(), c.volume);
    }
}

// The default output changes in the desktop's sound settings, then in the program's own menu: a
// lowered application moves there on the change itself, long before the 3 s device list comes
// round, and is rebuilt once for each change, not again when the list shows it.
TEST_F(EndToEndTest, ALoweredApplicationFollowsTheDefaultOutputOnTheChangeItself)
{
    start();
    tickAndPlay();
    runtime->state().setGain(0.5f, DemoWorld::musicBundleID);
    tickAndPlay();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string uid;
        AudioObjectID device;
    };
    const Case cases[] = {
        { "outside", [&] { hardware().setDefaultOutputDevice(world().hdmi); }, DemoWorld::hdmiUID, world().hdmi },
        { "chosen in the program", [&] { runtime->state().setOutputDeviceUID(DemoWorld::builtInOutputUID); },
            DemoWorld::builtInOutputUID, world().builtInOutput },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hardware().clearAudit();
        c.change();
        scheduler.advance(500ms);
        EXPECT_EQ(runtime->engine().subgraphStates()[DemoWorld::musicBundleID].outputUID, c.uid);
        tickAndPlay(60); // the device list sees the change too
        EXPECT_NEAR(hardware().peakOfProcess(world().music, c.device, 5), 0.25f, 2e-3);
        int builds = 0;
        for (const auto& entry : hardware().audit())
            builds += entry.kind == SimulatedAudioHardware::AuditEntry::Kind::CreateAggregateDevice;
        EXPECT_EQ(builds, 1);
    }
}

} // namespace tw::test
