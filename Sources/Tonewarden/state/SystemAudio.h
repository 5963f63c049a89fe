#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tw {

// What the application state asks of the system's output side: the master volume of the
// default output device, the default output itself, and the headphone events. The live binding
// forwards to the system master volume, the device helpers and the headphone monitor.
//
// Threads: main thread; callbacks are delivered on the main thread.
class SystemAudio {
public:
    struct HeadphoneCallbacks {
        // The default output left a headphone-like device (its UID when known).
        std::function<void(const std::optional<std::string>& previousDefaultUID)> onDisconnect;
        std::function<void(const std::string& uid)> onDeviceRemoved;
        std::function<void(const std::string& uid)> onDeviceAdded;
        // The default output changed (its UID now, when known), after the callbacks above.
        std::function<void(const std::optional<std::string>& uid)> onDefaultOutputChange;
    };

    virtual ~SystemAudio() = default;

    // The default output's volume, 0...1; absent when it cannot be read.
    virtual std::optional<float> readMasterVolume() = 0;
    virtual bool writeMasterVolume(float volume) = 0;
    // Moves the volume listeners to the device that is the default output now.
    virtual void rebindMasterVolumeToDefaultOutput() = 0;
    // Called with the volume after a change, on a later main-thread turn. Our own writes are
    // heard back too, with the volume as it is when the call comes.
    virtual void setOnMasterVolumeChange(std::function<void(float)> callback) = 0;

    // The UID of the system's default output now; absent when it cannot be read.
    virtual std::optional<std::string> defaultOutputUID() = 0;
    // Asks the system to make the device its default output; false when it refuses. Taking the
    // request is not making the change: a session manager may act on it a while later or never,
    // and onDefaultOutputChange reports the change when it happens.
    virtual bool setSystemDefaultOutput(const std::string& uid) = 0;

    // The change that makes `uid` the default output fires no headphone callback (the program
    // asked for it); other changes are judged as usual.
    virtual void suppressHeadphoneChangeTo(const std::string& uid) = 0;
    // Withdraws a suppression that no default-output change consumed.
    virtual void clearHeadphoneSuppression() = 0;
    virtual void startHeadphoneMonitor(HeadphoneCallbacks callbacks) = 0;
};

} // namespace tw
