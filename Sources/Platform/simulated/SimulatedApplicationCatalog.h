#pragma once

#include "Platform/ApplicationCatalog.h"

#include <map>
#include <mutex>

namespace tw {

// Installed applications kept in memory, folder by folder.
//
// Threads: thread-safe.
class SimulatedApplicationCatalog final : public ApplicationCatalog {
public:
    // Adds a folder after the ones already known (lower precedence).
    void addDirectory(const std::string& directory, std::vector<ApplicationEntry> entries);

    std::vector<std::string> applicationDirectories() const override;
    std::vector<ApplicationEntry> entries(const std::string& directory) const override;
    std::optional<ApplicationEntry> entry(const std::string& path) const override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> directories_;
    std::map<std::string, std::vector<ApplicationEntry>> entries_;
};

} // namespace tw
