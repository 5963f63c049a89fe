/*
 * Turns media-key events into MPRIS player calls. method() picks the player method from the event,
 * and post() asks the shared player list for the current player and sends the call once that
 * lookup answers.
 */
#include "Platform/linux/MprisMediaKeyPoster.h"

namespace tw {

MprisMediaKeyPoster::MprisMediaKeyPoster(std::shared_ptr<MprisPlayers> players)
    : players_(std::move(players))
{
}

QString MprisMediaKeyPoster::method(const MediaKeyEvent& event)
{
    // Only key-down events of the system-defined auxiliary-buttons kind count; anything else
    // yields an empty method, so post sends nothing.
    if (event.type != MediaKeyEvent::systemDefinedType || event.subtype != MediaKeyEvent::auxControlButtonsSubtype
        || event.keyState() != MediaKeyEvent::keyDownState)
        return {};
    switch (event.keyCode()) {
    case 16:
        return QStringLiteral("PlayPause");
    case 17:
        return QStringLiteral("Next");
    case 18:
        return QStringLiteral("Previous");
    default:
        return {};
    }
}

void MprisMediaKeyPoster::post(const MediaKeyEvent& event)
{
    QString playerMethod = method(event);
    if (playerMethod.isEmpty())
        return;
    MprisPlayers& players = *players_;
    // If no player is current, the key press is dropped without a call.
    players_->current([&players, playerMethod](std::optional<MprisPlayers::Player> player) {
        if (player)
            players.call(player->busName, playerMethod);
    });
}

} // namespace tw
