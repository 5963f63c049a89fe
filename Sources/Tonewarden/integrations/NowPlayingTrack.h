#pragma once

#include "Platform/Hash.h"

#include <optional>
#include <string>

namespace tw {

// The system's now-playing item.
struct NowPlayingTrack {
    std::string title; // never empty
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> sourceBundleID; // the application that plays, when known
    bool isPlaying = false;
    std::optional<double> elapsedTime; // seconds
    std::optional<double> totalDuration; // seconds

    bool operator==(const NowPlayingTrack&) const = default;
};

} // namespace tw

template <>
struct std::hash<tw::NowPlayingTrack> {
    size_t operator()(const tw::NowPlayingTrack& track) const noexcept
    {
        return tw::hashValues(track.title, track.artist, track.album, track.sourceBundleID,
            track.isPlaying, track.elapsedTime, track.totalDuration);
    }
};
