// How long the main thread waits in its per-tick call into the tap engine while the engine builds
// a tap whose aggregate device takes a while to come alive (a slow device: the build blocks the
// engine's queue meanwhile). The main thread must never wait more than 20 ms; the figure to read
// is the counter longest_wait_ms.
#include "Platform/Clock.h"
#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Tonewarden/engine/ProcessTapEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

static void BM_MainThreadWaitWhileATapIsBuilt(benchmark::State& state)
{
    const auto aliveAfter = std::chrono::milliseconds(state.range(0));
    tw::SystemClock clock;
    tw::SimulatedAudioHardware hardware(clock);
    tw::CapturingLogSink log;
    const auto speakers = hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
    hardware.setDefaultOutputDevice(speakers);
    tw::SimulatedAudioHardware::ProcessDescription description("org.example.player", 4242, true);
    description.signal = tw::SimulatedAudioHardware::Signal::constant(0.5f);
    const auto process = hardware.addProcess(description);
    hardware.setNewAggregatesAlive(tw::SimulatedAudioHardware::Alive::after(aliveAfter));
    hardware.startRealtime();

    tw::ProcessTapEngine engine(hardware, clock, &log);
    engine.updateProcessMap({ { "org.example.player", 4242, process, true, false } });
    double longest = 0;
    for (auto _ : state) {
        engine.applyGain(0.0f, "org.example.player");
        // The detector's tick asks every 150 ms; here it asks as often as it can, timing each call.
        const auto deadline = std::chrono::steady_clock::now() + aliveAfter + 1s;
        bool heard = false;
        while (!heard && std::chrono::steady_clock::now() < deadline) {
            const auto start = std::chrono::steady_clock::now();
            heard = engine.activeBundleIDs().contains("org.example.player");
            const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, waited.count());
            std::this_thread::sleep_for(1ms);
        }
        state.PauseTiming();
        // A gain of 1 tears the tap down, so the next round builds again.
        engine.applyGain(1.0f, "org.example.player");
        engine.subgraphStates();
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longest;
    hardware.stopRealtime();
}
BENCHMARK(BM_MainThreadWaitWhileATapIsBuilt)->Arg(500)->Arg(1500)->Iterations(3)->Unit(benchmark::kMillisecond);
