#include "Platform/linux/QtScheduler.h"

#include "Platform/BackgroundExecutor.h"

#include <algorithm>

namespace tw {

QtScheduler::QtScheduler(BackgroundExecutor* timekeeper)
    : timekeeper_(timekeeper)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { runDue(); });
}

QtScheduler::~QtScheduler() = default;

Scheduler::Handle QtScheduler::after(Duration delay, Work work)
{
    Handle handle = nextHandle_++;
    queue_.emplace(std::pair { now() + std::max(delay, Duration::zero()), handle }, std::move(work));
    arm();
    return handle;
}

Scheduler::Handle QtScheduler::afterOn(Executor& executor, Duration delay, Work work)
{
    // Work for any other executor would cost the timekeeper a wake-up on top of the one the
    // executor takes anyway; the main thread's own timer costs nothing extra for work that
    // comes back to the main thread.
    if (&executor != static_cast<Executor*>(timekeeper_))
        return Scheduler::afterOn(executor, delay, std::move(work));
    Handle handle = nextHandle_++;
    timekeeper_->postAt(now() + std::max(delay, Duration::zero()), handle, std::move(work));
    return handle;
}

void QtScheduler::cancel(Handle handle)
{
    auto found = std::find_if(queue_.begin(), queue_.end(), [&](const auto& item) { return item.first.second == handle; });
    if (found == queue_.end()) {
        if (timekeeper_)
            timekeeper_->cancel(handle);
        return;
    }
    Work withdrawn = std::move(found->second);
    queue_.erase(found);
    arm();
}

void QtScheduler::runDue()
{
    const auto firedAt = now();
    const Handle scheduledBefore = nextHandle_;
    for (;;) {
        auto next = std::find_if(queue_.begin(), queue_.end(), [&](const auto& item) {
            return item.first.first > firedAt || item.first.second < scheduledBefore;
        });
        if (next == queue_.end() || next->first.first > firedAt)
            break;
        Work work = std::move(next->second);
        queue_.erase(next);
        work();
    }
    arm();
}

void QtScheduler::arm()
{
    if (queue_.empty()) {
        timer_.stop();
        return;
    }
    const auto earliest = queue_.begin()->first.first;
    if (timer_.isActive() && armedFor_ == earliest)
        return;
    armedFor_ = earliest;
    // Whole milliseconds, rounded up: the Qt timer starts counting after this reading, so it
    // never fires before the earliest item is due.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(earliest - now(), Duration::zero()));
    timer_.start(int(std::min<std::int64_t>(wait.count(), INT32_MAX)));
}

} // namespace tw
