/*
 * Wraps the hardware reads and writes the engine needs: list reads sized by a prior size query,
 * string and default-output reads that turn failures into absence, a default-output write that
 * logs its outcome, and a clock-driven alive poll. Instance methods forward to the static ones
 * with the stored hardware; the monitors call the static ones directly.
 */
#include "Tonewarden/engine/CoreAudioUtils.h"

#include <vector>

namespace tw {

CoreAudioUtils::CoreAudioUtils(AudioHardware& hardware, Clock& clock, LogSink* logSink)
    : hardware_(hardware)
    , clock_(clock)
    , logSink_(logSink)
{
}

std::optional<AudioObjectID> CoreAudioUtils::deviceID(const std::string& uid) const
{
    auto devices = readObjectIDs(hardware_, kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices));
    if (!devices)
        return std::nullopt;
    for (AudioObjectID device : *devices) {
        if (device == kAudioObjectUnknown)
            continue;
        // An unreadable UID is absent and never equals `uid`, so that device is skipped.
        if (readString(device, kAudioDevicePropertyDeviceUID) == uid)
            return device;
    }
    return std::nullopt;
}

std::optional<AudioObjectID> CoreAudioUtils::systemDefaultOutputDeviceID() const
{
    return systemDefaultOutputDeviceID(hardware_);
}

std::optional<std::string> CoreAudioUtils::readString(AudioObjectID object, AudioObjectPropertySelector selector) const
{
    return readString(hardware_, object, selector);
}

std::optional<std::vector<AudioObjectID>> CoreAudioUtils::readObjectIDs(const AudioHardware& hardware,
    AudioObjectID object, const AudioObjectPropertyAddress& address)
{
    std::uint32_t size = 0;
    if (hardware.getPropertyDataSize(object, address, size) != kAudioHardwareNoError)
        return std::nullopt;
    // Sizes the list from bytes (12 bytes of 4-byte IDs gives 3 entries), pre-filled with the
    // unknown ID so callers can skip entries the read left unfilled.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), kAudioObjectUnknown);
    // An empty list is returned without a second read.
    if (ids.empty())
        return ids;
    if (hardware.getObjectIDs(object, address, ids) != kAudioHardwareNoError)
        return std::nullopt;
    return ids;
}

std::optional<AudioObjectID> CoreAudioUtils::systemDefaultOutputDeviceID(const AudioHardware& hardware)
{
    std::uint32_t device = kAudioObjectUnknown;
    OSStatus status = hardware.getUInt32(kAudioObjectSystemObject,
        globalAddress(kAudioHardwarePropertyDefaultOutputDevice), device);
    // A successful read that gives the unknown ID means there is no default output, so it is
    // reported as absent.
    if (status != kAudioHardwareNoError || device == kAudioObjectUnknown)
        return std::nullopt;
    return device;
}

std::optional<std::string> CoreAudioUtils::readString(const AudioHardware& hardware, AudioObjectID object,
    AudioObjectPropertySelector selector)
{
    std::optional<std::string> value;
    // On success the value itself may still be absent, and it is passed through as is.
    if (hardware.getString(object, globalAddress(selector), value) != kAudioHardwareNoError)
        return std::nullopt;
    return value;
}

bool CoreAudioUtils::setSystemDefaultOutput(const std::string& uid) const
{
    Logger logger("CoreAudioUtils", logSink_);
    auto device = deviceID(uid);
    if (!device) {
        logger.error("setSystemDefaultOutput: no AudioObjectID for UID " + uid);
        return false;
    }
    OSStatus status = hardware_.setUInt32(kAudioObjectSystemObject,
        globalAddress(kAudioHardwarePropertyDefaultOutputDevice), *device);
    if (status != kAudioHardwareNoError) {
        logger.error("setSystemDefaultOutput failed (" + std::to_string(status) + ") for UID " + uid);
        return false;
    }
    // What the system reports now is only logged: it may make the change later.
    std::optional<std::string> reported;
    // Either read may fail here; that changes only the log line, because the write has already
    // succeeded.
    if (auto now = systemDefaultOutputDeviceID())
        reported = readString(*now, kAudioDevicePropertyDeviceUID);
    if (reported)
        logger.info("setSystemDefaultOutput: requested " + uid + ", system now reports " + *reported);
    else
        logger.info("setSystemDefaultOutput: set " + uid + " (read-back unavailable)");
    return true;
}

bool CoreAudioUtils::waitUntilAlive(AudioObjectID device, double timeout, double poll) const
{
    using Seconds = std::chrono::duration<double>;
    // The deadline is fixed once from the clock, so the time spent in reads counts against the
    // timeout; with a timeout of 0 or less the loop never runs and the result is false without a
    // single read.
    const auto deadline = clock_.now() + std::chrono::duration_cast<Duration>(Seconds(timeout));
    // A negative poll is clamped to 0, which means no sleep between reads.
    const auto interval = std::chrono::duration_cast<Duration>(Seconds(std::max(poll, 0.0)));
    while (clock_.now() < deadline) {
        std::uint32_t alive = 0;
        if (hardware_.getUInt32(device, globalAddress(kAudioDevicePropertyDeviceIsAlive), alive) == kAudioHardwareNoError
            && alive == 1)
            return true;
        clock_.sleepFor(interval);
    }
    return false;
}

} // namespace tw
