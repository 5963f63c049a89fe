// trayhost: a stand-in status area for virtual displays. It owns the session bus name
// org.kde.StatusNotifierWatcher, so status items register with it, and prints one line per
// item that comes or goes. With --activate it clicks the first item that registers once,
// after the given delay in milliseconds (scripts/run uses it to open the popover).
#include "StatusNotifierWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption activate("activate", "Activate the first registered item after <ms>.", "ms");
    parser.addOption(activate);
    parser.process(app);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "trayhost: no session bus\n");
        return 1;
    }
    StatusNotifierWatcher watcher;
    if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties)
        || !bus.registerService("org.kde.StatusNotifierWatcher")) {
        std::fprintf(stderr, "trayhost: another status notifier watcher is running\n");
        return 1;
    }
    bus.registerService(QString("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid()));
    std::printf("trayhost ready\n");
    std::fflush(stdout);

    if (parser.isSet(activate)) {
        int delay = parser.value(activate).toInt();
        QObject::connect(&watcher, &StatusNotifierWatcher::StatusNotifierItemRegistered, &app, [delay](const QString& item) {
            static bool done = false;
            if (done)
                return;
            done = true;
            QTimer::singleShot(delay, [item] {
                int slash = item.indexOf('/');
                auto call = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash),
                    "org.kde.StatusNotifierItem", "Activate");
                call << 0 << 0;
                QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
                std::printf("activated %s\n", qPrintable(item));
                std::fflush(stdout);
            });
        });
    }
    return app.exec();
}
