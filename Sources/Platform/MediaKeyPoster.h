#pragma once

#include <cstdint>

namespace tw {

// A system-defined keyboard event carrying a media key, field by field.
struct MediaKeyEvent {
    static constexpr std::int32_t systemDefinedType = 14;
    static constexpr std::int16_t auxControlButtonsSubtype = 8;
    static constexpr std::uint8_t keyDownState = 0x0a;
    static constexpr std::uint8_t keyUpState = 0x0b;

    std::int32_t type = systemDefinedType;
    double locationX = 0;
    double locationY = 0;
    std::uint64_t modifierFlags = 0;
    double timestamp = 0; // seconds of system uptime
    std::int64_t windowNumber = 0;
    std::int16_t subtype = auxControlButtonsSubtype;
    // The key code in bits 16 to 31, the key state in bits 8 to 15, the repeat count in 0 to 7.
    std::int64_t data1 = 0;
    std::int64_t data2 = -1;

    std::int32_t keyCode() const { return std::int32_t((data1 >> 16) & 0xffff); }
    std::uint8_t keyState() const { return std::uint8_t((data1 >> 8) & 0xff); }
    bool operator==(const MediaKeyEvent&) const = default;
};

// Hands media-key events to the system, which passes them to whatever application owns media
// playback. Nothing is reported back.
//
// Threads: main thread.
class MediaKeyPoster {
public:
    virtual ~MediaKeyPoster() = default;
    virtual void post(const MediaKeyEvent& event) = 0;
};

} // namespace tw
