/*
 * Tests how the audio backend is picked: an explicit TONEWARDEN_AUDIO of pipewire or simulated
 * decides alone, and otherwise a probe of the PipeWire socket decides, with the reason recorded
 * for the log line. The probe is passed as a callable so the tests can count calls to it and fake
 * its answer, while a second test drives the real probe and choose against a socket it opens
 * itself.
 */
#include "Platform/linux/AudioBackendSelection.h"

#include "Platform/simulated/CapturingLogSink.h"

#include <gmock/gmock.h>

#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tw::test {

using Backend = AudioBackendSelection::Backend;

TEST(AudioBackendSelection, TheSettingDecidesElsePipeWireWhenItsSocketAnswers)
{
    struct Case {
        std::optional<std::string> setting;
        bool answers;
        Backend backend;
        std::string reason;
    } cases[] = {
        { "pipewire", false, Backend::PipeWire, "TONEWARDEN_AUDIO=pipewire" },
        { "simulated", true, Backend::Simulated, "TONEWARDEN_AUDIO=simulated" },
        { std::nullopt, true, Backend::PipeWire, "its socket /run/pw answers" },
        { std::nullopt, false, Backend::Simulated, "no PipeWire server answers at /run/pw" },
        { "alsa", true, Backend::PipeWire, "TONEWARDEN_AUDIO=alsa is neither pipewire nor simulated, and its socket /run/pw answers" },
    };
    // An unknown setting such as alsa counts as no setting, so the probe decides, and the reason
    // names both the setting and the socket.
    for (const auto& c : cases) {
        int probes = 0;
        auto choice = AudioBackendSelection::decide(c.setting, [&] {
            ++probes;
            return AudioBackendSelection::Probe { "/run/pw", c.answers };
        });
        EXPECT_EQ(choice.backend, c.backend) << c.setting.value_or("(unset)");
        EXPECT_EQ(choice.reason, c.reason);
        // Exactly one probe runs when the setting is unset or unknown, and none when it already
        // names a backend.
        EXPECT_EQ(probes, c.setting == "pipewire" || c.setting == "simulated" ? 0 : 1) << "a setting needs no probe";
    }
    EXPECT_EQ(AudioBackendSelection::logLine({ Backend::Simulated, "TONEWARDEN_AUDIO=simulated" }),
        "Audio: simulated, because TONEWARDEN_AUDIO=simulated");
}

TEST(AudioBackendSelection, TheProbeConnectsToTheSocketInTheRuntimeDirectory)
{
    // The directory is named after the process ID so that concurrent runs do not share the socket
    // path.
    fs::path dir = fs::temp_directory_path() / ("tw-runtime-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("PIPEWIRE_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("PIPEWIRE_REMOTE", "tw-test-0", 1);
    // The socket path is PIPEWIRE_RUNTIME_DIR joined with PIPEWIRE_REMOTE.
    auto probe = AudioBackendSelection::probePipeWireSocket();
    EXPECT_EQ(probe.socket, (dir / "tw-test-0").string());
    EXPECT_FALSE(probe.answers) << "nothing listens yet";

    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // snprintf copies the path into the fixed-size sun_path and truncates it instead of
    // overrunning it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", probe.socket.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    // A socket that is bound and listening counts as answering even though nothing ever accepts:
    // the connection waits in the backlog of one.
    EXPECT_TRUE(AudioBackendSelection::probePipeWireSocket().answers);

    ::unsetenv("TONEWARDEN_AUDIO");
    CapturingLogSink log;
    // With TONEWARDEN_AUDIO unset, choose probes and writes exactly one line to the given sink.
    EXPECT_EQ(AudioBackendSelection::choose(&log).backend, Backend::PipeWire);
    EXPECT_THAT(log.messages(), testing::ElementsAre("Audio: PipeWire, because its socket " + probe.socket + " answers"));
    ::close(server);
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("PIPEWIRE_REMOTE");
    fs::remove_all(dir);
}

} // namespace tw::test
