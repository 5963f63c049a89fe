#pragma once

#include "Platform/ApplicationCatalog.h"
#include "Platform/Executor.h"
#include "Platform/Workspace.h"
#include "Tonewarden/integrations/InstalledApp.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Which applications run, which are installed, and what an application known only by its
// bundle ID is called and looks like. Keeps nothing: every call asks the workspace and the
// catalog afresh (the workspace answers a single application from its own index).
//
// Threads: runningApps(), name() and icon() run on the caller's thread (views call them on the
// main thread); scanInstalledApps() reads the disk and belongs on a background thread. The
// workspace and the catalog must outlive the directory and every scan it starts.
class AppDirectory {
public:
    using InstalledAppsCompletion = std::function<void(std::vector<InstalledApp>)>;

    // The icon for an application the desktop knows that has no icon of its own.
    static inline const IconRef genericApplicationIcon { "application-x-executable", "" };

    AppDirectory(const Workspace& workspace, const ApplicationCatalog& catalog);

    // Every running application with an identity and a name that may be shown, once per
    // bundle ID (the first wins), sorted by name.
    std::vector<InstalledApp> runningApps() const;
    // Scans the application folders on `background` and hands the list to `completion` on
    // `main`.
    void installedApps(Executor& background, Executor& main, InstalledAppsCompletion completion) const;
    // The scan itself: once per bundle ID (the folder of highest precedence wins), entries that
    // are not to be listed left out, sorted by name.
    std::vector<InstalledApp> scanInstalledApps() const;

    // The folders the installed applications come from, highest precedence first (where a
    // file chooser for applications starts).
    std::vector<std::string> applicationDirectories() const;
    // The application whose entry the user picked by path: its ID, its name (else the file
    // name without extension), that path, not running. Absent when the file is no readable
    // entry or has no ID.
    std::optional<InstalledApp> applicationAt(const std::string& path) const;

    // A name to show, in every case: the running application's, else the installed entry's,
    // else the proper name of an application the default lists name ("com.tinyspeck.slackmacgap"
    // → "Slack"), else one made from the ID ("com.deezer.deezer-desktop" → "Deezer Desktop").
    std::string name(const std::string& bundleID) const;
    // The running application's icon, else the installed entry's; none when neither is known.
    std::optional<IconRef> icon(const std::string& bundleID) const;

    // The proper name of an application the default lists name, if it is one.
    static std::optional<std::string> wellKnownName(std::string_view bundleID);
    // The name made from an ID: its last "."-separated piece with "-" as spaces, capitalized.
    static std::string nameFromIdentifier(std::string_view bundleID);
    // Each word's first letter upper case, every other letter lower case.
    static std::string capitalized(std::string_view text);

private:
    const Workspace& workspace_;
    const ApplicationCatalog& catalog_;
};

} // namespace tw
