#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace tw {

// One Tonewarden per user, whatever the timing of its launches. The instance that holds the
// user's instance lock (a file locked for as long as the process lives) is the one that runs: it
// alone listens on the per-user local socket, and it alone removes that socket. A later launch
// finds the lock taken, connects, asks the running instance to show itself and exits. Once the
// running instance's quit begins (the application's aboutToQuit) it stops listening but keeps
// the lock until its process ends, so a launch meanwhile finds nobody answering. A launch that
// finds the lock taken and nobody answering (the running one still starting, or quitting) tries
// again for a few seconds, and runs as soon as the lock is free. Only the exact "show" message is
// acted on; anything else a client sends is dropped. Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start {
        // This is the instance that runs; it listens for later launches.
        first,
        // Another instance runs and was asked to show itself: this one should exit.
        handedOver,
        // Another instance holds the lock but never answered: this one should exit too.
        unanswered,
    };

    // `socketName` empty: the per-user default name. The lock is a file beside the socket.
    // Without a default (no private directory for it) the instance runs alone: start() logs it
    // and answers first, and nothing listens.
    explicit SingleInstance(QString socketName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands over to the one that is.
    Start start();

    // The steps of start(), for tests. Takes the instance lock if nobody holds it; true while
    // this instance holds it.
    bool claim();
    // Starts listening; false when another instance holds the lock or the socket cannot be made.
    bool listen();
    // One try: true when a running instance answered and was asked to show itself.
    bool handOffToRunningInstance(int timeoutMillis = 1000);
    // The running instance's shutdown has begun: later launches no longer reach it, and wait for
    // its lock instead, which it keeps until it is destroyed. Called when the application's quit
    // begins.
    void stopAnswering();
    // How start() waits between its tries while the running instance starts or quits; tests step it.
    void setRetryWait(std::function<void(int millis)> wait) { retryWait_ = std::move(wait); }

    // In the user's runtime directory when it is private, else in a private directory in the
    // user's cache; empty when neither can be trusted.
    static QString defaultSocketName();
    static constexpr const char* showMessage = "show\n";
    // start() tries this often, this far apart, before it gives up on a lock holder that neither
    // answers nor ends (about five seconds: longer than a start or a quit takes).
    static constexpr int handOffTries = 100;
    static constexpr int handOffRetryMillis = 50;

signals:
    void showRequested();

private:
    enum class Lock { none, held, takenByAnother, unavailable };

    void acceptConnections();

    QString socketName_;
    QString lockPath_;
    int lockFile_ = -1;
    Lock lock_ = Lock::none;
    QLocalServer* server_ = nullptr;
    std::function<void(int millis)> retryWait_;
};

} // namespace tw
