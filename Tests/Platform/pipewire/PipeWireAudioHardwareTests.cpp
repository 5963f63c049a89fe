#include "PipeWireWorldTest.h"

#include "Platform/linux/LinuxWorkspace.h"
#include "Platform/linux/PipeWireTapPath.h"
#include "Support/ManualExecutor.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace tw::test {

namespace {
    AudioObjectPropertyAddress volume(AudioObjectPropertyElement element)
    {
        return { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element };
    }
}

using PipeWireAudioHardwareTest = PipeWireWorldTest;

TEST_F(PipeWireAudioHardwareTest, TheSinksAreDevicesWithTheirNamesAndAnOutputStream)
{
    for (auto [device, uid] : { std::pair { a_, sinkA }, std::pair { b_, sinkB } }) {
        std::optional<std::string> name;
        std::uint32_t alive = 0;
        std::uint32_t transport = 0;
        EXPECT_EQ(hardware_->getString(device, globalAddress(kAudioObjectPropertyName), name), kAudioHardwareNoError);
        EXPECT_EQ(name, uid);
        EXPECT_EQ(objectList(*hardware_, device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput).size(), 1u);
        EXPECT_TRUE(objectList(*hardware_, device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput).empty());
        EXPECT_EQ(hardware_->getUInt32(device, globalAddress(kAudioDevicePropertyDeviceIsAlive), alive), kAudioHardwareNoError);
        EXPECT_EQ(alive, 1u);
        EXPECT_EQ(hardware_->getUInt32(device, globalAddress(kAudioDevicePropertyTransportType), transport), kAudioHardwareNoError);
        EXPECT_EQ(transport, kAudioDeviceTransportTypeVirtual) << "a null sink";
    }
}

// On a busy machine a thread at nice 0 gets a ninth of the session manager's time (it runs at
// -11), and WirePlumber then links new streams to the default output before the hardware has
// pointed them at their capture sinks.
TEST_F(PipeWireAudioHardwareTest, ThePipeWireThreadRunsAtTheSessionManagersPriority)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may raise a thread's priority without RealtimeKit";
    int loopThreads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "tw-pipewire")
            continue;
        ++loopThreads;
        errno = 0;
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(std::stoul(task.path().filename().string()))), -11) << errno;
    }
    EXPECT_GT(loopThreads, 0);
}

TEST_F(PipeWireAudioHardwareTest, ThePlayerIsAProcessObjectUnderItsDesktopIDAndTheWorkspaceNamesIt)
{
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u) << "the player's process never showed up running output";
    std::optional<std::string> bundleID;
    std::uint32_t input = 1;
    EXPECT_EQ(hardware_->getString(process, globalAddress(kAudioProcessPropertyBundleID), bundleID), kAudioHardwareNoError);
    EXPECT_EQ(bundleID, playerBundleID) << "the desktop entry whose Exec starts the player";
    EXPECT_EQ(hardware_->getUInt32(process, globalAddress(kAudioProcessPropertyIsRunningInput), input), kAudioHardwareNoError);
    EXPECT_EQ(input, 0u);

    auto own = ownProcess();
    ASSERT_TRUE(own) << "the recorders make this process an audio client";
    EXPECT_EQ(hardware_->getString(*own, globalAddress(kAudioProcessPropertyBundleID), bundleID), kAudioHardwareNoError);
    EXPECT_EQ(bundleID, ApplicationIdentity::hostBundleID);
    // Listed as the recorders connect, running input once their streams run.
    EXPECT_TRUE(pollUntil([&] {
        return hardware_->getUInt32(*own, globalAddress(kAudioProcessPropertyIsRunningInput), input) == kAudioHardwareNoError
            && input == 1;
    })) << "running input: " << input;

    SystemClock clock;
    LinuxWorkspace workspace(*identity_, [this] { return hardware_->audioProcesses(); }, clock);
    // Listed once per application, under its earliest process: the player of a test run beside
    // this one (the same program) may stand for it.
    std::optional<RunningApplication> found;
    EXPECT_TRUE(pollUntil([&] { return (found = workspace.runningApplication(playerBundleID)).has_value(); }));
    ASSERT_TRUE(found) << "the workspace does not list the player";
    EXPECT_EQ(found->localizedName, "Test Tone Player");
    EXPECT_EQ(found->icon, (IconRef { "audio-x-generic", "" }));

    auto id = process;
    player.reset();
    EXPECT_TRUE(pollUntil([&] { return !processWithPID(*hardware_, id); }));
}

TEST_F(PipeWireAudioHardwareTest, TheDefaultOutputIsReadWrittenAndReported)
{
    auto address = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    std::uint32_t current = 0;
    ASSERT_EQ(hardware_->getUInt32(kAudioObjectSystemObject, address, current), kAudioHardwareNoError);
    EXPECT_EQ(current, a_);
    bool settable = false;
    EXPECT_EQ(hardware_->isPropertySettable(kAudioObjectSystemObject, address, settable), kAudioHardwareNoError);
    EXPECT_TRUE(settable);

    ManualExecutor main;
    std::vector<AudioObjectPropertySelector> reported;
    PropertyListenerToken token = 0;
    ASSERT_EQ(hardware_->addPropertyListener(kAudioObjectSystemObject, address, main,
                  [&](AudioObjectID, const AudioObjectPropertyAddress& changed) { reported.push_back(changed.selector); }, token),
        kAudioHardwareNoError);

    ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, address, b_), kAudioHardwareNoError);
    ASSERT_TRUE(pollUntil([&] { return main.pending() > 0; }));
    main.drain();
    EXPECT_THAT(reported, testing::ElementsAre(kAudioHardwarePropertyDefaultOutputDevice));

    // A new player follows the default output once the session manager has followed.
    ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    ASSERT_EQ(hardware_->getUInt32(kAudioObjectSystemObject, address, current), kAudioHardwareNoError);
    EXPECT_EQ(current, b_);
    auto [player, process] = startPlayer();
    EXPECT_TRUE(peaksAre(0, toneAmplitude)) << peaks();

    EXPECT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, address, 424242), kAudioHardwareBadDeviceError);
    EXPECT_EQ(hardware_->removePropertyListener(token), kAudioHardwareNoError);
    EXPECT_EQ(hardware_->removePropertyListener(token), kAudioHardwareBadObjectError);
}

// A session manager slower than the hardware waits for it: the default output reads as it was
// until the change is made, and listeners hear that one change, never a value taken back.
TEST_F(PipeWireAudioHardwareTest, ADefaultOutputTheSessionManagerMakesLateChangesOnceWhenMade)
{
    auto address = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    ImmediateExecutor inline_;
    std::mutex mutex;
    std::vector<AudioObjectID> heard; // what each reported change reads
    auto heardSoFar = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };
    PropertyListenerToken token = 0;
    ASSERT_EQ(hardware_->addPropertyListener(kAudioObjectSystemObject, address, inline_,
                  [&](AudioObjectID, const AudioObjectPropertyAddress&) {
                      AudioObjectID now = 0;
                      hardware_->getUInt32(kAudioObjectSystemObject, address, now);
                      std::lock_guard lock(mutex);
                      heard.push_back(now);
                  },
                  token),
        kAudioHardwareNoError);
    {
        PausedSessionManager sessionManager;
        ASSERT_TRUE(sessionManager.paused()) << sessionManager.refusal();
        ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, address, b_), kAudioHardwareNoError);
        // Settled once the hardware has given up waiting (defaultOutputTimeout).
        ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
        AudioObjectID current = 0;
        ASSERT_EQ(hardware_->getUInt32(kAudioObjectSystemObject, address, current), kAudioHardwareNoError);
        EXPECT_EQ(current, a_) << "not made yet";
        EXPECT_THAT(heardSoFar(), testing::IsEmpty());
        auto messages = log_.messages();
        EXPECT_THAT(messages, testing::Contains(testing::HasSubstr(std::string("did not make ") + sinkB + " the default output")));
    }
    ASSERT_TRUE(pollUntil([&] { return !heardSoFar().empty(); }));
    EXPECT_THAT(heardSoFar(), testing::ElementsAre(b_));
    hardware_->removePropertyListener(token);
}

TEST_F(PipeWireAudioHardwareTest, TheVolumeIsReadWrittenOnTheCubicScaleAndReported)
{
    float value = 0;
    bool settable = false;
    ASSERT_EQ(hardware_->getFloat32(a_, volume(0), value), kAudioHardwareNoError);
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_EQ(hardware_->isPropertySettable(a_, volume(0), settable), kAudioHardwareNoError);
    EXPECT_TRUE(settable);
    EXPECT_FALSE(hardware_->hasProperty(a_, volume(3)));

    ManualExecutor main;
    int changes = 0;
    PropertyListenerToken token = 0;
    ASSERT_EQ(hardware_->addPropertyListener(a_, volume(0), main, [&](AudioObjectID, const AudioObjectPropertyAddress&) { ++changes; }, token),
        kAudioHardwareNoError);

    ASSERT_EQ(hardware_->setFloat32(a_, volume(0), 0.5f), kAudioHardwareNoError);
    for (AudioObjectPropertyElement element : { 0u, 1u, 2u }) {
        ASSERT_EQ(hardware_->getFloat32(a_, volume(element), value), kAudioHardwareNoError);
        EXPECT_NEAR(value, 0.5f, 1e-4f) << "element " << element;
    }
    ASSERT_TRUE(pollUntil([&] { return main.pending() > 0; }));
    ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    main.drain();
    EXPECT_EQ(changes, 1) << "the server's answer is the value already shown";

    // The sink plays the tone at the linear volume: 0.5 on the cubic scale is 0.125.
    auto [player, process] = startPlayer();
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.125f, 0)) << peaks();

    // One channel alone; the main volume is the channels' mean.
    ASSERT_EQ(hardware_->setFloat32(a_, volume(2), 0.3f), kAudioHardwareNoError);
    ASSERT_EQ(hardware_->getFloat32(a_, volume(1), value), kAudioHardwareNoError);
    EXPECT_NEAR(value, 0.5f, 1e-4f);
    ASSERT_EQ(hardware_->getFloat32(a_, volume(2), value), kAudioHardwareNoError);
    EXPECT_NEAR(value, 0.3f, 1e-4f);
    ASSERT_EQ(hardware_->getFloat32(a_, volume(0), value), kAudioHardwareNoError);
    EXPECT_NEAR(value, 0.4f, 1e-4f);

    EXPECT_EQ(hardware_->setFloat32(a_, volume(0), 1.7f), kAudioHardwareNoError);
    ASSERT_EQ(hardware_->getFloat32(a_, volume(0), value), kAudioHardwareNoError);
    EXPECT_FLOAT_EQ(value, 1.0f) << "clamped";
    EXPECT_EQ(hardware_->setUInt32(a_, volume(0), 1), kAudioHardwareBadPropertySizeError);

    // A slider drag: each read right after a write shows it, and the sink ends on the last one.
    for (int step = 0; step <= 40; ++step) {
        float written = 0.2f + 0.015f * float(step);
        ASSERT_EQ(hardware_->setFloat32(a_, volume(0), written), kAudioHardwareNoError);
        ASSERT_EQ(hardware_->getFloat32(a_, volume(0), value), kAudioHardwareNoError);
        ASSERT_NEAR(value, written, 1e-4f) << "step " << step;
    }
    ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    ASSERT_EQ(hardware_->getFloat32(a_, volume(0), value), kAudioHardwareNoError);
    EXPECT_NEAR(value, 0.8f, 1e-4f);
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.512f, 0)) << peaks();

    // Another program's change shows once the server has it: the written value does not stick.
    const std::string command = "pw-cli set-param " + std::string(sinkA)
        + " Props '{ channelVolumes: [ 0.064, 0.064 ] }' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(pollUntil([&] { return !hardware_->getFloat32(a_, volume(0), value) && std::fabs(value - 0.4f) < 1e-3f; }))
        << value;
    hardware_->removePropertyListener(token);
}

// What the process tap subgraph does, case by case: the tone's level on each sink while the
// tap runs, and its own sink at full level again once the tap is gone.
TEST_F(PipeWireAudioHardwareTest, ATapPlaysTheApplicationAtItsGainOnItsOutput)
{
    struct Case {
        const char* what;
        float gain;
        const char* output;
        float expectedA;
        float expectedB;
    } cases[] = {
        { "a quarter", 0.25f, sinkA, toneAmplitude * 0.25f, 0 },
        { "muted", 0.0f, sinkA, 0, 0 },
        { "routed to the other sink", 1.0f, sinkB, 0, toneAmplitude },
        { "routed and lowered", 0.5f, sinkB, 0, toneAmplitude * 0.5f },
    };
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u);
    ASSERT_TRUE(peaksAre(toneAmplitude, 0)) << "before any tap: " << peaks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TapChain chain(*hardware_, { process }, playerBundleID, c.output, c.gain);
            ASSERT_TRUE(chain.live()) << chain.failure();
            EXPECT_TRUE(peaksAre(c.expectedA, c.expectedB)) << peaks();
        }
        EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << "after the tap went: " << peaks();
    }
    auto stream = GraphInspector().streamOf(player->pid());
    ASSERT_TRUE(stream);
    EXPECT_FALSE(GraphInspector().metadata(stream->first, PipeWireTapPath::markerKey)) << "no trace left";
    EXPECT_FALSE(GraphInspector().metadata(stream->first, "target.object"));
}

TEST_F(PipeWireAudioHardwareTest, TapsOnOneOutputShareOneFilterNodeAndEachKeepsItsOwnLevel)
{
    // Told apart by loudness: a strip that ran another tap's ports would show the other level.
    auto [loud, loudProcess] = startPlayer();
    TonePlayer::Options quietOptions;
    quietOptions.name = "tw-test-quiet-player";
    quietOptions.frequency = 660;
    quietOptions.amplitude = toneAmplitude / 2;
    quietOptions.properties = { "application.id=org.tonewarden.QuietPlayer" };
    auto [quiet, quietProcess] = startPlayer(quietOptions);
    ASSERT_NE(loudProcess, 0u);
    ASSERT_NE(quietProcess, 0u);
    auto filterNodes = [] {
        return GraphInspector().read<std::size_t>([](PipeWireGraph& graph) {
            std::size_t count = 0;
            for (const auto& [id, node] : graph.nodes())
                count += node->name().rfind("app.tonewarden.io.", 0) == 0 ? 1 : 0;
            return count;
        });
    };
    struct Case {
        const char* what;
        float loudGain;
        const char* loudOutput;
        float quietGain;
        const char* quietOutput;
        float expectedA;
        float expectedB;
        std::size_t filters;
    } cases[] = {
        { "both on one output, only the quiet one heard", 0.0f, sinkA, 1.0f, sinkA, toneAmplitude / 2, 0, 1 },
        { "both on one output, only the loud one heard", 0.25f, sinkA, 0.0f, sinkA, toneAmplitude / 4, 0, 1 },
        { "one on each output", 0.5f, sinkA, 1.0f, sinkB, toneAmplitude / 2, toneAmplitude / 2, 2 },
        { "the other way round", 1.0f, sinkB, 0.5f, sinkA, toneAmplitude / 4, toneAmplitude, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TapChain loudChain(*hardware_, { loudProcess }, playerBundleID, c.loudOutput, c.loudGain);
        TapChain quietChain(*hardware_, { quietProcess }, "org.tonewarden.QuietPlayer", c.quietOutput, c.quietGain);
        ASSERT_TRUE(loudChain.live()) << loudChain.failure();
        ASSERT_TRUE(quietChain.live()) << quietChain.failure();
        EXPECT_TRUE(peaksAre(c.expectedA, c.expectedB)) << peaks();
        EXPECT_EQ(filterNodes(), c.filters);
    }
    EXPECT_EQ(filterNodes(), 0u) << "a filter goes with its last tap";
}

TEST_F(PipeWireAudioHardwareTest, AnApplicationTappedAgainSoonAfterItsTapWentIsHeardOnlyThroughTheNewTap)
{
    // The session manager tends to keep the link it just made back to the output when the
    // stream is moved in again at once; without cutting it the player is heard at full level
    // beside the tap's (round after round).
    auto [player, process] = startPlayer();
    ASSERT_NE(process, 0u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            TapChain first(*hardware_, { process }, playerBundleID, sinkA, 0.0f);
            ASSERT_TRUE(first.live()) << first.failure();
        }
        TapChain again(*hardware_, { process }, playerBundleID, sinkA, 0.5f);
        ASSERT_TRUE(again.live()) << again.failure();
        EXPECT_TRUE(peaksAre(toneAmplitude / 2, 0)) << peaks();
    }
}

TEST_F(PipeWireAudioHardwareTest, TheAggregateDeviceIsListedAliveAndRunningWhileTheTapRuns)
{
    auto [player, process] = startPlayer();
    TapChain chain(*hardware_, { process }, playerBundleID, sinkA, 0.5f);
    ASSERT_TRUE(chain.live()) << chain.failure();
    // Its block runs at the time of each cycle of the graph, on the monotonic clock.
    ASSERT_TRUE(pollUntil([&] { return chain.lastCycleTime() != MonotonicTime(); })) << "no cycle time given";
    const auto sinceCycle = std::chrono::steady_clock::now() - chain.lastCycleTime();
    EXPECT_TRUE(sinceCycle > -std::chrono::seconds(1) && sinceCycle < std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(sinceCycle).count() << " ms";
    auto devices = objectList(*hardware_, kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    EXPECT_THAT(devices, testing::Contains(chain.aggregate()));
    std::uint32_t transport = 0;
    std::uint32_t running = 0;
    AudioStreamBasicDescription format;
    EXPECT_EQ(hardware_->getUInt32(chain.aggregate(), globalAddress(kAudioDevicePropertyTransportType), transport), kAudioHardwareNoError);
    EXPECT_EQ(transport, kAudioDeviceTransportTypeAggregate);
    EXPECT_EQ(hardware_->getUInt32(chain.aggregate(), globalAddress(kAudioDevicePropertyDeviceIsRunning), running), kAudioHardwareNoError);
    EXPECT_EQ(running, 1u);
    EXPECT_EQ(objectList(*hardware_, chain.aggregate(), kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput).size(), 1u);
    ASSERT_EQ(hardware_->getStreamFormat(chain.tap(), globalAddress(kAudioTapPropertyFormat), format), kAudioHardwareNoError);
    EXPECT_EQ(format, AudioStreamBasicDescription::float32(48000, 2));
    // The capture sink is the aggregate device, never a device of its own.
    EXPECT_EQ(devices.size(), 3u);

    AudioObjectID aggregate = chain.aggregate();
    chain.release();
    EXPECT_THAT(objectList(*hardware_, kAudioObjectSystemObject, kAudioHardwarePropertyDevices),
        testing::Not(testing::Contains(aggregate)));
    EXPECT_TRUE(GraphInspector().read<bool>([](PipeWireGraph& graph) {
        return std::none_of(graph.nodes().begin(), graph.nodes().end(),
            [](const auto& entry) { return entry.second->name().rfind("app.tonewarden.aggregate.", 0) == 0; });
    })) << "the capture sink and the filter are gone";
}

TEST_F(PipeWireAudioHardwareTest, TearDownGivesTheStreamItsPreviousTarget)
{
    auto [player, process] = startPlayer();
    GraphInspector inspector;
    auto stream = inspector.streamOf(player->pid());
    ASSERT_TRUE(stream);
    auto serialB = inspector.read<uint64_t>([](PipeWireGraph& graph) { return graph.nodeNamed(sinkB, "Audio/Sink")->serial(); });
    PipeWireMetadata::Value chosen { "Spa:Id", std::to_string(serialB) };
    inspector.write([&](PipeWireGraph& graph) { graph.defaultMetadata()->set(stream->first, "target.object", chosen); });
    ASSERT_TRUE(peaksAre(0, toneAmplitude)) << "the user sent the player to B: " << peaks();
    {
        TapChain chain(*hardware_, { process }, playerBundleID, sinkA, 0.5f);
        ASSERT_TRUE(chain.live()) << chain.failure();
        EXPECT_TRUE(peaksAre(toneAmplitude * 0.5f, 0)) << peaks();
    }
    EXPECT_TRUE(peaksAre(0, toneAmplitude)) << "back on B: " << peaks();
    EXPECT_TRUE(pollUntil([&] { return inspector.metadata(stream->first, "target.object") == chosen; }));
    inspector.write([&](PipeWireGraph& graph) { graph.defaultMetadata()->set(stream->first, "target.object", std::nullopt); });
}

TEST_F(PipeWireAudioHardwareTest, StreamsThatAppearLaterAreMovedIn)
{
    // This process is an audio client already (the recorders); its own tone starts after the tap.
    auto own = ownProcess();
    ASSERT_TRUE(own);
    TapChain chain(*hardware_, { *own }, ApplicationIdentity::hostBundleID, sinkA, 0.25f);
    ASSERT_TRUE(chain.live()) << chain.failure();
    auto tone = std::make_unique<TonePlayer>(TonePlayer::Options {});
    // A second process's stream is not the tap's: it plays on A at full level.
    EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << peaks();
    tone.reset();
    ASSERT_TRUE(recordA_->waitForPeak(0, silence)) << peaks();

    // Streams of the tapped process itself: every one that appears is moved in.
    InProcessTone ownTone;
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
}

TEST_F(PipeWireAudioHardwareTest, AnotherApplicationsStreamRoutedIntoTheTapPlaysWhereTheTapPlaysAtItsOwnLevel)
{
    // Both players share a media role, and WirePlumber restores a role's last target on new
    // streams: once another mixer pointed the first one at its capture sink, the second player
    // lands there.
    TonePlayer::Options first;
    first.properties = { "media.role=Music" };
    auto [player, process] = startPlayer(first);
    TapChain chain(*hardware_, { process }, playerBundleID, sinkB, 0.25f);
    ASSERT_TRUE(chain.live()) << chain.failure();
    ASSERT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
    std::optional<std::string> captureSink;
    hardware_->getString(chain.aggregate(), globalAddress(kAudioDevicePropertyDeviceUID), captureSink);
    ASSERT_TRUE(captureSink && GraphInspector().pointStreamAt(player->pid(), *captureSink));

    // Another application, named on its stream only (the tone player's client announces none).
    TonePlayer::Options second;
    second.name = "tw-test-other-player";
    second.frequency = 660;
    second.amplitude = 0.3f;
    second.properties = { "media.role=Music", "application.id=org.tonewarden.OtherPlayer" };
    auto [other, otherProcess] = startPlayer(second);
    std::optional<std::string> otherBundle;
    hardware_->getString(otherProcess, globalAddress(kAudioProcessPropertyBundleID), otherBundle);
    EXPECT_EQ(otherBundle, "org.tonewarden.OtherPlayer");
    std::optional<std::string> role;
    hardware_->getString(otherProcess, globalAddress(kAudioProcessPropertyMediaRole), role);
    EXPECT_EQ(role, "Music") << "the role its stream announces";
    // Both on B, told apart by their tones (whole periods of each in 50 ms).
    ToneRecorder recorder(sinkB);
    auto level = [&](double frequency) { return recorder.latestLevel(frequency, 2400); };
    EXPECT_TRUE(pollUntil([&] { return std::fabs(level(660) - 0.3f) < 0.3f * tolerance; }))
        << "the other player on B at " << level(660);
    EXPECT_NEAR(level(440), toneAmplitude * 0.25f, toneAmplitude * 0.25f * tolerance) << "the tapped one on B";
    EXPECT_TRUE(recordA_->waitForPeak(0, silence)) << peaks();
}

TEST_F(PipeWireAudioHardwareTest, AStreamThatRefusesMovesIsTappedByLinksOfItsOwnAndPlaysOnWhereItWasWhenTheTapGoes)
{
    TonePlayer::Options options;
    options.refusesMoves = true;
    auto [player, process] = startPlayer(options);
    {
        TapChain chain(*hardware_, { process }, playerBundleID, sinkB, 0.25f);
        ASSERT_TRUE(chain.live()) << chain.failure();
        EXPECT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
        EXPECT_TRUE(logged([](const std::string& message) { return message.find("does not allow moves") != std::string::npos; }));
    }
    EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << peaks();
    EXPECT_FALSE(player->waitForExit(std::chrono::milliseconds(0))) << "the player was ended";
}

TEST_F(PipeWireAudioHardwareTest, UnsupportedRequestsFailWithoutSideEffects)
{
    auto [player, process] = startPlayer();
    AudioObjectID tap = 0;
    auto exclusive = TapDescription::stereoMixdownOfProcesses({ process });
    exclusive.isExclusive = true;
    auto unmuted = TapDescription::stereoMixdownOfProcesses({ process });
    unmuted.muteBehavior = TapDescription::MuteBehavior::Unmuted;
    EXPECT_EQ(hardware_->createProcessTap(exclusive, tap), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(hardware_->createProcessTap(unmuted, tap), kAudioHardwareUnsupportedOperationError);

    AudioObjectID device = 0;
    AggregateDescription taken;
    taken.uid = sinkA;
    EXPECT_EQ(hardware_->createAggregateDevice(taken, device), kAudioHardwareIllegalOperationError) << "a UID in use";
    AggregateDescription nameless;
    EXPECT_EQ(hardware_->createAggregateDevice(nameless, device), kAudioHardwareIllegalOperationError);

    AudioDeviceIOProcID proc = 0;
    IOBlock block = [](std::span<const AudioBuffer>, std::span<AudioBuffer>) {};
    EXPECT_EQ(hardware_->createIOProc(a_, IOQueue { "q" }, block, proc), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(hardware_->createIOProc(424242, IOQueue { "q" }, block, proc), kAudioHardwareBadDeviceError);
    EXPECT_EQ(hardware_->destroyAggregateDevice(a_), kAudioHardwareBadDeviceError);
    EXPECT_EQ(hardware_->destroyProcessTap(424242), kAudioHardwareBadObjectError);

    std::uint32_t value = 0;
    EXPECT_EQ(hardware_->getUInt32(424242, globalAddress(kAudioDevicePropertyDeviceIsAlive), value), kAudioHardwareBadObjectError);
    EXPECT_EQ(hardware_->getUInt32(a_, globalAddress(kAudioProcessPropertyPID), value), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(hardware_->getUInt32(a_, globalAddress(kAudioDevicePropertyDeviceUID), value), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(hardware_->setUInt32(a_, globalAddress(kAudioDevicePropertyDeviceIsAlive), 0), kAudioHardwareIllegalOperationError);
    EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << peaks();
}

// A run that is killed leaves its moves behind: the next run gives each stream the targets it had
// before. A stream that refuses moves, carried in over the killed run's links, was linked
// nowhere once they went (the session manager takes it for linked where it played before, and
// does not link it again): the next run links it back there.
TEST_F(PipeWireAudioHardwareTest, TheLeftoversOfACrashedRunAreCleanedUp)
{
    for (bool refuses : { false, true }) {
        SCOPED_TRACE(refuses ? "a stream that refuses moves" : "a stream that moves");
        TonePlayer::Options options;
        options.refusesMoves = refuses;
        auto [player, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        ChildProcess crashing({ TONEWARDEN_CRASHING_TAP, std::to_string(player->pid()), sinkB }, {}, true);
        ASSERT_TRUE(crashing.waitForLine("TAP-READY")) << "the crashing run never built its tap";
        ASSERT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();

        GraphInspector inspector;
        auto stream = inspector.streamOf(player->pid());
        ASSERT_TRUE(stream);
        ASSERT_TRUE(inspector.metadata(stream->first, PipeWireTapPath::markerKey)) << "the crashing run marked the stream";
        // Its capture sink, filter and links die with its connection.
        crashing.kill();
        ASSERT_TRUE(pollUntil([&] {
            return inspector.read<bool>([](PipeWireGraph& graph) {
                return !std::any_of(graph.nodes().begin(), graph.nodes().end(),
                    [](const auto& entry) { return entry.second->name().starts_with(PipeWireTapPath::ownNamePrefix); });
            });
        }));

        log_.clear();
        PipeWireAudioHardware::Options hardwareOptions;
        hardwareOptions.logSink = &log_;
        auto next = PipeWireAudioHardware::create(*identity_, hardwareOptions);
        ASSERT_TRUE(next);
        EXPECT_TRUE(pollUntil([&] {
            return !inspector.metadata(stream->first, PipeWireTapPath::markerKey)
                && !inspector.metadata(stream->first, "target.object");
        }));
        EXPECT_TRUE(log_.contains(refuses
                ? "linked stream \"tw-test-player\", which does not allow moves and an earlier run left linked nowhere, back to \""
                    + std::string(sinkA) + "\""
                : "restored the targets of stream \"tw-test-player\", which an earlier run left moved"))
            << testing::PrintToString(log_.messages());
        EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << peaks();
        EXPECT_FALSE(player->waitForExit(std::chrono::milliseconds(0))) << "the player was ended";
    }
}

TEST_F(PipeWireAudioHardwareTest, AServerThatGoesWhileAHoldIsGivenBackTakesThePathWithIt)
{
    const char* restart = std::getenv("TONEWARDEN_TEST_PIPEWIRE_RESTART");
    if (!restart)
        GTEST_SKIP() << "no restart script for the test server (scripts/test-services.sh makes one)";
    // The server goes, and a new one answers, while a path given back waits for its stream to be
    // relinked: the path must go with everything else made on the lost server, neither looked
    // at nor freed afterwards over the lost graph (AddressSanitizer tells), and the wait ends
    // with it instead of running out.
    using namespace std::chrono_literals;
    PipeWireAudioHardware::Options options;
    options.logSink = &log_;
    options.relinkTimeout = 10s;
    std::chrono::steady_clock::time_point serverBack;
    options.whileHoldsAreGivenBack = [&] {
        recordA_.reset();
        recordB_.reset();
        ChildProcess restarting({ "/bin/bash", restart });
        EXPECT_TRUE(restarting.waitForExit(15s)) << "the test server did not come back";
        // Until the layer has dropped the old graph and reads the new server's.
        EXPECT_TRUE(pollUntil([&] { return hardware_->isConnected() && deviceWithUID(*hardware_, sinkA) != 0; }));
        serverBack = std::chrono::steady_clock::now();
    };
    hardware_ = PipeWireAudioHardware::create(*identity_, options);
    ASSERT_TRUE(hardware_);
    hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, "" } } });
    {
        auto [player, process] = startPlayer();
        ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        hardware_->setApplicationHolds({});
    }
    ASSERT_NE(serverBack, std::chrono::steady_clock::time_point()) << "the hold was not given back";
    EXPECT_LT(std::chrono::steady_clock::now() - serverBack, options.relinkTimeout / 2)
        << "the wait for the relink ran on after the server went";

    // The layer goes on over the new server.
    recordA_ = std::make_unique<MonitorRecorder>(sinkA);
    recordB_ = std::make_unique<MonitorRecorder>(sinkB);
    hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, "" } } });
    auto [again, processAgain] = startPlayer();
    EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
}

} // namespace tw::test
