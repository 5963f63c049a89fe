#pragma once

#include "Platform/Executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tw {

// A small pool of threads for fetches that may block (process lists, device lists, D-Bus).
// Work posted here may run concurrently with other posted work. Any thread may post.
// Destroying the pool finishes the work already posted and joins the threads.
class BackgroundExecutor final : public Executor {
public:
    explicit BackgroundExecutor(unsigned threadCount = 2);
    ~BackgroundExecutor() override;

    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    void post(Work work) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tw
