#pragma once

// moc cannot parse some C++20 standard headers these pull in, and needs none of them: the
// signals carry no values.
#ifndef Q_MOC_RUN
#include "TonewardenCore/Models.h"
#include "Tonewarden/engine/AudioAppDetector.h"
#include "Tonewarden/engine/AudioOutputDevice.h"
#include "Tonewarden/engine/SettingsStore.h"
#include "Tonewarden/integrations/BrowserTab.h"
#include "Tonewarden/integrations/MediaKey.h"
#include "Tonewarden/integrations/NowPlayingTrack.h"
#include "Tonewarden/state/EngineCommands.h"
#include "Tonewarden/state/SystemAudio.h"

#include "Platform/Date.h"
#include "Platform/Executor.h"
#include "Platform/Scheduler.h"
#include "Platform/SoundPlayer.h"
#include "Platform/Uuid.h"
#endif

#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// The one live model of the application and the coordinator around it: the mixer list with
// each application's gain, mute and route, the master gain, profiles, auto-duck, Whisper Mode,
// the sleep timer, the focus timer and the headphone pause. Views read its properties, listen to
// its change signals and call its operations; the streams of the monitors feed it.
//
// Threads: main thread only, construction included. Every signal is emitted on every
// assignment of its property, also when the value did not change.
class AppState final : public QObject {
    Q_OBJECT

public:
    // The focus timer's phase: a block or a break running until a date, or idle.
    struct PomodoroPhase {
        enum class Kind { Focus, Break, Idle };
        Kind kind = Kind::Idle;
        Date endsAt;

        static PomodoroPhase focus(Date endsAt) { return { Kind::Focus, endsAt }; }
        static PomodoroPhase breakUntil(Date endsAt) { return { Kind::Break, endsAt }; }
        static PomodoroPhase idle() { return {}; }
        bool isFocus() const { return kind == Kind::Focus; }
        bool isBreak() const { return kind == Kind::Break; }
        bool isIdle() const { return kind == Kind::Idle; }
        bool operator==(const PomodoroPhase& other) const
        {
            return kind == other.kind && (kind == Kind::Idle || endsAt == other.endsAt);
        }
    };

    using StreamHandle = std::shared_ptr<void>;
    template <class T>
    using StreamStarter = std::function<StreamHandle(std::function<void(T)>)>;

    // Where the state gets its values from and sends its commands to. Everything referenced
    // must outlive the state.
    struct Dependencies {
        Executor& main;
        Executor& background;
        Scheduler& scheduler;
        Defaults& defaults;
        EngineCommands& engine;
        SystemAudio& system;
        MediaKey& mediaKey;
        SoundPlayer& sounds;
        // The streams: each starter begins delivering values on the main thread and returns a
        // handle whose destruction stops them. Empty starters leave their stream off (tests
        // feed the loop bodies directly).
        StreamStarter<AudioAppDetector::DetectionResult> detections; // every 150 ms
        StreamStarter<std::vector<AudioOutputDevice>> outputDevices; // every 3 s
        StreamStarter<std::optional<NowPlayingTrack>> nowPlaying; // every 1 s
        // Every 3 s, for the browsers the provider names when asked (on the main thread).
        std::function<StreamHandle(std::function<std::set<std::string>()> browsers, std::function<void(BrowserTabMap)>)>
            browserTabs;
    };

    static constexpr Duration keepAliveWindow = std::chrono::milliseconds(1500);
    static constexpr Duration tabInterval = std::chrono::seconds(3);
    static constexpr Duration headphoneResumeDelay = std::chrono::milliseconds(800);
    // How long the system may take to make the chosen output device its default (on PipeWire
    // the session manager acts on the request in its own time, usually within tens of
    // milliseconds). A choice not heard by then has failed.
    static constexpr Duration outputChoiceTimeout = std::chrono::seconds(3);
    static constexpr float whisperLevel = 0.1f;
    // Auto-duck's fades are sent as steps about this far apart; the engine's own smoothing
    // joins them into one glide.
    static constexpr Duration fadeStep = std::chrono::milliseconds(30);
    // The browsers whose tabs are listed.
    static const std::set<std::string>& supportedBrowsers();

    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // --- Observed properties
    const std::vector<AudioApp>& apps() const { return apps_; }
    const std::vector<Profile>& profiles() const { return profiles_; }
    const std::optional<Uuid>& activeProfileID() const { return activeProfileID_; }
    float masterGain() const { return masterGain_; }
    const std::optional<std::string>& outputDeviceUID() const { return outputDeviceUID_; }
    const std::set<std::string>& liveBundleIDs() const { return liveBundleIDs_; }
    const std::set<std::string>& micBundleIDs() const { return micBundleIDs_; }
    bool isDucking() const { return isDucking_; }
    const std::set<std::string>& duckedBundleIDs() const { return duckedBundleIDs_; }
    bool hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
    const DuckRule& duckRule() const { return duckRule_; }
    const std::vector<AudioOutputDevice>& outputDevices() const { return outputDevices_; }
    const BrowserTabMap& browserTabs() const { return browserTabs_; }
    bool isWhisperMode() const { return isWhisperMode_; }
    const std::optional<NowPlayingTrack>& nowPlaying() const { return nowPlaying_; }
    const std::optional<Date>& sleepTimerEndsAt() const { return sleepTimerEndsAt_; }
    const PomodoroPhase& pomodoroPhase() const { return pomodoroPhase_; }
    std::int64_t pomodoroFocusMinutes() const { return pomodoroFocusMinutes_; }
    std::int64_t pomodoroBreakMinutes() const { return pomodoroBreakMinutes_; }
    const std::optional<std::string>& pomodoroFocusBundleID() const { return pomodoroFocusBundleID_; }
    const std::set<std::string>& focusCandidateBundleIDs() const { return focusCandidateBundleIDs_; }
    bool pauseOnHeadphoneDisconnect() const { return pauseOnHeadphoneDisconnect_; }
    // The first listed application with this bundle ID.
    const AudioApp* app(const std::string& bundleID) const;
    // The current time as the state sees it (the scheduler's wall clock).
    Date now() const;

    // --- Settable properties (views assign these)
    void setOutputDeviceUID(std::optional<std::string> uid);
    void setDuckRule(DuckRule rule);
    // Edits the rule in place, then notifies and saves it (also when nothing changed).
    void mutateDuckRule(const std::function<void(DuckRule&)>& edit);
    void setFocusCandidateBundleIDs(std::set<std::string> bundleIDs);
    void mutateFocusCandidateBundleIDs(const std::function<void(std::set<std::string>&)>& edit);
    void setPauseOnHeadphoneDisconnect(bool enabled);
    void setPomodoroFocusMinutes(std::int64_t minutes);
    void setPomodoroBreakMinutes(std::int64_t minutes);
    void setPomodoroFocusBundleID(std::optional<std::string> bundleID);

    // --- Mixer operations
    void setGain(float gain, const std::string& bundleID);
    void toggleMute(const std::string& bundleID);
    void setRouting(const std::optional<std::string>& deviceUID, const std::string& bundleID);
    void setMasterGain(float gain);
    void completeOnboarding();

    // --- Profiles
    void addProfile(const std::string& name);
    void deleteProfile(const Uuid& id);
    void updateProfile(const Profile& profile);
    void duplicateProfile(const Uuid& id);
    void applyProfile(const Uuid& id);

    // --- Modes
    void toggleWhisperMode();
    void startSleepTimer(std::int64_t minutes);
    void cancelSleepTimer();
    void startPomodoroFocus();
    void cancelPomodoro(bool silently);
    void skipPomodoroToBreak();
    void skipPomodoroToIdle();

    // --- Loop bodies: what each stream delivers (public so tests can feed them directly)
    void onDetection(const AudioAppDetector::DetectionResult& result);
    void onDevices(const std::vector<AudioOutputDevice>& devices);
    void onNowPlaying(const std::optional<NowPlayingTrack>& track);
    void onTabs(const BrowserTabMap& tabs);
    void onSystemVolumeChange(float volume);
    void onHeadphoneDisconnect(const std::optional<std::string>& previousDefaultUID);
    void onDeviceRemoved(const std::string& uid);
    void onDeviceAdded(const std::string& uid);
    void onDefaultOutputChange(const std::optional<std::string>& uid);

    // The browsers the tab stream asks about now: supported ones that are listed.
    std::set<std::string> runningBrowsers() const;
    // The device whose return resumes playback, while a resume waits.
    const std::optional<std::string>& pendingResumeDeviceUID() const { return pendingResumeDeviceUID_; }

signals:
    void appsChanged();
    void profilesChanged();
    void activeProfileIDChanged();
    void masterGainChanged();
    void outputDeviceUIDChanged();
    void liveBundleIDsChanged();
    void micBundleIDsChanged();
    void isDuckingChanged();
    void duckedBundleIDsChanged();
    void hasCompletedOnboardingChanged();
    void duckRuleChanged();
    void outputDevicesChanged();
    void browserTabsChanged();
    void isWhisperModeChanged();
    void nowPlayingChanged();
    void sleepTimerEndsAtChanged();
    void pomodoroPhaseChanged();
    void pomodoroFocusMinutesChanged();
    void pomodoroBreakMinutesChanged();
    void pomodoroFocusBundleIDChanged();
    void focusCandidateBundleIDsChanged();
    void pauseOnHeadphoneDisconnectChanged();

private:
    enum class Mode { Whisper, Duck, Focus };

    void startStreams();
    std::vector<AudioApp> mergeKeepingState(const std::vector<AudioApp>& incoming);
    void restoreSavedSettings(const AudioApp& saved);

    // Engine commands that respect the mute flag: a muted application is sent 0.
    void sendGain(const AudioApp& app);
    void sendGain(const std::string& bundleID, float gain);
    void sendFullState(const AudioApp& app);
    // Saves the application list merged over what was saved before, with the gains temporary
    // modes will give back instead of their own.
    void persistApps();
    std::optional<float> gainToSave(const std::string& bundleID) const;
    AudioApp* mutableApp(const std::string& bundleID);
    void setAppGain(AudioApp& app, float gain);
    void assignApps(std::vector<AudioApp> apps);
    void assignMasterGain(float gain);
    void saveMasterGain(float gain);
    void writeSystemVolume(float volume);
    // Whether the system volume heard is the echo of one of our writes not yet heard back.
    bool heardOwnWrite(float volume);
    void adoptSystemVolume();
    void applyOutputDeviceChoice();
    void endOutputChoiceWait();

    void evaluateDucking();
    void beginDucking();
    void endDucking();
    void restoreDuckedApp(const std::string& bundleID);
    void setDucking(bool ducking);

    // Gain fades: each listed application's gain moves in a straight line from where it is to
    // its target over `fadeMillis` (at once when that is 0 or less).
    void fadeGains(const std::map<std::string, float>& targets, std::int64_t fadeMillis);
    void fadePass(std::uint64_t fadeID);
    // The application leaves its fade where it is (the user took over).
    void leaveFade(const std::string& bundleID);
    // Every fade jumps to its end, on the list and in the engine.
    void settleFades();
    // Every fade stops where it is.
    void stopFades();
    std::optional<float> fadeTarget(const std::string& bundleID) const;
    void setDuckedBundleIDs(std::set<std::string> ids);

    void pauseForDeviceRemoval(const std::optional<std::string>& uid);
    bool somethingPlays() const;

    void sleepTimerPass(std::int64_t minutes);
    void applySleepLevel(float level);
    void engageFocusAudio();
    void restoreFromFocusAudio();
    void pomodoroPass();
    void setPomodoroPhase(PomodoroPhase phase);

    Dependencies deps_;
    SettingsStore store_;

    // Observed state.
    std::vector<AudioApp> apps_;
    std::vector<Profile> profiles_;
    std::optional<Uuid> activeProfileID_;
    float masterGain_ = 0.7f;
    std::optional<std::string> outputDeviceUID_;
    std::set<std::string> liveBundleIDs_;
    std::set<std::string> micBundleIDs_;
    bool isDucking_ = false;
    std::set<std::string> duckedBundleIDs_;
    bool hasCompletedOnboarding_ = false;
    DuckRule duckRule_;
    std::vector<AudioOutputDevice> outputDevices_;
    BrowserTabMap browserTabs_;
    bool isWhisperMode_ = false;
    std::map<std::string, float> preWhisperGains_;
    float preWhisperMaster_ = 0.7f;
    std::map<std::string, MonotonicTime> lastSeenLive_; // on the monotonic clock: a clock step moves nothing
    std::optional<std::vector<ProcessSnapshot>> sentProcessMap_; // the poll the engine last heard of
    std::optional<NowPlayingTrack> nowPlaying_;
    std::optional<Date> sleepTimerEndsAt_;
    float sleepTimerStartMaster_ = 0;
    Scheduler::Handle sleepTimerTicker_ = 0;
    PomodoroPhase pomodoroPhase_;
    std::int64_t pomodoroFocusMinutes_ = 25;
    std::int64_t pomodoroBreakMinutes_ = 5;
    std::optional<std::string> pomodoroFocusBundleID_;
    std::set<std::string> focusCandidateBundleIDs_;
    std::map<std::string, float> preFocusGains_;
    Scheduler::Handle pomodoroTicker_ = 0;
    bool pauseOnHeadphoneDisconnect_ = true;
    std::map<std::string, float> preDuckGains_;
    struct GainFade {
        MonotonicTime start;
        Duration length;
        Duration step;
        std::map<std::string, std::pair<float, float>> gains; // bundle ID -> (from, to)
        Scheduler::Handle ticker = 0;
    };
    std::map<std::uint64_t, GainFade> fades_; // an application is in at most one
    std::uint64_t nextFadeID_ = 1;
    Scheduler::Handle restoreTask_ = 0;
    std::map<std::string, AudioApp> persistedApps_;
    std::optional<std::string> pendingResumeDeviceUID_;

    // Bookkeeping of our own.
    std::optional<std::string> storedOutputDeviceUID_; // what "tonewarden.outputDeviceUID" holds
    std::optional<std::string> lastDefaultUID_; // the device loop's last default output
    AudioObjectID lastDefaultID_ = kAudioObjectUnknown; // and its object then
    bool devicesSeen_ = false;
    std::optional<std::string> defaultSetByUs_; // a default change the observer made itself
    std::deque<float> unheardSystemWrites_; // our volume writes not yet heard back, oldest first
    std::optional<std::string> pendingOutputChoice_; // asked of the system, not yet its default
    Scheduler::Handle outputChoiceTask_ = 0; // ends the wait for the chosen default
    std::vector<Mode> modeOrder_; // temporary modes holding gains, first engaged first
    std::vector<Scheduler::Handle> resumeTasks_;

    std::vector<StreamHandle> streams_;
};

} // namespace tw
