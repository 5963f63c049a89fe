#pragma once

#include "Platform/Executor.h"
#include "Platform/Poller.h"
#include "Platform/Scheduler.h"
#include "Tonewarden/engine/ProcessTapEngine.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tw {

// The facade AppState sends per-application gain, mute and routing commands through.
//
// Threads: the commands may be called from any thread; each is enqueued on the engine's queue at
// once, in call order, so a burst of slider positions always ends on the last one. Nobody waits
// for a result. levelsStream() is called on the main thread (see Poller).
//
// In the application one client lives for the whole process over the shared engine (shared(),
// set by the composition root); tests build their own.
class DriverClient {
public:
    using Levels = std::map<std::string, float>; // bundle ID -> level
    static constexpr Duration levelsInterval = std::chrono::milliseconds(100);

    // The engine must outlive the client.
    explicit DriverClient(ProcessTapEngine& engine);

    // The application's client, once the composition root has set it; null before.
    static DriverClient* shared();
    static void setShared(DriverClient* client);

    void setGain(float gain, const std::string& bundleID);
    // Muting sends gain 0; unmuting sends full gain 1, not the application's own gain.
    void setMute(bool muted, const std::string& bundleID);
    // Absent or empty: the system default output.
    void setRouting(const std::optional<std::string>& deviceUID, const std::string& bundleID);

    // Delivers an empty level map on `main` at once and then every 100 ms; no level is measured
    // here. Destroying the poller ends the stream.
    std::unique_ptr<Poller<Levels>> levelsStream(Executor& background, Executor& main, Scheduler& scheduler,
        Poller<Levels>::Deliver deliver) const;

private:
    ProcessTapEngine& engine_;
};

} // namespace tw
