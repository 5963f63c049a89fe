/*
 * Reads the system's process objects into snapshots, one per object whose bundle identifier can be
 * read, and wraps that read in a poller. The monitor and its pollers hold only the hardware
 * pointer, so only the hardware has to stay alive.
 */
#include "Tonewarden/engine/CoreAudioProcessMonitor.h"

#include "Tonewarden/engine/CoreAudioUtils.h"

namespace tw {

CoreAudioProcessMonitor::CoreAudioProcessMonitor(const AudioHardware& hardware)
    : hardware_(&hardware)
{
}

CoreAudioProcessMonitor::Snapshots CoreAudioProcessMonitor::snapshot() const
{
    const AudioHardware& hardware = *hardware_;
    auto processes = CoreAudioUtils::readObjectIDs(hardware, kAudioObjectSystemObject,
        globalAddress(kAudioHardwarePropertyProcessObjectList));
    Snapshots snapshots;
    if (!processes)
        return snapshots;
    // A property counts as set only when the read succeeds and gives non-zero; a failed read
    // yields false rather than an error.
    auto flag = [&](AudioObjectID process, AudioObjectPropertySelector selector) {
        std::uint32_t value = 0;
        return hardware.getUInt32(process, globalAddress(selector), value) == kAudioHardwareNoError && value != 0;
    };
    for (AudioObjectID process : *processes) {
        if (process == kAudioObjectUnknown) // left unfilled: the list shrank since its size was asked
            continue;
        auto bundleID = CoreAudioUtils::readString(hardware, process, kAudioProcessPropertyBundleID);
        if (!bundleID)
            continue;
        std::int32_t pid = 0;
        // A failed read leaves pid 0 instead of dropping the process.
        if (hardware.getInt32(process, globalAddress(kAudioProcessPropertyPID), pid) != kAudioHardwareNoError)
            pid = 0;
        auto role = CoreAudioUtils::readString(hardware, process, kAudioProcessPropertyMediaRole);
        snapshots.push_back({ std::move(*bundleID), pid, process, flag(process, kAudioProcessPropertyIsRunningOutput),
            flag(process, kAudioProcessPropertyIsRunningInput), role.value_or("") });
    }
    return snapshots;
}

std::unique_ptr<Poller<CoreAudioProcessMonitor::Snapshots>> CoreAudioProcessMonitor::stream(Executor& background,
    Executor& main, Scheduler& scheduler, std::function<void(Snapshots)> deliver) const
{
    // The lambda captures a copy of the monitor, so the poller depends on the hardware, not on
    // this object.
    return std::make_unique<Poller<Snapshots>>(background, main, scheduler, interval,
        [monitor = *this] { return monitor.snapshot(); }, std::move(deliver));
}

} // namespace tw
