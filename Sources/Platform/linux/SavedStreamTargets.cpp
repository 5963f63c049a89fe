#include "Platform/linux/SavedStreamTargets.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tw {

namespace {
    // The session manager escapes a key's spaces, '=', '[', ']' and '\' (\s \e \o \c \\); the
    // key file escapes a value's \s \n \t \r \\. One reading undoes both.
    std::string unescaped(const std::string& text)
    {
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                plain += text[i];
                continue;
            }
            switch (text[++i]) {
            case 's': plain += ' '; break;
            case 'e': plain += '='; break;
            case 'o': plain += '['; break;
            case 'c': plain += ']'; break;
            case 'n': plain += '\n'; break;
            case 't': plain += '\t'; break;
            case 'r': plain += '\r'; break;
            default: plain += text[i]; break;
            }
        }
        return plain;
    }
}

SavedStreamTargets& SavedStreamTargets::user()
{
    static SavedStreamTargets targets([] {
        std::filesystem::path base;
        if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state && std::filesystem::path(state).is_absolute())
            base = state;
        else if (const char* home = std::getenv("HOME"); home && *home)
            base = std::filesystem::path(home) / ".local" / "state";
        return base.empty() ? base : base / "wireplumber" / "restore-stream";
    }());
    return targets;
}

std::string SavedStreamTargets::keyOf(const PipeWireProperties& stream)
{
    const std::string mediaClass = propertyText(stream, "media.class");
    if (!mediaClass.starts_with("Stream/") || propertyText(stream, "state.restore-target") == "false")
        return {};
    for (const char* key : { "media.role", "application.id", "application.name", "media.name", "node.name" })
        if (auto found = stream.find(key); found != stream.end())
            return mediaClass.substr(7) + ":" + key + ":" + found->second;
    return {};
}

std::string SavedStreamTargets::outputOf(const std::string& key)
{
    if (key.empty() || file_.empty())
        return {};
    std::lock_guard lock(mutex_);
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file_, error);
    if (error) {
        entries_.clear();
        readAt_.reset();
    } else if (written != readAt_) {
        std::ifstream file(file_);
        std::stringstream text;
        text << file.rdbuf();
        entries_ = parse(text.str());
        readAt_ = written;
    }
    auto found = entries_.find(key + ":target");
    return found != entries_.end() ? found->second : std::string();
}

std::map<std::string, std::string> SavedStreamTargets::parse(const std::string& text)
{
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || line.front() == '[' || equals == std::string::npos)
            continue;
        entries[unescaped(line.substr(0, equals))] = unescaped(line.substr(equals + 1));
    }
    return entries;
}

} // namespace tw
