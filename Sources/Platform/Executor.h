#pragma once

#include <functional>

namespace tw {

// Somewhere to run work later: the main thread, a serial queue, a background pool.
// post() may be called from any thread; the work runs on the executor's own thread(s).
class Executor {
public:
    using Work = std::function<void()>;

    virtual ~Executor() = default;
    virtual void post(Work work) = 0;
};

// Runs work at once on the calling thread. For code paths that are already on the right thread.
class ImmediateExecutor final : public Executor {
public:
    void post(Work work) override { work(); }
};

} // namespace tw
