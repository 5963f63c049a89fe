/*
 * Maps a process onto one application identifier. resolve picks a desktop ID from the Flatpak
 * sandbox file, the announced application ID or a desktop entry for the program, and finds that
 * entry in the index snapshot. It then passes the ID, or else a program or application name,
 * through alias. alias lowers the ID to look it up in a fixed table and sends Speech Dispatcher
 * module programs to one identifier. Lookups share no mutable state beyond the table, which is
 * built once.
 */
#include "Platform/linux/ApplicationIdentity.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string_view>

namespace tw {

namespace {
    // Speech Dispatcher names its output module programs "sd_<module>".
    constexpr std::string_view speechModulePrefix = "sd_";
    constexpr const char* speechDispatcherID = "speech-dispatcher";

    std::string lowered(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    // Linux application IDs (desktop-file IDs, Flatpak IDs, program names) of applications the
    // default lists know, mapped onto the identifiers those lists use. Keys are lower case.
    const std::map<std::string, std::string>& aliases()
    {
        // Built once on first use; initializing a local static is thread-safe under C++11, so
        // resolve may run on any thread.
        static const std::map<std::string, std::string> table = [] {
            const std::pair<const char*, const char*> pairs[] = {
                { "spotify", "com.spotify.client" },
                { "com.spotify.client", "com.spotify.client" },
                { "spotify-client", "com.spotify.client" },
                { "firefox", "org.mozilla.firefox" },
                { "firefox-esr", "org.mozilla.firefox" },
                { "firefox-bin", "org.mozilla.firefox" },
                { "google-chrome", "com.google.Chrome" },
                { "google-chrome-stable", "com.google.Chrome" },
                { "com.google.chrome", "com.google.Chrome" },
                { "chrome", "com.google.Chrome" },
                { "brave-browser", "com.brave.Browser" },
                { "com.brave.browser", "com.brave.Browser" },
                { "brave", "com.brave.Browser" },
                { "microsoft-edge", "com.microsoft.edgemac" },
                { "microsoft-edge-stable", "com.microsoft.edgemac" },
                { "com.microsoft.edge", "com.microsoft.edgemac" },
                { "msedge", "com.microsoft.edgemac" },
                { "zoom", "us.zoom.xos" },
                { "us.zoom.zoom", "us.zoom.xos" },
                { "slack", "com.tinyspeck.slackmacgap" },
                { "com.slack.slack", "com.tinyspeck.slackmacgap" },
                { "discord", "com.hnc.Discord" },
                { "com.discordapp.discord", "com.hnc.Discord" },
                { "teams-for-linux", "com.microsoft.teams2" },
                { "com.github.ismaelmartinez.teams_for_linux", "com.microsoft.teams2" },
                { "telegram-desktop", "com.tdesktop.Telegram" },
                { "org.telegram.desktop", "com.tdesktop.Telegram" },
                { "telegram", "com.tdesktop.Telegram" },
            };
            std::map<std::string, std::string> map;
            for (const auto& [from, to] : pairs)
                map.emplace(from, to);
            return map;
        }();
        return table;
    }
}

ApplicationIdentity::ApplicationIdentity(DesktopEntryIndex& index, int ownPid)
    : index_(index)
    , ownPid_(ownPid)
{
}

std::string ApplicationIdentity::alias(const std::string& linuxID)
{
    // Only the lookup key is lowered, and an ID the table lacks comes back unchanged: "Firefox"
    // becomes "org.mozilla.firefox", but "MyApp" stays "MyApp".
    std::string key = lowered(linuxID);
    // The length check keeps a bare "sd_" from matching: "sd_espeak-ng" maps to speech-dispatcher,
    // while "sd_" goes on to the table.
    if (key.rfind(speechModulePrefix, 0) == 0 && key.size() > speechModulePrefix.size())
        return speechDispatcherID;
    auto found = aliases().find(key);
    return found == aliases().end() ? linuxID : found->second;
}

std::string ApplicationIdentity::flatpakID(int pid)
{
    // Zero or negative pids name no process, so no /proc path is built for them.
    if (pid <= 0)
        return "";
    std::ifstream info("/proc/" + std::to_string(pid) + "/root/.flatpak-info");
    std::string line;
    bool inApplication = false;
    // A missing or unreadable file ends the loop at once. The first name= line inside the
    // [Application] group wins, and any later group header turns the search off.
    while (std::getline(info, line)) {
        if (!line.empty() && line[0] == '[')
            inApplication = line == "[Application]";
        else if (inApplication && line.rfind("name=", 0) == 0)
            return line.substr(5);
    }
    return "";
}

ApplicationIdentity::Resolved ApplicationIdentity::resolve(const Process& process) const
{
    Resolved resolved;
    // Taken before anything else, so resolved.entry points into a snapshot that resolved itself
    // keeps alive.
    resolved.snapshot = index_.snapshot();
    const auto& snapshot = *resolved.snapshot;
    // The own-process check comes first, so the program's own process never reads its sandbox file
    // or consults the alias table.
    if (process.pid > 0 && process.pid == ownPid_) {
        resolved.bundleID = hostBundleID;
        return resolved;
    }
    std::string flatpak = process.flatpakID.empty() ? flatpakID(process.pid) : process.flatpakID;
    if (!flatpak.empty()) {
        resolved.desktopID = flatpak;
    } else if (!process.applicationID.empty()) {
        resolved.desktopID = process.applicationID;
    } else if (const DesktopEntry* entry = snapshot.entryForProgram(process.program)) {
        resolved.desktopID = entry->id;
    }
    resolved.entry = resolved.desktopID.empty() ? nullptr : snapshot.entry(resolved.desktopID);
    if (!resolved.entry && !flatpak.empty()) {
        // Flatpak exports its entries under the application ID, but an entry may name it in
        // X-Flatpak only.
        for (const auto& [id, entry] : snapshot.entries)
            if (entry.flatpakID == flatpak)
                resolved.entry = &entry;
    }
    std::string id = resolved.desktopID;
    // With no desktop ID, the program name stands in, then the announced name; when all are empty,
    // the bundle ID ends up empty too.
    if (id.empty())
        id = !process.program.empty() ? process.program : process.applicationName;
    resolved.bundleID = alias(id);
    return resolved;
}

} // namespace tw
