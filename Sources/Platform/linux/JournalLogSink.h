#pragma once

#include "Platform/LogSink.h"

namespace tw {

// Writes to the systemd journal with MESSAGE, PRIORITY, SUBSYSTEM and CATEGORY fields
// (`journalctl SUBSYSTEM=app.tonewarden.host` shows them). Thread-safe.
class JournalLogSink final : public LogSink {
public:
    // True when the journal's socket exists, so messages would not be lost.
    static bool isAvailable();

    void write(LogLevel level, std::string_view subsystem, std::string_view category,
        std::string_view message) override;
};

} // namespace tw
