#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/LogSink.h"
#include "Platform/linux/ApplicationIdentity.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The audio hardware layer over a PipeWire server (with WirePlumber as its session manager).
//
// Objects:
// - Devices are the Audio/Sink nodes (UID = node.name, name = node.description, one output
//   stream each, alive while the node exists and is not in error, running while the node runs,
//   transport from the device's API and bus), plus this program's aggregate devices.
// - The default output is the "default" metadata's default.audio.sink; setting it writes
//   default.configured.audio.sink, for the session manager to follow.
// - The volume scalar (output scope; element 0 = the mean of the channels, 1 and 2 = the first
//   two channels) is the cube root of the sink's linear channel volumes, written to the card's
//   route where the sink has one (saved, as desktop controls do), else to the node's Props.
// - Both writes return once queued (failing only for a device that cannot take them or a lost
//   server); the loop thread sends them in the order they were made. Reads show a written
//   volume at once and for as long as the server has not answered with it, up to
//   `volumeTimeout`; then they show what the server has. The default output reads as the
//   server has it, before and after the session manager acts on a write, so listeners hear one
//   change when it happens however long that takes, never a shown value that is taken back;
//   a write the server has not followed within `defaultOutputTimeout` is logged and no longer
//   waited for (writesSettled).
// - Process objects are the applications with audio stream nodes: one per bundle ID (from
//   ApplicationIdentity, over the client's properties and else its streams'; the program itself
//   is "app.tonewarden.host"), kept for the connection's life, so a player that starts a process
//   per sound stays one object; listed while one of its processes has streams; PID = its first
//   such process; running output (input) while one of its output (input) streams runs; media
//   role = the media.role its output streams share.
// - A process tap is a description only; an aggregate device that lists it becomes a
//   PipeWireTapPath (capture sink, a strip of the filter node that every path on the same
//   output shares, links), alive once everything is linked. Starting its
//   IO proc moves the tapped processes' output streams into the capture sink and runs the block
//   on PipeWire's real-time thread for every graph cycle; stopping moves them back and waits (up
//   to `relinkTimeout`) until they are relinked before the block stops. New streams of a tapped
//   application are moved in on the PipeWire thread as they appear, before they are linked.
// - The path of an application (capture sink, filter strip, links) is parked (nothing on the
//   server) or live. It is live while one of its applications has a client or a stream on the
//   server, and parked `grace` after the last one went, so that an application that plays
//   again soon finds it still there; the desktop's device lists show a capture sink only while
//   its application is on the server, named "<application> (through Tonewarden)".
// - Holds (setApplicationHolds) name the applications that want a level or output of their
//   own. The life of such an application's path (one per application):
//     held     made (parked) with the hold; live, at the hold's level on its output, as soon as
//              the application's client connects, so it is ready before the first stream (the
//              session manager links a new stream before this program knows whose it is); every
//              stream of the application is moved in as it appears;
//     tapped   an aggregate device made for the application adopts the path, its IO block
//              replacing the hold's level; its streams stay where they are;
//     held     a stopping or destroyed aggregate device hands the path back to the hold;
//     released when the hold is withdrawn: the streams go back and are waited for;
//     gone     then, or with the server (made again as above once it is back).
//   An aggregate device for an application without a hold makes a path of its own, which goes
//   with the device after putting the streams back.
// - Capture sinks are never an output: a path plays on real sinks only, and one chosen as the
//   default output (by a user in another program, or by the session manager when nothing else
//   is left) is replaced by the last real default at once, logged. While a capture sink is the
//   default, the real one reads as the default. A path plays nothing while another
//   application's stream is still linked into its capture sink.
// - When the server goes away everything made on it is dropped (callers' devices and IO procs
//   fail from then on) and a thread of its own reconnects, after 100 ms and then at doubling
//   pauses of at most a second; objects come back with new IDs, and the holds are applied again.
// Taps must be non-exclusive stereo or mono mixdowns that are muted while tapped; an aggregate
// device takes at most one tap and one IO proc, and IO procs exist only on aggregate devices.
// Anything else fails with kAudioHardwareUnsupportedOperationError.
//
// Objects are tracked by object.serial (the server reuses IDs); this layer's object IDs are
// never reused within a run. Reads answer from a property table rebuilt after each burst of
// server events; listeners get the differences between two tables, posted to their executors
// from a thread of their own ("app.tonewarden.pipewire.events").
//
// Threads: every operation may be called from any thread but the IO block's (stopDevice
// excepted). Operations that change the graph take the connection's loop lock; stopping a
// device waits for the server's answer with the lock released meanwhile. Setting the default
// output and writing a volume take neither the lock nor wait. The IO block runs on PipeWire's
// data thread.
class PipeWireAudioHardware final : public AudioHardware {
public:
    struct Options {
        LogSink* logSink = nullptr;
        std::string clientName = "Tonewarden";
        std::chrono::milliseconds defaultOutputTimeout { 500 };
        std::chrono::milliseconds volumeTimeout { 500 };
        std::chrono::milliseconds relinkTimeout { 500 };
        // For tests: runs without the connection's lock once application holds were given back
        // and before their streams' relink is waited for, so a test can let the server go there.
        std::function<void()> whileHoldsAreGivenBack;
        // How long a path stays live after its applications left the server: an application
        // that plays again within it (a player that starts a process per sound) finds it ready.
        // A path made when the application connects is ready in time for a stream made at once
        // through the PulseAudio protocol; a native one may play its first graph cycle on its
        // normal path now and then.
        std::chrono::milliseconds grace { 60000 };
        // The session manager's state file, where the outputs it keeps for applications (the
        // user's choices in other mixers) are read: unset, the user's
        // (SavedStreamTargets::userFile()); empty, none.
        std::optional<std::filesystem::path> savedTargetsFile;
    };

    // Connects to the PipeWire server and reads the graph. Streams that a crashed earlier run
    // left moved into its capture sinks get their previous targets back. Null (logged) when no
    // server answers. `identity` must outlive the hardware.
    static std::unique_ptr<PipeWireAudioHardware> create(ApplicationIdentity& identity, Options options);
    static std::unique_ptr<PipeWireAudioHardware> create(ApplicationIdentity& identity);
    // Stops every IO proc, puts the tapped streams back and destroys what this program made.
    ~PipeWireAudioHardware() override;

    PipeWireAudioHardware(const PipeWireAudioHardware&) = delete;
    PipeWireAudioHardware& operator=(const PipeWireAudioHardware&) = delete;

    // The processes that have audio streams now, as ApplicationIdentity sees them (for the
    // workspace, which names the same applications). The same list object until the list
    // changes, so a caller that asks often can tell "unchanged" from the pointer alone.
    std::shared_ptr<const std::vector<ApplicationIdentity::Process>> audioProcesses() const;
    // False while the server is away (every list is empty then).
    bool isConnected() const;
    // False while a default output or volume written here has not yet been seen on the server.
    bool writesSettled() const;
    // How many entries about single streams the paths keep (claims, moves, refusals): streams
    // that are gone are forgotten, so this stays small however many streams came and went.
    std::size_t rememberedStreams() const;

    // --- AudioHardware
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
        bool& settable) const override;
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::uint32_t& dataSize) const override;
    OSStatus getObjectIDs(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::span<AudioObjectID> ids) const override;
    OSStatus getUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::uint32_t& value) const override;
    OSStatus getInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::int32_t& value) const override;
    OSStatus getFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address,
        float& value) const override;
    OSStatus getString(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::optional<std::string>& value) const override;
    OSStatus getStreamFormat(AudioObjectID object, const AudioObjectPropertyAddress& address,
        AudioStreamBasicDescription& value) const override;
    OSStatus setUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
        std::uint32_t value) override;
    OSStatus setFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address,
        float value) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
        Executor& executor, PropertyListener listener, PropertyListenerToken& token) override;
    OSStatus removePropertyListener(PropertyListenerToken token) override;
    OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const AggregateDescription& description, AudioObjectID& deviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProc(AudioObjectID device, const IOQueue& queue, IOBlock block,
        AudioDeviceIOProcID& procID) override;
    OSStatus destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID procID) override;
    void setApplicationHolds(const std::map<std::string, ApplicationHold>& holds) override;

private:
    struct Impl;
    explicit PipeWireAudioHardware(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tw
