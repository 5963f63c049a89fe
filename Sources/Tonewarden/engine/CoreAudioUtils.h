#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"

#include <optional>
#include <string>
#include <vector>

namespace tw {

// Stateless helpers on the audio hardware layer: find a device by UID, read the system default
// output, read a string property, ask for a device as the system default output, and wait until
// a device is alive. All addresses use the global scope and the main element.
//
// Threads: any thread; every call blocks its caller (waitUntilAlive sleeps between polls on the
// given clock). Holds only references, so it is cheap to copy.
class CoreAudioUtils {
public:
    CoreAudioUtils(AudioHardware& hardware, Clock& clock, LogSink* logSink = nullptr);

    // The first device in the system's list whose UID equals `uid` exactly.
    std::optional<AudioObjectID> deviceID(const std::string& uid) const;
    std::optional<AudioObjectID> systemDefaultOutputDeviceID() const;
    std::optional<std::string> readString(AudioObjectID object, AudioObjectPropertySelector selector) const;
    // True when the system took the write. The change itself may come later (on PipeWire the
    // session manager makes it), so a caller that needs it waits for the default output's
    // listeners. Logs every outcome, with the default the system reports right afterwards.
    bool setSystemDefaultOutput(const std::string& uid) const;
    // Polls the device's alive flag until it reads exactly 1 or `timeout` seconds have passed
    // on the clock's monotonic time; sleeps `poll` seconds between reads.
    bool waitUntilAlive(AudioObjectID device, double timeout, double poll) const;
    Clock& clock() const { return clock_; }

    // The same reads for callers that hold only the hardware (the monitors). They log nothing.
    //
    // The object IDs of a list property, sized by a size query first: absent when the size
    // query or the read fails, empty when the list is. Entries the read left unfilled stay 0.
    static std::optional<std::vector<AudioObjectID>> readObjectIDs(const AudioHardware& hardware,
        AudioObjectID object, const AudioObjectPropertyAddress& address);
    static std::optional<AudioObjectID> systemDefaultOutputDeviceID(const AudioHardware& hardware);
    // Absent when the read fails or yields a null string.
    static std::optional<std::string> readString(const AudioHardware& hardware, AudioObjectID object,
        AudioObjectPropertySelector selector);

private:
    AudioHardware& hardware_;
    Clock& clock_;
    LogSink* logSink_;
};

} // namespace tw
