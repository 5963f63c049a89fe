// Cost of the tap's IO callback on 48 kHz stereo, at rest (gain settled) and gliding, against a
// plain loop that does the callback's work and nothing more (`out = in * g` and the block's
// peak) over the same buffers in the same run, so the ratio is what the callback costs beyond
// its work. Goals: settled within 1.1 times the plain loop from 512 frames on (1.25 at 128,
// where the callback's fixed cost per call, a few atomics and its checks, counts), gliding
// within 3 times. Meaningful only in an optimised build:
//   cmake --preset release && cmake --build --preset release --target IoCallbackBench
//   build/release/Benchmarks/IoCallbackBench
//
// The two are timed in alternating batches and each keeps its fastest batch: other work on the
// machine only ever adds time, so the fastest batches compare the code and not the load.
#include "Tonewarden/engine/ProcessTapSubgraph.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using tw::AudioBuffer;
using IOState = tw::ProcessTapSubgraph::IOState;

constexpr double sampleRate = 48000;
constexpr int callsPerBatch = 16;

struct Buffers {
    std::vector<float> in;
    std::vector<float> out;
    AudioBuffer input;
    AudioBuffer output;

    explicit Buffers(std::size_t frames)
        : in(2 * frames)
        , out(2 * frames)
    {
        for (std::size_t s = 0; s < in.size(); ++s)
            in[s] = 0.5f * std::sin(float(s / 2) * 0.0572f) * (s % 2 ? 0.8f : 1.0f);
        input = { 2, std::uint32_t(4 * in.size()), in.data() };
        output = { 2, std::uint32_t(4 * out.size()), out.data() };
    }
};

// The callback's work done plainly: each sample times the gain, and the largest |sample|. Four
// samples at a time in four running maxima, as the fastest plain meter is written: without
// fast-math the compiler leaves a max-reduction scalar. Out of line, as the callback is, so both
// pay one call per block.
__attribute__((noinline)) float plainLoop(const float* in, float* out, std::size_t samples, float gain)
{
    using Float4 = float __attribute__((vector_size(16)));
    using Int4 = std::int32_t __attribute__((vector_size(16)));
    const auto load = [](const float* p) {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto magnitude = [](Float4 v) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(v) & 0x7fffffff); };
    const auto store = [](float* p, Float4 v) { std::memcpy(p, &v, sizeof v); };
    const auto larger = [](Float4 a, Float4 b) { return b > a ? b : a; };
    const Float4 g { gain, gain, gain, gain };
    Float4 m0 {}, m1 {}, m2 {}, m3 {};
    std::size_t s = 0;
    for (; s + 16 <= samples; s += 16) {
        const Float4 x0 = load(in + s), x1 = load(in + s + 4), x2 = load(in + s + 8), x3 = load(in + s + 12);
        store(out + s, x0 * g);
        store(out + s + 4, x1 * g);
        store(out + s + 8, x2 * g);
        store(out + s + 12, x3 * g);
        m0 = larger(m0, magnitude(x0));
        m1 = larger(m1, magnitude(x1));
        m2 = larger(m2, magnitude(x2));
        m3 = larger(m3, magnitude(x3));
    }
    float peak = 0;
    for (; s < samples; ++s) {
        out[s] = in[s] * gain;
        peak = std::max(peak, std::fabs(in[s]));
    }
    const Float4 m = larger(larger(m0, m1), larger(m2, m3));
    return std::max({ peak, m[0], m[1], m[2], m[3] });
}

template <class Work>
double batchNanoseconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < callsPerBatch; ++call) {
        work();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

enum class Path { Settled, Gliding };

void BM_IoCallback(benchmark::State& state, Path path)
{
    const auto frames = std::size_t(state.range(0));
    Buffers buffers(frames);
    IOState io;
    io.prepare(sampleRate);
    io.targetGain = path == Path::Settled ? 0.5f : 0.0f;
    io.currentGain = 0.5f;
    float gain = 0.5f;
    benchmark::DoNotOptimize(gain);
    // As on the layer's audio thread: each call stamps the cycle's time for the liveness decay.
    tw::setIOCycleTime(std::chrono::steady_clock::now());

    double plainBest = std::numeric_limits<double>::infinity();
    double callbackBest = plainBest;
    for (auto _ : state) {
        double plain = batchNanoseconds([&] {
            benchmark::DoNotOptimize(plainLoop(buffers.in.data(), buffers.out.data(), buffers.in.size(), gain));
        });
        double callback = batchNanoseconds([&] {
            if (path == Path::Gliding) // every block glides all the way
                io.currentGain.store(1.0f, std::memory_order_relaxed);
            io.ioCallback(std::span(&buffers.input, 1), std::span(&buffers.output, 1));
        });
        state.SetIterationTime(callback * 1e-9);
        plainBest = std::min(plainBest, plain);
        callbackBest = std::min(callbackBest, callback);
    }
    const double perFrame = 1.0 / (callsPerBatch * double(frames));
    state.counters["callback_ns_per_frame"] = callbackBest * perFrame;
    state.counters["plain_ns_per_frame"] = plainBest * perFrame;
    state.counters["ratio"] = callbackBest / plainBest;
}

BENCHMARK_CAPTURE(BM_IoCallback, settled, Path::Settled)->Arg(128)->Arg(512)->Arg(1024)->UseManualTime();
BENCHMARK_CAPTURE(BM_IoCallback, gliding, Path::Gliding)->Arg(128)->Arg(512)->Arg(1024)->UseManualTime();

// Prints the usual table, then nanoseconds per frame and the ratio to the plain loop.
class FrameReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                rows_.push_back({ run.run_name.function_name, std::stoi(run.run_name.args),
                    run.counters.at("callback_ns_per_frame"), run.counters.at("plain_ns_per_frame"),
                    run.counters.at("ratio") });
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        std::printf("\n%-30s %7s %16s %16s %7s %6s\n", "benchmark", "frames", "callback ns/frame", "plain ns/frame",
            "ratio", "goal");
        for (const auto& row : rows_) {
            const bool settled = row.name.find("settled") != std::string::npos;
            const double goal = !settled ? 3.0 : row.frames >= 512 ? 1.1 : 1.25;
            std::printf("%-30s %7d %16.3f %16.3f %7.2f %6.2f%s\n", row.name.c_str(), row.frames, row.callback,
                row.plain, row.ratio, goal, row.ratio <= goal ? "" : "  (over)");
        }
    }

private:
    struct Row {
        std::string name;
        int frames;
        double callback;
        double plain;
        double ratio;
    };
    std::vector<Row> rows_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
