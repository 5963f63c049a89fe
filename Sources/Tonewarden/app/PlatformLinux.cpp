#include "Tonewarden/app/PlatformServices.h"

#include "Platform/linux/FileDefaults.h"
#include "Platform/linux/JournalLogSink.h"
#include "Platform/linux/LinuxPermissionBackend.h"
#include "Platform/linux/LinuxScriptHost.h"
#include "Platform/linux/LinuxUrlOpener.h"
#include "Platform/linux/MprisMediaKeyPoster.h"
#include "Platform/linux/MprisNowPlayingSource.h"
#include "Platform/linux/MprisPlayers.h"
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Platform/linux/CanberraSoundPlayer.h"
#include "Platform/linux/XdgAutostartLoginItems.h"
#include "Platform/Logger.h"
#include "Platform/linux/XdgApplicationCatalog.h"

namespace tw {

PlatformServices::~PlatformServices()
{
    // Stop background work before the services it may use go away.
    background.reset();
    if (flushSettings)
        flushSettings();
}

PlatformServices makeLinuxPlatform()
{
    PlatformServices services;
    if (JournalLogSink::isAvailable())
        services.logSink = std::make_unique<JournalLogSink>();
    else
        services.logSink = std::make_unique<StderrLogSink>();
    LogSink::setShared(services.logSink.get());

    services.clock = std::make_unique<SystemClock>();
    services.mainExecutor = std::make_unique<QtMainExecutor>();
    services.scheduler = std::make_unique<QtScheduler>();
    services.background = std::make_unique<BackgroundExecutor>(2);
    auto defaults = std::make_unique<FileDefaults>(FileDefaults::defaultPath());
    services.flushSettings = [file = defaults.get()] { file->flush(); };
    services.defaults = std::move(defaults);

    services.scriptHost = std::make_unique<LinuxScriptHost>();
    auto players = std::make_shared<MprisPlayers>();
    services.nowPlayingSource = std::make_unique<MprisNowPlayingSource>(players);
    services.mediaKeyPoster = std::make_unique<MprisMediaKeyPoster>(players);
    services.permissionBackend = std::make_unique<LinuxPermissionBackend>();
    services.urlOpener = std::make_unique<LinuxUrlOpener>();
    services.applicationCatalog = std::make_unique<XdgApplicationCatalog>(XdgApplicationCatalog::fromEnvironment());
    services.soundPlayer = std::make_unique<CanberraSoundPlayer>();
    services.loginItems = std::make_unique<XdgAutostartLoginItems>();

    installSimulatedAudio(services, *services.clock);
    Logger("TonewardenApp").log("using the simulated audio system");
    static_cast<SimulatedAudioHardware&>(*services.audioHardware).startRealtime();
    return services;
}

} // namespace tw
