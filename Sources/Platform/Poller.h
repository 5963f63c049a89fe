#pragma once

#include "Platform/Executor.h"
#include "Platform/Scheduler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tw {

// A polling stream: fetch on a background executor, deliver the value on the main executor,
// wait the interval, fetch again. The first fetch starts at construction. The wait is the
// scheduler's afterOn(), so where the scheduler can keep time off the main thread a poll wakes
// the main thread once per round, to deliver.
//
// Threads: construct and destroy on the main thread (the scheduler's thread). `fetch` runs on
// `background`; `deliver` runs on `main`. Destroying the poller stops it: nothing is delivered
// after that, and a fetch already running is waited for, so at most that one fetch happens
// after the stop and it never outlives the poller.
template <class T>
class Poller {
public:
    using Fetch = std::function<T()>;
    using Deliver = std::function<void(T)>;

    Poller(Executor& background, Executor& main, Scheduler& scheduler, Duration interval,
        Fetch fetch, Deliver deliver)
        : state_(std::make_shared<State>(background, main, scheduler, interval, std::move(fetch),
            std::move(deliver)))
    {
        State::fetchSoon(state_);
    }

    ~Poller()
    {
        std::lock_guard fetching(state_->fetchMutex);
        state_->stopped = true;
        if (state_->pending != 0)
            state_->scheduler.cancel(state_->pending);
    }

    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

private:
    struct State {
        State(Executor& background, Executor& main, Scheduler& scheduler, Duration interval,
            Fetch fetch, Deliver deliver)
            : background(background), main(main), scheduler(scheduler), interval(interval)
            , fetch(std::move(fetch)), deliver(std::move(deliver))
        {
        }

        static void fetchSoon(const std::shared_ptr<State>& self)
        {
            self->background.post([self] { fetchAndPost(self); });
        }

        // On the background executor.
        static void fetchAndPost(const std::shared_ptr<State>& self)
        {
            std::unique_lock fetching(self->fetchMutex);
            if (self->stopped)
                return;
            auto value = std::make_shared<T>(self->fetch());
            // Posted before the lock goes: a poller destroyed meanwhile waits for this, so
            // the main executor is never touched after the poller is gone.
            self->main.post([self, value] { deliverAndWait(self, std::move(*value)); });
        }

        static void deliverAndWait(const std::shared_ptr<State>& self, T value)
        {
            if (self->stopped)
                return;
            self->pending = 0;
            self->deliver(std::move(value));
            if (self->stopped) // the consumer may have destroyed the poller while delivering
                return;
            self->pending = self->scheduler.afterOn(self->background, self->interval,
                [self] { fetchAndPost(self); });
        }

        Executor& background;
        Executor& main;
        Scheduler& scheduler;
        Duration interval;
        Fetch fetch;
        Deliver deliver;
        std::mutex fetchMutex;
        std::atomic<bool> stopped { false };
        Scheduler::Handle pending = 0; // main thread only; the wait after the last delivery
    };

    std::shared_ptr<State> state_;
};

} // namespace tw
