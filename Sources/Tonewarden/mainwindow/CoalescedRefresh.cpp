/*
 * Defers a refresh with a single-shot, zero-interval timer: request starts it only when idle, so
 * many requests in one turn give one call, and flush stops a pending timer and calls at once.
 */
#include "Tonewarden/mainwindow/CoalescedRefresh.h"

namespace tw {

CoalescedRefresh::CoalescedRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent)
    , refresh_(std::move(refresh))
{
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh_(); });
}

void CoalescedRefresh::request()
{
    if (!timer_.isActive())
        timer_.start();
}

void CoalescedRefresh::flush()
{
    if (!timer_.isActive())
        return;
    timer_.stop();
    refresh_();
}

} // namespace tw
