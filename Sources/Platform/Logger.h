#pragma once

#include "Platform/LogSink.h"

#include <string>
#include <string_view>

namespace tw {

// A subsystem/category pair writing to a sink, like a unified-log logger.
// Cheap to copy; safe to use from any thread except the audio thread.
class Logger {
public:
    static constexpr std::string_view hostSubsystem = "app.tonewarden.host";

    explicit Logger(std::string category, LogSink* sink = nullptr)
        : Logger(std::string(hostSubsystem), std::move(category), sink)
    {
    }
    Logger(std::string subsystem, std::string category, LogSink* sink = nullptr)
        : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(sink)
    {
    }

    void info(std::string_view message) const { write(LogLevel::Info, message); }
    // The default level.
    void log(std::string_view message) const { write(LogLevel::Default, message); }
    void notice(std::string_view message) const { write(LogLevel::Default, message); }
    void error(std::string_view message) const { write(LogLevel::Error, message); }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    void write(LogLevel level, std::string_view message) const
    {
        (sink_ ? *sink_ : LogSink::shared()).write(level, subsystem_, category_, message);
    }

    std::string subsystem_;
    std::string category_;
    LogSink* sink_;
};

} // namespace tw
