#include "Tonewarden/app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>
#include <unistd.h>

namespace tw {

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent)
    , socketName_(socketName.isEmpty() ? defaultSocketName() : std::move(socketName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketName()
{
    // In the session's own runtime directory (the user's alone, one per login session), else in
    // the shared temporary directory by user.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("app.tonewarden.instance"));
    return QStringLiteral("app.tonewarden.instance-%1").arg(::getuid());
}

bool SingleInstance::handOffToRunningInstance(int timeoutMillis)
{
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(timeoutMillis))
        return false;
    socket.write(showMessage);
    socket.waitForBytesWritten(timeoutMillis);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName_)) {
        // A socket file left by a crashed instance: nobody answered the hand-off, so take it over.
        QLocalServer::removeServer(socketName_);
        if (!server_->listen(socketName_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        connect(client, &QLocalSocket::readyRead, this, [this, client, received] {
            received->append(client->readAll());
            // The message is one short line; more than that, or another line, is not ours.
            if (!received->contains('\n') && received->size() < qsizetype(std::char_traits<char>::length(showMessage)))
                return;
            client->disconnectFromServer();
            if (*received == showMessage)
                emit showRequested();
            received->clear();
        });
    }
}

} // namespace tw
