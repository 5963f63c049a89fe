#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tw {

// Raw bytes, kept apart from strings (structured settings are stored as JSON data).
using Data = std::vector<std::uint8_t>;

Data dataFromString(std::string_view text);
std::string stringFromData(const Data& data);

// One stored value of the user defaults domain.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Data>;

// The user defaults domain: typed values by key. Main thread only unless an implementation
// says otherwise. Reads never touch the disk.
class Defaults {
public:
    virtual ~Defaults() = default;

    virtual std::optional<DefaultsValue> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Typed reads: absent when the key is missing or holds another type. A number reads as a
    // double whether it was stored as an integer or a double.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<Data> dataValue(const std::string& key) const;

    // A flag that is missing or not a flag reads as false.
    bool flag(const std::string& key) const { return boolValue(key).value_or(false); }

    void setBool(const std::string& key, bool value) { set(key, DefaultsValue(value)); }
    void setInteger(const std::string& key, std::int64_t value) { set(key, DefaultsValue(value)); }
    void setDouble(const std::string& key, double value) { set(key, DefaultsValue(value)); }
    void setString(const std::string& key, std::string value) { set(key, DefaultsValue(std::move(value))); }
    void setData(const std::string& key, Data value) { set(key, DefaultsValue(std::move(value))); }
};

} // namespace tw
