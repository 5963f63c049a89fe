/*
 * Records each log write as an Entry in a vector that one mutex guards. write appends under the
 * lock, and every reader takes the same lock and returns a copy, so callers never hold a reference
 * into the list while other threads write.
 */
#include "Platform/simulated/CapturingLogSink.h"

#include <algorithm>

namespace tw {

void CapturingLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
    std::string_view message)
{
    std::lock_guard lock(mutex_);
    entries_.push_back({ level, std::string(subsystem), std::string(category), std::string(message) });
}

std::vector<CapturingLogSink::Entry> CapturingLogSink::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CapturingLogSink::messages(std::string_view category) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : entries_)
        if (category.empty() || entry.category == category)
            out.push_back(entry.message);
    return out;
}

// Matches a whole message exactly, not a part of one.
bool CapturingLogSink::contains(std::string_view message) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
        [&](const Entry& entry) { return entry.message == message; });
}

void CapturingLogSink::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace tw
