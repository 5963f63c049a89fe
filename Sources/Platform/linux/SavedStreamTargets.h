#pragma once

#include "Platform/linux/PipeWireNode.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tw {

// The outputs the session manager (WirePlumber 0.4's restore-stream) keeps for applications'
// streams, as it last wrote them to its state file: the user's choices made in other mixers.
// It saves every target written on a stream and a target it cannot resolve as none, so a target
// written while the output it keeps is away erases that choice; what is kept is read here to
// know when that would be. The session manager writes its file a second after a change.
//
// Threads: any; the file is read again when it changed.
class SavedStreamTargets {
public:
    // Reads `file`; an empty path keeps nothing.
    explicit SavedStreamTargets(std::filesystem::path file)
        : file_(std::move(file))
    {
    }
    // The session manager's own file: $XDG_STATE_HOME/wireplumber/restore-stream, or
    // ~/.local/state/wireplumber/restore-stream; empty without a home.
    static std::filesystem::path userFile();

    // The key the session manager keeps a stream's settings under ("Output/Audio:application.id:
    // org.example"): the first of its media role, application ID, application name, media name
    // and node name that it has. "" for a stream whose target it keeps nothing of.
    static std::string keyOf(const PipeWireProperties& stream);
    // The node.name of the output kept for `key`, or "" for none.
    std::string outputOf(const std::string& key);
    // The entries of a state file's text (its keys and values unescaped).
    static std::map<std::string, std::string> parse(const std::string& text);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::optional<std::filesystem::file_time_type> readAt_;
    std::map<std::string, std::string> entries_;
};

} // namespace tw
