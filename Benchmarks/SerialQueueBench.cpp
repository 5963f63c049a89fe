// Round-trip cost of the serial queue that carries every engine command.
#include "Platform/SerialQueue.h"

#include <benchmark/benchmark.h>

static void BM_SerialQueueSync(benchmark::State& state)
{
    tw::SerialQueue queue("bench.serial");
    int counter = 0;
    for (auto _ : state)
        queue.sync([&] { ++counter; });
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SerialQueueSync);
