#include "Tonewarden/app/SingleInstance.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace tw::test {

namespace {
    QString uniqueName(const char* what)
    {
        return QStringLiteral("tonewarden-test-%1-%2").arg(::getpid()).arg(what);
    }

    void send(const QString& name, const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
}

TEST(SingleInstance, TheDefaultSocketIsInTheSessionsRuntimeDirectory)
{
    // Instances of other login sessions, or a socket another user put in the shared temporary
    // directory first, must not answer for this session's.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(SingleInstance::defaultSocketName(), QDir(runtime.path()).filePath("app.tonewarden.instance"));
    {
        SingleInstance first;
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(QFileInfo::exists(QDir(runtime.path()).filePath("app.tonewarden.instance")));
        SingleInstance second;
        EXPECT_TRUE(second.handOffToRunningInstance());
    }
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(SingleInstance::defaultSocketName().contains('/'));
    if (!saved.isNull())
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstance, TheFirstInstanceListensAndASecondOneHandsOff)
{
    const QString name = uniqueName("handoff");
    SingleInstance first(name);
    EXPECT_FALSE(first.handOffToRunningInstance(200)) << "nobody is running yet";
    ASSERT_TRUE(first.listen());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    EXPECT_TRUE(second.handOffToRunningInstance());
    EXPECT_TRUE(shown.wait(2000));
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, OnlyTheShowMessageIsActedOn)
{
    const QString name = uniqueName("messages");
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    for (const QByteArray& other : { QByteArray("quit\n"), QByteArray("show"), QByteArray("show\nshow\n"),
             QByteArray("SHOW\n"), QByteArray(4096, 'x') })
        send(name, other);
    // The server handles connections in the order they came, so once the real request has
    // been acted on, the others have been read and dropped.
    send(name, SingleInstance::showMessage);
    EXPECT_TRUE(shown.wait(2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsTakenOver)
{
    const QString name = uniqueName("stale");
    {
        // A listener that disappears without removing its socket file stands in for a crash.
        SingleInstance crashed(name);
        ASSERT_TRUE(crashed.listen());
    }
    SingleInstance next(name);
    EXPECT_FALSE(next.handOffToRunningInstance(200));
    EXPECT_TRUE(next.listen());
}

} // namespace tw::test
