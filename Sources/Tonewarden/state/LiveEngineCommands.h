/*
 * Gain, mute and routing commands go to the driver client; the activity query, the outputs chosen
 * elsewhere, the process map and the default-output rebuild go straight to the tap engine. Each
 * method passes its arguments on unchanged and returns the callee's result, and the class keeps no
 * state beyond the two references.
 */
#pragma once

#include "Tonewarden/engine/DriverClient.h"
#include "Tonewarden/engine/ProcessTapEngine.h"
#include "Tonewarden/state/EngineCommands.h"

namespace tw {

// The application state's commands, sent through the driver client to the tap engine.
// Main thread; both must outlive it.
class LiveEngineCommands final : public EngineCommands {
public:
    LiveEngineCommands(DriverClient& driver, ProcessTapEngine& engine)
        : driver_(driver)
        , engine_(engine)
    {
    }

    void setGain(float gain, const std::string& bundleID) override { driver_.setGain(gain, bundleID); }
    void setMute(bool muted, const std::string& bundleID) override { driver_.setMute(muted, bundleID); }
    void setRouting(const std::optional<std::string>& deviceUID, const std::string& bundleID) override
    {
        driver_.setRouting(deviceUID, bundleID);
    }
    std::set<std::string> activeBundleIDs() override { return engine_.activeBundleIDs(); }
    // What a later call returns after this one is up to the engine; nothing is kept here.
    std::map<std::string, std::string> takeOutputsChosenElsewhere() override { return engine_.takeOutputsChosenElsewhere(); }
    void updateProcessMap(const std::vector<ProcessSnapshot>& snapshots) override { engine_.updateProcessMap(snapshots); }
    void refreshUnroutedSubgraphsForNewSystemDefault() override { engine_.refreshUnroutedSubgraphsForNewSystemDefault(); }

private:
    DriverClient& driver_;
    ProcessTapEngine& engine_;
};

} // namespace tw
