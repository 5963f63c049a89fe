#include "Tonewarden/engine/ProcessTapSubgraph.h"

#include "Tonewarden/engine/AudioOutputDevice.h"

#include "TonewardenCore/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tw {

namespace {
    constexpr double glideTimeConstant = 0.03; // seconds
    constexpr double lowestGlideRate = 8000.0;
    constexpr double aliveTimeout = 2.0;
    constexpr double alivePoll = 0.01;
    constexpr float peakDecayPerCall = 0.9f;

    // --- The IO kernels. Four samples at a time through GCC's vector extension, because the
    // peak meter is a max-reduction the compiler will not vectorise on its own without
    // fast-math, and the settled path must cost about what a plain multiply does.
    using Float4 = float __attribute__((vector_size(16)));
    using Int4 = std::int32_t __attribute__((vector_size(16)));

    inline Float4 load4(const float* p)
    {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

    inline Float4 splat4(float x) { return Float4 { x, x, x, x }; }

    inline Float4 abs4(Float4 v) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(v) & 0x7fffffff); }

    // A sample that is not a number leaves the peak as it was, as max(peak, x) does.
    inline Float4 max4(Float4 peak, Float4 x) { return x > peak ? x : peak; }

    inline float maxOf(float peak, float x) { return peak < x ? x : peak; }

    using IOState = ProcessTapSubgraph::IOState;

    // Runs a block's frames in chunks while the gain glides, then the rest at the target.
    // glide(first, count, distance) takes frames with gains target + distance × decay[2j];
    // settled(first, count) takes frames at the target.
    template <class Glide, class Settled>
    void glideThenSettle(std::size_t frames, float& distance, const float* decay, Glide glide, Settled settled)
    {
        std::size_t done = 0;
        while (done < frames && distance != 0.0f) {
            if (std::fabs(distance) < IOState::settledDistance) {
                distance = 0.0f;
                break;
            }
            const std::size_t count = std::min(IOState::glideChunk, frames - done);
            glide(done, count, distance);
            distance *= decay[2 * count - 1];
            done += count;
        }
        if (done < frames)
            settled(done, frames - done);
    }

    // The largest |sample| of a block, kept in four running maxima (so the latency of one max
    // does not hold up the next samples) until the block is done.
    struct BlockPeak {
        Float4 lanes0 {}, lanes1 {}, lanes2 {}, lanes3 {};
        float single = 0;

        float value() const
        {
            const Float4 all = max4(max4(lanes0, lanes1), max4(lanes2, lanes3));
            return maxOf(single, maxOf(maxOf(all[0], all[1]), maxOf(all[2], all[3])));
        }
    };

    // Interleaved in and out of one layout, where samples line up one to one: out[s] = in[s] × gain(s).
    template <class Gain4, class Gain1>
    [[gnu::always_inline]] inline void sampleRun(const float* x, float* y, std::size_t count, Gain4 gain4, Gain1 gain1,
        BlockPeak& peak)
    {
        std::size_t s = 0;
        for (; s + 16 <= count; s += 16) {
            const Float4 x0 = load4(x + s), x1 = load4(x + s + 4), x2 = load4(x + s + 8), x3 = load4(x + s + 12);
            store4(y + s, x0 * gain4(s));
            store4(y + s + 4, x1 * gain4(s + 4));
            store4(y + s + 8, x2 * gain4(s + 8));
            store4(y + s + 12, x3 * gain4(s + 12));
            peak.lanes0 = max4(peak.lanes0, abs4(x0));
            peak.lanes1 = max4(peak.lanes1, abs4(x1));
            peak.lanes2 = max4(peak.lanes2, abs4(x2));
            peak.lanes3 = max4(peak.lanes3, abs4(x3));
        }
        for (; s < count; ++s) {
            y[s] = x[s] * gain1(s);
            peak.single = maxOf(peak.single, std::fabs(x[s]));
        }
    }

    // The common case: stereo at a settled gain, a plain multiply besides the meter.
    float stereoAtGain(const float* in, float* out, std::size_t frames, float gain)
    {
        BlockPeak peak;
        const Float4 gain4 = splat4(gain);
        sampleRun(in, out, 2 * frames, [&](std::size_t) { return gain4; }, [&](std::size_t) { return gain; }, peak);
        return peak.value();
    }

    // The gliding and the unusual paths stay out of line, so the callback around the settled
    // path keeps a short prologue: at 128 frames a block's fixed cost counts.
    [[gnu::noinline]] float stereoGliding(const float* in, float* out, std::size_t frames, float target,
        float& distance, const float* decay)
    {
        BlockPeak peak;
        const Float4 target4 = splat4(target);
        glideThenSettle(
            frames, distance, decay,
            [&](std::size_t first, std::size_t count, float d) {
                const Float4 distance4 = splat4(d);
                sampleRun(
                    in + 2 * first, out + 2 * first, 2 * count,
                    [&](std::size_t s) { return target4 + distance4 * load4(decay + s); },
                    [&](std::size_t s) { return target + d * decay[s]; }, peak);
            },
            [&](std::size_t first, std::size_t count) {
                sampleRun(
                    in + 2 * first, out + 2 * first, 2 * count, [&](std::size_t) { return target4; },
                    [&](std::size_t) { return target; }, peak);
            });
        return peak.value();
    }

    // Input and output of the same layout other than stereo (one channel, or a surround output's
    // speakers, each already mixed by the server): every sample times its frame's gain. The
    // glide's decay table has two values per frame, so a frame reads every other one.
    [[gnu::noinline]] float sameLayout(const float* in, float* out, std::uint32_t channels, std::size_t frames, float target,
        float& distance, const float* decay)
    {
        BlockPeak peak;
        glideThenSettle(
            frames, distance, decay,
            [&](std::size_t first, std::size_t count, float d) {
                for (std::size_t i = 0; i < count; ++i) {
                    const float gain = target + d * decay[2 * i];
                    const std::size_t frame = (first + i) * channels;
                    for (std::uint32_t channel = 0; channel < channels; ++channel) {
                        out[frame + channel] = in[frame + channel] * gain;
                        peak.single = maxOf(peak.single, std::fabs(in[frame + channel]));
                    }
                }
            },
            [&](std::size_t first, std::size_t count) {
                const Float4 target4 = splat4(target);
                sampleRun(
                    in + channels * first, out + channels * first, channels * count, [&](std::size_t) { return target4; },
                    [&](std::size_t) { return target; }, peak);
            });
        return peak.value();
    }

    // Layouts that differ, frame by frame: left and right (or the mono sample twice) times the
    // gain; a mono output takes both folded into one as the server folds an untouched stream
    // (a mono input as it is); output channels from the third on are silent.
    [[gnu::noinline]] float otherLayout(const float* in, std::uint32_t ci, float* out, std::uint32_t co,
        std::size_t frames, float target, float& distance, const float* decay)
    {
        float peak = 0;
        auto run = [&](std::size_t first, std::size_t count, auto gainOf) {
            for (std::size_t i = 0; i < count; ++i) {
                const float* frameIn = in + (first + i) * ci;
                const float left = frameIn[0];
                const float right = ci >= 2 ? frameIn[1] : left;
                const float gain = gainOf(i);
                peak = maxOf(maxOf(peak, std::fabs(left)), std::fabs(right));
                float* frameOut = out + (first + i) * co;
                if (co == 1) {
                    frameOut[0] = gain * (ci >= 2 ? foldToMono(left, right) : left);
                } else {
                    frameOut[0] = gain * left;
                    frameOut[1] = gain * right;
                    std::fill(frameOut + 2, frameOut + co, 0.0f);
                }
            }
        };
        glideThenSettle(
            frames, distance, decay,
            [&](std::size_t first, std::size_t count, float d) {
                run(first, count, [&](std::size_t i) { return target + d * decay[2 * i]; });
            },
            [&](std::size_t first, std::size_t count) { run(first, count, [&](std::size_t) { return target; }); });
        return peak;
    }
}

// --- IOState

void ProcessTapSubgraph::IOState::prepare(double sampleRate) noexcept
{
    const double rate = sampleRate > lowestGlideRate ? sampleRate : lowestGlideRate;
    nanosecondsPerFrame_ = 1e9 / rate;
    const double c = std::exp(-1.0 / (rate * glideTimeConstant));
    step_ = float(1.0 - c);
    const float perSample = 1.0f - step_;
    float power = 1.0f;
    for (std::size_t frame = 0; frame < glideChunk; ++frame) {
        power *= perSample;
        decay_[2 * frame] = decay_[2 * frame + 1] = power;
    }
}

// Starts on a cache line of its own: where the settled loop falls against the 64-byte lines
// changes its cost by up to a third on some processors (a loop starting on a line boundary runs
// slower on AMD's Zen), so the loop keeps its place whatever code is linked around it.
[[gnu::aligned(64)]] void ProcessTapSubgraph::IOState::ioCallback(std::span<const AudioBuffer> input,
    std::span<AudioBuffer> output) noexcept
{
    if (input.empty() || output.empty() || !input[0].data || !output[0].data)
        return;
    const AudioBuffer& source = input[0];
    AudioBuffer& sink = output[0];
    const bool stereo = source.numberChannels == 2 && sink.numberChannels == 2;
    const std::uint32_t ci = std::max<std::uint32_t>(source.numberChannels, 1);
    const std::uint32_t co = std::max<std::uint32_t>(sink.numberChannels, 1);
    // Two integer divisions cost more than a short block's arithmetic; stereo needs none.
    const std::size_t frames = stereo ? std::min(source.dataByteSize, sink.dataByteSize) / 8
                                      : std::min(source.dataByteSize / (4 * ci), sink.dataByteSize / (4 * co));

    const float target = targetGain.load(std::memory_order_relaxed);
    const float start = currentGain.load(std::memory_order_relaxed);
    // The distance to the target before the next frame; it shrinks by (1 − k) every frame.
    float distance = start - target;
    float peak;
    if (stereo && distance == 0.0f) {
        peak = stereoAtGain(source.data, sink.data, frames, target);
    } else {
        peak = stereo  ? stereoGliding(source.data, sink.data, frames, target, distance, decay_.data())
            : ci == co ? sameLayout(source.data, sink.data, ci, frames, target, distance, decay_.data())
                       : otherLayout(source.data, ci, sink.data, co, frames, target, distance, decay_.data());
        const float gain = std::fabs(distance) < settledDistance ? target : target + distance;
        if (frames > 0)
            currentGain.store(gain, std::memory_order_relaxed);
    }
    recentInputPeak.store(maxOf(recentInputPeak.load(std::memory_order_relaxed) * peakDecayPerCall, peak),
        std::memory_order_relaxed);
    if (const std::int64_t now = ioCycleTimeNanoseconds()) {
        lastCallTime.store(now, std::memory_order_relaxed);
        callLength.store(std::int64_t(double(frames) * nanosecondsPerFrame_), std::memory_order_relaxed);
    }
}

float ProcessTapSubgraph::IOState::peakAt(MonotonicTime now) const noexcept
{
    const float peak = recentInputPeak.load(std::memory_order_relaxed);
    const std::int64_t length = callLength.load(std::memory_order_relaxed);
    if (length <= 0 || peak == 0.0f)
        return peak;
    const std::int64_t sinceLastCall
        = std::chrono::duration_cast<Duration>(now.time_since_epoch()).count() - lastCallTime.load(std::memory_order_relaxed);
    const std::int64_t missed = sinceLastCall / length;
    if (missed <= 0)
        return peak;
    // 0.9^200 is below 1e-9 of any peak: no need to work it out.
    return missed > 200 ? 0.0f : peak * std::pow(peakDecayPerCall, float(missed));
}

// --- The subgraph

ProcessTapSubgraph::ProcessTapSubgraph(std::string bundleID, std::vector<AudioObjectID> processObjectIDs,
    Logger log, AudioHardware& hardware, const CoreAudioUtils& utils)
    : bundleID_(std::move(bundleID))
    , processObjectIDs_(std::move(processObjectIDs))
    , log_(std::move(log))
    , hardware_(hardware)
    , utils_(utils)
{
}

ProcessTapSubgraph::~ProcessTapSubgraph()
{
    invalidate();
    io_->detached.store(true, std::memory_order_relaxed);
}

bool ProcessTapSubgraph::activate(float initialGain, const std::optional<std::string>& routedOutputUID)
{
    const float gain = Mixer().clampGain(initialGain);
    io_->targetGain.store(gain, std::memory_order_relaxed);
    io_->currentGain.store(gain, std::memory_order_relaxed);

    outputUID_ = resolveOutputUID(routedOutputUID);
    if (outputUID_.empty())
        return false;
    if (!createTap())
        return false;
    if (!readTapFormat() || !createAggregate(outputUID_)) {
        destroyTap();
        return false;
    }
    if (!waitForAggregate() || !installIOProc() || !startIO()) {
        tearDownAll();
        return false;
    }
    active_ = true;
    log_.info(tagged("subgraph live (tap " + std::to_string(tapID_) + ", agg " + std::to_string(aggregateID_) + ", "
        + std::to_string(tapASBD_.channelsPerFrame) + "ch @ " + std::to_string(tapASBD_.sampleRate) + "Hz, out "
        + outputUID_ + ")"));
    return true;
}

std::string ProcessTapSubgraph::resolveOutputUID(const std::optional<std::string>& routedOutputUID) const
{
    if (routedOutputUID && !routedOutputUID->empty()) {
        // A route to a device that went away fails here at once, not after the aggregate
        // device's two-second wait for a sub-device that never comes.
        if (!utils_.deviceID(*routedOutputUID)) {
            log_.error(tagged("output device " + *routedOutputUID + " is not present"));
            return {};
        }
        return *routedOutputUID;
    }
    std::optional<std::string> uid;
    if (auto device = utils_.systemDefaultOutputDeviceID())
        uid = utils_.readString(*device, kAudioDevicePropertyDeviceUID);
    if (!uid) {
        log_.error(tagged("no system default output"));
        return {};
    }
    return *uid;
}

void ProcessTapSubgraph::invalidate()
{
    if (!active_)
        return;
    active_ = false;
    tearDownAll();
    log_.info(tagged("subgraph torn down (audio restored)"));
}

bool ProcessTapSubgraph::createTap()
{
    TapDescription description = TapDescription::stereoMixdownOfProcesses(processObjectIDs_);
    description.uuid = tapUUID_;
    description.muteBehavior = TapDescription::MuteBehavior::MutedWhenTapped;
    description.isPrivate = true;
    description.isExclusive = false;
    AudioObjectID tap = kAudioObjectUnknown;
    OSStatus status = hardware_.createProcessTap(description, tap);
    if (!created(status, tap, "AudioHardwareCreateProcessTap"))
        return false;
    tapID_ = tap;
    return true;
}

bool ProcessTapSubgraph::readTapFormat()
{
    if (hardware_.getStreamFormat(tapID_, globalAddress(kAudioTapPropertyFormat), tapASBD_) != kAudioHardwareNoError) {
        log_.error(tagged("failed to read tap format"));
        return false;
    }
    io_->prepare(tapASBD_.sampleRate);
    return true;
}

bool ProcessTapSubgraph::createAggregate(const std::string& outputUID)
{
    AggregateDescription description;
    description.name = "tonewarden-" + bundleID_;
    description.uid = std::string(privateAggregateUIDPrefix) + tapUUID_.string();
    description.mainSubDevice = outputUID;
    description.isPrivate = true;
    description.isStacked = false;
    description.tapAutoStart = true;
    description.subDevices = { { outputUID } };
    description.taps = { { tapUUID_.string(), true } };
    AudioObjectID device = kAudioObjectUnknown;
    OSStatus status = hardware_.createAggregateDevice(description, device);
    if (!created(status, device, "AudioHardwareCreateAggregateDevice"))
        return false;
    aggregateID_ = device;
    return true;
}

bool ProcessTapSubgraph::waitForAggregate()
{
    if (!utils_.waitUntilAlive(aggregateID_, aliveTimeout, alivePoll)) {
        log_.error(tagged("aggregate " + std::to_string(aggregateID_) + " never became alive"));
        return false;
    }
    return true;
}

bool ProcessTapSubgraph::installIOProc()
{
    // The block keeps the shared state alive by itself, so a cycle in flight never touches freed
    // memory and never releases the state; once the subgraph is gone it does nothing.
    IOBlock block = [state = io_](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        if (!state->detached.load(std::memory_order_relaxed))
            state->ioCallback(input, output);
    };
    AudioDeviceIOProcID proc = 0;
    OSStatus status = hardware_.createIOProc(aggregateID_, IOQueue { ioQueueLabel }, std::move(block), proc);
    if (!created(status, proc, "AudioDeviceCreateIOProcIDWithBlock"))
        return false;
    ioProcID_ = proc;
    return true;
}

bool ProcessTapSubgraph::created(OSStatus status, std::uint64_t id, const char* call) const
{
    // A misbehaving system may report success and hand back nothing: that is a failure too.
    if (status == kAudioHardwareNoError && id != 0)
        return true;
    log_.error(tagged(std::string(call) + " failed (" + std::to_string(status) + ")"));
    return false;
}

bool ProcessTapSubgraph::startIO()
{
    OSStatus status = hardware_.startDevice(aggregateID_, ioProcID_);
    if (status != kAudioHardwareNoError) {
        log_.error(tagged("AudioDeviceStart failed (" + std::to_string(status) + ")"));
        return false;
    }
    return true;
}

void ProcessTapSubgraph::tearDownAll()
{
    if (ioProcID_ != 0 && aggregateID_ != kAudioObjectUnknown) {
        hardware_.stopDevice(aggregateID_, ioProcID_);
        hardware_.destroyIOProc(aggregateID_, ioProcID_);
    }
    ioProcID_ = 0;
    if (aggregateID_ != kAudioObjectUnknown) {
        hardware_.destroyAggregateDevice(aggregateID_);
        aggregateID_ = kAudioObjectUnknown;
    }
    destroyTap();
}

void ProcessTapSubgraph::destroyTap()
{
    if (tapID_ != kAudioObjectUnknown) {
        hardware_.destroyProcessTap(tapID_);
        tapID_ = kAudioObjectUnknown;
    }
}

} // namespace tw
