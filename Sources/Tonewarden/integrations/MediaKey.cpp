/*
 * Builds the down and up events of one media key press and posts them in that order, each stamped
 * with the clock's current time in seconds.
 */
#include "Tonewarden/integrations/MediaKey.h"

namespace tw {

MediaKey::MediaKey(MediaKeyPoster& poster, const Clock& clock)
    : poster_(poster), clock_(clock)
{
}

void MediaKey::press(std::int32_t keyCode) const
{
    auto uptime = [this] {
        return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
    };
    // The time is read again for each half rather than shared by both events.
    poster_.post(event(keyCode, true, uptime()));
    poster_.post(event(keyCode, false, uptime()));
}

MediaKeyEvent MediaKey::event(std::int32_t keyCode, bool down, double uptimeSeconds)
{
    const std::uint64_t flags = down ? 0xa00 : 0xb00;
    MediaKeyEvent event;
    // For playPause (16) going down, data1 is 16 << 16 = 0x100000 joined with the 0xa00 flags,
    // giving 0x100a00.
    event.modifierFlags = flags;
    event.timestamp = uptimeSeconds;
    // Shifted as a 64-bit value, so a negative code keeps its sign.
    event.data1 = std::int64_t(std::uint64_t(std::int64_t(keyCode)) << 16) | std::int64_t(flags);
    return event;
}

} // namespace tw
