#include "Platform/BackgroundExecutor.h"

namespace tw {

BackgroundExecutor::BackgroundExecutor(unsigned threadCount)
{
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
    for (auto& thread : threads_)
        thread.join();
}

void BackgroundExecutor::post(Work work)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void BackgroundExecutor::run()
{
    for (;;) {
        Work next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty())
                return;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
    }
}

} // namespace tw
