#pragma once

#include "Platform/MediaKeyPoster.h"

#include <vector>

namespace tw {

class SimulatedNowPlayingSource;

// Records every media-key event. When given the simulated now-playing service, a play/pause
// key-down toggles its item, so the demo's transport buttons do something visible.
//
// Threads: main thread only.
class SimulatedMediaKeyPoster final : public MediaKeyPoster {
public:
    explicit SimulatedMediaKeyPoster(SimulatedNowPlayingSource* nowPlaying = nullptr);

    void post(const MediaKeyEvent& event) override;
    const std::vector<MediaKeyEvent>& posted() const { return posted_; }

private:
    SimulatedNowPlayingSource* nowPlaying_;
    std::vector<MediaKeyEvent> posted_;
};

} // namespace tw
