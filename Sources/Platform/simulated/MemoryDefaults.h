#pragma once

#include "Platform/Defaults.h"

#include <map>
#include <mutex>

namespace tw {

// Defaults kept in memory only. Thread-safe.
class MemoryDefaults final : public Defaults {
public:
    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

    std::map<std::string, DefaultsValue> snapshot() const;
    // How many set/remove calls were made, per key (tests check what was written).
    int writeCount(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
    std::map<std::string, int> writes_;
};

} // namespace tw
