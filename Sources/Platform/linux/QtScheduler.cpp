#include "Platform/linux/QtScheduler.h"

#include <QTimer>

#include <algorithm>

namespace tw {

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler()
{
    for (auto& [handle, timer] : timers_)
        delete timer;
}

Scheduler::Handle QtScheduler::after(Duration delay, Work work)
{
    Handle handle = nextHandle_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    timer->setInterval(int(std::min<std::int64_t>(millis.count(), INT32_MAX)));
    QObject::connect(timer, &QTimer::timeout, &context_, [this, handle, work = std::move(work)] {
        auto found = timers_.find(handle);
        if (found == timers_.end())
            return;
        found->second->deleteLater();
        timers_.erase(found);
        work();
    });
    timers_[handle] = timer;
    timer->start();
    return handle;
}

void QtScheduler::cancel(Handle handle)
{
    auto found = timers_.find(handle);
    if (found == timers_.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
}

} // namespace tw
