#pragma once

#include "Platform/Scheduler.h"

#include <QObject>

#include <map>

class QTimer;

namespace tw {

// Scheduler over Qt timers on the main thread's event loop (precise timers).
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    Handle after(Duration delay, Work work) override;
    void cancel(Handle handle) override;
    MonotonicTime now() const override { return clock_.now(); }
    WallTime wallNow() const override { return clock_.wallNow(); }

private:
    SystemClock clock_;
    QObject context_;
    Handle nextHandle_ = 1;
    std::map<Handle, QTimer*> timers_;
};

} // namespace tw
