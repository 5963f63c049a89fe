#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/Uuid.h"
#include "Tonewarden/engine/CoreAudioUtils.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw {

// One application's own audio path: a process tap on its process objects (which silences their
// normal output while the tap is read), a private aggregate device that plays on the chosen
// output device and reads that tap, and an IO block that copies the tapped audio to the output
// times a smoothed gain while metering the input peak. Destroying the subgraph (or invalidate())
// tears the path down in reverse order of creation, and the application plays on its normal
// path again.
//
// Threads: created, activated, retargeted, invalidated and destroyed on the engine's queue
// (ProcessTapEngine); activate() blocks that queue while it waits for the aggregate device to
// come alive. The IO block runs on the hardware layer's audio thread and shares only the IOState
// below with the engine. The engine is the only owner.
class ProcessTapSubgraph {
public:
    static constexpr const char* ioQueueLabel = "app.tonewarden.subgraph.io";

    // What the IO callback works on. The subgraph and its IO block share it, so it outlives the
    // device stop and the audio thread never drops the last reference to it. The three gains are
    // single floats shared without a lock: a reader may see the previous value for one cycle.
    struct IOState {
        // Frames whose gain is computed together while the gain glides.
        static constexpr std::size_t glideChunk = 32;
        // Closer than this to its target the gain counts as settled and snaps onto it (about
        // −120 dB of the signal), so the settled path is a plain multiply.
        static constexpr float settledDistance = 1e-6f;

        std::atomic<float> targetGain { 1.0f }; // written by the engine
        std::atomic<float> currentGain { 1.0f }; // written by the callback
        std::atomic<float> recentInputPeak { 0.0f }; // written by the callback, read by the engine
        std::atomic<bool> detached { false }; // set when the subgraph is gone: the block then does nothing
        // The callback stamps each call with the IO cycle's time (ioCycleTimeNanoseconds()), so
        // that the peak can be read as it would have decayed had the calls gone on: a path whose
        // streams stopped is not called any more, and its last peak would otherwise stand for
        // ever. Both stay 0 while no cycle time was given (the peak then stands as it is).
        std::atomic<std::int64_t> lastCallTime { 0 }; // in nanoseconds; by the callback
        std::atomic<std::int64_t> callLength { 0 }; // the audio of the last call, in nanoseconds

        IOState() { prepare(0); }

        // Fixes the glide for the tap's sample rate: a one-pole glide with a 30 ms time constant,
        // rates of 8000 Hz or less (or not a number) counting as 8000. Call before IO starts.
        void prepare(double sampleRate) noexcept;
        // The per-sample step k: each sample the gain moves by (target − gain) × k.
        float step() const noexcept { return step_; }

        // One IO cycle: the first input buffer (the tap's stream) times the gain into the first
        // output buffer. Where both have the same channels every channel passes, position to
        // position (the hardware layer hands over a stream mixed for the output's speakers);
        // otherwise left and right only (mono input feeds both; further output channels get
        // silence), and a one-channel output gets left and right folded into one with
        // foldToMono(), as the server plays an untouched stereo stream there (a mono input as it
        // is). Frames beyond the shorter buffer are not written. The gain follows
        // g_i = t + (g_0 − t)(1 − k)^i, computed in closed form per chunk of frames. The input
        // peak is measured before the gain and decays by 0.9 per call. A missing buffer skips
        // the cycle. Takes no lock, allocates nothing.
        void ioCallback(std::span<const AudioBuffer> input, std::span<AudioBuffer> output) noexcept;
        // The recent input peak at `now`: decayed by 0.9 for every call that would have run
        // since the last one (none while the calls keep coming).
        float peakAt(MonotonicTime now) const noexcept;

    private:
        float step_ = 0;
        double nanosecondsPerFrame_ = 0;
        // (1 − k)^(j + 1) for frame j of a chunk, twice over: one value per stereo sample.
        std::array<float, 2 * glideChunk> decay_ {};
    };

    ProcessTapSubgraph(std::string bundleID, std::vector<AudioObjectID> processObjectIDs, Logger log,
        AudioHardware& hardware, const CoreAudioUtils& utils);
    // Tears the path down when it is live.
    ~ProcessTapSubgraph();

    ProcessTapSubgraph(const ProcessTapSubgraph&) = delete;
    ProcessTapSubgraph& operator=(const ProcessTapSubgraph&) = delete;

    // Builds the whole path at the given gain (clamped to 0...1; not a number gives 1), playing
    // on the routed device, or on the system default output when the route is absent or empty.
    // True when it is live; on false everything partly built is destroyed again. Call once.
    bool activate(float initialGain, const std::optional<std::string>& routedOutputUID);
    // Tears the path down and logs it, when live; otherwise does nothing.
    void invalidate();

    const std::string& bundleID() const { return bundleID_; }
    const std::vector<AudioObjectID>& processObjectIDs() const { return processObjectIDs_; }
    bool isActive() const { return active_; }
    // The output device the path plays on (empty until activated).
    const std::string& outputUID() const { return outputUID_; }
    // The audio system moved the path onto another output (the user sent the application there
    // in another mixer).
    void followOutput(std::string outputUID) { outputUID_ = std::move(outputUID); }
    AudioObjectID tapID() const { return tapID_; }
    AudioObjectID aggregateID() const { return aggregateID_; }

    float targetGain() const { return io_->targetGain.load(std::memory_order_relaxed); }
    // The IO block glides there from its next cycle.
    void setTargetGain(float gain) { io_->targetGain.store(gain, std::memory_order_relaxed); }
    float recentInputPeak() const { return io_->recentInputPeak.load(std::memory_order_relaxed); }
    // Shared, so a reader on another thread can meter the path without holding the subgraph.
    std::shared_ptr<const IOState> ioState() const { return io_; }

private:
    bool createTap();
    bool readTapFormat();
    bool createAggregate(const std::string& outputUID);
    bool waitForAggregate();
    bool installIOProc();
    bool startIO();
    void tearDownAll();
    // Whether a create call made its object; logs "<call> failed (<status>)" when not.
    bool created(OSStatus status, std::uint64_t id, const char* call) const;
    void destroyTap();
    // The device the path plays on: the route, or the system default output; empty (and
    // logged) when there is none.
    std::string resolveOutputUID(const std::optional<std::string>& routedOutputUID) const;
    std::string tagged(const std::string& message) const { return "[" + bundleID_ + "] " + message; }

    const std::string bundleID_;
    const std::vector<AudioObjectID> processObjectIDs_;
    const Logger log_;
    AudioHardware& hardware_;
    const CoreAudioUtils& utils_;
    const std::shared_ptr<IOState> io_ = std::make_shared<IOState>();
    AudioObjectID tapID_ = kAudioObjectUnknown;
    const Uuid tapUUID_ = Uuid::random();
    AudioStreamBasicDescription tapASBD_ {};
    AudioObjectID aggregateID_ = kAudioObjectUnknown;
    AudioDeviceIOProcID ioProcID_ = 0;
    std::string outputUID_;
    bool active_ = false;
};

} // namespace tw
