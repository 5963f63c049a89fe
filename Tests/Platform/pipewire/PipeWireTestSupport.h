#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/linux/PipeWireConnection.h"
#include "Platform/linux/PipeWireGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Helpers for the tests that run against the private PipeWire server scripts/test starts (with
// WirePlumber and the null sinks "tonewarden-test-a" and "-b"). Nothing here sleeps a fixed
// time: waits are bounded polls of a condition.
namespace tw::test {

inline constexpr const char* sinkA = "tonewarden-test-a";
inline constexpr const char* sinkB = "tonewarden-test-b";
inline constexpr float toneAmplitude = 0.5f;

// Why the PipeWire tests cannot run here, or "" when they can.
std::string pipeWireUnavailableReason();
// The output of a shell command ("" when it could not run).
std::string run(const std::string& command);

// Polls `condition` every few milliseconds until it holds or `timeout` has passed.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A child process, stopped (SIGTERM) and reaped when this goes.
class ChildProcess {
public:
    // `environment`: "NAME=value" entries added to this process's environment. With
    // `captureOutput` its standard output can be read with waitForLine(); otherwise it is dropped.
    ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment = {}, bool captureOutput = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads the output until a line holds `text`; false at its end or after `timeout`.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the process at once, as a crash would.
    void kill();
    // Waits for the process to end by itself; false after `timeout`.
    bool waitForExit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// A null sink with these channel positions ("FL", "FR", "AUX0", ...), made by pw-cli for as long
// as this lives. Its monitor keeps the sink's volume, so a volume change is heard there.
class NullSink {
public:
    NullSink(const std::string& name, const std::vector<std::string>& positions);

    const std::string& name() const { return name_; }
    // The sink as a device of `hardware` once it is listed there; 0 when it never is.
    AudioObjectID waitForDevice(const AudioHardware& hardware) const;

private:
    std::string name_;
    ChildProcess process_;
};

// A tone player process (tools/toneplayer).
class TonePlayer {
public:
    struct Options {
        std::string name = "tw-test-player";
        float frequency = 440;
        float rightFrequency = 0; // the right channel's own tone, to tell the channels apart; 0: `frequency`
        float amplitude = toneAmplitude;
        std::string target; // target.object
        std::vector<std::string> properties; // "key=value"
        // The session manager never moves it: node.dont-reconnect natively, PA_STREAM_DONT_MOVE over
        // the PulseAudio protocol (tw-pulse-toneplayer; pipewire-pulse turns it into the former).
        bool refusesMoves = false;
        double duration = 0; // seconds of tone before the player ends by itself; 0: no end
        // Through the PulseAudio protocol (paplay over pipewire-pulse), as most desktop
        // applications play; the properties go to the client. Without an end it plays a minute.
        bool pulse = false;
        // Natively: connects this long before it makes its stream, as desktop applications do.
        double connectFirst = 0;
    };
    explicit TonePlayer(Options options);
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    pid_t pid() const { return process_.pid(); }
    bool waitForExit(std::chrono::milliseconds timeout) { return process_.waitForExit(timeout); }

private:
    static std::vector<std::string> arguments(const Options& options);
    static std::vector<std::string> environment(const Options& options);
    ChildProcess process_;
};

// Records a sink's monitor in this process and keeps the peak of each graph cycle.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string& sinkName);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // The highest absolute sample of the last `window` of recorded audio; absent until that
    // much was recorded since the last reset.
    std::optional<float> peak(std::chrono::milliseconds window) const;
    // Forgets what was recorded so far.
    void reset();
    // Waits until the recent peak lies within [low, high].
    bool waitForPeak(float low, float high, std::chrono::milliseconds window = std::chrono::milliseconds(200),
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::string describe() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Records a sink's monitor in this process as an envelope: the peak of each millisecond.
class EnvelopeRecorder {
public:
    // One run of sound between silences, in milliseconds of the recording.
    struct Sound {
        std::size_t start = 0;
        std::size_t length = 0;
        std::size_t loud = 0; // milliseconds above the allowed level
        std::size_t longestDip = 0; // the longest run of milliseconds under half the expected level
    };

    explicit EnvelopeRecorder(const std::string& sinkName);
    ~EnvelopeRecorder();
    EnvelopeRecorder(const EnvelopeRecorder&) = delete;
    EnvelopeRecorder& operator=(const EnvelopeRecorder&) = delete;

    // The envelope so far.
    std::vector<float> envelope() const;
    // The sounds of `envelope`: runs above `floor` that silences of `gap` milliseconds or more
    // separate. `allowed`: the highest level that is not loud; `expected`: the level the sound
    // should keep (0: none expected, no dips counted).
    static std::vector<Sound> sounds(const std::vector<float>& envelope, float floor, std::size_t gap, float allowed,
        float expected);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Records a sink's monitor (or a stream), sample by sample, to check a steady tone for
// discontinuities or to measure each channel's tones: in stereo, or in the channels asked for
// (a sink's own positions, so that the server records each speaker as it is, mixing nothing).
class ToneRecorder {
public:
    // What a steady sine sounds like over a stretch of the recording.
    struct Continuity {
        std::size_t clicks = 0; // jumps off the sine's course, those within 10 ms of each other counted once
        double worstNoise = -200; // dB: the worst THD+N of the 50 ms windows
        double longestGap = 0; // ms: the longest run far below the tone's level
        double gapAt = 0; // ms: where that run starts
        std::string describe() const;
    };

    // What it records: a sink's monitor (by name), or another program's stream (by serial).
    enum class Source { sink, stream };
    explicit ToneRecorder(const std::string& target, Source source = Source::sink,
        const std::vector<std::string>& channels = { "FL", "FR" });
    ~ToneRecorder();
    ToneRecorder(const ToneRecorder&) = delete;
    ToneRecorder& operator=(const ToneRecorder&) = delete;

    // The samples of one channel (the left one of stereo, by default) recorded so far (48 kHz).
    std::vector<float> samples(std::size_t channel = 0) const;
    std::size_t size() const;
    // The most frames one graph cycle brought so far: the quantum the recorded output runs at
    // (the longest, where a player changed it).
    std::size_t cycleFrames() const;
    // Checks the samples as a sine of `frequency` (Hz, a divisor of 48 kHz / 50 so that a window
    // holds whole periods) and `amplitude`.
    static Continuity continuity(const std::vector<float>& samples, double frequency, float amplitude);
    // The amplitude of the sine of `frequency` in each run of `window` samples: several tones
    // at once are told apart when each has whole periods in a window.
    static std::vector<float> levels(const std::vector<float>& samples, double frequency, std::size_t window);
    // Those levels written out whole, for a failure message.
    static std::string levelsText(const std::vector<float>& levels);
    // The most windows in a row whose level `inRun` holds for.
    template <typename Predicate>
    static std::size_t longestRun(const std::vector<float>& levels, Predicate&& inRun)
    {
        std::size_t longest = 0, current = 0;
        for (float level : levels)
            longest = std::max(longest, current = inRun(level) ? current + 1 : 0);
        return longest;
    }
    // The levels of the sine of `frequency` in the latest `count` whole windows of a channel
    // (fewer before that many were recorded), oldest first.
    std::vector<float> latestLevels(double frequency, std::size_t window, std::size_t count, std::size_t channel = 0) const;
    // The level of the sine of `frequency` in the latest whole window recorded (0 before one).
    float latestLevel(double frequency, std::size_t window) const;

private:
    std::vector<float> lastSamples(std::size_t count, std::size_t channel) const;

    struct State;
    std::unique_ptr<State> state_;
};

// A tone played by this process itself, on the default output.
class InProcessTone {
public:
    InProcessTone();
    ~InProcessTone();
    InProcessTone(const InProcessTone&) = delete;
    InProcessTone& operator=(const InProcessTone&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A connection of the test's own for looking at the graph (and writing metadata) the way the
// session manager and other programs see it.
class GraphInspector {
public:
    GraphInspector();
    ~GraphInspector();

    template <class Result>
    Result read(const std::function<Result(PipeWireGraph&)>& reader)
    {
        PipeWireConnection::Lock lock(*connection_);
        return reader(*graph_);
    }
    void write(const std::function<void(PipeWireGraph&)>& writer);
    std::optional<PipeWireMetadata::Value> metadata(uint32_t subject, const std::string& key);
    // The graph ID and serial of the player's output stream, once it exists.
    std::optional<std::pair<uint32_t, uint64_t>> streamOf(pid_t pid);
    // Points the player's stream at a sink (by name) with target.object, written anew so that
    // everyone hears it, as another mixer moves a stream: the session manager keeps that sink as
    // the output of the stream's media role or application. False when either is not there.
    bool pointStreamAt(pid_t pid, const std::string& sinkName);
    // The sinks (node names) the node's output is linked to.
    std::vector<std::string> linkedSinks(uint32_t node);
    // Runs `watcher` on the loop thread after every change of the graph, each metadata write
    // included, until watch() is called again (null: none).
    void watch(std::function<void(PipeWireGraph&)> watcher);
    // Follows a link's state from now on (from a watcher: on the loop thread), so that
    // linkWasActive() tells whether it ever became active, which a link must be to carry a cycle.
    void followLink(uint32_t id);
    bool linkWasActive(uint32_t id);

private:
    struct FollowedLink;
    std::unique_ptr<PipeWireConnection> connection_;
    ProxyHandle registry_;
    std::unique_ptr<PipeWireGraph> graph_;
    std::map<uint32_t, std::unique_ptr<FollowedLink>> followed_;
    std::function<void(PipeWireGraph&)> watcher_;
};

// Holds the session manager (WirePlumber) stopped until this goes, as a busy desktop might keep
// it from acting for a while: requests to it wait in its socket and are handled on release.
// Only ever the one of the private test services (scripts/test-services.sh names its process
// in $TONEWARDEN_TEST_SERVICES/wireplumber.pid); any other is left alone. A watchdog process
// resumes it when this goes, when the test process dies, or after `longest` at the latest.
class PausedSessionManager {
public:
    explicit PausedSessionManager(std::chrono::milliseconds longest = std::chrono::seconds(60));
    ~PausedSessionManager() { release(); }
    PausedSessionManager(const PausedSessionManager&) = delete;
    PausedSessionManager& operator=(const PausedSessionManager&) = delete;

    // False when the private services' session manager was not found on the server, with why.
    bool paused() const { return pid_ > 0; }
    const std::string& refusal() const { return refusal_; }
    pid_t pid() const { return pid_; }
    void release();

private:
    pid_t pid_ = 0;
    pid_t watchdog_ = 0;
    int keepPaused_ = -1; // the watchdog resumes the session manager when this closes
    std::string refusal_;
};

// What the process tap subgraph does with the hardware layer: a stereo tap of the processes,
// a private aggregate device on the output, an IO block that multiplies by `gain`, started; and
// in reverse order when it goes.
class TapChain {
public:
    TapChain(AudioHardware& hardware, std::vector<AudioObjectID> processes, const std::string& bundleID,
        const std::string& outputUID, float gain);
    ~TapChain();
    TapChain(const TapChain&) = delete;
    TapChain& operator=(const TapChain&) = delete;

    bool live() const { return live_; }
    const std::string& failure() const { return failure_; }
    AudioObjectID tap() const { return tap_; }
    AudioObjectID aggregate() const { return aggregate_; }
    void setGain(float gain) { gain_->store(gain); }
    // The time of the last IO cycle its block ran in, as the layer gave it (none before).
    MonotonicTime lastCycleTime() const { return MonotonicTime(Duration(cycleTime_->load())); }
    // Stops and destroys everything now (the destructor does it too).
    void release();

private:
    AudioHardware& hardware_;
    std::shared_ptr<std::atomic<float>> gain_;
    std::shared_ptr<std::atomic<std::int64_t>> cycleTime_ = std::make_shared<std::atomic<std::int64_t>>(0);
    AudioObjectID tap_ = 0;
    AudioObjectID aggregate_ = 0;
    AudioDeviceIOProcID proc_ = 0;
    bool started_ = false;
    bool live_ = false;
    std::string failure_;
};

// Device and process lookups through the hardware layer.
AudioObjectID deviceWithUID(const AudioHardware& hardware, const std::string& uid);
std::optional<AudioObjectID> processWithPID(const AudioHardware& hardware, pid_t pid);
std::vector<AudioObjectID> objectList(const AudioHardware& hardware, AudioObjectID object, AudioObjectPropertySelector selector,
    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);

} // namespace tw::test
