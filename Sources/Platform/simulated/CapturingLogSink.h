#pragma once

#include "Platform/LogSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace tw {

// Keeps every message in memory, for tests and for the simulated platform. Thread-safe.
class CapturingLogSink final : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string subsystem;
        std::string category;
        std::string message;
    };

    void write(LogLevel level, std::string_view subsystem, std::string_view category,
        std::string_view message) override;

    std::vector<Entry> entries() const;
    // The messages alone, optionally of one category, in order.
    std::vector<std::string> messages(std::string_view category = {}) const;
    bool contains(std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace tw
