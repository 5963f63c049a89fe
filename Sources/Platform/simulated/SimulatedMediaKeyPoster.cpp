/*
 * Records each posted media-key event and forwards a play/pause key-down to the simulated
 * now-playing service, if one was given.
 */
#include "Platform/simulated/SimulatedMediaKeyPoster.h"

#include "Platform/simulated/SimulatedNowPlayingSource.h"

namespace tw {

namespace {
    constexpr std::int32_t playPauseKey = 16;
}

SimulatedMediaKeyPoster::SimulatedMediaKeyPoster(SimulatedNowPlayingSource* nowPlaying)
    : nowPlaying_(nowPlaying)
{
}

void SimulatedMediaKeyPoster::post(const MediaKeyEvent& event)
{
    posted_.push_back(event);
    // Key-ups, other keys, and any event with a null service are only recorded.
    if (nowPlaying_ && event.keyCode() == playPauseKey && event.keyState() == MediaKeyEvent::keyDownState)
        nowPlaying_->togglePlayback();
}

} // namespace tw
