/*
 * Assembles the in-memory PlatformServices for tests and the gallery, then puts the simulated
 * audio world in place of an audio server. The caller supplies the main executor, scheduler and
 * clock, so it controls all timing; everything else is built here. This includes a capturing log
 * sink, memory-backed settings and login items, recording URL opener and sound player, and
 * simulated desktop services. installSimulatedAudio builds the hardware and workspace, lets
 * DemoWorld fill them, then moves both into the bundle and marks it simulated.
 */
#include "Tonewarden/app/PlatformServices.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/MemoryDefaults.h"
#include "Platform/simulated/SimulatedApplicationCatalog.h"
#include "Platform/simulated/SimulatedMediaKeyPoster.h"
#include "Platform/simulated/SimulatedNowPlayingSource.h"
#include "Platform/simulated/SimulatedPermissionBackend.h"
#include "Platform/simulated/SimulatedScriptHost.h"
#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/MemoryLoginItems.h"
#include "Platform/simulated/RecordingSoundPlayer.h"

namespace tw {

void installSimulatedAudio(PlatformServices& services, const Clock& clock)
{
    auto hardware = std::make_unique<SimulatedAudioHardware>(clock);
    auto workspace = std::make_unique<SimulatedWorkspace>();
    // DemoWorld::install sees the objects while the locals still own them; moving a unique_ptr
    // afterwards does not move the object it owns, so the addresses install saw stay the same.
    services.demoWorld = DemoWorld::install(*hardware, *workspace);
    services.audioHardware = std::move(hardware);
    services.workspace = std::move(workspace);
    services.simulatedAudio = true;
}

PlatformServices makeSimulatedPlatform(std::unique_ptr<Executor> mainExecutor,
    std::unique_ptr<Scheduler> scheduler, std::unique_ptr<Clock> clock)
{
    PlatformServices services;
    services.logSink = std::make_unique<CapturingLogSink>();
    services.clock = std::move(clock);
    services.mainExecutor = std::move(mainExecutor);
    services.scheduler = std::move(scheduler);
    services.background = std::make_unique<BackgroundExecutor>(1);
    services.defaults = std::make_unique<MemoryDefaults>();

    services.scriptHost = std::make_unique<SimulatedScriptHost>();
    // The raw pointer is taken before the move on the next lines, because after std::move the
    // local unique_ptr is null; the object itself stays where it is.
    auto nowPlaying = std::make_unique<SimulatedNowPlayingSource>(*services.mainExecutor);
    services.mediaKeyPoster = std::make_unique<SimulatedMediaKeyPoster>(nowPlaying.get());
    services.nowPlayingSource = std::move(nowPlaying);
    services.permissionBackend = std::make_unique<SimulatedPermissionBackend>();
    services.urlOpener = std::make_unique<RecordingUrlOpener>();
    services.applicationCatalog = std::make_unique<SimulatedApplicationCatalog>();
    services.soundPlayer = std::make_unique<RecordingSoundPlayer>();
    services.loginItems = std::make_unique<MemoryLoginItems>();
    // Comes after the clock was moved in, so the simulated audio runs on the bundle's own clock.
    installSimulatedAudio(services, *services.clock);
    return services;
}

} // namespace tw
