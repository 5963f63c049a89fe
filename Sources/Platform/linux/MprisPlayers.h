#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tw {

// The media players on the session bus (MPRIS, names "org.mpris.MediaPlayer2.*") and which of
// them is current: the one playing (the one that started last when several play), else the
// one whose playback state changed last, else the first by bus name. The players' names are
// listed once and then followed through the bus's name-owner signals, so with no player a
// lookup asks the bus nothing; each lookup reads the player properties afresh, and state
// changes are noticed between lookups.
//
// Threads: main thread only (the Qt event loop's); callbacks run there, never inside the call.
class MprisPlayers {
public:
    static constexpr const char* namePrefix = "org.mpris.MediaPlayer2.";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
    // Each bus call gives up after this long, so one stuck player cannot hold up a lookup.
    static constexpr int callTimeoutMs = 1500;

    struct Player {
        QString busName;
        QVariantMap properties; // of the player interface: PlaybackStatus, Metadata, Position, ...
    };
    // What the choice needs to know of one player.
    struct Candidate {
        QString busName;
        bool playing = false;
        std::uint64_t lastChange = 0; // lookup number in which its state last changed
    };

    explicit MprisPlayers(QDBusConnection connection = QDBusConnection::sessionBus());
    ~MprisPlayers();

    MprisPlayers(const MprisPlayers&) = delete;
    MprisPlayers& operator=(const MprisPlayers&) = delete;

    bool isConnected() const { return connection_.isConnected(); }

    // Looks up the current player; lookups asked for while one runs share it.
    void current(std::function<void(std::optional<Player>)> callback);
    // Calls a method of the player interface without waiting for its answer.
    void call(const QString& busName, const QString& method);
    // The process ID of the bus connection behind a name; 0 when it cannot be told.
    void processID(const QString& busName, std::function<void(std::int32_t)> callback);

    // The current player among the candidates, by the rule above.
    static std::optional<QString> choose(const std::vector<Candidate>& candidates);

private:
    void listNames();
    void followName(const QString& name, const QString& newOwner);
    void lookUp(const QStringList& names);
    void finish(std::optional<Player> player);
    std::optional<Player> decide(std::vector<Player> players);

    QDBusConnection connection_;
    QObject context_; // owns the pending-call watchers, so none fires after we are gone
    QDBusServiceWatcher nameWatcher_;
    std::optional<QStringList> names_; // sorted; absent until the bus has listed them
    std::vector<std::function<void(std::optional<Player>)>> waiting_;
    struct Seen {
        QString status;
        std::uint64_t lastChange = 0;
    };
    std::map<QString, Seen> seen_;
    std::uint64_t lookups_ = 0;
};

} // namespace tw
