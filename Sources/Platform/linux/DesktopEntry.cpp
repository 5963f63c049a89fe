/*
 * Parses freedesktop desktop entry text into a DesktopEntry. parse keeps the first value of each
 * key in the [Desktop Entry] group and rejects entries that are not visible applications. It picks
 * a localized name through localeKeys and takes program names from Exec and TryExec through
 * execArguments. userLocale supplies the locale from the environment.
 */
#include "Platform/linux/DesktopEntry.h"

#include "Platform/linux/KeyFile.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace tw {

namespace {
    std::string trimmed(const std::string& text)
    {
        auto begin = text.find_first_not_of(" \t\r");
        if (begin == std::string::npos)
            return "";
        auto end = text.find_last_not_of(" \t\r");
        return text.substr(begin, end - begin + 1);
    }

    std::string baseName(const std::string& path)
    {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    bool isLauncher(const std::string& program)
    {
        // Programs that only start another program; a command beginning with one of these names no
        // program of its own.
        static const std::set<std::string> launchers { "env", "sh", "bash", "dash", "zsh", "flatpak", "snap",
            "python", "python2", "python3", "perl", "ruby", "node", "java", "mono", "wine", "gtk-launch", "xdg-open",
            "sudo", "pkexec", "nice", "ionice", "exec", "firejail", "bwrap", "kioclient5", "kstart5", "gio" };
        return launchers.count(program) > 0;
    }

    bool isAssignment(const std::string& word)
    {
        auto equals = word.find('=');
        // True for FOO=bar and A=/bin/x, false for =x and /opt/a=b, since a slash before the
        // equals sign makes the word a path.
        return equals != std::string::npos && equals > 0 && word.find('/') > equals;
    }

    // The candidate keys for a localized value, most specific first: lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER, lang.
    std::vector<std::string> localeKeys(const std::string& locale)
    {
        // Example: "de_DE.UTF-8@euro" gives de_DE@euro, de_DE, de@euro and de; "en.UTF-8" gives
        // only en; C or POSIX give none.
        std::string value = locale;
        std::string modifier;
        if (auto at = value.find('@'); at != std::string::npos) {
            modifier = value.substr(at);
            value = value.substr(0, at);
        }
        if (auto dot = value.find('.'); dot != std::string::npos)
            value = value.substr(0, dot);
        if (value.empty() || value == "C" || value == "POSIX")
            return {};
        std::string language = value.substr(0, value.find('_'));
        std::vector<std::string> keys;
        if (!modifier.empty())
            keys.push_back(value + modifier);
        keys.push_back(value);
        if (language != value) {
            if (!modifier.empty())
                keys.push_back(language + modifier);
            keys.push_back(language);
        }
        return keys;
    }
}

std::vector<std::string> DesktopEntry::execArguments(const std::string& exec)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        // Inside quotes, a backslash takes the next character literally; outside them, it is kept
        // as is. A quote sets inWord, so "" yields an empty argument.
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

std::optional<DesktopEntry> DesktopEntry::parse(const std::string& text, const std::string& id,
    const std::string& path, const std::string& locale)
{
    std::map<std::string, std::string> values;
    bool inMainGroup = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header, such as a desktop action, stops collecting until [Desktop
            // Entry] appears again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos)
            continue;
        std::string key = trimmed(line.substr(0, equals));
        // The first value of a repeated key wins, and later duplicates are ignored.
        if (!values.count(key))
            values[key] = keyFileUnescaped(trimmed(line.substr(equals + 1)), KeyFileEscapes::values);
    }
    // operator[] on a missing key yields an empty string, so an entry without Type, or without
    // Name, is rejected.
    if (values["Type"] != "Application" || values["Hidden"] == "true" || values["Name"].empty())
        return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.name = values["Name"];
    for (const auto& key : localeKeys(locale)) {
        auto localized = values.find("Name[" + key + "]");
        if (localized != values.end() && !localized->second.empty()) {
            entry.name = localized->second;
            break;
        }
    }
    entry.icon = values["Icon"];
    entry.startupWMClass = values["StartupWMClass"];
    entry.flatpakID = values["X-Flatpak"];
    entry.noDisplay = values["NoDisplay"] == "true";
    // Only the first word that is neither an assignment nor env decides. It is added unless it is
    // a launcher, empty or a field code like %U, so "env A=1 firefox %u" adds firefox and "flatpak
    // run org.x" adds nothing.
    auto addProgram = [&](const std::vector<std::string>& words) {
        for (const auto& word : words) {
            if (isAssignment(word) || baseName(word) == "env")
                continue;
            std::string program = baseName(word);
            if (!isLauncher(program) && !program.empty() && program[0] != '%'
                && std::find(entry.programs.begin(), entry.programs.end(), program) == entry.programs.end())
                entry.programs.push_back(program);
            return;
        }
    };
    // Exec and TryExec each add at most one program, and a repeat of the same name is dropped.
    addProgram(execArguments(values["Exec"]));
    addProgram(execArguments(values["TryExec"]));
    return entry;
}

std::string DesktopEntry::userLocale()
{
    // LC_ALL overrides LC_MESSAGES, which overrides LANG; an empty variable counts as unset.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "";
}

} // namespace tw
