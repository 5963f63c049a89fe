#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw {

// The parts of a freedesktop desktop entry (an installed application's .desktop file) that name
// an application and tell which program it runs.
struct DesktopEntry {
    std::string id; // the desktop-file ID: "org.mozilla.firefox", "kde-okular"
    std::string path; // the file
    std::string name; // Name, localized for the user's locale where the entry has it
    std::string icon; // Icon: a theme icon name or an absolute file
    std::string startupWMClass;
    std::string flatpakID; // X-Flatpak
    // Base names of the programs Exec (and TryExec) start, leaving out launchers such as env,
    // shells, interpreters and flatpak, which say nothing about the application.
    std::vector<std::string> programs;
    bool noDisplay = false;

    // Parses the entry's text; absent unless it is a valid, not hidden application entry.
    // `locale` as in LC_MESSAGES ("de_DE.UTF-8@euro"); empty for the unlocalized name.
    static std::optional<DesktopEntry> parse(const std::string& text, const std::string& id, const std::string& path,
        const std::string& locale);
    // The words of an Exec value, with its double quotes and backslash escapes undone.
    static std::vector<std::string> execArguments(const std::string& exec);
    // The user's message locale from LC_ALL, LC_MESSAGES or LANG.
    static std::string userLocale();
};

} // namespace tw
