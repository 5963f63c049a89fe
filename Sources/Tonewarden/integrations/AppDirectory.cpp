/*
 * Lists running and installed applications and finds a display name and icon for a bundle ID,
 * asking the workspace and the application catalog on every call. Running applications come
 * straight from the workspace; installed ones come from a scan of the catalog's folders that
 * installedApps() runs on a background executor at idle priority and delivers on the main
 * executor. Both lists are deduplicated by bundle ID and sorted by a localized, case-insensitive
 * name. Names fall back from the running application to the catalog entry, a fixed table and
 * finally a name built from the ID by a Unicode-aware capitalizer.
 */
#include "Tonewarden/integrations/AppDirectory.h"

#include "Platform/LocalizedCompare.h"
#include "Platform/ThreadPriority.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace tw {

namespace {

    void sortByName(std::vector<InstalledApp>& apps)
    {
        // The sort is stable, so applications with equal names keep the workspace's or the
        // folders' order.
        std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
            return localizedCaseInsensitiveLess(a.name, b.name);
        });
    }

    std::optional<std::string> entryName(const ApplicationEntry& entry)
    {
        // A localized name is preferred; absent when the entry has neither.
        return entry.localizedName ? entry.localizedName : entry.name;
    }

    // The applications the default lists name, as their makers call them.
    const std::map<std::string, std::string, std::less<>>& wellKnownNames()
    {
        // The transparent comparator lets find() take a string_view without building a string.
        static const std::map<std::string, std::string, std::less<>> names {
            { "com.amazon.Music", "Amazon Music" },
            { "com.apple.FaceTime", "FaceTime" },
            { "com.apple.Music", "Music" },
            { "com.apple.Podcasts", "Podcasts" },
            { "com.apple.Safari", "Safari" },
            { "com.apple.VoiceMemos", "Voice Memos" },
            { "com.apple.iTunes", "iTunes" },
            { "com.brave.Browser", "Brave Browser" },
            { "com.google.Chrome", "Google Chrome" },
            { "com.hnc.Discord", "Discord" },
            { "com.microsoft.edgemac", "Microsoft Edge" },
            { "com.microsoft.teams", "Microsoft Teams" },
            { "com.microsoft.teams2", "Microsoft Teams" },
            { "com.spotify.client", "Spotify" },
            { "com.tdesktop.Telegram", "Telegram" },
            { "com.tidal.desktop", "TIDAL" },
            { "com.tinyspeck.slackmacgap", "Slack" },
            { "company.thebrowser.Browser", "Arc" },
            { "org.mozilla.firefox", "Firefox" },
            { "tv.plex.player", "Plex" },
            { "us.zoom.xos", "Zoom" },
        };
        return names;
    }

    void appendUtf8(std::string& out, UChar32 c)
    {
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        UBool error = false;
        U8_APPEND(bytes, length, U8_MAX_LENGTH, c, error);
        // A code point that cannot be encoded appends nothing rather than partial bytes.
        if (!error)
            out.append(bytes, size_t(length));
    }

} // namespace

AppDirectory::AppDirectory(const Workspace& workspace, const ApplicationCatalog& catalog)
    : workspace_(workspace), catalog_(catalog)
{
}

std::vector<InstalledApp> AppDirectory::runningApps() const
{
    std::vector<InstalledApp> apps;
    std::set<std::string> seen;
    for (const auto& app : workspace_.runningApplications()) {
        // Prohibited applications run without a user-facing presence and are not offered.
        if (!app.bundleIdentifier || !app.localizedName
            || app.activationPolicy == RunningApplication::ActivationPolicy::Prohibited)
            continue;
        // insert() reports false for an ID already taken, so the first running instance of each ID
        // wins.
        if (!seen.insert(*app.bundleIdentifier).second)
            continue;
        apps.push_back({ *app.bundleIdentifier, *app.localizedName, app.bundlePath, true });
    }
    sortByName(apps);
    return apps;
}

void AppDirectory::installedApps(Executor& background, Executor& main,
    InstalledAppsCompletion completion) const
{
    // A copy holding the same two references goes into the task, so the task does not depend on
    // this directory object staying alive.
    AppDirectory directory(workspace_, catalog_);
    background.post([directory, &main, completion = std::move(completion)]() mutable {
        // The scan reads whole folders. It runs at idle priority, so a large application folder
        // never competes with the interface, on a thread of its own (the pool's thread waits
        // for it), since a thread cannot take its priority back.
        auto apps = std::make_shared<std::vector<InstalledApp>>();
        // The scanner captures by reference; that holds because join() below waits for it before
        // the task's locals go away.
        std::thread scanner([&directory, &apps] {
            lowerCurrentThreadToIdlePriority();
            *apps = directory.scanInstalledApps();
        });
        scanner.join();
        // The shared vector lets the main-thread closure take the result after the scanning thread
        // is done with it; the list is moved into the completion.
        main.post([apps, completion = std::move(completion)] { completion(std::move(*apps)); });
    });
}

std::vector<InstalledApp> AppDirectory::scanInstalledApps() const
{
    std::set<std::string> running;
    for (const auto& app : workspace_.runningApplications())
        if (app.bundleIdentifier)
            running.insert(*app.bundleIdentifier);

    // The first entry of an ID decides, also when it is one not to be listed: that is how the
    // user hides a system application, with an entry of the same ID in their own folder.
    std::vector<InstalledApp> apps;
    std::set<std::string> seen;
    for (const auto& directory : catalog_.applicationDirectories()) {
        for (const auto& entry : catalog_.entries(directory)) {
            // The ID is recorded before the hidden check, so a hidden entry still claims its ID
            // and later folders cannot list it.
            if (entry.id.empty() || !seen.insert(entry.id).second || entry.hidden)
                continue;
            // Without any name the file name without extension is used, for example "Player.app"
            // gives "Player".
            std::string name = entryName(entry).value_or(std::filesystem::path(entry.path).stem().string());
            // Running state is matched by bundle ID against every running application that has
            // one, whatever its activation policy.
            apps.push_back({ entry.id, std::move(name), entry.path, running.contains(entry.id) });
        }
    }
    sortByName(apps);
    return apps;
}

std::vector<std::string> AppDirectory::applicationDirectories() const
{
    return catalog_.applicationDirectories();
}

std::optional<InstalledApp> AppDirectory::applicationAt(const std::string& path) const
{
    auto entry = catalog_.entry(path);
    if (!entry || entry->id.empty())
        return std::nullopt;
    std::string name = entryName(*entry).value_or(std::filesystem::path(path).stem().string());
    // The application is reported as not running whatever the workspace says; the caller knows it
    // only by path.
    return InstalledApp { entry->id, std::move(name), path, false };
}

std::string AppDirectory::name(const std::string& bundleID) const
{
    // A running application is asked first because its name is already localized for the session.
    if (auto app = workspace_.runningApplication(bundleID); app && app->localizedName)
        return *app->localizedName;
    if (auto path = workspace_.urlForApplication(bundleID))
        if (auto entry = catalog_.entry(*path))
            if (auto name = entryName(*entry))
                return *name;
    if (auto known = wellKnownName(bundleID))
        return *known;
    return nameFromIdentifier(bundleID);
}

std::optional<IconRef> AppDirectory::icon(const std::string& bundleID) const
{
    // An empty icon is treated as no icon and the search goes on.
    if (auto app = workspace_.runningApplication(bundleID); app && app->icon && !app->icon->empty())
        return app->icon;
    auto path = workspace_.urlForApplication(bundleID);
    // No installed location means the desktop does not know the application, so no icon, not even
    // the generic one, is returned.
    if (!path)
        return std::nullopt;
    // Like any file the desktop knows, an installed application always has some icon.
    auto entry = catalog_.entry(*path);
    if (entry && entry->icon && !entry->icon->empty())
        return entry->icon;
    return genericApplicationIcon;
}

std::optional<std::string> AppDirectory::wellKnownName(std::string_view bundleID)
{
    auto found = wellKnownNames().find(bundleID);
    if (found == wellKnownNames().end())
        return std::nullopt;
    return found->second;
}

std::string AppDirectory::nameFromIdentifier(std::string_view bundleID)
{
    // Only the last piece is kept: "org.example.my-player" gives "my-player", then "my player",
    // then "My Player"; an ID without a dot is used whole.
    auto dot = bundleID.rfind('.');
    std::string last(dot == std::string_view::npos ? bundleID : bundleID.substr(dot + 1));
    std::replace(last.begin(), last.end(), '-', ' ');
    return capitalized(last);
}

std::string AppDirectory::capitalized(std::string_view text)
{
    // A letter starts a word unless it follows a cased letter; marks such as apostrophes
    // neither start nor end a word ("o'neil" → "O'neil", "2go" → "2Go").
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    bool afterCased = false;
    for (std::int32_t at = 0; at < length;) {
        std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative code point for ill-formed input and still advances past the bad
        // bytes, which are copied unchanged and end the current word.
        if (c < 0) { // not UTF-8: keep the bytes as they are
            out.append(text.substr(size_t(start), size_t(at - start)));
            afterCased = false;
            continue;
        }
        // Title case rather than upper case keeps characters that have a distinct title form
        // correct at a word start; "hELLO" becomes "Hello".
        appendUtf8(out, afterCased ? u_tolower(c) : u_totitle(c));
        if (u_hasBinaryProperty(c, UCHAR_CASED))
            afterCased = true;
        else if (!u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE))
            afterCased = false;
    }
    return out;
}

} // namespace tw
