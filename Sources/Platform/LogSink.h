#pragma once

#include <string_view>

namespace tw {

enum class LogLevel { Info, Default, Error };

// Where log messages go: the systemd journal, stderr, or a capturing sink in tests.
// write() may be called from any thread except the audio thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
        std::string_view message) = 0;

    // The sink loggers use when none is given: stderr until the composition root installs
    // another. Install once at start-up (or per test), before any logger writes.
    static LogSink& shared();
    static void setShared(LogSink* sink); // nullptr restores stderr
};

// One line per message on stderr: "<level> <subsystem> [<category>] <message>".
class StderrLogSink final : public LogSink {
public:
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
        std::string_view message) override;
};

} // namespace tw
