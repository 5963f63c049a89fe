/*
 * keyOf builds a stream's state-file key, and outputOf looks up that key's ":target" entry among
 * entries parsed from the file, which it parses again under the mutex only when the file's write
 * time differs from the last one read.
 */
#include "Platform/linux/SavedStreamTargets.h"

#include "Platform/linux/KeyFile.h"
#include "Platform/linux/XdgDirectories.h"

#include <fstream>
#include <sstream>

namespace tw {

std::filesystem::path SavedStreamTargets::userFile()
{
    const std::filesystem::path base = xdgUserFolder("XDG_STATE_HOME", ".local/state");
    return base.empty() ? base : base / "wireplumber" / "restore-stream";
}

std::string SavedStreamTargets::keyOf(const PipeWireProperties& stream)
{
    const std::string mediaClass = propertyText(stream, "media.class");
    // substr(7) below drops the seven-character "Stream/" prefix, so "Stream/Output/Audio" yields
    // keys starting "Output/Audio:".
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
    // A missing or unreadable file empties the cache and forgets its time, so a file that comes
    // back later is parsed again.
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
    // For the key "Output/Audio:media.role:Music", this reads the entry
    // "Output/Audio:media.role:Music:target".
    auto found = entries_.find(key + ":target");
    return found != entries_.end() ? found->second : std::string();
}

std::map<std::string, std::string> SavedStreamTargets::parse(const std::string& text)
{
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // Comments, group headers and lines without '=' are skipped; a key that repeats keeps its
        // last value.
        if (line.empty() || line.front() == '#' || line.front() == '[' || equals == std::string::npos)
            continue;
        // Keys carry the session manager's escapes besides the key file's; values, written by the
        // key file alone, hold none of its others, so one reading serves both.
        const std::string_view entry(line);
        entries[keyFileUnescaped(entry.substr(0, equals), KeyFileEscapes::wirePlumberState)]
            = keyFileUnescaped(entry.substr(equals + 1), KeyFileEscapes::wirePlumberState);
    }
    return entries;
}

} // namespace tw
