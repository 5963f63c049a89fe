#pragma once

#include "Platform/MediaKeyPoster.h"
#include "Platform/linux/MprisPlayers.h"

#include <memory>

namespace tw {

// Media keys as MPRIS calls on the current player: a key-down of play/pause (16), next (17) or
// previous (18) becomes PlayPause, Next or Previous; key-ups and other events do nothing.
//
// Threads: main thread only.
class MprisMediaKeyPoster final : public MediaKeyPoster {
public:
    explicit MprisMediaKeyPoster(std::shared_ptr<MprisPlayers> players);
    void post(const MediaKeyEvent& event) override;

    // The player method a media-key event stands for; empty when it stands for none.
    static QString method(const MediaKeyEvent& event);

private:
    std::shared_ptr<MprisPlayers> players_;
};

} // namespace tw
