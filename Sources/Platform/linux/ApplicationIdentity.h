#pragma once

#include "Platform/linux/DesktopEntryIndex.h"

#include <memory>
#include <string>

namespace tw {

// Names the application a process belongs to, the same way for the audio layer (a process
// object's bundle ID) and the workspace (a running application's identifier): the desktop-file
// ID (the Flatpak application ID, the application.id the process announces, or the desktop
// entry that starts its program), else the program's name; then an alias table maps well-known
// Linux IDs onto the identifiers the product's default lists use ("firefox" and "firefox-esr"
// become "org.mozilla.firefox").
//
// Threads: any thread; it reads the index's current snapshot.
class ApplicationIdentity {
public:
    static constexpr const char* hostBundleID = "app.tonewarden.host";

    // What is known about a process.
    struct Process {
        int pid = 0;
        std::string program; // application.process.binary, or the executable's base name
        std::string applicationID; // application.id, when it announced one
        std::string applicationName; // application.name, the last resort
        std::string flatpakID; // empty: read from the process's sandbox information, if any

        bool operator==(const Process&) const = default;
    };

    struct Resolved {
        std::string bundleID;
        std::string desktopID; // before aliasing; empty when no desktop ID was found
        std::shared_ptr<const DesktopEntryIndex::Snapshot> snapshot; // keeps `entry` valid
        const DesktopEntry* entry = nullptr; // the desktop entry that names the application
    };

    // `ownPid`: the program's own process, which is always "app.tonewarden.host".
    ApplicationIdentity(DesktopEntryIndex& index, int ownPid);

    Resolved resolve(const Process& process) const;
    DesktopEntryIndex& index() const { return index_; }
    int ownPid() const { return ownPid_; }

    // The product's identifier for a Linux application ID (itself when the table lacks it).
    // Speech Dispatcher's output modules ("sd_espeak-ng", "sd_generic", ...) belong to
    // "speech-dispatcher", the service that starts them.
    static std::string alias(const std::string& linuxID);
    // The Flatpak application ID of a sandboxed process, or "".
    static std::string flatpakID(int pid);

private:
    DesktopEntryIndex& index_;
    int ownPid_;
};

} // namespace tw
