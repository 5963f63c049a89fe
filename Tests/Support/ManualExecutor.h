#pragma once

#include "Platform/Executor.h"

#include <deque>
#include <mutex>

namespace tw::test {

// An executor the test drains by hand; stands in for the main thread. post() is thread-safe.
class ManualExecutor final : public Executor {
public:
    void post(Work work) override;
    // Runs posted work, including work posted while draining, until none is left.
    // Returns how many items ran.
    int drain();
    // Runs at most one item; false when there was none.
    bool runOne();
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Work> queue_;
};

} // namespace tw::test
