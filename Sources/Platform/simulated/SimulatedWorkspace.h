#pragma once

#include "Platform/Workspace.h"

#include <map>
#include <mutex>

namespace tw {

// Running applications and installed locations held in memory, for tests and the fallback
// world. Thread-safe: any thread may read or change it.
class SimulatedWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override;
    // Only the locations given to setLocation: a running application's bundle path is not one.
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;

    void setRunning(std::vector<RunningApplication> running);
    // Appends a running application (the list is in launch order).
    void launch(RunningApplication application);
    // Removes every running application with this identifier.
    void terminate(const std::string& bundleIdentifier);
    // Where the application with this identifier is installed, running or not.
    void setLocation(const std::string& bundleIdentifier, std::string path);

    // A running application with the usual fields filled in.
    static RunningApplication app(std::optional<std::string> bundleID, std::optional<std::string> name,
        std::int32_t pid = 100, std::string path = {},
        RunningApplication::ActivationPolicy policy = RunningApplication::ActivationPolicy::Regular);

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::map<std::string, std::string> locations_;
};

} // namespace tw
