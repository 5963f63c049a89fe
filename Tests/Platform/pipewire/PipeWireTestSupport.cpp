/*
 * Test helpers for the audio tests: a child-process runner, tone players (external ones or an
 * in-process stream), and recorders that capture a sink's monitor as per-cycle peaks, a
 * per-millisecond envelope, or raw samples for sine analysis. It also has a graph inspector on its
 * own connection, a pauser for the session manager, and a tap-and-aggregate chain built through
 * the hardware layer. Each recorder owns a `State` whose `onProcess` runs on the stream's data
 * thread. The test thread reads that state through atomics, and the `filled` or `written` counter
 * is stored only after the samples it covers. Each `State` declares its stream last, so the stream
 * is destroyed first and the data thread stops before the buffers it writes go away.
 */
#include "PipeWireTestSupport.h"

#include "Platform/linux/AudioBackendSelection.h"

#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/type-info.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

extern char** environ;

namespace tw::test {

// Collects the command's whole standard output through the shell. The exit status is ignored, and
// a failed `popen` gives an empty result.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        // `fgets` returns at most 511 characters or one line per call, so concatenating the pieces
        // restores lines of any length.
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

std::string pipeWireUnavailableReason()
{
    const char* flag = std::getenv("TONEWARDEN_TEST_PIPEWIRE");
    // Only the exact text "1" enables the tests; any other value counts as unset.
    if (!flag || std::string(flag) != "1")
        return "no private PipeWire server for tests (scripts/test starts one and sets TONEWARDEN_TEST_PIPEWIRE=1)";
    auto probe = AudioBackendSelection::probePipeWireSocket();
    if (!probe.answers)
        return "the test PipeWire server does not answer at " + probe.socket;
    return "";
}

// The condition is checked before the first sleep, so one that already holds returns at once.
// After that it is checked every 5 ms. When the deadline passes, the result is false without a
// further check.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

ChildProcess::ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment, bool captureOutput)
{
    // These pointers point into `arguments`, which lives until the constructor returns;
    // `posix_spawnp` only needs them during the call.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child gets this process's whole environment with `environment` appended after it.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.push_back(*variable);
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipe[2] = { -1, -1 };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // `pipe2` with `O_CLOEXEC` closes both original ends at exec. The `dup2` copy onto stdout does
    // not carry that flag, so the child keeps only its stdout. If the pipe cannot be made, or
    // capture is off, stdout goes to /dev/null and `output_` stays -1. Stderr is inherited either
    // way.
    if (captureOutput && ::pipe2(pipe, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // `posix_spawnp` searches `PATH` for `argv[0]`. On failure `pid_` becomes -1, so `waitForExit`
    // returns true at once, and `kill` and the destructor do nothing.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or `read` in `waitForLine` would never see end of file
    // after the child exits.
    if (pipe[1] >= 0)
        ::close(pipe[1]);
    output_ = pipe[0];
}

// The destructor asks the child to end with SIGTERM, then waits without a time limit to reap it.
ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
        ::close(output_);
}

// Returns true at the first complete line containing `text`. Checked lines are consumed and a
// partial last line stays buffered for the next call. With "ready\npart" buffered and `text`
// "ready", it returns true and keeps "part". Returns false on timeout, end of file, a read error,
// or when no output is captured.
bool ChildProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_ >= 0) {
        for (auto newline = buffered_.find('\n'); newline != std::string::npos; newline = buffered_.find('\n')) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            if (line.find(text) != std::string::npos)
                return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { output_, POLLIN, 0 };
        // The remaining time is recomputed on each pass. A poll timeout (0) or any poll error,
        // EINTR included, ends the wait with false.
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
            return false;
        char chunk[512];
        ssize_t count = ::read(output_, chunk, sizeof chunk);
        // A result of 0 means the child and everything holding its stdout closed the pipe.
        if (count <= 0)
            return false;
        buffered_.append(chunk, std::size_t(count));
    }
    return false;
}

// SIGKILL cannot be ignored, so the blocking `waitpid` returns. Setting `pid_` to -1 keeps the
// destructor from signalling a reused process ID.
void ChildProcess::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return true;
    // Reaps without blocking, every 5 ms. If it times out, the child still runs and `pid_` is
    // kept, so the destructor still ends it.
    bool ended = pollUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, timeout);
    if (ended)
        pid_ = -1;
    return ended;
}

namespace {
    // `exec` replaces the shell with pw-cli, so the SIGTERM from `ChildProcess` reaches the client
    // that owns the node. `-m` keeps pw-cli connected, and `object.linger=false` makes the node go
    // when that connection closes. Positions {"FL","FR"} give `audio.position=[ FL FR ]`.
    std::string nullSinkCommand(const std::string& name, const std::vector<std::string>& positions)
    {
        std::string list;
        for (const auto& position : positions)
            list += position + " ";
        return "exec pw-cli -m create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name + " node.description="
            + name + " media.class=Audio/Sink object.linger=false audio.position=[ " + list + "] monitor.channel-volumes=true }'";
    }
}

// The sink exists as long as `process_` runs, so it is removed when this object is destroyed.
NullSink::NullSink(const std::string& name, const std::vector<std::string>& positions)
    : name_(name)
    , process_({ "/bin/sh", "-c", nullSinkCommand(name, positions) })
{
}

// Waits until the hardware layer lists a device whose UID is the sink's name. On timeout it
// returns 0 (`kAudioObjectUnknown`).
AudioObjectID NullSink::waitForDevice(const AudioHardware& hardware) const
{
    AudioObjectID device = 0;
    pollUntil([&] { return (device = deviceWithUID(hardware, name_)) != 0; });
    return device;
}

namespace {
    // A WAV file of the tone (16-bit stereo at 48 kHz; the right channel at `rightFrequency`),
    // made once per run in a folder of its own.
    std::string toneFile(float frequency, float rightFrequency, float amplitude, double seconds)
    {
        // The folder is made once per process and named after the process ID, so test processes
        // running at once never share or delete each other's files.
        static const std::filesystem::path folder = [] {
            auto path = std::filesystem::temp_directory_path() / ("tw-tones-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
            return path;
        }();
        // Function-local statics are destroyed in reverse order of construction, so `cleanup` runs
        // while `folder` is still valid and removes every file made this run.
        static const struct Cleanup {
            ~Cleanup() { std::filesystem::remove_all(folder); }
        } cleanup;
        char name[96];
        // The name holds every parameter, so a repeated request reuses the file. For example 1000
        // Hz both sides, amplitude 0.5 and 0.3 s gives "1000-1000-0.5-0.3.wav".
        std::snprintf(name, sizeof name, "%g-%g-%g-%g.wav", double(frequency), double(rightFrequency), double(amplitude), seconds);
        const auto path = folder / name;
        if (std::filesystem::exists(path))
            return path.string();
        constexpr std::uint32_t rate = 48000;
        // Truncates to whole frames: 0.3 s gives 14400 frames and 28800 interleaved samples.
        const auto frames = std::uint32_t(seconds * rate);
        std::vector<std::int16_t> samples(std::size_t(frames) * 2);
        auto sample = [&](float hertz, std::uint32_t i) {
            // The phase comes from the frame index, so each channel starts at zero phase and
            // amplitude 1 maps to full 16-bit scale.
            return std::int16_t(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * hertz * i / rate)));
        };
        for (std::uint32_t i = 0; i < frames; ++i) {
            samples[2 * i] = sample(frequency, i);
            samples[2 * i + 1] = sample(rightFrequency, i);
        }
        auto le32 = [](std::ofstream& out, std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
        auto le16 = [](std::ofstream& out, std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
        // 16-bit samples take 2 bytes each: 28800 samples give 57600 data bytes.
        const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
        // Written under a temporary name and renamed once complete, so the `exists` check above
        // never finds a half-written file.
        std::ofstream out(path.string() + ".part", std::ios::binary);
        out.write("RIFF", 4);
        // The RIFF size counts everything after its own 8 bytes: "WAVE" (4), the fmt chunk (8 +
        // 16) and the data header (8), which is 36, plus the samples.
        le32(out, 36 + bytes);
        out.write("WAVEfmt ", 8);
        le32(out, 16);
        le16(out, 1); // PCM
        le16(out, 2);
        le32(out, rate);
        // Byte rate is 48000 frames of 2 channels at 2 bytes, 192000; block align is 4 bytes per
        // frame.
        le32(out, rate * 4);
        le16(out, 4);
        le16(out, 16);
        out.write("data", 4);
        le32(out, bytes);
        out.write(reinterpret_cast<const char*>(samples.data()), bytes);
        out.close();
        std::filesystem::rename(path.string() + ".part", path);
        return path.string();
    }
}

TonePlayer::TonePlayer(Options options)
    : process_(arguments(options), environment(options))
{
}

// Only the PulseAudio path uses this. `PULSE_PROP` gives libpulse clients extra client properties,
// here `application.name` followed by each entry of `options.properties` separated by spaces. The
// native player receives its properties as `--prop` arguments instead.
std::vector<std::string> TonePlayer::environment(const Options& options)
{
    if (!options.pulse)
        return {};
    std::string properties = "application.name=" + options.name;
    for (const auto& property : options.properties)
        properties += " " + property;
    return { "PULSE_PROP=" + properties };
}

std::vector<std::string> TonePlayer::arguments(const Options& options)
{
    // A duration that is not positive becomes 60 s for the players that need a length up front,
    // and the generated file is that long.
    const double seconds = options.duration > 0 ? options.duration : 60;
    // Without its own right frequency, the right channel repeats the left.
    const float rightFrequency = options.rightFrequency > 0 ? options.rightFrequency : options.frequency;
    // This helper takes positional arguments in a fixed order, with the target optional and last.
    if (options.pulse && options.refusesMoves) {
        // A stream connected with PA_STREAM_DONT_MOVE, as a player that pins its device makes it
        // (paplay has no option for it).
        std::vector<std::string> args { TONEWARDEN_PULSE_TONE_PLAYER, options.name, std::to_string(options.frequency),
            std::to_string(rightFrequency), std::to_string(options.amplitude), std::to_string(seconds) };
        if (!options.target.empty())
            args.push_back(options.target);
        return args;
    }
    // paplay plays a generated WAV, so frequency, amplitude and length are fixed in the file
    // itself.
    if (options.pulse) {
        std::vector<std::string> args { "paplay", "--client-name=" + options.name, "--stream-name=" + options.name };
        if (!options.target.empty())
            args.push_back("--device=" + options.target);
        args.push_back(toneFile(options.frequency, rightFrequency, options.amplitude, seconds));
        return args;
    }
    // The native player receives only the options that are set. Without a positive duration it
    // gets no `--duration`, and `refusesMoves` becomes the `node.dont-reconnect=true` property.
    std::vector<std::string> args { TONEWARDEN_TONE_PLAYER, "--exit-with-parent", "--name", options.name, "--frequency",
        std::to_string(options.frequency), "--amplitude", std::to_string(options.amplitude) };
    if (options.rightFrequency > 0) {
        args.push_back("--right-frequency");
        args.push_back(std::to_string(options.rightFrequency));
    }
    if (!options.target.empty()) {
        args.push_back("--target");
        args.push_back(options.target);
    }
    for (const auto& property : options.properties) {
        args.push_back("--prop");
        args.push_back(property);
    }
    if (options.refusesMoves) {
        args.push_back("--prop");
        args.push_back("node.dont-reconnect=true");
    }
    if (options.connectFirst > 0) {
        args.push_back("--connect-first");
        args.push_back(std::to_string(options.connectFirst));
    }
    if (options.duration > 0) {
        args.push_back("--duration");
        args.push_back(std::to_string(options.duration));
    }
    return args;
}

// ---------------------------------------------------------------------------------------------

namespace {
    const std::vector<std::string> stereoChannels { "FL", "FR" };

    // A stream of this process on a connection of its own, in 48 kHz interleaved float with
    // `channels` (positions: "FL", "AUX0", ...); `process` runs on the data thread with `data`
    // and each buffer (and the frames asked for).
    class OwnStream {
    public:
        using Process = void (*)(void* data, spa_data& buffer, std::uint64_t requested);

        // The constructor owns `props`: it frees them if the connection fails, and otherwise hands
        // them to `pw_stream_new`, which takes them. After a failed connection `stream_` stays
        // null, nothing is recorded or played, and the destructor does nothing.
        OwnStream(pw_properties* props, pw_direction direction, Process process, void* data,
            const std::vector<std::string>& channels = stereoChannels)
            : process_(process)
            , data_(data)
        {
            connection_ = PipeWireConnection::connect("tw-test-stream");
            if (!connection_) {
                pw_properties_free(props);
                return;
            }
            // The stream is created, listened to and connected under the connection's lock.
            PipeWireConnection::Lock lock(*connection_);
            // Built once for all instances; each stream passes itself as the listener data. Each
            // cycle dequeues one buffer, passes only its first data plane with the frames the
            // server asked for, and queues it back. A cycle with no free buffer is skipped.
            static const pw_stream_events events = [] {
                pw_stream_events e {};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.process = [](void* self) {
                    auto* own = static_cast<OwnStream*>(self);
                    pw_buffer* buffer = pw_stream_dequeue_buffer(own->stream_);
                    if (!buffer)
                        return;
                    own->process_(own->data_, buffer->buffer->datas[0], buffer->requested);
                    pw_stream_queue_buffer(own->stream_, buffer);
                };
                return e;
            }();
            stream_ = pw_stream_new(connection_->core(), "tw-test-stream", props);
            pw_stream_add_listener(stream_, listener_.get(), &events, this);
            listener_.markAdded();
            spa_audio_info_raw info {};
            info.format = SPA_AUDIO_FORMAT_F32;
            info.rate = 48000;
            // The format request is capped at the library's channel limit, and each position name
            // is mapped to its channel id.
            info.channels = std::uint32_t(std::min<std::size_t>(channels.size(), SPA_AUDIO_MAX_CHANNELS));
            for (std::uint32_t i = 0; i < info.channels; ++i)
                info.position[i] = spa_debug_type_find_type_short(spa_type_audio_channel, channels[i].c_str());
            // 1024 bytes of stack hold the one EnumFormat parameter offered.
            uint8_t buffer[1024];
            spa_pod_builder builder;
            spa_pod_builder_init(&builder, buffer, sizeof buffer);
            const spa_pod* params[1] = { spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info) };
            // AUTOCONNECT lets the session manager link the stream, MAP_BUFFERS makes
            // `spa_data::data` point at mapped memory, and RT_PROCESS calls `process` on the
            // realtime data thread. That is why the recorders' states share data through atomics
            // and do not lock.
            pw_stream_connect(stream_, direction, PW_ID_ANY,
                static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                params, 1);
        }
        // The listener is removed before the stream is destroyed, so no callback reaches a stream
        // being destroyed.
        ~OwnStream()
        {
            if (!connection_)
                return;
            PipeWireConnection::Lock lock(*connection_);
            listener_.remove();
            pw_stream_destroy(stream_);
        }
        OwnStream(const OwnStream&) = delete;
        OwnStream& operator=(const OwnStream&) = delete;

    private:
        Process process_;
        void* data_;
        std::unique_ptr<PipeWireConnection> connection_;
        pw_stream* stream_ = nullptr;
        SpaHook listener_;
    };
}

namespace {
    // A stream of this process that records the sink's monitor, named `prefix` + the sink's name.
    // Records a sink's monitor, or with `ofSink` false another program's stream (`target` its
    // serial), as pw-record --target does.
    std::unique_ptr<OwnStream> recordMonitor(const std::string& prefix, const std::string& target,
        OwnStream::Process process, void* data, bool ofSink = true, const std::vector<std::string>& channels = stereoChannels)
    {
        // Capture from the target: with `stream.capture.sink` true, `target.object` names a sink
        // whose monitor is recorded. With `node.dont-reconnect` set, the recorder is not moved to
        // another node when its target goes, as during a server restart. The node name is `prefix`
        // followed by the target, for example "tw-test-recorder-" plus the sink's name.
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
            PW_KEY_NODE_NAME, (prefix + target).c_str(), PW_KEY_TARGET_OBJECT, target.c_str(),
            PW_KEY_STREAM_CAPTURE_SINK, ofSink ? "true" : "false", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        return std::make_unique<OwnStream>(props, PW_DIRECTION_INPUT, process, data, channels);
    }

    // The interleaved stereo samples of a recorded buffer and their frames (none without data).
    std::pair<const float*, std::size_t> stereoFrames(const spa_data& d)
    {
        // Frames are bytes over 8 (two floats): a 8192-byte chunk is 1024 frames. A buffer without
        // data or chunk yields no frames, so the caller's loop does nothing.
        if (!d.data || !d.chunk)
            return { nullptr, 0 };
        return { reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + d.chunk->offset),
            d.chunk->size / (2 * sizeof(float)) };
    }
}

// A ring of 4096 cycles; at 1024 frames a cycle that is about 87 s of history.
struct MonitorRecorder::State {
    static constexpr std::size_t slots = 4096;
    // One slot per cycle: its peak and its frames. Written by the data thread only.
    std::array<std::atomic<float>, slots> peaks {};
    std::array<std::atomic<std::uint32_t>, slots> frames {};
    // `written` counts every cycle ever and is reduced modulo `slots` only when indexing.
    // `resetAt` marks the first cycle `peak` may read.
    std::atomic<std::uint64_t> written { 0 };
    std::atomic<std::uint64_t> resetAt { 0 };
    std::string sink;
    std::unique_ptr<OwnStream> stream; // last: stopped before the rest goes

    // The peak is taken over every sample of both channels, and the frames are samples over 2
    // because the recorder asks for stereo. A cycle without data still takes a slot, with peak 0
    // and no frames.
    static void onProcess(void* data, spa_data& d, std::uint64_t)
    {
        auto* self = static_cast<State*>(data);
        float peak = 0;
        std::uint32_t count = 0;
        if (d.data && d.chunk) {
            const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + d.chunk->offset);
            std::uint32_t n = d.chunk->size / sizeof(float);
            for (std::uint32_t i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(samples[i]));
            count = n / 2;
        }
        // There is only one writer, so load and store need no compare. The slot is stored before
        // `written`, so a reader that sees the new count also sees the slot.
        std::uint64_t index = self->written.load();
        self->peaks[index % slots].store(peak);
        self->frames[index % slots].store(count);
        self->written.store(index + 1);
    }
};

MonitorRecorder::MonitorRecorder(const std::string& sinkName)
    : state_(std::make_unique<State>())
{
    state_->sink = sinkName;
    state_->stream = recordMonitor("tw-test-recorder-", sinkName, &State::onProcess, state_.get());
}

MonitorRecorder::~MonitorRecorder() = default;

// Walks back from the newest cycle, adding peaks and frames until `window` ms (48 frames each) is
// covered. It stops at `resetAt` or when the ring is exhausted. A 200 ms window wants 9600 frames:
// with 1024-frame cycles, 9 cycles give 9216, so 10 are read. Too little audio since the last
// reset gives `std::nullopt`.
std::optional<float> MonitorRecorder::peak(std::chrono::milliseconds window) const
{
    std::uint64_t written = state_->written.load();
    std::uint64_t first = state_->resetAt.load();
    std::uint64_t wanted = std::uint64_t(window.count()) * 48;
    std::uint64_t frames = 0;
    float peak = 0;
    for (std::uint64_t index = written; index > first && written - index < State::slots && frames < wanted; --index) {
        peak = std::max(peak, state_->peaks[(index - 1) % State::slots].load());
        frames += state_->frames[(index - 1) % State::slots].load();
    }
    if (frames < wanted)
        return std::nullopt;
    return peak;
}

// Later `peak` calls see only cycles recorded after this point.
void MonitorRecorder::reset()
{
    state_->resetAt.store(state_->written.load());
}

bool MonitorRecorder::waitForPeak(float low, float high, std::chrono::milliseconds window, std::chrono::milliseconds timeout)
{
    // Holds once a full window's peak lies within [low, high]; a window not yet filled counts as
    // not yet.
    return pollUntil(
        [&] {
            auto value = peak(window);
            return value && *value >= low && *value <= high;
        },
        timeout);
}

std::string MonitorRecorder::describe() const
{
    // Reports a 200 ms window.
    auto value = peak(std::chrono::milliseconds(200));
    return state_->sink + " peak " + (value ? std::to_string(*value) : std::string("(not enough audio recorded)"));
}

// ---------------------------------------------------------------------------------------------

struct EnvelopeRecorder::State {
    // One slot per millisecond (48 frames at 48 kHz), 600000 slots in all. After ten minutes new
    // slots are dropped and `filled` stays at capacity.
    static constexpr std::size_t capacity = 10 * 60 * 1000; // ten minutes
    static constexpr std::uint32_t framesPerSlot = 48;
    // Written by the data thread only; `filled` publishes the slots before it.
    std::vector<std::atomic<float>> slots = std::vector<std::atomic<float>>(capacity);
    std::atomic<std::size_t> filled { 0 };
    // The running maximum and frame count of an unfinished slot. They carry over between
    // callbacks, so a slot may span two cycles. Only the data thread touches them.
    float current = 0;
    std::uint32_t framesInSlot = 0;
    std::unique_ptr<OwnStream> stream; // last: stopped before the rest goes

    // A 1024-frame cycle closes 21 slots and carries 16 frames into the next (21 × 48 + 16 =
    // 1024).
    static void onProcess(void* data, spa_data& d, std::uint64_t)
    {
        auto* self = static_cast<State*>(data);
        const auto [samples, frames] = stereoFrames(d);
        for (std::size_t i = 0; i < frames; ++i) {
            self->current = std::max({ self->current, std::fabs(samples[2 * i]), std::fabs(samples[2 * i + 1]) });
            if (++self->framesInSlot < framesPerSlot)
                continue;
            // Relaxed is enough for the load, since only this thread writes `filled`. The release
            // store pairs with the acquire in `envelope()`, so the slot value is visible before
            // the new count.
            std::size_t index = self->filled.load(std::memory_order_relaxed);
            // When full, the slot is still reset, so the running maximum keeps no old peaks.
            if (index < capacity) {
                self->slots[index].store(self->current, std::memory_order_relaxed);
                self->filled.store(index + 1, std::memory_order_release);
            }
            self->current = 0;
            self->framesInSlot = 0;
        }
    }
};

EnvelopeRecorder::EnvelopeRecorder(const std::string& sinkName)
    : state_(std::make_unique<State>())
{
    state_->stream = recordMonitor("tw-test-envelope-", sinkName, &State::onProcess, state_.get());
}

EnvelopeRecorder::~EnvelopeRecorder() = default;

// Copies only the slots published so far; slots added during the copy are left out. Each call
// copies the whole recording.
std::vector<float> EnvelopeRecorder::envelope() const
{
    std::size_t filled = state_->filled.load(std::memory_order_acquire);
    std::vector<float> values(filled);
    for (std::size_t i = 0; i < filled; ++i)
        values[i] = state_->slots[i].load(std::memory_order_relaxed);
    return values;
}

// Splits the envelope into sounds: a run above `floor` starts a new sound only after at least
// `gap` ms at or below it. `quiet` starts at `gap`, so the first loud millisecond opens one. With
// gap 100, loud 0–299, quiet 300–349 and loud 350–400 make one sound from 0 of length 401, because
// the 50 ms pause is under the gap. Trailing quiet is not part of a sound's length.
std::vector<EnvelopeRecorder::Sound> EnvelopeRecorder::sounds(const std::vector<float>& envelope, float floor,
    std::size_t gap, float allowed, float expected)
{
    std::vector<Sound> found;
    std::size_t quiet = gap;
    for (std::size_t ms = 0; ms < envelope.size(); ++ms) {
        if (envelope[ms] <= floor) {
            ++quiet;
            continue;
        }
        if (quiet >= gap || found.empty())
            found.push_back({ ms, 0, 0, 0 });
        quiet = 0;
        Sound& sound = found.back();
        sound.length = ms + 1 - sound.start;
    }
    // `loud` counts every millisecond above `allowed`, contiguous or not. `longestDip` is the
    // longest run below half of `expected`, and it is never counted when `expected` is 0, as for a
    // muted application. With `expected` 0.125, a millisecond at 0.05 lies below 0.0625 and
    // extends the dip.
    for (auto& sound : found) {
        std::size_t dip = 0;
        for (std::size_t ms = sound.start; ms < sound.start + sound.length; ++ms) {
            sound.loud += envelope[ms] > allowed ? 1 : 0;
            dip = expected > 0 && envelope[ms] < expected / 2 ? dip + 1 : 0;
            sound.longestDip = std::max(sound.longestDip, dip);
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------------------

struct ToneRecorder::State {
    static constexpr std::size_t seconds = 60;
    // Written by the data thread only; `filled` (in frames) publishes the samples before it.
    std::size_t channels = 2;
    // The ring holds 60 s: 2,880,000 frames per channel, times `channels` floats.
    std::size_t capacity = 0; // frames
    std::vector<float> interleaved;
    std::atomic<std::size_t> filled { 0 };
    // The largest chunk seen, in frames.
    std::atomic<std::size_t> longestCycle { 0 };
    std::unique_ptr<OwnStream> stream; // last: stopped before the rest goes

    // Frames are bytes over 4 × channels: with 6 channels, 24576 bytes are 1024 frames. Recording
    // keeps the first 60 s: once full, `count` is 0 and later audio is dropped.
    static void onProcess(void* data, spa_data& d, std::uint64_t)
    {
        auto* self = static_cast<State*>(data);
        if (!d.data || !d.chunk)
            return;
        const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + d.chunk->offset);
        const std::size_t frames = d.chunk->size / (self->channels * sizeof(float));
        // Only the data thread writes this, so the load-compare-store needs no atomic maximum.
        if (frames > self->longestCycle.load(std::memory_order_relaxed))
            self->longestCycle.store(frames, std::memory_order_relaxed);
        std::size_t index = self->filled.load(std::memory_order_relaxed);
        const std::size_t count = std::min(frames, self->capacity - index);
        std::copy(samples, samples + count * self->channels, self->interleaved.begin() + std::ptrdiff_t(index * self->channels));
        // The release store publishes the copied samples to readers that load `filled` with
        // acquire.
        self->filled.store(index + count, std::memory_order_release);
    }
};

ToneRecorder::ToneRecorder(const std::string& target, Source source, const std::vector<std::string>& channels)
    : state_(std::make_unique<State>())
{
    // Channels and capacity are set, and the buffer sized, before the stream is made, because the
    // data thread writes into `interleaved` as soon as the stream runs.
    state_->channels = std::max<std::size_t>(channels.size(), 1);
    state_->capacity = State::seconds * 48000;
    state_->interleaved.assign(state_->capacity * state_->channels, 0.0f);
    // `Source::sink` records a sink's monitor; any other source records the stream whose serial is
    // `target`.
    state_->stream = recordMonitor("tw-test-tone-recorder-", target, &State::onProcess, state_.get(), source == Source::sink,
        channels.empty() ? stereoChannels : channels);
}

ToneRecorder::~ToneRecorder() = default;

std::size_t ToneRecorder::size() const
{
    return state_->filled.load(std::memory_order_acquire);
}

// The largest cycle seen, in frames.
std::size_t ToneRecorder::cycleFrames() const
{
    return state_->longestCycle.load(std::memory_order_relaxed);
}

std::vector<float> ToneRecorder::samples(std::size_t channel) const
{
    return lastSamples(size(), channel);
}

// Returns the last `count` frames of one channel: with 48000 recorded and `count` 2400, frames
// 45600 to 47999. A larger `count` gives everything, and a channel out of range gives zeros of the
// same length.
std::vector<float> ToneRecorder::lastSamples(std::size_t count, std::size_t channel) const
{
    // `filled` is read once, so the copy is consistent while the data thread keeps appending
    // beyond it.
    const std::size_t filled = size();
    const std::size_t first = filled - std::min(count, filled);
    std::vector<float> one(filled - first);
    for (std::size_t i = first; i < filled && channel < state_->channels; ++i)
        one[i - first] = state_->interleaved[i * state_->channels + channel];
    return one;
}

namespace {
    // The sine and cosine parts at `frequency` and the mean of x[start, start + window). Over
    // whole periods these are orthogonal, also to any other sine of whole periods there: the
    // fit is three sums.
    std::tuple<double, double, double> sineFit(const std::vector<float>& x, std::size_t start, std::size_t window,
        double frequency)
    {
        constexpr double rate = 48000;
        double s = 0, c = 0, mean = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double phase = 2 * M_PI * frequency * double(i) / rate;
            s += x[start + i] * std::sin(phase);
            c += x[start + i] * std::cos(phase);
            mean += x[start + i];
        }
        return { s * 2.0 / double(window), c * 2.0 / double(window), mean / double(window) };
    }
}

// Non-overlapping windows; a partial window at the end is dropped. `hypot(s, c)` is the tone's
// amplitude whatever its phase. 5000 samples with window 2400 give two levels.
std::vector<float> ToneRecorder::levels(const std::vector<float>& x, double frequency, std::size_t window)
{
    std::vector<float> levels;
    for (std::size_t start = 0; start + window <= x.size(); start += window) {
        const auto [s, c, mean] = sineFit(x, start, window, frequency);
        levels.push_back(float(std::hypot(s, c)));
    }
    return levels;
}

std::string ToneRecorder::levelsText(const std::vector<float>& levels)
{
    std::string text;
    char number[16];
    for (float level : levels) {
        // Three significant digits, each followed by a space.
        std::snprintf(number, sizeof number, "%.3g ", double(level));
        text += number;
    }
    return text;
}

std::vector<float> ToneRecorder::latestLevels(double frequency, std::size_t window, std::size_t count, std::size_t channel) const
{
    // Only whole windows, taken back from the newest sample. With `count` 1, window 2400 and 5000
    // frames recorded, that is the last 2400. Under one window recorded gives no level.
    const std::size_t whole = std::min(count, size() / window);
    return levels(lastSamples(whole * window, channel), frequency, window);
}

float ToneRecorder::latestLevel(double frequency, std::size_t window) const
{
    // Returns 0 until a full window is recorded, so a level check simply keeps waiting.
    const auto last = latestLevels(frequency, window, 1);
    return last.empty() ? 0.0f : last.back();
}

// Measures how a steady tone survived in three ways: clicks from the sine recurrence, gaps below 5
// % of the amplitude, and the worst noise-to-tone ratio over half-overlapping 50 ms windows.
ToneRecorder::Continuity ToneRecorder::continuity(const std::vector<float>& x, double frequency, float amplitude)
{
    constexpr double rate = 48000;
    constexpr std::size_t clickSpacing = 480; // 10 ms
    constexpr std::size_t window = 2400; // 50 ms
    Continuity result;
    // A sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; a jump in level or phase breaks it far more
    // than the 16-bit quantization of a played file or a 30 ms glide ever does.
    const double twoCos = 2 * std::cos(2 * M_PI * frequency / rate);
    // At 1000 Hz, `twoCos` is 2cos(2π/48) ≈ 1.983. A sample off by more than 1 % of the amplitude
    // from what the two before it predict counts as a click.
    const double clickThreshold = 0.01 * amplitude;
    std::size_t lastClick = 0;
    bool clicked = false;
    for (std::size_t n = 2; n < x.size(); ++n) {
        if (std::fabs(x[n] - twoCos * x[n - 1] + x[n - 2]) <= clickThreshold)
            continue;
        // A residual counts as a new click only on the first occurrence, or more than 480 samples
        // after the previous residual. `lastClick` moves with every residual, so residuals closer
        // together than 10 ms form one click however long they go on.
        if (!clicked || n - lastClick > clickSpacing)
            ++result.clicks;
        clicked = true;
        lastClick = n;
    }
    std::size_t quiet = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        // Samples below 5 % of the amplitude form a gap. 240 such samples in a row are 5 ms, and
        // `gapAt` is the millisecond where the longest run began.
        quiet = std::fabs(x[n]) < 0.05f * amplitude ? quiet + 1 : 0;
        if (double(quiet) * 1000 / rate > result.longestGap) {
            result.longestGap = double(quiet) * 1000 / rate;
            result.gapAt = double(n + 1 - quiet) * 1000 / rate;
        }
    }
    for (std::size_t start = 0; start + window <= x.size(); start += window / 2) {
        const auto [s, c, mean] = sineFit(x, start, window, frequency);
        double tone = 0, rest = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double phase = 2 * M_PI * frequency * double(i) / rate;
            const double fit = s * std::sin(phase) + c * std::cos(phase);
            tone += fit * fit;
            // The mean and the fitted tone are removed, so the error is everything that is not the
            // tone. Its energy over the tone's in dB gives the noise, and a residual a millionth
            // of the tone's energy is −60 dB.
            const double error = x[start + i] - mean - fit;
            rest += error * error;
        }
        // The clamp avoids the log of zero. A fully silent window clamps both energies to 1e-30
        // and reads 0 dB, which is far above any −60 dB limit.
        const double noise = 10 * std::log10(std::max(rest, 1e-30) / std::max(tone, 1e-30));
        result.worstNoise = std::max(result.worstNoise, noise);
    }
    return result;
}

std::string ToneRecorder::Continuity::describe() const
{
    char text[160];
    std::snprintf(text, sizeof text, "%zu clicks, worst THD+N %.1f dB, longest gap %.1f ms", clicks, worstNoise, longestGap);
    // The gap's position is appended only when there was a gap.
    if (longestGap > 0)
        std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), " (at %.0f ms)", gapAt);
    return text;
}

// ---------------------------------------------------------------------------------------------

struct InProcessTone::State {
    double phase = 0;
    std::unique_ptr<OwnStream> stream; // last: stopped before the rest goes

    // Fills each buffer with a 440 Hz tone at `toneAmplitude` on both channels. It writes the
    // frames asked for, or 1024 if none were asked, but never more than the buffer holds at 8
    // bytes a stereo frame. `fmod` keeps the phase within one period, so it does not lose
    // precision over a long run.
    static void onProcess(void* data, spa_data& d, std::uint64_t requested)
    {
        auto* self = static_cast<State*>(data);
        auto* samples = static_cast<float*>(d.data);
        if (!samples || !d.chunk)
            return;
        uint32_t frames = std::min<uint32_t>(d.maxsize / 8, requested ? uint32_t(requested) : 1024);
        for (uint32_t i = 0; i < frames; ++i) {
            float sample = toneAmplitude * float(std::sin(self->phase));
            self->phase = std::fmod(self->phase + 2 * M_PI * 440 / 48000, 2 * M_PI);
            samples[2 * i] = samples[2 * i + 1] = sample;
        }
        // The chunk fields tell the server how many bytes of valid data the buffer now holds.
        d.chunk->offset = 0;
        d.chunk->stride = 8;
        d.chunk->size = frames * 8;
    }
};

InProcessTone::InProcessTone()
    : state_(std::make_unique<State>())
{
    // No target is named, so where the stream plays is left to the session manager.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_NODE_NAME, "tw-test-own-tone", nullptr);
    state_->stream = std::make_unique<OwnStream>(props, PW_DIRECTION_OUTPUT, &State::onProcess, state_.get());
}

InProcessTone::~InProcessTone() = default;

// ---------------------------------------------------------------------------------------------

GraphInspector::GraphInspector()
{
    // When the connection fails, `connection_` stays null and the destructor does nothing.
    connection_ = PipeWireConnection::connect("tw-test-inspector");
    if (!connection_)
        return;
    PipeWireConnection::Lock lock(*connection_);
    // On each graph change the watcher, if any, runs with the graph, and then `requestCoalesced`
    // is called.
    graph_ = std::make_unique<PipeWireGraph>(*connection_, [this] {
        if (watcher_)
            watcher_(*graph_);
        connection_->requestCoalesced();
    });
    // A second round trip also waits for replies to requests sent while the first round trip's
    // replies were handled.
    connection_->roundtrip(std::chrono::seconds(2));
    connection_->roundtrip(std::chrono::seconds(2));
}

// A link proxy bound by id; `active` stays true once any info reported the link active, even if it
// stopped later.
struct GraphInspector::FollowedLink {
    ProxyHandle proxy;
    SpaHook hook;
    bool active = false;

    static void onInfo(void* data, const pw_link_info* info)
    {
        auto* self = static_cast<FollowedLink*>(data);
        self->active = self->active || (info && info->state == PW_LINK_STATE_ACTIVE);
    }
};

// Followed links go before the graph and the registry they were bound through, all under the
// connection's lock.
GraphInspector::~GraphInspector()
{
    if (!connection_)
        return;
    PipeWireConnection::Lock lock(*connection_);
    followed_.clear();
    graph_.reset();
    registry_.reset();
}

// An id already followed is ignored. The registry is fetched only on the first follow and kept for
// later ones.
void GraphInspector::followLink(uint32_t id)
{
    if (followed_.count(id))
        return;
    if (!registry_)
        registry_.reset(reinterpret_cast<pw_proxy*>(pw_core_get_registry(connection_->core(), PW_VERSION_REGISTRY, 0)));
    static const pw_link_events events = [] {
        pw_link_events e {};
        e.version = PW_VERSION_LINK_EVENTS;
        e.info = &FollowedLink::onInfo;
        return e;
    }();
    auto link = std::make_unique<FollowedLink>();
    link->proxy = bindGlobal(reinterpret_cast<pw_registry*>(registry_.get()), id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
        link->hook, events, link.get());
    followed_[id] = std::move(link);
}

// False for an id that is not followed or not yet seen active.
bool GraphInspector::linkWasActive(uint32_t id)
{
    PipeWireConnection::Lock lock(*connection_);
    auto found = followed_.find(id);
    return found != followed_.end() && found->second->active;
}

// The round trip after `writer` returns means the server has processed the writes before the
// caller goes on.
void GraphInspector::write(const std::function<void(PipeWireGraph&)>& writer)
{
    PipeWireConnection::Lock lock(*connection_);
    writer(*graph_);
    connection_->roundtrip(std::chrono::seconds(2));
}

// Sets the `target.object` metadata of the process's output stream to the sink's serial, as a
// `Spa:Id`. The entry is cleared and then set within one write. Returns false when the process has
// no output stream or when the sink or the default metadata is not found.
bool GraphInspector::pointStreamAt(pid_t pid, const std::string& sinkName)
{
    auto stream = streamOf(pid);
    if (!stream)
        return false;
    bool found = false;
    write([&](PipeWireGraph& graph) {
        const PipeWireNode* sink = graph.nodeNamed(sinkName, "Audio/Sink");
        auto* metadata = graph.defaultMetadata();
        if (!sink || !metadata)
            return;
        found = true;
        metadata->set(stream->first, "target.object", std::nullopt);
        metadata->set(stream->first, "target.object", PipeWireMetadata::Value { "Spa:Id", std::to_string(sink->serial()) });
    });
    return found;
}

std::optional<PipeWireMetadata::Value> GraphInspector::metadata(uint32_t subject, const std::string& key)
{
    return read<std::optional<PipeWireMetadata::Value>>([&](PipeWireGraph& graph) {
        auto* metadata = graph.defaultMetadata();
        // Empty when there is no default metadata or no entry for the subject and key.
        return metadata ? metadata->find(subject, key) : std::nullopt;
    });
}

std::optional<std::pair<uint32_t, uint64_t>> GraphInspector::streamOf(pid_t pid)
{
    // Returns the id and serial of the first audio output stream found whose client reports `pid`.
    return read<std::optional<std::pair<uint32_t, uint64_t>>>([&](PipeWireGraph& graph) -> std::optional<std::pair<uint32_t, uint64_t>> {
        for (const auto& [id, node] : graph.nodes()) {
            if (node->mediaClass() != "Stream/Output/Audio")
                continue;
            const auto* client = graph.client(node->clientID());
            if (client && client->processID() == pid)
                return std::make_pair(id, node->serial());
        }
        return std::nullopt;
    });
}

void GraphInspector::watch(std::function<void(PipeWireGraph&)> watcher)
{
    PipeWireConnection::Lock lock(*connection_);
    // Replaces any earlier watcher; it is called from the graph-change callback set up in the
    // constructor.
    watcher_ = std::move(watcher);
}

std::vector<std::string> GraphInspector::linkedSinks(uint32_t node)
{
    // Names of the nodes `linkedTargets` gives for `node`; ids no longer in the graph are skipped.
    return read<std::vector<std::string>>([&](PipeWireGraph& graph) {
        std::vector<std::string> names;
        for (uint32_t target : graph.linkedTargets(node))
            if (const auto* sink = graph.node(target))
                names.push_back(sink->name());
        return names;
    });
}

// ---------------------------------------------------------------------------------------------

PausedSessionManager::PausedSessionManager(std::chrono::milliseconds longest)
{
    // It refuses unless a private services folder is set, its PID file holds a positive PID, and
    // the server's WirePlumber client reports that same PID. So only the private session manager
    // is ever stopped.
    const char* services = std::getenv("TONEWARDEN_TEST_SERVICES");
    if (!services || !*services) {
        refusal_ = "no private test services (TONEWARDEN_TEST_SERVICES is not set)";
        return;
    }
    pid_t ours = 0;
    if (std::ifstream file(std::string(services) + "/wireplumber.pid"); !(file >> ours) || ours <= 0) {
        refusal_ = std::string("no session manager among the private test services in ") + services;
        return;
    }
    // A temporary inspector looks for the first client named WirePlumber with a known process; 0
    // if none.
    const pid_t reported = GraphInspector().read<pid_t>([](PipeWireGraph& graph) {
        for (const auto& [id, client] : graph.clients())
            if (client->property("application.name") == "WirePlumber" && client->processID() > 0)
                return pid_t(client->processID());
        return pid_t(0);
    });
    if (reported != ours) {
        refusal_ = "the server's session manager (process " + std::to_string(reported)
            + ") is not the one of the private test services (process " + std::to_string(ours) + ")";
        return;
    }
    // The watchdog waits for the other end of the pipe to close (on release, or with this
    // process whatever ends it) or for the longest pause, then resumes the session manager. It
    // runs in a fork of a threaded process: nothing but system calls until it ends.
    int pipe[2];
    // `O_CLOEXEC` keeps processes spawned later from inheriting the write end. If one held it,
    // closing ours would not wake the watchdog.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        refusal_ = "no pipe for the watchdog";
        return;
    }
    const pid_t watchdog = ::fork();
    // The child closes its copy of the write end so that only the parent holds it.
    if (watchdog == 0) {
        ::close(pipe[1]);
        timespec deadline {};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        // The deadline is `longest` in whole seconds plus one: 2500 ms gives 3 s.
        deadline.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(longest).count() + 1;
        while (true) {
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long long left = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
            pollfd end { pipe[0], POLLIN, 0 };
            // When the write end closes, `poll` returns ready at once. Anything but −1 (ready or
            // timed out) ends the wait, as does any error but EINTR. An interrupted poll retries
            // with the time left.
            if (left <= 0 || ::poll(&end, 1, int(left)) != -1 || errno != EINTR)
                break;
        }
        ::kill(ours, SIGCONT);
        ::_exit(0);
    }
    ::close(pipe[0]);
    if (watchdog < 0) {
        ::close(pipe[1]);
        refusal_ = "no watchdog process";
        return;
    }
    watchdog_ = watchdog;
    keepPaused_ = pipe[1];
    // If the stop fails, `release` closes the pipe so the watchdog sends SIGCONT, exits and is
    // reaped.
    if (::kill(ours, SIGSTOP) != 0) {
        refusal_ = "the session manager could not be stopped";
        release();
        return;
    }
    // The session manager's PID is recorded only once it is actually stopped.
    pid_ = ours;
}

void PausedSessionManager::release()
{
    // Closing the write end wakes the watchdog. The reset values make a second call do nothing.
    if (keepPaused_ >= 0)
        ::close(keepPaused_);
    keepPaused_ = -1;
    if (watchdog_ > 0) {
        int status = 0;
        ::waitpid(watchdog_, &status, 0); // it has resumed the session manager once it ended
    }
    watchdog_ = 0;
    pid_ = 0;
}

// ---------------------------------------------------------------------------------------------

TapChain::TapChain(AudioHardware& hardware, std::vector<AudioObjectID> processes, const std::string& bundleID,
    const std::string& outputUID, float gain)
    : hardware_(hardware)
    , gain_(std::make_shared<std::atomic<float>>(gain))
{
    // A private stereo mix of the given processes. With MutedWhenTapped, their own output is
    // silenced while the tap is read, so only this chain's output is heard.
    auto description = TapDescription::stereoMixdownOfProcesses(std::move(processes));
    description.muteBehavior = TapDescription::MuteBehavior::MutedWhenTapped;
    description.isPrivate = true;
    // Each failure leaves `failure_` and returns. The handles made so far stay set, so the
    // destructor's `release` frees exactly those.
    if (auto status = hardware_.createProcessTap(description, tap_); status != kAudioHardwareNoError || tap_ == 0) {
        failure_ = "createProcessTap " + fourCharCodeText(std::uint32_t(status));
        return;
    }
    AudioStreamBasicDescription format;
    if (hardware_.getStreamFormat(tap_, globalAddress(kAudioTapPropertyFormat), format) != kAudioHardwareNoError) {
        failure_ = "tap format";
        return;
    }
    AggregateDescription aggregate;
    aggregate.name = "tonewarden-" + bundleID;
    // The UID comes from the tap's UUID, so each chain's aggregate is distinct.
    aggregate.uid = "app.tonewarden.aggregate." + description.uuid.string();
    aggregate.mainSubDevice = outputUID;
    aggregate.isPrivate = true;
    aggregate.tapAutoStart = true;
    aggregate.subDevices = { { outputUID } };
    aggregate.taps = { { description.uuid.string(), true } };
    if (auto status = hardware_.createAggregateDevice(aggregate, aggregate_); status != kAudioHardwareNoError || aggregate_ == 0) {
        failure_ = "createAggregateDevice " + fourCharCodeText(std::uint32_t(status));
        return;
    }
    bool alive = pollUntil(
        [&] {
            std::uint32_t value = 0;
            return hardware_.getUInt32(aggregate_, globalAddress(kAudioDevicePropertyDeviceIsAlive), value) == kAudioHardwareNoError
                && value == 1;
        },
        std::chrono::seconds(2));
    if (!alive) {
        failure_ = "the aggregate device never became alive";
        return;
    }
    // The block captures its own copies of the shared pointers, so it reaches the gain and cycle
    // time without touching `this`. The gain can be changed while it runs.
    auto sharedGain = gain_;
    auto cycleTime = cycleTime_;
    IOBlock block = [sharedGain, cycleTime](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        // The cycle time is stored before the checks, so it is recorded even on a cycle with no
        // usable buffers.
        cycleTime->store(ioCycleTimeNanoseconds(), std::memory_order_relaxed);
        if (input.empty() || output.empty() || !input[0].data || !output[0].data)
            return;
        const AudioBuffer& in = input[0];
        AudioBuffer& out = output[0];
        // Samples are 4-byte floats, and the shorter of the two buffers sets the frame count.
        std::uint32_t frames = std::min(in.dataByteSize / (4 * in.numberChannels), out.dataByteSize / (4 * out.numberChannels));
        float g = sharedGain->load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < out.numberChannels; ++c)
                out.data[i * out.numberChannels + c] = g * in.data[i * in.numberChannels + std::min(c, in.numberChannels - 1)];
    };
    if (auto status = hardware_.createIOProc(aggregate_, IOQueue { "app.tonewarden.subgraph.io" }, block, proc_);
        status != kAudioHardwareNoError || proc_ == 0) {
        failure_ = "createIOProc " + fourCharCodeText(std::uint32_t(status));
        return;
    }
    if (auto status = hardware_.startDevice(aggregate_, proc_); status != kAudioHardwareNoError) {
        failure_ = "startDevice " + fourCharCodeText(std::uint32_t(status));
        return;
    }
    // Only a started device is stopped in `release`, and `live_` reports that the whole chain came
    // up.
    started_ = true;
    live_ = true;
}

TapChain::~TapChain()
{
    release();
}

// Teardown runs in reverse order of creation: stop, IO proc, aggregate, tap. The zeroed handles
// make a second call, such as from the destructor after an explicit release, do nothing.
void TapChain::release()
{
    if (started_)
        hardware_.stopDevice(aggregate_, proc_);
    if (proc_)
        hardware_.destroyIOProc(aggregate_, proc_);
    if (aggregate_)
        hardware_.destroyAggregateDevice(aggregate_);
    if (tap_)
        hardware_.destroyProcessTap(tap_);
    started_ = live_ = false;
    proc_ = 0;
    aggregate_ = tap_ = 0;
}

// ---------------------------------------------------------------------------------------------

std::vector<AudioObjectID> objectList(const AudioHardware& hardware, AudioObjectID object,
    AudioObjectPropertySelector selector, AudioObjectPropertyScope scope)
{
    AudioObjectPropertyAddress address { selector, scope, kAudioObjectPropertyElementMain };
    std::uint32_t size = 0;
    if (hardware.getPropertyDataSize(object, address, size) != kAudioHardwareNoError || size == 0)
        return {};
    // The size is in bytes and each object ID takes 4. A failed query or size 0 gives an empty
    // list.
    std::vector<AudioObjectID> ids(size / 4);
    if (hardware.getObjectIDs(object, address, ids) != kAudioHardwareNoError)
        return {};
    return ids;
}

AudioObjectID deviceWithUID(const AudioHardware& hardware, const std::string& uid)
{
    // A linear search over all devices. Without a match it returns `kAudioObjectUnknown`.
    for (auto device : objectList(hardware, kAudioObjectSystemObject, kAudioHardwarePropertyDevices)) {
        std::optional<std::string> value;
        if (hardware.getString(device, globalAddress(kAudioDevicePropertyDeviceUID), value) == kAudioHardwareNoError
            && value == uid)
            return device;
    }
    return kAudioObjectUnknown;
}

std::optional<AudioObjectID> processWithPID(const AudioHardware& hardware, pid_t pid)
{
    // The first process object reporting `pid`, or none.
    for (auto process : objectList(hardware, kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList)) {
        std::int32_t value = 0;
        if (hardware.getInt32(process, globalAddress(kAudioProcessPropertyPID), value) == kAudioHardwareNoError && value == pid)
            return process;
    }
    return std::nullopt;
}

} // namespace tw::test
