// The engine's decisions: which application has a subgraph, at which target gain, on which
// output device, after sequences of gain, route, process and refresh commands.
#include "Tonewarden/engine/ProcessTapEngine.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualClock.h"

#include <gmock/gmock.h>

#include <regex>
#include <variant>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace tw::test {

namespace {
    const std::string music = "com.spotify.client";
    const std::string browser = "com.google.Chrome";

    // What a test expects of one subgraph.
    struct Expected {
        float target;
        std::string output;
        bool operator==(const Expected&) const = default;
    };

    // This is the expected "live" log line, with the object IDs already in the masked form that
    // lines() produces.
    std::string live(const std::string& bundleID, const std::string& output)
    {
        return "[" + bundleID + "] subgraph live (tap #, agg #, 2ch @ 48000.000000Hz, out " + output + ")";
    }

    // The engine listens to the default output and the device list for as long as it lives.
    const SimulatedAudioHardware::LiveCounts engineListenersOnly { .listeners = 2 };

    std::string tornDown(const std::string& bundleID) { return "[" + bundleID + "] subgraph torn down (audio restored)"; }

    // Process-tap creation fails until clearFaults is called.
    SimulatedAudioHardware::Fault failingTaps()
    {
        return SimulatedAudioHardware::Fault(SimulatedAudioHardware::Operation::CreateProcessTap);
    }

    std::string noProcesses(const std::string& bundleID)
    {
        return "no CoreAudio process objects for " + bundleID + " yet (process must be playing audio for the tap to attach)";
    }
}

// The engine is held through a unique_ptr so that tests can replace it with a fresh one or destroy
// it outright.
struct ProcessTapEngineTest : testing::Test {
    ManualClock clock;
    SimulatedAudioHardware hardware { clock };
    CapturingLogSink log;
    std::unique_ptr<ProcessTapEngine> engine = std::make_unique<ProcessTapEngine>(hardware, clock, &log);
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
    AudioObjectID hdmi = 0;
    AudioObjectID musicProcess = 0;
    AudioObjectID browserProcess = 0;
    AudioObjectID rendererProcess = 0;
    // This maps each process object to its bundle ID for publish(). Its size also sets the next
    // pid.
    std::map<AudioObjectID, std::string> bundleIDs;

    void SetUp() override
    {
        speakers = hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
        headset = hardware.addDevice({ .uid = "headset", .name = "Headset" });
        hdmi = hardware.addDevice({ .uid = "hdmi", .name = "HDMI" });
        hardware.setDefaultOutputDevice(speakers);
        musicProcess = addProcess(music, 0.5f);
        // The browser's own process is silent and not running output. Its renderer helper plays at
        // 0.3.
        browserProcess = addProcess(browser, 0);
        rendererProcess = addProcess("com.google.Chrome.helper.Renderer", 0.3f);
        publish({ musicProcess, browserProcess, rendererProcess });
        settle();
    }

    // A level of 0 marks the process as not running output. Any other level gives a constant
    // signal at that value.
    AudioObjectID addProcess(const std::string& bundleID, float level)
    {
        SimulatedAudioHardware::ProcessDescription description;
        description.bundleID = bundleID;
        description.pid = std::int32_t(1000 + bundleIDs.size());
        description.runningOutput = level != 0;
        description.signal = SimulatedAudioHardware::Signal::constant(level);
        AudioObjectID id = hardware.addProcess(description);
        bundleIDs[id] = bundleID;
        return id;
    }

    // Every snapshot is published with pid 1 and as running. Only the bundle ID and object ID
    // differ.
    void publish(const std::vector<AudioObjectID>& processes)
    {
        std::vector<ProcessSnapshot> snapshots;
        for (AudioObjectID id : processes)
            snapshots.push_back({ bundleIDs.at(id), 1, id, true, false });
        engine->updateProcessMap(snapshots);
    }

    // Waits for the commands sent so far, then forgets the log and the audit.
    void settle()
    {
        // The result is discarded. The call only waits, so that the log and audit cleared below
        // hold nothing from the commands sent so far.
        engine->subgraphStates();
        log.clear();
        hardware.clearAudit();
    }

    // Process object IDs are left out, so tables can compare subgraphs by bundle ID, gain and
    // output alone.
    std::map<std::string, Expected> subgraphs()
    {
        std::map<std::string, Expected> result;
        for (const auto& [bundleID, state] : engine->subgraphStates())
            result[bundleID] = { state.targetGain, state.outputUID };
        return result;
    }

    // The engine's log lines, with the object IDs of the live lines masked.
    std::vector<std::string> lines() const
    {
        // The pattern only matches the "(tap N, agg N, " prefix of the live lines. All other text
        // passes through unchanged.
        static const std::regex ids(R"(\(tap \d+, agg \d+, )");
        std::vector<std::string> result;
        for (const auto& message : log.messages("ProcessTapEngine"))
            result.push_back(std::regex_replace(message, ids, "(tap #, agg #, "));
        return result;
    }

    // Each subgraph build creates one aggregate device, so counting those audit entries since the
    // last settle counts the builds.
    int builds() const
    {
        int count = 0;
        for (const auto& entry : hardware.audit())
            count += entry.kind == SimulatedAudioHardware::AuditEntry::Kind::CreateAggregateDevice;
        return count;
    }
};

// --- Command tables

namespace {
    struct Gain {
        std::string bundleID;
        float gain;
    };
    struct Route {
        std::string bundleID;
        std::optional<std::string> uid;
    };
    // This names the device that becomes the system default output, by UID.
    struct DefaultOutput {
        std::string uid;
    };
    // This stands for refreshUnroutedSubgraphsForNewSystemDefault.
    struct Refresh { };
    using Command = std::variant<Gain, Route, DefaultOutput, Refresh>;

    // The expected builds and log lines count only what happens after the per-case settle.
    struct Case {
        const char* name;
        std::vector<Command> commands;
        std::map<std::string, Expected> subgraphs;
        int builds;
        std::vector<std::string> lines;
    };
}

TEST_F(ProcessTapEngineTest, CommandSequences)
{
    const std::string gain050 = "applyGain " + music + " → 0.50 (routed=false)";
    // The log rounds gains to two decimals, so 0.994 logs as 0.99 and 0.997 logs as 1.00. Only the
    // first builds a subgraph, which places the no-subgraph tolerance between them. Out-of-range
    // gains are clamped: 1.2 becomes 1, −0.5 becomes 0, and NaN becomes 1. A route move or a new
    // default output costs a teardown and a second build, and an absent route device falls back to
    // the default output.
    const Case cases[] = {
        { "a gain near 1 without a subgraph creates nothing", { Gain { music, 0.997f } }, {}, 0,
            { "applyGain com.spotify.client → 1.00 (routed=false)" } },
        { "a gain just outside the tolerance builds a subgraph at it", { Gain { music, 0.994f } },
            { { music, { 0.994f, "speakers" } } }, 1,
            { "applyGain com.spotify.client → 0.99 (routed=false)", live(music, "speakers") } },
        { "a lower gain builds a subgraph at it", { Gain { music, 0.5f } }, { { music, { 0.5f, "speakers" } } }, 1,
            { gain050, live(music, "speakers") } },
        { "a second gain only retargets", { Gain { music, 0.5f }, Gain { music, 0.2f } },
            { { music, { 0.2f, "speakers" } } }, 1,
            { gain050, live(music, "speakers"), "applyGain com.spotify.client → 0.20 (routed=false)" } },
        { "1.2 is clamped to 1 and tears an unrouted subgraph down", { Gain { music, 0.5f }, Gain { music, 1.2f } },
            {}, 1,
            { gain050, live(music, "speakers"), "applyGain com.spotify.client → 1.00 (routed=false)",
                tornDown(music) } },
        { "−0.5 builds at 0", { Gain { music, -0.5f } }, { { music, { 0.0f, "speakers" } } }, 1,
            { "applyGain com.spotify.client → 0.00 (routed=false)", live(music, "speakers") } },
        { "−0.5 retargets to 0", { Gain { music, 0.5f }, Gain { music, -0.5f } }, { { music, { 0.0f, "speakers" } } },
            1, { gain050, live(music, "speakers"), "applyGain com.spotify.client → 0.00 (routed=false)" } },
        { "not a number counts as 1", { Gain { music, 0.5f }, Gain { music, std::nanf("") } }, {}, 1,
            { gain050, live(music, "speakers"), "applyGain com.spotify.client → 1.00 (routed=false)",
                tornDown(music) } },
        { "routing without a subgraph builds at 1, not at an earlier gain", { Route { music, "headset" } },
            { { music, { 1.0f, "headset" } } }, 1,
            { "applyRouting com.spotify.client → headset", live(music, "headset") } },
        { "a routed application keeps its subgraph at 1", { Route { music, "headset" }, Gain { music, 1.2f },
            Gain { music, 0.997f } },
            { { music, { 0.997f, "headset" } } }, 1,
            { "applyRouting com.spotify.client → headset", live(music, "headset"),
                "applyGain com.spotify.client → 1.00 (routed=true)",
                "applyGain com.spotify.client → 1.00 (routed=true)" } },
        { "a routed application at −0.5 plays at 0 on its device", { Route { music, "headset" }, Gain { music, -0.5f } },
            { { music, { 0.0f, "headset" } } }, 1,
            { "applyRouting com.spotify.client → headset", live(music, "headset"),
                "applyGain com.spotify.client → 0.00 (routed=true)" } },
        { "a route moves a subgraph with its target", { Gain { music, 0.5f }, Route { music, "headset" } },
            { { music, { 0.5f, "headset" } } }, 2,
            { gain050, live(music, "speakers"), "applyRouting com.spotify.client → headset", tornDown(music),
                live(music, "headset") } },
        { "the same route twice changes nothing", { Route { music, "headset" }, Route { music, "headset" } },
            { { music, { 1.0f, "headset" } } }, 1,
            { "applyRouting com.spotify.client → headset", live(music, "headset") } },
        { "removing a route that does not exist logs nothing", { Route { music, std::nullopt }, Route { music, "" } },
            {}, 0, {} },
        { "removing the route at 0.999 leaves no subgraph",
            { Route { music, "headset" }, Gain { music, 0.999f }, Route { music, std::nullopt } }, {}, 1,
            { "applyRouting com.spotify.client → headset", live(music, "headset"),
                "applyGain com.spotify.client → 1.00 (routed=true)", "applyRouting com.spotify.client → system-default",
                tornDown(music) } },
        { "removing the route at 0.5 rebuilds on the default output",
            { Route { music, "headset" }, Gain { music, 0.5f }, Route { music, "" } },
            { { music, { 0.5f, "speakers" } } }, 2,
            { "applyRouting com.spotify.client → headset", live(music, "headset"),
                "applyGain com.spotify.client → 0.50 (routed=true)", "applyRouting com.spotify.client → system-default",
                tornDown(music), live(music, "speakers") } },
        { "a new default output moves unrouted subgraphs only",
            { Gain { music, 0.5f }, Route { browser, "headset" }, DefaultOutput { "hdmi" }, Refresh {} },
            { { music, { 0.5f, "hdmi" } }, { browser, { 1.0f, "headset" } } }, 3,
            { gain050, live(music, "speakers"), "applyRouting com.google.Chrome → headset", live(browser, "headset"),
                tornDown(music), live(music, "hdmi") } },
        { "a route to a device that is not present plays on the default output at its gain",
            { Gain { music, 0.5f }, Route { music, "gone" } }, { { music, { 0.5f, "speakers" } } }, 2,
            { gain050, live(music, "speakers"), "applyRouting com.spotify.client → gone", tornDown(music),
                "output device gone for com.spotify.client is not present; playing on the system default output until it appears",
                live(music, "speakers") } },
        { "a refresh without a new default output rebuilds nothing", { Gain { music, 0.5f }, Refresh {}, Refresh {} },
            { { music, { 0.5f, "speakers" } } }, 1, { gain050, live(music, "speakers") } },
        { "a new default output is followed without being told",
            { Gain { music, 0.5f }, DefaultOutput { "hdmi" } }, { { music, { 0.5f, "hdmi" } } }, 2,
            { gain050, live(music, "speakers"), tornDown(music), live(music, "hdmi") } },
    };
    // Each case starts from a fresh engine with speakers as the default output, because the
    // DefaultOutput cases change it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make_unique builds the new engine before the assignment destroys the old one. The old
        // engine's teardown lines and audit entries are then removed by settle below.
        engine = std::make_unique<ProcessTapEngine>(hardware, clock, &log);
        hardware.setDefaultOutputDevice(speakers);
        publish({ musicProcess, browserProcess, rendererProcess });
        settle();
        for (const auto& command : c.commands) {
            // Commands are applied straight on the engine and never waited on, except before a
            // DefaultOutput command.
            if (auto* gain = std::get_if<Gain>(&command))
                engine->applyGain(gain->gain, gain->bundleID);
            else if (auto* route = std::get_if<Route>(&command))
                engine->applyRouting(route->uid, route->bundleID);
            else if (auto* output = std::get_if<DefaultOutput>(&command)) {
                engine->subgraphStates(); // the world changes after the commands before it
                hardware.setDefaultOutputDevice(hardware.deviceWithUID(output->uid));
            }
            else
                engine->refreshUnroutedSubgraphsForNewSystemDefault();
        }
        // This check and the ones below run once per case, after all its commands.
        EXPECT_EQ(subgraphs(), c.subgraphs);
        EXPECT_EQ(builds(), c.builds);
        EXPECT_THAT(lines(), ElementsAreArray(c.lines));
        // The clock is never advanced here, so any wait on a device inside a command would show up
        // as elapsed time.
        EXPECT_EQ(clock.elapsed(), 0ms) << "no command waits for a device";
    }
}

// --- Process updates

TEST_F(ProcessTapEngineTest, HelperProcessesCountForTheirApplication)
{
    // These IDs probe the helper rule. A capitalised ".Helper" joins the browser.
    // "com.examplehelper" has no dot before "helper", so it stays its own application.
    // ".helper.Thing" has nothing before the suffix, and the process with no bundle ID is skipped.
    AudioObjectID upperHelper = addProcess("com.google.Chrome.Helper", 0);
    AudioObjectID glued = addProcess("com.examplehelper", 0);
    AudioObjectID leading = addProcess(".helper.Thing", 0);
    AudioObjectID unnamed = addProcess("", 0);
    publish({ musicProcess, browserProcess, rendererProcess, upperHelper, glued, leading, unnamed });
    engine->applyGain(0.5f, browser);
    engine->applyGain(0.5f, "com.examplehelper");
    // This gain targets the empty key, which the ".helper.Thing" process ends up under.
    engine->applyGain(0.5f, "");
    auto states = engine->subgraphStates();
    // The map lists application keys in sorted order, so the empty key comes first.
    EXPECT_THAT(lines().front(), "processMap = [, com.examplehelper, com.google.Chrome, com.spotify.client]");
    ASSERT_EQ(states.size(), 3u);
    // The browser's subgraph collects its own process and both helpers, in the order they were
    // published.
    EXPECT_THAT(states[browser].processObjectIDs, ElementsAre(browserProcess, rendererProcess, upperHelper));
    EXPECT_THAT(states["com.examplehelper"].processObjectIDs, ElementsAre(glued));
    EXPECT_THAT(states[""].processObjectIDs, ElementsAre(leading)) << "a process without a bundle ID is skipped";
}

TEST_F(ProcessTapEngineTest, OnlyChangedApplicationsAreLogged)
{
    // There is a second process for the same application, so its key stands for two processes.
    AudioObjectID secondMusic = addProcess(music, 0.5f);
    publish({ musicProcess, secondMusic, browserProcess, rendererProcess });
    publish({ browserProcess, rendererProcess });
    publish({ rendererProcess });
    publish({});
    settle();
    // The map updates above logged their lines before settle cleared them. Nothing arrives after
    // settle.
    EXPECT_THAT(log.messages(), IsEmpty()) << "nothing after settle";
    publish({ musicProcess });
    // This waits for the update so that its log line is present.
    engine->subgraphStates();
    EXPECT_THAT(lines(), ElementsAre("processMap = [com.spotify.client]"));
}

TEST_F(ProcessTapEngineTest, ARoutedApplicationGetsItsTapWhenItsProcessesAppear)
{
    publish({ browserProcess });
    settle();
    // A route to an application with no processes is only remembered, and a "no processes" line is
    // logged.
    engine->applyRouting("headset", music);
    EXPECT_THAT(engine->subgraphStates(), IsEmpty());
    publish({ browserProcess, musicProcess });
    // An identical second update must not build a second time.
    publish({ browserProcess, musicProcess });
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 1.0f, "headset" } } }));
    EXPECT_THAT(lines(), ElementsAre("applyRouting com.spotify.client → headset", noProcesses(music),
        "processMap = [com.google.Chrome, com.spotify.client]", live(music, "headset")));
    EXPECT_EQ(builds(), 1) << "the second update builds nothing";
}

TEST_F(ProcessTapEngineTest, ATapThatFailedWhileItsProcessesStayedIsNotRetried)
{
    publish({});
    engine->applyRouting("headset", music);
    settle();
    hardware.injectFault(failingTaps());
    // The first appearance of the process tries a tap, and the tap fails.
    publish({ musicProcess });
    engine->subgraphStates();
    hardware.clearFaults();
    // Republishing the same process after the faults are cleared does not trigger a retry.
    publish({ musicProcess });
    EXPECT_THAT(engine->subgraphStates(), IsEmpty());
    EXPECT_THAT(lines(), ElementsAre("processMap = [com.spotify.client]",
        "[com.spotify.client] AudioHardwareCreateProcessTap failed (" + std::to_string(kAudioHardwareUnspecifiedError) + ")",
        "subgraph activation failed for com.spotify.client"));
    // The activation failure is logged as an error. Compare this with the Default-level "no
    // processes" line.
    EXPECT_EQ(log.entries().back().level, LogLevel::Error);
}

TEST_F(ProcessTapEngineTest, ProcessesThatGoAwayLeaveTheSubgraphAlone)
{
    engine->applyGain(0.4f, music);
    settle();
    // When the process goes away, the subgraph keeps its gain and output and is not rebuilt.
    publish({ browserProcess, rendererProcess });
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.4f, "speakers" } } }));
    EXPECT_EQ(builds(), 0);
}

TEST_F(ProcessTapEngineTest, NewProcessesOfATappedApplicationAreTappedTooAtTheSameGain)
{
    engine->applyGain(0.4f, browser);
    engine->applyRouting("headset", music);
    settle();
    // A new browser helper plays at 0.2, and a new process object stands for the relaunched music
    // application.
    AudioObjectID newHelper = addProcess("com.google.Chrome.helper.GPU", 0.2f);
    AudioObjectID relaunched = addProcess(music, 0.5f);
    publish({ browserProcess, newHelper, relaunched }); // the first renderer quit, music relaunched
    auto states = engine->subgraphStates();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_THAT(states[browser].processObjectIDs, ElementsAre(browserProcess, newHelper));
    EXPECT_EQ(states[browser].targetGain, 0.4f);
    EXPECT_THAT(states[music].processObjectIDs, ElementsAre(relaunched));
    EXPECT_EQ(states[music].outputUID, "headset");
    // One rebuild for each application whose process set changed.
    EXPECT_EQ(builds(), 2);
    publish({ browserProcess, newHelper, relaunched });
    engine->subgraphStates();
    EXPECT_EQ(builds(), 2) << "an unchanged update rebuilds nothing";

    hardware.runCycles(40);
    // 0.2 × 0.4 = 0.08 once 40 cycles have let the gain settle.
    EXPECT_FLOAT_EQ(hardware.peakOfProcess(newHelper, speakers, 1), 0.08f) << "the new helper plays at the gain";
}

// --- Gains before the processes are known

TEST_F(ProcessTapEngineTest, AGainSentBeforeTheProcessesAppearIsAppliedWhenTheyDo)
{
    publish({ browserProcess });
    settle();
    engine->applyGain(0.0f, music);
    EXPECT_THAT(engine->subgraphStates(), IsEmpty());
    EXPECT_THAT(lines(), ElementsAre("applyGain com.spotify.client → 0.00 (routed=false)", noProcesses(music)));
    // A missing process is logged at Default level, not as an error.
    EXPECT_EQ(log.entries().back().level, LogLevel::Default);
    publish({ browserProcess, musicProcess });
    // The stored gain 0 is built as soon as the process appears.
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.0f, "speakers" } } }));
}

// A gain stored while no process exists follows the same tolerance and route rules as a live
// subgraph. Gain and route merge into one pending state.
TEST_F(ProcessTapEngineTest, WaitingGainsFollowTheLatestCommand)
{
    struct Case {
        const char* name;
        std::vector<Command> commands;
        std::map<std::string, Expected> subgraphs; // once the processes appear
    } cases[] = {
        { "the latest gain wins", { Gain { music, 0.2f }, Gain { music, 0.6f } }, { { music, { 0.6f, "speakers" } } } },
        { "a gain near 1 forgets it", { Gain { music, 0.2f }, Gain { music, 0.999f } }, {} },
        { "a gain just outside the tolerance is kept", { Gain { music, 0.2f }, Gain { music, 0.994f } },
            { { music, { 0.994f, "speakers" } } } },
        { "a routed mute", { Route { music, "headset" }, Gain { music, 0.0f } }, { { music, { 0.0f, "headset" } } } },
        { "a routed gain near 1 is kept", { Route { music, "headset" }, Gain { music, 0.997f } },
            { { music, { 0.997f, "headset" } } } },
        { "a gain, then a route", { Gain { music, 0.3f }, Route { music, "headset" } },
            { { music, { 0.3f, "headset" } } } },
        { "losing the route at full volume forgets it",
            { Route { music, "headset" }, Gain { music, 0.999f }, Route { music, std::nullopt } }, {} },
        { "losing the route just outside the tolerance keeps the gain",
            { Route { music, "headset" }, Gain { music, 0.994f }, Route { music, std::nullopt } },
            { { music, { 0.994f, "speakers" } } } },
        { "losing the route keeps a lower gain",
            { Route { music, "headset" }, Gain { music, 0.5f }, Route { music, std::nullopt } },
            { { music, { 0.5f, "speakers" } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_unique<ProcessTapEngine>(hardware, clock, &log);
        // Only the browser is published, so every command finds no music process and is stored.
        publish({ browserProcess });
        for (const auto& command : c.commands) {
            if (auto* gain = std::get_if<Gain>(&command))
                engine->applyGain(gain->gain, gain->bundleID);
            else if (auto* route = std::get_if<Route>(&command))
                engine->applyRouting(route->uid, route->bundleID);
        }
        EXPECT_THAT(engine->subgraphStates(), IsEmpty());
        // The music process appears, and the stored state is built.
        publish({ browserProcess, musicProcess });
        EXPECT_EQ(subgraphs(), c.subgraphs);
    }
}

TEST_F(ProcessTapEngineTest, ARebuildThatFailsKeepsTheGainForTheNextAppearance)
{
    engine->applyGain(0.3f, music);
    settle();
    // The default output change forces a rebuild, and the rebuild fails because taps cannot be
    // created.
    hardware.injectFault(failingTaps());
    hardware.setDefaultOutputDevice(hdmi);
    EXPECT_THAT(engine->subgraphStates(), IsEmpty());
    hardware.clearFaults();
    // First the music process disappears, then a new one appears.
    publish({ browserProcess });
    AudioObjectID relaunched = addProcess(music, 0.5f);
    publish({ browserProcess, relaunched });
    // The stored 0.3 is rebuilt on the current default output, hdmi.
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.3f, "hdmi" } } }));
}

// A headset that is off at launch: the application is lowered on the default output meanwhile
// and moves to the headset as it appears; back to the default when it goes again.
TEST_F(ProcessTapEngineTest, ARouteToAnAbsentDeviceKeepsTheGainAndFollowsTheDevice)
{
    // The headset is removed before routing, so the route names a device that is not present.
    hardware.removeDevice(headset);
    engine->applyRouting("headset", music);
    engine->applyGain(0.0f, music);
    // Until the device appears, the application plays on the default output at its gain of 0.
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.0f, "speakers" } } }));

    // The device comes back with a new object ID but the same UID, and the UID is what the route
    // is matched on.
    headset = hardware.addDevice({ .uid = "headset", .name = "Headset" });
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.0f, "headset" } } }));
    EXPECT_EQ(clock.elapsed(), 0ms) << "moved on the device event, not on a poll";

    hardware.removeDevice(headset);
    // When the device is removed again, the subgraph falls back to the default output.
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.0f, "speakers" } } }));
}

TEST_F(ProcessTapEngineTest, ASubgraphWhoseAggregateDeviceTheSystemDroppedIsRebuilt)
{
    // As after the audio server restarted: the application keeps its gain on a new path.
    engine->applyGain(0.5f, music);
    settle();
    // Sixteen slots are enough for the three devices and the engine's one aggregate.
    std::vector<AudioObjectID> devices(16);
    hardware.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), devices);
    // Only aggregate devices have an aggregate description, which tells the engine's path apart
    // from the real outputs.
    auto aggregate = std::ranges::find_if(devices, [&](AudioObjectID device) { return hardware.aggregateDescription(device).has_value(); });
    ASSERT_NE(aggregate, devices.end());
    hardware.removeDevice(*aggregate);
    // The engine notices the vanished aggregate and rebuilds at the same gain and output.
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { music, { 0.5f, "speakers" } } }));
    EXPECT_THAT(lines(), testing::Contains(live(music, "speakers")));
    hardware.runCycles(1);
    EXPECT_THAT(engine->activeBundleIDs(), testing::Contains(music)) << "its audio flows again";
}

// A quick restart of the audio server: every path and process object goes at once, nothing can
// be built while it is away, and the applications come back as new process objects. Each one
// that plays again gets its tap back (its meter and liveness), whether or not a poll of the
// process list fell inside the outage.
TEST_F(ProcessTapEngineTest, AfterAServerRestartEveryApplicationThatPlaysAgainGetsItsTapBack)
{
    // Each pass uses a fresh engine and new process objects. The removals at the end return the
    // hardware to the fixture's processes for the next pass.
    for (bool pollInsideTheOutage : { true, false }) {
        SCOPED_TRACE(pollInsideTheOutage ? "a poll inside the outage" : "no poll inside the outage");
        engine = std::make_unique<ProcessTapEngine>(hardware, clock, &log);
        AudioObjectID musicBefore = addProcess(music, 0.5f);
        AudioObjectID browserBefore = addProcess(browser, 0.2f);
        publish({ musicBefore, browserBefore });
        engine->applyGain(0.5f, music);
        engine->applyRouting("headset", browser);
        ASSERT_EQ(subgraphs().size(), 2u);

        hardware.injectFault(failingTaps());
        // Aggregates and processes vanish in one change. With taps failing, nothing can be rebuilt
        // during that change.
        hardware.changeTogether([&] {
            std::vector<AudioObjectID> devices(32);
            hardware.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), devices);
            for (AudioObjectID device : devices)
                if (hardware.aggregateDescription(device))
                    hardware.removeDevice(device);
            hardware.removeProcess(musicBefore);
            hardware.removeProcess(browserBefore);
        });
        ASSERT_THAT(engine->subgraphStates(), IsEmpty()) << "nothing can be built while the server is away";
        // An empty map models a poll that saw no processes during the outage.
        if (pollInsideTheOutage)
            publish({});
        hardware.clearFaults();
        AudioObjectID musicAfter = addProcess(music, 0.5f);
        AudioObjectID browserAfter = addProcess(browser, 0.2f);
        publish({ musicAfter, browserAfter });

        EXPECT_EQ(subgraphs(),
            (std::map<std::string, Expected> { { music, { 0.5f, "speakers" } }, { browser, { 1.0f, "headset" } } }));
        hardware.runCycles(1);
        // ElementsAre checks order, and the browser's bundle ID sorts before music's.
        EXPECT_THAT(engine->activeBundleIDs(), ElementsAre(browser, music));
        // The engine is destroyed before its processes are removed, so its teardown runs while
        // they still exist.
        engine.reset();
        hardware.removeProcess(musicAfter);
        hardware.removeProcess(browserAfter);
    }
}

// --- Activity and stopping

TEST_F(ProcessTapEngineTest, AnApplicationIsActiveAbove0Point001)
{
    // The two levels sit on either side of the threshold: the 0.001 process is not active and the
    // 0.0011 process is.
    AudioObjectID quiet = addProcess("org.quiet", 0.001f);
    AudioObjectID audible = addProcess("org.audible", 0.0011f);
    publish({ musicProcess, quiet, audible });
    for (const auto* bundleID : { "org.quiet", "org.audible" })
        engine->applyGain(0.0f, bundleID);
    // The browser's process is not in this map, so this gain builds nothing.
    engine->applyGain(0.5f, browser); // no processes: no subgraph
    settle();
    EXPECT_THAT(engine->activeBundleIDs(), IsEmpty()) << "no cycle has run";
    hardware.runCycles(1);
    EXPECT_THAT(engine->activeBundleIDs(), ElementsAre("org.audible")) << "the meter reads before the gain";
}

TEST_F(ProcessTapEngineTest, AnApplicationWhosePathIsNoLongerCalledFallsQuietAsIfTheCallsWentOn)
{
    // A path whose streams stopped is not called any more (its filter idles), so its last
    // peak must fall with time as it falls per call: 0.9 a call of 512 frames (10.7 ms).
    constexpr auto call = SimulatedAudioHardware::cycleDuration;
    struct Case {
        const char* name;
        Duration sinceLastCall;
        bool active;
    } cases[] = {
        { "within the call", call / 2, true },
        { "ten calls on: 0.5 × 0.9^10", 10 * call, true },
        { "a second on: 0.5 × 0.9^93", std::chrono::seconds(1), false },
        { "an hour on", std::chrono::hours(1), false },
    };
    AudioObjectID loud = addProcess("org.loud", 0.5f);
    publish({ musicProcess, loud });
    engine->applyGain(0.5f, "org.loud");
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first runs one cycle, so its time is measured from a fresh call with the 0.5
        // peak.
        hardware.runCycles(1);
        ASSERT_THAT(engine->activeBundleIDs(), ElementsAre("org.loud"));
        // The clock advances without any cycle running, so only elapsed time can lower the level.
        clock.advance(c.sinceLastCall);
        EXPECT_EQ(engine->activeBundleIDs().contains("org.loud"), c.active);
    }
}

TEST_F(ProcessTapEngineTest, StopTearsEverythingDownButKeepsRoutes)
{
    engine->applyGain(0.5f, music);
    engine->applyRouting("headset", browser);
    settle();
    // Stop tears down both subgraphs and leaves only the engine's two listeners.
    engine->stop();
    EXPECT_THAT(engine->subgraphStates(), IsEmpty());
    EXPECT_THAT(lines(), testing::UnorderedElementsAre(tornDown(music), tornDown(browser)));
    EXPECT_EQ(hardware.liveCounts(), engineListenersOnly);

    // The route to the headset survived the stop, so a new gain rebuilds on the headset.
    engine->applyGain(0.5f, browser);
    EXPECT_EQ(subgraphs(), (std::map<std::string, Expected> { { browser, { 0.5f, "headset" } } }));
}

TEST_F(ProcessTapEngineTest, DestroyingTheEngineTearsItsSubgraphsDown)
{
    engine->applyGain(0.5f, music);
    engine->applyGain(0.5f, browser);
    // Destruction releases the listeners too, so every count drops to zero.
    engine.reset();
    EXPECT_EQ(hardware.liveCounts(), SimulatedAudioHardware::LiveCounts {});
}

} // namespace tw::test
