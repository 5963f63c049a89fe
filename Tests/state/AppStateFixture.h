#pragma once

#include "Tonewarden/state/AppState.h"

#include "Platform/simulated/MemoryDefaults.h"
#include "Platform/simulated/RecordingSoundPlayer.h"
#include "Support/ManualScheduler.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <utility>

namespace tw::test {

// Every engine command as one line: "gain <id> <value>", "mute <id>", "unmute <id>",
// "route <id> <uid|default>", "refresh", "processes <count>".
class RecordingEngine final : public EngineCommands {
public:
    void setGain(float gain, const std::string& bundleID) override { record("gain " + bundleID + " " + text(gain)); }
    void setMute(bool muted, const std::string& bundleID) override
    {
        record((muted ? "mute " : "unmute ") + bundleID);
    }
    void setRouting(const std::optional<std::string>& uid, const std::string& bundleID) override
    {
        record("route " + bundleID + " " + uid.value_or("default"));
    }
    std::set<std::string> activeBundleIDs() override { return active; }
    std::map<std::string, std::string> takeOutputsChosenElsewhere() override { return std::exchange(chosenElsewhere, {}); }
    void updateProcessMap(const std::vector<ProcessSnapshot>& snapshots) override
    {
        ++processMapUpdates;
        lastSnapshots = snapshots;
    }
    void refreshUnroutedSubgraphsForNewSystemDefault() override { record("refresh"); }

    static std::string text(float value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }
    std::vector<std::string> take()
    {
        auto out = std::move(commands);
        commands.clear();
        return out;
    }

    std::vector<std::string> commands;
    std::set<std::string> active;
    std::map<std::string, std::string> chosenElsewhere;
    int processMapUpdates = 0;
    std::vector<ProcessSnapshot> lastSnapshots;

private:
    void record(std::string line) { commands.push_back(std::move(line)); }
};

// The system's output side, scripted by the test: a volume, a default device, headphone
// callbacks the test fires by hand. Calls are recorded as lines. A write is heard back as the live
// volume hears it: through the change callback, on a later turn of the main executor, with the
// volume as it is by then; or, with an echo latency, each write's own value that much later on the
// scheduler's clock, in write order, as an audio server answers a burst of writes.
class FakeSystemAudio final : public SystemAudio {
public:
    // What the system does with a request for a default output.
    enum class DefaultRequests { MadeAtOnce, MadeLater, Refused };

    explicit FakeSystemAudio(ManualScheduler& scheduler)
        : scheduler_(scheduler)
    {
    }
    std::optional<float> readMasterVolume() override { return volumeReadable ? std::optional<float>(volume) : std::nullopt; }
    bool writeMasterVolume(float value) override
    {
        calls.push_back("write " + RecordingEngine::text(value));
        volume = value;
        if (echoLatency > Duration::zero()) {
            scheduler_.after(echoLatency, [this, value] {
                if (onVolume)
                    onVolume(value);
            });
        } else {
            scheduler_.main().post([this] {
                if (onVolume)
                    onVolume(volume);
            });
        }
        return true;
    }
    void rebindMasterVolumeToDefaultOutput() override { calls.push_back("rebind"); }
    void setOnMasterVolumeChange(std::function<void(float)> callback) override { onVolume = std::move(callback); }
    std::optional<std::string> defaultOutputUID() override { return defaultUID; }
    // MadeLater: the test makes the change with defaultMovesTo. An unreadable default stays so.
    bool setSystemDefaultOutput(const std::string& uid) override
    {
        calls.push_back("setDefault " + uid);
        if (defaultRequests == DefaultRequests::MadeAtOnce && defaultUID)
            defaultUID = uid;
        return defaultRequests != DefaultRequests::Refused;
    }
    void suppressHeadphoneChangeTo(const std::string& uid) override
    {
        calls.push_back("suppress " + uid);
        suppressedUID = uid;
    }
    void clearHeadphoneSuppression() override
    {
        calls.push_back("clearSuppression");
        suppressedUID.reset();
    }
    void startHeadphoneMonitor(HeadphoneCallbacks callbacks) override
    {
        headphones = std::move(callbacks);
        if (headphones.onDisconnect)
            ++headphoneStarts;
    }
    std::vector<std::string> take()
    {
        auto out = std::move(calls);
        calls.clear();
        return out;
    }
    // The default output moves from `from` to `to`, as the headphone monitor hears it: the
    // suppressed change passes silently, a move off headphones to another kind of device is a
    // disconnect; then the change itself is reported.
    void defaultMoves(const std::string& from, const std::string& to)
    {
        defaultUID = to;
        if (suppressedUID == to)
            suppressedUID.reset();
        else if (headphoneUIDs.count(from) && !headphoneUIDs.count(to) && headphones.onDisconnect)
            headphones.onDisconnect(from);
        if (headphones.onDefaultOutputChange)
            headphones.onDefaultOutputChange(to);
    }

    float volume = 0.5f;
    Duration echoLatency = Duration::zero();
    std::optional<std::string> defaultUID; // absent: the default cannot be read
    bool volumeReadable = true;
    DefaultRequests defaultRequests = DefaultRequests::MadeAtOnce;
    std::optional<std::string> suppressedUID;
    std::set<std::string> headphoneUIDs { "headset" };
    int headphoneStarts = 0;
    std::function<void(float)> onVolume;
    HeadphoneCallbacks headphones;
    std::vector<std::string> calls;

private:
    ManualScheduler& scheduler_;
};

// Counts play/pause presses (key-down halves).
class CountingMediaKeyPoster final : public MediaKeyPoster {
public:
    void post(const MediaKeyEvent& event) override
    {
        if (event.keyState() == MediaKeyEvent::keyDownState)
            ++presses[event.keyCode()];
    }
    std::map<std::int32_t, int> presses;
};

struct AppStateTest : testing::Test {
    ManualScheduler scheduler;
    ManualExecutor background; // never drained: the streams stay off, tests feed the loops
    MemoryDefaults defaults;
    RecordingEngine engine;
    FakeSystemAudio system { scheduler };
    CountingMediaKeyPoster keys;
    MediaKey mediaKey { keys, scheduler.clock() };
    RecordingSoundPlayer sounds;
    std::unique_ptr<AppState> state;

    AppState& make()
    {
        state = std::make_unique<AppState>(AppState::Dependencies {
            scheduler.main(), background, scheduler, defaults, engine, system, mediaKey, sounds, {}, {}, {}, {} });
        return *state;
    }

    static AudioApp audioApp(const std::string& id, float gain = 1.0f, bool muted = false,
        std::optional<std::string> route = std::nullopt)
    {
        return AudioApp(id, id, gain, muted, std::move(route));
    }

    // A detector tick listing these applications, with the given live and microphone sets.
    void tick(std::vector<std::string> ids, std::set<std::string> live = {}, std::set<std::string> mic = {})
    {
        AudioAppDetector::DetectionResult result;
        for (const auto& id : ids)
            result.apps.push_back(audioApp(id));
        result.liveBundleIDs = std::move(live);
        result.micBundleIDs = std::move(mic);
        state->onDetection(result);
        scheduler.runDue();
    }

    void saveApps(const std::vector<AudioApp>& apps)
    {
        auto json = encodeJSON(apps);
        ASSERT_TRUE(json);
        defaults.setData("tonewarden.appsState", dataFromString(json->dump()));
    }

    std::vector<AudioApp> savedApps() const
    {
        auto data = defaults.dataValue("tonewarden.appsState");
        if (!data)
            return {};
        auto decoded = decodeJSON<std::vector<AudioApp>>(nlohmann::json::parse(stringFromData(*data)));
        return decoded.value_or(std::vector<AudioApp> {});
    }

    float gainOf(const std::string& id) const
    {
        const AudioApp* a = state->app(id);
        return a ? a->gain : -1.0f;
    }

    int playPausePresses() { return keys.presses[MediaKey::playPause]; }
};

} // namespace tw::test
