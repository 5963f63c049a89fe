/*
 * Holds the simulated audio system's state and does its work while the hardware's lock is held.
 * That state is the maps of devices, streams, processes, taps and IO procs, plus the fault list
 * and the audit log. Lookups answer every property read. Writes and world changes append
 * Notifications for the caller to fire later instead of calling listeners. A cycle runs in three
 * steps. beginCycle applies schedules, renders process blocks, mixes taps and plays direct output,
 * then returns the procs whose blocks should run. prepareBuffers and landOutput frame each block's
 * buffers and play what it wrote. endCycle advances the cycle count and commits the peaks and last
 * blocks.
 */
#include "Platform/simulated/SimulatedAudioWorld.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw {

namespace {
    constexpr std::uint32_t frames = SimulatedAudioHardware::framesPerCycle;

    // The object IDs of a map keyed by them, in ID (creation) order.
    template <class Map>
    std::vector<AudioObjectID> keysOf(const Map& objects)
    {
        std::vector<AudioObjectID> ids;
        for (const auto& entry : objects)
            ids.push_back(entry.first);
        return ids;
    }

    // The largest absolute sample. An empty or all-zero block gives 0, which is what silent tracks
    // record.
    float peakOf(const std::vector<float>& samples)
    {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        return peak;
    }

    // Adds interleaved two-channel audio into `target`, interleaved in `channels`; into one
    // channel as left and right times `monoGain` each (a mono tap takes their mean, a one-channel
    // device plays them as the sound server folds them).
    void mixStereoInto(std::vector<float>& target, std::uint32_t channels, const std::vector<float>& stereo,
        float monoGain)
    {
        // `stereo` must hold 2 × frames samples and `target` must hold frames × channels. Channels
        // past the second are left untouched. Example: one channel, monoGain 0.5, left 0.4 and
        // right 0.2 add 0.3, their mean.
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            float left = stereo[2 * frame];
            float right = stereo[2 * frame + 1];
            if (channels == 1) {
                target[frame] += (left + right) * monoGain;
            } else {
                target[frame * channels] += left;
                target[frame * channels + 1] += right;
            }
        }
    }

    // Buffers with no data or no channels contribute nothing. Only the channels both sides have
    // are mixed. The frame count comes from the byte size at 4 bytes per sample: two channels and
    // 4096 bytes give 512 frames. A buffer whose block reported fewer bytes adds only those
    // frames.
    void mixChannelsInto(std::vector<float>& target, std::uint32_t targetChannels, const AudioBuffer& buffer)
    {
        if (buffer.data == nullptr || buffer.numberChannels == 0)
            return;
        auto shared = std::min(targetChannels, buffer.numberChannels);
        auto available = buffer.dataByteSize / (4 * buffer.numberChannels);
        for (std::uint32_t frame = 0; frame < std::min(frames, available); ++frame)
            for (std::uint32_t channel = 0; channel < shared; ++channel)
                target[frame * targetChannels + channel] += buffer.data[frame * buffer.numberChannels + channel];
    }
}

// Sizes follow the property's data layout. Each ID counts 4 bytes, so three devices give 12.
// Scalars count 4 bytes. A string counts 8 bytes whatever its length. A stream description counts
// 40 bytes.
std::uint32_t SimulatedAudioHardware::World::dataSizeOf(const Value& value)
{
    struct {
        std::uint32_t operator()(const std::vector<AudioObjectID>& ids) const { return std::uint32_t(4 * ids.size()); }
        std::uint32_t operator()(std::uint32_t) const { return 4; }
        std::uint32_t operator()(std::int32_t) const { return 4; }
        std::uint32_t operator()(float) const { return 4; }
        std::uint32_t operator()(const std::optional<std::string>&) const { return 8; }
        std::uint32_t operator()(const AudioStreamBasicDescription&) const { return 40; }
    } size;
    return std::visit(size, value);
}

// Faults are tried in injection order and the first match wins. A fault bound to an object or
// address never matches a call that names none. A counted fault is decremented on each hit and
// erased when it reaches 0: times 2 hits two calls and then disappears. A fault with -1 is never
// decremented.
std::optional<OSStatus> SimulatedAudioHardware::World::fault(
    Operation operation, std::optional<AudioObjectID> object, std::optional<Address> address)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->operation != operation || it->times == 0)
            continue;
        if (it->object && (!object || *it->object != *object))
            continue;
        if (it->address && (!address || *it->address != *address))
            continue;
        OSStatus status = it->status;
        if (it->times > 0 && --it->times == 0)
            faults.erase(it);
        return status;
    }
    return std::nullopt;
}

// Returns the status it logged, so a refusal can be recorded and returned in one statement.
OSStatus SimulatedAudioHardware::World::record(
    Kind kind, AudioObjectID object, AudioDeviceIOProcID proc, OSStatus status)
{
    auditLog.push_back({ kind, object, proc, status });
    return status;
}

// Returns null when no device has this ID.
auto SimulatedAudioHardware::World::device(AudioObjectID id) -> Device*
{
    auto found = devices.find(id);
    return found == devices.end() ? nullptr : &found->second;
}

// With shared UIDs, the device met first in ID order wins.
auto SimulatedAudioHardware::World::deviceWithUID(const std::string& uid) -> Device*
{
    for (auto& [id, device] : devices)
        if (device.description.uid == uid)
            return &device;
    return nullptr;
}

// Finds the ID by comparing addresses. Gives kAudioObjectUnknown for a pointer that is not one of
// the stored devices.
AudioObjectID SimulatedAudioHardware::World::idOf(const Device* device) const
{
    for (const auto& [id, candidate] : devices)
        if (&candidate == device)
            return id;
    return kAudioObjectUnknown;
}

// A pending After delay overrides the stored value once the clock reaches it. Until then the
// stored value, 0, is reported.
std::uint32_t SimulatedAudioHardware::World::aliveValue(const Device& device) const
{
    if (device.aliveAt && clock.now() >= *device.aliveAt)
        return 1;
    return device.aliveValue;
}

// Clearing aliveAt first means Now or Never also cancels an earlier pending delay. For After at
// clock time t with a 2 s delay, the device reads 1 from t + 2 s.
void SimulatedAudioHardware::World::applyAlive(Device& device, const Alive& alive)
{
    device.aliveAt.reset();
    switch (alive.kind) {
    case Alive::Kind::Now:
        device.aliveValue = 1;
        break;
    case Alive::Kind::After:
        device.aliveValue = 0;
        device.aliveAt = clock.now() + alive.delay;
        break;
    case Alive::Kind::Never:
        device.aliveValue = 0;
        break;
    }
}

// A device counts as running while any of its procs is started.
bool SimulatedAudioHardware::World::isRunning(AudioObjectID deviceID) const
{
    return std::any_of(procs.begin(), procs.end(),
        [&](const auto& entry) { return entry.second->device == deviceID && entry.second->running; });
}

// Each stream is recorded against its owning device. lookup uses this to recognise stream objects,
// and eraseDevice uses it to drop them.
AudioObjectID SimulatedAudioHardware::World::addDevice(DeviceDescription description, Notifications& changes)
{
    AudioObjectID id = allocateID();
    Device device;
    for (std::uint32_t i = 0; i < description.outputStreams; ++i)
        streams[device.outputStreamIDs.emplace_back(allocateID())] = id;
    for (std::uint32_t i = 0; i < description.inputStreams; ++i)
        streams[device.inputStreamIDs.emplace_back(allocateID())] = id;
    // This must come before the move below, because it reads description.alive.
    applyAlive(device, description.alive);
    device.description = std::move(description);
    devices.emplace(id, std::move(device));
    changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices) });
    return id;
}

// The device's procs are moved out and returned rather than destroyed here. If the device was the
// default output, the new default is the lowest-ID remaining non-aggregate device with output
// streams, or kAudioObjectUnknown if there is none. The default-output notification then follows
// the device-list one.
auto SimulatedAudioHardware::World::eraseDevice(AudioObjectID id, Notifications& changes)
    -> std::vector<std::unique_ptr<IOProc>>
{
    std::vector<std::unique_ptr<IOProc>> released;
    for (auto it = procs.begin(); it != procs.end();) {
        if (it->second->device == id) {
            released.push_back(std::move(it->second));
            it = procs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = streams.begin(); it != streams.end();)
        it = it->second == id ? streams.erase(it) : std::next(it);
    devices.erase(id);
    changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices) });
    if (defaultOutput == id) {
        defaultOutput = kAudioObjectUnknown;
        for (const auto& [candidate, device] : devices) {
            if (!device.aggregate && device.description.outputStreams > 0) {
                defaultOutput = candidate;
                break;
            }
        }
        changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice) });
    }
    return released;
}

// Only flags whose value actually changes are notified.
void SimulatedAudioHardware::World::updateProcessFlags(
    AudioObjectID id, Process& process, bool output, bool input, Notifications& changes)
{
    if (process.output != output) {
        process.output = output;
        changes.push_back({ id, globalAddress(kAudioProcessPropertyIsRunningOutput) });
    }
    if (process.input != input) {
        process.input = input;
        changes.push_back({ id, globalAddress(kAudioProcessPropertyIsRunningInput) });
    }
}

// The number of samples played, converted to Duration ticks. Multiplying before dividing keeps
// precision. After 100 cycles that is 51200 samples, about 1.0667 s. Integer division truncates
// the remainder.
Duration SimulatedAudioHardware::World::sampleTime() const
{
    return Duration(std::int64_t(cycles * frames) * Duration::period::den / std::int64_t(sampleRate));
}

// A zero or negative period is never on. The % of a negative Duration is negative, so the phase is
// shifted into [0, period). Example: period 10 s, on 3 s, start 5 s. At 2 s the phase is -3 s,
// shifted to 7 s, so it is off. At 6 s the phase is 1 s, so it is on.
bool SimulatedAudioHardware::World::scheduleIsOn(const Schedule& schedule, Duration time)
{
    if (schedule.period <= Duration::zero())
        return false;
    auto phase = (time - schedule.start) % schedule.period;
    if (phase < Duration::zero())
        phase += schedule.period;
    return phase < schedule.on;
}

// Called every cycle, so listeners fire at the cycle that crosses an edge. With no schedule, the
// flags follow the description.
void SimulatedAudioHardware::World::applySchedule(AudioObjectID id, Process& process, Notifications& changes)
{
    bool on = !process.description.schedule || scheduleIsOn(*process.description.schedule, sampleTime());
    updateProcessFlags(id, process, on && process.description.runningOutput, on && process.description.runningInput, changes);
}

// A process is tapped when being listed differs from isExclusive. With processes 5, 6 and 7 and
// list {6}, a plain tap takes {6} and an exclusive tap takes {5, 7}. Listed IDs that are not
// processes are ignored.
std::vector<AudioObjectID> SimulatedAudioHardware::World::tappedProcesses(const TapDescription& description) const
{
    std::vector<AudioObjectID> tapped;
    const auto& listed = description.processes;
    for (const auto& [id, process] : processes) {
        bool isListed = std::find(listed.begin(), listed.end(), id) != listed.end();
        if (isListed != description.isExclusive)
            tapped.push_back(id);
    }
    return tapped;
}

// Taps are matched by the string form of their uuid, the same value kAudioTapPropertyUID reports.
auto SimulatedAudioHardware::World::tapWithUID(const std::string& uid) -> Tap*
{
    for (auto& [id, tap] : taps)
        if (tap.description.uuid.string() == uid)
            return &tap;
    return nullptr;
}

// Returns a status, a value and whether the property is settable. The default output is the only
// settable system property. Only volume elements on a device use an element other than main. A
// stream is a known object with no properties, so it gives missing() instead of
// kAudioHardwareBadObjectError.
auto SimulatedAudioHardware::World::lookup(AudioObjectID object, const Address& address) const -> Lookup
{
    bool mainElement = address.element == kAudioObjectPropertyElementMain;
    if (object == kAudioObjectSystemObject) {
        if (!mainElement)
            return missing();
        switch (address.selector) {
        case kAudioHardwarePropertyDevices:
            return { kAudioHardwareNoError, keysOf(devices) };
        case kAudioHardwarePropertyDefaultOutputDevice:
            return { kAudioHardwareNoError, std::uint32_t(defaultOutput), true };
        case kAudioHardwarePropertyProcessObjectList:
            return { kAudioHardwareNoError, keysOf(processes) };
        case kAudioObjectPropertyName:
            return { kAudioHardwareNoError, std::optional<std::string>("Simulated Audio") };
        }
        return missing();
    }
    if (auto found = devices.find(object); found != devices.end())
        return lookupDevice(object, found->second, address);
    if (auto found = processes.find(object); found != processes.end()) {
        const Process& process = found->second;
        if (!mainElement)
            return missing();
        switch (address.selector) {
        case kAudioProcessPropertyBundleID:
            return { kAudioHardwareNoError, std::optional<std::string>(process.description.bundleID) };
        case kAudioProcessPropertyPID:
            return { kAudioHardwareNoError, process.description.pid };
        case kAudioProcessPropertyIsRunningOutput:
            return { kAudioHardwareNoError, std::uint32_t(process.output ? 1 : 0) };
        case kAudioProcessPropertyIsRunningInput:
            return { kAudioHardwareNoError, std::uint32_t(process.input ? 1 : 0) };
        case kAudioProcessPropertyMediaRole:
            // The role is returned as a present string even when it is empty.
            return { kAudioHardwareNoError, std::optional<std::string>(process.description.mediaRole) };
        }
        return missing();
    }
    if (auto found = taps.find(object); found != taps.end()) {
        const Tap& tap = found->second;
        if (!mainElement)
            return missing();
        switch (address.selector) {
        case kAudioTapPropertyUID:
            return { kAudioHardwareNoError, std::optional<std::string>(tap.description.uuid.string()) };
        case kAudioTapPropertyFormat:
            return { kAudioHardwareNoError, tap.format };
        case kAudioObjectPropertyName:
            return { kAudioHardwareNoError, std::optional<std::string>(tap.description.name) };
        }
        return missing();
    }
    if (streams.count(object))
        return missing();
    return { kAudioHardwareBadObjectError, {}, false };
}

auto SimulatedAudioHardware::World::lookupDevice(AudioObjectID id, const Device& device, const Address& address) const
    -> Lookup
{
    // Volume exists only in output scope, for elements 0 to 2 that are present. Whether it is
    // settable comes from the element.
    if (address.selector == kAudioDevicePropertyVolumeScalar) {
        if (address.scope != kAudioObjectPropertyScopeOutput || address.element > 2)
            return missing();
        const auto& element = device.description.volume[address.element];
        if (!element.present)
            return missing();
        return { kAudioHardwareNoError, element.value, element.settable };
    }
    if (address.element != kAudioObjectPropertyElementMain)
        return missing();
    switch (address.selector) {
    case kAudioDevicePropertyDeviceUID:
        return { kAudioHardwareNoError, std::optional<std::string>(device.description.uid) };
    case kAudioObjectPropertyName:
        return { kAudioHardwareNoError, std::optional<std::string>(device.description.name) };
    // Output scope lists output streams and input scope lists input streams. Any other scope lists
    // both, outputs first.
    case kAudioDevicePropertyStreams: {
        std::vector<AudioObjectID> ids;
        if (address.scope != kAudioObjectPropertyScopeInput)
            ids.insert(ids.end(), device.outputStreamIDs.begin(), device.outputStreamIDs.end());
        if (address.scope != kAudioObjectPropertyScopeOutput)
            ids.insert(ids.end(), device.inputStreamIDs.begin(), device.inputStreamIDs.end());
        return { kAudioHardwareNoError, ids };
    }
    // Both values below are computed on each read: alive from the clock, running from the procs.
    case kAudioDevicePropertyDeviceIsAlive:
        return { kAudioHardwareNoError, aliveValue(device) };
    case kAudioDevicePropertyDeviceIsRunning:
        return { kAudioHardwareNoError, std::uint32_t(isRunning(id) ? 1 : 0) };
    case kAudioDevicePropertyTransportType:
        return { kAudioHardwareNoError, device.description.transportType };
    }
    return missing();
}

// Checks run in this order: fault, lookup, settable, then the value type by variant index. A float
// written to the default output (a uint32) gives kAudioHardwareBadPropertySizeError. Only the
// default output and volume elements are ever settable, so the two branches cover every write that
// gets this far.
OSStatus SimulatedAudioHardware::World::write(
    AudioObjectID object, const Address& address, const Value& value, Notifications& changes)
{
    if (auto status = fault(Operation::SetPropertyData, object, address))
        return *status;
    auto found = lookup(object, address);
    if (found.status != kAudioHardwareNoError)
        return found.status;
    if (!found.settable)
        return kAudioHardwareIllegalOperationError;
    if (found.value.index() != value.index())
        return kAudioHardwareBadPropertySizeError;
    if (address.selector == kAudioHardwarePropertyDefaultOutputDevice) {
        auto requested = std::get<std::uint32_t>(value);
        const Device* target = device(requested);
        if (!target || target->description.outputStreams == 0)
            return kAudioHardwareBadDeviceError;
        setDefaultOutput(requested, changes);
    } else if (address.selector == kAudioDevicePropertyVolumeScalar) {
        setVolume(object, address.element, std::get<float>(value), changes);
    }
    return kAudioHardwareNoError;
}

// Does not validate the ID, and fires nothing when the value is unchanged.
void SimulatedAudioHardware::World::setDefaultOutput(AudioObjectID id, Notifications& changes)
{
    if (defaultOutput == id)
        return;
    defaultOutput = id;
    changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice) });
}

// Unknown devices, elements above 2 and absent elements are ignored. NaN becomes 1 because
// std::clamp would pass it through. Otherwise 1.7 becomes 1 and -0.2 becomes 0.
void SimulatedAudioHardware::World::setVolume(
    AudioObjectID id, AudioObjectPropertyElement element, float value, Notifications& changes)
{
    Device* target = device(id);
    if (!target || element > 2 || !target->description.volume[element].present)
        return;
    value = std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f);
    auto& stored = target->description.volume[element].value;
    if (stored == value)
        return;
    stored = value;
    changes.push_back({ id, { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element } });
}

// Returns the already-audited status when the call is refused. Otherwise it returns nullopt and
// sets `proc`. Faults match on the device only. A proc that belongs to another device counts as an
// illegal operation.
std::optional<OSStatus> SimulatedAudioHardware::World::refuseProcCall(
    Operation operation, Kind kind, AudioObjectID deviceID, AudioDeviceIOProcID procID, IOProc*& proc)
{
    if (auto status = fault(operation, deviceID))
        return record(kind, deviceID, procID, *status);
    if (!device(deviceID))
        return record(kind, deviceID, procID, kAudioHardwareBadDeviceError);
    auto found = procs.find(procID);
    if (found == procs.end() || found->second->device != deviceID)
        return record(kind, deviceID, procID, kAudioHardwareIllegalOperationError);
    proc = found->second.get();
    return std::nullopt;
}

// The device's running property fires only when this stop takes the device from running to idle.
// Stopping one of two started procs fires nothing.
void SimulatedAudioHardware::World::stopProc(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
    AudioObjectID deviceID, AudioDeviceIOProcID procID, Notifications& changes)
{
    bool wasRunning = isRunning(deviceID);
    stopAndWait(lock, changed, { procID });
    if (wasRunning && !isRunning(deviceID))
        changes.push_back({ deviceID, globalAddress(kAudioDevicePropertyDeviceIsRunning) });
}

// Clearing running first keeps beginCycle from scheduling these procs again. The wait releases the
// lock. It ends when each proc is gone, idle, or in flight on this very thread, so a block can
// stop its own proc without deadlocking.
void SimulatedAudioHardware::World::stopAndWait(
    std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::vector<AudioDeviceIOProcID>& ids)
{
    for (auto id : ids)
        if (auto found = procs.find(id); found != procs.end())
            found->second->running = false;
    auto self = std::this_thread::get_id();
    changed.wait(lock, [&] {
        return std::all_of(ids.begin(), ids.end(), [&](AudioDeviceIOProcID id) {
            auto found = procs.find(id);
            return found == procs.end() || found->second->inFlight == 0 || found->second->callingThread == self;
        });
    });
}

// Other threads may create or start procs on the device while the lock is released. The loop
// therefore repeats until the set of procs is the same as before the wait and none of them runs.
void SimulatedAudioHardware::World::stopAllOf(
    std::unique_lock<std::mutex>& lock, std::condition_variable& changed, AudioObjectID deviceID)
{
    for (auto ids = procsOf(deviceID);;) {
        stopAndWait(lock, changed, ids);
        auto now = procsOf(deviceID);
        bool settled
            = now == ids && std::none_of(now.begin(), now.end(), [&](auto id) { return procs.at(id)->running; });
        if (settled)
            return;
        ids = std::move(now);
    }
}

// True when the caller is inside a block of one of these procs.
bool SimulatedAudioHardware::World::inFlightOnThisThread(const std::vector<AudioDeviceIOProcID>& ids) const
{
    auto self = std::this_thread::get_id();
    return std::any_of(ids.begin(), ids.end(), [&](AudioDeviceIOProcID id) {
        auto found = procs.find(id);
        return found != procs.end() && found->second->inFlight > 0 && found->second->callingThread == self;
    });
}

std::vector<AudioDeviceIOProcID> SimulatedAudioHardware::World::procsOf(AudioObjectID deviceID) const
{
    std::vector<AudioDeviceIOProcID> ids;
    for (const auto& [id, proc] : procs)
        if (proc->device == deviceID)
            ids.push_back(id);
    return ids;
}

// The order matters. Schedules set the flags before rendering. Taps read the rendered blocks.
// mixTaps sets tap.read, which mutedOnDevice needs. Tracks are cleared before anything plays. A
// started proc on a device that is not alive is not run.
std::vector<AudioDeviceIOProcID> SimulatedAudioHardware::World::beginCycle(Notifications& changes)
{
    for (auto& [id, process] : processes)
        applySchedule(id, process, changes);
    renderProcesses();
    mixTaps();
    for (auto& [id, device] : devices)
        for (auto& [source, track] : device.played) {
            std::fill(track.current.begin(), track.current.end(), 0.0f);
            track.active = false;
        }
    playDirect();
    std::vector<AudioDeviceIOProcID> jobs;
    for (const auto& [id, proc] : procs) {
        const Device* owner = device(proc->device);
        if (proc->running && owner && aliveValue(*owner) == 1)
            jobs.push_back(id);
    }
    return jobs;
}

// Phase stays in [0, 1) across cycles, so a sine continues without a jump. At 1000 Hz the step is
// 1/48, one period every 48 frames. A process that is not playing gets a zeroed block and keeps
// its phase.
void SimulatedAudioHardware::World::renderProcesses()
{
    for (auto& [id, process] : processes) {
        process.playing = process.output;
        if (!process.playing) {
            std::fill(process.block.begin(), process.block.end(), 0.0f);
            continue;
        }
        const Signal& signal = process.description.signal;
        double step = double(signal.frequency) / sampleRate;
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            float sample = signal.amplitude;
            if (signal.shape == Signal::Shape::Sine) {
                sample = float(signal.amplitude * std::sin(2.0 * std::numbers::pi * process.phase));
                process.phase += step;
                process.phase -= std::floor(process.phase);
            }
            process.block[2 * frame] = sample;
            process.block[2 * frame + 1] = sample;
        }
    }
}

// A tap is read when some alive aggregate with a started proc lists its UID.
bool SimulatedAudioHardware::World::tapIsRead(const Tap& tap) const
{
    auto uid = tap.description.uuid.string();
    for (const auto& [id, device] : devices) {
        if (!device.aggregate || aliveValue(device) != 1 || !isRunning(id))
            continue;
        for (const auto& listed : device.aggregate->taps)
            if (listed.uid == uid)
                return true;
    }
    return false;
}

// Peaks are stored under cycles + 1, the number endCycle will give this cycle. The 0.5 gain makes
// a mono tap the mean of left and right, while a stereo tap passes them through. Two processes at
// constant 0.3 give 0.6 in either format.
void SimulatedAudioHardware::World::mixTaps()
{
    std::uint64_t cycle = cycles + 1;
    for (auto& [id, tap] : taps) {
        std::fill(tap.stream.begin(), tap.stream.end(), 0.0f);
        tap.read = tapIsRead(tap);
        if (!tap.read)
            continue;
        auto channels = tap.format.channelsPerFrame;
        for (auto processID : tappedProcesses(tap.description)) {
            const Process& process = processes.at(processID);
            tap.processPeaks[processID].put(cycle, process.playing ? peakOf(process.block) : 0.0f);
            if (process.playing)
                mixStereoInto(tap.stream, channels, process.block, 0.5f);
        }
    }
}

// Muted always silences. MutedWhenTapped silences only while the tap was read this cycle. One
// silencing tap is enough.
bool SimulatedAudioHardware::World::mutedOnDevice(AudioObjectID processID) const
{
    for (const auto& [id, tap] : taps) {
        auto behavior = tap.description.muteBehavior;
        bool silences = behavior == TapDescription::MuteBehavior::Muted
            || (behavior == TapDescription::MuteBehavior::MutedWhenTapped && tap.read);
        if (!silences)
            continue;
        auto tapped = tappedProcesses(tap.description);
        if (std::find(tapped.begin(), tapped.end(), processID) != tapped.end())
            return true;
    }
    return false;
}

// A process with a named UID that matches no device plays nowhere; it does not fall back to the
// default output. Each process is played under its own ID as the source.
void SimulatedAudioHardware::World::playDirect()
{
    for (auto& [id, process] : processes) {
        if (!process.playing || mutedOnDevice(id))
            continue;
        Device* target = process.description.outputDeviceUID.empty() ? device(defaultOutput)
                                                              : deviceWithUID(process.description.outputDeviceUID);
        if (!target)
            continue;
        play(*target, id, [&](std::vector<float>& into, std::uint32_t channels) {
            mixStereoInto(into, channels, process.block, monoFoldGain);
        });
    }
}

// An aggregate gets one input per listed tap, copied from the tap's stream with the tap's channel
// count. A tap that no longer exists gives two silent channels. An ordinary device gets one silent
// two-channel input per input stream. Outputs are zero-filled, one per output stream, with at
// least one channel. The pointers stay valid until this runs again for the proc.
void SimulatedAudioHardware::World::prepareBuffers(IOProc& proc)
{
    const Device& owner = *device(proc.device);
    std::vector<std::pair<const float*, std::uint32_t>> inputs; // data (null: silence), channels
    if (owner.aggregate) {
        for (const auto& listed : owner.aggregate->taps) {
            const Tap* tap = tapWithUID(listed.uid);
            inputs.emplace_back(tap ? tap->stream.data() : nullptr, tap ? tap->format.channelsPerFrame : 2);
        }
    } else {
        inputs.assign(owner.description.inputStreams, { nullptr, 2 });
    }
    std::uint32_t outputStreams = owner.description.outputStreams;
    std::uint32_t outputChannels = std::max<std::uint32_t>(1, owner.description.outputChannels);

    proc.inputData.resize(inputs.size());
    proc.inputs.resize(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto [source, channels] = inputs[i];
        auto& data = proc.inputData[i];
        data.resize(std::size_t(frames) * channels);
        if (source)
            std::copy(source, source + data.size(), data.begin());
        else
            std::fill(data.begin(), data.end(), 0.0f);
        proc.inputs[i] = { channels, std::uint32_t(4 * data.size()), data.data() };
    }
    proc.outputData.resize(outputStreams);
    proc.outputs.resize(outputStreams);
    for (std::uint32_t i = 0; i < outputStreams; ++i) {
        auto& data = proc.outputData[i];
        data.assign(std::size_t(frames) * outputChannels, 0.0f);
        proc.outputs[i] = { outputChannels, std::uint32_t(4 * data.size()), data.data() };
    }
}

// Only the first output buffer is played. It goes to the aggregate's main sub-device, or to the
// device itself for an ordinary device, under the proc's device as source. Several procs of one
// device therefore share a track. If the owner or the sub-device is gone, nothing plays.
void SimulatedAudioHardware::World::landOutput(const IOProc& proc)
{
    const Device* owner = device(proc.device);
    if (!owner || proc.outputs.empty())
        return;
    Device* target = owner->aggregate ? deviceWithUID(owner->aggregate->mainSubDevice) : device(proc.device);
    if (!target)
        return;
    const AudioBuffer& written = proc.outputs.front();
    play(*target, proc.device,
        [&](std::vector<float>& into, std::uint32_t channels) { mixChannelsInto(into, channels, written); });
}

// Taking the number from the pre-increment matches the number mixTaps used. A track that was
// inactive records peak 0 and clears its last block, so lastBlock reads empty.
void SimulatedAudioHardware::World::endCycle()
{
    std::uint64_t cycle = ++cycles;
    for (auto& [id, device] : devices) {
        for (auto& [source, track] : device.played) {
            track.peaks.put(cycle, track.active ? peakOf(track.current) : 0.0f);
            if (track.active)
                track.last = track.current;
            else
                track.last.clear();
        }
    }
    // Unread taps record 0 only for processes that already have a peak entry.
    for (auto& [id, tap] : taps)
        if (!tap.read)
            for (auto& [process, peaks] : tap.processPeaks)
                peaks.put(cycle, 0.0f);
}

} // namespace tw
