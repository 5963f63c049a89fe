/*
 * Keeps defaults in two maps behind one mutex. values_ holds the current value per key. writes_
 * counts each set and remove per key, including removes of keys that were never set, so writeCount
 * can report writes that a snapshot no longer shows.
 */
#include "Platform/simulated/MemoryDefaults.h"

namespace tw {

std::optional<DefaultsValue> MemoryDefaults::object(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void MemoryDefaults::set(const std::string& key, DefaultsValue value)
{
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    ++writes_[key];
}

void MemoryDefaults::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    values_.erase(key);
    ++writes_[key];
}

std::map<std::string, DefaultsValue> MemoryDefaults::snapshot() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

int MemoryDefaults::writeCount(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto found = writes_.find(key);
    return found == writes_.end() ? 0 : found->second;
}

} // namespace tw
