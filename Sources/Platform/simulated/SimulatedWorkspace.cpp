#include "Platform/simulated/SimulatedWorkspace.h"

#include <algorithm>

namespace tw {

std::vector<RunningApplication> SimulatedWorkspace::runningApplications() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::string> SimulatedWorkspace::urlForApplication(const std::string& bundleIdentifier) const
{
    std::lock_guard lock(mutex_);
    if (auto found = installed_.find(bundleIdentifier); found != installed_.end())
        return found->second;
    for (const auto& application : running_)
        if (application.bundleIdentifier == bundleIdentifier && !application.bundlePath.empty())
            return application.bundlePath;
    return std::nullopt;
}

void SimulatedWorkspace::launch(RunningApplication application)
{
    std::lock_guard lock(mutex_);
    running_.push_back(std::move(application));
}

void SimulatedWorkspace::terminate(const std::string& bundleIdentifier)
{
    std::lock_guard lock(mutex_);
    std::erase_if(running_,
        [&](const RunningApplication& application) { return application.bundleIdentifier == bundleIdentifier; });
}

void SimulatedWorkspace::setRunningApplications(std::vector<RunningApplication> applications)
{
    std::lock_guard lock(mutex_);
    running_ = std::move(applications);
}

void SimulatedWorkspace::install(const std::string& bundleIdentifier, std::string location)
{
    std::lock_guard lock(mutex_);
    installed_[bundleIdentifier] = std::move(location);
}

} // namespace tw
