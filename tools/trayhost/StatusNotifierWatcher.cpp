/*
 * Keeps the registered status items as service-plus-path strings, adding one for each registration
 * call, and watches each item's bus service. When that service leaves the session bus, its items
 * are removed and announced on stdout and by signal.
 */
#include "StatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>

StatusNotifierWatcher::StatusNotifierWatcher(QObject* parent)
    : QObject(parent)
{
    owners_.setConnection(QDBusConnection::sessionBus());
    // Only departures matter; itemOwnerGone handles them.
    owners_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierWatcher::itemOwnerGone);
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& serviceOrPath)
{
    // An item names either its bus service (object at /StatusNotifierItem) or just an object
    // path on the caller's own connection.
    QString service = serviceOrPath.startsWith('/') ? message().service() : serviceOrPath;
    QString path = serviceOrPath.startsWith('/') ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
    // For example ":1.42" plus "/StatusNotifierItem".
    QString item = service + path;
    // A repeated registration is ignored and emits nothing.
    if (items_.contains(item))
        return;
    items_.append(item);
    owners_.addWatchedService(service);
    std::printf("registered %s\n", qPrintable(item));
    std::fflush(stdout);
    emit StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&)
{
    emit StatusNotifierHostRegistered();
}

void StatusNotifierWatcher::itemOwnerGone(const QString& service)
{
    // The loop iterates over a copy, because removeAll changes items_. Adding '/' to the prefix
    // keeps ":1.4" from matching ":1.42/…".
    for (const QString& item : QStringList(items_)) {
        if (!item.startsWith(service + '/'))
            continue;
        items_.removeAll(item);
        std::printf("unregistered %s\n", qPrintable(item));
        std::fflush(stdout);
        emit StatusNotifierItemUnregistered(item);
    }
    // The watch ends along with the service's items; a new registration adds it again.
    owners_.removeWatchedService(service);
}
