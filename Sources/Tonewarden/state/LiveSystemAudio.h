#pragma once

#include "Tonewarden/engine/CoreAudioUtils.h"
#include "Tonewarden/engine/HeadphoneMonitor.h"
#include "Tonewarden/engine/SystemMasterVolume.h"
#include "Tonewarden/state/SystemAudio.h"

namespace tw {

// The system's output side for the application state: the master volume, the device helpers
// and the headphone monitor of the engine. Main thread; everything referenced must outlive it.
class LiveSystemAudio final : public SystemAudio {
public:
    LiveSystemAudio(SystemMasterVolume& master, CoreAudioUtils utils, HeadphoneMonitor& headphones);

    std::optional<float> readMasterVolume() override { return master_.read(); }
    bool writeMasterVolume(float volume) override { return master_.write(volume); }
    void rebindMasterVolumeToDefaultOutput() override { master_.rebindToDefaultOutput(); }
    void setOnMasterVolumeChange(std::function<void(float)> callback) override { master_.onSystemChange = std::move(callback); }
    std::optional<std::string> defaultOutputUID() override;
    bool setSystemDefaultOutput(const std::string& uid) override { return utils_.setSystemDefaultOutput(uid); }
    void suppressHeadphoneChangeTo(const std::string& uid) override { headphones_.suppressChangeTo(uid); }
    void clearHeadphoneSuppression() override { headphones_.clearSuppression(); }
    void startHeadphoneMonitor(HeadphoneCallbacks callbacks) override;

private:
    SystemMasterVolume& master_;
    CoreAudioUtils utils_;
    HeadphoneMonitor& headphones_;
};

} // namespace tw
