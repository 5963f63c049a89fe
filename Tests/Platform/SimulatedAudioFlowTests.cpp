/*
 * Tests for how signal moves through the simulated hardware. Processes play constant levels: music
 * at 0.5 and voice at 0.25, so their mix on a device is 0.75. A process plays to the default
 * output unless it is pinned to a device. Taps capture the processes they describe, and a tap's
 * mute behaviour decides whether those processes still play directly. An IO proc on an aggregate
 * reads the tap each cycle and writes to the aggregate's main sub-device. In peak(device, source,
 * n), the source is a process, an aggregate, a device or kAudioObjectUnknown for the whole mix,
 * and n is how many recent cycles are looked at. Cycles are run by hand with runCycles, apart from
 * the test that uses a second thread.
 */
#include "AudioWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace tw::test {
namespace {

    using Mute = TapDescription::MuteBehavior;
    using ::testing::Each;
    using ::testing::FloatEq;

    class SimulatedAudioFlow : public ::testing::Test {
    protected:
        AudioWorld world;
        SimulatedAudioHardware& hw = world.hardware;
    };

    TEST_F(SimulatedAudioFlow, ProcessesPlayOnTheDefaultOutputOrTheirOwnDevice)
    {
        hw.runCycles(2);
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.5f);
        EXPECT_EQ(hw.peak(world.speakers, world.voice, 1), 0.25f);
        // kAudioObjectUnknown as the source means the device's whole mix: 0.5 + 0.25.
        EXPECT_EQ(hw.peak(world.speakers, kAudioObjectUnknown, 1), 0.75f); // the mix
        EXPECT_EQ(hw.peak(world.headphones, kAudioObjectUnknown, 1), 0.0f);

        // Moves unpinned processes to the headphones; the new process is pinned to "speakers" by
        // UID, so it stays there.
        hw.setDefaultOutputDevice(world.headphones);
        hw.addProcess(
            { "org.example.pinned", 300, true, false, SimulatedAudioHardware::Signal::constant(0.1f), "speakers" });
        hw.runCycles(1);
        EXPECT_EQ(hw.peak(world.headphones, world.music, 1), 0.5f);
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.0f);
        EXPECT_EQ(hw.peak(world.speakers, kAudioObjectUnknown, 1), 0.1f);
        // Looking back three cycles reaches the two cycles played before the default was changed.
        EXPECT_EQ(hw.peak(world.speakers, world.music, 3), 0.5f); // history reaches back

        // Stops the music process; the next cycle shows it silent on its device.
        hw.setProcessRunning(world.music, false, false);
        hw.runCycles(1);
        EXPECT_EQ(hw.peak(world.headphones, world.music, 1), 0.0f);
    }

    TEST_F(SimulatedAudioFlow, MutedWhenTappedProcessIsSilentOnItsDeviceAndPresentInTheTap)
    {
        // buildPath's default mute behaviour matches the test's name: music is tapped and removed
        // from its direct output.
        auto path = world.buildPath({ world.music }, "speakers", gainBlock(1.0f));
        hw.runCycles(1);
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.0f); // not directly
        EXPECT_EQ(hw.peakInTap(path.tap, world.music, 1), 0.5f);
        EXPECT_EQ(hw.peakInTap(path.tap, world.voice, 1), 0.0f);
        // With the aggregate as the source, peak shows what the aggregate played through its main
        // sub-device, here the untouched 0.5.
        EXPECT_EQ(hw.peak(world.speakers, path.aggregate, 1), 0.5f); // through the aggregate
        EXPECT_EQ(hw.peak(world.speakers, world.voice, 1), 0.25f); // others untouched

        // A stopped IO proc no longer reads the tap, so music plays directly again and the tap
        // carries nothing.
        hw.stopDevice(path.aggregate, path.proc); // nothing reads the tap: normal path again
        hw.runCycles(1);
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.5f);
        EXPECT_EQ(hw.peak(world.speakers, path.aggregate, 1), 0.0f);
        EXPECT_EQ(hw.peakInTap(path.tap, world.music, 1), 0.0f);
    }

    TEST_F(SimulatedAudioFlow, MuteBehaviourDecidesTheNormalPath)
    {
        struct Case {
            Mute mute;
            bool started;
            float direct;
        };
        // The path plays on the headphones while music's own output stays on the speakers, so
        // direct and tapped signal land on different devices. Unmuted keeps music direct; Muted
        // removes it whether or not the tap is read; MutedWhenTapped removes it only while the tap
        // is read.
        for (auto [mute, started, direct] : {
                 Case { Mute::Unmuted, true, 0.5f },
                 Case { Mute::Muted, false, 0.0f },
                 Case { Mute::Muted, true, 0.0f },
                 Case { Mute::MutedWhenTapped, false, 0.5f },
             }) {
            // Each case builds its own world, so earlier paths and stopped procs cannot leak into
            // later cases; the fixture's world is unused here.
            AudioWorld fresh;
            auto path = fresh.buildPath({ fresh.music }, "headphones", gainBlock(1.0f), mute);
            if (!started)
                fresh.hardware.stopDevice(path.aggregate, path.proc);
            fresh.hardware.runCycles(1);
            EXPECT_EQ(fresh.hardware.peak(fresh.speakers, fresh.music, 1), direct) << int(mute) << started;
            // The aggregate plays the 0.5 music only when its IO proc runs.
            EXPECT_EQ(fresh.hardware.peak(fresh.headphones, path.aggregate, 1), started ? 0.5f : 0.0f);
        }
    }

    TEST_F(SimulatedAudioFlow, AGainWrittenByTheBlockChangesWhatTheDevicePlayed)
    {
        // The gain is shared with the block through an atomic, so the test can change it between
        // cycles.
        auto gain = std::make_shared<std::atomic<float>>(0.25f);
        auto path = world.buildPath({ world.music }, "headphones", gainBlock(gain));
        hw.runCycles(1);
        // 0.5 music × 0.25 gain = 0.125.
        EXPECT_EQ(hw.peak(world.headphones, path.aggregate, 1), 0.125f);
        // peakOfProcess credits the aggregate's output to the tapped process on the aggregate's
        // device, but not on music's own device.
        EXPECT_EQ(hw.peakOfProcess(world.music, world.headphones, 1), 0.125f);
        EXPECT_EQ(hw.peakOfProcess(world.music, world.speakers, 1), 0.0f);
        EXPECT_THAT(hw.lastBlock(world.headphones, path.aggregate), Each(FloatEq(0.125f)));

        gain->store(0.0f);
        hw.runCycles(1);
        EXPECT_EQ(hw.peakOfProcess(world.music, world.headphones, 1), 0.0f);
        // Two cycles back still holds the 0.125 played before the gain went to zero.
        EXPECT_EQ(hw.peakOfProcess(world.music, world.headphones, 2), 0.125f);
        // The tap holds music before the gain is applied, so it still reads 0.5.
        EXPECT_EQ(hw.peakInTap(path.tap, world.music, 1), 0.5f);
    }

    TEST_F(SimulatedAudioFlow, TapsMixTheirProcessesExclusiveTapsEveryOtherOne)
    {
        auto both = world.buildPath({ world.music, world.voice }, "headphones", gainBlock(1.0f));
        hw.runCycles(1);
        EXPECT_EQ(hw.peak(world.headphones, both.aggregate, 1), 0.75f);
        // The whole 0.75 aggregate output is credited to each tapped process, voice included.
        EXPECT_EQ(hw.peakOfProcess(world.voice, world.headphones, 1), 0.75f);
        // Tears down the mixed path so the exclusive tap below is the only one in this world.
        world.tearDown(both);

        auto exclusive = TapDescription::stereoMixdownOfProcesses({ world.voice });
        // An exclusive tap captures every process except those listed, so here it holds music but
        // not voice.
        exclusive.isExclusive = true;
        exclusive.muteBehavior = Mute::MutedWhenTapped;
        AudioObjectID tap = 0, aggregate = 0;
        AudioDeviceIOProcID proc = 0;
        ASSERT_EQ(hw.createProcessTap(exclusive, tap), 0);
        ASSERT_EQ(hw.createAggregateDevice(AudioWorld::aggregateFor(exclusive, "headphones"), aggregate), 0);
        ASSERT_EQ(hw.createIOProc(aggregate, { "io" }, gainBlock(1.0f), proc), 0);
        ASSERT_EQ(hw.startDevice(aggregate, proc), 0);
        hw.runCycles(1);
        EXPECT_EQ(hw.peakInTap(tap, world.music, 1), 0.5f);
        EXPECT_EQ(hw.peakInTap(tap, world.voice, 1), 0.0f);
        EXPECT_EQ(hw.peak(world.speakers, world.voice, 1), 0.25f);
        // MutedWhenTapped silences only the captured process, so music goes quiet and voice keeps
        // playing directly.
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.0f);
    }

    TEST_F(SimulatedAudioFlow, TheBlockGetsTheTapFirstAndZeroFilledOutputBuffers)
    {
        struct Seen {
            std::uint32_t inputs = 0, inChannels = 0, inBytes = 0;
            std::uint32_t outputs = 0, outChannels = 0, outBytes = 0;
            float firstInput = 0;
            // Starts at -1 so that a final 0 shows the loop ran and found only zeros.
            float outputPeakOnEntry = -1;
        };
        Seen seen;
        auto block = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
            seen = { std::uint32_t(input.size()), input[0].numberChannels, input[0].dataByteSize,
                std::uint32_t(output.size()), output[0].numberChannels, output[0].dataByteSize, input[0].data[0], 0 };
            // dataByteSize / 4 is the number of float samples in the buffer.
            for (std::uint32_t i = 0; i < output[0].dataByteSize / 4; ++i) {
                seen.outputPeakOnEntry = std::max(seen.outputPeakOnEntry, std::fabs(output[0].data[i]));
                // Filling the output with 1.0 means the second cycle would see nonzero values on
                // entry unless the output is cleared before each call.
                output[0].data[i] = 1.0f; // left for the next cycle to clear
            }
        };
        world.buildPath({ world.music, world.voice }, "speakers", block);
        // Two cycles are needed so that a block call follows one that left the output dirty.
        hw.runCycles(2);
        EXPECT_EQ(seen.inputs, 1u);
        EXPECT_EQ(seen.inChannels, 2u);
        // 512 frames × 2 channels × 4 bytes = 4096 bytes, in one interleaved buffer.
        EXPECT_EQ(seen.inBytes, 512u * 2 * 4);
        // The first input sample is the tap's mix of music and voice: 0.5 + 0.25.
        EXPECT_EQ(seen.firstInput, 0.75f);
        EXPECT_EQ(seen.outputs, 1u);
        EXPECT_EQ(seen.outChannels, 2u);
        EXPECT_EQ(seen.outBytes, 512u * 2 * 4);
        // The check on the zero-filled output.
        EXPECT_EQ(seen.outputPeakOnEntry, 0.0f);
    }

    TEST_F(SimulatedAudioFlow, AMonoTapCarriesTheMeanOfBothChannels)
    {
        auto tap = TapDescription::stereoMixdownOfProcesses({ world.music });
        // A mono tap gives one channel; music's two equal 0.5 channels average to 0.5.
        tap.isMono = true;
        AudioObjectID tapID = 0, aggregate = 0;
        AudioDeviceIOProcID proc = 0;
        std::uint32_t channels = 0;
        float sample = 0;
        hw.createProcessTap(tap, tapID);
        hw.createAggregateDevice(AudioWorld::aggregateFor(tap, "speakers"), aggregate);
        IOBlock block = [&](std::span<const AudioBuffer> input, std::span<AudioBuffer>) {
            channels = input[0].numberChannels;
            sample = input[0].data[0];
        };
        hw.createIOProc(aggregate, { "io" }, block, proc);
        hw.startDevice(aggregate, proc);
        hw.runCycles(1);
        EXPECT_EQ(channels, 1u);
        EXPECT_EQ(sample, 0.5f);
    }

    TEST_F(SimulatedAudioFlow, IOWaitsForTheDeviceToBeAlive)
    {
        // New aggregates start with an alive value that never becomes true, so their IO procs are
        // not called.
        hw.setNewAggregatesAlive(SimulatedAudioHardware::Alive::never());
        int calls = 0;
        auto path = world.buildPath({ world.music }, "speakers", [&](auto, auto) { ++calls; });
        hw.runCycles(2);
        EXPECT_EQ(calls, 0);
        // While the block is not called the tap goes unread, so MutedWhenTapped leaves music on
        // the speakers.
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.5f); // the tap is not read

        // Setting the alive value to 1 lets the next two cycles each call the block once.
        hw.setAliveValue(path.aggregate, 1);
        hw.runCycles(2);
        EXPECT_EQ(calls, 2);
    }

    TEST_F(SimulatedAudioFlow, AnIOProcOnAnOrdinaryDevicePlaysThere)
    {
        AudioDeviceIOProcID proc = 0;
        // On an ordinary device the block gets no input buffers, so only that case writes a
        // sample.
        IOBlock rightChannel = [](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
            if (input.empty())
                output[0].data[1] = -0.3f;
        };
        ASSERT_EQ(hw.createIOProc(world.headphones, { "io" }, rightChannel, proc), 0);
        ASSERT_EQ(hw.startDevice(world.headphones, proc), 0);
        hw.runCycles(1);
        // Peak is taken as an absolute value, so -0.3 reads as 0.3; a device given as its own
        // source means what its IO proc played.
        EXPECT_EQ(hw.peak(world.headphones, world.headphones, 1), 0.3f);
        auto block = hw.lastBlock(world.headphones, world.headphones);
        // 512 frames × 2 channels = 1024 samples.
        ASSERT_EQ(block.size(), 1024u);
        EXPECT_EQ(block[0], 0.0f);
        EXPECT_EQ(block[1], -0.3f);
    }

    TEST_F(SimulatedAudioFlow, LosingTheMainSubDeviceDropsTheOutputAndKeepsTheAggregate)
    {
        auto path = world.buildPath({ world.music }, "headphones", gainBlock(1.0f));
        // Removes the aggregate's main sub-device: its output has nowhere to go, but the aggregate
        // itself stays.
        hw.removeDevice(world.headphones);
        hw.runCycles(1);
        EXPECT_EQ(hw.peak(world.speakers, path.aggregate, 1), 0.0f);
        // The tap still exists and is read, so music stays muted on the speakers.
        EXPECT_EQ(hw.peak(world.speakers, world.music, 1), 0.0f); // still tapped
        EXPECT_EQ(hw.liveCounts().aggregateDevices, 1);
    }

    TEST_F(SimulatedAudioFlow, StopReturnsOnlyOnceTheBlockInFlightHasReturned)
    {
        // The helper's block signals entered, then holds until stop is called. It records that it
        // returned and counts its calls.
        BlockHeldUntilStop held;
        held.install(hw, world.speakers);
        // The cycle runs on a second thread so this thread can call stop while the block is in
        // flight.
        std::thread cycle([&] { hw.runCycles(1); });
        held.entered.get_future().wait();
        EXPECT_EQ(hw.stopDevice(world.speakers, held.proc), 0);
        // Stop must not return before the block in flight has finished.
        EXPECT_TRUE(held.returned);
        cycle.join();

        hw.runCycles(2);
        // Only the held call ran; the stopped proc is skipped in the two later cycles.
        EXPECT_EQ(held.calls, 1);
    }

    TEST_F(SimulatedAudioFlow, ABlockMayStopButNotDestroyItsOwnProc)
    {
        AudioDeviceIOProcID proc = 0;
        OSStatus stopped = -1, destroyed = -1;
        IOBlock block = [&](std::span<const AudioBuffer>, std::span<AudioBuffer>) {
            // Destroying its own proc from inside the block is refused with an illegal-operation
            // status.
            destroyed = hw.destroyIOProc(world.speakers, proc);
            // Stopping from inside the block is allowed and takes effect after this call.
            stopped = hw.stopDevice(world.speakers, proc);
        };
        ASSERT_EQ(hw.createIOProc(world.speakers, { "io" }, block, proc), 0);
        hw.startDevice(world.speakers, proc);
        hw.runCycles(2);
        EXPECT_EQ(destroyed, kAudioHardwareIllegalOperationError);
        EXPECT_EQ(stopped, 0);
        EXPECT_FALSE(hw.isIOProcRunning(proc));
        // The refused destroy leaves the proc in place, still counted, but no longer running.
        EXPECT_EQ(hw.liveCounts().ioProcs, 1);
    }

} // namespace
} // namespace tw::test
