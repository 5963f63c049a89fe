/*
 * Forwards per-application gain, mute and routing commands to the engine, and keeps a process-wide
 * pointer to one client that is set and read through shared() and setShared().
 */
#include "Tonewarden/engine/DriverClient.h"

namespace tw {

namespace {
    DriverClient* sharedClient = nullptr;
}

DriverClient::DriverClient(ProcessTapEngine& engine)
    : engine_(engine)
{
}

DriverClient* DriverClient::shared() { return sharedClient; }

void DriverClient::setShared(DriverClient* client) { sharedClient = client; }

void DriverClient::setGain(float gain, const std::string& bundleID) { engine_.applyGain(gain, bundleID); }

// Mute is expressed as gain alone, so unmuting overwrites any earlier setGain value with 1.
void DriverClient::setMute(bool muted, const std::string& bundleID) { engine_.applyGain(muted ? 0.0f : 1.0f, bundleID); }

void DriverClient::setRouting(const std::optional<std::string>& deviceUID, const std::string& bundleID)
{
    engine_.applyRouting(deviceUID, bundleID);
}

std::unique_ptr<Poller<DriverClient::Levels>> DriverClient::levelsStream(Executor& background, Executor& main,
    Scheduler& scheduler, Poller<Levels>::Deliver deliver) const
{
    return std::make_unique<Poller<Levels>>(background, main, scheduler, levelsInterval,
        [] { return Levels {}; }, std::move(deliver));
}

} // namespace tw
