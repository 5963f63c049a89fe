#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace tw {

// One Tonewarden per user. The first instance listens on a per-user local socket; a later
// launch connects, asks it to show itself and exits. Only the exact "show" message is acted
// on; anything else a client sends is dropped. Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // `socketName` empty: the per-user default name.
    explicit SingleInstance(QString socketName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance answered and was asked to show itself: this one should exit.
    bool handOffToRunningInstance(int timeoutMillis = 1000);
    // Starts listening; false when the socket cannot be created (then there is no hand-off).
    bool listen();

    static QString defaultSocketName();
    static constexpr const char* showMessage = "show\n";

signals:
    void showRequested();

private:
    void acceptConnections();

    QString socketName_;
    QLocalServer* server_ = nullptr;
};

} // namespace tw
