/*
 * Tests the MPRIS bridge. It covers picking one player among several, mapping player properties to
 * now-playing keys and mapping media key events to player methods. On a private D-Bus it also
 * covers the full path from a test player through MprisPlayers, MprisNowPlayingSource, MediaRemote
 * and NowPlayingMonitor, and from MediaKey through MprisMediaKeyPoster back to the player.
 * PrivateBus starts a dbus-daemon, and MprisBusTest connects to it under a fixed connection name,
 * skipping when no daemon can start. One MprisPlayers is shared by the now-playing source and the
 * key poster.
 */
#include "Platform/linux/MprisMediaKeyPoster.h"
#include "Platform/linux/MprisNowPlayingSource.h"
#include "Platform/linux/MprisPlayers.h"
#include "Platform/linux/QtScheduler.h"
#include "Support/FakeWorkspace.h"
#include "TestMediaPlayer.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/integrations/NowPlayingMonitor.h"

#include <gmock/gmock.h>

#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace tw;

namespace {

using Candidate = MprisPlayers::Candidate;

struct ChoiceCase {
    const char* name;
    std::vector<Candidate> candidates;
    std::optional<QString> expected;
};

// Lets gtest print a case by its name when a parameter fails.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class MprisChoice : public testing::TestWithParam<ChoiceCase> { };

// Each candidate is a name, whether it plays, and a number where a higher value wins. Playing
// candidates are preferred, then the highest number, and an equal number falls to the lower name.
TEST_P(MprisChoice, PlayingFirstThenLatestChange)
{
    EXPECT_EQ(MprisPlayers::choose(GetParam().candidates), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Players, MprisChoice, testing::Values(
    ChoiceCase { "None", {}, std::nullopt },
    ChoiceCase { "PlayingWins", { { "a", false, 9 }, { "b", true, 1 } }, QString("b") },
    ChoiceCase { "LatestStartedOfSeveralPlaying", { { "a", true, 3 }, { "b", true, 5 }, { "c", false, 7 } }, QString("b") },
    ChoiceCase { "NonePlayingLatestChange", { { "a", false, 2 }, { "b", false, 4 }, { "c", false, 3 } }, QString("b") },
    ChoiceCase { "TieByName", { { "b", false, 1 }, { "a", false, 1 } }, QString("a") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MprisNowPlayingInfo, MapsPlayerPropertiesToTheKeys)
{
    QVariantMap metadata {
        { "xesam:title", QString("Night Drive") },
        { "xesam:artist", QStringList { "Ana", "Ben" } },
        { "xesam:album", QString("Low Light") },
        { "mpris:length", QVariant::fromValue(qulonglong(215'500'000)) },
    };
    // Lengths and positions arrive in microseconds: 215,500,000 becomes 215.5 s and 42,000,000
    // becomes 42 s. Artists are joined with a comma and a space, and Playing gives a rate of 1.
    auto info = MprisNowPlayingSource::info({ { "Metadata", metadata }, { "PlaybackStatus", QString("Playing") },
        { "Position", qlonglong(42'000'000) } });
    NowPlayingInfo expected {
        { std::string(NowPlayingInfoKey::title), std::string("Night Drive") },
        { std::string(NowPlayingInfoKey::artist), std::string("Ana, Ben") },
        { std::string(NowPlayingInfoKey::album), std::string("Low Light") },
        { std::string(NowPlayingInfoKey::duration), 215.5 },
        { std::string(NowPlayingInfoKey::elapsedTime), 42.0 },
        { std::string(NowPlayingInfoKey::playbackRate), 1.0 },
    };
    EXPECT_EQ(info, expected);
}

TEST(MprisNowPlayingInfo, OddValuesAreLeftOut)
{
    QVariantMap metadata {
        { "xesam:title", 7 },
        { "xesam:artist", QString("Solo") },
        { "mpris:length", QString("long") },
    };
    // A title that is not text and a length that is not a number are dropped rather than
    // converted; Paused gives a rate of 0.
    auto info = MprisNowPlayingSource::info({ { "Metadata", metadata }, { "PlaybackStatus", QString("Paused") } });
    NowPlayingInfo expected {
        { std::string(NowPlayingInfoKey::artist), std::string("Solo") },
        { std::string(NowPlayingInfoKey::playbackRate), 0.0 },
    };
    EXPECT_EQ(info, expected);
    // With no PlaybackStatus at all, not even a rate is set.
    EXPECT_TRUE(MprisNowPlayingSource::info({}).empty());
}

TEST(MprisMediaKeys, OnlyKeyDownsOfTheThreeKeysAct)
{
    EXPECT_EQ(MprisMediaKeyPoster::method(MediaKey::event(16, true, 0)), "PlayPause");
    EXPECT_EQ(MprisMediaKeyPoster::method(MediaKey::event(17, true, 0)), "Next");
    EXPECT_EQ(MprisMediaKeyPoster::method(MediaKey::event(18, true, 0)), "Previous");
    EXPECT_EQ(MprisMediaKeyPoster::method(MediaKey::event(16, false, 0)), "");
    EXPECT_EQ(MprisMediaKeyPoster::method(MediaKey::event(19, true, 0)), "");
    // Only the subtype differs from the PlayPause key-down above, so the subtype alone makes this
    // event unmapped.
    MediaKeyEvent other = MediaKey::event(16, true, 0);
    other.subtype = 7;
    EXPECT_EQ(MprisMediaKeyPoster::method(other), "");
}

TEST(MprisWithoutBus, ServiceIsAbsent)
{
    // The connection's name was never connected to any bus, so both requests refuse with false.
    MprisNowPlayingSource source(std::make_shared<MprisPlayers>(QDBusConnection(QStringLiteral("tw-never-connected"))));
    EXPECT_FALSE(source.requestNowPlayingInfo([](auto) { }));
    EXPECT_FALSE(source.requestNowPlayingApplicationPID([](auto) { }));
}

// A bus of this test's own, so tests running side by side never see each other's players.
class PrivateBus {
public:
    PrivateBus()
    {
        // --print-address=1 writes the bus address to standard output, where it is read below as
        // the first line.
        daemon_.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        if (!daemon_.waitForStarted(5000))
            return;
        // Waits for a whole line; if a five-second wait brings nothing, the loop ends and whatever
        // has arrived is read.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) { }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

class MprisBusTest : public testing::Test {
protected:
    // bus is declared before connection, so the daemon has started and its address is known when
    // the connection is made; SetUp skips the test when the connection failed.
    MprisBusTest()
        : connection(QDBusConnection::connectToBus(bus.address(), QStringLiteral("tw-mpris-client")))
    {
    }
    // Disconnecting by name drops the named connection, so the next test connects afresh to its
    // own bus.
    ~MprisBusTest() override { QDBusConnection::disconnectFromBus(QStringLiteral("tw-mpris-client")); }

    void SetUp() override
    {
        if (!connection.isConnected())
            GTEST_SKIP() << "no dbus-daemon to start a private bus";
        // The test players run in this process, so mapping this pid to an application lets the
        // test check the track's source identifier.
        workspace.setRunning({ test::FakeWorkspace::app("org.example.TestPlayer", "Test Player", ::getpid()) });
    }

    std::optional<NowPlayingTrack> fetch()
    {
        // The outer optional distinguishes a callback not yet called from one called with no
        // track.
        std::optional<std::optional<NowPlayingTrack>> result;
        monitor.fetch([&](std::optional<NowPlayingTrack> track) { result = std::move(track); });
        // qWaitFor spins the Qt event loop, which the D-Bus replies and QtScheduler need; a
        // timeout fails the check and returns no track.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        return result.value_or(std::nullopt);
    }

    std::unique_ptr<TestMediaPlayer> startPlayer(const QString& name)
    {
        auto made = std::make_unique<TestMediaPlayer>(bus.address(), name);
        EXPECT_TRUE(made->isRegistered());
        return made;
    }

    static void fill(TestMediaPlayer& player)
    {
        player.status = "Playing";
        player.positionMicroseconds = 42'000'000;
        // 215,000,000 µs here is read back as 215.0 s.
        player.meta = { { "xesam:title", QString("Night Drive") }, { "xesam:artist", QStringList { "Ana", "Ben" } },
            { "xesam:album", QString("Low Light") }, { "mpris:length", qlonglong(215'000'000) } };
    }

    PrivateBus bus;
    QDBusConnection connection;
    test::FakeWorkspace workspace;
    QtScheduler scheduler;
    std::shared_ptr<MprisPlayers> players = std::make_shared<MprisPlayers>(connection);
    MprisNowPlayingSource source { players };
    MediaRemote mediaRemote { source, workspace, scheduler };
    NowPlayingMonitor monitor { mediaRemote, scheduler };
    MprisMediaKeyPoster poster { players };
    SystemClock clock;
    MediaKey keys { poster, clock };
};

TEST_F(MprisBusTest, TrackReadsBackFromThePlayer)
{
    auto playing = startPlayer("twtest");
    TestMediaPlayer& player = *playing;
    fill(player);

    auto track = fetch();
    ASSERT_TRUE(track);
    EXPECT_EQ(track->title, "Night Drive");
    EXPECT_EQ(track->artist, "Ana, Ben");
    EXPECT_EQ(track->album, "Low Light");
    EXPECT_TRUE(track->isPlaying);
    EXPECT_EQ(track->elapsedTime, 42.0);
    EXPECT_EQ(track->totalDuration, 215.0);
    EXPECT_EQ(track->sourceBundleID, "org.example.TestPlayer"); // its process, through the workspace

    // Each fetch asks the player again, so the changed status shows at once.
    player.status = "Paused";
    auto paused = fetch();
    ASSERT_TRUE(paused);
    EXPECT_FALSE(paused->isPlaying);
}

TEST_F(MprisBusTest, NoPlayerMeansNothingPlays)
{
    EXPECT_EQ(fetch(), std::nullopt);
}

TEST_F(MprisBusTest, PlayersThatComeAndGoAfterTheFirstLookupAreFollowed)
{
    EXPECT_EQ(fetch(), std::nullopt); // the names are listed once, here
    auto playing = startPlayer("twlate");
    fill(*playing);
    // Each wait calls fetch repeatedly until the late player's track appears, so a name listing
    // made only once would time out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetch().has_value(); }, 5000)) << "a player that came later is found";
    playing.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fetch().has_value(); }, 5000)) << "a player that left is forgotten";
}

TEST_F(MprisBusTest, PlayingPlayerIsChosenOverOneThatChangedLater)
{
    auto musicPlayer = startPlayer("twmusic");
    auto videoPlayer = startPlayer("twvideo");
    TestMediaPlayer& music = *musicPlayer;
    TestMediaPlayer& video = *videoPlayer;
    fill(music);
    video.status = "Paused";
    video.meta = { { "xesam:title", QString("Clip") } };
    EXPECT_EQ(fetch()->title, "Night Drive");

    video.status = "Stopped"; // a change, but not playing
    EXPECT_EQ(fetch()->title, "Night Drive");

    // With neither player playing, the most recent change wins, and pausing the music is more
    // recent than stopping the video.
    music.status = "Paused";
    EXPECT_EQ(fetch()->title, "Night Drive"); // it changed last
}

TEST_F(MprisBusTest, PlayPauseKeyTogglesThePlayer)
{
    auto playing = startPlayer("twtest");
    TestMediaPlayer& player = *playing;
    fill(player);
    player.status = "Paused";

    // press sends a key-down and a key-up; only the down maps to PlayPause.
    keys.press(MediaKey::playPause);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playPauseCalls > 0; }, 5000));
    EXPECT_EQ(player.status, "Playing");
    fetch(); // one more round trip: the key-up must not have toggled it back
    EXPECT_EQ(player.playPauseCalls, 1);

    // Next and Previous must each reach the player exactly once.
    keys.press(MediaKey::nextTrack);
    keys.press(MediaKey::previousTrack);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.nextCalls == 1 && player.previousCalls == 1; }, 5000));
}

} // namespace
