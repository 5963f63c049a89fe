#pragma once

#include "Platform/Workspace.h"

#include <map>
#include <mutex>

namespace tw {

// Running and installed applications held in memory, for tests and the fallback world.
// Thread-safe: any thread may read or change it.
class SimulatedWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override;
    // The location given to install(), else the bundle path of a running application with
    // this identifier (when it has one).
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;

    // Appends a running application (launch order is list order).
    void launch(RunningApplication application);
    // Removes every running application with this identifier.
    void terminate(const std::string& bundleIdentifier);
    void setRunningApplications(std::vector<RunningApplication> applications);
    // An installed application, running or not.
    void install(const std::string& bundleIdentifier, std::string location);

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::map<std::string, std::string> installed_;
};

} // namespace tw
