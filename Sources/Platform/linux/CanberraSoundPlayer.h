#pragma once

#include "Platform/Logger.h"
#include "Platform/SoundPlayer.h"

#include <map>
#include <optional>
#include <string>

struct ca_context;

namespace tw {

// System sounds through libcanberra and the freedesktop sound theme. The program's sound names
// map onto theme event IDs ("Glass" -> "complete", "Hero" -> "alarm-clock-elapsed").
// Main thread. Without a sound server the sounds are skipped (logged once).
class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;

    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void play(const std::string& name) override;

    // The theme event for one of our sound names; absent for names we do not know.
    static std::optional<std::string> themeEvent(const std::string& name);

private:
    ca_context* context_ = nullptr;
    bool reportedFailure_ = false;
    Logger logger_ { "SoundPlayer" };
};

} // namespace tw
