// The detection tick, which runs every 150 ms for as long as the program runs, also with no
// window shown: one poll of the process objects merged with the running applications (the
// background half) and the state's loop body that takes it in (the main-thread half), over 3
// and 30 playing applications.
//
// - BM_DetectionTickSimulated: the whole tick on the simulated system, the state and engine
//   included.
// - BM_DetectionTickLinuxWorkspace: the background half with the Linux workspace answering,
//   over this machine's real /proc (its audio processes stand in for real processes of this
//   user), so what it reads per tick shows; then one look-up per row, as the views make.
//
// Cost per tick should grow at most linearly with the number of applications, and nothing the
// workspace already knows is read from /proc again.
#include "Platform/linux/ApplicationIdentity.h"
#include "Platform/linux/DesktopEntryIndex.h"
#include "Platform/linux/LinuxWorkspace.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/engine/AudioAppDetector.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Work posted to the main thread, run when the tick is over.
class QueueExecutor final : public tw::Executor {
public:
    void post(Work work) override { queue_.push_back(std::move(work)); }
    void drain()
    {
        while (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            work();
        }
    }

private:
    std::deque<Work> queue_;
};

// Delays never fall due: the benchmark drives the tick itself.
class IdleScheduler final : public tw::Scheduler {
public:
    Handle after(tw::Duration, Work) override { return ++next_; }
    void cancel(Handle) override { }
    tw::MonotonicTime now() const override { return clock_.now(); }
    tw::WallTime wallNow() const override { return clock_.wallNow(); }

private:
    tw::SystemClock clock_;
    Handle next_ = 0;
};

std::string appID(int index) { return "org.example.app" + std::to_string(index); }

void BM_DetectionTickSimulated(benchmark::State& state)
{
    auto count = int(state.range(0));
    auto main = std::make_unique<QueueExecutor>();
    QueueExecutor& mainQueue = *main;
    auto platform = tw::makeSimulatedPlatform(std::move(main), std::make_unique<IdleScheduler>(),
        std::make_unique<tw::SystemClock>());
    // Only the benchmark's applications, not the demo world's.
    platform.demoWorld.reset();
    auto simulated = std::make_unique<tw::SimulatedAudioHardware>(*platform.clock);
    auto& hardware = *simulated;
    platform.audioHardware = std::move(simulated);
    auto running = std::make_unique<tw::SimulatedWorkspace>();
    auto& workspace = *running;
    platform.workspace = std::move(running);
    for (int i = 0; i < count; ++i) {
        hardware.addProcess({ appID(i), 5000 + i, true, false });
        workspace.launch(tw::SimulatedWorkspace::app(appID(i), "App " + std::to_string(i), 5000 + i));
    }
    tw::AppRuntime runtime(platform, { .streams = false });
    for (auto _ : state) {
        runtime.state().onDetection(runtime.detectNow());
        mainQueue.drain();
    }
    state.counters["apps"] = double(runtime.state().apps().size());
}
BENCHMARK(BM_DetectionTickSimulated)->Arg(3)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_DetectionTickLinuxWorkspace(benchmark::State& state)
{
    auto count = std::size_t(state.range(0));
    // Processes of this user to stand for the audio applications.
    std::vector<tw::ApplicationIdentity::Process> audio;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end && audio.size() < count;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto index = audio.size();
        audio.push_back({ std::stoi(name), "app" + std::to_string(index), appID(int(index)), "App", "" });
    }
    if (audio.size() < count) {
        state.SkipWithError("not enough processes in /proc");
        return;
    }
    tw::SimulatedAudioHardware hardware;
    for (const auto& process : audio)
        hardware.addProcess({ process.applicationID, process.pid, true, false });
    tw::DesktopEntryIndex index(tw::DesktopEntryIndex::defaultFolders());
    tw::ApplicationIdentity identity(index, int(::getpid()));
    tw::SystemClock clock;
    // One list object, as the audio layer keeps it while nothing changes.
    auto list = std::make_shared<const std::vector<tw::ApplicationIdentity::Process>>(audio);
    tw::LinuxWorkspace workspace(identity, [list] { return list; }, clock);
    tw::AudioAppDetector detector(hardware, workspace);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto result = detector.detect();
        for (const auto& app : result.apps) // each row asks for its icon
            rows += tw::AudioAppDetector::icon(workspace, app.bundleID) ? 1 : 0;
        benchmark::DoNotOptimize(result);
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_DetectionTickLinuxWorkspace)->Arg(3)->Arg(30)->Unit(benchmark::kMicrosecond);

} // namespace
