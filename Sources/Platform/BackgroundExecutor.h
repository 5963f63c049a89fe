#pragma once

#include "Platform/Clock.h"
#include "Platform/Executor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tw {

// A small pool of threads for fetches that may block (process lists, device lists, D-Bus).
// Work posted here may run concurrently with other posted work. Any thread may post.
//
// The pool also keeps time for work that should start later (a poll's next fetch), so such a
// wait costs no other thread a wake-up: one idle worker sleeps on a kernel timer armed for the
// earliest deadline, and arming it wakes nobody. Timed work starts on that worker once its
// deadline has passed, or when the worker finishes the job it holds at that moment.
//
// Destroying the pool finishes the work already posted (timed work not yet due is dropped
// unrun) and joins the threads.
class BackgroundExecutor final : public Executor {
public:
    using TimerKey = std::uint64_t;

    explicit BackgroundExecutor(unsigned threadCount = 2);
    ~BackgroundExecutor() override;

    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    void post(Work work) override;
    // Runs work on the pool once `deadline` (steady clock) has passed. `key` names it for
    // cancel(); keys of timed work not yet started must differ. Any thread may call.
    void postAt(MonotonicTime deadline, TimerKey key, Work work);
    // Withdraws timed work that has not started; unknown keys are ignored. Any thread.
    void cancel(TimerKey key);

private:
    using Deadline = std::pair<MonotonicTime, TimerKey>;

    void run();
    // Moves timed work that is due into the queue and arms the timer for what is left.
    // Called with the lock held.
    void releaseDue();
    void armTimer();
    // The timekeeper's sleep: until the timer fires or a post nudges it.
    void sleepOnTimer();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_;
    std::map<Deadline, Work> timed_;
    std::map<TimerKey, MonotonicTime> timedDeadlines_;
    std::optional<MonotonicTime> armedFor_;
    bool stopping_ = false;
    bool timekeeperAsleep_ = false;
    unsigned sleeping_ = 0; // workers waiting on wake_
    int timerFd_ = -1;
    int nudgeFd_ = -1;
    std::vector<std::thread> threads_;
};

} // namespace tw
