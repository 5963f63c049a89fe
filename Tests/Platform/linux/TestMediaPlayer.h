#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

// A small MPRIS media player on its own connection to the session bus, for tests: its
// properties are set by the test, its transport calls are counted and change its state.
class TestMediaPlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)

public:
    // Registers as org.mpris.MediaPlayer2.<name> on the bus at `address`; check isRegistered().
    TestMediaPlayer(const QString& address, const QString& name);
    ~TestMediaPlayer() override;

    bool isRegistered() const { return registered_; }
    QString playbackStatus() const { return status; }
    QVariantMap metadata() const { return meta; }
    qlonglong position() const { return positionMicroseconds; }

    QString status = QStringLiteral("Stopped");
    QVariantMap meta;
    qlonglong positionMicroseconds = 0;
    int playPauseCalls = 0;
    int nextCalls = 0;
    int previousCalls = 0;

public Q_SLOTS:
    void PlayPause();
    void Next();
    void Previous();

private:
    QString connectionName_;
    QString serviceName_;
    QDBusConnection connection_;
    bool registered_ = false;
};
