/*
 * Chooses the audio backend once: choose reads TONEWARDEN_AUDIO, hands decide a probe that tries
 * to connect to the PipeWire socket, and logs the reason decide returns. decide calls the probe
 * only when the setting is unset or unrecognized, so an explicit setting skips the socket check.
 */
#include "Platform/linux/AudioBackendSelection.h"

#include "Platform/Logger.h"

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw {

namespace {
    std::optional<std::string> environment(const char* name)
    {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, which also lets probePipeWireSocket index name[0]
        // without checking the length.
        return value && *value ? std::optional<std::string>(value) : std::nullopt;
    }
}

AudioBackendSelection::Choice AudioBackendSelection::choose(LogSink* logSink)
{
    Choice choice = decide(environment("TONEWARDEN_AUDIO"), &AudioBackendSelection::probePipeWireSocket);
    Logger("AudioBackend", logSink).log(logLine(choice));
    return choice;
}

AudioBackendSelection::Choice AudioBackendSelection::decide(const std::optional<std::string>& setting,
    const std::function<Probe()>& probe)
{
    // The match is exact and case-sensitive: "PipeWire" is reported as ignored, and the probe
    // decides.
    if (setting == "pipewire")
        return { Backend::PipeWire, "TONEWARDEN_AUDIO=pipewire" };
    if (setting == "simulated")
        return { Backend::Simulated, "TONEWARDEN_AUDIO=simulated" };
    std::string ignored = setting ? "TONEWARDEN_AUDIO=" + *setting + " is neither pipewire nor simulated, and " : "";
    Probe found = probe();
    if (found.answers)
        return { Backend::PipeWire, ignored + "its socket " + found.socket + " answers" };
    return { Backend::Simulated, ignored + "no PipeWire server answers at " + found.socket };
}

std::string AudioBackendSelection::logLine(const Choice& choice)
{
    return std::string("Audio: ") + (choice.backend == Backend::PipeWire ? "PipeWire" : "simulated") + ", because "
        + choice.reason;
}

AudioBackendSelection::Probe AudioBackendSelection::probePipeWireSocket()
{
    Probe probe;
    std::string name = environment("PIPEWIRE_REMOTE").value_or("pipewire-0");
    if (name[0] == '/') {
        probe.socket = name;
    } else {
        auto dir = environment("PIPEWIRE_RUNTIME_DIR");
        if (!dir)
            dir = environment("XDG_RUNTIME_DIR");
        if (!dir) {
            probe.socket = name + " (no runtime directory is set)";
            return probe;
        }
        probe.socket = *dir + "/" + name;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path that would not fit in sun_path with its terminator leaves answers false, instead of
    // connecting to a truncated name.
    if (probe.socket.size() >= sizeof(address.sun_path))
        return probe;
    std::strncpy(address.sun_path, probe.socket.c_str(), sizeof(address.sun_path) - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return probe;
    // A successful connect means something listens at the path. The socket is closed straight
    // away, and SOCK_CLOEXEC keeps it from reaching child processes in the meantime.
    probe.answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return probe;
}

} // namespace tw
