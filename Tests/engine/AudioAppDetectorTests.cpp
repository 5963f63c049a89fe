// The merge of process objects and running applications into the mixer's list, the helper cut,
// application icons, and the detection stream.
#include "Tonewarden/engine/AudioAppDetector.h"

#include "Platform/simulated/DemoWorld.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Platform/simulated/SimulatedWorkspace.h"
#include "engine/AudioWorldBuilders.h"
#include "engine/StreamRecorder.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::SizeIs;

namespace tw::test {

namespace {
    // A process object to put in the simulated hardware. output and input say whether it runs
    // audio out or in. The defaults let table rows be written as { "id" } or { "id", true }.
    struct Process {
        Process(std::string bundleID, bool output = false, bool input = false, std::string role = {})
            : bundleID(std::move(bundleID))
            , output(output)
            , input(input)
            , role(std::move(role))
        {
        }
        std::string bundleID;
        bool output = false;
        bool input = false;
        std::string role; // media role of its output
    };

    // "bundleID=name" for each listed application, in list order.
    std::vector<std::string> rows(const std::vector<AudioApp>& apps)
    {
        std::vector<std::string> rows;
        for (const auto& app : apps)
            rows.push_back(app.bundleID + "=" + app.name);
        return rows;
    }
}

// Each case builds a fresh world: it launches the running applications and adds each process
// object with PID 100. It then checks the listing rows, the live and microphone identifier sets,
// and that every listed application starts at default mixer settings.
TEST(AudioAppDetector, MergesProcessObjectsWithRunningApplications)
{
    using Strings = std::vector<std::string>;
    using Ids = std::set<std::string>;
    struct Case {
        const char* name;
        // Order matters: when two applications share an identifier, the first one launched names
        // the row.
        std::vector<RunningApplication> running;
        // The role is set as the process's media role. "Event" and "notification", in any case,
        // keep the sound out of both the listing and the live set.
        std::vector<Process> processes;
        // Expected rows in order: live applications first, then by name ignoring case, with ties
        // broken by identifier. In the ordering case, A and b are live so they lead, and a0 comes
        // last although its name sorts first.
        Strings apps;
        // Holds identifiers after the helper cut, so a playing "com.google.Chrome.helper" counts
        // as "com.google.Chrome". A daemon can be here without being listed.
        Ids live;
        // Running input alone puts an identifier here but not in the live set, as the zoom case
        // shows.
        Ids mic;
    } cases[] = {
        { "a known application is listed before it makes a sound",
            { runningApp("com.spotify.client", "Spotify") }, {},
            { "com.spotify.client=Spotify" }, {}, {} },
        { "a running application that is neither known nor holds audio is not listed",
            { runningApp("org.gnome.Nautilus", "Files") }, {}, {}, {}, {} },
        { "a playing helper makes its application a live candidate",
            { runningApp("com.google.Chrome", "Google Chrome") }, { { "com.google.Chrome.helper", true } },
            { "com.google.Chrome=Google Chrome" }, { "com.google.Chrome" }, {} },
        { "the cut ignores case and drops everything after it",
            { runningApp("org.example.Player", "Player") }, { { "org.example.Player.HELPER.GPU", true } },
            { "org.example.Player=Player" }, { "org.example.Player" }, {} },
        { "a helper's own identifier is never a candidate",
            { runningApp("org.example.Player.helper", "Player Helper") }, { { "org.example.Player.helper", true } },
            {}, { "org.example.Player" }, {} },
        { "hidden by the identifier as reported",
            {}, { { "com.apple.audio.Core-Audio-Driver-Service.helper", true, true } }, {}, {}, {} },
        { "hidden by the cut identifier",
            {}, { { "com.apple.CoreSpeech.helper", true, true } }, {}, {}, {} },
        { "Linux's speech service is hidden, playing or not",
            { runningApp("speech-dispatcher", "speech-dispatcher") }, { { "speech-dispatcher", true } }, {}, {}, {} },
        { "the desktop's event-sound player is hidden",
            {}, { { "canberra-gtk-play", true } }, {}, {}, {} },
        { "the program itself is never listed",
            { runningApp("app.tonewarden.host", "Tonewarden") }, { { "app.tonewarden.host", true } }, {}, {}, {} },
        { "a desktop shell's event sounds are kept out",
            { runningApp("org.gnome.Shell", "GNOME Shell") }, { { "org.gnome.Shell", true, false, "Event" } }, {}, {}, {} },
        { "so are notification sounds, whatever the case of the role",
            {}, { { "org.example.notifier", true, false, "notification" } }, {}, {}, {} },
        { "any other role is an application's",
            { runningApp("org.example.Player", "Player") }, { { "org.example.Player", true, false, "Music" } },
            { "org.example.Player=Player" }, { "org.example.Player" }, {} },
        { "a daemon only enters the live and microphone sets",
            {}, { { "org.pipewire.daemon", true, true } }, {}, { "org.pipewire.daemon" }, { "org.pipewire.daemon" } },
        { "two running applications with one identifier: the first names it",
            { runningApp("com.spotify.client", "Spotify"), runningApp("com.spotify.client", "Spotify Beta") }, {},
            { "com.spotify.client=Spotify" }, {}, {} },
        { "an application without a name is listed under its identifier",
            { runningApp("org.example.Quiet") }, { { "org.example.Quiet" } },
            { "org.example.Quiet=org.example.Quiet" }, {}, {} },
        { "an application without an identifier is ignored",
            { runningApp(std::nullopt, "Bare process") }, {}, {}, {}, {} },
        { "a microphone-only application is not live",
            { runningApp("us.zoom.xos", "zoom.us") }, { { "us.zoom.xos", false, true } },
            { "us.zoom.xos=zoom.us" }, {}, { "us.zoom.xos" } },
        { "live first, then by name ignoring case",
            { runningApp("org.example.a0", "a0"), runningApp("org.example.b", "b"), runningApp("org.example.A", "A") },
            { { "org.example.a0" }, { "org.example.b", true }, { "org.example.A", true } },
            { "org.example.A=A", "org.example.b=b", "org.example.a0=a0" }, { "org.example.A", "org.example.b" }, {} },
        { "equal names are ordered by identifier",
            { runningApp("org.zeta.player", "Player"), runningApp("org.alpha.player", "player"),
                runningApp("org.mid.player", "Player") },
            { { "org.zeta.player" }, { "org.alpha.player" }, { "org.mid.player" } },
            { "org.alpha.player=player", "org.mid.player=Player", "org.zeta.player=Player" }, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedAudioHardware hardware;
        SimulatedWorkspace workspace;
        for (const auto& application : c.running)
            workspace.launch(application);
        for (const auto& p : c.processes) {
            // Every process gets the same PID; the snapshots are compared only against the
            // monitor's own poll.
            auto description = process(p.bundleID, 100, p.output, p.input);
            description.mediaRole = p.role;
            hardware.addProcess(description);
        }
        AudioAppDetector detector(hardware, workspace);

        auto result = detector.detect();
        EXPECT_THAT(rows(result.apps), ElementsAreArray(c.apps));
        EXPECT_EQ(result.liveBundleIDs, c.live);
        EXPECT_EQ(result.micBundleIDs, c.mic);
        // The result must carry the monitor's unfiltered poll, helpers and hidden processes
        // included, next to the filtered listing.
        EXPECT_EQ(result.snapshots, detector.processMonitor().snapshot());
        for (const auto& app : result.apps) {
            // A newly detected application starts at unity gain, unmuted, and on no routed device.
            EXPECT_EQ(app.gain, 1.0f);
            EXPECT_FALSE(app.muted);
            EXPECT_EQ(app.routedDeviceUID, std::nullopt);
        }
    }
}

// Candidates reach the sort in bundle-ID order, so only input in another order shows the tie
// rule at work.
TEST(AudioAppDetector, RowsWithEqualNamesAreOrderedByBundleIDWhateverOrderTheyArriveIn)
{
    // "Radio" and "radio", and the three "player" spellings, tie when case is ignored, so only the
    // identifier can order them. The zeta entries come first here to show the tie rule reorders
    // them.
    std::vector<AudioApp> apps { AudioApp("org.zeta.player", "Player", 1, false), AudioApp("org.mid.player", "player", 1, false),
        AudioApp("org.alpha.player", "PLAYER", 1, false), AudioApp("org.zeta.radio", "Radio", 1, false),
        AudioApp("org.beta.radio", "radio", 1, false) };
    // Both radios are live, so they lead, beta before zeta. The three players follow as alpha,
    // mid, zeta.
    AudioAppDetector::sortForListing(apps, { "org.zeta.radio", "org.beta.radio" });
    EXPECT_THAT(rows(apps), ElementsAre("org.beta.radio=radio", "org.zeta.radio=Radio", "org.alpha.player=PLAYER",
                                "org.mid.player=player", "org.zeta.player=Player"));
}

TEST(AudioAppDetector, AnEmptyPollListsTheRunningKnownApplicationsByName)
{
    SimulatedAudioHardware hardware;
    SimulatedWorkspace workspace;
    workspace.launch(runningApp("us.zoom.xos", "zoom.us"));
    workspace.launch(runningApp("com.apple.Music", "Music"));
    workspace.launch(runningApp("org.gnome.Nautilus", "Files"));
    AudioAppDetector detector(hardware, workspace);
    // merge takes a poll directly; an empty one means no process objects at all.
    auto result = detector.merge({});
    // Only known applications are listed without sound, so Files is left out. Music sorts before
    // zoom.us by name.
    EXPECT_THAT(rows(result.apps), ElementsAre("com.apple.Music=Music", "us.zoom.xos=zoom.us"));
    EXPECT_THAT(result.liveBundleIDs, IsEmpty());
    EXPECT_THAT(result.micBundleIDs, IsEmpty());
    EXPECT_THAT(result.snapshots, IsEmpty());
}

TEST(AudioAppDetector, TheDemoWorldListsItsThreeApplications)
{
    SimulatedAudioHardware hardware;
    SimulatedWorkspace workspace;
    DemoWorld::install(hardware, workspace);
    auto result = AudioAppDetector(hardware, workspace).detect();
    EXPECT_THAT(rows(result.apps),
        ElementsAre("com.google.Chrome=Google Chrome", "com.spotify.client=Spotify", "us.zoom.xos=Zoom"));
    EXPECT_THAT(result.liveBundleIDs, ElementsAre("com.google.Chrome", "com.spotify.client"));
    EXPECT_THAT(result.micBundleIDs, IsEmpty()) << "the listening daemon is hidden and the call has not begun";
    // The poll holds six objects against three rows: the snapshots are not filtered down to the
    // listing.
    EXPECT_THAT(result.snapshots, SizeIs(6));
}

TEST(AudioAppDetector, CutsAProcessIdentifierBeforeItsFirstHelperPart)
{
    // The cut ignores case, starts at the first ".helper" and drops everything after it. "helper"
    // with no leading dot is no helper part. ".helper" alone cuts to an empty identifier.
    const std::pair<const char*, const char*> cases[] = {
        { "com.google.Chrome.helper", "com.google.Chrome" },
        { "com.google.Chrome.helper.Renderer", "com.google.Chrome" },
        { "com.example.App.Helper", "com.example.App" },
        { "com.example.App.HeLpEr.helper", "com.example.App" },
        { "com.spotify.client", "com.spotify.client" },
        { "helper.without.leading.dot", "helper.without.leading.dot" },
        { ".helper", "" },
        { "", "" },
    };
    for (auto [process, application] : cases)
        EXPECT_EQ(AudioAppDetector::applicationBundleID(process), application) << process;
}

// Only the first running application with an exactly matching identifier is consulted.
TEST(AudioAppDetector, TheIconIsThatOfTheFirstRunningApplicationWithTheIdentifier)
{
    SimulatedWorkspace workspace;
    auto withIcon = [](std::string bundleID, std::optional<IconRef> icon) {
        auto application = runningApp(std::move(bundleID), "App");
        application.icon = std::move(icon);
        return application;
    };
    workspace.launch(withIcon("com.spotify.client", IconRef { "spotify-client", "" }));
    workspace.launch(withIcon("com.spotify.client", IconRef { "spotify-other", "" }));
    workspace.launch(withIcon("org.example.Plain", std::nullopt));
    workspace.launch(withIcon("org.example.Plain", IconRef { "plain", "" }));
    workspace.launch(withIcon("org.example.Blank", IconRef {}));
    EXPECT_EQ(AudioAppDetector::icon(workspace, "com.spotify.client"), (IconRef { "spotify-client", "" }));
    // The first "org.example.Plain" has no icon, so the later one's icon is never used.
    EXPECT_EQ(AudioAppDetector::icon(workspace, "org.example.Plain"), std::nullopt) << "no look past the first";
    // An IconRef with nothing in it counts as no icon.
    EXPECT_EQ(AudioAppDetector::icon(workspace, "org.example.Blank"), std::nullopt);
    // "com.spotify" is only a prefix of a running identifier, so nothing matches.
    EXPECT_EQ(AudioAppDetector::icon(workspace, "com.spotify"), std::nullopt);
}

TEST(AudioAppDetector, StreamsOneResultPerProcessPoll)
{
    SimulatedAudioHardware hardware;
    SimulatedWorkspace workspace;
    workspace.launch(runningApp("com.spotify.client", "Spotify"));
    // The process starts with neither output nor input running, so the first result has no live
    // identifiers.
    AudioObjectID music = hardware.addProcess(process("com.spotify.client", 410));
    AudioAppDetector detector(hardware, workspace);

    StreamRecorder<AudioAppDetector::DetectionResult> recorder;
    // Starting the stream delivers a result at once, before any time passes on the scheduler.
    auto stream = recorder.start(detector, &AudioAppDetector::runningAudioApps);
    ASSERT_THAT(recorder.delivered, SizeIs(1));
    EXPECT_THAT(recorder.delivered[0].liveBundleIDs, IsEmpty());

    hardware.setProcessRunning(music, true, false);
    // At 149 ms nothing new has come; the next result is due at exactly 150 ms.
    recorder.scheduler.advance(149ms);
    EXPECT_THAT(recorder.delivered, SizeIs(1));
    recorder.scheduler.advance(1ms);
    ASSERT_THAT(recorder.delivered, SizeIs(2));
    EXPECT_THAT(recorder.delivered[1].liveBundleIDs, ElementsAre("com.spotify.client"));
    EXPECT_THAT(recorder.delivered[1].snapshots,
        ElementsAre(CoreAudioProcessMonitor::Snapshot { "com.spotify.client", 410, music, true, false }));

    // Dropping the stream handle ends it, so a further second brings no result.
    stream.reset();
    recorder.scheduler.advance(1s);
    EXPECT_THAT(recorder.delivered, SizeIs(2));
}

} // namespace tw::test
