#pragma once

#include "Platform/simulated/RecordingSoundPlayer.h"
#include "Platform/simulated/SimulatedMediaKeyPoster.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/state/AppState.h"
#include "Tonewarden/state/EngineCommands.h"
#include "Tonewarden/state/SystemAudio.h"

#include <memory>

namespace tw {

class Clock;
class Defaults;
class Executor;
class Scheduler;

// An AppState with nothing audible behind it: an engine that only counts, a system volume held
// in memory, no streams. The gallery, the screenshot pictures and the status item tests set
// its lists by hand through the state's loop bodies (onDetection, onDevices, onTabs).
//
// Threads: main thread only. Everything referenced outlives it.
class PreviewState {
public:
    PreviewState(Executor& main, Scheduler& scheduler, Defaults& defaults, const Clock& clock);
    ~PreviewState();

    AppState& state() { return *state_; }
    // One detector tick with these applications (gain 1, named as given), live and on the microphone.
    void detect(const std::vector<AudioApp>& apps, const std::set<std::string>& live,
        const std::set<std::string>& microphone = {});

private:
    class SilentEngine final : public EngineCommands {
    public:
        void setGain(float, const std::string&) override { }
        void setMute(bool, const std::string&) override { }
        void setRouting(const std::optional<std::string>&, const std::string&) override { }
        std::set<std::string> activeBundleIDs() override { return {}; }
        void updateProcessMap(const std::vector<ProcessSnapshot>&) override { }
        void refreshUnroutedSubgraphsForNewSystemDefault() override { }
    };
    class HeldSystemAudio final : public SystemAudio {
    public:
        std::optional<float> readMasterVolume() override { return volume; }
        bool writeMasterVolume(float value) override
        {
            volume = value;
            return true;
        }
        void rebindMasterVolumeToDefaultOutput() override { }
        void setOnMasterVolumeChange(std::function<void(float)>) override { }
        bool setSystemDefaultOutput(const std::string&) override { return true; }
        void suppressNextHeadphoneChange() override { }
        void clearHeadphoneSuppression() override { }
        void startHeadphoneMonitor(HeadphoneCallbacks) override { }
        float volume = 0.7f;
    };

    SilentEngine engine_;
    HeldSystemAudio system_;
    SimulatedMediaKeyPoster keys_;
    MediaKey mediaKey_;
    RecordingSoundPlayer sounds_;
    ImmediateExecutor unusedBackground_;
    std::unique_ptr<AppState> state_;
};

} // namespace tw
