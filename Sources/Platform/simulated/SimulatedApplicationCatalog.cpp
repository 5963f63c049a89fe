/*
 * Stores folders in the order they were added, with each folder's entries in a map keyed by
 * folder, all under one mutex. Adding a folder that is already known appends it to the list again
 * but replaces its entries. entry searches folders in map key order, not in precedence order, and
 * returns the first path match.
 */
#include "Platform/simulated/SimulatedApplicationCatalog.h"

namespace tw {

void SimulatedApplicationCatalog::addDirectory(const std::string& directory,
    std::vector<ApplicationEntry> entries)
{
    std::lock_guard lock(mutex_);
    directories_.push_back(directory);
    entries_[directory] = std::move(entries);
}

std::vector<std::string> SimulatedApplicationCatalog::applicationDirectories() const
{
    std::lock_guard lock(mutex_);
    return directories_;
}

std::vector<ApplicationEntry> SimulatedApplicationCatalog::entries(const std::string& directory) const
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(directory);
    return found == entries_.end() ? std::vector<ApplicationEntry>() : found->second;
}

std::optional<ApplicationEntry> SimulatedApplicationCatalog::entry(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [directory, entries] : entries_)
        for (const auto& entry : entries)
            if (entry.path == path)
                return entry;
    return std::nullopt;
}

} // namespace tw
