/*
 * Implements the audio hardware interface over an in-memory World: property reads and writes,
 * listeners, process taps, aggregate devices, IO procs, and a cycle loop that drives the procs. It
 * also has hooks to inject faults and to inspect an audit log and peak levels. mutex_ guards the
 * World, listenersMutex_ guards listeners and grouped notifications, cycleMutex_ keeps cycles from
 * overlapping, and realtimeMutex_ guards the realtime thread. Changing calls collect Notifications
 * under mutex_ and dispatch them after releasing it, so listener callbacks are posted to executors
 * outside the world lock. Stopping or destroying procs waits on changed_ for blocks still running,
 * and runOneCycle signals it after each block returns.
 */
#include "Platform/simulated/SimulatedAudioHardware.h"

#include "Platform/simulated/SimulatedAudioWorld.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#include <pthread.h>

namespace tw {

namespace {
    // Gives the name that text() prints for each audit kind; "?" covers values outside the listed
    // enumerators.
    const char* auditName(SimulatedAudioHardware::AuditEntry::Kind kind)
    {
        using Kind = SimulatedAudioHardware::AuditEntry::Kind;
        switch (kind) {
        case Kind::CreateProcessTap:
            return "createProcessTap";
        case Kind::DestroyProcessTap:
            return "destroyProcessTap";
        case Kind::CreateAggregateDevice:
            return "createAggregateDevice";
        case Kind::DestroyAggregateDevice:
            return "destroyAggregateDevice";
        case Kind::CreateIOProc:
            return "createIOProc";
        case Kind::StartDevice:
            return "startDevice";
        case Kind::StopDevice:
            return "stopDevice";
        case Kind::DestroyIOProc:
            return "destroyIOProc";
        }
        return "?";
    }

    // These four kinds act on an IO proc, so text() appends the proc id after the object id.
    bool isIOKind(SimulatedAudioHardware::AuditEntry::Kind kind)
    {
        using Kind = SimulatedAudioHardware::AuditEntry::Kind;
        return kind == Kind::CreateIOProc || kind == Kind::StartDevice || kind == Kind::StopDevice
            || kind == Kind::DestroyIOProc;
    }
}

// Builds a line such as "startDevice 42/3" for a successful start of proc 3 on object 42, or
// "createProcessTap 7" for a tap. A non-zero status adds " failed " followed by the status
// rendered as a four-character code.
std::string SimulatedAudioHardware::AuditEntry::text() const
{
    std::string line = std::string(auditName(kind)) + " " + std::to_string(object);
    if (isIOKind(kind))
        line += "/" + std::to_string(proc);
    if (status != kAudioHardwareNoError)
        line += " failed " + fourCharCodeText(std::uint32_t(status));
    return line;
}

// Each record is shared between listeners_ and every closure posted for it. active is atomic
// because posted closures read it on executor threads while removal or destruction clears it on
// another thread.
struct SimulatedAudioHardware::Listener {
    PropertyListenerToken token = 0;
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address;
    Executor* executor = nullptr;
    PropertyListener callback;
    bool deaf = false; // registered under a no-error fault: never called
    std::atomic<bool> active { true };
};

// ---------------------------------------------------------------------------------------------

namespace {
    // A function-local static, so every instance built with the default constructor shares one
    // clock that outlives them all.
    const Clock& systemClock()
    {
        static SystemClock clock;
        return clock;
    }
}

SimulatedAudioHardware::SimulatedAudioHardware()
    : SimulatedAudioHardware(systemClock())
{
}

SimulatedAudioHardware::SimulatedAudioHardware(const Clock& clock)
    : clock_(clock)
    , world_(std::make_unique<World>(clock))
{
}

// The realtime thread is stopped first so that no new cycle starts. Then every proc is stopped,
// waiting for blocks in flight. The procs are moved into released, which is declared before both
// locks and so is destroyed only after both are released. Listeners are marked inactive last so
// that closures already posted do nothing.
SimulatedAudioHardware::~SimulatedAudioHardware()
{
    stopRealtime();
    std::vector<std::unique_ptr<World::IOProc>> released;
    {
        std::unique_lock lock(mutex_);
        std::vector<AudioDeviceIOProcID> ids;
        for (const auto& entry : world_->procs)
            ids.push_back(entry.first);
        // stopAndWait takes the lock and changed_, so the world lock can be given up while waiting
        // on running blocks.
        world_->stopAndWait(lock, changed_, ids);
        for (auto& entry : world_->procs)
            released.push_back(std::move(entry.second));
        world_->procs.clear();
    }
    std::lock_guard lock(listenersMutex_);
    for (auto& listener : listeners_)
        listener->active = false;
    listeners_.clear();
}

// --- Properties

bool SimulatedAudioHardware::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const
{
    std::lock_guard lock(mutex_);
    // Any matching fault, even one whose status is no-error, makes the property look absent.
    if (world_->fault(Operation::HasProperty, object, address))
        return false;
    return world_->lookup(object, address).status == kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::isPropertySettable(
    AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable) const
{
    std::lock_guard lock(mutex_);
    // Fault convention used throughout: a fault with a no-error status reports success with a
    // neutral result (here settable is false). Any other fault status is returned with the output
    // left untouched.
    if (auto status = world_->fault(Operation::IsPropertySettable, object, address)) {
        if (*status == kAudioHardwareNoError)
            settable = false;
        return *status;
    }
    auto found = world_->lookup(object, address);
    // The output is written only on success; on a lookup error the caller's value is left as it
    // was.
    if (found.status == kAudioHardwareNoError)
        settable = found.settable;
    return found.status;
}

OSStatus SimulatedAudioHardware::getPropertyDataSize(
    AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize) const
{
    std::lock_guard lock(mutex_);
    if (auto status = world_->fault(Operation::GetPropertyDataSize, object, address)) {
        if (*status == kAudioHardwareNoError)
            dataSize = 0;
        return *status;
    }
    auto found = world_->lookup(object, address);
    // The size comes from the stored value's variant alternative, not from what the caller will
    // read.
    if (found.status == kAudioHardwareNoError)
        dataSize = World::dataSizeOf(found.value);
    return found.status;
}

OSStatus SimulatedAudioHardware::getObjectIDs(
    AudioObjectID object, const AudioObjectPropertyAddress& address, std::span<AudioObjectID> ids) const
{
    std::lock_guard lock(mutex_);
    // An empty span is rejected before faults or the property are consulted.
    if (ids.empty())
        return kAudioHardwareBadPropertySizeError;
    if (auto status = world_->fault(Operation::GetPropertyData, object, address)) {
        // A no-error fault fills the whole span with kAudioObjectUnknown.
        if (*status == kAudioHardwareNoError)
            std::fill(ids.begin(), ids.end(), kAudioObjectUnknown);
        return *status;
    }
    auto found = world_->lookup(object, address);
    if (found.status != kAudioHardwareNoError)
        return found.status;
    // The property must hold an ID list; a scalar or string value reports a size error.
    auto* list = std::get_if<std::vector<AudioObjectID>>(&found.value);
    if (!list)
        return kAudioHardwareBadPropertySizeError;
    // Copies at most ids.size() entries. A list of 3 read into a span of 5 fills the first 3 and
    // leaves the last 2 untouched; a list of 5 read into a span of 3 is truncated silently.
    std::copy_n(list->begin(), std::min(list->size(), ids.size()), ids.begin());
    return kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::getUInt32(
    AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& value) const
{
    std::lock_guard lock(mutex_);
    // The typed getters differ only in which read overload the output type selects.
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getInt32(
    AudioObjectID object, const AudioObjectPropertyAddress& address, std::int32_t& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getFloat32(
    AudioObjectID object, const AudioObjectPropertyAddress& address, float& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getString(
    AudioObjectID object, const AudioObjectPropertyAddress& address, std::optional<std::string>& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getStreamFormat(
    AudioObjectID object, const AudioObjectPropertyAddress& address, AudioStreamBasicDescription& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

// Runs `change` on the world under the lock, then fires what it changed (without the lock).
template <class Change>
auto SimulatedAudioHardware::changeWorld(Change change)
{
    Notifications changes;
    // if constexpr picks the branch from what change returns, so void changes return nothing and
    // others pass their result through.
    if constexpr (std::is_void_v<std::invoke_result_t<Change, World&, Notifications&>>) {
        {
            std::lock_guard lock(mutex_);
            change(*world_, changes);
        }
        dispatch(std::move(changes));
    } else {
        // The lambda runs at once, so the lock is released before dispatch posts anything.
        auto result = [&] {
            std::lock_guard lock(mutex_);
            return change(*world_, changes);
        }();
        dispatch(std::move(changes));
        return result;
    }
}

OSStatus SimulatedAudioHardware::setUInt32(
    AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t value)
{
    // The lambda captures by reference; that is sound because changeWorld calls it before
    // returning.
    return changeWorld(
        [&](World& world, Notifications& changes) { return world.write(object, address, value, changes); });
}

OSStatus SimulatedAudioHardware::setFloat32(
    AudioObjectID object, const AudioObjectPropertyAddress& address, float value)
{
    return changeWorld(
        [&](World& world, Notifications& changes) { return world.write(object, address, value, changes); });
}

// --- Listeners

OSStatus SimulatedAudioHardware::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    Executor& executor, PropertyListener listener, PropertyListenerToken& token)
{
    // A no-error fault still registers the listener but marks it deaf, so the call succeeds and
    // the listener never fires. Without a fault, the property must exist. The world lock is
    // released before listenersMutex_ is taken, so the two are never held together here.
    bool deaf = false;
    {
        std::lock_guard lock(mutex_);
        if (auto status = world_->fault(Operation::AddPropertyListener, object, address)) {
            if (*status != kAudioHardwareNoError)
                return *status;
            deaf = true;
        } else if (auto found = world_->lookup(object, address); found.status != kAudioHardwareNoError) {
            return found.status;
        }
    }
    // An empty callback is checked only after faults and lookup, so a fault status takes
    // precedence over this error.
    if (!listener)
        return kAudioHardwareIllegalOperationError;
    auto record = std::make_shared<Listener>();
    record->object = object;
    record->address = address;
    record->executor = &executor;
    record->callback = std::move(listener);
    record->deaf = deaf;
    std::lock_guard lock(listenersMutex_);
    // Tokens are taken from a counter under listenersMutex_, so each registration gets a distinct,
    // increasing token.
    record->token = nextListenerToken_++;
    listeners_.push_back(record);
    token = record->token;
    return kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::removePropertyListener(PropertyListenerToken token)
{
    {
        std::lock_guard lock(mutex_);
        // Only the token is known, so the fault is matched by operation alone.
        if (auto status = world_->fault(Operation::RemovePropertyListener))
            return *status;
    }
    std::lock_guard lock(listenersMutex_);
    auto found = std::find_if(
        listeners_.begin(), listeners_.end(), [&](const auto& listener) { return listener->token == token; });
    if (found == listeners_.end())
        return kAudioHardwareBadObjectError;
    (*found)->active = false;
    listeners_.erase(found);
    return kAudioHardwareNoError;
}

// Calls may nest. Each notification raised inside is held until the outermost call returns and is
// then sent once per object and address pair, in the order first seen. For example, two volume
// writes on one element plus a default-device change inside one call produce two notifications,
// not three. Inner calls finish with an empty list.
void SimulatedAudioHardware::changeTogether(const std::function<void()>& changes)
{
    {
        std::lock_guard lock(listenersMutex_);
        ++togetherDepth_;
    }
    changes();
    Notifications held;
    {
        std::lock_guard lock(listenersMutex_);
        if (--togetherDepth_ == 0)
            held.swap(heldTogether_);
    }
    Notifications once;
    for (const auto& notification : held) {
        bool seen = std::any_of(once.begin(), once.end(), [&](const Notification& earlier) {
            return earlier.object == notification.object && earlier.address == notification.address;
        });
        if (!seen)
            once.push_back(notification);
    }
    dispatch(std::move(once));
}

// Empty lists return at once. While a group is open, notifications are appended to heldTogether_
// and sent later by changeTogether.
void SimulatedAudioHardware::dispatch(Notifications notifications)
{
    if (notifications.empty())
        return;
    {
        std::lock_guard lock(listenersMutex_);
        if (togetherDepth_ > 0) {
            heldTogether_.insert(heldTogether_.end(), notifications.begin(), notifications.end());
            return;
        }
    }
    // The order is copied under mutex_ and the lock is released before listenersMutex_ is taken.
    std::vector<AudioObjectPropertySelector> order;
    {
        std::lock_guard lock(mutex_);
        order = world_->notificationOrder;
    }
    // Unlisted selectors rank order.size(), so they sort after the listed ones, and stable_sort
    // keeps arrival order among equal ranks. With order {A, B}, arrivals C, B, A post as A, B, C.
    auto rank = [&](const Notification& notification) {
        auto found = std::find(order.begin(), order.end(), notification.address.selector);
        return found - order.begin();
    };
    std::stable_sort(notifications.begin(), notifications.end(),
        [&](const Notification& a, const Notification& b) { return rank(a) < rank(b); });

    // Held while posting, so a listener removed on another thread is never posted to after its
    // removal returned (its executor may be gone by then).
    std::lock_guard lock(listenersMutex_);
    for (const auto& notification : notifications) {
        // Matches are copied first, so the inner loop does not walk listeners_ itself. Deaf
        // listeners are skipped entirely.
        std::vector<std::shared_ptr<Listener>> matching;
        for (const auto& listener : listeners_)
            if (listener->object == notification.object && listener->address == notification.address && !listener->deaf)
                matching.push_back(listener);
        for (const auto& listener : matching) {
            if (!listener->active) // removed by an earlier listener that ran inline
                continue;
            // The closure checks active again when it runs, so a removal between posting and
            // running suppresses the callback.
            listener->executor->post([listener, notification] {
                if (listener->active)
                    listener->callback(notification.object, notification.address);
            });
        }
    }
}

// --- Taps and aggregate devices

OSStatus SimulatedAudioHardware::createProcessTap(const TapDescription& description, AudioObjectID& tapID)
{
    // Every outcome goes through record, and its result is returned. A faulted create is logged
    // against kAudioObjectUnknown.
    std::lock_guard lock(mutex_);
    World& world = *world_;
    if (auto status = world.fault(Operation::CreateProcessTap)) {
        if (*status == kAudioHardwareNoError)
            tapID = kAudioObjectUnknown;
        return world.record(AuditEntry::Kind::CreateProcessTap, kAudioObjectUnknown, 0, *status);
    }
    World::Tap tap;
    tap.description = description;
    // Without an override, the tap format is float32 at sampleRate with 1 channel for mono and 2
    // otherwise. The channel count is then clamped to between 1 and 8, even for an override.
    tap.format = world.tapFormat.value_or(AudioStreamBasicDescription::float32(sampleRate, description.isMono ? 1 : 2));
    tap.format.channelsPerFrame = std::clamp<std::uint32_t>(tap.format.channelsPerFrame, 1, 8);
    // The stream holds one cycle of interleaved zero samples: N frames per cycle at 2 channels
    // gives 2N floats.
    tap.stream.assign(std::size_t(framesPerCycle) * tap.format.channelsPerFrame, 0.0f);
    AudioObjectID id = world.allocateID();
    world.taps.emplace(id, std::move(tap));
    tapID = id;
    return world.record(AuditEntry::Kind::CreateProcessTap, id, 0, kAudioHardwareNoError);
}

OSStatus SimulatedAudioHardware::destroyProcessTap(AudioObjectID tap)
{
    std::lock_guard lock(mutex_);
    World& world = *world_;
    // A fault replaces the erase entirely. Otherwise, erasing an unknown tap removes nothing and
    // reports a bad-object error.
    auto status = world.fault(Operation::DestroyProcessTap, tap);
    if (!status)
        status = world.taps.erase(tap) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
    return world.record(AuditEntry::Kind::DestroyProcessTap, tap, 0, *status);
}

OSStatus SimulatedAudioHardware::createAggregateDevice(const AggregateDescription& description, AudioObjectID& deviceID)
{
    return changeWorld([&](World& world, Notifications& changes) {
        constexpr auto kind = AuditEntry::Kind::CreateAggregateDevice;
        if (auto faulted = world.fault(Operation::CreateAggregateDevice)) {
            if (*faulted == kAudioHardwareNoError)
                deviceID = kAudioObjectUnknown;
            return world.record(kind, kAudioObjectUnknown, 0, *faulted);
        }
        // An empty UID or one already used by any device is refused, and it is logged against
        // kAudioObjectUnknown.
        if (description.uid.empty() || world.deviceWithUID(description.uid))
            return world.record(kind, kAudioObjectUnknown, 0, kAudioHardwareIllegalOperationError);
        DeviceDescription device;
        device.uid = description.uid;
        device.name = description.name;
        device.outputStreams = 0;
        // Input streams start at one per tap. Each sub-device whose UID resolves then adds its own
        // stream counts, and unknown UIDs are skipped. Two taps plus a sub-device with 2 outputs
        // and 1 input give 2 outputs and 3 inputs.
        device.inputStreams = std::uint32_t(description.taps.size());
        device.transportType = kAudioDeviceTransportTypeAggregate;
        device.alive = world.newAggregateAlive;
        for (const auto& sub : description.subDevices) {
            if (const auto* member = world.deviceWithUID(sub.uid)) {
                device.outputStreams += member->description.outputStreams;
                device.inputStreams += member->description.inputStreams;
            }
        }
        // Output channels are copied only when the main sub-device UID resolves.
        if (const auto* main = world.deviceWithUID(description.mainSubDevice))
            device.outputChannels = main->description.outputChannels;
        deviceID = world.addDevice(std::move(device), changes);
        // The description is attached after addDevice, and that attachment is what marks the
        // device as an aggregate for destroyAggregateDevice and liveCounts.
        world.devices.at(deviceID).aggregate = description;
        return world.record(kind, deviceID, 0, kAudioHardwareNoError);
    });
}

OSStatus SimulatedAudioHardware::destroyAggregateDevice(AudioObjectID device)
{
    // Non-aggregate or unknown IDs are refused. A call from inside one of the device's own running
    // blocks is refused too, because stopAllOf would wait for that block on the thread that runs
    // it. The freed procs are destroyed after the lock is released and before notifications are
    // dispatched.
    Notifications changes;
    std::vector<std::unique_ptr<World::IOProc>> released;
    OSStatus status = kAudioHardwareNoError;
    {
        std::unique_lock lock(mutex_);
        World& world = *world_;
        if (auto faulted = world.fault(Operation::DestroyAggregateDevice, device))
            return world.record(AuditEntry::Kind::DestroyAggregateDevice, device, 0, *faulted);
        const auto* target = world.device(device);
        if (!target || !target->aggregate)
            return world.record(AuditEntry::Kind::DestroyAggregateDevice, device, 0, kAudioHardwareBadDeviceError);
        if (world.inFlightOnThisThread(world.procsOf(device)))
            return world.record(
                AuditEntry::Kind::DestroyAggregateDevice, device, 0, kAudioHardwareIllegalOperationError);
        // stopAllOf receives the lock and changed_, so mutex_ can be released while it waits.
        world.stopAllOf(lock, changed_, device);
        if (world.device(device)) // another thread may have removed it while we waited
            released = world.eraseDevice(device, changes);
        status = world.record(AuditEntry::Kind::DestroyAggregateDevice, device, 0, kAudioHardwareNoError);
    }
    released.clear();
    dispatch(std::move(changes));
    return status;
}

// --- IO procs

OSStatus SimulatedAudioHardware::createIOProc(
    AudioObjectID device, const IOQueue& queue, IOBlock block, AudioDeviceIOProcID& procID)
{
    // Checks run in this order: fault, then device exists, then block is non-empty. Proc IDs come
    // from nextProcID, and procs are held by unique_ptr, so the pointer runOneCycle keeps stays
    // valid while the map changes.
    std::lock_guard lock(mutex_);
    World& world = *world_;
    auto kind = AuditEntry::Kind::CreateIOProc;
    if (auto status = world.fault(Operation::CreateIOProc, device)) {
        if (*status == kAudioHardwareNoError)
            procID = 0;
        return world.record(kind, device, 0, *status);
    }
    if (!world.device(device))
        return world.record(kind, device, 0, kAudioHardwareBadDeviceError);
    if (!block)
        return world.record(kind, device, 0, kAudioHardwareIllegalOperationError);
    auto proc = std::make_unique<World::IOProc>();
    proc->id = world.nextProcID++;
    proc->device = device;
    proc->queue = queue;
    proc->block = std::move(block);
    procID = proc->id;
    world.procs.emplace(proc->id, std::move(proc));
    return world.record(kind, device, procID, kAudioHardwareNoError);
}

OSStatus SimulatedAudioHardware::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID)
{
    constexpr auto kind = AuditEntry::Kind::DestroyIOProc;
    Notifications changes;
    std::unique_ptr<World::IOProc> released;
    OSStatus status;
    {
        std::unique_lock lock(mutex_);
        World& world = *world_;
        World::IOProc* proc = nullptr;
        // refuseProcCall returns a status when the call is refused; otherwise it sets proc for the
        // rest of the call.
        if (auto refused = world.refuseProcCall(Operation::DestroyIOProc, kind, device, procID, proc))
            return *refused;
        // A proc destroying itself from its own block is refused, since stopProc would wait for
        // that same block.
        if (world.inFlightOnThisThread({ procID }))
            return world.record(kind, device, procID, kAudioHardwareIllegalOperationError);
        // stopProc may release the lock while waiting; the proc is looked up again afterwards
        // instead of relying on proc.
        world.stopProc(lock, changed_, device, procID, changes);
        if (auto found = world.procs.find(procID); found != world.procs.end()) {
            released = std::move(found->second);
            world.procs.erase(found);
        }
        status = world.record(kind, device, procID, kAudioHardwareNoError);
    }
    released.reset();
    dispatch(std::move(changes));
    return status;
}

OSStatus SimulatedAudioHardware::startDevice(AudioObjectID device, AudioDeviceIOProcID procID)
{
    // Runs inside changeWorld. The DeviceIsRunning notification is pushed only when isRunning was
    // false before this proc was marked running, so starting a second proc on a running device
    // adds nothing.
    return changeWorld([&](World& world, Notifications& changes) {
        constexpr auto kind = AuditEntry::Kind::StartDevice;
        World::IOProc* proc = nullptr;
        if (auto refused = world.refuseProcCall(Operation::StartDevice, kind, device, procID, proc))
            return *refused;
        if (!world.isRunning(device))
            changes.push_back({ device, globalAddress(kAudioDevicePropertyDeviceIsRunning) });
        proc->running = true;
        return world.record(kind, device, procID, kAudioHardwareNoError);
    });
}

// Unlike startDevice, this call holds a unique_lock, because stopProc may wait on changed_ for a
// block in flight.
OSStatus SimulatedAudioHardware::stopDevice(AudioObjectID device, AudioDeviceIOProcID procID)
{
    constexpr auto kind = AuditEntry::Kind::StopDevice;
    Notifications changes;
    OSStatus status;
    {
        std::unique_lock lock(mutex_);
        World& world = *world_;
        World::IOProc* proc = nullptr;
        if (auto refused = world.refuseProcCall(Operation::StopDevice, kind, device, procID, proc))
            return *refused;
        world.stopProc(lock, changed_, device, procID, changes);
        status = world.record(kind, device, procID, kAudioHardwareNoError);
    }
    dispatch(std::move(changes));
    return status;
}

// --- The world

AudioObjectID SimulatedAudioHardware::addDevice(DeviceDescription description)
{
    return changeWorld([&](World& world, Notifications& changes) { return world.addDevice(std::move(description), changes); });
}

void SimulatedAudioHardware::removeDevice(AudioObjectID device)
{
    Notifications changes;
    std::vector<std::unique_ptr<World::IOProc>> released;
    {
        std::unique_lock lock(mutex_);
        // An unknown device, or a call from inside one of its own blocks, is ignored silently
        // rather than reported.
        if (!world_->device(device) || world_->inFlightOnThisThread(world_->procsOf(device)))
            return;
        world_->stopAllOf(lock, changed_, device);
        // The device is checked again because the lock may have been released during stopAllOf.
        if (world_->device(device))
            released = world_->eraseDevice(device, changes);
    }
    released.clear();
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectID device)
{
    changeWorld([&](World& world, Notifications& changes) { world.setDefaultOutput(device, changes); });
}

void SimulatedAudioHardware::setVolume(AudioObjectID device, AudioObjectPropertyElement element, float value)
{
    changeWorld([&](World& world, Notifications& changes) { world.setVolume(device, element, value, changes); });
}

void SimulatedAudioHardware::setAliveValue(AudioObjectID device, std::uint32_t value)
{
    // Clearing aliveAt makes the fixed value take effect. No notification is sent for this change.
    std::lock_guard lock(mutex_);
    if (auto* target = world_->device(device)) {
        target->aliveAt.reset();
        target->aliveValue = value;
    }
}

void SimulatedAudioHardware::setNewAggregatesAlive(Alive alive)
{
    std::lock_guard lock(mutex_);
    world_->newAggregateAlive = alive;
}

void SimulatedAudioHardware::setTapFormat(std::optional<AudioStreamBasicDescription> format)
{
    std::lock_guard lock(mutex_);
    world_->tapFormat = format;
}

AudioObjectID SimulatedAudioHardware::addProcess(ProcessDescription description)
{
    return changeWorld([&](World& world, Notifications& changes) {
        // The initial flags from applySchedule go into a list that is thrown away, so a new
        // process announces only the process list change.
        AudioObjectID id = world.allocateID();
        auto& process = world.processes[id];
        process.description = std::move(description);
        Notifications initialFlags; // a new object's first values are no change
        world.applySchedule(id, process, initialFlags);
        changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList) });
        return id;
    });
}

void SimulatedAudioHardware::removeProcess(AudioObjectID process)
{
    changeWorld([&](World& world, Notifications& changes) {
        // Only an existing process produces a process list notification.
        if (world.processes.erase(process))
            changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList) });
    });
}

void SimulatedAudioHardware::setProcessRunning(AudioObjectID process, bool runningOutput, bool runningInput)
{
    changeWorld([&](World& world, Notifications& changes) {
        auto found = world.processes.find(process);
        if (found == world.processes.end())
            return;
        found->second.description.runningOutput = runningOutput;
        found->second.description.runningInput = runningInput;
        // Here the schedule's flag changes reach the caller's list, so turning running on or off
        // notifies listeners.
        world.applySchedule(process, found->second, changes);
    });
}

void SimulatedAudioHardware::setProcessSignal(AudioObjectID process, Signal signal)
{
    std::lock_guard lock(mutex_);
    // An unknown process is ignored, and no notification is sent.
    if (auto found = world_->processes.find(process); found != world_->processes.end())
        found->second.description.signal = signal;
}

void SimulatedAudioHardware::setNotificationOrder(std::vector<AudioObjectPropertySelector> selectors)
{
    std::lock_guard lock(mutex_);
    world_->notificationOrder = std::move(selectors);
}

void SimulatedAudioHardware::injectFault(Fault fault)
{
    std::lock_guard lock(mutex_);
    // Faults accumulate in arrival order; clearFaults is the only call here that empties them.
    world_->faults.push_back(fault);
}

void SimulatedAudioHardware::clearFaults()
{
    std::lock_guard lock(mutex_);
    world_->faults.clear();
}

// --- Inspection

std::vector<SimulatedAudioHardware::AuditEntry> SimulatedAudioHardware::audit() const
{
    std::lock_guard lock(mutex_);
    return world_->auditLog;
}

std::vector<std::string> SimulatedAudioHardware::auditTexts() const
{
    std::vector<std::string> texts;
    // audit() copies the log under the lock, so the formatting happens without it.
    for (const auto& entry : audit())
        texts.push_back(entry.text());
    return texts;
}

void SimulatedAudioHardware::clearAudit()
{
    std::lock_guard lock(mutex_);
    world_->auditLog.clear();
}

SimulatedAudioHardware::LiveCounts SimulatedAudioHardware::liveCounts() const
{
    // The two locks are taken one after the other, never together, so the listener count and world
    // counts are not one atomic snapshot.
    LiveCounts counts;
    {
        std::lock_guard lock(listenersMutex_);
        counts.listeners = int(listeners_.size());
    }
    std::lock_guard lock(mutex_);
    counts.taps = int(world_->taps.size());
    counts.aggregateDevices = int(std::count_if(world_->devices.begin(), world_->devices.end(),
        [](const auto& entry) { return entry.second.aggregate.has_value(); }));
    counts.ioProcs = int(world_->procs.size());
    counts.runningIOProcs = int(std::count_if(
        world_->procs.begin(), world_->procs.end(), [](const auto& entry) { return entry.second->running; }));
    return counts;
}

AudioObjectID SimulatedAudioHardware::defaultOutputDevice() const
{
    std::lock_guard lock(mutex_);
    return world_->defaultOutput;
}

AudioObjectID SimulatedAudioHardware::deviceWithUID(const std::string& uid) const
{
    std::lock_guard lock(mutex_);
    return world_->idOf(world_->deviceWithUID(uid));
}

std::optional<float> SimulatedAudioHardware::volume(AudioObjectID device, AudioObjectPropertyElement element) const
{
    std::lock_guard lock(mutex_);
    const auto* target = world_->device(device);
    // Elements above 2 fall outside the per-device volume array and report nothing.
    if (!target || element > 2 || !target->description.volume[element].present)
        return std::nullopt;
    return target->description.volume[element].value;
}

std::optional<TapDescription> SimulatedAudioHardware::tapDescription(AudioObjectID tap) const
{
    std::lock_guard lock(mutex_);
    auto found = world_->taps.find(tap);
    if (found == world_->taps.end())
        return std::nullopt;
    return found->second.description;
}

std::optional<AggregateDescription> SimulatedAudioHardware::aggregateDescription(AudioObjectID device) const
{
    std::lock_guard lock(mutex_);
    const auto* target = world_->device(device);
    if (!target)
        return std::nullopt;
    return target->aggregate;
}

bool SimulatedAudioHardware::isIOProcRunning(AudioDeviceIOProcID procID) const
{
    std::lock_guard lock(mutex_);
    auto found = world_->procs.find(procID);
    return found != world_->procs.end() && found->second->running;
}

bool SimulatedAudioHardware::isRunningOutput(AudioObjectID process) const
{
    std::lock_guard lock(mutex_);
    auto found = world_->processes.find(process);
    return found != world_->processes.end() && found->second.output;
}

bool SimulatedAudioHardware::isRunningInput(AudioObjectID process) const
{
    std::lock_guard lock(mutex_);
    auto found = world_->processes.find(process);
    return found != world_->processes.end() && found->second.input;
}

// --- Audio

void SimulatedAudioHardware::runCycles(int count)
{
    for (int i = 0; i < count; ++i)
        runOneCycle();
}

// cycleMutex_ stops runCycles and the realtime thread from running cycles at the same time.
// beginCycle names the procs for this cycle, and each one is checked again under the lock before
// it runs. inFlight and callingThread let stop calls wait and let self-destruction be detected.
// changed_ is notified after each block and after endCycle, which wakes stop waits and
// waitForCycles. Notifications are dispatched only after cycleMutex_ is released.
void SimulatedAudioHardware::runOneCycle()
{
    Notifications changes;
    {
        std::lock_guard cycle(cycleMutex_);
        std::vector<AudioDeviceIOProcID> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs = world_->beginCycle(changes);
        }
        for (auto id : jobs) {
            World::IOProc* proc = nullptr;
            {
                std::lock_guard lock(mutex_);
                auto found = world_->procs.find(id);
                // Stopped or destroyed since the cycle began.
                if (found == world_->procs.end() || !found->second->running)
                    continue;
                // The raw pointer stays valid until inFlight is decremented, because destruction
                // paths wait for in-flight blocks.
                proc = found->second.get();
                world_->prepareBuffers(*proc);
                ++proc->inFlight;
                proc->callingThread = std::this_thread::get_id();
            }
            // No lock held: the block may take its time, and stopDevice waits for it meanwhile.
            // The proc cannot be destroyed while it is in flight.
            setIOCycleTime(clock_.now());
            proc->block(std::span<const AudioBuffer>(proc->inputs), std::span<AudioBuffer>(proc->outputs));
            {
                std::lock_guard lock(mutex_);
                world_->landOutput(*proc);
                --proc->inFlight;
                proc->callingThread = {};
            }
            changed_.notify_all();
        }
        {
            std::lock_guard lock(mutex_);
            world_->endCycle();
        }
        changed_.notify_all();
    }
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::startRealtime()
{
    // Calling this while the thread runs does nothing. realtimeStop_ is reset before the thread
    // starts, so a restart after stopRealtime loops again.
    std::lock_guard lock(realtimeMutex_);
    if (realtimeThread_.joinable())
        return;
    realtimeStop_ = false;
    realtimeThread_ = std::thread([this] { realtimeLoop(); });
}

void SimulatedAudioHardware::stopRealtime()
{
    // The thread is moved out under the lock and joined without it, because the loop must take
    // realtimeMutex_ to see the stop flag. The notify cuts short the loop's wait.
    std::thread thread;
    {
        std::lock_guard lock(realtimeMutex_);
        if (!realtimeThread_.joinable())
            return;
        realtimeStop_ = true;
        thread = std::move(realtimeThread_);
    }
    realtimeWake_.notify_all();
    thread.join();
}

bool SimulatedAudioHardware::isRealtime() const
{
    std::lock_guard lock(realtimeMutex_);
    return realtimeThread_.joinable();
}

void SimulatedAudioHardware::realtimeLoop()
{
    pthread_setname_np(pthread_self(), "tw-sim-audio");
    // Deadlines advance by cycleDuration from a fixed start rather than from each wake, so a short
    // delay is made up by running the cycles back to back.
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(realtimeMutex_);
    while (!realtimeStop_) {
        lock.unlock();
        runOneCycle();
        lock.lock();
        next += cycleDuration;
        auto now = std::chrono::steady_clock::now();
        // Falling more than ten cycles behind resets the schedule to now: after a 50-cycle stall,
        // the loop runs one cycle at once and then resumes normal spacing instead of a burst of
        // 50.
        if (next + 10 * cycleDuration < now) // fell far behind (a debugger, a loaded machine): catch up no further
            next = now;
        // The predicate returns at once when stopRealtime has set the flag, even before the
        // deadline.
        realtimeWake_.wait_until(lock, next, [this] { return realtimeStop_; });
    }
}

std::uint64_t SimulatedAudioHardware::cycleCount() const
{
    std::lock_guard lock(mutex_);
    return world_->cycles;
}

// count is an absolute total since construction, not a number of further cycles. Returns false if
// the timeout passes first.
bool SimulatedAudioHardware::waitForCycles(std::uint64_t count, Duration timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return world_->cycles >= count; });
}

float SimulatedAudioHardware::peak(AudioObjectID device, AudioObjectID source, int cycles) const
{
    std::lock_guard lock(mutex_);
    const auto* target = world_->device(device);
    if (!target)
        return 0;
    auto found = target->played.find(source);
    return found == target->played.end() ? 0.0f : found->second.peaks.highest(world_->cycles, cycles);
}

float SimulatedAudioHardware::peakOfProcess(AudioObjectID process, AudioObjectID device, int cycles) const
{
    std::lock_guard lock(mutex_);
    const World& world = *world_;
    auto target = world.devices.find(device);
    if (target == world.devices.end())
        return 0;
    float highest = 0;
    // A track counts for the process if its source is the process itself, or if its source is an
    // aggregate whose listed tap UIDs match a tap's UUID string and that tap's tapped processes
    // include the process. The result is the highest peak among such tracks.
    for (const auto& [source, track] : target->second.played) {
        bool carries = source == process;
        if (auto aggregate = world.devices.find(source);
            aggregate != world.devices.end() && aggregate->second.aggregate) {
            for (const auto& listed : aggregate->second.aggregate->taps) {
                for (const auto& [tapID, tap] : world.taps) {
                    if (tap.description.uuid.string() != listed.uid)
                        continue;
                    auto tapped = world.tappedProcesses(tap.description);
                    carries = carries || std::find(tapped.begin(), tapped.end(), process) != tapped.end();
                }
            }
        }
        if (carries)
            highest = std::max(highest, track.peaks.highest(world.cycles, cycles));
    }
    return highest;
}

float SimulatedAudioHardware::peakInTap(AudioObjectID tap, AudioObjectID process, int cycles) const
{
    std::lock_guard lock(mutex_);
    // Reports 0 for an unknown tap or a process the tap has no peaks for.
    auto found = world_->taps.find(tap);
    if (found == world_->taps.end())
        return 0;
    auto peaks = found->second.processPeaks.find(process);
    return peaks == found->second.processPeaks.end() ? 0.0f : peaks->second.highest(world_->cycles, cycles);
}

std::vector<float> SimulatedAudioHardware::lastBlock(AudioObjectID device, AudioObjectID source) const
{
    std::lock_guard lock(mutex_);
    const auto* target = world_->device(device);
    if (!target)
        return {};
    auto found = target->played.find(source);
    // Returns a copy of the last samples recorded for this source, and an empty vector when the
    // device or source is unknown.
    return found == target->played.end() ? std::vector<float> {} : found->second.last;
}

} // namespace tw
