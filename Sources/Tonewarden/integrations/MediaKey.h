#pragma once

#include "Platform/Clock.h"
#include "Platform/MediaKeyPoster.h"

#include <cstdint>

namespace tw {

// Presses a media key as if it were on the keyboard: whatever application owns media playback
// reacts as it would to the real key.
//
// Threads: main thread; press() is synchronous.
class MediaKey {
public:
    static constexpr std::int32_t playPause = 16;
    static constexpr std::int32_t nextTrack = 17;
    static constexpr std::int32_t previousTrack = 18;

    MediaKey(MediaKeyPoster& poster, const Clock& clock);

    // Posts a key-down and then a key-up event for the key, back to back.
    void press(std::int32_t keyCode) const;

    // The event for one half of a press.
    static MediaKeyEvent event(std::int32_t keyCode, bool down, double uptimeSeconds);

private:
    MediaKeyPoster& poster_;
    const Clock& clock_;
};

} // namespace tw
