#pragma once

#include "Platform/Hash.h"

#include <string>

namespace tw {

// An application found running or installed.
struct InstalledApp {
    std::string bundleID; // the identity
    std::string name; // the name to show
    std::string bundlePath; // where it is installed; empty for a running application without one
    bool isRunning = false; // running when the record was made

    const std::string& id() const { return bundleID; }
    bool operator==(const InstalledApp&) const = default;
};

} // namespace tw

template <>
struct std::hash<tw::InstalledApp> {
    size_t operator()(const tw::InstalledApp& app) const noexcept
    {
        return tw::hashValues(app.bundleID, app.name, app.bundlePath, app.isRunning);
    }
};
