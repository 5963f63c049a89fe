/*
 * Reads, writes and follows the volume of the system default output device through the audio
 * hardware interface. read() and write() look up the current default device on each call and try
 * its main element before falling back to channels 1 and 2. Change listeners are installed
 * separately on one bound device: the constructor binds, rebindToDefaultOutput() moves them, and
 * the destructor removes them. Each heard change is posted to the main executor, guarded by a weak
 * handle on lifetime_, and reported through onSystemChange with a fresh read().
 */
#include "Tonewarden/engine/SystemMasterVolume.h"

#include "Tonewarden/engine/CoreAudioUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tw {

namespace {
    constexpr AudioObjectPropertyAddress volumeAddress(AudioObjectPropertyElement channel)
    {
        // Every read, write and listener uses the output scope of the scalar volume; only the
        // element differs (0 main, 1 left, 2 right).
        return { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, channel };
    }
}

SystemMasterVolume::SystemMasterVolume(AudioHardware& hardware, Executor& main, LogSink* logSink)
    : hardware_(hardware)
    , main_(main)
    , log_("SystemMasterVolume", logSink)
{
    // Binding here means changes are heard from construction on, with no separate start call.
    bindToDefaultOutput();
}

SystemMasterVolume::~SystemMasterVolume()
{
    detachListeners();
}

std::optional<float> SystemMasterVolume::read() const
{
    auto device = defaultOutputDevice();
    if (!device)
        return std::nullopt;
    // A main element wins outright, even when the channels hold other values.
    if (auto main = readScalar(*device, 0))
        return main;
    auto left = readScalar(*device, 1);
    if (!left)
        return std::nullopt;
    // A missing or unreadable right channel counts as equal to the left: left 0.4 and right 0.6
    // give 0.5, left 0.4 alone gives 0.4. Without a readable left channel the volume is absent
    // even if the right one reads.
    return (*left + readScalar(*device, 2).value_or(*left)) * 0.5f;
}

bool SystemMasterVolume::write(float value)
{
    // NaN fails every comparison, so std::clamp would pass it through unchanged; it is mapped to 1
    // first.
    value = std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f);
    auto device = defaultOutputDevice();
    if (!device)
        return false;
    if (writeScalar(value, *device, 0))
        return true;
    // Both channels are written even when the first fails, so a half-settable pair still moves.
    bool left = writeScalar(value, *device, 1);
    bool right = writeScalar(value, *device, 2);
    if (left || right)
        return true;
    log_.error("could not write volume on device " + std::to_string(*device));
    return false;
}

void SystemMasterVolume::rebindToDefaultOutput()
{
    detachListeners();
    bindToDefaultOutput();
}

std::optional<AudioObjectID> SystemMasterVolume::defaultOutputDevice() const
{
    return CoreAudioUtils::systemDefaultOutputDeviceID(hardware_);
}

std::optional<float> SystemMasterVolume::readScalar(AudioObjectID device, AudioObjectPropertyElement channel) const
{
    const auto address = volumeAddress(channel);
    float value = 0;
    // The property is checked first, so a device without this element reads as absent rather than
    // as an error.
    if (!hardware_.hasProperty(device, address)
        || hardware_.getFloat32(device, address, value) != kAudioHardwareNoError)
        return std::nullopt;
    return value;
}

bool SystemMasterVolume::writeScalar(float value, AudioObjectID device, AudioObjectPropertyElement channel)
{
    const auto address = volumeAddress(channel);
    if (!hardware_.hasProperty(device, address))
        return false;
    bool settable = false;
    // The property must exist, the settable query must succeed, and it must answer true; any other
    // case counts as a failed element and is not tried further.
    if (hardware_.isPropertySettable(device, address, settable) != kAudioHardwareNoError || !settable)
        return false;
    return hardware_.setFloat32(device, address, value) == kAudioHardwareNoError;
}

void SystemMasterVolume::bindToDefaultOutput()
{
    auto device = defaultOutputDevice();
    if (!device)
        return;
    // When there is no default output the id stays as detachListeners() left it, unknown, and no
    // listener is installed.
    listenedDeviceID_ = *device;
    for (auto channel : elements)
        attachListener(kAudioDevicePropertyVolumeScalar, channel);
}

void SystemMasterVolume::attachListener(AudioObjectPropertySelector selector, AudioObjectPropertyElement channel)
{
    const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeOutput, channel };
    // Elements the device lacks are skipped, so a stereo-only device gets listeners on 1 and 2 and
    // a device with a main element gets one on 0 too.
    if (!hardware_.hasProperty(listenedDeviceID_, address))
        return;
    std::weak_ptr<char> alive = lifetime_;
    PropertyListenerToken token = 0;
    // The callback may fire after destruction has begun, and the posted closure runs a turn later,
    // so both check the weak handle before touching this object.
    auto heard = [this, alive](AudioObjectID, const AudioObjectPropertyAddress&) {
        if (alive.expired())
            return;
        main_.post([this, alive] {
            if (!alive.expired())
                systemChanged();
        });
    };
    // Only a successfully added listener keeps its token, so detachListeners() removes exactly the
    // listeners that exist.
    if (hardware_.addPropertyListener(listenedDeviceID_, address, main_, heard, token) == kAudioHardwareNoError)
        listenerTokens_.push_back(token);
}

void SystemMasterVolume::detachListeners()
{
    // Every listener that was installed is removed, even when the device has meanwhile lost the
    // property or gone away, so none is left behind.
    for (auto token : listenerTokens_)
        hardware_.removePropertyListener(token);
    listenerTokens_.clear();
    listenedDeviceID_ = kAudioObjectUnknown;
}

void SystemMasterVolume::systemChanged()
{
    // This reads the current default device, not necessarily the bound one; an unreadable volume
    // or an unset callback drops the notification.
    auto volume = read();
    if (volume && onSystemChange)
        onSystemChange(*volume);
}

} // namespace tw
