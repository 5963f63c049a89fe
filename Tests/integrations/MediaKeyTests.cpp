#include "Tonewarden/integrations/MediaKey.h"

#include "Platform/simulated/SimulatedMediaKeyPoster.h"
#include "Platform/simulated/SimulatedNowPlayingSource.h"
#include "Support/ManualClock.h"
#include "Support/ManualExecutor.h"

#include "Support/IntegrationsPrinting.h"

#include <gmock/gmock.h>

using namespace tw;

namespace {

struct KeyCase {
    std::int32_t key;
    std::int64_t downData1;
    std::int64_t upData1;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.key; }

class MediaKeyPress : public testing::TestWithParam<KeyCase> { };

TEST_P(MediaKeyPress, PostsKeyDownThenKeyUp)
{
    test::ManualClock clock;
    clock.advance(std::chrono::milliseconds(12500));
    SimulatedMediaKeyPoster poster;
    MediaKey(poster, clock).press(GetParam().key);

    ASSERT_EQ(poster.posted().size(), 2u);
    const auto& down = poster.posted()[0];
    const auto& up = poster.posted()[1];
    EXPECT_EQ(down.data1, GetParam().downData1);
    EXPECT_EQ(up.data1, GetParam().upData1);
    EXPECT_EQ(down.modifierFlags, 0xa00u);
    EXPECT_EQ(up.modifierFlags, 0xb00u);
    for (const auto& event : poster.posted()) {
        EXPECT_EQ(event.type, 14);
        EXPECT_EQ(event.subtype, 8);
        EXPECT_EQ(event.data2, -1);
        EXPECT_EQ(event.windowNumber, 0);
        EXPECT_EQ(event.locationX, 0);
        EXPECT_EQ(event.locationY, 0);
        EXPECT_DOUBLE_EQ(event.timestamp, 12.5); // the system uptime
        EXPECT_EQ(event.keyCode(), GetParam().key & 0xffff);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, MediaKeyPress, testing::Values(
    KeyCase { MediaKey::playPause, 0x100a00, 0x100b00 },
    KeyCase { MediaKey::nextTrack, 0x110a00, 0x110b00 },
    KeyCase { MediaKey::previousTrack, 0x120a00, 0x120b00 },
    // The code is widened with its sign before the shift.
    KeyCase { -1, std::int64_t(0xffffffffffff0a00ull), std::int64_t(0xffffffffffff0b00ull) }));

TEST(MediaKey, SimulatedPlayPauseTogglesTheSimulatedTrack)
{
    test::ManualExecutor main;
    test::ManualClock clock;
    SimulatedNowPlayingSource nowPlaying(main);
    nowPlaying.playDemoTrack(42);
    SimulatedMediaKeyPoster poster(&nowPlaying);
    MediaKey keys(poster, clock);
    auto rate = [&] { return std::get<double>(nowPlaying.info()->at(std::string(NowPlayingInfoKey::playbackRate))); };

    keys.press(MediaKey::playPause);
    EXPECT_EQ(rate(), 0.0);
    keys.press(MediaKey::nextTrack);
    EXPECT_EQ(rate(), 0.0);
    keys.press(MediaKey::playPause);
    EXPECT_EQ(rate(), 1.0);
}

} // namespace
