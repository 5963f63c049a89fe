#pragma once

#include "Tonewarden/engine/ProcessSnapshot.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// What the application state asks of the tap engine. The live binding forwards to the driver
// client and the engine; tests record the calls.
//
// Threads: main thread. The commands are queued in call order and return at once;
// activeBundleIDs() answers from the engine's last published state without waiting for it.
class EngineCommands {
public:
    virtual ~EngineCommands() = default;

    virtual void setGain(float gain, const std::string& bundleID) = 0;
    virtual void setMute(bool muted, const std::string& bundleID) = 0;
    virtual void setRouting(const std::optional<std::string>& deviceUID, const std::string& bundleID) = 0;
    // Applications whose tap heard something recently.
    virtual std::set<std::string> activeBundleIDs() = 0;
    // The outputs (bundle ID -> device UID) applications were sent to in another mixer since the
    // last call: their routes now, which the engine follows already.
    virtual std::map<std::string, std::string> takeOutputsChosenElsewhere() = 0;
    virtual void updateProcessMap(const std::vector<ProcessSnapshot>& snapshots) = 0;
    // Rebuilds every tap that follows the system default output on the current default.
    virtual void refreshUnroutedSubgraphsForNewSystemDefault() = 0;
};

} // namespace tw
