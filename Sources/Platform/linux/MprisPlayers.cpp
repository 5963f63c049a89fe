/*
 * Tracks the MPRIS players on a session bus and picks the current one for callers. current()
 * queues callbacks and starts at most one lookup at a time. A lookup lists the bus names once,
 * keeps that list up to date from owner-change signals, asks every player for its properties, and
 * lets decide() choose. finish() hands the choice to every callback queued in the meantime. All
 * answers arrive through the event loop on context_, and seen_ carries each player's status
 * between lookups so decide() can prefer the player whose state changed most recently.
 */
#include "Platform/linux/MprisPlayers.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <memory>

namespace tw {

namespace {

    const QString busService = QStringLiteral("org.freedesktop.DBus");
    const QString busPath = QStringLiteral("/org/freedesktop/DBus");

    template <class Handler>
    void whenAnswered(QObject* context, const QDBusPendingCall& call, Handler handler)
    {
        // The watcher is a child of context_, and the connection uses context_ too, so neither
        // outlives it; the handler deletes the watcher later rather than inside its own signal.
        auto* watcher = new QDBusPendingCallWatcher(call, context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
            [handler = std::move(handler)](QDBusPendingCallWatcher* finished) mutable {
                finished->deleteLater();
                handler(*finished);
            });
    }

} // namespace

MprisPlayers::MprisPlayers(QDBusConnection connection)
    : connection_(std::move(connection))
{
    // Without a connection no watcher is set up, and current() answers with no player through the
    // queue.
    if (!isConnected())
        return;
    // Watching before the first listing: the bus answers in order, so the listing already holds
    // every change signalled before it, and every later change arrives as a signal.
    nameWatcher_.setConnection(connection_);
    nameWatcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    // "org.mpris.MediaPlayer2*": the bus's name-space match takes the part before the star,
    // which must not end in a dot.
    nameWatcher_.addWatchedService(QLatin1String(namePrefix).chopped(1) + QLatin1Char('*'));
    QObject::connect(&nameWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, &context_,
        [this](const QString& name, const QString&, const QString& newOwner) { followName(name, newOwner); });
}

MprisPlayers::~MprisPlayers() = default;

void MprisPlayers::current(std::function<void(std::optional<Player>)> callback)
{
    // Callers arriving while a lookup runs only join the queue; that one lookup answers them all.
    waiting_.push_back(std::move(callback));
    if (waiting_.size() > 1)
        return;
    // Callbacks never run inside the call.
    if (!isConnected()) {
        QMetaObject::invokeMethod(&context_, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    if (!names_) {
        listNames();
        return;
    }
    // names_ is read when the queued call runs, so name changes signalled in between are included.
    QMetaObject::invokeMethod(&context_, [this] { lookUp(names_.value_or(QStringList())); }, Qt::QueuedConnection);
}

void MprisPlayers::listNames()
{
    auto list = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("ListNames"));
    whenAnswered(&context_, connection_.asyncCall(list, callTimeoutMs), [this](QDBusPendingCallWatcher& answer) {
        QDBusPendingReply<QStringList> reply = answer;
        QStringList players;
        // On error, names_ stays unset and the lookup goes on with no players, so the waiting
        // callbacks still get an answer: no player.
        if (!reply.isError()) {
            for (const QString& name : reply.value())
                if (name.startsWith(QLatin1String(namePrefix)))
                    players.append(name);
            // Kept sorted, the same order that followName maintains.
            players.sort();
            names_ = players; // a failed listing is asked again at the next lookup
        }
        lookUp(players);
    });
}

void MprisPlayers::followName(const QString& name, const QString& newOwner)
{
    // Changes before the first listing are in that listing already.
    if (!names_ || !name.startsWith(QLatin1String(namePrefix)))
        return;
    // Removing first and re-adding only for a new owner keeps each name once; an empty new owner
    // means the player left.
    names_->removeAll(name);
    if (!newOwner.isEmpty()) {
        names_->append(name);
        names_->sort();
    }
}

void MprisPlayers::lookUp(const QStringList& names)
{
    // decide still runs with no players, so lookups_ advances and seen_ is emptied.
    if (names.isEmpty()) {
        finish(decide({}));
        return;
    }
    struct Gathering {
        std::vector<std::optional<Player>> players;
        size_t remaining = 0;
    };
    // Shared by every answer handler. Slots are filled by position, so the players keep the sorted
    // name order whatever order the answers arrive in.
    auto gathering = std::make_shared<Gathering>();
    gathering->players.resize(size_t(names.size()));
    gathering->remaining = size_t(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto getAll = QDBusMessage::createMethodCall(names[i], QLatin1String(objectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll << QString::fromLatin1(playerInterface);
        whenAnswered(&context_, connection_.asyncCall(getAll, callTimeoutMs),
            [this, gathering, i, name = names[i]](QDBusPendingCallWatcher& answer) {
                QDBusPendingReply<QVariantMap> reply = answer;
                if (!reply.isError())
                    gathering->players[size_t(i)] = Player { name, reply.value() };
                // The last answer to arrive, failed or not, finishes the lookup; players whose
                // call failed are left out.
                if (--gathering->remaining != 0)
                    return;
                std::vector<Player> answered;
                for (auto& player : gathering->players)
                    if (player)
                        answered.push_back(std::move(*player));
                finish(decide(std::move(answered)));
            });
    }
}

std::optional<MprisPlayers::Player> MprisPlayers::decide(std::vector<Player> players)
{
    // lookups_ counts lookups and serves as the clock for lastChange.
    ++lookups_;
    std::map<QString, Seen> seen;
    std::vector<Candidate> candidates;
    for (const auto& player : players) {
        QString status = player.properties.value(QStringLiteral("PlaybackStatus")).toString();
        Seen now { status, lookups_ };
        // A player with the same status as at the last lookup keeps its old lastChange; a new
        // player or a changed status takes this lookup's number. For example, if A has been
        // playing since lookup 3 and B started playing at lookup 7, B has 7 and is chosen.
        if (auto before = seen_.find(player.busName); before != seen_.end() && before->second.status == status)
            now.lastChange = before->second.lastChange;
        seen[player.busName] = now;
        candidates.push_back({ player.busName, status == QLatin1String("Playing"), now.lastChange });
    }
    // Players missing from this answer drop out of seen_, so one that comes back counts as newly
    // changed.
    seen_ = std::move(seen);
    auto chosen = choose(candidates);
    if (!chosen)
        return std::nullopt;
    // choose returns a bus name taken from these players, so this search finds it.
    auto player = std::find_if(players.begin(), players.end(), [&](const Player& p) { return p.busName == *chosen; });
    return std::move(*player);
}

void MprisPlayers::finish(std::optional<Player> player)
{
    // The queue is moved out first, so a callback that calls current() starts a new lookup instead
    // of joining the one just finished.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& callback : waiting)
        callback(player);
}

std::optional<QString> MprisPlayers::choose(const std::vector<Candidate>& candidates)
{
    const Candidate* best = nullptr;
    for (const auto& candidate : candidates) {
        if (!best) {
            best = &candidate;
            continue;
        }
        // Playing beats not playing, then the later lastChange wins, and on a full tie the smaller
        // bus name wins. For example, (true, 5) beats (false, 9).
        auto rank = [](const Candidate& c) { return std::make_pair(c.playing, c.lastChange); };
        if (rank(candidate) > rank(*best)
            || (rank(candidate) == rank(*best) && candidate.busName < best->busName))
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    return best->busName;
}

void MprisPlayers::call(const QString& busName, const QString& method)
{
    auto message = QDBusMessage::createMethodCall(busName, QLatin1String(objectPath),
        QLatin1String(playerInterface), method);
    // The reply and any error of this call are not looked at.
    connection_.asyncCall(message, callTimeoutMs);
}

void MprisPlayers::processID(const QString& busName, std::function<void(std::int32_t)> callback)
{
    auto message = QDBusMessage::createMethodCall(busService, busPath, busService,
        QStringLiteral("GetConnectionUnixProcessID"));
    message << busName;
    whenAnswered(&context_, connection_.asyncCall(message, callTimeoutMs),
        [callback = std::move(callback)](QDBusPendingCallWatcher& answer) {
            QDBusPendingReply<uint> reply = answer;
            // An error gives 0, and so does a value that turns negative as an int32.
            std::int32_t pid = reply.isError() ? 0 : std::int32_t(reply.value());
            callback(pid < 0 ? 0 : pid);
        });
}

} // namespace tw
