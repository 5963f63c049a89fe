/*
 * Reads freedesktop desktop entries from the application folders and turns each one of type
 * Application into an ApplicationEntry. fromEnvironment builds the folder list and the messages
 * locale from the process environment. entries walks one folder recursively, sorts the .desktop
 * paths it finds and reads each of them, while entry works out which folder a single path lies in
 * to build its ID. Both go through read, which loads the file and passes the text to parse. parse
 * keeps only the [Desktop Entry] group and takes the name, translated name, icon and hidden flag
 * from it. directories_ and locale_ are set only by the constructor, and every call reads the disk
 * again.
 */
#include "Platform/linux/XdgApplicationCatalog.h"

#include "Platform/linux/KeyFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tw {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view extension = ".desktop";

    // Drops spaces, tabs and carriage returns from both ends, so CRLF line endings and padding
    // around "=" never reach a key or value.
    std::string_view trimmed(std::string_view text)
    {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!text.empty() && blank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && blank(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // The keys of the [Desktop Entry] group; the first of a repeated key counts.
    std::map<std::string, std::string, std::less<>> desktopEntryGroup(std::string_view text)
    {
        std::map<std::string, std::string, std::less<>> values;
        bool inGroup = false;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = trimmed(text.substr(start, end - start));
            // When the last line has no newline, end is text.size() and start becomes one past it,
            // which ends the loop.
            start = end + 1;
            if (line.empty() || line.front() == '#')
                continue;
            if (line.front() == '[') {
                if (inGroup)
                    break; // only the main group describes the application
                // A group that comes before [Desktop Entry] leaves inGroup false, so its keys are
                // skipped rather than ending the scan.
                inGroup = line == "[Desktop Entry]";
                continue;
            }
            // The key is split at the first "=", so a value may itself contain "="; a line without
            // "=" inside the group is ignored.
            auto equals = line.find('=');
            if (!inGroup || equals == std::string_view::npos)
                continue;
            std::string key(trimmed(line.substr(0, equals)));
            values.emplace(std::move(key), std::string(trimmed(line.substr(equals + 1))));
        }
        return values;
    }

    // Keys to try for a translated value, best first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
    // lang@MODIFIER, lang.
    std::vector<std::string> localeKeys(const std::string& locale)
    {
        // Example: "sr_RS.UTF-8@latin" gives name "sr_RS" and modifier "@latin", so the keys are
        // sr_RS@latin, sr_RS, sr@latin, sr; "de_DE.UTF-8" gives de_DE, de.
        std::string name = locale.substr(0, locale.find('.'));
        std::string modifier;
        if (auto at = locale.find('@'); at != std::string::npos) {
            modifier = locale.substr(at);
            // With no "." before the "@", the name would still carry the modifier, so it is cut
            // here as well.
            name = name.substr(0, name.find('@'));
        }
        // An empty, "C" or "POSIX" locale yields no keys, which leaves only the untranslated Name.
        if (name.empty() || name == "C" || name == "POSIX")
            return {};
        std::string language = name.substr(0, name.find('_'));
        std::vector<std::string> keys;
        if (!modifier.empty())
            keys.push_back(name + modifier);
        keys.push_back(name);
        // A locale without a country has language equal to name, so the shorter keys are not added
        // a second time.
        if (language != name) {
            if (!modifier.empty())
                keys.push_back(language + modifier);
            keys.push_back(language);
        }
        return keys;
    }

    // Only the exact text "true" counts; a missing key, "True" or "1" all read as false.
    bool isTrue(const std::map<std::string, std::string, std::less<>>& values, std::string_view key)
    {
        auto found = values.find(key);
        return found != values.end() && found->second == "true";
    }

    // An unopenable file or a stream error gives none, which read passes on as no entry.
    std::optional<std::string> readFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return std::nullopt;
        std::ostringstream contents;
        contents << file.rdbuf();
        if (file.bad())
            return std::nullopt;
        return contents.str();
    }

    // The caller must pass a name that ends in ".desktop" and is longer than it, as isDesktopFile
    // checks, since the last extension.size() characters are dropped unchecked; "a/b/c.desktop"
    // becomes "a-b-c".
    std::string idFromRelativePath(std::string relative)
    {
        relative.resize(relative.size() - extension.size());
        std::replace(relative.begin(), relative.end(), '/', '-');
        return relative;
    }

    // Requiring more than the extension rejects a file named just ".desktop".
    bool isDesktopFile(const fs::path& path)
    {
        std::string name = path.filename().string();
        return name.size() > extension.size() && name.ends_with(extension);
    }

} // namespace

XdgApplicationCatalog::XdgApplicationCatalog(std::vector<std::string> directories, std::string locale)
    : directories_(std::move(directories)), locale_(std::move(locale))
{
}

XdgApplicationCatalog XdgApplicationCatalog::fromEnvironment()
{
    // Unset gives none, but a set-but-empty variable comes back as an empty string, which the
    // callers below treat as unset.
    Environment environment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
    return XdgApplicationCatalog(applicationDirectories(environment), messagesLocale(environment));
}

std::vector<std::string> XdgApplicationCatalog::applicationDirectories(const Environment& environment)
{
    auto nonEmpty = [&](const char* name) -> std::optional<std::string> {
        auto value = environment(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    // Relative paths are invalid in these variables: a relative user folder counts as unset.
    std::vector<std::string> bases;
    // Example: with XDG_DATA_HOME unset and HOME=/home/a, the first base is /home/a/.local/share.
    if (auto dataHome = nonEmpty("XDG_DATA_HOME"); dataHome && dataHome->front() == '/')
        bases.push_back(*dataHome);
    else if (auto home = nonEmpty("HOME"))
        bases.push_back(*home + "/.local/share");
    std::string dataDirs = nonEmpty("XDG_DATA_DIRS").value_or("/usr/local/share/:/usr/share/");
    // The <= bound yields a trailing empty piece after a final ":"; empty and relative pieces are
    // dropped in the next loop.
    for (size_t start = 0; start <= dataDirs.size();) {
        size_t end = std::min(dataDirs.find(':', start), dataDirs.size());
        bases.push_back(dataDirs.substr(start, end - start));
        start = end + 1;
    }

    std::vector<std::string> directories;
    for (const auto& base : bases) {
        if (base.empty() || base.front() != '/')
            continue;
        // lexically_normal folds "." and ".." segments and doubled slashes, so different spellings
        // of one folder compare equal here; the first occurrence is kept, which keeps the user
        // folder first.
        std::string directory = (fs::path(base) / "applications").lexically_normal().string();
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(directory);
    }
    return directories;
}

std::string XdgApplicationCatalog::messagesLocale(const Environment& environment)
{
    // Empty variables are skipped like unset ones; with none set, "C" makes localeKeys return no
    // keys.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto value = environment(name); value && !value->empty())
            return *value;
    return "C";
}

std::optional<ApplicationEntry> XdgApplicationCatalog::parse(std::string_view text, const std::string& locale)
{
    auto values = desktopEntryGroup(text);
    auto type = values.find("Type");
    // A missing Type, or any other type such as Link, gives no entry.
    if (type == values.end() || type->second != "Application")
        return std::nullopt;
    ApplicationEntry entry;
    if (auto name = values.find("Name"); name != values.end())
        entry.name = keyFileUnescaped(name->second, KeyFileEscapes::values);
    // The first key present wins; with locale de_AT.UTF-8 and only Name[de] in the file, Name[de]
    // is used.
    for (const auto& key : localeKeys(locale)) {
        if (auto translated = values.find("Name[" + key + "]"); translated != values.end()) {
            entry.localizedName = keyFileUnescaped(translated->second, KeyFileEscapes::values);
            break;
        }
    }
    if (auto icon = values.find("Icon"); icon != values.end()) {
        std::string value = keyFileUnescaped(icon->second, KeyFileEscapes::values);
        // An absolute path goes in the second IconRef field and a theme name in the first; an
        // empty Icon leaves the icon unset.
        if (!value.empty())
            entry.icon = value.front() == '/' ? IconRef { "", value } : IconRef { value, "" };
    }
    entry.hidden = isTrue(values, "NoDisplay") || isTrue(values, "Hidden");
    return entry;
}

std::vector<ApplicationEntry> XdgApplicationCatalog::entries(const std::string& directory) const
{
    // Entries in subfolders belong to the folder too (their ID carries the subfolder name).
    std::vector<std::pair<std::string, std::string>> found; // relative path, full path
    std::error_code error;
    // A folder that does not exist sets error, so the loop never runs and the result is empty;
    // unreadable subfolders are skipped.
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
    // An error while advancing ends the walk, keeping what was found so far.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code statusError; // an entry that cannot be examined is skipped alone
        // Dot-named files are skipped and dot-named folders are not entered.
        if (path.filename().string().starts_with('.')) {
            if (it->is_directory(statusError))
                it.disable_recursion_pending();
            continue;
        }
        if (isDesktopFile(path) && it->is_regular_file(statusError))
            found.emplace_back(path.lexically_relative(directory).string(), path.string());
    }
    // Sorting by relative path makes the order independent of the order the directory iterator
    // returns.
    std::sort(found.begin(), found.end());

    std::vector<ApplicationEntry> entries;
    // Unreadable files and entries that are not applications drop out here.
    for (auto& [relative, path] : found)
        if (auto entry = read(path, idFromRelativePath(relative)))
            entries.push_back(std::move(*entry));
    return entries;
}

std::optional<ApplicationEntry> XdgApplicationCatalog::entry(const std::string& path) const
{
    if (!isDesktopFile(path))
        return std::nullopt;
    // The first folder in directories_ that contains the path decides the ID:
    // "/usr/share/applications/kde/x.desktop" under "/usr/share/applications" gives "kde-x".
    for (const auto& directory : directories_) {
        fs::path relative = fs::path(path).lexically_relative(directory);
        // A relative path that starts with ".." means the file lies outside this folder.
        if (!relative.empty() && !relative.string().starts_with(".."))
            return read(path, idFromRelativePath(relative.string()));
    }
    // Outside every folder, the file name alone makes the ID.
    return read(path, idFromRelativePath(fs::path(path).filename().string()));
}

std::optional<ApplicationEntry> XdgApplicationCatalog::read(const std::string& path, std::string id) const
{
    auto text = readFile(path);
    if (!text)
        return std::nullopt;
    auto entry = parse(*text, locale_);
    if (!entry)
        return std::nullopt;
    // parse leaves the ID and path empty; they are filled in only here.
    entry->id = std::move(id);
    entry->path = path;
    return entry;
}

} // namespace tw
