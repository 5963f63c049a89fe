#pragma once

#include "Platform/NowPlayingSource.h"
#include "Platform/linux/MprisPlayers.h"

#include <memory>

namespace tw {

// The now-playing service over MPRIS: the current player's title, artist (several joined with
// ", "), album, playback state, position and length become the now-playing keys (times in
// seconds), and the bus tells the player's process ID. Without a session bus the service is
// absent; without a player the information is empty and the process ID 0.
//
// Threads: main thread only; answers arrive through the Qt event loop.
class MprisNowPlayingSource final : public NowPlayingSource {
public:
    explicit MprisNowPlayingSource(std::shared_ptr<MprisPlayers> players);

    bool requestNowPlayingInfo(InfoCompletion completion) override;
    bool requestNowPlayingApplicationPID(ProcessCompletion completion) override;

    // The now-playing keys for a player's properties.
    static NowPlayingInfo info(const QVariantMap& playerProperties);

private:
    std::shared_ptr<MprisPlayers> players_;
};

} // namespace tw
