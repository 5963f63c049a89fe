#pragma once

#include "Platform/ApplicationCatalog.h"
#include "Platform/AudioHardware.h"
#include "Platform/BackgroundExecutor.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Executor.h"
#include "Platform/LogSink.h"
#include "Platform/LoginItems.h"
#include "Platform/MediaKeyPoster.h"
#include "Platform/NowPlayingSource.h"
#include "Platform/PermissionBackend.h"
#include "Platform/Scheduler.h"
#include "Platform/ScriptHost.h"
#include "Platform/SoundPlayer.h"
#include "Platform/UrlOpener.h"
#include "Platform/Workspace.h"
#include "Platform/simulated/DemoWorld.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw {

// The bundle of platform services the application runs on, Linux or simulated. Built once by
// the composition root and handed down by reference; nothing below reaches a global by itself.
struct PlatformServices {
    std::unique_ptr<LogSink> logSink;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Executor> mainExecutor;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<BackgroundExecutor> background;
    std::unique_ptr<Defaults> defaults;
    // Desktop services: browser scripting, now playing, media keys, permissions, links, the
    // installed applications.
    std::unique_ptr<ScriptHost> scriptHost;
    std::unique_ptr<NowPlayingSource> nowPlayingSource;
    std::unique_ptr<MediaKeyPoster> mediaKeyPoster;
    std::unique_ptr<PermissionBackend> permissionBackend;
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<ApplicationCatalog> applicationCatalog;
    std::unique_ptr<SoundPlayer> soundPlayer;
    std::unique_ptr<LoginItems> loginItems;
    // The audio system and the applications behind it: the user's audio server, or the
    // simulated world when none is reachable (then `simulatedAudio` is set and views say so).
    // `audioSupport` holds what those two lean on; it goes after them.
    std::vector<std::shared_ptr<void>> audioSupport;
    std::unique_ptr<AudioHardware> audioHardware;
    std::unique_ptr<Workspace> workspace;
    bool simulatedAudio = false;
    std::optional<DemoWorld> demoWorld; // the simulated world's objects, when it runs
    // Writes pending settings to disk; called at quit and on SIGINT/SIGTERM.
    std::function<void()> flushSettings = [] {};

    PlatformServices() = default;
    PlatformServices(PlatformServices&&) = default;
    PlatformServices& operator=(PlatformServices&&) = default;
    ~PlatformServices();
};

// Puts the simulated audio world (DemoWorld) in place of an audio server, on `clock`.
void installSimulatedAudio(PlatformServices& services, const Clock& clock);

// The real services: journal (or stderr), settings file, Qt main loop and timers.
// Needs a QApplication.
PlatformServices makeLinuxPlatform();

// Deterministic in-memory services over the given main executor and scheduler (tests, gallery).
PlatformServices makeSimulatedPlatform(std::unique_ptr<Executor> mainExecutor,
    std::unique_ptr<Scheduler> scheduler, std::unique_ptr<Clock> clock);

} // namespace tw
