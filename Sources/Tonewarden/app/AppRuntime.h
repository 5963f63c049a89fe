#pragma once

#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/engine/AudioAppDetector.h"
#include "Tonewarden/engine/DriverClient.h"
#include "Tonewarden/engine/HeadphoneMonitor.h"
#include "Tonewarden/engine/OutputDeviceMonitor.h"
#include "Tonewarden/engine/ProcessTapEngine.h"
#include "Tonewarden/engine/SystemMasterVolume.h"
#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/integrations/BrowserTabMonitor.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/integrations/MediaRemote.h"
#include "Tonewarden/integrations/NowPlayingMonitor.h"
#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/state/AppState.h"
#include "Tonewarden/state/LiveEngineCommands.h"
#include "Tonewarden/state/LiveSystemAudio.h"

#include <memory>

namespace tw {

// Everything the application runs on above the platform: the engine and its monitors, the
// desktop services views may use, and the application state, built in the order the state
// expects and torn down in reverse. The platform services must outlive it.
//
// Threads: construct, use and destroy on the main thread.
class AppRuntime {
public:
    struct Options {
        // Off: the state's streams stay off and the owner feeds it (headless tests).
        bool streams = true;
    };

    explicit AppRuntime(PlatformServices& platform);
    AppRuntime(PlatformServices& platform, Options options);
    ~AppRuntime();

    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    AppState& state() { return *state_; }
    AppDirectory& appDirectory() { return appDirectory_; }
    MediaKey& mediaKey() { return mediaKey_; }
    BrowserTabActivator& tabActivator() { return tabActivator_; }
    PermissionMonitor& permissions() { return permissions_; }
    PlatformServices& platform() { return platform_; }
    ProcessTapEngine& engine() { return engine_; }
    bool isSimulatedAudio() const { return platform_.simulatedAudio; }
    // One poll of the detector and of the device list, as the streams would deliver them.
    AudioAppDetector::DetectionResult detectNow() const { return detector_.detect(); }
    std::vector<AudioOutputDevice> devicesNow() const { return deviceMonitor_.devices(); }

private:
    AppState::Dependencies stateDependencies(bool streams);

    PlatformServices& platform_;
    HeadphoneMonitor headphones_;
    MediaRemote mediaRemote_;
    NowPlayingMonitor nowPlaying_;
    ProcessTapEngine engine_;
    DriverClient driver_;
    SystemMasterVolume master_;
    LiveSystemAudio systemAudio_;
    LiveEngineCommands commands_;
    AudioAppDetector detector_;
    OutputDeviceMonitor deviceMonitor_;
    BrowserTabMonitor tabMonitor_;
    MediaKey mediaKey_;
    AppDirectory appDirectory_;
    BrowserTabActivator tabActivator_;
    PermissionMonitor permissions_;
    std::unique_ptr<AppState> state_;
};

} // namespace tw
