/*
 * Reads the system default output's UID and passes the headphone callbacks to the monitor,
 * starting it only when a disconnect callback was given.
 */
#include "Tonewarden/state/LiveSystemAudio.h"

namespace tw {

LiveSystemAudio::LiveSystemAudio(SystemMasterVolume& master, CoreAudioUtils utils, HeadphoneMonitor& headphones)
    : master_(master)
    , utils_(utils)
    , headphones_(headphones)
{
}

std::optional<std::string> LiveSystemAudio::defaultOutputUID()
{
    auto device = utils_.systemDefaultOutputDeviceID();
    // With no default device, no UID is read.
    if (!device)
        return std::nullopt;
    return utils_.readString(*device, kAudioDevicePropertyDeviceUID);
}

void LiveSystemAudio::startHeadphoneMonitor(HeadphoneCallbacks callbacks)
{
    headphones_.onDisconnect = std::move(callbacks.onDisconnect);
    headphones_.onDeviceRemoved = std::move(callbacks.onDeviceRemoved);
    headphones_.onDeviceAdded = std::move(callbacks.onDeviceAdded);
    headphones_.onDefaultChange = std::move(callbacks.onDefaultOutputChange);
    // A monitor that is already listening keeps listening; only its callbacks change.
    if (headphones_.onDisconnect)
        headphones_.start();
}

} // namespace tw
