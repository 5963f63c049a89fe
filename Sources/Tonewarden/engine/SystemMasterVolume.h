#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Executor.h"
#include "Platform/Logger.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw {

// The output volume of the system default output device: read it, write it, and hear about
// changes made elsewhere (volume keys, the desktop's sound settings).
//
// A device's volume is its main element (0) when it has one, else the mean of its first two
// channels (elements 1 and 2). read() and write() always address the device that is the default
// output now; the listeners stay on the device bound at construction or at the last
// rebindToDefaultOutput(), so the owner rebinds when the default output changes, also when it
// becomes a new object of the same device (as after an audio server restart).
//
// Threads: main thread only. Construct, call, rebind and destroy it there; `main` is the
// executor listeners are delivered on, and onSystemChange is always called on it. `main` and the
// hardware must outlive the object.
class SystemMasterVolume {
public:
    SystemMasterVolume(AudioHardware& hardware, Executor& main, LogSink* logSink = nullptr);
    ~SystemMasterVolume();

    SystemMasterVolume(const SystemMasterVolume&) = delete;
    SystemMasterVolume& operator=(const SystemMasterVolume&) = delete;

    // The default output device's volume; absent without a default device or a readable volume.
    std::optional<float> read() const;
    // Clamps to 0...1 (not a number counts as 1). True when some element took the value.
    bool write(float value);
    // Moves the listeners from the bound device to the current default output device.
    void rebindToDefaultOutput();

    // Called with a fresh read() after each volume change of the bound device, one main-thread
    // turn after the change was heard. Program writes are heard too: compare before following.
    std::function<void(float)> onSystemChange;

    // The device the listeners are on (0: none). For tests and diagnostics.
    AudioObjectID listenedDeviceID() const { return listenedDeviceID_; }

private:
    static constexpr std::array<AudioObjectPropertyElement, 3> elements { 0, 1, 2 };

    std::optional<AudioObjectID> defaultOutputDevice() const;
    std::optional<float> readScalar(AudioObjectID device, AudioObjectPropertyElement channel) const;
    bool writeScalar(float value, AudioObjectID device, AudioObjectPropertyElement channel);
    void bindToDefaultOutput();
    void attachListener(AudioObjectPropertySelector selector, AudioObjectPropertyElement channel);
    void detachListeners();
    void systemChanged();

    AudioHardware& hardware_;
    Executor& main_;
    Logger log_;
    AudioObjectID listenedDeviceID_ = kAudioObjectUnknown;
    std::vector<PropertyListenerToken> listenerTokens_;
    // A change heard by a listener is handled one turn later; by then this object may be gone.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

} // namespace tw
