#pragma once

#include "Platform/Executor.h"
#include "Support/ManualScheduler.h"

#include <vector>

namespace tw::test {

// Runs a monitor's polling stream on virtual time and keeps every value it delivers. Fetches
// run inline when they fall due, so advancing the scheduler is all a test does.
template <class T>
struct StreamRecorder {
    ImmediateExecutor background;
    ManualScheduler scheduler;
    std::vector<T> delivered;

    // Starts `monitor.*stream` and lets its first value arrive. Destroy the result to stop it.
    template <class Monitor, class Stream>
    auto start(const Monitor& monitor, Stream stream)
    {
        auto poller = (monitor.*stream)(background, scheduler.main(), scheduler,
            [this](T value) { delivered.push_back(std::move(value)); });
        scheduler.runDue();
        return poller;
    }
};

} // namespace tw::test
