#pragma once

#include "Platform/simulated/SimulatedAudioHardware.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace tw {

// The state of the simulated audio system and the rules it follows: objects and their
// properties, faults, the audit, and the steps of an audio cycle. Not thread-safe:
// SimulatedAudioHardware calls every member with its mutex held, and hands the lock to the few
// that wait.
struct SimulatedAudioHardware::World {
    using Kind = AuditEntry::Kind;
    using Address = AudioObjectPropertyAddress;
    // A property's value, in the type it is read and written as.
    using Value = std::variant<std::vector<AudioObjectID>, std::uint32_t, std::int32_t, float,
        std::optional<std::string>, AudioStreamBasicDescription>;

    static constexpr std::uint32_t frames = framesPerCycle;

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

    // Bytes the value takes, as the size query reports them.
    static std::uint32_t dataSizeOf(const Value& value);

    struct Device {
        DeviceDescription description;
        std::vector<AudioObjectID> outputStreamIDs;
        std::vector<AudioObjectID> inputStreamIDs;
        std::uint32_t aliveValue = 1;
        std::optional<MonotonicTime> aliveAt;
        std::optional<AggregateDescription> aggregate;
        std::map<AudioObjectID, Track> played; // by source; kAudioObjectUnknown = the mix

        Track& track(AudioObjectID source)
        {
            return played.try_emplace(source, std::max<std::uint32_t>(1, description.outputChannels)).first->second;
        }
    };

    struct Process {
        ProcessDescription description;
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
        std::optional<Address> address = std::nullopt);

    OSStatus record(Kind kind, AudioObjectID object, AudioDeviceIOProcID proc, OSStatus status);

    // --- Objects

    AudioObjectID allocateID() { return nextObjectID++; }

    Device* device(AudioObjectID id);
    Device* deviceWithUID(const std::string& uid);
    AudioObjectID idOf(const Device* device) const;
    std::uint32_t aliveValue(const Device& device) const;
    void applyAlive(Device& device, const Alive& alive);
    bool isRunning(AudioObjectID deviceID) const;
    AudioObjectID addDevice(DeviceDescription description, Notifications& changes);

    // Removes the device; its IO procs must have been stopped. The procs are handed back so
    // that their blocks are released outside the lock.
    std::vector<std::unique_ptr<IOProc>> eraseDevice(AudioObjectID id, Notifications& changes);
    void updateProcessFlags(AudioObjectID id, Process& process, bool output, bool input, Notifications& changes);
    Duration sampleTime() const;
    static bool scheduleIsOn(const Schedule& schedule, Duration time);
    void applySchedule(AudioObjectID id, Process& process, Notifications& changes);

    // The processes a tap carries.
    std::vector<AudioObjectID> tappedProcesses(const TapDescription& description) const;
    Tap* tapWithUID(const std::string& uid);

    // --- Properties

    struct Lookup {
        OSStatus status = kAudioHardwareNoError;
        Value value;
        bool settable = false;
    };

    static Lookup missing() { return { kAudioHardwareUnknownPropertyError, {}, false }; }

    Lookup lookup(AudioObjectID object, const Address& address) const;
    Lookup lookupDevice(AudioObjectID id, const Device& device, const Address& address) const;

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

    OSStatus write(AudioObjectID object, const Address& address, const Value& value, Notifications& changes);
    void setDefaultOutput(AudioObjectID id, Notifications& changes);
    void setVolume(AudioObjectID id, AudioObjectPropertyElement element, float value, Notifications& changes);

    // --- IO procs

    // The first checks of a call on an IO proc: an injected fault, then a device and a proc of
    // that device. A status ends the call (it is already in the audit); else `proc` is set.
    std::optional<OSStatus> refuseProcCall(
        Operation operation, Kind kind, AudioObjectID deviceID, AudioDeviceIOProcID procID, IOProc*& proc);
    // stopAndWait for one proc, noting when the device stops running.
    void stopProc(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, AudioObjectID deviceID,
        AudioDeviceIOProcID procID, Notifications& changes);

    // Marks the procs stopped and waits until none of them is in a block, except a block on the
    // calling thread (a proc stopping itself), which cannot be waited for.
    void stopAndWait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
        const std::vector<AudioDeviceIOProcID>& ids);

    // Stops every proc of the device, including procs another thread made or started while
    // this one waited, so the device can go with nothing of it in flight.
    void stopAllOf(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, AudioObjectID deviceID);

    // A block cannot destroy its own proc (or device): it would free the block it runs in.
    bool inFlightOnThisThread(const std::vector<AudioDeviceIOProcID>& ids) const;
    std::vector<AudioDeviceIOProcID> procsOf(AudioObjectID deviceID) const;

    // --- Cycles

    // Advances schedules, renders the processes, mixes the read taps and plays what goes
    // directly to devices. Returns the procs to run this cycle.
    std::vector<AudioDeviceIOProcID> beginCycle(Notifications& changes);
    void renderProcesses();
    bool tapIsRead(const Tap& tap) const;
    void mixTaps();
    bool mutedOnDevice(AudioObjectID processID) const;
    void playDirect();

    template <class Mix>
    void play(Device& target, AudioObjectID source, Mix mix)
    {
        auto channels = std::max<std::uint32_t>(1, target.description.outputChannels);
        for (AudioObjectID key : { source, kAudioObjectUnknown }) {
            Track& track = target.track(key);
            mix(track.current, channels);
            track.active = true;
        }
    }

    // Fills the proc's buffers for this cycle: its device's taps as inputs, zeroed outputs.
    void prepareBuffers(IOProc& proc);

    // Plays what the proc's block wrote on the device it lands on.
    void landOutput(const IOProc& proc);
    void endCycle();
};

} // namespace tw
