/*
 * Answers now-playing requests from the player that MprisPlayers picks as current. Without a bus
 * connection both requests fail at once. Otherwise they wait for the current player and reply
 * through their completion: either with info() built from the player's properties, or with the
 * process ID the bus reports for the player's name. The helpers unwrap values that arrive in bus
 * wire types and convert them to text, joined names or seconds. A key is left out when its value
 * has another type.
 */
#include "Platform/linux/MprisNowPlayingSource.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QStringList>

namespace tw {

namespace {

    // Values nested in a bus answer may still be in their wire form.
    QVariant unwrapped(QVariant value)
    {
        // A QDBusVariant is opened one level only; its content may still be a QDBusArgument, which
        // asMap and asNames handle.
        if (value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        return value;
    }

    QVariantMap asMap(const QVariant& value)
    {
        QVariant plain = unwrapped(value);
        // Nested maps can arrive still marshalled as a QDBusArgument, which qdbus_cast reads as a
        // string-to-variant map. Anything that is not a map gives an empty map, so every lookup in
        // it finds nothing.
        if (plain.metaType() == QMetaType::fromType<QDBusArgument>())
            return qdbus_cast<QVariantMap>(plain.value<QDBusArgument>());
        if (plain.metaType() == QMetaType::fromType<QVariantMap>())
            return plain.toMap();
        return {};
    }

    std::optional<std::string> asText(const QVariant& value)
    {
        QVariant plain = unwrapped(value);
        // Only a real string counts; a number or a list gives no value, and the key is then left
        // out.
        if (plain.metaType() == QMetaType::fromType<QString>())
            return plain.toString().toStdString();
        return std::nullopt;
    }

    // xesam:artist is a list of names; some players send one plain name instead.
    std::optional<std::string> asNames(const QVariant& value)
    {
        QVariant plain = unwrapped(value);
        if (plain.metaType() == QMetaType::fromType<QDBusArgument>())
            return qdbus_cast<QStringList>(plain.value<QDBusArgument>()).join(QStringLiteral(", ")).toStdString();
        if (plain.metaType() == QMetaType::fromType<QStringList>())
            return plain.toStringList().join(QStringLiteral(", ")).toStdString();
        return asText(plain);
    }

    // Microseconds, sent as any integer type (or a double by some players), as seconds.
    std::optional<double> asSeconds(const QVariant& value)
    {
        QVariant plain = unwrapped(value);
        switch (plain.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            // Converts microseconds to seconds; for example, 215000000 gives 215.0. Strings and
            // other types give no value.
            return plain.toDouble() / 1'000'000.0;
        default:
            return std::nullopt;
        }
    }

} // namespace

MprisNowPlayingSource::MprisNowPlayingSource(std::shared_ptr<MprisPlayers> players)
    : players_(std::move(players))
{
}

bool MprisNowPlayingSource::requestNowPlayingInfo(InfoCompletion completion)
{
    // Returns false without a connection, and the completion is never called in that case.
    if (!players_->isConnected())
        return false;
    players_->current([completion = std::move(completion)](std::optional<MprisPlayers::Player> player) {
        // No current player gives empty information rather than a failure.
        completion(player ? info(player->properties) : NowPlayingInfo());
    });
    return true;
}

bool MprisNowPlayingSource::requestNowPlayingApplicationPID(ProcessCompletion completion)
{
    if (!players_->isConnected())
        return false;
    MprisPlayers& players = *players_;
    players_->current([&players, completion = std::move(completion)](std::optional<MprisPlayers::Player> player) {
        if (!player)
            return completion(0);
        players.processID(player->busName, completion);
    });
    return true;
}

NowPlayingInfo MprisNowPlayingSource::info(const QVariantMap& playerProperties)
{
    NowPlayingInfo info;
    // put stores a value only when the optional holds one, so missing or mistyped fields are
    // absent rather than empty.
    auto put = [&](std::string_view key, auto value) {
        if (value)
            info[std::string(key)] = *value;
    };
    QVariantMap metadata = asMap(playerProperties.value(QStringLiteral("Metadata")));
    put(NowPlayingInfoKey::title, asText(metadata.value(QStringLiteral("xesam:title"))));
    put(NowPlayingInfoKey::artist, asNames(metadata.value(QStringLiteral("xesam:artist"))));
    put(NowPlayingInfoKey::album, asText(metadata.value(QStringLiteral("xesam:album"))));
    put(NowPlayingInfoKey::duration, asSeconds(metadata.value(QStringLiteral("mpris:length"))));
    // Position is read from the player's properties, not from the metadata; it is the value GetAll
    // returned when asked.
    put(NowPlayingInfoKey::elapsedTime, asSeconds(playerProperties.value(QStringLiteral("Position"))));
    if (auto status = asText(playerProperties.value(QStringLiteral("PlaybackStatus"))))
        info[std::string(NowPlayingInfoKey::playbackRate)] = *status == "Playing" ? 1.0 : 0.0;
    return info;
}

} // namespace tw
