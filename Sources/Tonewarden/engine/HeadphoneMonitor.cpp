/*
 * Tracks the system default output's transport type and the set of device UIDs, and reports
 * changes through the owner's callbacks. start() takes the first readings and installs two
 * property listeners delivered on `main`. Each listener re-reads the hardware and compares it with
 * the stored state, which only start() and these handlers write. A suppression set by
 * suppressChangeTo() is consumed by the first default change that lands on its UID. The destructor
 * removes the listeners by their tokens.
 */
#include "Tonewarden/engine/HeadphoneMonitor.h"

#include "Tonewarden/engine/AudioOutputDevice.h"
#include "Tonewarden/engine/CoreAudioUtils.h"

namespace tw {

HeadphoneMonitor::HeadphoneMonitor(AudioHardware& hardware, Executor& main)
    : hardware_(hardware)
    , main_(main)
{
}

HeadphoneMonitor::~HeadphoneMonitor()
{
    for (auto token : listenerTokens_)
        hardware_.removePropertyListener(token);
}

// Transport types not listed here, including 0 from a failed read, count as not headphone-like.
bool HeadphoneMonitor::isHeadphoneLike(std::uint32_t transportType)
{
    switch (transportType) {
    case kAudioDeviceTransportTypeBluetooth:
    case kAudioDeviceTransportTypeBluetoothLE:
    case kAudioDeviceTransportTypeUSB:
    case kAudioDeviceTransportTypeAirPlay:
    case kAudioDeviceTransportTypeFireWire:
        return true;
    default:
        return false;
    }
}

void HeadphoneMonitor::start()
{
    if (listenerInstalled_)
        return;
    // State is read before the listeners are installed, so the first change is compared with this
    // baseline.
    auto current = readDefaultOutput();
    lastTransportType_ = current.transportType;
    lastDefaultUID_ = std::move(current.uid);
    // An unreadable list leaves deviceListKnown_ false, so the first readable list in
    // handleDeviceListChange becomes the baseline.
    if (auto devices = currentDeviceUIDs()) {
        knownDeviceUIDs_ = std::move(*devices);
        deviceListKnown_ = true;
    }
    listen(kAudioHardwarePropertyDefaultOutputDevice, &HeadphoneMonitor::handleDefaultDeviceChange);
    listen(kAudioHardwarePropertyDevices, &HeadphoneMonitor::handleDeviceListChange);
    listenerInstalled_ = true;
}

void HeadphoneMonitor::suppressChangeTo(const std::string& uid)
{
    suppressedUID_ = uid;
}

void HeadphoneMonitor::clearSuppression()
{
    suppressedUID_.reset();
}

void HeadphoneMonitor::listen(AudioObjectPropertySelector selector, void (HeadphoneMonitor::*handler)())
{
    std::weak_ptr<char> alive = lifetime_;
    PropertyListenerToken token = 0;
    auto heard = [this, alive, handler](AudioObjectID, const AudioObjectPropertyAddress&) {
        if (!alive.expired())
            (this->*handler)();
    };
    // Only listeners that were added successfully keep a token, so the destructor removes exactly
    // those.
    if (hardware_.addPropertyListener(kAudioObjectSystemObject, globalAddress(selector), main_, heard, token)
        == kAudioHardwareNoError)
        listenerTokens_.push_back(token);
}

HeadphoneMonitor::DefaultOutput HeadphoneMonitor::readDefaultOutput() const
{
    DefaultOutput output;
    auto device = CoreAudioUtils::systemDefaultOutputDeviceID(hardware_);
    if (!device)
        return output;
    std::uint32_t transport = 0;
    const auto transportAddress = globalAddress(kAudioDevicePropertyTransportType);
    if (hardware_.getUInt32(*device, transportAddress, transport) == kAudioHardwareNoError)
        output.transportType = transport;
    output.uid = CoreAudioUtils::readString(hardware_, *device, kAudioDevicePropertyDeviceUID);
    return output;
}

std::optional<std::set<std::string>> HeadphoneMonitor::currentDeviceUIDs() const
{
    auto devices = CoreAudioUtils::readObjectIDs(hardware_, kAudioObjectSystemObject,
        globalAddress(kAudioHardwarePropertyDevices));
    if (!devices)
        return std::nullopt;
    std::set<std::string> uids;
    for (AudioObjectID device : *devices) {
        if (device == kAudioObjectUnknown)
            continue;
        auto uid = CoreAudioUtils::readString(hardware_, device, kAudioDevicePropertyDeviceUID);
        if (uid && !isPrivateAggregateUID(*uid))
            uids.insert(std::move(*uid));
    }
    return uids;
}

void HeadphoneMonitor::handleDefaultDeviceChange()
{
    auto current = readDefaultOutput();
    const std::uint32_t previousTransport = lastTransportType_;
    const std::optional<std::string> previousUID = lastDefaultUID_;
    // The stored state follows every change, suppressed or not, so the next comparison starts from
    // the new default.
    lastTransportType_ = current.transportType;
    lastDefaultUID_ = std::move(current.uid);
    // A suppression is consumed only by a readable new UID equal to it, and that change reports no
    // disconnect. Example: the previous transport was Bluetooth with UID "bt" and the new default
    // has an unlisted transport, so onDisconnect receives "bt". A new default that cannot be read
    // has transport 0, which also counts as a disconnect.
    if (suppressedUID_ && suppressedUID_ == lastDefaultUID_)
        suppressedUID_.reset();
    else if (isHeadphoneLike(previousTransport) && !isHeadphoneLike(lastTransportType_) && onDisconnect)
        onDisconnect(previousUID);
    // Looked up after the call above: it may clear or replace this callback.
    if (onDefaultChange)
        onDefaultChange(lastDefaultUID_);
}

void HeadphoneMonitor::handleDeviceListChange()
{
    auto current = currentDeviceUIDs();
    if (!current)
        return;
    // Without a list to compare with, the first readable one is where the comparing starts:
    // every device in it has been there all along as far as anyone can tell.
    if (!deviceListKnown_) {
        knownDeviceUIDs_ = std::move(*current);
        deviceListKnown_ = true;
        return;
    }
    // Example: known {A, B} and now {B, C} give removed {A} and added {C}.
    std::set<std::string> removed;
    std::set<std::string> added;
    for (const auto& uid : knownDeviceUIDs_)
        if (!current->contains(uid))
            removed.insert(uid);
    for (const auto& uid : *current)
        if (!knownDeviceUIDs_.contains(uid))
            added.insert(uid);
    // Stored before the callbacks run, so a callback that reads knownDeviceUIDs() sees the new
    // list.
    knownDeviceUIDs_ = std::move(*current);
    // Callbacks are looked up at each call: one of them may clear or replace the others.
    for (const auto& uid : removed)
        if (onDeviceRemoved)
            onDeviceRemoved(uid);
    for (const auto& uid : added)
        if (onDeviceAdded)
            onDeviceAdded(uid);
}

} // namespace tw
