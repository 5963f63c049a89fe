/*
 * Posts work as a queued invokeMethod call on the application object, so its event loop runs it.
 */
#include "Platform/linux/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tw {

void QtMainExecutor::post(Work work)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace tw
