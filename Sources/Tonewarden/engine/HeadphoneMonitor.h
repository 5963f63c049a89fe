#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// Hears two kinds of hardware events and reports them through callbacks: the system default
// output moving from a headphone-like device (Bluetooth, USB, AirPlay, FireWire) to a device of
// another kind, and devices appearing or disappearing. Every default-output change is reported
// too, after its headphone judgement. The program's own private aggregate devices never count as
// devices here, so building or removing a tap is not a device event.
//
// Threads: main thread only. Set the callbacks, start(), suppressChangeTo() and destroy it
// there; the listeners are delivered on `main` and the callbacks are called synchronously from
// them. `main` and the hardware must outlive the monitor. Destroying it removes its listeners.
class HeadphoneMonitor {
public:
    HeadphoneMonitor(AudioHardware& hardware, Executor& main);
    ~HeadphoneMonitor();

    HeadphoneMonitor(const HeadphoneMonitor&) = delete;
    HeadphoneMonitor& operator=(const HeadphoneMonitor&) = delete;

    // With the UID of the default output that was left (absent when it had none readable).
    std::function<void(const std::optional<std::string>& previousUID)> onDisconnect;
    // Once per device that disappeared, all of them before any onDeviceAdded of the same change.
    std::function<void(const std::string& uid)> onDeviceRemoved;
    std::function<void(const std::string& uid)> onDeviceAdded;
    // With the UID of the new default output (absent when it has none readable); also when the
    // same device comes back as a new object.
    std::function<void(const std::optional<std::string>& uid)> onDefaultChange;

    // Records the current state and installs the listeners; a second call does nothing.
    void start();
    // The change that makes `uid` the default output reports no disconnect (the owner has asked
    // the system for it, which may act at once or a while later), though the state still follows
    // it. Changes elsewhere meanwhile are judged as usual. Replaces an earlier suppression.
    void suppressChangeTo(const std::string& uid);
    // Withdraws a suppression no change has consumed (the owner's change did not happen), so
    // a later real headphone loss to that device is reported.
    void clearSuppression();

    static bool isHeadphoneLike(std::uint32_t transportType);

    // The state at the last look. For tests and diagnostics.
    std::uint32_t lastTransportType() const { return lastTransportType_; }
    const std::optional<std::string>& lastDefaultUID() const { return lastDefaultUID_; }
    const std::set<std::string>& knownDeviceUIDs() const { return knownDeviceUIDs_; }
    bool listenerInstalled() const { return listenerInstalled_; }

private:
    struct DefaultOutput {
        std::uint32_t transportType = 0;
        std::optional<std::string> uid;
    };

    DefaultOutput readDefaultOutput() const;
    // Absent when the device list cannot be read: that says nothing about which devices exist.
    std::optional<std::set<std::string>> currentDeviceUIDs() const;
    void handleDefaultDeviceChange();
    void handleDeviceListChange();
    void listen(AudioObjectPropertySelector selector, void (HeadphoneMonitor::*handler)());

    AudioHardware& hardware_;
    Executor& main_;
    std::uint32_t lastTransportType_ = 0;
    std::optional<std::string> lastDefaultUID_;
    std::set<std::string> knownDeviceUIDs_;
    bool deviceListKnown_ = false; // a device list has been read since start()
    bool listenerInstalled_ = false;
    std::optional<std::string> suppressedUID_; // the default-to-be whose arrival is not judged
    std::vector<PropertyListenerToken> listenerTokens_;
    // Listeners check it, so one that outlives a failed removal never reaches a dead monitor.
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

} // namespace tw
