/*
 * Routes logging through an atomic pointer to the installed sink, falling back to a stderr sink,
 * and formats the stderr lines.
 */
#include "Platform/LogSink.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace tw {

namespace {
    StderrLogSink& stderrSink()
    {
        // Created on first use; function-local statics initialize once, even across threads.
        static StderrLogSink sink;
        return sink;
    }

    std::atomic<LogSink*>& installed()
    {
        static std::atomic<LogSink*> sink { nullptr };
        return sink;
    }

    const char* levelName(LogLevel level)
    {
        switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Default:
            return "default";
        case LogLevel::Error:
            return "error";
        }
        // A value outside the listed levels reads as "default".
        return "default";
    }
}

LogSink& LogSink::shared()
{
    // Acquire pairs with the release in setShared, so a sink installed on another thread is seen
    // fully built.
    LogSink* sink = installed().load(std::memory_order_acquire);
    return sink ? *sink : stderrSink();
}

void LogSink::setShared(LogSink* sink)
{
    installed().store(sink, std::memory_order_release);
}

void StderrLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
    std::string_view message)
{
    static std::mutex lineMutex;
    // The line is built before locking, so only the write itself is serialized and lines from
    // concurrent writers do not interleave.
    std::string line;
    line.append(levelName(level)).append(" ").append(subsystem).append(" [").append(category)
        .append("] ").append(message).append("\n");
    std::lock_guard lock(lineMutex);
    std::fputs(line.c_str(), stderr);
}

} // namespace tw
