#pragma once

#include "Platform/Workspace.h"

#include <map>
#include <mutex>

namespace tw::test {

// A workspace whose running applications and installed locations the test sets. Thread-safe.
class FakeWorkspace final : public Workspace {
public:
    void setRunning(std::vector<RunningApplication> running)
    {
        std::lock_guard lock(mutex_);
        running_ = std::move(running);
    }
    void setLocation(const std::string& bundleIdentifier, std::string path)
    {
        std::lock_guard lock(mutex_);
        locations_[bundleIdentifier] = std::move(path);
    }

    std::vector<RunningApplication> runningApplications() const override
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override
    {
        std::lock_guard lock(mutex_);
        auto found = locations_.find(bundleIdentifier);
        if (found == locations_.end())
            return std::nullopt;
        return found->second;
    }

    // A running application with the usual fields filled in.
    static RunningApplication app(std::optional<std::string> bundleID, std::optional<std::string> name,
        std::int32_t pid = 100, std::string path = {},
        RunningApplication::ActivationPolicy policy = RunningApplication::ActivationPolicy::Regular)
    {
        RunningApplication app;
        app.bundleIdentifier = std::move(bundleID);
        app.localizedName = std::move(name);
        app.processIdentifier = pid;
        app.bundlePath = std::move(path);
        app.activationPolicy = policy;
        return app;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::map<std::string, std::string> locations_;
};

} // namespace tw::test
