// What the rest of the desktop sees of the paths while applications have levels of their own:
// the sinks PulseAudio clients list (sound settings, device pickers, other mixers), the default
// output, and the session manager's saved state.
#include "PipeWireWorldTest.h"

#include "Platform/linux/PipeWireTapPath.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace tw::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* pulsePlayerName = "Pulse-Player";
constexpr const char* unsavedBundleID = "org.tonewarden.Unsaved";

// The lines of what `pactl list <what>` prints, without their indentation.
std::vector<std::string> pactlList(const std::string& what)
{
    std::vector<std::string> texts;
    std::istringstream lines(run("pactl list " + what + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        texts.push_back(line.substr(std::min(line.find_first_not_of(" \t"), line.size())));
    return texts;
}

// The sinks PulseAudio clients list that are this program's: name and description.
std::vector<std::pair<std::string, std::string>> listedCaptureSinks()
{
    std::vector<std::pair<std::string, std::string>> sinks;
    for (const std::string& text : pactlList("sinks")) {
        if (text.starts_with("Name: "))
            sinks.emplace_back(text.substr(6), "");
        else if (text.starts_with("Description: ") && !sinks.empty())
            sinks.back().second = text.substr(13);
    }
    std::erase_if(sinks, [](const auto& sink) { return !PipeWireTapPath::isOwnName(sink.first); });
    return sinks;
}

std::string describe(const std::vector<std::pair<std::string, std::string>>& sinks)
{
    std::string text;
    for (const auto& [name, description] : sinks)
        text += name + " \"" + description + "\"; ";
    return text.empty() ? "none" : text;
}

std::string defaultSink()
{
    auto name = run("pactl get-default-sink 2>/dev/null");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

// The playing stream of an application (by application.id) as other mixers list it: its
// PulseAudio index and its node; absent while there is none.
struct SinkInput {
    int index = 0;
    std::string node;
};
std::optional<SinkInput> sinkInputOf(const std::string& applicationID)
{
    std::optional<SinkInput> input;
    bool found = false;
    for (const std::string& text : pactlList("sink-inputs")) {
        if (text.starts_with("Sink Input #")) {
            if (found)
                break;
            input = SinkInput { std::atoi(text.c_str() + 12), "" };
        } else if (input && text == "application.id = \"" + applicationID + "\"") {
            found = true;
        } else if (input && text.starts_with("object.id = \"")) {
            input->node = text.substr(13, text.size() - 14);
        }
    }
    return found ? input : std::nullopt;
}

// A property of a sink (its object.serial, object.id) as pactl lists it, by name.
std::string sinkProperty(const std::string& name, const std::string& key)
{
    bool inside = false;
    const std::string prefix = key + " = \"";
    for (const std::string& text : pactlList("sinks")) {
        if (text.starts_with("Name: "))
            inside = text.substr(6) == name;
        else if (inside && text.starts_with(prefix))
            return text.substr(prefix.size(), text.size() - prefix.size() - 1);
    }
    return {};
}

// Sends an application's stream to a sink as another mixer does, over the PulseAudio protocol:
// pipewire-pulse writes the sink's node ID and serial as the stream's target.node and
// target.object. It acknowledges a move before that write reaches the server, and loses it now
// and then when the client leaves at once, as pactl does (2 to 3 moves in 20 on an idle machine;
// on a busy one, five in a row of one stream; a mixer that stays connected never loses it): after
// two moves lost, the write pipewire-pulse would have made is made here. Done once the server has
// it, or once `arrived` holds where the target written is not kept. pipewire-pulse learns of new
// sinks and streams from the server as any client does, later than Tonewarden may: both are
// waited for. A failure says which step failed.
testing::AssertionResult moveSinkInput(const std::string& applicationID, const std::string& sink, const std::function<bool()>& arrived = {})
{
    std::string serial, node;
    if (!pollUntil([&] { return !(serial = sinkProperty(sink, "object.serial")).empty() && !(node = sinkProperty(sink, "object.id")).empty(); }))
        return testing::AssertionFailure() << "pactl lists no sink " << sink;
    constexpr int pactlAttempts = 2;
    std::string tried;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::optional<SinkInput> input;
        if (!pollUntil([&] { return (input = sinkInputOf(applicationID)).has_value(); }))
            return testing::AssertionFailure() << "pactl lists no stream of " << applicationID << tried;
        const bool byPactl = attempt < pactlAttempts;
        const std::string how = byPactl ? "pactl moved" : "wrote the move of";
        const std::string command = byPactl
            ? "pactl move-sink-input " + std::to_string(input->index) + " " + sink
            : "pw-metadata -n default " + input->node + " target.node " + node + " Spa:Id >/dev/null && pw-metadata -n default "
                + input->node + " target.object " + serial + " Spa:Id >/dev/null";
        if (std::system(command.c_str()) != 0) {
            tried += "; could not run: " + command;
            std::this_thread::sleep_for(100ms);
            continue;
        }
        const std::string written = "id:" + input->node + " key:'target.object' value:'" + serial + "'";
        std::string metadata;
        auto wasWritten = [&] {
            metadata = run("pw-metadata -n default " + input->node + " 2>/dev/null");
            return metadata.find(written) != std::string::npos;
        };
        if (pollUntil(arrived ? arrived : wasWritten, 1s))
            return testing::AssertionSuccess();
        tried += "; " + how + " sink input #" + std::to_string(input->index) + " (node " + input->node + ") but "
            + (arrived ? std::string("it did not arrive") : "the server's metadata held: " + metadata);
    }
    return testing::AssertionFailure() << "the move to " << sink << " (serial " << serial << ") never took" << tried;
}

// The session manager's saved state of streams (restore-stream), when it is private to the test
// server; empty otherwise.
std::string restoreStreamState()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    return stateHome ? std::string(stateHome) + "/wireplumber/restore-stream" : std::string();
}

std::string stateText()
{
    std::ifstream file(restoreStreamState());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Sets a sink's volume (B's) and waits until the session manager wrote it to its state: it writes
// a second after the last change, so everything told before is written then too.
bool stateWrittenWith(const char* volume, const char* written, const std::string& sink = sinkB)
{
    if (std::system(("pactl set-sink-volume " + sink + " " + volume).c_str()) != 0)
        return false;
    return pollUntil([&] { return stateText().find(sink + ":channelVolumes=" + written) != std::string::npos; }, 5s);
}

// Whether the session manager wrote everything it was told before; the sink (B) is back at full volume.
bool stateSettled(const std::string& sink = sinkB)
{
    return stateWrittenWith("99%", "0.97", sink) && stateWrittenWith("100%", "1.0;1.0;", sink);
}

// The output the session manager keeps for an application's streams ("" for none), as written.
std::string savedOutput(const std::string& application)
{
    std::istringstream lines(stateText());
    const std::string key = "Output/Audio:application.id:" + application + ":target=";
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key))
            return line.substr(key.size());
    return {};
}

// Removes the outputs A and B, as unplugging them does.
bool removeOutputs(GraphInspector& inspector)
{
    for (const char* sink : { sinkA, sinkB }) {
        auto id = inspector.read<uint32_t>([&](PipeWireGraph& graph) {
            const auto* node = graph.nodeNamed(sink, "Audio/Sink");
            return node ? node->id() : 0;
        });
        if (id == 0)
            return false;
        inspector.write([&](PipeWireGraph& graph) { graph.destroyObject(id); });
    }
    return true;
}

// Makes the outputs A and B again (or those of `sinks`), as scripts/test-services.sh makes them (B first).
bool makeOutputs(const std::vector<const char*>& sinks = { sinkB, sinkA })
{
    for (const char* sink : sinks) {
        std::string command = std::string("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=") + sink
            + " node.description=" + sink
            + " media.class=Audio/Sink object.linger=true audio.position=[ FL FR ] monitor.channel-volumes=true }' >/dev/null";
        if (std::system(command.c_str()) != 0)
            return false;
    }
    return true;
}

class PipeWireDesktopTest : public PipeWireWorldTest {
protected:
    // A player of the application `bundleID`, natively or through the PulseAudio protocol.
    static TonePlayer::Options player(bool pulse, const std::string& bundleID)
    {
        TonePlayer::Options options;
        options.pulse = pulse;
        if (pulse)
            options.name = pulsePlayerName;
        if (!bundleID.empty())
            options.properties = { "application.id=" + bundleID };
        return options;
    }

    void restartHardware(std::chrono::milliseconds grace)
    {
        hardware_.reset();
        PipeWireAudioHardware::Options options;
        options.logSink = &log_;
        options.grace = grace;
        hardware_ = PipeWireAudioHardware::create(*identity_, options);
        ASSERT_TRUE(hardware_);
    }
};

TEST_F(PipeWireDesktopTest, ACaptureSinkIsListedOnlyWhileItsApplicationIsOnTheServerAndNamedForPeople)
{
    restartHardware(300ms);
    // Saved levels, a mute and a route of applications that are not running.
    hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, "" } }, { pulseBundleID, { 0.25f, "" } },
        { "org.example.NotRunning", { 0.5f, sinkB } }, { "org.example.Muted", { 0.0f, "" } } });
    EXPECT_TRUE(listedCaptureSinks().empty()) << describe(listedCaptureSinks());

    struct Case {
        bool pulse;
        const char* description;
    } cases[] = {
        { false, "Test Tone Player (through Tonewarden)" },
        { true, "Pulse-Player (through Tonewarden)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulse ? "PulseAudio protocol" : "native");
        {
            auto [playing, process] = startPlayer(player(c.pulse, c.pulse ? pulseBundleID : ""));
            ASSERT_NE(process, 0u);
            EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
            auto listed = listedCaptureSinks();
            ASSERT_EQ(listed.size(), 1u) << describe(listed);
            EXPECT_EQ(listed.front().second, c.description);
        }
        // Gone a grace after the application left.
        EXPECT_TRUE(pollUntil([] { return listedCaptureSinks().empty(); })) << describe(listedCaptureSinks());
    }
}

TEST_F(PipeWireDesktopTest, ACaptureSinkChosenAsTheDefaultOutputIsPutBackAndEveryoneKeepsTheirLevel)
{
    // The held application plays on one protocol and the one without saved settings on the
    // other, both ways round.
    for (bool pulse : { false, true }) {
        SCOPED_TRACE(pulse ? "held through the PulseAudio protocol" : "held natively");
        hardware_->setApplicationHolds({ { bundleOf(pulse), { 0.25f, sinkB } } });
        auto [held, process] = startPlayer(player(pulse, pulse ? pulseBundleID : ""));
        ASSERT_NE(process, 0u);
        ASSERT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
        auto listed = listedCaptureSinks();
        ASSERT_EQ(listed.size(), 1u) << describe(listed);
        // One without saved settings plays on the default output meanwhile, and follows it.
        auto [playing, playingProcess] = startPlayer(player(!pulse, unsavedBundleID));
        ASSERT_NE(playingProcess, 0u);
        ASSERT_TRUE(peaksAre(toneAmplitude, toneAmplitude * 0.25f)) << peaks();

        // As a user does it in the desktop's sound settings or another mixer. The choice is seen
        // on the server (the configured default, or the default the session manager made of it)
        // before anything is expected of its undoing.
        // (The watcher only tells that the choice arrived: a client that never writes may miss
        // later changes of the metadata, so what is undone is read afresh from the server.)
        GraphInspector inspector;
        std::atomic<bool> named { false };
        inspector.watch([&](PipeWireGraph& graph) {
            const auto* metadata = graph.defaultMetadata();
            for (const char* key : { "default.configured.audio.sink", "default.audio.sink" }) {
                auto value = metadata ? metadata->find(0, key) : std::nullopt;
                auto name = value ? PipeWireMetadata::nameInJSON(value->value) : std::nullopt;
                named = named || (name && PipeWireTapPath::isOwnName(*name));
            }
        });
        ASSERT_EQ(std::system(("pactl set-default-sink " + listed.front().first).c_str()), 0);
        ASSERT_TRUE(pollUntil([&] { return named.load(); }, 2s)) << "the capture sink never reached the server as the default";
        const auto chosen = std::chrono::steady_clock::now();
        auto configured = [] { return run("pw-metadata -n default 0 default.configured.audio.sink 2>/dev/null"); };
        EXPECT_TRUE(pollUntil(
            [&] { return configured().find(PipeWireTapPath::ownNamePrefix) == std::string::npos && defaultSink() == sinkA; }, 1s))
            << "the default output is " << defaultSink() << "; configured: " << configured();
        inspector.watch(nullptr);
        std::printf("the real default output was back %lld ms after the capture sink was the default on the server\n",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen).count()));
        EXPECT_TRUE(logged([](const std::string& message) {
            return message.find("was chosen as the default output; put back \"tonewarden-test-a\"") != std::string::npos;
        }));

        EXPECT_TRUE(peaksAre(toneAmplitude, toneAmplitude * 0.25f)) << "the one playing: " << peaks();
        playing.reset();
        auto [unsaved, unsavedProcess] = startPlayer(player(!pulse, "org.tonewarden.UnsavedLater"));
        ASSERT_NE(unsavedProcess, 0u);
        EXPECT_TRUE(peaksAre(toneAmplitude, toneAmplitude * 0.25f)) << "one started after: " << peaks();
        hardware_->setApplicationHolds({});
    }
}

// Another application's stream that lands in a capture sink, however it got there, plays where
// that sink's application plays, at its own level (full, or its own saved level when it has one);
// the sink's application plays on at its level meanwhile. The two play tones of their own, told apart in 5 ms windows of the recording.
TEST_F(PipeWireDesktopTest, AnotherApplicationsStreamThatLandsInACaptureSinkPlaysWhereThatApplicationPlaysAtItsOwnLevel)
{
    constexpr double heldFrequency = 400; // Hz: whole periods in a window, as 600 Hz
    constexpr double otherFrequency = 600;
    constexpr std::size_t window = 240; // 5 ms
    constexpr float heldLevel = toneAmplitude * 0.25f;
    enum class Way { pickedByName, refusingMoves, refusingMovesWithALevel, refusingMovesWithALevelBefore, movedInAnotherMixer, restored };
    const struct {
        Way way;
        const char* name;
    } ways[] = {
        { Way::pickedByName, "picked by name in its own settings (its own target.object)" },
        { Way::refusingMoves, "picked by name by a player that refuses moves (node.dont-reconnect)" },
        { Way::refusingMovesWithALevel, "picked by name by a player that refuses moves, whose application is then given a level" },
        { Way::refusingMovesWithALevelBefore, "picked by name by a player that refuses moves, whose application has a level" },
        { Way::movedInAnotherMixer, "moved there in another mixer (a metadata target)" },
        { Way::restored, "restored there by the session manager (a media role it shares)" },
    };
    static int run = 0; // names of their own also when the test is repeated
    std::vector<std::string> others;
    for (const auto& way : ways) {
        for (bool pulse : { false, true }) {
            SCOPED_TRACE(std::string(way.name) + (pulse ? ", PulseAudio protocol" : ", native"));
            // Names of their own, so that nothing the session manager keeps from another case applies.
            const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(run++);
            const std::string role = "TonewardenTest" + suffix;
            auto heldOptions = player(false, "");
            heldOptions.frequency = float(heldFrequency);
            if (way.way == Way::restored)
                heldOptions.properties.push_back("media.role=" + role);
            // For the session manager to keep the capture sink as the role's output, another
            // mixer points the held one at it while it plays there (what Tonewarden writes itself
            // leaves the session manager's memory as it was).
            const std::string other = "org.tonewarden.Other" + suffix;
            if (way.way == Way::refusingMovesWithALevelBefore)
                hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, sinkB } }, { other, { 0.5f, sinkB } } });
            else if (way.way != Way::restored)
                hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, sinkB } } });
            auto [held, process] = startPlayer(heldOptions);
            ASSERT_NE(process, 0u);
            if (way.way == Way::restored) {
                ASSERT_TRUE(recordA_->waitForPeak(toneAmplitude * (1 - tolerance), toneAmplitude * (1 + tolerance))) << peaks();
                hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, sinkB } } });
            }
            ASSERT_TRUE(peaksAre(0, heldLevel)) << peaks();
            auto listed = listedCaptureSinks();
            ASSERT_EQ(listed.size(), 1u) << describe(listed);
            const std::string captureSink = listed.front().first;
            if (way.way == Way::restored) {
                ASSERT_TRUE(GraphInspector().pointStreamAt(held->pid(), captureSink));
            }

            others.push_back(other);
            // Its own application's path links it in (it cannot be moved), others send it out.
            const bool linkedIn = way.way == Way::refusingMovesWithALevel || way.way == Way::refusingMovesWithALevelBefore;
            const bool refuses = way.way == Way::refusingMoves || linkedIn;
            const float otherLevel = toneAmplitude * (linkedIn ? 0.5f : 1.0f);
            auto otherOptions = player(pulse, other);
            otherOptions.frequency = float(otherFrequency);
            if (way.way == Way::pickedByName || refuses)
                otherOptions.target = captureSink;
            otherOptions.refusesMoves = refuses;
            if (way.way == Way::restored)
                otherOptions.properties.push_back("media.role=" + role);
            std::unique_ptr<TonePlayer> otherPlayer;
            if (way.way == Way::movedInAnotherMixer) {
                otherPlayer = std::make_unique<TonePlayer>(otherOptions);
                ASSERT_TRUE(recordA_->waitForPeak(toneAmplitude * (1 - tolerance), toneAmplitude * (1 + tolerance))) << peaks();
            }
            // It plays at full where the held one plays (the row above) until its application is
            // given a level of its own, when its own path claims it where it is.
            if (way.way == Way::refusingMovesWithALevel) {
                otherPlayer = std::make_unique<TonePlayer>(otherOptions);
                ASSERT_TRUE(pollUntil([&] { return logged([](const std::string& message) { return message.starts_with("sent stream"); }); }));
            }
            log_.clear();
            ToneRecorder recorder(sinkB);
            ASSERT_TRUE(pollUntil([&] { return recorder.size() > 4800; }));
            if (way.way == Way::refusingMovesWithALevel) {
                ASSERT_TRUE(pollUntil([&] {
                    return std::fabs(recorder.latestLevel(otherFrequency, window) - toneAmplitude) < toneAmplitude * tolerance;
                }));
            }
            const auto landed = std::chrono::steady_clock::now();
            auto sentOut = [&] {
                return logged([&](const std::string& message) {
                    return linkedIn
                        ? (message.starts_with("linked stream") || message.starts_with("moved stream"))
                            && message.find(" into " + captureSink) == std::string::npos
                        : message.starts_with("sent stream") && message.ends_with("to \"tonewarden-test-b\"");
                });
            };
            if (way.way == Way::movedInAnotherMixer)
                ASSERT_TRUE(moveSinkInput(other, captureSink, sentOut));
            else if (way.way == Way::refusingMovesWithALevel)
                hardware_->setApplicationHolds({ { playerBundleID, { 0.25f, sinkB } }, { other, { 0.5f, sinkB } } });
            else
                otherPlayer = std::make_unique<TonePlayer>(otherOptions);
            const std::size_t from = recorder.size();
            // At its own level where the held one plays, within a second.
            auto otherHeard = [&] { return recorder.latestLevel(otherFrequency, window); };
            EXPECT_TRUE(pollUntil([&] { return std::fabs(otherHeard() - otherLevel) < otherLevel * tolerance; }, 1s))
                << "its level on B is " << otherHeard() << "; " << testing::PrintToString(log_.messages());
            const auto took = std::chrono::steady_clock::now() - landed;
            std::printf("%s, %s: at its own level where the held one plays %lld ms after it landed\n", way.name,
                pulse ? "PulseAudio protocol" : "native",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            ASSERT_TRUE(pollUntil([&] { return recorder.size() > from + 24000; }));

            // From a little before it landed: the held one never lost more than 10 ms, and the
            // other was never heard between silence and its own level for a graph cycle (as it
            // would be at the held one's level).
            auto samples = recorder.samples();
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(from - 2400));
            auto heldLevels = ToneRecorder::levels(samples, heldFrequency, window);
            auto otherLevels = ToneRecorder::levels(samples, otherFrequency, window);
            // One that refuses moves may be heard otherwise for a moment until it is at its level
            // (two windows in a row: one of the change can be near it), but never not at all once
            // it plays: in the held one's capture sink as well while the session manager's link
            // there is not yet established (cut before, it would be taken for a failure, and the
            // stream destroyed), at full where the held one plays while its own application's path
            // links it in.
            // On a loaded machine the server now and then loses the output a graph cycle when
            // links change in its graph, up to about 40 ms at the quantum the PulseAudio protocol
            // asks for: a link into the held one's capture sink made or cut, a path made. It does
            // so without this program too: a player in a null sink linked to the output, another
            // linked into that sink and out again, lost a cycle 1 in 180 times on two cores, and
            // 3 in 120 with a pass-through filter of another process between sink and output (as
            // here, 3 in 80). None in 30 unloaded. Allowed: one graph cycle, at the quantum the
            // output ran at as recorded, where a PulseAudio player joins (it changes the quantum)
            // and in the rows that change the most (a path made for the other's application).
            // Longer is a fault.
            const std::size_t oneCycle = (recorder.cycleFrames() + window - 1) / window; // windows
            const std::size_t longestGap = pulse || linkedIn ? oneCycle : std::min<std::size_t>(oneCycle, 2);
            // Never above its own level from the moment it landed: heard in the capture sink and
            // where it is carried at once (the session manager's link there may not be cut for a
            // moment when it refuses moves), it would be. (A tone that starts mid-window spills a
            // little into one window. One whose application is then given a level played at
            // full until then: that row is checked below, from its level on.)
            auto heardAbove = [&] { return ToneRecorder::longestRun(otherLevels, [&](float level) { return level > otherLevel * 1.1f; }); };
            if (way.way != Way::refusingMovesWithALevel) {
                EXPECT_LE(heardAbove(), 1u) << "the other one was heard above its level: " << ToneRecorder::levelsText(otherLevels);
            }

            if (refuses) {
                const std::vector<float> sounding(std::find_if(otherLevels.begin(), otherLevels.end(),
                                                      [&](float level) { return level >= 0.1f * otherLevel; }),
                    otherLevels.end());
                EXPECT_LE(ToneRecorder::longestRun(sounding, [&](float level) { return level < 0.1f * otherLevel; }), longestGap)
                    << "the other one fell silent on its way to its level: " << ToneRecorder::levelsText(otherLevels) << "; "
                    << testing::PrintToString(log_.messages());
                auto atLevel = [&](float level) { return std::fabs(level - otherLevel) < otherLevel * tolerance; };
                otherLevels.erase(otherLevels.begin(), std::adjacent_find(otherLevels.begin(), otherLevels.end(),
                    [&](float first, float second) { return atLevel(first) && atLevel(second); }));
            }
            EXPECT_LE(ToneRecorder::longestRun(heldLevels, [&](float level) { return level < heldLevel / 2; }), longestGap)
                << "the held one fell silent for a while: " << ToneRecorder::levelsText(heldLevels);
            // (A tone that starts mid-window spills a little into one window at any frequency.)
            EXPECT_LE(ToneRecorder::longestRun(heldLevels, [&](float level) { return level > heldLevel * 1.1f; }), 1u)
                << "the held one was heard above its level";
            // Where the session manager links it into the capture sink, the path cuts that link
            // as soon as it sees it; on a loaded machine (two cores, the rest of the suite
            // running) that is now and then one graph cycle late (4 in 60 on two cores, none
            // unloaded). More than a cycle is a fault.
            EXPECT_LE(ToneRecorder::longestRun(otherLevels, [&](float level) { return level > 0.1f * otherLevel && level < 0.8f * otherLevel; }), oneCycle)
                << "the other one was heard at another level: " << ToneRecorder::levelsText(otherLevels);
            EXPECT_LE(heardAbove(), 1u) << "the other one was heard above its level: " << ToneRecorder::levelsText(otherLevels);
            EXPECT_TRUE(sentOut()) << "no log line says where it went: " << testing::PrintToString(log_.messages());
            otherPlayer.reset();
            hardware_->setApplicationHolds({});
        }
    }
    // Sent out, each keeps what the session manager kept for it: its next stream plays where it
    // played before, not on the output it was sent to.
    if (!restoreStreamState().empty()) {
        ASSERT_TRUE(stateSettled());
        for (const auto& other : others)
            EXPECT_NE(savedOutput(other), sinkB) << other;
    }
}

TEST_F(PipeWireDesktopTest, APlayerThatRefusesMovesPlaysOnAtItsLevelAndOutlivesEveryWayItsPathLetsGo)
{
    constexpr double heldFrequency = 400; // Hz: whole periods in a window, as 600 Hz
    constexpr double refusingFrequency = 600;
    constexpr std::size_t window = 240; // 5 ms
    enum class End { levelBackToFull, quit };
    static int run = 0;
    for (End end : { End::levelBackToFull, End::quit }) {
        for (bool pulse : { false, true }) {
            SCOPED_TRACE(std::string(end == End::quit ? "Tonewarden quits" : "its level goes back to full")
                + (pulse ? ", PulseAudio protocol (PA_STREAM_DONT_MOVE)" : ", native (node.dont-reconnect)"));
            // An application of its own, so that nothing the session manager keeps from another case applies.
            const std::string application = "org.tonewarden.Refusing" + std::to_string(::getpid()) + "-" + std::to_string(run++);
            hardware_->setApplicationHolds({ { application, { 0.25f, "" } } });
            // One stream of it plays through its path; then its second player, which refuses moves.
            auto heldOptions = player(pulse, application);
            heldOptions.frequency = float(heldFrequency);
            auto [held, process] = startPlayer(heldOptions);
            ASSERT_NE(process, 0u);
            ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
            ToneRecorder recorder(sinkA);
            auto refusingOptions = player(pulse, application);
            refusingOptions.frequency = float(refusingFrequency);
            refusingOptions.refusesMoves = true;
            TonePlayer refusing(refusingOptions);
            auto heard = [&] { return recorder.latestLevel(refusingFrequency, window); };
            auto near = [](float level, float expected) { return std::fabs(level - expected) < expected * tolerance; };
            EXPECT_TRUE(pollUntil([&] { return near(heard(), toneAmplitude * 0.25f); }, 2s))
                << "it plays at " << heard() << "; " << testing::PrintToString(log_.messages());
            ASSERT_TRUE(pollUntil([&] { return recorder.size() > 48000; }));

            const std::size_t from = recorder.size();
            if (end == End::quit)
                hardware_.reset();
            else
                hardware_->setApplicationHolds({});
            // It plays on at full where it played, and is not ended.
            EXPECT_TRUE(pollUntil([&] { return near(heard(), toneAmplitude); }, 2s)) << "it plays at " << heard();
            ASSERT_TRUE(pollUntil([&] { return recorder.size() > from + 48000; }));
            EXPECT_FALSE(refusing.waitForExit(0ms)) << "the player was ended; " << testing::PrintToString(log_.messages());
            // With no gap over one graph cycle on the way.
            auto samples = recorder.samples();
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(from - 2400));
            auto levels = ToneRecorder::levels(samples, refusingFrequency, window);
            EXPECT_LE(ToneRecorder::longestRun(levels, [](float level) { return level < toneAmplitude * 0.25f / 2; }),
                (recorder.cycleFrames() + window - 1) / window)
                << ToneRecorder::levelsText(levels);
            if (!hardware_)
                restartHardware(60000ms);
            hardware_->setApplicationHolds({});
        }
    }
}

TEST_F(PipeWireDesktopTest, AnApplicationTakenOverWithNoOutputOfItsOwnKeepsNoneWhateverEndsFirst)
{
    if (restoreStreamState().empty())
        GTEST_SKIP() << "the session manager's state is not private to the test server";
    static int run = 0;
    for (bool applicationFirst : { true, false }) {
        for (bool pulse : { false, true }) {
            SCOPED_TRACE(std::string(applicationFirst ? "the application ends first" : "Tonewarden quits first")
                + (pulse ? ", PulseAudio protocol" : ", native"));
            const std::string application = "org.tonewarden.TakenOver" + std::to_string(::getpid()) + "-" + std::to_string(run++);
            // It plays before it has a level (so it is taken over, and the session manager knows it).
            auto playing = std::make_unique<TonePlayer>(player(pulse, application));
            ASSERT_TRUE(recordA_->waitForPeak(toneAmplitude * (1 - tolerance), toneAmplitude * (1 + tolerance))) << peaks();
            hardware_->setApplicationHolds({ { application, { 0.25f, "" } } });
            ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
            if (applicationFirst) {
                playing.reset();
                ASSERT_TRUE(peaksAre(0, 0)) << peaks();
                hardware_.reset();
            } else {
                hardware_.reset();
                playing.reset();
            }
            ASSERT_TRUE(stateSettled());
            EXPECT_EQ(savedOutput(application), "") << stateText();
            restartHardware(60000ms);
        }
    }
}

TEST_F(PipeWireDesktopTest, WithNoRealOutputLeftNoCaptureSinkIsListedAndEveryoneIsBackAtTheirLevelWithTheOutputs)
{
    // The outputs go (a USB or Bluetooth output unplugged) while a held application and one
    // without saved settings play: a capture sink left behind would be the only sink, which the
    // session manager makes the default and links every new stream into.
    hardware_->setApplicationHolds({ { pulseBundleID, { 0.25f, sinkB } } });
    auto [held, process] = startPlayer(player(true, pulseBundleID));
    ASSERT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
    auto [unsaved, unsavedProcess] = startPlayer(player(false, unsavedBundleID));
    ASSERT_NE(unsavedProcess, 0u);
    recordA_.reset();
    recordB_.reset();
    GraphInspector inspector;
    // The session manager may name a capture sink the default in the few milliseconds before
    // the capture sinks are gone: how long it does so is measured from the server's own events.
    std::optional<std::chrono::steady_clock::time_point> named, unnamed;
    // A sink that is gone is named no more, whether or not this watcher hears of the metadata's
    // change (a client that never writes may miss some).
    inspector.watch([&](PipeWireGraph& graph) {
        const auto* metadata = graph.defaultMetadata();
        auto value = metadata ? metadata->find(0, "default.audio.sink") : std::nullopt;
        auto name = value ? PipeWireMetadata::nameInJSON(value->value) : std::nullopt;
        if (name && PipeWireTapPath::isOwnName(*name) && graph.nodeNamed(*name, "Audio/Sink")) {
            named = named.value_or(std::chrono::steady_clock::now());
            unnamed.reset();
        } else if (named && !unnamed) {
            unnamed = std::chrono::steady_clock::now();
        }
    });
    ASSERT_TRUE(removeOutputs(inspector));
    ASSERT_TRUE(pollUntil([&] { return deviceWithUID(*hardware_, sinkA) == 0 && deviceWithUID(*hardware_, sinkB) == 0; }));
    // Anything linked into a node of ours, a capture sink or a filter.
    auto intoOwnNodes = [&] {
        return inspector.read<int>([](PipeWireGraph& graph) {
            int count = 0;
            for (const auto& [id, link] : graph.links()) {
                const auto* to = graph.node(link.inputNode);
                count += to && PipeWireTapPath::isOwnName(to->name());
            }
            return count;
        });
    };
    ASSERT_TRUE(pollUntil([] { return listedCaptureSinks().empty(); }, 1s)) << describe(listedCaptureSinks());
    {
        // A program that plays meanwhile, and a second of everything else the desktop looks at.
        TonePlayer late(player(true, "org.tonewarden.Late"));
        EXPECT_FALSE(pollUntil(
            [&] { return !listedCaptureSinks().empty() || PipeWireTapPath::isOwnName(defaultSink()) || intoOwnNodes() > 0; }, 1s))
            << "listed: " << describe(listedCaptureSinks()) << "; the default output is " << defaultSink() << "; "
            << intoOwnNodes() << " links into nodes of ours";
    }

    inspector.watch(nullptr);
    const std::chrono::steady_clock::duration namedFor = named ? unnamed.value_or(std::chrono::steady_clock::now()) - *named : 0ms;
    EXPECT_LT(namedFor, 100ms) << "a capture sink was the default output for a while";
    std::printf("a capture sink was named the default output for %.1f ms as the outputs went\n",
        std::chrono::duration<double, std::milli>(namedFor).count());
    // The outputs come back, as scripts/test-services.sh makes them.
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(makeOutputs());
    recordA_ = std::make_unique<MonitorRecorder>(sinkA);
    recordB_ = std::make_unique<MonitorRecorder>(sinkB);
    // The unsaved player on A at full level, the held one on B at its own.
    EXPECT_TRUE(recordA_->waitForPeak(toneAmplitude * (1 - tolerance), toneAmplitude * (1 + tolerance), 100ms, 1s))
        << peaks();
    EXPECT_TRUE(recordB_->waitForPeak(toneAmplitude * 0.25f * (1 - tolerance), toneAmplitude * 0.25f * (1 + tolerance), 100ms, 1s))
        << peaks();
    std::printf("everyone was at their level %lld ms after the outputs came back\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count()));
    EXPECT_TRUE(pollUntil([] { return defaultSink() == sinkA; })) << "the default output is " << defaultSink();
}

// The only outputs go and others come a moment later (a Bluetooth headset switching profile: its
// sink goes and another is made) while a held application plays, one of its players refusing
// moves, picked into its capture sink by name: the session manager would end that player with
// the capture sink. Both play on at the application's level on the output that came.
TEST_F(PipeWireDesktopTest, AnOutputGoneForAMomentEndsNoPlayerAndEveryoneHeldPlaysOnAtTheirLevel)
{
    constexpr double heldFrequency = 400; // Hz: whole periods in a window, as 600 Hz
    constexpr double refusingFrequency = 600;
    constexpr std::size_t window = 240; // 5 ms
    const float level = toneAmplitude * 0.25f;
    static int run = 0;
    for (bool pulse : { false, true }) {
        SCOPED_TRACE(pulse ? "PulseAudio protocol (PA_STREAM_DONT_MOVE)" : "native (node.dont-reconnect)");
        const std::string application = "org.tonewarden.Switching" + std::to_string(::getpid()) + "-" + std::to_string(run++);
        hardware_->setApplicationHolds({ { application, { 0.25f, "" } } });
        auto heldOptions = player(pulse, application);
        heldOptions.frequency = float(heldFrequency);
        auto [held, process] = startPlayer(heldOptions);
        ASSERT_NE(process, 0u);
        ASSERT_TRUE(peaksAre(level, 0)) << peaks();
        auto listed = listedCaptureSinks();
        ASSERT_EQ(listed.size(), 1u) << describe(listed);
        auto refusingOptions = player(pulse, application);
        refusingOptions.frequency = float(refusingFrequency);
        refusingOptions.refusesMoves = true;
        refusingOptions.target = listed.front().first;
        TonePlayer refusing(refusingOptions);
        auto near = [](float heard, float expected) { return std::fabs(heard - expected) < expected * tolerance; };
        {
            ToneRecorder recorder(sinkA);
            ASSERT_TRUE(pollUntil([&] { return near(recorder.latestLevel(refusingFrequency, window), level); }, 2s))
                << recorder.latestLevel(refusingFrequency, window) << "; " << testing::PrintToString(log_.messages());
        }

        recordA_.reset();
        recordB_.reset();
        GraphInspector inspector;
        ASSERT_TRUE(removeOutputs(inspector));
        ASSERT_TRUE(pollUntil([&] { return deviceWithUID(*hardware_, sinkA) == 0 && deviceWithUID(*hardware_, sinkB) == 0; }));
        ASSERT_TRUE(makeOutputs());
        recordA_ = std::make_unique<MonitorRecorder>(sinkA);
        recordB_ = std::make_unique<MonitorRecorder>(sinkB);
        ToneRecorder recorder(sinkA);
        EXPECT_TRUE(pollUntil([&] {
            return near(recorder.latestLevel(refusingFrequency, window), level) && near(recorder.latestLevel(heldFrequency, window), level);
        })) << "the one refusing moves at " << recorder.latestLevel(refusingFrequency, window) << ", the other at "
            << recorder.latestLevel(heldFrequency, window) << "; " << testing::PrintToString(log_.messages());
        EXPECT_FALSE(refusing.waitForExit(0ms)) << "the player that refuses moves was ended";
        hardware_->setApplicationHolds({});
    }
}

// The outputs go and come back (a USB or Bluetooth output unplugged and plugged in again) while
// an application plays through Tonewarden with an output chosen for it in another mixer: the
// session manager keeps that choice all along, the application plays at its level on the output
// that came back, and after Tonewarden quits it plays where the user chose. The session manager
// may link the application straight to the output that came back before it has taken up the
// capture sink made anew; Tonewarden cuts such a link as soon as it sees it, and how long one
// lasted is printed. The output chosen may come back later than the other (a profile switch of
// the only output names it anew): meanwhile nothing written may make the session manager forget
// it, and the application plays at its level on the other.
TEST_F(PipeWireDesktopTest, OutputsThatGoAndComeBackChangeNoOutputChosenInAnotherMixer)
{
    if (restoreStreamState().empty())
        GTEST_SKIP() << "the session manager's state is not private to the test server";
    static int run = 0;
    struct Case {
        bool pulse;
        bool chosenLater; // B comes back after the application's capture sink was made anew on A
    };
    for (auto [pulse, chosenLater] : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } }) {
        SCOPED_TRACE(std::string(pulse ? "PulseAudio protocol" : "native") + (chosenLater ? ", B back later" : ""));
        const std::string application = "org.tonewarden.Unplugged" + std::to_string(::getpid()) + "-" + std::to_string(run++);
        auto options = player(pulse, application);
        {
            auto [playing, process] = startPlayer(options);
            ASSERT_NE(process, 0u);
            ASSERT_TRUE(moveSinkInput(application, sinkB));
            ASSERT_TRUE(peaksAre(0, toneAmplitude)) << peaks();
        }
        ASSERT_TRUE(stateSettled());
        ASSERT_EQ(savedOutput(application), sinkB);

        hardware_->setApplicationHolds({ { application, { 0.25f, "" } } });
        auto [playing, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        GraphInspector inspector;
        std::optional<std::pair<uint32_t, uint64_t>> stream;
        ASSERT_TRUE(pollUntil([&] { return (stream = inspector.streamOf(playing->pid())).has_value(); }));
        // The held stream's links straight to an output, by ID: when each was seen and gone. On
        // the inspector's loop thread until watch(nullptr).
        std::map<uint32_t, std::pair<std::chrono::steady_clock::time_point, std::optional<std::chrono::steady_clock::time_point>>>
            straightLinks;
        inspector.watch([&](PipeWireGraph& graph) {
            const auto now = std::chrono::steady_clock::now();
            for (const auto& [id, link] : graph.links()) {
                const auto* to = graph.node(link.inputNode);
                if (link.outputNode == stream->first && to && (to->name() == sinkA || to->name() == sinkB)
                    && straightLinks.emplace(id, std::pair(now, std::nullopt)).second)
                    inspector.followLink(id);
            }
            for (auto& [id, times] : straightLinks)
                if (!times.second && !graph.links().count(id))
                    times.second = now;
        });
        recordA_.reset();
        recordB_.reset();
        ASSERT_TRUE(removeOutputs(inspector));
        ASSERT_TRUE(pollUntil([&] { return deviceWithUID(*hardware_, sinkA) == 0 && deviceWithUID(*hardware_, sinkB) == 0; }));
        ASSERT_TRUE(pollUntil([] { return listedCaptureSinks().empty(); }, 1s)) << describe(listedCaptureSinks());
        if (chosenLater) {
            ASSERT_TRUE(makeOutputs({ sinkA }));
            recordA_ = std::make_unique<MonitorRecorder>(sinkA);
            EXPECT_TRUE(recordA_->waitForPeak(toneAmplitude * 0.25f * (1 - tolerance), toneAmplitude * 0.25f * (1 + tolerance)))
                << recordA_->describe();
            ASSERT_TRUE(stateSettled(sinkA));
            EXPECT_EQ(savedOutput(application), sinkB) << "while B was away";
        }
        ASSERT_TRUE(makeOutputs(chosenLater ? std::vector<const char*> { sinkB } : std::vector<const char*> { sinkB, sinkA }));
        recordA_ = std::make_unique<MonitorRecorder>(sinkA);
        recordB_ = std::make_unique<MonitorRecorder>(sinkB);
        EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        inspector.watch(nullptr);
        std::chrono::duration<double, std::milli> longest {};
        int carried = 0;
        for (const auto& [link, times] : straightLinks) {
            EXPECT_TRUE(times.second) << "the application's stream is still linked straight to an output that came back";
            longest = std::max<std::chrono::duration<double, std::milli>>(longest, times.second.value_or(times.first) - times.first);
            carried += inspector.linkWasActive(link);
        }
        std::printf("%zu links of the held stream straight to an output that came back (%d active), the longest for %.1f ms\n",
            straightLinks.size(), carried, longest.count());
        // No target of the stream names a node that is gone or another node than the one meant.
        auto targetNode = inspector.read<std::string>([&](PipeWireGraph& graph) {
            const auto* metadata = graph.defaultMetadata();
            auto value = metadata ? metadata->find(stream->first, "target.node") : std::nullopt;
            const auto* node = value ? graph.node(uint32_t(std::atoi(value->value.c_str()))) : nullptr;
            return value ? (node ? node->name() : "a node that is gone") : "";
        });
        // (Carried in while B was away, it keeps the targets it had, which the session manager
        // reads no more: its target.object names the capture sink that went.)
        EXPECT_TRUE(targetNode.empty() || targetNode == sinkB || chosenLater) << "its target.node names " << targetNode;
        // What the session manager keeps is as before.
        ASSERT_TRUE(stateSettled());
        EXPECT_EQ(savedOutput(application), sinkB);

        playing.reset();
        hardware_.reset();
        {
            TonePlayer again(options);
            EXPECT_TRUE(peaksAre(0, toneAmplitude)) << "after Tonewarden quit: " << peaks();
        }
        restartHardware(60000ms);
    }
}

TEST_F(PipeWireDesktopTest, TheOutputChosenForAnApplicationInAnotherMixerOutlivesItsStreamsEndingWhileMoved)
{
    for (bool pulse : { false, true }) {
        SCOPED_TRACE(pulse ? "PulseAudio protocol" : "native");
        // An application of its own, so that what the session manager keeps for it is this test's.
        const std::string application = pulse ? "org.tonewarden.ChosenOutputPulse" : "org.tonewarden.ChosenOutput";
        auto options = player(pulse, application);
        hardware_->setApplicationHolds({});
        {
            // The user sends the application to the second output in another mixer.
            auto [playing, process] = startPlayer(options);
            ASSERT_NE(process, 0u);
            ASSERT_TRUE(pollUntil([&] { return sinkInputOf(application).has_value(); }));
            ASSERT_TRUE(moveSinkInput(application, sinkB));
            ASSERT_TRUE(peaksAre(0, toneAmplitude)) << peaks();
        }
        ASSERT_TRUE(peaksAre(0, 0)) << peaks();
        const bool stateKept = !restoreStreamState().empty();
        if (stateKept) {
            ASSERT_TRUE(stateSettled());
            ASSERT_EQ(savedOutput(application), sinkB) << "as moved";
        }
        // Given a level in Tonewarden, it plays through a path; its stream ends there.
        hardware_->setApplicationHolds({ { application, { 0.25f, "" } }, { playerBundleID, { 0.25f, "" } } });
        {
            auto [playing, process] = startPlayer(options);
            ASSERT_NE(process, 0u);
            ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
            if (stateKept) {
                ASSERT_TRUE(stateSettled());
                EXPECT_EQ(savedOutput(application), sinkB) << "while it played through Tonewarden";
            }
        }
        ASSERT_TRUE(peaksAre(0, 0)) << peaks();
        if (stateKept) {
            ASSERT_TRUE(stateSettled());
            EXPECT_EQ(savedOutput(application), sinkB) << "once it ended";
        }
        // Tonewarden quits; the application plays again where the user sent it.
        hardware_.reset();
        {
            TonePlayer playing(options);
            EXPECT_TRUE(peaksAre(0, toneAmplitude)) << peaks();
        }
        restartHardware(60000ms);
    }
}

// The output chosen for an application in another mixer (headphones) is away while the
// application plays through Tonewarden: nothing written on its streams may make the session
// manager forget it (it saves every target written, and one it cannot find as none). The
// application plays at its level meanwhile; with the output back, a stream that plays stays
// where it plays (the session manager moves no playing stream to an output that comes back),
// and once the application and Tonewarden have quit, it plays there again.
TEST_F(PipeWireDesktopTest, AnOutputChosenInAnotherMixerThatIsAwayWhileHeldIsKeptAndPlayedOnOnceBack)
{
    if (restoreStreamState().empty())
        GTEST_SKIP() << "the session manager's state is not private to the test server";
    static int run = 0;
    struct Case {
        bool pulse;
        bool backWhilePlaying;
    };
    for (auto [pulse, backWhilePlaying] : { Case { false, false }, Case { false, true }, Case { true, false }, Case { true, true } }) {
        SCOPED_TRACE(std::string(pulse ? "PulseAudio protocol" : "native")
            + (backWhilePlaying ? ", back while it plays" : ", back after both quit"));
        const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(run++);
        const std::string application = "org.tonewarden.Away" + suffix;
        const std::string headphones = "tonewarden-test-h-" + suffix;
        const float full = toneAmplitude;
        auto plugIn = [&] {
            auto sink = std::make_unique<NullSink>(headphones, std::vector<std::string> { "FL", "FR" });
            return sink->waitForDevice(*hardware_) != 0 ? std::move(sink) : nullptr;
        };
        auto options = player(pulse, application);
        auto sinkH = plugIn();
        ASSERT_TRUE(sinkH);
        {
            auto [playing, process] = startPlayer(options);
            ASSERT_NE(process, 0u);
            MonitorRecorder recordH(headphones);
            ASSERT_TRUE(moveSinkInput(application, headphones));
            ASSERT_TRUE(recordH.waitForPeak(full * (1 - tolerance), full * (1 + tolerance))) << recordH.describe();
        }
        ASSERT_TRUE(stateSettled());
        ASSERT_EQ(savedOutput(application), headphones);
        sinkH.reset();
        ASSERT_TRUE(pollUntil([&] { return deviceWithUID(*hardware_, headphones) == 0; }));

        hardware_->setApplicationHolds({ { application, { 0.25f, "" } } });
        auto [playing, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        EXPECT_TRUE(peaksAre(full * 0.25f, 0)) << peaks();
        ASSERT_TRUE(stateSettled());
        EXPECT_EQ(savedOutput(application), headphones) << "while it played through Tonewarden";
        if (backWhilePlaying) {
            ASSERT_TRUE(sinkH = plugIn());
            MonitorRecorder recordH(headphones);
            EXPECT_TRUE(recordH.waitForPeak(0, silence)) << recordH.describe();
            EXPECT_TRUE(peaksAre(full * 0.25f, 0)) << peaks();
            ASSERT_TRUE(stateSettled());
            EXPECT_EQ(savedOutput(application), headphones) << "with the output back";
        }
        playing.reset();
        hardware_.reset();
        ASSERT_TRUE(stateSettled());
        EXPECT_EQ(savedOutput(application), headphones) << "after both quit";
        restartHardware(60000ms);
        if (!sinkH) {
            ASSERT_TRUE(sinkH = plugIn());
        }
        MonitorRecorder recordH(headphones);
        TonePlayer again(options);
        EXPECT_TRUE(recordH.waitForPeak(full * (1 - tolerance), full * (1 + tolerance))) << recordH.describe();
        EXPECT_TRUE(peaksAre(0, 0)) << peaks();
    }
}

// A held stream that the user sends to another output in another mixer (pavucontrol's move over
// the PulseAudio protocol, or a native mixer's target.object) plays there at its application's
// level from the next moments on, once, whether it was taken over while it played or held from
// its start; the session manager keeps that output for the application, so once the level goes
// the stream plays there at full.
TEST_F(PipeWireDesktopTest, AHeldStreamSentElsewhereInAnotherMixerPlaysThereOnceAtItsLevel)
{
    static int run = 0;
    struct Case {
        bool pulse;
        bool takenOver; // it played before it had a level
        bool nativeMixer; // the move is a target.object written natively, not pavucontrol's
    };
    for (auto [pulse, takenOver, nativeMixer] :
        { Case { false, true, false }, Case { true, true, false }, Case { false, false, true }, Case { true, false, false } }) {
        SCOPED_TRACE(std::string(pulse ? "PulseAudio protocol" : "native") + (takenOver ? ", taken over" : ", held from its start")
            + (nativeMixer ? ", moved natively" : ", moved by pavucontrol"));
        const std::string application = "org.tonewarden.SentElsewhere" + std::to_string(::getpid()) + "-" + std::to_string(run++);
        const std::map<std::string, ApplicationHold> holds { { application, { 0.25f, "" } } };
        hardware_->setApplicationHolds({});
        log_.clear();
        auto options = player(pulse, application);
        options.target = sinkA; // whatever the session manager keeps from an earlier run
        if (!takenOver)
            hardware_->setApplicationHolds(holds);
        auto [playing, process] = startPlayer(options);
        ASSERT_NE(process, 0u);
        if (takenOver) {
            // It plays for a while (one that only just started is moved in at once, by the session manager).
            recordA_->reset();
            ASSERT_TRUE(recordA_->waitForPeak(toneAmplitude * (1 - tolerance), toneAmplitude * (1 + tolerance), 400ms)) << peaks();
            hardware_->setApplicationHolds(holds);
        }
        ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        EXPECT_EQ(logged(linkedItself), takenOver);

        // (The path points it back at its capture sink at once: the move arrived once B sounds.)
        auto sentThere = [&] { return recordB_->peak(50ms).value_or(0) > silence; };
        if (nativeMixer) {
            GraphInspector inspector;
            ASSERT_TRUE(inspector.pointStreamAt(playing->pid(), sinkB));
        } else {
            ASSERT_TRUE(moveSinkInput(application, sinkB, sentThere));
        }
        EXPECT_TRUE(peaksAre(0, toneAmplitude * 0.25f)) << peaks();
        EXPECT_FALSE(pollUntil([&] { return recordB_->peak(50ms).value_or(0) > toneAmplitude * 0.25f * (1 + tolerance); }, 1s))
            << "heard above its level on the output it was sent to: " << peaks();
        if (!restoreStreamState().empty()) {
            ASSERT_TRUE(stateSettled());
            EXPECT_EQ(savedOutput(application), sinkB) << stateText();
        }
        hardware_->setApplicationHolds({});
        EXPECT_TRUE(peaksAre(0, toneAmplitude)) << "its level gone: " << peaks();
    }
    hardware_->setApplicationHolds({});
}

// Another program that records or meters a stream (pw-record --target, a per-stream meter)
// reads it on through its take-over and its give-back: only the stream's link to the output it
// played on moves.
TEST_F(PipeWireDesktopTest, ARecorderOfAStreamReadsItOnThroughItsTakeOverAndGiveBack)
{
    for (bool pulse : { false, true }) {
        SCOPED_TRACE(pulse ? "PulseAudio protocol" : "native");
        const std::string application = pulse ? "org.tonewarden.RecordedPulse" : "org.tonewarden.Recorded";
        auto [playing, process] = startPlayer(player(pulse, application));
        ASSERT_NE(process, 0u);
        GraphInspector inspector;
        std::optional<std::pair<uint32_t, uint64_t>> stream;
        ASSERT_TRUE(pollUntil([&] { return (stream = inspector.streamOf(playing->pid())).has_value(); }));
        ToneRecorder recorder(std::to_string(stream->second), ToneRecorder::Source::stream);
        // The recorder's links from the stream, by serial (never reused).
        auto recorderLinks = [&] {
            return inspector.read<std::set<uint64_t>>([&](PipeWireGraph& graph) {
                std::set<uint64_t> serials;
                for (const auto& [id, link] : graph.links()) {
                    const auto* to = graph.node(link.inputNode);
                    if (link.outputNode == stream->first && to && to->name().starts_with("tw-test-tone-recorder-"))
                        serials.insert(link.serial);
                }
                return serials;
            });
        };
        ASSERT_TRUE(pollUntil([&] { return !recorderLinks().empty() && recorder.size() > 24000; }));
        const auto linked = recorderLinks();
        const std::size_t from = recorder.size();

        // Given a level while it plays: the path links it in itself, and gives it back.
        log_.clear();
        hardware_->setApplicationHolds({ { application, { 0.25f, "" } }, { playerBundleID, { 0.25f, "" } } });
        EXPECT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        EXPECT_TRUE(logged(linkedItself)) << "taken over by the session manager instead";
        EXPECT_EQ(recorderLinks(), linked) << "the recorder lost its link at the take-over";
        hardware_->setApplicationHolds({});
        EXPECT_TRUE(peaksAre(toneAmplitude, 0)) << peaks();
        EXPECT_EQ(recorderLinks(), linked) << "the recorder lost its link at the give-back";

        auto samples = recorder.samples();
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(from));
        auto continuity = ToneRecorder::continuity(samples, 440, toneAmplitude);
        // (Two samples either side of a zero crossing count as a gap of 0.04 ms.)
        EXPECT_TRUE(continuity.clicks == 0 && continuity.longestGap < 1) << "what the recorder heard: " << continuity.describe();
    }
}

TEST_F(PipeWireDesktopTest, TheSessionManagerKeepsNothingOfTheCaptureSinksRunAfterRun)
{
    if (restoreStreamState().empty())
        GTEST_SKIP() << "the session manager's state is not private to the test server";
    // Lines about this program's own nodes, and lines that point the application's streams at one.
    auto lines = [&](bool targets) {
        std::istringstream file(stateText());
        std::string line;
        int count = 0;
        while (std::getline(file, line)) {
            bool target = line.find(std::string(pulseBundleID) + ":target=") != std::string::npos;
            count += target == targets && line.find("tonewarden.hold") != std::string::npos;
        }
        return count;
    };
    const int before = lines(false);
    for (int run = 0; run < 3; ++run) {
        restartHardware(5000ms);
        hardware_->setApplicationHolds({ { pulseBundleID, { 0.25f, "" } } });
        auto [playing, process] = startPlayer(player(true, pulseBundleID));
        ASSERT_TRUE(peaksAre(toneAmplitude * 0.25f, 0)) << peaks();
        // As a user might in another mixer: the capture sink's own volume.
        auto listed = listedCaptureSinks();
        ASSERT_EQ(listed.size(), 1u) << describe(listed);
        ASSERT_EQ(std::system(("pactl set-sink-volume " + listed.front().first + " 80%").c_str()), 0);
    }
    // The session manager writes its state a second after the last change: two changes of a
    // real sink's volume, one after the other, show when it has written everything before.
    ASSERT_TRUE(stateWrittenWith("90%", "0.72"));
    ASSERT_TRUE(stateWrittenWith("85%", "0.61"));
    // None added. (One that an earlier case left, a media role's last output, may go meanwhile:
    // the session manager writes its state a second after a change.)
    EXPECT_LE(lines(false), before) << "lines about this program's nodes in " << restoreStreamState();
    // The session manager keeps a target for each application's streams: one that had none
    // of its own keeps the last capture sink it played through, one line whatever the runs.
    EXPECT_LE(lines(true), 1) << restoreStreamState();
}

} // namespace
} // namespace tw::test
