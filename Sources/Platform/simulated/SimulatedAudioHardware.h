#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Clock.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw {

// An audio system in process: the system object, devices, process objects that play known
// signals, process taps, aggregate devices and IO procs, with real audio flow between them.
// Tests drive it cycle by cycle (runCycles); the application's fallback world runs it on a
// real-time thread (startRealtime).
//
// Audio flow, every cycle of `framesPerCycle` frames at `sampleRate`:
// - each process that is running output plays its signal (two channels) on its device: the one
//   its outputDeviceUID names, else the current default output device;
// - a tap is read while an alive aggregate device that lists it has a started IO proc; a read
//   tap mixes its processes (both channels summed, or their mean for one channel), and a process
//   in a muted tap, or in a read muted-when-tapped tap, is silent on its own device;
// - each started IO proc of an alive device gets zero-filled output buffers and, on an aggregate
//   device, its taps' streams as inputs; the first output buffer plays on the device's main
//   sub-device (on an ordinary device, on the device itself).
// Every device keeps, per source and cycle, the peak and the last block of what it played: a
// source is a process (playing directly) or an aggregate device (what its IO procs wrote); source
// kAudioObjectUnknown is the device's whole mix.
//
// Threads: everything may be called from any thread. Listeners are posted to their executors
// after the change is complete and without holding the world's lock, in the order the change
// produced them (see setNotificationOrder). IO blocks run on the thread that runs the cycle (the
// caller of runCycles, or the real-time thread) without any lock held, so a block may wait for
// other threads; stopDevice waits for a block in flight without holding a lock the cycle needs.
// A listener run inline by an ImmediateExecutor holds the listener registry while it runs: it may
// use the hardware, but must not wait for another thread that does (runCycles on the real-time
// thread, stopRealtime, the destructor). A block may stop its own proc (that cannot wait) but
// not destroy it or its device (refused with kAudioHardwareIllegalOperationError).
class SimulatedAudioHardware final : public AudioHardware {
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr std::uint32_t framesPerCycle = 512;
    // How many past cycles the played-audio history keeps.
    static constexpr int historyCycles = 256;
    static constexpr Duration cycleDuration = Duration(Duration::period::den * framesPerCycle / 48000);

    // When a device reports itself alive (kAudioDevicePropertyDeviceIsAlive reads 1).
    struct Alive {
        enum class Kind { Now, After, Never };
        Kind kind = Kind::Now;
        Duration delay {}; // for After: from the device's creation, on the hardware's clock

        static Alive now() { return {}; }
        static Alive after(Duration delay) { return { Kind::After, delay }; }
        static Alive never() { return { Kind::Never, {} }; }
    };

    // One element of kAudioDevicePropertyVolumeScalar (output scope).
    struct VolumeElement {
        bool present = false;
        bool settable = false;
        float value = 1.0f;
    };

    // How a simulated device is made: its identity, streams, volume controls and when it comes alive.
    struct DeviceDescription {
        std::string uid;
        std::string name;
        std::uint32_t outputStreams = 1; // 0: an input-only device
        std::uint32_t inputStreams = 0;
        std::uint32_t outputChannels = 2; // per output stream
        std::uint32_t transportType = kAudioDeviceTransportTypeBuiltIn;
        std::array<VolumeElement, 3> volume {}; // elements 0 (main), 1, 2
        Alive alive = Alive::now();
    };

    // What a process plays while it runs output: the same samples on both channels.
    struct Signal {
        enum class Shape { Sine, Constant };
        Shape shape = Shape::Constant;
        float amplitude = 0;
        float frequency = 0;

        static Signal sine(float amplitude, float frequency) { return { Shape::Sine, amplitude, frequency }; }
        // Every sample is `value`: peaks and gains come out exactly.
        static Signal constant(float value) { return { Shape::Constant, value, 0 }; }
    };

    // A repeating window: on from `start` to `start + on` in every `period` of the simulated
    // audio clock (the number of cycles run, in sample time).
    struct Schedule {
        Duration period {};
        Duration on {};
        Duration start {};
    };

    // How a simulated process is made: its identity, whether it plays or records, what it plays
    // and where.
    struct ProcessDescription {
        ProcessDescription() = default;
        ProcessDescription(std::string bundleID, std::int32_t pid, bool runningOutput = false, bool runningInput = false)
            : bundleID(std::move(bundleID))
            , pid(pid)
            , runningOutput(runningOutput)
            , runningInput(runningInput)
        {
        }
        ProcessDescription(std::string bundleID, std::int32_t pid, bool runningOutput, bool runningInput, Signal signal,
            std::string outputDeviceUID = {})
            : bundleID(std::move(bundleID))
            , pid(pid)
            , runningOutput(runningOutput)
            , runningInput(runningInput)
            , signal(signal)
            , outputDeviceUID(std::move(outputDeviceUID))
        {
        }

        std::string bundleID;
        std::int32_t pid = 0;
        bool runningOutput = false;
        bool runningInput = false;
        Signal signal;
        std::string outputDeviceUID; // empty: plays on the default output device
        std::string mediaRole = {}; // the role its output announces ("Event", ...); empty: none
        // When set, the running flags above hold only while the schedule is on; both are false
        // while it is off. Changes fire the flags' listeners as the cycles cross the edges.
        std::optional<Schedule> schedule;
    };

    // The operations faults can be injected into.
    enum class Operation {
        HasProperty,
        IsPropertySettable,
        GetPropertyDataSize,
        GetPropertyData, // every typed read
        SetPropertyData, // every typed write
        AddPropertyListener,
        RemovePropertyListener,
        CreateProcessTap,
        DestroyProcessTap,
        CreateAggregateDevice,
        DestroyAggregateDevice,
        CreateIOProc,
        DestroyIOProc,
        StartDevice,
        StopDevice,
    };

    // A fault makes matching calls return `status` without doing their work. A status of
    // kAudioHardwareNoError makes them "succeed" emptily: hasProperty says false; the settable
    // query says not settable; the size query gives 0; reads give 0, zero-filled ID lists or a
    // null string; writes change nothing (so the system keeps its value); a listener is
    // registered but never called; create calls give ID 0 and create nothing; start, stop and
    // destroy calls do nothing.
    struct Fault {
        Fault(Operation operation, OSStatus status = kAudioHardwareUnspecifiedError,
            std::optional<AudioObjectID> object = std::nullopt,
            std::optional<AudioObjectPropertyAddress> address = std::nullopt, int times = -1)
            : operation(operation)
            , status(status)
            , object(object)
            , address(address)
            , times(times)
        {
        }

        Operation operation;
        OSStatus status;
        std::optional<AudioObjectID> object; // the object (device, tap, property owner); any when absent
        std::optional<AudioObjectPropertyAddress> address; // property operations; any when absent
        int times; // how many matching calls it hits; -1: every one until clearFaults()
    };

    // One create, start, stop or destroy call, in call order.
    struct AuditEntry {
        enum class Kind {
            CreateProcessTap,
            DestroyProcessTap,
            CreateAggregateDevice,
            DestroyAggregateDevice,
            CreateIOProc,
            StartDevice,
            StopDevice,
            DestroyIOProc,
        };
        Kind kind;
        AudioObjectID object = 0; // the tap or device (created or addressed)
        AudioDeviceIOProcID proc = 0;
        OSStatus status = kAudioHardwareNoError;

        // "createProcessTap 7", "startDevice 9/1", "destroyAggregateDevice 9 failed 'what'".
        std::string text() const;
        bool operator==(const AuditEntry&) const = default;
    };

    struct LiveCounts {
        int taps = 0;
        int aggregateDevices = 0;
        int ioProcs = 0;
        int runningIOProcs = 0;
        int listeners = 0;
        bool operator==(const LiveCounts&) const = default;
    };

    // Alive delays are measured on the system clock.
    SimulatedAudioHardware();
    // Alive delays are measured on `clock` (tests: a virtual clock, so a poll that sleeps on it
    // sees a device come alive). The clock must outlive the hardware.
    explicit SimulatedAudioHardware(const Clock& clock);
    ~SimulatedAudioHardware() override;

    SimulatedAudioHardware(const SimulatedAudioHardware&) = delete;
    SimulatedAudioHardware& operator=(const SimulatedAudioHardware&) = delete;

    // --- AudioHardware
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(
        AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getPropertyDataSize(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize) const override;
    OSStatus getObjectIDs(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::span<AudioObjectID> ids) const override;
    OSStatus getUInt32(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& value) const override;
    OSStatus getInt32(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::int32_t& value) const override;
    OSStatus getFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address, float& value) const override;
    OSStatus getString(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::optional<std::string>& value) const override;
    OSStatus getStreamFormat(AudioObjectID object, const AudioObjectPropertyAddress& address,
        AudioStreamBasicDescription& value) const override;
    OSStatus setUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t value) override;
    OSStatus setFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address, float value) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address, Executor& executor,
        PropertyListener listener, PropertyListenerToken& token) override;
    OSStatus removePropertyListener(PropertyListenerToken token) override;
    OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const AggregateDescription& description, AudioObjectID& deviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProc(
        AudioObjectID device, const IOQueue& queue, IOBlock block, AudioDeviceIOProcID& procID) override;
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID procID) override;

    // --- The world. Changes made here are the system's own (outside the program) and fire the
    // listeners of what they change.

    // Appends a device to the device list (fires the device list). UIDs are not checked for
    // uniqueness, so two devices may share one.
    AudioObjectID addDevice(DeviceDescription description);
    // Removes a device, aggregates included, with its IO procs (fires the device list). When it
    // was the default output, the system moves the default to the first remaining ordinary
    // device with output streams, or to none (fires the default output too).
    void removeDevice(AudioObjectID device);
    // The system switches its default output device (fires it when it changes). 0 means none.
    void setDefaultOutputDevice(AudioObjectID device);
    // An outside volume change, e.g. volume keys (fires the element when the value changes).
    // Present elements only; the value is clamped to 0...1.
    void setVolume(AudioObjectID device, AudioObjectPropertyElement element, float value);
    // The raw value of kAudioDevicePropertyDeviceIsAlive from now on (1 = alive; 0 or 2 are not).
    void setAliveValue(AudioObjectID device, std::uint32_t value);
    // How aggregate devices created from now on come alive (default: at once).
    void setNewAggregatesAlive(Alive alive);
    // The format taps created from now on report (default: 48 kHz float, two channels, one for
    // a mono tap). Its channel count is also the channel count of the tap's stream.
    void setTapFormat(std::optional<AudioStreamBasicDescription> format);

    // Appends a process object to the process list (fires the process list).
    AudioObjectID addProcess(ProcessDescription description);
    void removeProcess(AudioObjectID process);
    // Fires kAudioProcessPropertyIsRunningOutput / Input for the flags that change.
    void setProcessRunning(AudioObjectID process, bool runningOutput, bool runningInput);
    void setProcessSignal(AudioObjectID process, Signal signal);

    // When one change fires several properties, their listeners are called in the order the
    // change produced them, except that selectors listed here go first, in this order. The
    // default order of a default-device removal is the device list, then the default output.
    void setNotificationOrder(std::vector<AudioObjectPropertySelector> selectors);

    // Makes the world changes `changes` makes (on any thread, while it runs) one event: each
    // property that changed fires once, after `changes` returns, in the order above. Nests.
    void changeTogether(const std::function<void()>& changes);

    // --- Faults
    void injectFault(Fault fault);
    void clearFaults();

    // --- Inspection
    std::vector<AuditEntry> audit() const;
    std::vector<std::string> auditTexts() const;
    void clearAudit();
    LiveCounts liveCounts() const;
    AudioObjectID defaultOutputDevice() const;
    // The first device with this UID, or 0.
    AudioObjectID deviceWithUID(const std::string& uid) const;
    std::optional<float> volume(AudioObjectID device, AudioObjectPropertyElement element) const;
    std::optional<TapDescription> tapDescription(AudioObjectID tap) const;
    std::optional<AggregateDescription> aggregateDescription(AudioObjectID device) const;
    bool isIOProcRunning(AudioDeviceIOProcID procID) const;
    // Whether the process is running output / input now (its schedule applied).
    bool isRunningOutput(AudioObjectID process) const;
    bool isRunningInput(AudioObjectID process) const;

    // --- Audio
    // Runs `count` cycles on the calling thread (serialised with the real-time thread).
    void runCycles(int count);
    // Runs cycles on a thread of the hardware's own, one every cycleDuration of real time.
    void startRealtime();
    // Joins the real-time thread; no cycle runs after this returns.
    void stopRealtime();
    bool isRealtime() const;
    std::uint64_t cycleCount() const;
    // Waits until `count` cycles have run in all (not a sleep: it returns as soon as they have).
    // False when the timeout passes first.
    bool waitForCycles(std::uint64_t count, Duration timeout) const;

    // The highest absolute sample the device played from `source` over the last `cycles` cycles
    // (at most historyCycles); kAudioObjectUnknown as source gives the device's whole mix.
    float peak(AudioObjectID device, AudioObjectID source, int cycles) const;
    // The process's audio on the device over the last cycles: played directly, or through an
    // aggregate device whose taps carry it (that aggregate's whole output counts).
    float peakOfProcess(AudioObjectID process, AudioObjectID device, int cycles) const;
    // The process's share of the tap's stream over the last cycles (0 while nothing reads it).
    float peakInTap(AudioObjectID tap, AudioObjectID process, int cycles) const;
    // The samples the device played from `source` in the last cycle, interleaved in the device's
    // channels; empty when the source played nothing there.
    std::vector<float> lastBlock(AudioObjectID device, AudioObjectID source) const;

private:
    struct World;
    struct Notification {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
    };
    using Notifications = std::vector<Notification>;
    struct Listener;

    void dispatch(Notifications notifications);
    template <class Change>
    auto changeWorld(Change change);
    void runOneCycle();
    void realtimeLoop();

    const Clock& clock_;
    std::unique_ptr<World> world_; // guarded by mutex_
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // IO procs leaving flight, cycles completing

    // Listeners are kept apart from the world so that posting to an executor never happens with
    // the world locked. Recursive: an ImmediateExecutor listener may add or remove listeners.
    mutable std::recursive_mutex listenersMutex_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    PropertyListenerToken nextListenerToken_ = 1;
    int togetherDepth_ = 0; // changeTogether calls open
    Notifications heldTogether_;

    std::mutex cycleMutex_; // serialises cycles; never held while dispatching
    mutable std::mutex realtimeMutex_;
    std::condition_variable realtimeWake_;
    bool realtimeStop_ = false;
    std::thread realtimeThread_;
};

} // namespace tw
