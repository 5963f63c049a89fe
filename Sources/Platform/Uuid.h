#pragma once

#include <array>
// Qt's moc cannot parse the standard <compare> header; it needs nothing from it.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// A 128-bit universally unique identifier. Text form: 36 characters, upper case.
class Uuid {
public:
    Uuid() = default; // all zero
    static Uuid random();
    // Accepts the 36-character form in either case; anything else is absent.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_ {};
};

} // namespace tw

template <>
struct std::hash<tw::Uuid> {
    size_t operator()(const tw::Uuid& uuid) const noexcept
    {
        size_t h = 0;
        for (auto b : uuid.bytes())
            h = h * 131 + b;
        return h;
    }
};
