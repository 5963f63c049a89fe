#pragma once

#include "Platform/ApplicationCatalog.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The installed applications as freedesktop desktop entries in the XDG application folders:
// the user's ($XDG_DATA_HOME/applications) first, then those of $XDG_DATA_DIRS in order. An
// entry's ID is its path below the folder with "/" as "-" and without ".desktop"
// (kde/org.kde.kate.desktop → kde-org.kde.kate). Names come from Name[<locale>] and Name, the
// icon from Icon (a theme name or an absolute path); NoDisplay and Hidden mark entries not to
// be listed. Entries of any type other than Application are not applications.
//
// Threads: thread-safe; every call reads the disk afresh.
class XdgApplicationCatalog final : public ApplicationCatalog {
public:
    // Reads an environment variable; none when it is not set.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // `locale` is a POSIX locale name such as "de_DE.UTF-8" ("C" or empty: no translations).
    XdgApplicationCatalog(std::vector<std::string> directories, std::string locale);
    // The folders and the messages locale of the process environment.
    static XdgApplicationCatalog fromEnvironment();

    static std::vector<std::string> applicationDirectories(const Environment& environment);
    // LC_ALL, else LC_MESSAGES, else LANG.
    static std::string messagesLocale(const Environment& environment);
    // The application described by a desktop entry's text (without its ID and path); none
    // when it is not an application entry.
    static std::optional<ApplicationEntry> parse(std::string_view text, const std::string& locale);

    std::vector<std::string> applicationDirectories() const override { return directories_; }
    std::vector<ApplicationEntry> entries(const std::string& directory) const override;
    std::optional<ApplicationEntry> entry(const std::string& path) const override;

private:
    std::optional<ApplicationEntry> read(const std::string& path, std::string id) const;

    std::vector<std::string> directories_;
    std::string locale_;
};

} // namespace tw
