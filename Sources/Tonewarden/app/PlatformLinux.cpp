/*
 * Assembles the Linux platform services in a fixed order: the log sink, then the clock, executors,
 * scheduler and settings file, then the desktop integrations, and the audio hardware last. Audio
 * falls back to the simulated world when PipeWire is not chosen or cannot be reached. The PipeWire
 * path also replaces the workspace with one that reads the server's audio processes, and it keeps
 * the desktop-entry index and the identity alive in audioSupport. The destructor stops background
 * work and flushes the settings file before the members go away.
 */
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
#include "Platform/linux/ApplicationIdentity.h"
#include "Platform/linux/AudioBackendSelection.h"
#include "Platform/linux/DesktopEntryIndex.h"
#include "Platform/linux/LinuxWorkspace.h"
#include "Platform/linux/PipeWireAudioHardware.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include "Platform/linux/XdgApplicationCatalog.h"

namespace tw {

PlatformServices::~PlatformServices()
{
    // Stop background work before the services it may use go away.
    background.reset();
    // The settings file is still a live member at this point, because members are destroyed only
    // after this body runs.
    if (flushSettings)
        flushSettings();
}

namespace {
    // The user's PipeWire server when it answers (or is asked for), else the simulated world.
    void installAudio(PlatformServices& services)
    {
        // Needs the log sink and clock already set, which is why makeLinuxPlatform calls this
        // last.
        auto choice = AudioBackendSelection::choose(services.logSink.get());
        if (choice.backend == AudioBackendSelection::Backend::PipeWire) {
            // Shared pointers, so that audioSupport keeps both alive after this function returns.
            // The identity is built over the index, so the index must live at least as long.
            auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::defaultFolders());
            auto identity = std::make_shared<ApplicationIdentity>(*index, int(::getpid()));
            PipeWireAudioHardware::Options options;
            options.logSink = services.logSink.get();
            if (auto hardware = PipeWireAudioHardware::create(*identity, options)) {
                // The raw server pointer in the workspace's lambda stays valid only while
                // services.audioHardware holds that same hardware.
                PipeWireAudioHardware* server = hardware.get();
                services.workspace = std::make_unique<LinuxWorkspace>(*identity,
                    [server] { return server->audioProcesses(); }, *services.clock);
                services.audioSupport = { index, identity };
                services.audioHardware = std::move(hardware);
                return;
            }
            Logger("TonewardenApp", services.logSink.get()).error("could not connect to PipeWire; using the simulated audio system");
        }
        // Reached both when PipeWire was not selected and when connecting to it failed.
        installSimulatedAudio(services, *services.clock);
        // Relies on installSimulatedAudio having installed SimulatedAudioHardware, since
        // static_cast does not check the type.
        static_cast<SimulatedAudioHardware&>(*services.audioHardware).startRealtime();
    }
}

PlatformServices makeLinuxPlatform()
{
    PlatformServices services;
    // TONEWARDEN_LOG=stderr keeps the log on the terminal (or a test's pipe) where a journal runs.
    const char* logChoice = std::getenv("TONEWARDEN_LOG");
    // When the variable is unset or holds any other value, the journal is used if it is available.
    const bool toStderr = logChoice && std::string_view(logChoice) == "stderr";
    if (!toStderr && JournalLogSink::isAvailable())
        services.logSink = std::make_unique<JournalLogSink>();
    else
        services.logSink = std::make_unique<StderrLogSink>();
    // The shared pointer points at the sink object, which keeps its address when services is moved
    // out on return.
    LogSink::setShared(services.logSink.get());

    services.clock = std::make_unique<SystemClock>();
    services.mainExecutor = std::make_unique<QtMainExecutor>();
    services.background = std::make_unique<BackgroundExecutor>(2);
    // Polls wait on the pool's timer, so the main thread wakes only to take their values.
    services.scheduler = std::make_unique<QtScheduler>(services.background.get());
    FileDefaults::Options settings;
    settings.clock = services.clock.get();
    auto defaults = std::make_unique<FileDefaults>(FileDefaults::defaultPath(), settings);
    // A raw pointer to the file that defaults owns. It stays valid because the unique_ptr's object
    // keeps its address through the moves.
    services.flushSettings = [file = defaults.get()] { file->flush(); };
    services.defaults = std::move(defaults);

    services.scriptHost = std::make_unique<LinuxScriptHost>();
    // One player list is shared by the now-playing source and the media key poster.
    auto players = std::make_shared<MprisPlayers>();
    services.nowPlayingSource = std::make_unique<MprisNowPlayingSource>(players);
    services.mediaKeyPoster = std::make_unique<MprisMediaKeyPoster>(players);
    services.permissionBackend = std::make_unique<LinuxPermissionBackend>();
    services.urlOpener = std::make_unique<LinuxUrlOpener>();
    services.applicationCatalog = std::make_unique<XdgApplicationCatalog>(XdgApplicationCatalog::fromEnvironment());
    services.soundPlayer = std::make_unique<CanberraSoundPlayer>();
    services.loginItems = std::make_unique<XdgAutostartLoginItems>();

    installAudio(services);
    return services;
}

} // namespace tw
