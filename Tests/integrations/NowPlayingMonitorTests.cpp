#include "Tonewarden/integrations/NowPlayingMonitor.h"

#include "Platform/simulated/SimulatedNowPlayingSource.h"
#include "Support/FakeWorkspace.h"
#include "Support/ManualScheduler.h"

#include "Support/IntegrationsPrinting.h"

#include <gmock/gmock.h>

#include <cmath>

using namespace tw;
using testing::ElementsAre;

namespace {

NowPlayingInfo infoOf(std::initializer_list<std::pair<std::string_view, NowPlayingValue>> values)
{
    NowPlayingInfo map;
    for (const auto& [key, value] : values)
        map[std::string(key)] = value;
    return map;
}

namespace Key = NowPlayingInfoKey;

struct TrackCase {
    const char* name;
    std::optional<NowPlayingInfo> info;
    std::optional<NowPlayingTrack> expected;
};

void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.name; }

class NowPlayingTrackFromInfo : public testing::TestWithParam<TrackCase> { };

TEST_P(NowPlayingTrackFromInfo, ReadsTheKeys)
{
    EXPECT_EQ(NowPlayingMonitor::track(GetParam().info, "com.spotify.client"), GetParam().expected);
}

NowPlayingTrack titled(std::string title, bool playing = false)
{
    NowPlayingTrack track;
    track.title = std::move(title);
    track.sourceBundleID = "com.spotify.client";
    track.isPlaying = playing;
    return track;
}

NowPlayingTrack full()
{
    NowPlayingTrack track = titled("Song", true);
    track.artist = "Artist";
    track.album = "Album";
    track.elapsedTime = 12.5;
    track.totalDuration = 200;
    return track;
}

NowPlayingTrack withArtist(NowPlayingTrack track, std::optional<std::string> artist)
{
    track.artist = std::move(artist);
    return track;
}

INSTANTIATE_TEST_SUITE_P(Keys, NowPlayingTrackFromInfo, testing::Values(
    TrackCase { "NoInfo", std::nullopt, std::nullopt },
    TrackCase { "EmptyInfo", NowPlayingInfo(), std::nullopt },
    TrackCase { "NoTitle", infoOf({ { Key::artist, std::string("A") }, { Key::playbackRate, 1.0 } }), std::nullopt },
    TrackCase { "EmptyTitle", infoOf({ { Key::title, std::string() }, { Key::playbackRate, 1.0 } }), std::nullopt },
    TrackCase { "TitleNotText", infoOf({ { Key::title, std::int64_t(7) } }), std::nullopt },
    TrackCase { "AllKeys", infoOf({ { Key::title, std::string("Song") }, { Key::artist, std::string("Artist") },
                               { Key::album, std::string("Album") }, { Key::playbackRate, 1.0 },
                               { Key::elapsedTime, 12.5 }, { Key::duration, std::int64_t(200) } }),
        full() },
    TrackCase { "RateZero", infoOf({ { Key::title, std::string("T") }, { Key::playbackRate, 0.0 } }), titled("T") },
    TrackCase { "RateAtThreshold", infoOf({ { Key::title, std::string("T") }, { Key::playbackRate, 0.01 } }), titled("T") },
    TrackCase { "RateJustAbove", infoOf({ { Key::title, std::string("T") }, { Key::playbackRate, 0.011 } }), titled("T", true) },
    TrackCase { "RateInteger", infoOf({ { Key::title, std::string("T") }, { Key::playbackRate, std::int64_t(1) } }), titled("T", true) },
    TrackCase { "RateText", infoOf({ { Key::title, std::string("T") }, { Key::playbackRate, std::string("1") } }), titled("T") },
    TrackCase { "RateMissing", infoOf({ { Key::title, std::string("T") } }), titled("T") },
    TrackCase { "EmptyArtistStays", infoOf({ { Key::title, std::string("T") }, { Key::artist, std::string() } }),
        withArtist(titled("T"), "") },
    TrackCase { "ArtistNotText", infoOf({ { Key::title, std::string("T") }, { Key::artist, true } }), titled("T") },
    TrackCase { "TimesNotNumbers", infoOf({ { Key::title, std::string("T") }, { Key::elapsedTime, std::string("3") },
                                       { Key::duration, false } }),
        titled("T") }),
    [](const auto& info) { return std::string(info.param.name); });

class NowPlayingMonitorTest : public testing::Test {
protected:
    NowPlayingMonitorTest()
    {
        workspace.setRunning({ test::FakeWorkspace::app("com.apple.Finder", "Finder", 10),
            test::FakeWorkspace::app(std::nullopt, "helper", 20),
            test::FakeWorkspace::app("com.spotify.client", "Spotify", 42),
            test::FakeWorkspace::app("com.spotify.client.second", "Spotify 2", 42) });
        source.setInfo(infoOf({ { Key::title, std::string("Song") }, { Key::playbackRate, 1.0 } }));
        source.setProcessID(42);
    }

    // One poll, run to its end on virtual time.
    std::vector<std::optional<NowPlayingTrack>> fetchOnce(Duration wait = Duration::zero())
    {
        std::vector<std::optional<NowPlayingTrack>> results;
        monitor.fetch([&](std::optional<NowPlayingTrack> track) { results.push_back(std::move(track)); });
        scheduler.advance(wait);
        return results;
    }

    test::ManualExecutor main;
    test::ManualScheduler scheduler { main };
    test::FakeWorkspace workspace;
    SimulatedNowPlayingSource source { main };
    MediaRemote mediaRemote { source, workspace, scheduler };
    NowPlayingMonitor monitor { mediaRemote, scheduler };
};

TEST_F(NowPlayingMonitorTest, TrackNamesTheApplicationOfTheProcess)
{
    auto results = fetchOnce();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->title, "Song");
    EXPECT_TRUE(results[0]->isPlaying);
    EXPECT_EQ(results[0]->sourceBundleID, "com.spotify.client"); // the first with that process ID
}

TEST_F(NowPlayingMonitorTest, UnknownProcessLeavesTheSourceOut)
{
    for (std::int32_t pid : { 0, -1, 20, 999 }) {
        source.setProcessID(pid);
        auto results = fetchOnce();
        ASSERT_EQ(results.size(), 1u) << pid;
        ASSERT_TRUE(results[0]) << pid;
        EXPECT_EQ(results[0]->sourceBundleID, std::nullopt) << pid;
    }
}

TEST_F(NowPlayingMonitorTest, MissingServiceMeansNothingPlays)
{
    source.setInfoAvailable(false);
    EXPECT_THAT(fetchOnce(), ElementsAre(std::nullopt));

    source.setInfoAvailable(true);
    source.setApplicationAvailable(false);
    auto results = fetchOnce();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->sourceBundleID, std::nullopt);
}

TEST_F(NowPlayingMonitorTest, UnreadableAnswerMeansNothingPlays)
{
    source.setInfo(std::nullopt);
    EXPECT_THAT(fetchOnce(), ElementsAre(std::nullopt));
}

TEST_F(NowPlayingMonitorTest, SilentServiceTimesOutAfterTwoSeconds)
{
    source.setAnswering(SimulatedNowPlayingSource::Answering::never);
    std::vector<std::optional<NowPlayingTrack>> results;
    monitor.fetch([&](std::optional<NowPlayingTrack> track) { results.push_back(std::move(track)); });

    scheduler.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(results.empty());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_THAT(results, ElementsAre(std::nullopt));
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST_F(NowPlayingMonitorTest, SecondAnswerIsIgnored)
{
    source.setAnswering(SimulatedNowPlayingSource::Answering::twice);
    auto results = fetchOnce(std::chrono::seconds(5));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]);
    EXPECT_EQ(scheduler.scheduledCount(), 0u); // the time limits went with the answers
}

TEST_F(NowPlayingMonitorTest, StreamPollsEverySecondAfterEachValue)
{
    // A missing service answers at once, yet nothing arrives inside stream().
    source.setInfoAvailable(false);
    source.setApplicationAvailable(false);
    std::vector<std::optional<NowPlayingTrack>> values;
    auto stream = monitor.stream([&](std::optional<NowPlayingTrack> track) { values.push_back(std::move(track)); });
    EXPECT_TRUE(values.empty());
    source.setInfoAvailable(true);
    source.setApplicationAvailable(true);

    scheduler.runDue();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0]);

    source.setInfo(NowPlayingInfo());
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(values.size(), 1u);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1], std::nullopt); // nothing playing is delivered too

    stream.reset();
    scheduler.advance(std::chrono::seconds(10));
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(source.infoRequests(), 2);
}

TEST_F(NowPlayingMonitorTest, StreamKeepsPollingWhileTheServiceIsMissing)
{
    source.setInfoAvailable(false);
    source.setApplicationAvailable(false);
    std::vector<std::optional<NowPlayingTrack>> values;
    auto stream = monitor.stream([&](std::optional<NowPlayingTrack> track) { values.push_back(std::move(track)); });
    scheduler.advance(std::chrono::milliseconds(3500));
    EXPECT_THAT(values, ElementsAre(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

TEST_F(NowPlayingMonitorTest, SlowServiceDelaysTheNextPollInsteadOfOverlapping)
{
    source.setAnswering(SimulatedNowPlayingSource::Answering::never);
    std::vector<std::optional<NowPlayingTrack>> values;
    auto stream = monitor.stream([&](std::optional<NowPlayingTrack> track) { values.push_back(std::move(track)); });
    scheduler.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(values.size(), 1u); // at 2 s
    EXPECT_EQ(source.infoRequests(), 1);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(source.infoRequests(), 2); // at 3 s: 2 s limit, then the 1 s pause
}

TEST_F(NowPlayingMonitorTest, StreamDroppedWhileAPollRunsDeliversNothing)
{
    source.setAnswering(SimulatedNowPlayingSource::Answering::never);
    int delivered = 0;
    auto stream = monitor.stream([&](std::optional<NowPlayingTrack>) { ++delivered; });
    scheduler.runDue();
    ASSERT_EQ(source.infoRequests(), 1);
    stream.reset();
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(delivered, 0);
}

} // namespace
