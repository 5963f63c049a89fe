#pragma once

#include "Platform/linux/DesktopEntry.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The desktop entries of the installed applications, indexed by desktop-file ID, by the
// programs they start and by their window class. Read once, and again when one of the folders
// changed (refreshIfChanged, which only looks at the folders' times otherwise).
//
// Threads: any thread. Readers hold an immutable snapshot, so a refresh never changes what
// they look at.
class DesktopEntryIndex {
public:
    struct Snapshot {
        std::map<std::string, DesktopEntry> entries; // by ID; the first folder's entry wins
        std::map<std::string, std::string> idByProgram; // lower-case program base name -> ID
        std::map<std::string, std::string> idByWindowClass; // lower-case StartupWMClass -> ID

        const DesktopEntry* entry(const std::string& id) const;
        // The entry that starts this program (by base name, or by window class), ignoring case.
        const DesktopEntry* entryForProgram(const std::string& program) const;
    };

    // Folders in priority order, each an "applications" folder.
    explicit DesktopEntryIndex(std::vector<std::string> folders, std::string locale = DesktopEntry::userLocale());
    // $XDG_DATA_HOME/applications, then $XDG_DATA_DIRS' applications folders.
    static std::vector<std::string> defaultFolders();

    std::shared_ptr<const Snapshot> snapshot() const;
    // Reads the folders again when one of them (or a subfolder) was created, removed or changed;
    // true when it did. Otherwise it costs one stat per folder.
    bool refreshIfChanged();
    const std::vector<std::string>& folders() const { return folders_; }

private:
    using Stamps = std::map<std::string, std::timespec>;
    std::shared_ptr<const Snapshot> read(Stamps& stamps) const;
    bool changedSinceRead() const;

    std::vector<std::string> folders_;
    std::string locale_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Snapshot> snapshot_;
    Stamps stamps_;
};

} // namespace tw
