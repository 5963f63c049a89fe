/*
 * Tests the simulated hardware while it runs on its own audio thread, started by startRealtime.
 * Other threads use it at the same time: a poller reads properties, a serial queue builds and
 * tears down a path, and listeners are added and removed. The tests then check the played levels
 * and the callback counts, and that every object was released. Waits are bounded by patience, so a
 * stalled audio thread fails a test instead of hanging it.
 */
#include "AudioWorld.h"
#include "Platform/SerialQueue.h"
#include "Platform/simulated/DemoWorld.h"

#include <gtest/gtest.h>

#include <thread>

namespace tw::test {
namespace {

    using namespace std::chrono_literals;
    constexpr Duration patience = 10s; // only reached when the audio thread has stalled

    // Reads what the monitors read, as fast as it can, until told to stop.
    void pollLikeTheMonitors(const AudioHardware& hw, const std::atomic<bool>& polling)
    {
        // Loops until the test clears polling; it only adds load, and every result except the size
        // check is ignored.
        while (polling) {
            std::uint32_t size = 0;
            if (hw.getPropertyDataSize(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), size)
                    != 0
                || size == 0)
                continue;
            // Each device ID is 4 bytes.
            std::vector<AudioObjectID> ids(size / 4);
            hw.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), ids);
            for (auto id : ids) {
                std::optional<std::string> uid;
                hw.getString(id, globalAddress(kAudioDevicePropertyDeviceUID), uid);
            }
            // Reads up to eight process IDs, which is enough to cover the running flag of each
            // listed process.
            std::vector<AudioObjectID> processes(8);
            hw.getObjectIDs(
                kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), processes);
            for (auto id : processes) {
                std::uint32_t running = 0;
                hw.getUInt32(id, globalAddress(kAudioProcessPropertyIsRunningOutput), running);
            }
        }
    }

    TEST(SimulatedAudioRealtime, TheDemoWorldPlaysOnItsAudioThreadWhileOtherThreadsUseIt)
    {
        SimulatedAudioHardware hw;
        SimulatedWorkspace workspace;
        // Installs the demo's devices and processes into the hardware and workspace; demo holds
        // their IDs.
        auto demo = DemoWorld::install(hw, workspace);
        SerialQueue main("main");
        SerialQueue engine("app.tonewarden.engine");
        std::atomic<int> defaultChanges { 0 }, deviceListChanges { 0 };
        PropertyListenerToken defaultToken = 0, devicesToken = 0;
        // Callbacks are delivered on the main queue, so the counters are atomics updated off the
        // test's thread.
        hw.addPropertyListener(
            kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), main,
            [&](auto, auto&) { ++defaultChanges; }, defaultToken);
        hw.addPropertyListener(
            kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), main,
            [&](auto, auto&) { ++deviceListChanges; }, devicesToken);

        hw.startRealtime();
        std::atomic<bool> polling { true };
        std::thread poller([&] { pollLikeTheMonitors(hw, polling); });

        auto gain = std::make_shared<std::atomic<float>>(0.25f);
        AudioWorld::Path path;
        // sync runs the path setup on the engine queue and waits, so the path exists before the
        // cycle count is read.
        engine.sync([&] {
            auto tap = TapDescription::stereoMixdownOfProcesses({ demo.music });
            tap.muteBehavior = TapDescription::MuteBehavior::MutedWhenTapped;
            ASSERT_EQ(hw.createProcessTap(tap, path.tap), 0);
            ASSERT_EQ(
                hw.createAggregateDevice(AudioWorld::aggregateFor(tap, DemoWorld::headsetUID), path.aggregate), 0);
            ASSERT_EQ(hw.createIOProc(path.aggregate, { "app.tonewarden.subgraph.io" }, gainBlock(gain), path.proc), 0);
            ASSERT_EQ(hw.startDevice(path.aggregate, path.proc), 0);
        });
        // Waits for 15 more audio-thread cycles, giving up after patience.
        ASSERT_TRUE(hw.waitForCycles(hw.cycleCount() + 15, patience));
        // The only default-output change in this test, which defaultChanges expects exactly once.
        hw.setDefaultOutputDevice(demo.hdmi);
        engine.sync([&] { gain->store(0.5f); });
        ASSERT_TRUE(hw.waitForCycles(hw.cycleCount() + 15, patience));
        polling = false;
        poller.join();

        // Looks at the last five cycles, all played after the gain was raised to 0.5.
        EXPECT_NEAR(hw.peakOfProcess(demo.music, demo.headset, 5), 0.25f, 1e-3);
        // MutedWhenTapped keeps music off the built-in output while the tap is read.
        EXPECT_EQ(hw.peakOfProcess(demo.music, demo.builtInOutput, 5), 0.0f);
        // The browser renderer follows the default output to HDMI.
        EXPECT_NEAR(hw.peak(demo.hdmi, demo.browserRenderers[0], 5), 0.3f, 1e-3);

        engine.sync([&] {
            EXPECT_EQ(hw.stopDevice(path.aggregate, path.proc), 0);
            EXPECT_EQ(hw.destroyIOProc(path.aggregate, path.proc), 0);
            EXPECT_EQ(hw.destroyAggregateDevice(path.aggregate), 0);
            EXPECT_EQ(hw.destroyProcessTap(path.tap), 0);
        });
        // The audio thread is stopped before counting, so no further cycle or notification can
        // start.
        hw.stopRealtime();
        EXPECT_FALSE(hw.isRealtime());
        // An empty sync on the serial main queue returns only after every callback queued before
        // it has run.
        main.sync([] {});
        EXPECT_EQ(defaultChanges, 1);
        EXPECT_EQ(deviceListChanges, 2);
        hw.removePropertyListener(defaultToken);
        hw.removePropertyListener(devicesToken);
        EXPECT_EQ(hw.liveCounts(), SimulatedAudioHardware::LiveCounts {});
    }

    TEST(SimulatedAudioRealtime, StopWaitsForTheBlockOnTheAudioThread)
    {
        AudioWorld world;
        auto& hw = world.hardware;
        BlockHeldUntilStop held;
        held.install(hw, world.speakers);
        hw.startRealtime();
        held.entered.get_future().wait();
        EXPECT_EQ(hw.stopDevice(world.speakers, held.proc), 0);
        EXPECT_TRUE(held.returned);
        // Three more cycles pass on the audio thread without another call to the stopped block.
        ASSERT_TRUE(hw.waitForCycles(hw.cycleCount() + 3, patience));
        EXPECT_EQ(held.calls, 1);
        hw.stopRealtime();
    }

    TEST(SimulatedAudioRealtime, ListenersComeAndGoWhileAnotherThreadChangesTheWorld)
    {
        AudioWorld world;
        auto& hw = world.hardware;
        SerialQueue main("main");
        std::atomic<int> calls { 0 };
        // Flips the default output 200 times while this thread adds and removes listeners for that
        // same property.
        std::thread system([&] {
            for (int i = 0; i < 200; ++i)
                hw.setDefaultOutputDevice(i % 2 ? world.speakers : world.headphones);
        });
        for (int i = 0; i < 200; ++i) {
            PropertyListenerToken token = 0;
            hw.addPropertyListener(
                kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), main,
                [&](auto, auto&) { ++calls; }, token);
            hw.removePropertyListener(token);
        }
        system.join();
        // Lets any queued callbacks finish before the listener count is checked; calls itself
        // varies with timing and is not checked.
        main.sync([] {});
        // Every token was removed, so no listener may remain.
        EXPECT_EQ(hw.liveCounts().listeners, 0);
    }

} // namespace
} // namespace tw::test
