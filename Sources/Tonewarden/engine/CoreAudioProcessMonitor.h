#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Poller.h"
#include "Tonewarden/engine/ProcessSnapshot.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tw {

// Which processes hold an audio client now, and whether each plays and records: one list of
// the system's process objects per poll, every 150 ms.
//
// Threads: snapshot() may run on any thread (it only reads the hardware); the pollers from
// stream() follow Poller's rules. Holds only a reference to the hardware, which must outlive the
// monitor and every poller it started; copies are cheap.
class CoreAudioProcessMonitor {
public:
    // One process object as one poll saw it; the engine's process map is built from these.
    using Snapshot = ProcessSnapshot;
    using Snapshots = std::vector<Snapshot>;

    static constexpr Duration interval = std::chrono::milliseconds(150);

    explicit CoreAudioProcessMonitor(const AudioHardware& hardware);

    // One poll, in the order of the system's process list. Objects whose bundle identifier
    // cannot be read are left out; other failed reads give 0 / false. Nothing is logged.
    Snapshots snapshot() const;

    // Polls on `background` and delivers each list on `main`: the first at once, then one every
    // interval after the last delivery. Destroying the poller stops it.
    std::unique_ptr<Poller<Snapshots>> stream(Executor& background, Executor& main, Scheduler& scheduler,
        std::function<void(Snapshots)> deliver) const;

private:
    const AudioHardware* hardware_;
};

} // namespace tw
