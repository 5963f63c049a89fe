#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// How to draw an application's icon: a theme icon name or an image file. Views turn it into
// an image; the model only carries the reference.
struct IconRef {
    std::string themeName; // e.g. "spotify-client"; looked up in the icon theme
    std::string filePath; // an absolute path to an image file
    bool empty() const { return themeName.empty() && filePath.empty(); }
    bool operator==(const IconRef&) const = default;
};

// One application running now, as the workspace sees it.
struct RunningApplication {
    enum class ActivationPolicy { Regular, Accessory, Prohibited };

    std::optional<std::string> bundleIdentifier; // the application identity; absent for bare processes
    std::optional<std::string> localizedName;
    std::int32_t processIdentifier = -1;
    std::string bundlePath; // where the application is installed (its desktop entry); empty when unknown
    std::optional<IconRef> icon;
    ActivationPolicy activationPolicy = ActivationPolicy::Regular;

    bool operator==(const RunningApplication&) const = default;
};

// The desktop's view of applications: which run now and where installed ones live.
// Thread-safe: the detector asks from a background thread every 150 ms, views from the main
// thread; implementations answer from a cache.
class Workspace {
public:
    virtual ~Workspace() = default;
    // In a stable order (launch order where known).
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // The application runningApplications() lists under this identifier, if it runs. Views ask
    // this for every row, so implementations that keep an index answer without a listing.
    virtual std::optional<RunningApplication> runningApplication(const std::string& bundleIdentifier) const
    {
        for (auto& application : runningApplications())
            if (application.bundleIdentifier == bundleIdentifier)
                return std::move(application);
        return std::nullopt;
    }
    // The installed location of the application with this identifier, if the desktop knows it.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const = 0;
};

} // namespace tw
