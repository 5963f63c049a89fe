// The facade's commands reach the engine in call order; the level stream ticks every 100 ms.
#include "Tonewarden/engine/DriverClient.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualClock.h"
#include "Support/ManualScheduler.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace tw::test {

namespace {
    // Runs a facade over a process-tap engine and checks, through the engine's subgraph states and
    // log, that gain, mute and routing commands land in the order given. The level stream's timing
    // is checked with a manual scheduler.
    const std::string app = "org.example.player";
}

struct DriverClientTest : testing::Test {
    ManualClock clock;
    SimulatedAudioHardware hardware { clock };
    CapturingLogSink log;
    // Declared before driver so the engine exists when the facade takes it.
    ProcessTapEngine engine { hardware, clock, &log };
    DriverClient driver { engine };

    void SetUp() override
    {
        hardware.setDefaultOutputDevice(hardware.addDevice({ .uid = "speakers", .name = "Speakers" }));
        hardware.addDevice({ .uid = "headset", .name = "Headset" });
        SimulatedAudioHardware::ProcessDescription description;
        description.bundleID = app;
        AudioObjectID process = hardware.addProcess(description);
        // Registers the player's process with the engine. The subgraph states are then read once
        // and the log cleared, so each test sees only messages caused by its own commands.
        engine.updateProcessMap({ { app, 7, process, false, false } });
        engine.subgraphStates();
        log.clear();
    }
};

TEST_F(DriverClientTest, MutingSendsSilenceAndUnmutingFullGain)
{
    driver.setGain(0.4f, app);
    driver.setMute(true, app);
    EXPECT_EQ(engine.subgraphStates().at(app).targetGain, 0.0f);
    driver.setMute(false, app);
    // Unmuting sends 1.00, not the stored 0.4. With full gain and no routing, no subgraph is left.
    // The second log message is not checked.
    EXPECT_THAT(engine.subgraphStates(), IsEmpty()) << "full gain unrouted: no tap, whatever the stored gain";
    auto messages = log.messages();
    EXPECT_EQ(messages[0], "applyGain org.example.player → 0.40 (routed=false)");
    EXPECT_EQ(messages[2], "applyGain org.example.player → 0.00 (routed=false)");
    EXPECT_EQ(messages[3], "applyGain org.example.player → 1.00 (routed=false)");
}

TEST_F(DriverClientTest, ABurstOfCommandsEndsOnTheLastOne)
{
    // The loop sends 101 gains falling from 0.5 to 0, since step 100 gives 0/200, with a routing
    // change halfway. Two more routing changes follow. The final state must carry the last gain,
    // 0.0, and the last route, "headset".
    for (int step = 0; step <= 100; ++step) {
        driver.setGain(float(100 - step) / 200.0f, app);
        if (step == 50)
            driver.setRouting("headset", app);
    }
    driver.setRouting("", app);
    driver.setRouting("headset", app);
    auto states = engine.subgraphStates();
    ASSERT_TRUE(states.contains(app));
    EXPECT_EQ(states[app].targetGain, 0.0f);
    EXPECT_EQ(states[app].outputUID, "headset");
}

TEST_F(DriverClientTest, TheLevelStreamDeliversEmptyMapsEvery100Milliseconds)
{
    ManualExecutor background;
    ManualScheduler scheduler;
    std::vector<std::pair<Duration, DriverClient::Levels>> delivered;
    auto stream = driver.levelsStream(background, scheduler.main(), scheduler, [&](DriverClient::Levels levels) {
        delivered.emplace_back(scheduler.clock().elapsed(), std::move(levels));
    });
    // The order within a turn matters: the scheduler is advanced first, then background reads run,
    // then due main-thread deliveries. Starting at 0 ms and turning three more times by 100 ms
    // gives deliveries at 0, 100, 200 and 300 ms.
    auto turn = [&](Duration elapsed) {
        scheduler.advance(elapsed);
        background.drain();
        scheduler.runDue();
    };
    turn(0ms);
    for (int i = 0; i < 3; ++i)
        turn(100ms);
    ASSERT_EQ(delivered.size(), 4u);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].first, 100ms * int(i));
        EXPECT_THAT(delivered[i].second, IsEmpty());
    }
    // Releasing the handle ends the stream, so a further second of turns delivers nothing.
    stream.reset();
    turn(1s);
    EXPECT_EQ(delivered.size(), 4u) << "ending the stream stops it";
}

} // namespace tw::test
