/*
 * Lists the devices that have output streams, leaving out private aggregates and devices whose UID
 * cannot be read, and marks the system default. The list is sorted with the default first, then by
 * localized name. stream() polls this list on the background executor through a copy of the
 * monitor.
 */
#include "Tonewarden/engine/OutputDeviceMonitor.h"

#include "Platform/LocalizedCompare.h"
#include "Tonewarden/engine/CoreAudioUtils.h"

#include <algorithm>

namespace tw {

OutputDeviceMonitor::OutputDeviceMonitor(const AudioHardware& hardware)
    : hardware_(&hardware)
{
}

OutputDeviceMonitor::Devices OutputDeviceMonitor::devices() const
{
    const AudioHardware& hardware = *hardware_;
    Devices devices;
    auto ids = CoreAudioUtils::readObjectIDs(hardware, kAudioObjectSystemObject,
        globalAddress(kAudioHardwarePropertyDevices));
    // A failed list read gives an empty list, which callers cannot tell apart from having no
    // devices.
    if (!ids)
        return devices;
    const AudioObjectID defaultDevice
        = CoreAudioUtils::systemDefaultOutputDeviceID(hardware).value_or(kAudioObjectUnknown);
    const AudioObjectPropertyAddress outputStreams { kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput,
        kAudioObjectPropertyElementMain };
    for (AudioObjectID id : *ids) {
        std::uint32_t size = 0;
        // A device counts as an output only when it has at least one stream in the output scope; a
        // failed query or a size of 0 skips it.
        if (hardware.getPropertyDataSize(id, outputStreams, size) != kAudioHardwareNoError || size == 0)
            continue;
        auto uid = CoreAudioUtils::readString(hardware, id, kAudioDevicePropertyDeviceUID);
        if (!uid || isPrivateAggregateUID(*uid))
            continue;
        auto name = CoreAudioUtils::readString(hardware, id, kAudioObjectPropertyName).value_or(*uid);
        devices.push_back({ std::move(*uid), std::move(name), id, id == defaultDevice });
    }
    // A stable sort keeps the system's list order among devices with the same default flag and
    // equal names.
    std::stable_sort(devices.begin(), devices.end(), [](const AudioOutputDevice& a, const AudioOutputDevice& b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return localizedCaseInsensitiveLess(a.name, b.name);
    });
    return devices;
}

std::unique_ptr<Poller<OutputDeviceMonitor::Devices>> OutputDeviceMonitor::stream(Executor& background,
    Executor& main, Scheduler& scheduler, std::function<void(Devices)> deliver) const
{
    return std::make_unique<Poller<Devices>>(background, main, scheduler, interval,
        [monitor = *this] { return monitor.devices(); }, std::move(deliver));
}

} // namespace tw
