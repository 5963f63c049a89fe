#pragma once

#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualClock.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace tw::test {

// A small simulated world: speakers (the default output, main volume), headphones (volume on
// channel 1, read-only on channel 2), an input-only microphone, and two processes playing
// constant signals so peaks and gains come out exactly.
struct AudioWorld {
    using Hardware = SimulatedAudioHardware;

    ManualClock clock;
    Hardware hardware { clock };
    AudioObjectID speakers = 0;
    AudioObjectID headphones = 0;
    AudioObjectID microphone = 0;
    AudioObjectID music = 0; // plays 0.5
    AudioObjectID voice = 0; // plays 0.25

    AudioWorld()
    {
        Hardware::DeviceDescription description;
        description.uid = "speakers";
        description.name = "Speakers";
        description.volume[0] = { true, true, 0.5f };
        speakers = hardware.addDevice(description);

        description = {};
        description.uid = "headphones";
        description.name = "Headphones";
        description.transportType = kAudioDeviceTransportTypeBluetooth;
        description.volume[1] = { true, true, 0.5f };
        description.volume[2] = { true, false, 0.5f };
        headphones = hardware.addDevice(description);

        description = {};
        description.uid = "microphone";
        description.name = "Microphone";
        description.outputStreams = 0;
        description.inputStreams = 1;
        microphone = hardware.addDevice(description);

        hardware.setDefaultOutputDevice(speakers);
        music = hardware.addProcess({ "org.example.music", 100, true, false, Hardware::Signal::constant(0.5f) });
        voice = hardware.addProcess({ "org.example.voice", 200, true, false, Hardware::Signal::constant(0.25f) });
    }

    struct Path {
        AudioObjectID tap = 0;
        AudioObjectID aggregate = 0;
        AudioDeviceIOProcID proc = 0;
    };

    // The engine's path for some processes: a tap, a private aggregate device on `outputUID`
    // that reads it, and a started IO proc running `block`.
    Path buildPath(std::vector<AudioObjectID> processes, const std::string& outputUID, IOBlock block,
        TapDescription::MuteBehavior mute = TapDescription::MuteBehavior::MutedWhenTapped)
    {
        Path path;
        auto tap = TapDescription::stereoMixdownOfProcesses(std::move(processes));
        tap.muteBehavior = mute;
        tap.isPrivate = true;
        hardware.createProcessTap(tap, path.tap);
        hardware.createAggregateDevice(aggregateFor(tap, outputUID), path.aggregate);
        hardware.createIOProc(path.aggregate, { "app.tonewarden.subgraph.io" }, std::move(block), path.proc);
        hardware.startDevice(path.aggregate, path.proc);
        return path;
    }

    static AggregateDescription aggregateFor(const TapDescription& tap, const std::string& outputUID)
    {
        AggregateDescription aggregate;
        aggregate.name = "tonewarden-test";
        aggregate.uid = "app.tonewarden.aggregate." + tap.uuid.string();
        aggregate.mainSubDevice = outputUID;
        aggregate.isPrivate = true;
        aggregate.tapAutoStart = true;
        aggregate.subDevices = { { outputUID } };
        aggregate.taps = { { tap.uuid.string(), true } };
        return aggregate;
    }

    void tearDown(const Path& path)
    {
        hardware.stopDevice(path.aggregate, path.proc);
        hardware.destroyIOProc(path.aggregate, path.proc);
        hardware.destroyAggregateDevice(path.aggregate);
        hardware.destroyProcessTap(path.tap);
    }
};

// Copies the first input buffer to the first output buffer times `gain`, the way the engine's
// subgraph does (without its smoothing).
inline IOBlock gainBlock(std::shared_ptr<std::atomic<float>> gain)
{
    return [gain](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        if (input.empty() || output.empty() || !input[0].data || !output[0].data)
            return;
        float g = gain->load(std::memory_order_relaxed);
        auto ci = std::max(1u, input[0].numberChannels);
        auto co = std::max(1u, output[0].numberChannels);
        auto n = std::min(input[0].dataByteSize / (4 * ci), output[0].dataByteSize / (4 * co));
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t c = 0; c < std::min(ci, co); ++c)
                output[0].data[i * co + c] = g * input[0].data[i * ci + c];
    };
}

inline IOBlock gainBlock(float gain)
{
    return gainBlock(std::make_shared<std::atomic<float>>(gain));
}

// An IO proc whose first block call says it has entered, then keeps running until stopDevice
// has begun (stopDevice marks the proc stopped before it waits), so a test can see whether
// stopDevice returned before the block did.
struct BlockHeldUntilStop {
    std::promise<void> entered;
    std::atomic<bool> returned { false };
    std::atomic<int> calls { 0 };
    AudioDeviceIOProcID proc = 0;

    // Creates and starts the proc on `device`.
    void install(SimulatedAudioHardware& hw, AudioObjectID device)
    {
        IOBlock block = [this, &hw](std::span<const AudioBuffer>, std::span<AudioBuffer>) {
            if (calls++ > 0)
                return;
            entered.set_value();
            while (hw.isIOProcRunning(proc))
                std::this_thread::yield();
            returned = true;
        };
        hw.createIOProc(device, { "io" }, block, proc);
        hw.startDevice(device, proc);
    }
};

} // namespace tw::test
