/*
 * Runs posted work in order on one thread the constructor starts: post appends to a mutex-guarded
 * deque and wakes it, run executes each item outside the lock, and sync blocks on a promise that
 * the posted wrapper fulfils.
 */
#include "Platform/SerialQueue.h"

#include <cassert>
#include <future>

namespace tw {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label))
    , thread_([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::post(Work work)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const Work& work)
{
    assert(!isCurrent() && "SerialQueue::sync called from its own queue");
    std::promise<void> done;
    post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run()
{
    for (;;) {
        Work next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // Reached only once stopping_ is set and the deque is empty, so the destructor's join
            // still lets every queued item run first.
            if (pending_.empty())
                return;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
    }
}

} // namespace tw
