/*
 * Holds running applications in launch order and installed locations keyed by bundle identifier,
 * each read or changed under one mutex, with reads returning copies. The two collections are
 * independent: launching or terminating leaves locations unchanged.
 */
#include "Platform/simulated/SimulatedWorkspace.h"

namespace tw {

std::vector<RunningApplication> SimulatedWorkspace::runningApplications() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::string> SimulatedWorkspace::urlForApplication(const std::string& bundleIdentifier) const
{
    std::lock_guard lock(mutex_);
    auto found = locations_.find(bundleIdentifier);
    if (found == locations_.end())
        return std::nullopt;
    return found->second;
}

void SimulatedWorkspace::setRunning(std::vector<RunningApplication> running)
{
    std::lock_guard lock(mutex_);
    running_ = std::move(running);
}

void SimulatedWorkspace::launch(RunningApplication application)
{
    std::lock_guard lock(mutex_);
    // No check for duplicates, so launching the same identifier twice lists it twice until
    // terminate removes both.
    running_.push_back(std::move(application));
}

void SimulatedWorkspace::terminate(const std::string& bundleIdentifier)
{
    std::lock_guard lock(mutex_);
    // An entry with no identifier never equals the given string, so terminate never removes one.
    std::erase_if(running_,
        [&](const RunningApplication& application) { return application.bundleIdentifier == bundleIdentifier; });
}

void SimulatedWorkspace::setLocation(const std::string& bundleIdentifier, std::string path)
{
    std::lock_guard lock(mutex_);
    locations_[bundleIdentifier] = std::move(path);
}

// Static: it takes no lock and touches no workspace state.
RunningApplication SimulatedWorkspace::app(std::optional<std::string> bundleID, std::optional<std::string> name,
    std::int32_t pid, std::string path, RunningApplication::ActivationPolicy policy)
{
    RunningApplication app;
    app.bundleIdentifier = std::move(bundleID);
    app.localizedName = std::move(name);
    app.processIdentifier = pid;
    app.bundlePath = std::move(path);
    app.activationPolicy = policy;
    return app;
}

} // namespace tw
