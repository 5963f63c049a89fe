#pragma once

#include "Platform/LogSink.h"

#include <functional>
#include <optional>
#include <string>

namespace tw {

// Which audio system the program runs on: TONEWARDEN_AUDIO=pipewire or =simulated decides;
// otherwise PipeWire when its socket answers, else the simulated demo world. The composition
// root calls choose() once and logs nothing more about it.
class AudioBackendSelection {
public:
    enum class Backend { PipeWire, Simulated };
    struct Choice {
        Backend backend = Backend::Simulated;
        std::string reason; // "TONEWARDEN_AUDIO=simulated", "its socket /run/user/1000/pipewire-0 answers"
        bool operator==(const Choice&) const = default;
    };

    // Decides from the environment and writes the one log line that says which and why.
    static Choice choose(LogSink* logSink = nullptr);
    // The decision itself: `setting` is TONEWARDEN_AUDIO's value (absent when unset); `probe`
    // says where it looked for the socket and whether it answered.
    struct Probe {
        std::string socket;
        bool answers = false;
    };
    static Choice decide(const std::optional<std::string>& setting, const std::function<Probe()>& probe);
    // "Audio: PipeWire, because its socket /run/user/1000/pipewire-0 answers".
    static std::string logLine(const Choice& choice);
    // Connects to the socket the PipeWire library would use (PIPEWIRE_REMOTE, in
    // PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR; "pipewire-0" by default).
    static Probe probePipeWireSocket();
};

} // namespace tw
