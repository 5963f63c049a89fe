#include "Tonewarden/app/SingleInstance.h"

#include "Tonewarden/app/PrivateDirectory.h"

#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tw {

namespace {

void logError(const QString& message)
{
    Logger("SingleInstance").error(message.toStdString());
}

// Where QLocalServer puts a socket of this name.
QString socketPath(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + name;
}

} // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent)
    , socketName_(socketName.isEmpty() ? defaultSocketName() : std::move(socketName))
    , lockPath_(socketName_.isEmpty() ? QString() : socketPath(socketName_) + QStringLiteral(".lock"))
    , retryWait_([](int millis) { QThread::msleep(static_cast<unsigned long>(millis)); })
{
}

// The socket goes before the lock: once another instance may take the lock, this one has no
// socket left to remove.
SingleInstance::~SingleInstance()
{
    delete server_;
    if (lockFile_ >= 0)
        ::close(lockFile_);
}

QString SingleInstance::defaultSocketName()
{
    // In a directory only the user can write, shared by all of the user's login sessions: one
    // instance per user, and no other user can take the name first or answer for it. Not under
    // a known name in the shared temporary directory, where another user could make it first.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    const QString directory = PrivateDirectory::forUser(qEnvironmentVariable("XDG_RUNTIME_DIR"),
        QDir(cache).filePath(QStringLiteral("tonewarden/runtime")), ::geteuid());
    return directory.isEmpty() ? QString() : QDir(directory).filePath(QStringLiteral("app.tonewarden.instance"));
}

SingleInstance::Start SingleInstance::start()
{
    if (socketName_.isEmpty()) {
        logError(QStringLiteral("without a private directory for its lock and socket this launch runs alone, "
                                "unseen by later launches, which may run beside it"));
        return Start::first;
    }
    for (int tries = 1;; ++tries) {
        if (claim()) {
            listen();
            return Start::first;
        }
        if (handOffToRunningInstance())
            return Start::handedOver;
        if (lock_ == Lock::unavailable) {
            // Without a lock, as well as it can be done: nobody answered, so this one runs.
            listen();
            return Start::first;
        }
        // The running instance holds the lock but is not listening yet, or no longer: it is
        // starting, or quitting and about to let go of the lock.
        if (tries == handOffTries) {
            logError(QStringLiteral("another Tonewarden has held %1 for %2 ms without answering on %3 or ending; "
                                    "this launch gives up and exits")
                         .arg(lockPath_)
                         .arg(handOffTries * handOffRetryMillis)
                         .arg(socketName_));
            return Start::unanswered;
        }
        retryWait_(handOffRetryMillis);
    }
}

bool SingleInstance::claim()
{
    if (lock_ == Lock::held)
        return true;
    if (lock_ == Lock::unavailable || lockPath_.isEmpty())
        return false;
    // The file is never removed: a lock on a file another instance has just unlinked would be
    // a lock on nothing.
    if (lockFile_ < 0)
        lockFile_ = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile_ >= 0 && ::flock(lockFile_, LOCK_EX | LOCK_NB) == 0) {
        lock_ = Lock::held;
        return true;
    }
    if (lockFile_ >= 0 && errno == EWOULDBLOCK) {
        lock_ = Lock::takenByAnother;
        return false;
    }
    logError("cannot lock " + lockPath_ + " (" + QString::fromLocal8Bit(std::strerror(errno))
        + "); two launches at the same moment may both run");
    if (lockFile_ >= 0)
        ::close(lockFile_);
    lockFile_ = -1;
    lock_ = Lock::unavailable;
    return false;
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
    if (server_)
        return server_->isListening();
    if (socketName_.isEmpty() || (!claim() && lock_ != Lock::unavailable))
        return false;
    // Only the lock holder listens: a socket file there now is one a crashed instance left.
    if (lock_ == Lock::held)
        QLocalServer::removeServer(socketName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName_)) {
        logError("cannot listen on " + socketName_ + ": " + server_->errorString());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // An instance on its way out must not take a launch's request: the launch would exit, and
    // nothing would run once this one is gone.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SingleInstance::stopAnswering, Qt::UniqueConnection);
    return true;
}

// Closing the server removes the socket file: a later launch finds nobody listening, and the
// lock, still held, tells it that this instance has not ended yet.
void SingleInstance::stopAnswering()
{
    delete server_;
    server_ = nullptr;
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
