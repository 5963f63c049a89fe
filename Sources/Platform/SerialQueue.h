#pragma once

#include "Platform/Executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tw {

// One thread that runs posted work in order. Any thread may post or sync; sync must not be
// called from the queue itself (that would wait for itself). Destroying the queue runs what
// was already posted, then joins the thread.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Work work) override;
    // Runs work on the queue and returns when it has run.
    void sync(const Work& work);
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tw
