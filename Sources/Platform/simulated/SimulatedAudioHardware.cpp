#include "Platform/simulated/SimulatedAudioHardware.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <variant>

#include <pthread.h>

namespace tw {

namespace {
    using Address = AudioObjectPropertyAddress;
    using Value = std::variant<std::vector<AudioObjectID>, std::uint32_t, std::int32_t, float,
        std::optional<std::string>, AudioStreamBasicDescription>;

    constexpr std::uint32_t frames = SimulatedAudioHardware::framesPerCycle;
    constexpr int historyCycles = SimulatedAudioHardware::historyCycles;

    std::uint32_t dataSizeOf(const Value& value)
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

    float peakOf(const std::vector<float>& samples)
    {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        return peak;
    }

    // The peak of each of the last historyCycles cycles, tagged with the cycle it belongs to.
    class PeakRing {
    public:
        void put(std::uint64_t cycle, float peak) { slots_[cycle % historyCycles] = { cycle, peak }; }
        float highest(std::uint64_t lastCycle, int cycles) const
        {
            float peak = 0;
            cycles = std::clamp(cycles, 0, historyCycles);
            for (int back = 0; back < cycles && std::uint64_t(back) < lastCycle; ++back) {
                auto cycle = lastCycle - std::uint64_t(back);
                const auto& slot = slots_[cycle % historyCycles];
                if (slot.first == cycle)
                    peak = std::max(peak, slot.second);
            }
            return peak;
        }

    private:
        std::array<std::pair<std::uint64_t, float>, historyCycles> slots_ {};
    };

    // What one device played from one source.
    struct Track {
        explicit Track(std::uint32_t channels)
            : current(std::size_t(frames) * channels, 0.0f)
        {
        }
        std::vector<float> current; // this cycle
        std::vector<float> last; // the last cycle, empty when nothing played
        bool active = false;
        PeakRing peaks;
    };

    // Adds interleaved two-channel audio into `target`, interleaved in `channels`.
    void mixStereoInto(std::vector<float>& target, std::uint32_t channels, const std::vector<float>& stereo)
    {
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            float left = stereo[2 * frame];
            float right = stereo[2 * frame + 1];
            if (channels == 1) {
                target[frame] += (left + right) * 0.5f;
            } else {
                target[frame * channels] += left;
                target[frame * channels + 1] += right;
            }
        }
    }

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

    bool isIOKind(SimulatedAudioHardware::AuditEntry::Kind kind)
    {
        using Kind = SimulatedAudioHardware::AuditEntry::Kind;
        return kind == Kind::CreateIOProc || kind == Kind::StartDevice || kind == Kind::StopDevice
            || kind == Kind::DestroyIOProc;
    }
}

std::string SimulatedAudioHardware::AuditEntry::text() const
{
    std::string line = std::string(auditName(kind)) + " " + std::to_string(object);
    if (isIOKind(kind))
        line += "/" + std::to_string(proc);
    if (status != kAudioHardwareNoError)
        line += " failed " + fourCharCodeText(std::uint32_t(status));
    return line;
}

struct SimulatedAudioHardware::Listener {
    PropertyListenerToken token = 0;
    AudioObjectID object = 0;
    Address address;
    Executor* executor = nullptr;
    PropertyListener callback;
    bool deaf = false; // registered under a no-error fault: never called
    std::atomic<bool> active { true };
};

// The whole simulated system. Every member function runs with the hardware's mutex held;
// the few that wait are handed the lock.
struct SimulatedAudioHardware::World {
    using Kind = AuditEntry::Kind;

    struct Device {
        DeviceSpec spec;
        std::vector<AudioObjectID> outputStreamIDs;
        std::vector<AudioObjectID> inputStreamIDs;
        std::uint32_t aliveValue = 1;
        std::optional<MonotonicTime> aliveAt;
        std::optional<AggregateDescription> aggregate;
        std::map<AudioObjectID, Track> played; // by source; kAudioObjectUnknown = the mix

        Track& track(AudioObjectID source)
        {
            return played.try_emplace(source, std::max<std::uint32_t>(1, spec.outputChannels)).first->second;
        }
    };

    struct Process {
        ProcessSpec spec;
        bool output = false;
        bool input = false;
        double phase = 0; // of the sine, in cycles
        std::vector<float> block = std::vector<float>(2 * frames, 0.0f);
        bool playing = false; // this cycle
    };

    struct Tap {
        TapDescription description;
        AudioStreamBasicDescription format;
        std::vector<float> stream; // this cycle, interleaved in format.channelsPerFrame
        bool read = false; // this cycle
        std::map<AudioObjectID, PeakRing> processPeaks;
    };

    struct IOProc {
        AudioDeviceIOProcID id = 0;
        AudioObjectID device = 0;
        IOQueue queue;
        IOBlock block;
        bool running = false;
        int inFlight = 0;
        std::thread::id callingThread;
        std::vector<std::vector<float>> inputData;
        std::vector<std::vector<float>> outputData;
        std::vector<AudioBuffer> inputs;
        std::vector<AudioBuffer> outputs;
    };

    explicit World(const Clock& clock)
        : clock(clock)
    {
    }

    const Clock& clock;
    AudioObjectID nextObjectID = kAudioObjectSystemObject + 1;
    AudioDeviceIOProcID nextProcID = 1;
    AudioObjectID defaultOutput = kAudioObjectUnknown;
    std::map<AudioObjectID, Device> devices; // IDs only grow, so this is creation order
    std::map<AudioObjectID, Process> processes;
    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, AudioObjectID> streams; // stream -> its device
    std::map<AudioDeviceIOProcID, std::unique_ptr<IOProc>> procs;
    std::vector<Fault> faults;
    std::vector<AuditEntry> auditLog;
    std::vector<AudioObjectPropertySelector> notificationOrder;
    Alive newAggregateAlive;
    std::optional<AudioStreamBasicDescription> tapFormat;
    std::uint64_t cycles = 0; // completed

    // --- Faults and audit

    std::optional<OSStatus> fault(Operation operation, std::optional<AudioObjectID> object = std::nullopt,
        std::optional<Address> address = std::nullopt)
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

    OSStatus record(Kind kind, AudioObjectID object, AudioDeviceIOProcID proc, OSStatus status)
    {
        auditLog.push_back({ kind, object, proc, status });
        return status;
    }

    // --- Objects

    AudioObjectID allocateID() { return nextObjectID++; }

    Device* device(AudioObjectID id)
    {
        auto found = devices.find(id);
        return found == devices.end() ? nullptr : &found->second;
    }

    Device* deviceWithUID(const std::string& uid)
    {
        for (auto& [id, device] : devices)
            if (device.spec.uid == uid)
                return &device;
        return nullptr;
    }

    AudioObjectID idOf(const Device* device) const
    {
        for (const auto& [id, candidate] : devices)
            if (&candidate == device)
                return id;
        return kAudioObjectUnknown;
    }

    std::uint32_t aliveValue(const Device& device) const
    {
        if (device.aliveAt && clock.now() >= *device.aliveAt)
            return 1;
        return device.aliveValue;
    }

    void applyAlive(Device& device, const Alive& alive)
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

    bool isRunning(AudioObjectID deviceID) const
    {
        return std::any_of(procs.begin(), procs.end(),
            [&](const auto& entry) { return entry.second->device == deviceID && entry.second->running; });
    }

    AudioObjectID addDevice(DeviceSpec spec, Notifications& changes)
    {
        AudioObjectID id = allocateID();
        Device device;
        for (std::uint32_t i = 0; i < spec.outputStreams; ++i)
            streams[device.outputStreamIDs.emplace_back(allocateID())] = id;
        for (std::uint32_t i = 0; i < spec.inputStreams; ++i)
            streams[device.inputStreamIDs.emplace_back(allocateID())] = id;
        applyAlive(device, spec.alive);
        device.spec = std::move(spec);
        devices.emplace(id, std::move(device));
        changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices) });
        return id;
    }

    // Removes the device; its IO procs must have been stopped. The procs are handed back so
    // that their blocks are released outside the lock.
    std::vector<std::unique_ptr<IOProc>> eraseDevice(AudioObjectID id, Notifications& changes)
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
                if (!device.aggregate && device.spec.outputStreams > 0) {
                    defaultOutput = candidate;
                    break;
                }
            }
            changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice) });
        }
        return released;
    }

    void updateProcessFlags(AudioObjectID id, Process& process, bool output, bool input, Notifications& changes)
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

    Duration sampleTime() const
    {
        return Duration(std::int64_t(cycles * frames) * Duration::period::den / std::int64_t(sampleRate));
    }

    static bool scheduleIsOn(const Schedule& schedule, Duration time)
    {
        if (schedule.period <= Duration::zero())
            return false;
        auto phase = (time - schedule.start) % schedule.period;
        if (phase < Duration::zero())
            phase += schedule.period;
        return phase < schedule.on;
    }

    void applySchedule(AudioObjectID id, Process& process, Notifications& changes)
    {
        bool on = !process.spec.schedule || scheduleIsOn(*process.spec.schedule, sampleTime());
        updateProcessFlags(id, process, on && process.spec.runningOutput, on && process.spec.runningInput, changes);
    }

    // The processes a tap carries.
    std::vector<AudioObjectID> tappedProcesses(const TapDescription& description) const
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

    Tap* tapWithUID(const std::string& uid)
    {
        for (auto& [id, tap] : taps)
            if (tap.description.uuid.string() == uid)
                return &tap;
        return nullptr;
    }

    // --- Properties

    struct Lookup {
        OSStatus status = kAudioHardwareNoError;
        Value value;
        bool settable = false;
    };

    static Lookup missing() { return { kAudioHardwareUnknownPropertyError, {}, false }; }

    Lookup lookup(AudioObjectID object, const Address& address) const
    {
        bool mainElement = address.element == kAudioObjectPropertyElementMain;
        if (object == kAudioObjectSystemObject) {
            if (!mainElement)
                return missing();
            switch (address.selector) {
            case kAudioHardwarePropertyDevices: {
                std::vector<AudioObjectID> ids;
                for (const auto& entry : devices)
                    ids.push_back(entry.first);
                return { kAudioHardwareNoError, ids };
            }
            case kAudioHardwarePropertyDefaultOutputDevice:
                return { kAudioHardwareNoError, std::uint32_t(defaultOutput), true };
            case kAudioHardwarePropertyProcessObjectList: {
                std::vector<AudioObjectID> ids;
                for (const auto& entry : processes)
                    ids.push_back(entry.first);
                return { kAudioHardwareNoError, ids };
            }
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
                return { kAudioHardwareNoError, std::optional<std::string>(process.spec.bundleID) };
            case kAudioProcessPropertyPID:
                return { kAudioHardwareNoError, process.spec.pid };
            case kAudioProcessPropertyIsRunningOutput:
                return { kAudioHardwareNoError, std::uint32_t(process.output ? 1 : 0) };
            case kAudioProcessPropertyIsRunningInput:
                return { kAudioHardwareNoError, std::uint32_t(process.input ? 1 : 0) };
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

    Lookup lookupDevice(AudioObjectID id, const Device& device, const Address& address) const
    {
        if (address.selector == kAudioDevicePropertyVolumeScalar) {
            if (address.scope != kAudioObjectPropertyScopeOutput || address.element > 2)
                return missing();
            const auto& element = device.spec.volume[address.element];
            if (!element.present)
                return missing();
            return { kAudioHardwareNoError, element.value, element.settable };
        }
        if (address.element != kAudioObjectPropertyElementMain)
            return missing();
        switch (address.selector) {
        case kAudioDevicePropertyDeviceUID:
            return { kAudioHardwareNoError, std::optional<std::string>(device.spec.uid) };
        case kAudioObjectPropertyName:
            return { kAudioHardwareNoError, std::optional<std::string>(device.spec.name) };
        case kAudioDevicePropertyStreams: {
            std::vector<AudioObjectID> ids;
            if (address.scope != kAudioObjectPropertyScopeInput)
                ids.insert(ids.end(), device.outputStreamIDs.begin(), device.outputStreamIDs.end());
            if (address.scope != kAudioObjectPropertyScopeOutput)
                ids.insert(ids.end(), device.inputStreamIDs.begin(), device.inputStreamIDs.end());
            return { kAudioHardwareNoError, ids };
        }
        case kAudioDevicePropertyDeviceIsAlive:
            return { kAudioHardwareNoError, aliveValue(device) };
        case kAudioDevicePropertyDeviceIsRunning:
            return { kAudioHardwareNoError, std::uint32_t(isRunning(id) ? 1 : 0) };
        case kAudioDevicePropertyTransportType:
            return { kAudioHardwareNoError, device.spec.transportType };
        }
        return missing();
    }

    template <class T>
    OSStatus read(AudioObjectID object, const Address& address, T& value)
    {
        if (auto status = fault(Operation::GetPropertyData, object, address)) {
            if (*status == kAudioHardwareNoError)
                value = T {};
            return *status;
        }
        auto found = lookup(object, address);
        if (found.status != kAudioHardwareNoError)
            return found.status;
        auto* held = std::get_if<T>(&found.value);
        if (!held)
            return kAudioHardwareBadPropertySizeError;
        value = *held;
        return kAudioHardwareNoError;
    }

    OSStatus write(AudioObjectID object, const Address& address, const Value& value, Notifications& changes)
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
            if (!target || target->spec.outputStreams == 0)
                return kAudioHardwareBadDeviceError;
            setDefaultOutput(requested, changes);
        } else if (address.selector == kAudioDevicePropertyVolumeScalar) {
            setVolume(object, address.element, std::get<float>(value), changes);
        }
        return kAudioHardwareNoError;
    }

    void setDefaultOutput(AudioObjectID id, Notifications& changes)
    {
        if (defaultOutput == id)
            return;
        defaultOutput = id;
        changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice) });
    }

    void setVolume(AudioObjectID id, AudioObjectPropertyElement element, float value, Notifications& changes)
    {
        Device* target = device(id);
        if (!target || element > 2 || !target->spec.volume[element].present)
            return;
        value = std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f);
        auto& stored = target->spec.volume[element].value;
        if (stored == value)
            return;
        stored = value;
        changes.push_back({ id, { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element } });
    }

    // --- IO procs

    // Looks the proc up for a call on `deviceID`: the status says why it cannot be used.
    OSStatus findProc(AudioObjectID deviceID, AudioDeviceIOProcID procID, IOProc*& proc)
    {
        if (!device(deviceID))
            return kAudioHardwareBadDeviceError;
        auto found = procs.find(procID);
        if (found == procs.end() || found->second->device != deviceID)
            return kAudioHardwareIllegalOperationError;
        proc = found->second.get();
        return kAudioHardwareNoError;
    }

    // Marks the procs stopped and waits until none of them is in a block, except a block on the
    // calling thread (a proc stopping itself), which cannot be waited for.
    void stopAndWait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
        const std::vector<AudioDeviceIOProcID>& ids)
    {
        for (auto id : ids)
            if (auto found = procs.find(id); found != procs.end())
                found->second->running = false;
        auto self = std::this_thread::get_id();
        changed.wait(lock, [&] {
            return std::all_of(ids.begin(), ids.end(), [&](AudioDeviceIOProcID id) {
                auto found = procs.find(id);
                return found == procs.end() || found->second->inFlight == 0
                    || found->second->callingThread == self;
            });
        });
    }

    // Stops every proc of the device, including procs another thread made or started while
    // this one waited, so the device can go with nothing of it in flight.
    void stopAllOf(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, AudioObjectID deviceID)
    {
        for (auto ids = procsOf(deviceID);;) {
            stopAndWait(lock, changed, ids);
            auto now = procsOf(deviceID);
            bool settled = now == ids && std::none_of(now.begin(), now.end(), [&](auto id) { return procs.at(id)->running; });
            if (settled)
                return;
            ids = std::move(now);
        }
    }

    // A block cannot destroy its own proc (or device): it would free the block it runs in.
    bool inFlightOnThisThread(const std::vector<AudioDeviceIOProcID>& ids) const
    {
        auto self = std::this_thread::get_id();
        return std::any_of(ids.begin(), ids.end(), [&](AudioDeviceIOProcID id) {
            auto found = procs.find(id);
            return found != procs.end() && found->second->inFlight > 0 && found->second->callingThread == self;
        });
    }

    std::vector<AudioDeviceIOProcID> procsOf(AudioObjectID deviceID) const
    {
        std::vector<AudioDeviceIOProcID> ids;
        for (const auto& [id, proc] : procs)
            if (proc->device == deviceID)
                ids.push_back(id);
        return ids;
    }

    // --- Cycles

    // Advances schedules, renders the processes, mixes the read taps and plays what goes
    // directly to devices. Returns the procs to run this cycle.
    std::vector<AudioDeviceIOProcID> beginCycle(Notifications& changes)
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

    void renderProcesses()
    {
        for (auto& [id, process] : processes) {
            process.playing = process.output;
            if (!process.playing) {
                std::fill(process.block.begin(), process.block.end(), 0.0f);
                continue;
            }
            const Signal& signal = process.spec.signal;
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

    bool tapIsRead(const Tap& tap) const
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

    void mixTaps()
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
                    mixStereoInto(tap.stream, channels, process.block);
            }
        }
    }

    bool mutedOnDevice(AudioObjectID processID) const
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

    void playDirect()
    {
        for (auto& [id, process] : processes) {
            if (!process.playing || mutedOnDevice(id))
                continue;
            Device* target = process.spec.outputDeviceUID.empty() ? device(defaultOutput)
                                                                  : deviceWithUID(process.spec.outputDeviceUID);
            if (!target)
                continue;
            play(*target, id, [&](std::vector<float>& into, std::uint32_t channels) {
                mixStereoInto(into, channels, process.block);
            });
        }
    }

    template <class Mix>
    void play(Device& target, AudioObjectID source, Mix mix)
    {
        auto channels = std::max<std::uint32_t>(1, target.spec.outputChannels);
        for (AudioObjectID key : { source, kAudioObjectUnknown }) {
            Track& track = target.track(key);
            mix(track.current, channels);
            track.active = true;
        }
    }

    // Fills the proc's buffers for this cycle: its device's taps as inputs, zeroed outputs.
    void prepareBuffers(IOProc& proc)
    {
        const Device& owner = *device(proc.device);
        std::vector<std::pair<const float*, std::uint32_t>> inputs; // data (null: silence), channels
        if (owner.aggregate) {
            for (const auto& listed : owner.aggregate->taps) {
                const Tap* tap = tapWithUID(listed.uid);
                inputs.emplace_back(tap ? tap->stream.data() : nullptr, tap ? tap->format.channelsPerFrame : 2);
            }
        } else {
            inputs.assign(owner.spec.inputStreams, { nullptr, 2 });
        }
        std::uint32_t outputStreams = owner.spec.outputStreams;
        std::uint32_t outputChannels = std::max<std::uint32_t>(1, owner.spec.outputChannels);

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

    // Plays what the proc's block wrote on the device it lands on.
    void landOutput(const IOProc& proc)
    {
        const Device* owner = device(proc.device);
        if (!owner || proc.outputs.empty())
            return;
        Device* target = owner->aggregate ? deviceWithUID(owner->aggregate->mainSubDevice) : device(proc.device);
        if (!target)
            return;
        const AudioBuffer& written = proc.outputs.front();
        play(*target, proc.device, [&](std::vector<float>& into, std::uint32_t channels) {
            mixChannelsInto(into, channels, written);
        });
    }

    void endCycle()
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
        for (auto& [id, tap] : taps)
            if (!tap.read)
                for (auto& [process, peaks] : tap.processPeaks)
                    peaks.put(cycle, 0.0f);
    }
};

// ---------------------------------------------------------------------------------------------

namespace {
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

SimulatedAudioHardware::~SimulatedAudioHardware()
{
    stopRealtime();
    std::vector<std::unique_ptr<World::IOProc>> released;
    {
        std::unique_lock lock(mutex_);
        std::vector<AudioDeviceIOProcID> ids;
        for (const auto& entry : world_->procs)
            ids.push_back(entry.first);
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
    if (world_->fault(Operation::HasProperty, object, address))
        return false;
    return world_->lookup(object, address).status == kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::isPropertySettable(AudioObjectID object,
    const AudioObjectPropertyAddress& address, bool& settable) const
{
    std::lock_guard lock(mutex_);
    if (auto status = world_->fault(Operation::IsPropertySettable, object, address)) {
        if (*status == kAudioHardwareNoError)
            settable = false;
        return *status;
    }
    auto found = world_->lookup(object, address);
    if (found.status == kAudioHardwareNoError)
        settable = found.settable;
    return found.status;
}

OSStatus SimulatedAudioHardware::getPropertyDataSize(AudioObjectID object,
    const AudioObjectPropertyAddress& address, std::uint32_t& dataSize) const
{
    std::lock_guard lock(mutex_);
    if (auto status = world_->fault(Operation::GetPropertyDataSize, object, address)) {
        if (*status == kAudioHardwareNoError)
            dataSize = 0;
        return *status;
    }
    auto found = world_->lookup(object, address);
    if (found.status == kAudioHardwareNoError)
        dataSize = dataSizeOf(found.value);
    return found.status;
}

OSStatus SimulatedAudioHardware::getObjectIDs(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::span<AudioObjectID> ids) const
{
    std::lock_guard lock(mutex_);
    if (ids.empty())
        return kAudioHardwareBadPropertySizeError;
    if (auto status = world_->fault(Operation::GetPropertyData, object, address)) {
        if (*status == kAudioHardwareNoError)
            std::fill(ids.begin(), ids.end(), kAudioObjectUnknown);
        return *status;
    }
    auto found = world_->lookup(object, address);
    if (found.status != kAudioHardwareNoError)
        return found.status;
    auto* list = std::get_if<std::vector<AudioObjectID>>(&found.value);
    if (!list)
        return kAudioHardwareBadPropertySizeError;
    std::copy_n(list->begin(), std::min(list->size(), ids.size()), ids.begin());
    return kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::getUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::uint32_t& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::int32_t& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    float& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getString(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::optional<std::string>& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::getStreamFormat(AudioObjectID object, const AudioObjectPropertyAddress& address,
    AudioStreamBasicDescription& value) const
{
    std::lock_guard lock(mutex_);
    return world_->read(object, address, value);
}

OSStatus SimulatedAudioHardware::setUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::uint32_t value)
{
    Notifications changes;
    OSStatus status;
    {
        std::lock_guard lock(mutex_);
        status = world_->write(object, address, value, changes);
    }
    dispatch(std::move(changes));
    return status;
}

OSStatus SimulatedAudioHardware::setFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    float value)
{
    Notifications changes;
    OSStatus status;
    {
        std::lock_guard lock(mutex_);
        status = world_->write(object, address, value, changes);
    }
    dispatch(std::move(changes));
    return status;
}

// --- Listeners

OSStatus SimulatedAudioHardware::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    Executor& executor, PropertyListener listener, PropertyListenerToken& token)
{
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
    if (!listener)
        return kAudioHardwareIllegalOperationError;
    auto record = std::make_shared<Listener>();
    record->object = object;
    record->address = address;
    record->executor = &executor;
    record->callback = std::move(listener);
    record->deaf = deaf;
    std::lock_guard lock(listenersMutex_);
    record->token = nextListenerToken_++;
    listeners_.push_back(record);
    token = record->token;
    return kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::removePropertyListener(PropertyListenerToken token)
{
    {
        std::lock_guard lock(mutex_);
        if (auto status = world_->fault(Operation::RemovePropertyListener))
            return *status;
    }
    std::lock_guard lock(listenersMutex_);
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
        [&](const auto& listener) { return listener->token == token; });
    if (found == listeners_.end())
        return kAudioHardwareBadObjectError;
    (*found)->active = false;
    listeners_.erase(found);
    return kAudioHardwareNoError;
}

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
    std::vector<AudioObjectPropertySelector> order;
    {
        std::lock_guard lock(mutex_);
        order = world_->notificationOrder;
    }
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
        std::vector<std::shared_ptr<Listener>> matching;
        for (const auto& listener : listeners_)
            if (listener->object == notification.object && listener->address == notification.address && !listener->deaf)
                matching.push_back(listener);
        for (const auto& listener : matching) {
            if (!listener->active) // removed by an earlier listener that ran inline
                continue;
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
    std::lock_guard lock(mutex_);
    World& world = *world_;
    if (auto status = world.fault(Operation::CreateProcessTap)) {
        if (*status == kAudioHardwareNoError)
            tapID = kAudioObjectUnknown;
        return world.record(AuditEntry::Kind::CreateProcessTap, kAudioObjectUnknown, 0, *status);
    }
    World::Tap tap;
    tap.description = description;
    tap.format = world.tapFormat.value_or(AudioStreamBasicDescription::float32(sampleRate, description.isMono ? 1 : 2));
    tap.format.channelsPerFrame = std::clamp<std::uint32_t>(tap.format.channelsPerFrame, 1, 8);
    tap.stream.assign(std::size_t(frames) * tap.format.channelsPerFrame, 0.0f);
    AudioObjectID id = world.allocateID();
    world.taps.emplace(id, std::move(tap));
    tapID = id;
    return world.record(AuditEntry::Kind::CreateProcessTap, id, 0, kAudioHardwareNoError);
}

OSStatus SimulatedAudioHardware::destroyProcessTap(AudioObjectID tap)
{
    std::lock_guard lock(mutex_);
    World& world = *world_;
    auto status = world.fault(Operation::DestroyProcessTap, tap);
    if (!status)
        status = world.taps.erase(tap) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
    return world.record(AuditEntry::Kind::DestroyProcessTap, tap, 0, *status);
}

OSStatus SimulatedAudioHardware::createAggregateDevice(const AggregateDescription& description, AudioObjectID& deviceID)
{
    Notifications changes;
    OSStatus status = kAudioHardwareNoError;
    {
        std::lock_guard lock(mutex_);
        World& world = *world_;
        if (auto faulted = world.fault(Operation::CreateAggregateDevice)) {
            if (*faulted == kAudioHardwareNoError)
                deviceID = kAudioObjectUnknown;
            return world.record(AuditEntry::Kind::CreateAggregateDevice, kAudioObjectUnknown, 0, *faulted);
        }
        if (description.uid.empty() || world.deviceWithUID(description.uid))
            return world.record(AuditEntry::Kind::CreateAggregateDevice, kAudioObjectUnknown, 0,
                kAudioHardwareIllegalOperationError);
        DeviceSpec spec;
        spec.uid = description.uid;
        spec.name = description.name;
        spec.outputStreams = 0;
        spec.inputStreams = std::uint32_t(description.taps.size());
        spec.transportType = kAudioDeviceTransportTypeAggregate;
        spec.alive = world.newAggregateAlive;
        for (const auto& sub : description.subDevices) {
            if (const auto* member = world.deviceWithUID(sub.uid)) {
                spec.outputStreams += member->spec.outputStreams;
                spec.inputStreams += member->spec.inputStreams;
            }
        }
        if (const auto* main = world.deviceWithUID(description.mainSubDevice))
            spec.outputChannels = main->spec.outputChannels;
        AudioObjectID id = world.addDevice(std::move(spec), changes);
        world.devices.at(id).aggregate = description;
        deviceID = id;
        status = world.record(AuditEntry::Kind::CreateAggregateDevice, id, 0, kAudioHardwareNoError);
    }
    dispatch(std::move(changes));
    return status;
}

OSStatus SimulatedAudioHardware::destroyAggregateDevice(AudioObjectID device)
{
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
            return world.record(AuditEntry::Kind::DestroyAggregateDevice, device, 0, kAudioHardwareIllegalOperationError);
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

OSStatus SimulatedAudioHardware::createIOProc(AudioObjectID device, const IOQueue& queue, IOBlock block,
    AudioDeviceIOProcID& procID)
{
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
    Notifications changes;
    std::unique_ptr<World::IOProc> released;
    OSStatus status = kAudioHardwareNoError;
    {
        std::unique_lock lock(mutex_);
        World& world = *world_;
        auto kind = AuditEntry::Kind::DestroyIOProc;
        if (auto faulted = world.fault(Operation::DestroyIOProc, device))
            return world.record(kind, device, procID, *faulted);
        World::IOProc* proc = nullptr;
        if (auto found = world.findProc(device, procID, proc); found != kAudioHardwareNoError)
            return world.record(kind, device, procID, found);
        if (world.inFlightOnThisThread({ procID }))
            return world.record(kind, device, procID, kAudioHardwareIllegalOperationError);
        bool wasRunning = world.isRunning(device);
        world.stopAndWait(lock, changed_, { procID });
        if (auto found = world.procs.find(procID); found != world.procs.end()) {
            released = std::move(found->second);
            world.procs.erase(found);
        }
        if (wasRunning && !world.isRunning(device))
            changes.push_back({ device, globalAddress(kAudioDevicePropertyDeviceIsRunning) });
        status = world.record(kind, device, procID, kAudioHardwareNoError);
    }
    released.reset();
    dispatch(std::move(changes));
    return status;
}

OSStatus SimulatedAudioHardware::startDevice(AudioObjectID device, AudioDeviceIOProcID procID)
{
    Notifications changes;
    OSStatus status = kAudioHardwareNoError;
    {
        std::lock_guard lock(mutex_);
        World& world = *world_;
        auto kind = AuditEntry::Kind::StartDevice;
        if (auto faulted = world.fault(Operation::StartDevice, device))
            return world.record(kind, device, procID, *faulted);
        World::IOProc* proc = nullptr;
        if (auto found = world.findProc(device, procID, proc); found != kAudioHardwareNoError)
            return world.record(kind, device, procID, found);
        if (!world.isRunning(device))
            changes.push_back({ device, globalAddress(kAudioDevicePropertyDeviceIsRunning) });
        proc->running = true;
        status = world.record(kind, device, procID, kAudioHardwareNoError);
    }
    dispatch(std::move(changes));
    return status;
}

OSStatus SimulatedAudioHardware::stopDevice(AudioObjectID device, AudioDeviceIOProcID procID)
{
    Notifications changes;
    OSStatus status = kAudioHardwareNoError;
    {
        std::unique_lock lock(mutex_);
        World& world = *world_;
        auto kind = AuditEntry::Kind::StopDevice;
        if (auto faulted = world.fault(Operation::StopDevice, device))
            return world.record(kind, device, procID, *faulted);
        World::IOProc* proc = nullptr;
        if (auto found = world.findProc(device, procID, proc); found != kAudioHardwareNoError)
            return world.record(kind, device, procID, found);
        bool wasRunning = world.isRunning(device);
        world.stopAndWait(lock, changed_, { procID });
        if (wasRunning && !world.isRunning(device))
            changes.push_back({ device, globalAddress(kAudioDevicePropertyDeviceIsRunning) });
        status = world.record(kind, device, procID, kAudioHardwareNoError);
    }
    dispatch(std::move(changes));
    return status;
}

// --- The world

AudioObjectID SimulatedAudioHardware::addDevice(DeviceSpec spec)
{
    Notifications changes;
    AudioObjectID id;
    {
        std::lock_guard lock(mutex_);
        id = world_->addDevice(std::move(spec), changes);
    }
    dispatch(std::move(changes));
    return id;
}

void SimulatedAudioHardware::removeDevice(AudioObjectID device)
{
    Notifications changes;
    std::vector<std::unique_ptr<World::IOProc>> released;
    {
        std::unique_lock lock(mutex_);
        if (!world_->device(device) || world_->inFlightOnThisThread(world_->procsOf(device)))
            return;
        world_->stopAllOf(lock, changed_, device);
        if (world_->device(device))
            released = world_->eraseDevice(device, changes);
    }
    released.clear();
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectID device)
{
    Notifications changes;
    {
        std::lock_guard lock(mutex_);
        world_->setDefaultOutput(device, changes);
    }
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::setVolume(AudioObjectID device, AudioObjectPropertyElement element, float value)
{
    Notifications changes;
    {
        std::lock_guard lock(mutex_);
        world_->setVolume(device, element, value, changes);
    }
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::setAliveValue(AudioObjectID device, std::uint32_t value)
{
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

AudioObjectID SimulatedAudioHardware::addProcess(ProcessSpec spec)
{
    Notifications changes;
    AudioObjectID id;
    {
        std::lock_guard lock(mutex_);
        World& world = *world_;
        id = world.allocateID();
        auto& process = world.processes[id];
        process.spec = std::move(spec);
        Notifications initialFlags; // a new object's first values are no change
        world.applySchedule(id, process, initialFlags);
        changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList) });
    }
    dispatch(std::move(changes));
    return id;
}

void SimulatedAudioHardware::removeProcess(AudioObjectID process)
{
    Notifications changes;
    {
        std::lock_guard lock(mutex_);
        if (!world_->processes.erase(process))
            return;
        changes.push_back({ kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList) });
    }
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::setProcessRunning(AudioObjectID process, bool runningOutput, bool runningInput)
{
    Notifications changes;
    {
        std::lock_guard lock(mutex_);
        auto found = world_->processes.find(process);
        if (found == world_->processes.end())
            return;
        found->second.spec.runningOutput = runningOutput;
        found->second.spec.runningInput = runningInput;
        world_->applySchedule(process, found->second, changes);
    }
    dispatch(std::move(changes));
}

void SimulatedAudioHardware::setProcessSignal(AudioObjectID process, Signal signal)
{
    std::lock_guard lock(mutex_);
    if (auto found = world_->processes.find(process); found != world_->processes.end())
        found->second.spec.signal = signal;
}

void SimulatedAudioHardware::setNotificationOrder(std::vector<AudioObjectPropertySelector> selectors)
{
    std::lock_guard lock(mutex_);
    world_->notificationOrder = std::move(selectors);
}

void SimulatedAudioHardware::injectFault(Fault fault)
{
    std::lock_guard lock(mutex_);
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
    counts.runningIOProcs = int(std::count_if(world_->procs.begin(), world_->procs.end(),
        [](const auto& entry) { return entry.second->running; }));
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
    if (!target || element > 2 || !target->spec.volume[element].present)
        return std::nullopt;
    return target->spec.volume[element].value;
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
                proc = found->second.get();
                world_->prepareBuffers(*proc);
                ++proc->inFlight;
                proc->callingThread = std::this_thread::get_id();
            }
            // No lock held: the block may take its time, and stopDevice waits for it meanwhile.
            // The proc cannot be destroyed while it is in flight.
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
    std::lock_guard lock(realtimeMutex_);
    if (realtimeThread_.joinable())
        return;
    realtimeStop_ = false;
    realtimeThread_ = std::thread([this] { realtimeLoop(); });
}

void SimulatedAudioHardware::stopRealtime()
{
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
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(realtimeMutex_);
    while (!realtimeStop_) {
        lock.unlock();
        runOneCycle();
        lock.lock();
        next += cycleDuration;
        auto now = std::chrono::steady_clock::now();
        if (next + 10 * cycleDuration < now) // fell far behind (a debugger, a loaded machine): catch up no further
            next = now;
        realtimeWake_.wait_until(lock, next, [this] { return realtimeStop_; });
    }
}

std::uint64_t SimulatedAudioHardware::cycleCount() const
{
    std::lock_guard lock(mutex_);
    return world_->cycles;
}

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
    for (const auto& [source, track] : target->second.played) {
        bool carries = source == process;
        if (auto aggregate = world.devices.find(source); aggregate != world.devices.end() && aggregate->second.aggregate) {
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
    return found == target->played.end() ? std::vector<float> {} : found->second.last;
}

} // namespace tw
