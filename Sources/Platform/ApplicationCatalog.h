#pragma once

#include "Platform/Workspace.h"

#include <optional>
#include <string>
#include <vector>

namespace tw {

// One installed application as its entry on disk describes it (a desktop entry on Linux).
struct ApplicationEntry {
    std::string id; // the application identity (desktop file ID without ".desktop")
    std::string path; // the entry's file
    std::optional<std::string> localizedName; // the name in the user's language, when given
    std::optional<std::string> name; // the untranslated name, when given
    std::optional<IconRef> icon;
    bool hidden = false; // not to be listed (NoDisplay or Hidden)
    bool operator==(const ApplicationEntry&) const = default;
};

// The installed applications, folder by folder, in the order the desktop gives the folders
// precedence (the first folder that holds an ID wins).
//
// Threads: thread-safe; reads the disk afresh at every call, so call it off the main thread
// for whole folders.
class ApplicationCatalog {
public:
    virtual ~ApplicationCatalog() = default;
    // The application folders, highest precedence first.
    virtual std::vector<std::string> applicationDirectories() const = 0;
    // The application entries in one folder, in a stable order; files that are not readable
    // application entries are left out; a folder that cannot be read gives none.
    virtual std::vector<ApplicationEntry> entries(const std::string& directory) const = 0;
    // The entry at one path (as the workspace reports an application's location), if it reads
    // as an application entry.
    virtual std::optional<ApplicationEntry> entry(const std::string& path) const = 0;
};

} // namespace tw
