/*
 * Implements the typed reads of Defaults on top of object(), plus byte-for-byte conversions
 * between strings and Data.
 */
#include "Platform/Defaults.h"

namespace tw {

Data dataFromString(std::string_view text)
{
    return Data(text.begin(), text.end());
}

std::string stringFromData(const Data& data)
{
    return std::string(data.begin(), data.end());
}

namespace {
    // Yields the value only when the variant holds exactly T, with no conversion; an integer read
    // as a bool is absent.
    template <class T>
    std::optional<T> typed(const std::optional<DefaultsValue>& value)
    {
        if (value)
            if (auto* held = std::get_if<T>(&*value))
                return *held;
        return std::nullopt;
    }
}

std::optional<bool> Defaults::boolValue(const std::string& key) const
{
    return typed<bool>(object(key));
}

std::optional<std::int64_t> Defaults::integerValue(const std::string& key) const
{
    return typed<std::int64_t>(object(key));
}

std::optional<double> Defaults::doubleValue(const std::string& key) const
{
    auto value = object(key);
    // A stored double comes first, then an integer is widened: a stored 3 reads as 3.0.
    if (auto d = typed<double>(value))
        return d;
    if (auto i = typed<std::int64_t>(value))
        return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> Defaults::stringValue(const std::string& key) const
{
    return typed<std::string>(object(key));
}

std::optional<Data> Defaults::dataValue(const std::string& key) const
{
    return typed<Data>(object(key));
}

} // namespace tw
