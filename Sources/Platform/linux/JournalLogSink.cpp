/*
 * Sends log lines to the systemd journal as structured fields, and checks whether the journal's
 * socket can be written before this sink is chosen.
 */
#include "Platform/linux/JournalLogSink.h"

#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace tw {

bool JournalLogSink::isAvailable()
{
    return ::access("/run/systemd/journal/socket", W_OK) == 0;
}

void JournalLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
    std::string_view message)
{
    // Error maps to LOG_ERR and Info to LOG_INFO; every other level falls to LOG_NOTICE.
    int priority = level == LogLevel::Error ? LOG_ERR : (level == LogLevel::Info ? LOG_INFO : LOG_NOTICE);
    // The views are copied into strings because a view need not end in a null character, which
    // each %s field needs.
    std::string text(message);
    std::string sub(subsystem);
    std::string cat(category);
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority, "SUBSYSTEM=%s", sub.c_str(),
        "CATEGORY=%s", cat.c_str(), "SYSLOG_IDENTIFIER=tonewarden", nullptr);
}

} // namespace tw
