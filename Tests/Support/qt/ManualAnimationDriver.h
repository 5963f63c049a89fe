#pragma once

#include "Tonewarden/design/Transition.h"

#include <QAnimationDriver>
#include <QCoreApplication>

namespace tw {

// The virtual clock of Qt's animations (every Transition, every QVariantAnimation): while
// installed, animations move only when the test advances it, and isRunning() tells whether
// any animation is still going (Qt stops its driver when none is). Turns transitions on for
// its lifetime. Main thread only.
class ManualAnimationDriver final : public QAnimationDriver {
public:
    ManualAnimationDriver()
        : wereEnabled_(Transition::isEnabled())
    {
        Transition::setEnabled(true);
        install();
    }
    ~ManualAnimationDriver() override
    {
        uninstall();
        Transition::setEnabled(wereEnabled_);
    }

    // Moves animation time on in frames of at most 16 ms, as the real driver would. As with
    // the real driver, an animation started since the last frame begins moving one frame late.
    void advance(int millis)
    {
        QCoreApplication::sendPostedEvents();
        for (int left = millis; left > 0;) {
            int step = std::min(left, 16);
            now_ += step;
            left -= step;
            // Advancing a stopped driver would restart it; the real one gets no frames then.
            if (isRunning())
                QAnimationDriver::advance();
            // Qt starts and stops its timers by queued calls.
            QCoreApplication::sendPostedEvents();
        }
    }
    // Whether an animation is going, once Qt's queued calls that start and stop its timers (a
    // call may queue the next) have been delivered.
    bool isAnimating()
    {
        for (int hop = 0; hop < 3; ++hop)
            QCoreApplication::sendPostedEvents();
        return isRunning();
    }
    // Time since the driver started, as Qt expects of a driver.
    qint64 elapsed() const override { return now_ - startedAt_; }

protected:
    void start() override
    {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
    bool wereEnabled_;
};

} // namespace tw
