// The engine on the simulated audio system: what reaches the output devices, and commands
// flowing while the real-time audio thread runs (the ThreadSanitizer run of scripts/test).
#include "Tonewarden/engine/DriverClient.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualClock.h"

#include <gmock/gmock.h>

#include <thread>

using namespace std::chrono_literals;
using testing::IsEmpty;

namespace tw::test {

namespace {
    const std::string player = "org.example.player";
    const std::string late = "org.example.late";
}

struct ProcessTapEndToEnd : testing::Test {
    ManualClock clock;
    SimulatedAudioHardware hardware { clock };
    CapturingLogSink log;
    ProcessTapEngine engine { hardware, clock, &log };
    DriverClient driver { engine };
    // Both device IDs are filled in by SetUp. The zero here is only an initial value.
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
    // This is every process launched so far. Each launch republishes the whole list, because
    // updateProcessMap receives the complete process set each time and not just the new entry.
    std::vector<ProcessSnapshot> processes;

    void SetUp() override
    {
        speakers = hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
        headset = hardware.addDevice({ .uid = "headset", .name = "Headset" });
        hardware.setDefaultOutputDevice(speakers);
    }

    // The pid is 100 plus the number of earlier launches, so the first launch gets 100 and the
    // second 101. The object ID returned is the simulated hardware's ID for the new process.
    AudioObjectID launch(const std::string& bundleID, bool playing)
    {
        SimulatedAudioHardware::ProcessDescription description;
        description.bundleID = bundleID;
        description.pid = std::int32_t(100 + processes.size());
        description.runningOutput = playing;
        // The test assertions compare peaks against this 0.5 amplitude.
        description.signal = SimulatedAudioHardware::Signal::sine(0.5f, 1000);
        AudioObjectID id = hardware.addProcess(description);
        processes.push_back({ bundleID, description.pid, id, playing, false });
        engine.updateProcessMap(processes);
        return id;
    }

    // Waits for the commands sent so far, then plays `cycles` cycles.
    void play(int cycles)
    {
        // The returned map is discarded. The call is made only for its wait, so that the cycles
        // below run with every earlier command in place.
        engine.subgraphStates();
        hardware.runCycles(cycles);
    }
};

TEST_F(ProcessTapEndToEnd, GainAndRouteShapeWhatTheDevicesPlay)
{
    AudioObjectID process = launch(player, true);
    play(2);
    // Untouched, the process is heard from its own process object on the default output, at the
    // signal's 0.5 peak.
    EXPECT_NEAR(hardware.peak(speakers, process, 2), 0.5f, 1e-4f);

    driver.setGain(0.25f, player);
    play(60); // 0.64 s: the glide has settled
    // 0.5 × 0.25 = 0.125. It is read under kAudioObjectUnknown rather than the process ID, so the
    // sound is attributed to the engine's path and not to the process itself.
    EXPECT_NEAR(hardware.peak(speakers, kAudioObjectUnknown, 10), 0.125f, 1e-4f);
    EXPECT_EQ(hardware.peak(speakers, process, 10), 0.0f) << "nothing on the normal path";

    driver.setRouting("headset", player);
    play(5);
    // After a route change the application plays on the headset already at 0.125 within five
    // cycles, with no ramp.
    EXPECT_NEAR(hardware.peakOfProcess(process, headset, 5), 0.125f, 1e-4f) << "moved at its gain, without a glide";
    EXPECT_EQ(hardware.peak(speakers, kAudioObjectUnknown, 5), 0.0f);

    // Removing the route and restoring gain 1.0 together leave nothing for a subgraph to do, so it
    // is torn down.
    driver.setRouting(std::nullopt, player);
    driver.setGain(1.0f, player);
    play(2);
    // Only the two device-change listeners remain, with no tap, aggregate device or IO callback
    // left behind.
    EXPECT_EQ(hardware.liveCounts(), (SimulatedAudioHardware::LiveCounts { .listeners = 2 })) << "the tap is gone; the engine still listens for device changes";
    EXPECT_NEAR(hardware.peak(speakers, process, 2), 0.5f, 1e-4f) << "the normal path again";
    EXPECT_EQ(hardware.peak(headset, kAudioObjectUnknown, 2), 0.0f);
}

TEST_F(ProcessTapEndToEnd, OnAOneChannelDeviceATappedApplicationIsItsUntouchedLoudnessTimesItsLevel)
{
    // A speakerphone: the system folds both channels of an untouched stream into its one.
    AudioObjectID speakerphone = hardware.addDevice({ .uid = "speakerphone", .name = "Speakerphone", .outputChannels = 1 });
    hardware.setDefaultOutputDevice(speakerphone);
    AudioObjectID process = launch(player, true);
    play(2);
    // This is the level of the untouched stream on a one-channel device. It becomes the reference
    // that the tapped path must reproduce.
    const float untouched = hardware.peak(speakerphone, process, 2);
    EXPECT_GT(untouched, 0.5f) << "both channels, not the left alone";

    driver.setGain(0.5f, player);
    play(60);
    // The tapped path must give the same fold at half gain, so the channel mixing matches what the
    // system does for an untouched stream.
    EXPECT_NEAR(hardware.peak(speakerphone, kAudioObjectUnknown, 10), untouched * 0.5f, 1e-4f);
}

TEST_F(ProcessTapEndToEnd, AnApplicationMutedBeforeItPlaysIsSilentFromItsFirstSound)
{
    // A second application keeps the process map non-empty, so the empty state below comes from
    // `late` having no process yet.
    launch(player, true);
    // The mute is sent for a bundle ID that has no process.
    driver.setMute(true, late);
    play(1);
    // The mute is remembered, but nothing can be built until `late` has a process.
    EXPECT_THAT(engine.subgraphStates(), IsEmpty()) << "no process yet";

    AudioObjectID process = launch(late, false);
    play(1);
    // The process starts running output only after the engine has already seen it, so the mute has
    // to be in place before its first cycle.
    hardware.setProcessRunning(process, true, false);
    // The cycles run directly here. The wait in play() is not needed because no command was sent
    // since the last wait.
    hardware.runCycles(3);
    EXPECT_EQ(hardware.peakOfProcess(process, speakers, 3), 0.0f);
    // The meter reads the stream before the gain is applied, so a muted application still counts
    // as active.
    EXPECT_TRUE(engine.activeBundleIDs().contains(late)) << "muted, but its level is measured";

    driver.setMute(false, late);
    play(2);
    EXPECT_NEAR(hardware.peak(speakers, process, 2), 0.5f, 1e-4f);
}

// Runs under ThreadSanitizer in scripts/test: commands from two threads and the main thread's
// synchronous reads, while the real-time thread runs the IO callbacks.
TEST(ProcessTapThreads, CommandsFlowWhileTheAudioThreadRuns)
{
    // This is the fixture's setup built locally, but with constant signals and every pid set to 0.
    ManualClock clock;
    SimulatedAudioHardware hardware { clock };
    CapturingLogSink log;
    ProcessTapEngine engine { hardware, clock, &log };
    DriverClient driver { engine };
    AudioObjectID speakers = hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
    hardware.addDevice({ .uid = "headset", .name = "Headset" });
    hardware.setDefaultOutputDevice(speakers);
    // The third bundle ID is a helper, and its commands below are addressed to "org.three". It
    // therefore depends on helper processes being folded into their application.
    const std::vector<std::string> apps = { "org.one", "org.two", "org.three.helper.Audio" };
    std::vector<ProcessSnapshot> snapshots;
    for (const auto& bundleID : apps) {
        SimulatedAudioHardware::ProcessDescription description;
        description.bundleID = bundleID;
        description.runningOutput = true;
        description.signal = SimulatedAudioHardware::Signal::constant(0.5f);
        snapshots.push_back({ bundleID, 0, hardware.addProcess(description), true, false });
    }

    // The real-time thread starts before the first process map, so every command below races the
    // IO callbacks.
    hardware.startRealtime();
    engine.updateProcessMap(snapshots);
    // Over 60 iterations the gains cycle through 0, 0.25, 0.5 and 0.75, with odd i going to
    // org.one and even i to org.three. The route changes at i = 0, 15, 30 and 45: it is removed at
    // 0 and 30 and set to the headset at 15 and 45. org.two is muted at every third i.
    std::thread sender([&] {
        for (int i = 0; i < 60; ++i) {
            driver.setGain(float(i % 4) / 4.0f, i % 2 ? "org.one" : "org.three");
            if (i % 15 == 0)
                driver.setRouting(i % 30 ? std::optional<std::string>("headset") : std::nullopt, "org.two");
            driver.setMute(i % 3 == 0, "org.two");
        }
    });
    // Each of the 12 rounds waits up to five seconds for one more IO cycle. At i = 3, 7 and 11 the
    // helper process is dropped from the map. A default-output refresh happens at i = 0, 5 and 10.
    for (int i = 0; i < 12; ++i) {
        engine.updateProcessMap(i % 4 == 3 ? std::vector<ProcessSnapshot>(snapshots.begin(), snapshots.begin() + 2)
                                           : snapshots);
        if (i % 5 == 0)
            engine.refreshUnroutedSubgraphsForNewSystemDefault();
        engine.activeBundleIDs();
        ASSERT_TRUE(hardware.waitForCycles(hardware.cycleCount() + 1, 5s));
    }
    sender.join();

    // After the join, the full map and these three commands fix the final state whatever order the
    // racing commands ran in.
    engine.updateProcessMap(snapshots);
    driver.setGain(0.5f, "org.one");
    driver.setMute(true, "org.two");
    driver.setGain(0.25f, "org.three");
    auto states = engine.subgraphStates();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states["org.one"].targetGain, 0.5f);
    // The mute shows up as a target gain of 0.
    EXPECT_EQ(states["org.two"].targetGain, 0.0f);
    // The helper's subgraph is keyed by its application, "org.three".
    EXPECT_EQ(states["org.three"].targetGain, 0.25f);
    ASSERT_TRUE(hardware.waitForCycles(hardware.cycleCount() + 3, 5s));
    // The muted org.two still counts as active, because the meter reads before the gain is
    // applied.
    EXPECT_EQ(engine.activeBundleIDs(), (std::set<std::string> { "org.one", "org.two", "org.three" }));

    // The engine stops while the real-time thread still runs, so the subgraphs are torn down under
    // live IO.
    engine.stop();
    hardware.stopRealtime();
    EXPECT_EQ(hardware.liveCounts(), (SimulatedAudioHardware::LiveCounts { .listeners = 2 })) << "the engine's device listeners";
}

} // namespace tw::test
