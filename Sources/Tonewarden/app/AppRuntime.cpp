/*
 * Builds the engine, the monitors and the desktop services over the platform services, publishes
 * the engine and the driver client as shared instances, and then builds the application state over
 * them. The destructor undoes this in reverse: the state first, then the engine stops, then the
 * shared instances are cleared, and only after that are the members destroyed. stateDependencies
 * gives the state the runtime's members and the platform's executors, and can leave its four
 * stream factories empty.
 */
#include "Tonewarden/app/AppRuntime.h"

namespace tw {

AppRuntime::AppRuntime(PlatformServices& platform)
    : AppRuntime(platform, Options {})
{
}

// Members are built in header order, which puts each one after the ones it is given: engine before
// driver, master and headphones before systemAudio, driver and engine before commands.
AppRuntime::AppRuntime(PlatformServices& platform, Options options)
    : platform_(platform)
    , headphones_(*platform.audioHardware, *platform.mainExecutor)
    , mediaRemote_(*platform.nowPlayingSource, *platform.workspace, *platform.scheduler)
    , nowPlaying_(mediaRemote_, *platform.scheduler, std::chrono::seconds(1))
    , engine_(*platform.audioHardware, *platform.clock)
    , driver_(engine_)
    , master_(*platform.audioHardware, *platform.mainExecutor)
    , systemAudio_(master_, CoreAudioUtils(*platform.audioHardware, *platform.clock), headphones_)
    , commands_(driver_, engine_)
    , detector_(*platform.audioHardware, *platform.workspace)
    , deviceMonitor_(*platform.audioHardware)
    // The tab provider reads the application list, so the tab polls run on the main thread.
    , tabMonitor_(*platform.scriptHost, *platform.mainExecutor, *platform.mainExecutor, *platform.scheduler)
    , mediaKey_(*platform.mediaKeyPoster, *platform.clock)
    , appDirectory_(*platform.workspace, *platform.applicationCatalog)
    , tabActivator_(*platform.scriptHost, *platform.background)
    , permissions_(*platform.permissionBackend, *platform.urlOpener, *platform.mainExecutor, *platform.scheduler)
{
    // Published before the state exists and cleared only after it is destroyed, so these stay set
    // for the state's whole life.
    ProcessTapEngine::setShared(&engine_);
    DriverClient::setShared(&driver_);
    state_ = std::make_unique<AppState>(stateDependencies(options.streams));
}

AppRuntime::~AppRuntime()
{
    // The state goes first, while the engine and the monitors it holds references to still exist.
    state_.reset();
    // Stopped before the shared engine is cleared, so it is no longer running once nothing is
    // published.
    engine_.stop();
    DriverClient::setShared(nullptr);
    ProcessTapEngine::setShared(nullptr);
}

AppState::Dependencies AppRuntime::stateDependencies(bool streams)
{
    // The stream lambdas capture this and the platform by reference, so the state must not outlive
    // the runtime or the platform services.
    PlatformServices& p = platform_;
    AppState::Dependencies dependencies {
        *p.mainExecutor,
        *p.background,
        *p.scheduler,
        *p.defaults,
        commands_,
        systemAudio_,
        mediaKey_,
        *p.soundPlayer,
        [this, &p](auto deliver) -> AppState::StreamHandle {
            return detector_.runningAudioApps(*p.background, *p.mainExecutor, *p.scheduler, std::move(deliver));
        },
        [this, &p](auto deliver) -> AppState::StreamHandle {
            return deviceMonitor_.stream(*p.background, *p.mainExecutor, *p.scheduler, std::move(deliver));
        },
        [this](auto deliver) -> AppState::StreamHandle { return nowPlaying_.stream(std::move(deliver)); },
        [this](auto browsers, auto deliver) -> AppState::StreamHandle {
            return tabMonitor_.stream(std::move(browsers), AppState::tabInterval, std::move(deliver));
        },
    };
    // The factories are replaced with empty ones, so the state is given nothing to start its
    // streams with.
    if (!streams) {
        dependencies.detections = {};
        dependencies.outputDevices = {};
        dependencies.nowPlaying = {};
        dependencies.browserTabs = {};
    }
    return dependencies;
}

} // namespace tw
