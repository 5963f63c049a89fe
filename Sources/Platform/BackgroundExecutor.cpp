/*
 * Runs posted work on worker threads that share one mutex-guarded queue, and moves timed work into
 * that queue once its steady-clock deadline passes. Timed work is kept in a map ordered by
 * deadline then key, mirrored by a key-to-deadline map that cancel() uses to find it. One idle
 * worker at a time polls a timerfd armed for the earliest deadline, plus an eventfd that post()
 * and the destructor write. The other idle workers wait on the condition variable.
 */
#include "Platform/BackgroundExecutor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tw {

namespace {

    // Passes the descriptor through, or prints the errno message under `what` and aborts when the
    // creation call failed.
    int checked(int fd, const char* what)
    {
        if (fd < 0) {
            // Without these the pool cannot keep time at all; nothing sensible runs on.
            std::perror(what);
            std::abort();
        }
        return fd;
    }

    void drain(int fd)
    {
        std::uint64_t count = 0;
        // Reads only to clear readiness; an empty nonblocking descriptor fails with EAGAIN and
        // ends the loop.
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }

} // namespace

BackgroundExecutor::BackgroundExecutor(unsigned threadCount)
    : timerFd_(checked(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd_create"))
    , nudgeFd_(checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd"))
{
    // A count of 0 still starts one worker.
    for (unsigned i = 0; i < std::max(1u, threadCount); ++i)
        threads_.emplace_back([this] { run(); });
}

BackgroundExecutor::~BackgroundExecutor()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The timekeeper sits in poll(), not on wake_, so only this write reaches it.
    std::uint64_t one = 1;
    (void)::write(nudgeFd_, &one, sizeof one);
    // Joined before the descriptors close, so no worker still polls them.
    for (auto& thread : threads_)
        thread.join();
    ::close(timerFd_);
    ::close(nudgeFd_);
}

void BackgroundExecutor::post(Work work)
{
    bool nudge = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        // Nudge only when no worker waits on wake_ and the timekeeper polls. For example, with two
        // threads, one running work and one in poll(), sleeping_ is 0, so the eventfd wakes the
        // poller.
        nudge = sleeping_ == 0 && timekeeperAsleep_;
    }
    if (nudge) {
        std::uint64_t one = 1;
        (void)::write(nudgeFd_, &one, sizeof one);
    } else {
        wake_.notify_one();
    }
}

void BackgroundExecutor::postAt(MonotonicTime deadline, TimerKey key, Work work)
{
    std::lock_guard lock(mutex_);
    timed_.emplace(Deadline { deadline, key }, std::move(work));
    timedDeadlines_[key] = deadline;
    // Re-arming alone is enough: a timekeeper already in poll() wakes when the timer fires.
    armTimer();
}

void BackgroundExecutor::cancel(TimerKey key)
{
    Work withdrawn; // let go of outside the lock: its captures may be anything
    // The guard is destroyed before `withdrawn`, so the work is released with the mutex free.
    std::lock_guard lock(mutex_);
    auto found = timedDeadlines_.find(key);
    if (found == timedDeadlines_.end())
        return;
    auto item = timed_.find(Deadline { found->second, key });
    withdrawn = std::move(item->second);
    timed_.erase(item);
    timedDeadlines_.erase(found);
    armTimer();
}

void BackgroundExecutor::releaseDue()
{
    if (timed_.empty())
        return;
    auto now = std::chrono::steady_clock::now();
    // The map is ordered by deadline, so the loop stops at the first entry not yet due; equal
    // deadlines release in key order.
    while (!timed_.empty() && timed_.begin()->first.first <= now) {
        auto due = timed_.begin();
        timedDeadlines_.erase(due->first.second);
        pending_.push_back(std::move(due->second));
        timed_.erase(due);
    }
    armTimer();
}

void BackgroundExecutor::armTimer()
{
    std::optional<MonotonicTime> earliest;
    if (!timed_.empty())
        earliest = timed_.begin()->first.first;
    // An unchanged earliest deadline, including none, skips the system call.
    if (earliest == armedFor_)
        return;
    armedFor_ = earliest;
    itimerspec when {}; // all zero disarms
    if (earliest) {
        // The steady clock counts on CLOCK_MONOTONIC (libstdc++ on Linux), as the timer does.
        auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest->time_since_epoch()).count();
        since = std::max<std::int64_t>(since, 1); // zero would disarm; a past time fires at once
        // For example, 1'500'000'000 ns gives 1 s and 500'000'000 ns.
        when.it_value.tv_sec = time_t(since / 1'000'000'000);
        when.it_value.tv_nsec = long(since % 1'000'000'000);
    }
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void BackgroundExecutor::sleepOnTimer()
{
    pollfd fds[2] = { { timerFd_, POLLIN, 0 }, { nudgeFd_, POLLIN, 0 } };
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    // Draining both keeps the next poll() from returning at once.
    if (fds[0].revents & POLLIN)
        drain(timerFd_);
    if (fds[1].revents & POLLIN)
        drain(nudgeFd_);
}

void BackgroundExecutor::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        releaseDue();
        if (!pending_.empty()) {
            Work next = std::move(pending_.front());
            pending_.pop_front();
            // Work runs unlocked, so it may post or cancel.
            lock.unlock();
            next();
            next = nullptr;
            lock.lock();
            continue;
        }
        // This is checked after pending_, so queued work drains before a worker exits.
        if (stopping_)
            return;
        if (!timekeeperAsleep_) {
            // Set before unlocking, so post() sees the timekeeper asleep.
            timekeeperAsleep_ = true;
            lock.unlock();
            sleepOnTimer();
            lock.lock();
            timekeeperAsleep_ = false;
            continue;
        }
        // Counts waiters, so post() knows whether a notify reaches anyone.
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
    }
}

} // namespace tw
