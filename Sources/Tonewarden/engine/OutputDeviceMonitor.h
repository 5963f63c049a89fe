#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Poller.h"
#include "Tonewarden/engine/AudioOutputDevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tw {

// The devices that can play sound, with their names and which one is the system default
// output: one sorted list per poll, every 3 s.
//
// Threads: devices() may run on any thread (it only reads the hardware); the pollers from
// stream() follow Poller's rules. Holds only a reference to the hardware, which must outlive the
// monitor and every poller it started; copies are cheap.
class OutputDeviceMonitor {
public:
    using Devices = std::vector<AudioOutputDevice>;

    static constexpr Duration interval = std::chrono::seconds(3);

    explicit OutputDeviceMonitor(const AudioHardware& hardware);

    // One poll: every device with output streams and a readable UID, except the program's own
    // private aggregate devices; the default output first, the rest by name (case-insensitive,
    // localized), equal names in device-list order. Empty when the list cannot be read.
    Devices devices() const;

    // Polls on `background` and delivers each list on `main`: the first at once, then one every
    // interval after the last delivery. Destroying the poller stops it.
    std::unique_ptr<Poller<Devices>> stream(Executor& background, Executor& main, Scheduler& scheduler,
        std::function<void(Devices)> deliver) const;

private:
    const AudioHardware* hardware_;
};

} // namespace tw
