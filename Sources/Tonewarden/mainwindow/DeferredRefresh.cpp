/*
 * Folds requests with a pending flag and one queued call; flush clears the flag before calling
 * back, so a queued call after an early flush does nothing.
 */
#include "Tonewarden/mainwindow/DeferredRefresh.h"

#include <QMetaObject>

namespace tw {

DeferredRefresh::DeferredRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent), refresh_(std::move(refresh))
{
}

void DeferredRefresh::request()
{
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &DeferredRefresh::flush, Qt::QueuedConnection);
}

void DeferredRefresh::flush()
{
    if (!pending_)
        return;
    pending_ = false;
    refresh_();
}

} // namespace tw
