#pragma once

#include "Tonewarden/design/AnimationClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

namespace tw::test {

// Delivers what is posted, and what that posts in turn (a repaint asked for during a paint).
inline void settle()
{
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// One tick of the shared animation clock as its timer gives it, without what it repaints:
// a test can change something on the same turn before it settles.
inline void sendClockTick()
{
    QTimer* timer = AnimationClock::shared().findChild<QTimer*>();
    ASSERT_TRUE(timer && timer->isActive());
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

// One tick of the shared clock and the repaint it asks for.
inline void tickClock()
{
    sendClockTick();
    settle();
}

} // namespace tw::test
