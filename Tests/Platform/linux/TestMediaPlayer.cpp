/*
 * Implements the test MPRIS player. The constructor opens a private named connection to the bus at
 * the given address, exports this object's slots and properties at the MPRIS object path, then
 * claims the service name; the destructor undoes these steps in reverse. The transport slots only
 * count calls.
 */
#include "TestMediaPlayer.h"

TestMediaPlayer::TestMediaPlayer(const QString& address, const QString& name)
    : connectionName_(QStringLiteral("tw-test-player-") + name)
    , serviceName_(QStringLiteral("org.mpris.MediaPlayer2.") + name)
    , connection_(QDBusConnection::connectToBus(address, connectionName_))
{
    // The && chain stops at the first failure, so a failed connection or object registration never
    // claims the service name.
    registered_ = connection_.isConnected()
        && connection_.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && connection_.registerService(serviceName_);
}

TestMediaPlayer::~TestMediaPlayer()
{
    connection_.unregisterService(serviceName_);
    connection_.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    QDBusConnection::disconnectFromBus(connectionName_);
}

void TestMediaPlayer::PlayPause()
{
    ++playPauseCalls;
    // Any status other than Playing, including the initial Stopped, becomes Playing.
    status = status == QLatin1String("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

void TestMediaPlayer::Next()
{
    ++nextCalls;
}

void TestMediaPlayer::Previous()
{
    ++previousCalls;
}
