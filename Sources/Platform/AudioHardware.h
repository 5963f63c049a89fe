#pragma once

#include "Platform/Clock.h"
#include "Platform/Executor.h"
#include "Platform/Uuid.h"

// Qt's moc cannot parse the standard <compare> header; it needs nothing from it.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw {

// The audio hardware layer: an object/property model of the audio system (devices, process
// objects, process taps, aggregate devices) with listeners and IO procs. The engine, the
// monitors and the system volume are written against it; PipeWireAudioHardware maps it onto the
// audio server and SimulatedAudioHardware models it in process.
//
// Every edge case the callers handle can be expressed here: a failed size query, a failed read,
// a string read that succeeds with a null string, object ID 0, a missing property, a property
// that cannot be set, a create call that reports no error but hands back ID 0.

// ---------------------------------------------------------------------------------------------
// Identifiers and codes

using AudioObjectID = std::uint32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;
using OSStatus = std::int32_t;

// The number a four-character code stands for, first character in the high byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// "'dev#'" for a printable code, the decimal number otherwise. For log lines and test output.
std::string fourCharCodeText(std::uint32_t code);

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

// Status codes. 0 is success; the others are four-character codes.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCharCode("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCharCode("what"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCharCode("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCharCode("!dev"));
inline constexpr OSStatus kAudioHardwareBadStreamError = OSStatus(fourCharCode("!str"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCharCode("unop"));
inline constexpr OSStatus kAudioDevicePermissionsError = OSStatus(fourCharCode("!hog"));

// Scopes and the main element.
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCharCode("outp");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

// Selectors, with the type each one is read and written as.
//
// System object (kAudioObjectSystemObject):
// object IDs of every device, aggregate devices included
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCharCode("dev#");
// UInt32 device ID, 0 = none; settable
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCharCode("dOut");
// object IDs of the process objects (processes with an audio client)
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList = fourCharCode("prs#");
//
// Any object: string
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCharCode("lnam");
//
// Devices:
// string
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
// object IDs of the device's streams in the scope asked for (global: all of them)
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreams = fourCharCode("stm#");
// UInt32, 1 = alive
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsAlive = fourCharCode("livn");
// UInt32, 1 = some IO proc of the device runs
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsRunning = fourCharCode("goin");
// UInt32 transport code (below)
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyTransportType = fourCharCode("tran");
// Aggregate devices: string, the UID of the device that plays its output. Made with the
// description's main sub-device; the system may move it onto another (the user sent the
// application elsewhere in another mixer).
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyMainSubDevice = fourCharCode("amst");
// Float32 0...1, output scope; element 0 is the main volume, 1 and 2 the first two channels
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeScalar = fourCharCode("volm");
//
// Process objects:
// string
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyBundleID = fourCharCode("pbid");
// Int32
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = fourCharCode("ppid");
// UInt32, non-zero = playing
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningOutput = fourCharCode("piro");
// UInt32, non-zero = capturing
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningInput = fourCharCode("piri");
// string: the role the process's output streams announce ("Music", "Event", "Notification", ...;
// PipeWire's media.role), empty when they announce none or differ
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyMediaRole = fourCharCode("prol");
//
// Process taps:
// string: the text form of the tap description's UUID
inline constexpr AudioObjectPropertySelector kAudioTapPropertyUID = fourCharCode("tuid");
// stream format (40 bytes)
inline constexpr AudioObjectPropertySelector kAudioTapPropertyFormat = fourCharCode("tfmt");

// Transport types (kAudioDevicePropertyTransportType). 0 is unknown.
inline constexpr std::uint32_t kAudioDeviceTransportTypeUnknown = 0;
inline constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = fourCharCode("bltn");
inline constexpr std::uint32_t kAudioDeviceTransportTypeAggregate = fourCharCode("grup");
inline constexpr std::uint32_t kAudioDeviceTransportTypeVirtual = fourCharCode("virt");
inline constexpr std::uint32_t kAudioDeviceTransportTypePCI = fourCharCode("pci ");
inline constexpr std::uint32_t kAudioDeviceTransportTypeUSB = fourCharCode("usb ");
inline constexpr std::uint32_t kAudioDeviceTransportTypeFireWire = fourCharCode("1394");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetooth = fourCharCode("blue");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetoothLE = fourCharCode("blea");
inline constexpr std::uint32_t kAudioDeviceTransportTypeHDMI = fourCharCode("hdmi");
inline constexpr std::uint32_t kAudioDeviceTransportTypeDisplayPort = fourCharCode("dprt");
inline constexpr std::uint32_t kAudioDeviceTransportTypeAirPlay = fourCharCode("airp");
inline constexpr std::uint32_t kAudioDeviceTransportTypeAVB = fourCharCode("eavb");
inline constexpr std::uint32_t kAudioDeviceTransportTypeThunderbolt = fourCharCode("thun");

// Stream formats.
inline constexpr std::uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector selector = 0;
    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement element = kAudioObjectPropertyElementMain;

    auto operator<=>(const AudioObjectPropertyAddress&) const = default;
};

// The address most reads use: the given selector, global scope, main element.
constexpr AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

// A stream's format, field for field the 40-byte description the audio system reports.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    // Interleaved packed 32-bit float, the format of every tap and IO buffer here.
    static AudioStreamBasicDescription float32(double sampleRate, std::uint32_t channels);

    bool operator==(const AudioStreamBasicDescription&) const = default;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// ---------------------------------------------------------------------------------------------
// Descriptions of the objects callers create

// What a process tap captures and what happens to the tapped processes' normal output.
struct TapDescription {
    enum class MuteBehavior {
        Unmuted, // the processes still play on their device
        Muted, // the processes are silent on their device while the tap exists
        MutedWhenTapped, // silent on their device only while something reads the tap
    };

    std::string name;
    Uuid uuid; // the tap's identity; aggregate devices name the tap by this UUID's text form
    std::vector<AudioObjectID> processes; // process objects
    bool isExclusive = false; // true: `processes` are left out and every other process is tapped
    bool isMixdown = true; // the processes are mixed into one stream
    bool isMono = false; // that stream has one channel (else two)
    bool isPrivate = false; // visible only to the process that made it
    MuteBehavior muteBehavior = MuteBehavior::Unmuted;

    // A two-channel mixdown of exactly these processes, with a new random UUID.
    static TapDescription stereoMixdownOfProcesses(std::vector<AudioObjectID> processes);

    bool operator==(const TapDescription&) const = default;
};

// The dictionary an aggregate device is made from, one field per key (the key in quotes).
struct AggregateDescription {
    struct SubDevice {
        std::string uid; // "uid"
        bool operator==(const SubDevice&) const = default;
    };
    struct Tap {
        std::string uid; // "uid": the tap's UUID in text form
        bool driftCompensation = false; // "drift"
        bool operator==(const Tap&) const = default;
    };

    std::string name; // "name"
    std::string uid; // "uid"; must be non-empty and unused by any other device
    std::string mainSubDevice; // "master": UID of the sub-device that clocks the aggregate and plays its output
    bool isPrivate = false; // "private": visible only to the process that made it
    bool isStacked = false; // "stacked"
    bool tapAutoStart = false; // "tapautostart": the taps run whenever the aggregate runs
    std::vector<SubDevice> subDevices; // "subdevices"
    std::vector<Tap> taps; // "taps"

    bool operator==(const AggregateDescription&) const = default;
};

// ---------------------------------------------------------------------------------------------
// IO

// One buffer of an IO cycle: interleaved 32-bit float samples. Frames = dataByteSize / (4 × channels).
struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    float* data = nullptr;
};

// How the audio server plays a stereo stream on a one-channel output: left and right summed,
// each at −3 dB (PipeWire's channel mixer, as measured on its output). A block that plays to a
// one-channel output folds its two channels the same way, so that an application is as loud
// there through its path as it is without one.
inline constexpr float monoFoldGain = 0.70710678f; // 1/√2
inline float foldToMono(float left, float right) { return (left + right) * monoFoldGain; }

// Runs once per IO cycle of a started device, on the layer's real-time audio thread.
// `input`: the device's input buffers; on an aggregate device the first one is the stream of its
// first tap (then further taps, in the description's order). `output`: the device's output
// buffers, zero-filled before the call; whatever is written there plays on the device (on an
// aggregate device, on its main sub-device). Either list may be empty and any buffer's data may
// be null; the block must then skip the cycle. The buffers are valid only during the call.
// The block must not lock, allocate, log, call back into the hardware layer, or drop the last
// reference to anything.
using IOBlock = std::function<void(std::span<const AudioBuffer> input, std::span<AudioBuffer> output)>;

// The time the IO cycle now running on this thread began, on the graph's own clock (the same
// monotonic time base as SystemClock), as Core Audio hands an IO proc the cycle's time stamp:
// the layer sets it before it runs a cycle's blocks. A block reads it as a plain thread-local
// value, so the real-time thread never calls out for the time. Zero on a thread that runs no
// cycle.
namespace detail {
    extern thread_local constinit std::int64_t ioCycleNanoseconds;
}
inline std::int64_t ioCycleTimeNanoseconds() noexcept { return detail::ioCycleNanoseconds; }
inline void setIOCycleTime(MonotonicTime time) noexcept
{
    detail::ioCycleNanoseconds = std::chrono::duration_cast<Duration>(time.time_since_epoch()).count();
}

// Names the serial context an IO block runs in. The layer owns the thread behind it (the audio
// server's real-time thread, or the simulated system's audio thread); the label names it in
// logs and thread lists. One IO proc's block never runs concurrently with itself.
struct IOQueue {
    std::string label;
};

using AudioDeviceIOProcID = std::uint64_t; // 0 = none

// ---------------------------------------------------------------------------------------------
// Listeners

using PropertyListenerToken = std::uint64_t; // 0 = none
// Called with the object and the address that changed.
using PropertyListener = std::function<void(AudioObjectID object, const AudioObjectPropertyAddress& address)>;

// ---------------------------------------------------------------------------------------------
// Holds

// An application that is wanted below its normal level, or on another output, from its first
// sample on: the level (0 = silent) and the output device's UID (empty: the default output).
struct ApplicationHold {
    float gain = 1.0f;
    std::string outputUID;
    bool operator==(const ApplicationHold&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The layer

// Threads: every operation may be called from any thread (the main thread, the engine queue,
// the pollers' background threads); implementations serialise internally and never call a
// listener or an IO block while holding a lock their own operations need. No operation may be
// called from inside an IO block. Reads leave their out-value untouched when they fail.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // --- Properties
    // False for unknown objects and for properties the object does not have on that address.
    virtual bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const = 0;
    virtual OSStatus isPropertySettable(
        AudioObjectID object, const AudioObjectPropertyAddress& address, bool& settable) const = 0;
    // Bytes the value takes: 4 per object ID of a list, 4 for 32-bit numbers, 8 for a string
    // (a reference), 40 for a stream format.
    virtual OSStatus getPropertyDataSize(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize) const = 0;

    // Typed reads. A property read as another type than its own fails with
    // kAudioHardwareBadPropertySizeError.
    //
    // getObjectIDs fills at most ids.size() entries (the caller sizes the span from
    // getPropertyDataSize / 4). When the list has fewer entries than that (it shrank since the
    // size query), the entries after them keep their value. An empty span fails with
    // kAudioHardwareBadPropertySizeError.
    virtual OSStatus getObjectIDs(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::span<AudioObjectID> ids) const = 0;
    virtual OSStatus getUInt32(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& value) const = 0;
    virtual OSStatus getInt32(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::int32_t& value) const = 0;
    virtual OSStatus getFloat32(
        AudioObjectID object, const AudioObjectPropertyAddress& address, float& value) const = 0;
    // A successful read may yield a null string (value = std::nullopt), which is not a failure.
    virtual OSStatus getString(
        AudioObjectID object, const AudioObjectPropertyAddress& address, std::optional<std::string>& value) const = 0;
    virtual OSStatus getStreamFormat(
        AudioObjectID object, const AudioObjectPropertyAddress& address, AudioStreamBasicDescription& value) const = 0;

    // Typed writes. A property that cannot be set fails with kAudioHardwareIllegalOperationError.
    // A successful write only says the system took the request: read back to see what it did.
    virtual OSStatus setUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t value)
        = 0;
    virtual OSStatus setFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address, float value) = 0;

    // --- Listeners
    // Calls `listener` on `executor` (by posting to it) each time the property at exactly this
    // address of this object changes. The executor must outlive the registration. On success
    // `token` names the registration for removal.
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
        Executor& executor, PropertyListener listener, PropertyListenerToken& token)
        = 0;
    // After this returns the listener is never started again, even for changes already posted to
    // its executor. (Removing it from another thread than the executor's cannot stop a call that
    // is already running there.) Unknown tokens fail with kAudioHardwareBadObjectError.
    virtual OSStatus removePropertyListener(PropertyListenerToken token) = 0;

    // --- Process taps
    // On success `tapID` is the new tap (its ID may be 0 on a misbehaving system: check it).
    virtual OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tapID) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;

    // --- Aggregate devices
    // The new device appears in the device list like any other. On success `deviceID` is set
    // (it may be 0 on a misbehaving system: check it). A new device may not be alive at once:
    // poll kAudioDevicePropertyDeviceIsAlive before starting IO.
    virtual OSStatus createAggregateDevice(const AggregateDescription& description, AudioObjectID& deviceID) = 0;
    // Stops and destroys the device's IO procs first (waiting for running blocks to return).
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;

    // --- IO procs
    // Registers `block` on the device, to run on `queue`. On success `procID` is non-zero.
    virtual OSStatus createIOProc(
        AudioObjectID device, const IOQueue& queue, IOBlock block, AudioDeviceIOProcID& procID)
        = 0;
    // Stops the proc when it runs (waiting as stopDevice does), then releases the block.
    virtual OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    // Starts calling the block every IO cycle. Starting a running proc changes nothing.
    virtual OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    // Returns only when the block is not running and will not be called again until the next
    // start. Called from inside the block itself (which it must not be) it cannot wait, and only
    // keeps further cycles from calling it.
    virtual OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID procID) = 0;

    // --- Holds
    // The applications (by bundle ID; a helper's "<bundle ID>.helper…" counts as its
    // application) whose level the caller keeps with process taps. A layer that learns of new
    // processes before its callers do uses this to keep such an application at its level from
    // the first sample: until a tap of the application runs, and while one is rebuilt. Each
    // call replaces the previous set. The default keeps nothing, for layers whose callers see
    // every process before it plays.
    virtual void setApplicationHolds(const std::map<std::string, ApplicationHold>& holds) { (void)holds; }
};

} // namespace tw
