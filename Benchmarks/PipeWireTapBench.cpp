// The PipeWire side of a process tap: how long building one takes (tap, aggregate device alive,
// IO proc started) and how soon the tapped application's audio reaches the block, how long
// tearing it down takes (streams moved back and relinked, objects destroyed), and the filter's
// processing time per graph cycle, and how soon a gain command through the engine changes
// what the output plays.
//
// The tap benchmarks need a PipeWire server with WirePlumber (they play a tone of their own to
// tap); without one they report an error and the processing benchmark still runs. To use the
// private server of the tests:
//   bash -c 'source scripts/test-services.sh; trap tw_stop_services EXIT; tw_start_services;
//            build/release/Benchmarks/PipeWireTapBench'
#include "Platform/linux/AudioBackendSelection.h"
#include "Platform/linux/IOBlockRunner.h"
#include "Platform/linux/PipeWireAudioHardware.h"
#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/Clock.h"
#include "PipeWireTestSupport.h"
#include "Tonewarden/engine/ProcessTapEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The block the engine runs, reduced to its arithmetic: a gain and an input peak.
struct GainBlock {
    std::shared_ptr<std::atomic<float>> gain = std::make_shared<std::atomic<float>>(0.5f);
    std::shared_ptr<std::atomic<bool>> heard = std::make_shared<std::atomic<bool>>(false);

    tw::IOBlock block() const
    {
        return [gain = gain, heard = heard](std::span<const tw::AudioBuffer> input, std::span<tw::AudioBuffer> output) {
            if (input.empty() || output.empty() || !input[0].data || !output[0].data)
                return;
            std::uint32_t frames = std::min(input[0].dataByteSize / (4 * input[0].numberChannels),
                output[0].dataByteSize / (4 * output[0].numberChannels));
            float g = gain->load(std::memory_order_relaxed);
            float peak = 0;
            for (std::uint32_t i = 0; i < frames * 2; ++i) {
                peak = std::max(peak, std::fabs(input[0].data[i]));
                output[0].data[i] = input[0].data[i] * g;
            }
            if (peak > 1e-3f)
                heard->store(true, std::memory_order_relaxed);
        };
    }
};

void BM_FilterProcessingPerQuantum(benchmark::State& state)
{
    auto frames = std::uint32_t(state.range(0));
    tw::IOBlockRunner runner(2, false);
    std::vector<float> left(frames, 0.25f), right(frames, -0.25f), outLeft(frames), outRight(frames);
    const float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    auto block = GainBlock().block();
    for (auto _ : state) {
        runner.process(&block, inputs, outputs, frames);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * frames,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterProcessingPerQuantum)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

// A tone player to tap, and the hardware layer, shared by the tap benchmarks.
class TapWorld {
public:
    static TapWorld* get()
    {
        static TapWorld world;
        return world.hardware_ ? &world : nullptr;
    }
    // The world, or null with the benchmark skipped.
    static TapWorld* orSkip(benchmark::State& state)
    {
        TapWorld* world = get();
        if (!world)
            state.SkipWithError("no PipeWire server with a session manager answers");
        return world;
    }
    tw::PipeWireAudioHardware& hardware() { return *hardware_; }
    tw::AudioObjectID process() const { return process_; }
    pid_t playerPID() const { return player_; }
    const std::string& output() const { return output_; }

    ~TapWorld()
    {
        hardware_.reset();
        if (player_ > 0) {
            ::kill(player_, SIGTERM);
            ::waitpid(player_, nullptr, 0);
        }
    }

private:
    TapWorld()
        : index_(tw::DesktopEntryIndex::defaultFolders())
        , identity_(index_, ::getpid())
    {
        if (!tw::AudioBackendSelection::probePipeWireSocket().answers)
            return;
        tw::PipeWireAudioHardware::Options options;
        options.logSink = &log_; // the moves are logged at every iteration
        hardware_ = tw::PipeWireAudioHardware::create(identity_, options);
        if (!hardware_)
            return;
        std::string path = TONEWARDEN_TONE_PLAYER;
        std::string exitWithParent = "--exit-with-parent";
        std::vector<char*> argv { path.data(), exitWithParent.data(), nullptr };
        if (posix_spawn(&player_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            player_ = -1;
        auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline && !findPlayer())
            std::this_thread::sleep_for(5ms);
        if (!process_)
            hardware_.reset();
    }

    bool findPlayer()
    {
        using namespace tw;
        std::uint32_t size = 0;
        hardware_->getPropertyDataSize(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), size);
        std::vector<AudioObjectID> processes(size / 4);
        if (processes.empty()
            || hardware_->getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), processes))
            return false;
        for (auto process : processes) {
            std::int32_t pid = 0;
            std::uint32_t running = 0;
            hardware_->getInt32(process, globalAddress(kAudioProcessPropertyPID), pid);
            hardware_->getUInt32(process, globalAddress(kAudioProcessPropertyIsRunningOutput), running);
            if (pid == player_ && running)
                process_ = process;
        }
        std::uint32_t device = 0;
        std::optional<std::string> uid;
        hardware_->getUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), device);
        hardware_->getString(device, globalAddress(kAudioDevicePropertyDeviceUID), uid);
        output_ = uid.value_or("");
        return process_ != 0 && !output_.empty();
    }

    tw::CapturingLogSink log_;
    tw::DesktopEntryIndex index_;
    tw::ApplicationIdentity identity_;
    std::unique_ptr<tw::PipeWireAudioHardware> hardware_;
    pid_t player_ = -1;
    tw::AudioObjectID process_ = 0;
    std::string output_;
};

// One tap as the engine builds it; times each half.
struct Tap {
    tw::AudioObjectID tap = 0;
    tw::AudioObjectID aggregate = 0;
    tw::AudioDeviceIOProcID proc = 0;

    bool build(TapWorld& world, const GainBlock& gain)
    {
        using namespace tw;
        auto& hardware = world.hardware();
        auto description = TapDescription::stereoMixdownOfProcesses({ world.process() });
        description.muteBehavior = TapDescription::MuteBehavior::MutedWhenTapped;
        if (hardware.createProcessTap(description, tap))
            return false;
        AggregateDescription aggregateDescription;
        aggregateDescription.name = "tonewarden-bench";
        aggregateDescription.uid = "app.tonewarden.aggregate." + description.uuid.string();
        aggregateDescription.mainSubDevice = world.output();
        aggregateDescription.subDevices = { { world.output() } };
        aggregateDescription.taps = { { description.uuid.string(), true } };
        if (hardware.createAggregateDevice(aggregateDescription, aggregate))
            return false;
        auto deadline = Clock::now() + 2s;
        std::uint32_t alive = 0;
        while (Clock::now() < deadline
            && (hardware.getUInt32(aggregate, globalAddress(kAudioDevicePropertyDeviceIsAlive), alive) || alive != 1))
            std::this_thread::sleep_for(1ms);
        return alive == 1 && !hardware.createIOProc(aggregate, IOQueue { "bench" }, gain.block(), proc)
            && !hardware.startDevice(aggregate, proc);
    }

    void tearDown(TapWorld& world)
    {
        auto& hardware = world.hardware();
        hardware.stopDevice(aggregate, proc);
        hardware.destroyIOProc(aggregate, proc);
        hardware.destroyAggregateDevice(aggregate);
        hardware.destroyProcessTap(tap);
    }
};

void BM_TapBuild(benchmark::State& state)
{
    TapWorld* world = TapWorld::orSkip(state);
    if (!world)
        return;
    double firstAudio = 0;
    for (auto _ : state) {
        GainBlock gain;
        Tap tap;
        auto start = Clock::now();
        bool built = tap.build(*world, gain);
        auto live = Clock::now();
        while (built && !gain.heard->load() && Clock::now() - start < 2s)
            std::this_thread::yield();
        firstAudio += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(std::chrono::duration<double>(live - start).count());
        tap.tearDown(*world);
        if (!built) {
            state.SkipWithError("the tap could not be built");
            return;
        }
    }
    state.counters["first_audio_ms"] = benchmark::Counter(firstAudio, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TapBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TapTearDown(benchmark::State& state)
{
    TapWorld* world = TapWorld::orSkip(state);
    if (!world)
        return;
    for (auto _ : state) {
        GainBlock gain;
        Tap tap;
        if (!tap.build(*world, gain)) {
            state.SkipWithError("the tap could not be built");
            return;
        }
        // Tear down once the stream is in, as in real use.
        auto deadline = Clock::now() + 2s;
        while (!gain.heard->load() && Clock::now() < deadline)
            std::this_thread::yield();
        auto start = Clock::now();
        tap.tearDown(*world);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_TapTearDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// How long the calling (main) thread spends in a master-volume drag (50 steps, as fast as the
// slider sends them) and a default-output write, and how long the server then takes to have
// them. The counter to read is longest_write_ms: it must stay far below 20 ms.
void BM_MainThreadVolumeAndDefaultOutputWrites(benchmark::State& state)
{
    using namespace tw;
    TapWorld* world = TapWorld::orSkip(state);
    if (!world)
        return;
    auto& hardware = world->hardware();
    const AudioObjectPropertyAddress volume { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0 };
    const auto defaultAddress = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    std::uint32_t size = 0;
    hardware.getPropertyDataSize(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), size);
    std::vector<AudioObjectID> devices(size / 4);
    hardware.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), devices);
    std::uint32_t original = 0;
    hardware.getUInt32(kAudioObjectSystemObject, defaultAddress, original);
    auto other = std::find_if(devices.begin(), devices.end(), [&](AudioObjectID device) {
        float level = 0;
        return device != original && !hardware.getFloat32(device, volume, level);
    });
    if (other == devices.end()) {
        state.SkipWithError("the server has no second sink");
        return;
    }
    AudioObjectID outputs[2] = { original, *other };
    double longest = 0;
    double settled = 0;
    int round = 0;
    auto timed = [&](auto write) {
        auto start = Clock::now();
        OSStatus status = write();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return status;
    };
    for (auto _ : state) {
        auto start = Clock::now();
        for (int step = 0; step < 50; ++step)
            if (timed([&] { return hardware.setFloat32(outputs[round % 2], volume, 0.5f + 0.01f * float(step)); })) {
                state.SkipWithError("the volume could not be written");
                return;
            }
        ++round;
        if (timed([&] { return hardware.setUInt32(kAudioObjectSystemObject, defaultAddress, outputs[round % 2]); })) {
            state.SkipWithError("the default output could not be written");
            return;
        }
        while (!hardware.writesSettled() && Clock::now() - start < 2s)
            std::this_thread::sleep_for(1ms);
        settled += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    for (auto output : outputs)
        hardware.setFloat32(output, volume, 1.0f);
    hardware.setUInt32(kAudioObjectSystemObject, defaultAddress, original);
    for (auto start = Clock::now(); !hardware.writesSettled() && Clock::now() - start < 2s;)
        std::this_thread::sleep_for(1ms);
    state.counters["longest_write_ms"] = longest;
    state.counters["server_has_them_ms"] = benchmark::Counter(settled, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MainThreadVolumeAndDefaultOutputWrites)->Unit(benchmark::kMillisecond)->Iterations(10);

// From a gain command given to the engine (as the mixer's slider gives it) to the first
// changed millisecond on the output sink's monitor, in milliseconds of recorded audio: what a
// listener hears. The glide starts with the first cycle after the command; what comes before
// it is the graph's buffering. The counter to read is command_to_changed_ms.
void BM_GainCommandToChangedSamples(benchmark::State& state)
{
    using namespace tw;
    TapWorld* world = TapWorld::orSkip(state);
    if (!world)
        return;
    auto& hardware = world->hardware();
    std::optional<std::string> bundleID;
    hardware.getString(world->process(), globalAddress(kAudioProcessPropertyBundleID), bundleID);
    SystemClock clock;
    CapturingLogSink log; // each command is logged
    ProcessTapEngine engine(hardware, clock, &log);
    engine.updateProcessMap({ { bundleID.value_or(""), std::int32_t(world->playerPID()), world->process(), true, false } });
    test::EnvelopeRecorder recorder(world->output());
    const float amplitude = 0.5f; // the tone player's
    float gain = 0.5f;
    auto settledAt = [&](float level) {
        return test::pollUntil([&] {
            auto envelope = recorder.envelope();
            if (envelope.size() < 100)
                return false;
            float peak = *std::max_element(envelope.end() - 50, envelope.end());
            return std::fabs(peak - level) < level * 0.05f;
        });
    };
    engine.applyGain(gain, *bundleID);
    if (!settledAt(amplitude * gain)) {
        state.SkipWithError("the tap never played at its level");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        float before = amplitude * gain;
        gain = gain == 0.5f ? 0.25f : 0.5f;
        std::size_t commanded = recorder.envelope().size();
        engine.applyGain(gain, *bundleID);
        std::optional<std::size_t> changed;
        test::pollUntil([&] {
            auto envelope = recorder.envelope();
            for (std::size_t i = commanded; i < envelope.size() && !changed; ++i)
                if (std::fabs(envelope[i] - before) > before * 0.05f)
                    changed = i;
            return changed.has_value();
        });
        if (!changed || !settledAt(amplitude * gain)) {
            state.SkipWithError("the level did not change");
            return;
        }
        double milliseconds = double(*changed - commanded);
        total += milliseconds;
        state.SetIterationTime(milliseconds / 1000);
    }
    state.counters["command_to_changed_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GainCommandToChangedSamples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
