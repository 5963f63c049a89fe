#include "Tonewarden/state/AppState.h"

#include "TonewardenCore/Mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tw {

namespace {
    constexpr float fullVolumeTolerance = 0.005f;
    constexpr float systemEchoTolerance = 0.001f;
    // Far more writes than a drag has on their way at once; older ones were lost.
    constexpr std::size_t maxUnheardSystemWrites = 32;
}

const std::set<std::string>& AppState::supportedBrowsers()
{
    static const std::set<std::string> browsers { "com.google.Chrome", "com.brave.Browser",
        "company.thebrowser.Browser", "com.microsoft.edgemac", "com.apple.Safari" };
    return browsers;
}

// Construction: services first, then the saved settings (the first six taken silently, the
// next two through their observers so they are written back), then the system volume, the
// streams and the headphone monitor. Saved per-application settings reach the engine here, as
// commands it keeps until each application plays; no tap exists afterwards.
AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , store_(deps_.defaults)
    , duckRule_(SettingsStore::defaultDuckRule())
{
    SettingsStore::Snapshot snapshot = store_.load();
    profiles_ = std::move(snapshot.profiles);
    activeProfileID_ = snapshot.activeProfileID;
    masterGain_ = snapshot.masterGain;
    outputDeviceUID_ = snapshot.outputDeviceUID;
    storedOutputDeviceUID_ = snapshot.outputDeviceUID;
    hasCompletedOnboarding_ = snapshot.hasCompletedOnboarding;
    duckRule_ = snapshot.duckRule;

    setPauseOnHeadphoneDisconnect(snapshot.pauseOnHeadphoneDisconnect);
    setFocusCandidateBundleIDs(std::move(snapshot.focusCandidateBundleIDs));
    persistedApps_ = std::move(snapshot.persistedApps);
    // The engine knows every saved level, mute and route before the first poll, so that an
    // application's first stream of the run plays at its level from its first sample: the
    // audio system can take it in as it appears, before anyone has listed it.
    for (const auto& [id, saved] : persistedApps_)
        restoreSavedSettings(saved);

    if (auto volume = deps_.system.readMasterVolume())
        masterGain_ = *volume;
    deps_.system.setOnMasterVolumeChange([this](float volume) { onSystemVolumeChange(volume); });

    startStreams();
    deps_.system.startHeadphoneMonitor({
        [this](const std::optional<std::string>& uid) { onHeadphoneDisconnect(uid); },
        [this](const std::string& uid) { onDeviceRemoved(uid); },
        [this](const std::string& uid) { onDeviceAdded(uid); },
        [this](const std::optional<std::string>& uid) { onDefaultOutputChange(uid); },
    });
}

AppState::~AppState()
{
    streams_.clear();
    deps_.system.setOnMasterVolumeChange({});
    deps_.system.startHeadphoneMonitor({});
    for (auto handle : { sleepTimerTicker_, pomodoroTicker_, restoreTask_, outputChoiceTask_ })
        if (handle)
            deps_.scheduler.cancel(handle);
    for (auto handle : resumeTasks_)
        deps_.scheduler.cancel(handle);
    stopFades();
}

void AppState::startStreams()
{
    if (deps_.detections)
        streams_.push_back(deps_.detections([this](const AudioAppDetector::DetectionResult& result) { onDetection(result); }));
    if (deps_.outputDevices)
        streams_.push_back(deps_.outputDevices([this](const std::vector<AudioOutputDevice>& devices) { onDevices(devices); }));
    if (deps_.nowPlaying)
        streams_.push_back(deps_.nowPlaying([this](const std::optional<NowPlayingTrack>& track) { onNowPlaying(track); }));
    if (deps_.browserTabs)
        streams_.push_back(deps_.browserTabs([this] { return runningBrowsers(); }, [this](const BrowserTabMap& tabs) { onTabs(tabs); }));
}

Date AppState::now() const
{
    return Date::fromTimePoint(deps_.scheduler.wallNow());
}

const AudioApp* AppState::app(const std::string& bundleID) const
{
    auto found = std::find_if(apps_.begin(), apps_.end(), [&](const AudioApp& a) { return a.bundleID == bundleID; });
    return found == apps_.end() ? nullptr : &*found;
}

AudioApp* AppState::mutableApp(const std::string& bundleID)
{
    return const_cast<AudioApp*>(app(bundleID));
}

std::set<std::string> AppState::runningBrowsers() const
{
    std::set<std::string> browsers;
    for (const auto& a : apps_)
        if (supportedBrowsers().count(a.bundleID))
            browsers.insert(a.bundleID);
    return browsers;
}

// ---------------------------------------------------------------------------------------------
// Settable properties

void AppState::setOutputDeviceUID(std::optional<std::string> uid)
{
    outputDeviceUID_ = std::move(uid);
    emit outputDeviceUIDChanged();
    if (outputDeviceUID_ != storedOutputDeviceUID_) {
        store_.persistOutputDevice(outputDeviceUID_);
        storedOutputDeviceUID_ = outputDeviceUID_;
    }
    applyOutputDeviceChoice();
}

// Makes the chosen device the system default when it is listed and neither the default already
// nor on its way there. The system may act on the request a while later: the choice counts once
// it reports the device as its default (then the master follows the device and lowered
// applications move there), and has failed when it has not within outputChoiceTimeout. Until
// then the headphone monitor ignores the change to the chosen device, and only that one, so a
// slow switch pauses nothing. A suppression no change consumed would swallow a later real loss,
// so it is never left armed: withdrawn at once when the system refuses, at the end of the wait
// otherwise.
void AppState::applyOutputDeviceChoice()
{
    if (!outputDeviceUID_)
        return;
    const std::string uid = *outputDeviceUID_;
    auto listed = std::find_if(outputDevices_.begin(), outputDevices_.end(),
        [&](const AudioOutputDevice& device) { return device.uid == uid; });
    if (listed == outputDevices_.end() || pendingOutputChoice_ == uid)
        return;
    // The device list can be seconds old; the system's word now decides, the list's only when
    // the system cannot say. A choice still on its way is overridden by asking again.
    if (!pendingOutputChoice_) {
        auto currentDefault = deps_.system.defaultOutputUID();
        if (currentDefault ? *currentDefault == uid : listed->isDefault)
            return;
    }
    if (outputChoiceTask_)
        deps_.scheduler.cancel(outputChoiceTask_);
    outputChoiceTask_ = 0;
    pendingOutputChoice_.reset();
    deps_.system.suppressHeadphoneChangeTo(uid);
    if (!deps_.system.setSystemDefaultOutput(uid)) {
        deps_.system.clearHeadphoneSuppression();
        return;
    }
    pendingOutputChoice_ = uid;
    outputChoiceTask_ = deps_.scheduler.after(outputChoiceTimeout, [this] { endOutputChoiceWait(); });
    // A system that switches at once has already done it.
    if (deps_.system.defaultOutputUID() == uid)
        onDefaultOutputChange(uid);
}

void AppState::onDefaultOutputChange(const std::optional<std::string>& uid)
{
    if (uid && uid == pendingOutputChoice_) {
        pendingOutputChoice_.reset();
        defaultSetByUs_ = uid;
        adoptSystemVolume();
        deps_.engine.refreshUnroutedSubgraphsForNewSystemDefault();
        return;
    }
    // Changed outside (also while a choice of ours is on its way, which still counts when the
    // system makes it), or back as a new object after the audio server restarted: the master
    // follows its volume at once rather than at the next device poll. Our own change, heard
    // late, was followed when it counted.
    if (uid && uid != defaultSetByUs_)
        adoptSystemVolume();
}

// The suppression stays until here even when the choice was made at once: the monitor may hear
// that change only later.
void AppState::endOutputChoiceWait()
{
    outputChoiceTask_ = 0;
    pendingOutputChoice_.reset();
    deps_.system.clearHeadphoneSuppression();
}

void AppState::adoptSystemVolume()
{
    deps_.system.rebindMasterVolumeToDefaultOutput();
    unheardSystemWrites_.clear(); // what we wrote went to the device before
    if (auto volume = deps_.system.readMasterVolume())
        assignMasterGain(*volume);
}

void AppState::setDuckRule(DuckRule rule)
{
    duckRule_ = std::move(rule);
    emit duckRuleChanged();
    store_.persistDuckRule(duckRule_);
}

void AppState::mutateDuckRule(const std::function<void(DuckRule&)>& edit)
{
    DuckRule rule = duckRule_;
    edit(rule);
    setDuckRule(std::move(rule));
}

void AppState::setFocusCandidateBundleIDs(std::set<std::string> bundleIDs)
{
    focusCandidateBundleIDs_ = std::move(bundleIDs);
    emit focusCandidateBundleIDsChanged();
    store_.persistFocusCandidates(focusCandidateBundleIDs_);
}

void AppState::mutateFocusCandidateBundleIDs(const std::function<void(std::set<std::string>&)>& edit)
{
    std::set<std::string> ids = focusCandidateBundleIDs_;
    edit(ids);
    setFocusCandidateBundleIDs(std::move(ids));
}

void AppState::setPauseOnHeadphoneDisconnect(bool enabled)
{
    pauseOnHeadphoneDisconnect_ = enabled;
    emit pauseOnHeadphoneDisconnectChanged();
    deps_.defaults.setBool(std::string(SettingsStore::pauseOnHeadphoneDisconnectKey), enabled);
}

void AppState::setPomodoroFocusMinutes(std::int64_t minutes)
{
    pomodoroFocusMinutes_ = minutes;
    emit pomodoroFocusMinutesChanged();
}

void AppState::setPomodoroBreakMinutes(std::int64_t minutes)
{
    pomodoroBreakMinutes_ = minutes;
    emit pomodoroBreakMinutesChanged();
}

void AppState::setPomodoroFocusBundleID(std::optional<std::string> bundleID)
{
    pomodoroFocusBundleID_ = std::move(bundleID);
    emit pomodoroFocusBundleIDChanged();
}

// ---------------------------------------------------------------------------------------------
// Streams

void AppState::onDetection(const AudioAppDetector::DetectionResult& result)
{
    assignApps(mergeKeepingState(result.apps));

    // Sent to another output in another mixer: the engine plays it there already; the list
    // shows it, and it is kept as the application's route.
    bool rerouted = false;
    for (const auto& [bundleID, uid] : deps_.engine.takeOutputsChosenElsewhere())
        if (AudioApp* app = mutableApp(bundleID); app && app->routedDeviceUID != uid) {
            app->routedDeviceUID = uid;
            rerouted = true;
        }
    if (rerouted) {
        emit appsChanged();
        persistApps();
    }

    std::set<std::string> live = result.liveBundleIDs;
    auto active = deps_.engine.activeBundleIDs();
    live.insert(active.begin(), active.end());
    const MonotonicTime current = deps_.scheduler.now();
    for (const auto& id : live)
        lastSeenLive_[id] = current;
    const MonotonicTime cutoff = current - keepAliveWindow;
    std::erase_if(lastSeenLive_, [&](const auto& entry) { return entry.second < cutoff; });
    liveBundleIDs_.clear();
    for (const auto& [id, seen] : lastSeenLive_)
        liveBundleIDs_.insert(id);
    emit liveBundleIDsChanged();

    // The engine hears of the processes when they change: an equal poll, tick after tick while
    // nothing happens, would only wake its queue.
    if (result.snapshots != sentProcessMap_) {
        deps_.engine.updateProcessMap(result.snapshots);
        sentProcessMap_ = result.snapshots;
    }

    if (result.micBundleIDs != micBundleIDs_) {
        micBundleIDs_ = result.micBundleIDs;
        emit micBundleIDsChanged();
        evaluateDucking();
    }
}

std::vector<AudioApp> AppState::mergeKeepingState(const std::vector<AudioApp>& incoming)
{
    std::map<std::string, AudioApp> current;
    for (const auto& a : apps_)
        current.emplace(a.bundleID, a);

    std::vector<AudioApp> merged;
    merged.reserve(incoming.size());
    for (const auto& a : incoming) {
        const AudioApp* source = nullptr;
        auto inCurrent = current.find(a.bundleID);
        auto saved = persistedApps_.find(a.bundleID);
        if (inCurrent != current.end())
            source = &inCurrent->second;
        else if (saved != persistedApps_.end())
            source = &saved->second;
        if (!source) {
            merged.push_back(a);
            continue;
        }
        // Saved settings reached the engine at start; one that leaves and comes back keeps
        // whatever the engine has for it.
        merged.emplace_back(a.bundleID, a.name, source->gain, source->muted, source->routedDeviceUID);
    }
    return merged;
}

void AppState::restoreSavedSettings(const AudioApp& saved)
{
    if (saved.routedDeviceUID)
        deps_.engine.setRouting(saved.routedDeviceUID, saved.bundleID);
    if (saved.muted)
        deps_.engine.setMute(true, saved.bundleID);
    else if (std::fabs(saved.gain - 1.0f) > fullVolumeTolerance)
        deps_.engine.setGain(saved.gain, saved.bundleID);
}

void AppState::onDevices(const std::vector<AudioOutputDevice>& devices)
{
    outputDevices_ = devices;
    emit outputDevicesChanged();

    std::optional<std::string> defaultUID;
    AudioObjectID defaultID = kAudioObjectUnknown;
    for (const auto& device : devices)
        if (device.isDefault) {
            defaultUID = device.uid;
            defaultID = device.id;
            break;
        }
    const bool firstList = !devicesSeen_;
    devicesSeen_ = true;
    if (defaultUID == lastDefaultUID_ && defaultID == lastDefaultID_)
        return;
    const bool sameDevice = defaultUID == lastDefaultUID_;
    lastDefaultUID_ = defaultUID;
    lastDefaultID_ = defaultID;
    // Also for the same device as a new object, as after an audio server restart: the master's
    // listeners are still on the object that went. Nothing else changed for the user.
    adoptSystemVolume();
    if (sameDevice)
        return;
    // The list can be the first to show the chosen device made the default.
    if (defaultUID && defaultUID == pendingOutputChoice_)
        pendingOutputChoice_.reset();
    // A default changed outside the program: lowered applications follow the user to the new
    // device. The change the device choice made has already refreshed them.
    if (defaultUID && defaultUID == defaultSetByUs_) {
        defaultSetByUs_.reset();
        return;
    }
    defaultSetByUs_.reset();
    if (!firstList)
        deps_.engine.refreshUnroutedSubgraphsForNewSystemDefault();
}

void AppState::onNowPlaying(const std::optional<NowPlayingTrack>& track)
{
    nowPlaying_ = track;
    emit nowPlayingChanged();
    if (track && track->isPlaying)
        pendingResumeDeviceUID_.reset();
}

void AppState::onTabs(const BrowserTabMap& tabs)
{
    browserTabs_ = tabs;
    emit browserTabsChanged();
}

// Our own writes are heard back too, a turn or more later, when the master may show something
// else by then: a later step of a drag, or Whisper Mode's level. Only another value is the
// user's; once it is heard, whatever the device reports next is where the device is.
void AppState::onSystemVolumeChange(float volume)
{
    if (heardOwnWrite(volume))
        return;
    unheardSystemWrites_.clear();
    if (std::fabs(masterGain_ - volume) <= systemEchoTolerance)
        return;
    assignMasterGain(volume);
}

// The system reports a volume after each change, in the order the changes were made, so hearing
// one of our writes back means the writes before it have been heard (or will never be). The
// write heard stays: the device may report the same volume more than once.
bool AppState::heardOwnWrite(float volume)
{
    auto heard = std::find_if(unheardSystemWrites_.begin(), unheardSystemWrites_.end(),
        [&](float written) { return std::fabs(written - volume) <= systemEchoTolerance; });
    if (heard == unheardSystemWrites_.end())
        return false;
    unheardSystemWrites_.erase(unheardSystemWrites_.begin(), heard);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Engine commands and saving

void AppState::sendGain(const AudioApp& app)
{
    deps_.engine.setGain(app.muted ? 0.0f : app.gain, app.bundleID);
}

void AppState::sendGain(const std::string& bundleID, float gain)
{
    const AudioApp* listed = app(bundleID);
    deps_.engine.setGain(listed && listed->muted ? 0.0f : gain, bundleID);
}

void AppState::sendFullState(const AudioApp& app)
{
    deps_.engine.setRouting(app.routedDeviceUID, app.bundleID);
    if (app.muted)
        deps_.engine.setMute(true, app.bundleID);
    else
        deps_.engine.setGain(app.gain, app.bundleID);
}

std::optional<float> AppState::gainToSave(const std::string& bundleID) const
{
    // When modes overlap, the one engaged first holds the gain the user had.
    for (Mode mode : modeOrder_) {
        const std::map<std::string, float>* saved = nullptr;
        switch (mode) {
        case Mode::Whisper:
            saved = &preWhisperGains_;
            break;
        case Mode::Duck:
            if (!duckedBundleIDs_.count(bundleID))
                continue;
            saved = &preDuckGains_;
            break;
        case Mode::Focus:
            saved = &preFocusGains_;
            break;
        }
        auto found = saved->find(bundleID);
        if (found != saved->end())
            return found->second;
    }
    // Coming back from a call: the gain it is coming back to.
    return fadeTarget(bundleID);
}

void AppState::persistApps()
{
    std::vector<AudioApp> list;
    std::set<std::string> listed;
    for (const auto& a : apps_) {
        if (!listed.insert(a.bundleID).second)
            continue;
        AudioApp saved = a;
        if (auto gain = gainToSave(a.bundleID))
            saved.gain = *gain;
        list.push_back(std::move(saved));
    }
    for (const auto& [id, saved] : persistedApps_)
        if (!listed.count(id))
            list.push_back(saved);
    store_.persistAppsState(list);
    persistedApps_.clear();
    for (const auto& a : list)
        persistedApps_.emplace(a.bundleID, a);
}

void AppState::assignApps(std::vector<AudioApp> apps)
{
    apps_ = std::move(apps);
    emit appsChanged();
}

void AppState::setAppGain(AudioApp& app, float gain)
{
    app.gain = gain;
    emit appsChanged();
}

void AppState::assignMasterGain(float gain)
{
    masterGain_ = gain;
    emit masterGainChanged();
}

void AppState::saveMasterGain(float gain)
{
    deps_.defaults.setDouble(std::string(SettingsStore::masterGainKey), double(gain));
}

void AppState::writeSystemVolume(float volume)
{
    if (unheardSystemWrites_.size() == maxUnheardSystemWrites)
        unheardSystemWrites_.pop_front();
    unheardSystemWrites_.push_back(volume);
    deps_.system.writeMasterVolume(volume);
}

// ---------------------------------------------------------------------------------------------
// Mixer operations

void AppState::setGain(float gain, const std::string& bundleID)
{
    if (!std::isfinite(gain))
        return;
    AudioApp* target = mutableApp(bundleID);
    if (!target)
        return;
    leaveFade(bundleID); // the user's gain stands
    setAppGain(*target, gain);
    persistApps();
    sendGain(*target);
}

void AppState::toggleMute(const std::string& bundleID)
{
    AudioApp* target = mutableApp(bundleID);
    if (!target)
        return;
    target->muted = !target->muted;
    emit appsChanged();
    persistApps();
    if (target->muted)
        deps_.engine.setMute(true, bundleID);
    else
        deps_.engine.setGain(target->gain, bundleID);
}

void AppState::setRouting(const std::optional<std::string>& deviceUID, const std::string& bundleID)
{
    AudioApp* target = mutableApp(bundleID);
    if (!target)
        return;
    target->routedDeviceUID = deviceUID;
    emit appsChanged();
    persistApps();
    deps_.engine.setRouting(deviceUID, bundleID);
}

void AppState::setMasterGain(float gain)
{
    if (!std::isfinite(gain))
        return;
    assignMasterGain(gain);
    saveMasterGain(gain);
    writeSystemVolume(gain);
}

void AppState::completeOnboarding()
{
    hasCompletedOnboarding_ = true;
    emit hasCompletedOnboardingChanged();
    deps_.defaults.setBool(std::string(SettingsStore::onboardingCompletedKey), true);
}

// ---------------------------------------------------------------------------------------------
// Profiles

void AppState::addProfile(const std::string& name)
{
    profiles_.emplace_back(Uuid::random(), name, apps_, std::nullopt, now());
    emit profilesChanged();
    store_.persistProfiles(profiles_);
}

void AppState::deleteProfile(const Uuid& id)
{
    std::erase_if(profiles_, [&](const Profile& p) { return p.id == id; });
    emit profilesChanged();
    if (activeProfileID_ == id) {
        activeProfileID_.reset();
        emit activeProfileIDChanged();
    }
    store_.persistProfiles(profiles_);
    store_.persistActiveProfile(activeProfileID_);
}

void AppState::updateProfile(const Profile& profile)
{
    auto found = std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) { return p.id == profile.id; });
    if (found == profiles_.end())
        return;
    *found = profile;
    found->updatedAt = now();
    emit profilesChanged();
    store_.persistProfiles(profiles_);
}

void AppState::duplicateProfile(const Uuid& id)
{
    auto found = std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) { return p.id == id; });
    if (found == profiles_.end())
        return;
    Profile copy(Uuid::random(), found->name + " Copy", found->apps, found->focusModeID, now());
    profiles_.push_back(std::move(copy));
    emit profilesChanged();
    store_.persistProfiles(profiles_);
}

void AppState::applyProfile(const Uuid& id)
{
    auto found = std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) { return p.id == id; });
    if (found == profiles_.end())
        return;
    stopFades();
    assignApps(Mixer().apply(*found, apps_));
    activeProfileID_ = id;
    emit activeProfileIDChanged();
    store_.persistProfiles(profiles_);
    store_.persistActiveProfile(activeProfileID_);
    persistApps();
    // What the list shows is what plays: route, mute and gain of every application.
    for (const auto& a : apps_)
        sendFullState(a);
}

// ---------------------------------------------------------------------------------------------
// Auto-duck

void AppState::evaluateDucking()
{
    std::set<std::string> active;
    for (const auto& id : duckRule_.triggerBundleIDs)
        if (micBundleIDs_.count(id))
            active.insert(id);

    if (isDucking_) {
        std::vector<std::string> joined;
        for (const auto& id : duckedBundleIDs_)
            if (micBundleIDs_.count(id))
                joined.push_back(id);
        for (const auto& id : joined)
            restoreDuckedApp(id);
    }

    if (active.empty()) {
        if (!isDucking_)
            return;
        if (restoreTask_)
            deps_.scheduler.cancel(restoreTask_);
        auto delay = std::chrono::milliseconds(std::max<std::int64_t>(duckRule_.restoreDelayMillis, 0));
        restoreTask_ = deps_.scheduler.after(delay, [this] {
            restoreTask_ = 0;
            endDucking();
        });
        return;
    }
    // A trigger is on the microphone: a restore still pending is called off.
    if (restoreTask_) {
        deps_.scheduler.cancel(restoreTask_);
        restoreTask_ = 0;
    }
    if (!isDucking_)
        beginDucking();
}

// The lowered applications fade down over the rule's fade time, starting at once.
void AppState::beginDucking()
{
    setDucking(true);
    modeOrder_.push_back(Mode::Duck);
    std::set<std::string> lowered;
    std::map<std::string, float> targets;
    for (const auto& a : apps_) {
        if (micBundleIDs_.count(a.bundleID) || !duckRule_.duckedBundleIDs.count(a.bundleID))
            continue;
        // One still coming back from the last call is lowered from where it is, but keeps the
        // gain it was coming back to.
        preDuckGains_[a.bundleID] = fadeTarget(a.bundleID).value_or(a.gain);
        targets.emplace(a.bundleID, duckRule_.targetGain);
        lowered.insert(a.bundleID);
    }
    fadeGains(targets, duckRule_.fadeMillis);
    setDuckedBundleIDs(std::move(lowered));
}

// The lowered applications fade back up over the rule's fade time.
void AppState::endDucking()
{
    setDucking(false);
    std::map<std::string, float> targets;
    for (const auto& id : duckedBundleIDs_) {
        auto saved = preDuckGains_.find(id);
        if (saved != preDuckGains_.end() && app(id))
            targets.emplace(id, saved->second);
    }
    preDuckGains_.clear();
    std::erase(modeOrder_, Mode::Duck);
    fadeGains(targets, duckRule_.fadeMillis);
    setDuckedBundleIDs({});
}

void AppState::restoreDuckedApp(const std::string& bundleID)
{
    std::set<std::string> ids = duckedBundleIDs_;
    ids.erase(bundleID);
    setDuckedBundleIDs(std::move(ids));
    auto saved = preDuckGains_.find(bundleID);
    if (saved == preDuckGains_.end())
        return;
    float gain = saved->second;
    preDuckGains_.erase(saved);
    leaveFade(bundleID);
    if (AudioApp* target = mutableApp(bundleID)) {
        setAppGain(*target, gain);
        sendGain(*target);
    }
}

void AppState::setDucking(bool ducking)
{
    isDucking_ = ducking;
    emit isDuckingChanged();
}

void AppState::setDuckedBundleIDs(std::set<std::string> ids)
{
    duckedBundleIDs_ = std::move(ids);
    emit duckedBundleIDsChanged();
}

// ---------------------------------------------------------------------------------------------
// Gain fades

void AppState::fadeGains(const std::map<std::string, float>& targets, std::int64_t fadeMillis)
{
    for (const auto& [id, target] : targets)
        leaveFade(id);
    // A minute is far beyond what the settings offer (50 ms to 1 s); a hand-edited value larger
    // than that would overflow the clock arithmetic.
    const Duration length = std::chrono::milliseconds(std::clamp<std::int64_t>(fadeMillis, 0, 60'000));
    const auto steps = std::max<std::int64_t>(1, std::llround(double(length.count()) / double(fadeStep.count())));
    GainFade fade { deps_.scheduler.now(), length, length / steps, {}, 0 };
    for (const auto& [id, target] : targets)
        if (const AudioApp* listed = app(id))
            fade.gains.emplace(id, std::make_pair(listed->gain, target));
    if (fade.gains.empty())
        return;
    const std::uint64_t fadeID = nextFadeID_++;
    fades_.emplace(fadeID, std::move(fade));
    fadePass(fadeID);
}

// Each pass sends the level one step ahead, so the first command leaves at once and the
// engine's glide towards the last one ends when the fade time is up. The level comes from the
// time passed, so a late pass catches up.
void AppState::fadePass(std::uint64_t fadeID)
{
    GainFade& fade = fades_.at(fadeID);
    fade.ticker = 0;
    const Duration ahead = deps_.scheduler.now() - fade.start + fade.step;
    // Within half a step of the end counts as the end: the step is rounded down from a division.
    const bool last = ahead >= fade.length || fade.length - ahead < fade.step / 2;
    const double progress = last ? 1.0 : double(ahead.count()) / double(fade.length.count());
    for (const auto& [id, gains] : fade.gains) {
        AudioApp* listed = mutableApp(id);
        if (!listed)
            continue; // gone from the list: it is left where the engine has it
        const auto [from, to] = gains;
        listed->gain = last ? to : float(from + (to - from) * progress);
        sendGain(*listed);
    }
    emit appsChanged();
    if (last)
        fades_.erase(fadeID);
    else
        fade.ticker = deps_.scheduler.after(fade.step, [this, fadeID] { fadePass(fadeID); });
}

void AppState::leaveFade(const std::string& bundleID)
{
    for (auto fade = fades_.begin(); fade != fades_.end(); ++fade) {
        if (!fade->second.gains.erase(bundleID))
            continue;
        if (fade->second.gains.empty()) {
            deps_.scheduler.cancel(fade->second.ticker);
            fades_.erase(fade);
        }
        return;
    }
}

void AppState::settleFades()
{
    if (fades_.empty())
        return;
    for (const auto& [fadeID, fade] : fades_)
        for (const auto& [id, gains] : fade.gains)
            if (AudioApp* listed = mutableApp(id)) {
                listed->gain = gains.second;
                sendGain(*listed);
            }
    stopFades();
    emit appsChanged();
}

void AppState::stopFades()
{
    for (const auto& [fadeID, fade] : fades_)
        if (fade.ticker)
            deps_.scheduler.cancel(fade.ticker);
    fades_.clear();
}

std::optional<float> AppState::fadeTarget(const std::string& bundleID) const
{
    for (const auto& [fadeID, fade] : fades_)
        if (auto found = fade.gains.find(bundleID); found != fade.gains.end())
            return found->second.second;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Headphones

void AppState::onHeadphoneDisconnect(const std::optional<std::string>& previousDefaultUID)
{
    if (!pauseOnHeadphoneDisconnect_)
        return;
    // Playback is already paused for a device that went; pressing again would start it.
    if (pendingResumeDeviceUID_)
        return;
    pauseForDeviceRemoval(previousDefaultUID);
}

void AppState::onDeviceRemoved(const std::string& uid)
{
    if (!pauseOnHeadphoneDisconnect_ || pendingResumeDeviceUID_)
        return;
    bool routedThere = std::any_of(apps_.begin(), apps_.end(),
        [&](const AudioApp& a) { return a.routedDeviceUID == uid; });
    if (routedThere)
        pauseForDeviceRemoval(uid);
}

void AppState::onDeviceAdded(const std::string& uid)
{
    if (!pauseOnHeadphoneDisconnect_ || pendingResumeDeviceUID_ != uid)
        return;
    pendingResumeDeviceUID_.reset();
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = deps_.scheduler.after(headphoneResumeDelay, [this, handle] {
        std::erase(resumeTasks_, *handle);
        if (!nowPlaying_ || !nowPlaying_->isPlaying)
            deps_.mediaKey.press(MediaKey::playPause);
    });
    resumeTasks_.push_back(*handle);
}

bool AppState::somethingPlays() const
{
    if (nowPlaying_)
        return nowPlaying_->isPlaying;
    return std::any_of(liveBundleIDs_.begin(), liveBundleIDs_.end(),
        [&](const std::string& id) { return !micBundleIDs_.count(id); });
}

void AppState::pauseForDeviceRemoval(const std::optional<std::string>& uid)
{
    if (!somethingPlays())
        return;
    deps_.mediaKey.press(MediaKey::playPause);
    pendingResumeDeviceUID_ = uid;
}

// ---------------------------------------------------------------------------------------------
// Whisper Mode

void AppState::toggleWhisperMode()
{
    // The mode saves and gives back the gains fades are heading for.
    settleFades();
    if (!isWhisperMode_) {
        preWhisperMaster_ = masterGain_;
        for (auto& a : apps_) {
            preWhisperGains_[a.bundleID] = a.gain;
            a.gain = whisperLevel;
            sendGain(a);
        }
        emit appsChanged();
        modeOrder_.push_back(Mode::Whisper);
        isWhisperMode_ = true;
        assignMasterGain(whisperLevel);
        saveMasterGain(whisperLevel);
        emit isWhisperModeChanged();
        return;
    }
    for (const auto& [id, gain] : preWhisperGains_) {
        if (AudioApp* target = mutableApp(id)) {
            target->gain = gain;
            sendGain(*target);
        }
    }
    emit appsChanged();
    preWhisperGains_.clear();
    std::erase(modeOrder_, Mode::Whisper);
    // A running sleep fade has moved the volume given back, and the output device with it.
    assignMasterGain(preWhisperMaster_);
    saveMasterGain(preWhisperMaster_);
    isWhisperMode_ = false;
    emit isWhisperModeChanged();
}

// ---------------------------------------------------------------------------------------------
// Sleep timer

void AppState::startSleepTimer(std::int64_t minutes)
{
    cancelSleepTimer();
    // The fade moves the output device from where it is. Whisper Mode shows its own level on the
    // master, so the device is asked then (the volume the mode gives back, unless the user
    // changed it since).
    sleepTimerStartMaster_ = masterGain_;
    if (isWhisperMode_)
        sleepTimerStartMaster_ = deps_.system.readMasterVolume().value_or(preWhisperMaster_);
    sleepTimerEndsAt_ = now().addingSeconds(double(minutes) * 60.0);
    emit sleepTimerEndsAtChanged();
    sleepTimerTicker_ = deps_.scheduler.after(Duration::zero(), [this, minutes] { sleepTimerPass(minutes); });
}

void AppState::cancelSleepTimer()
{
    if (sleepTimerTicker_)
        deps_.scheduler.cancel(sleepTimerTicker_);
    sleepTimerTicker_ = 0;
    sleepTimerEndsAt_.reset();
    emit sleepTimerEndsAtChanged();
}

// The level comes from the time left, not from counting passes, so a late pass catches up.
void AppState::sleepTimerPass(std::int64_t minutes)
{
    sleepTimerTicker_ = 0;
    if (!sleepTimerEndsAt_)
        return;
    double remaining = sleepTimerEndsAt_->secondsSince(now());
    if (remaining > 0) {
        double total = double(minutes) * 60.0;
        double elapsed = total - remaining;
        if (!(elapsed >= 0))
            elapsed = 0;
        double fraction = elapsed / total;
        float level = sleepTimerStartMaster_ * float(1.0 - fraction);
        if (!(level >= 0))
            level = 0;
        applySleepLevel(level);
        sleepTimerTicker_ = deps_.scheduler.after(std::chrono::seconds(1), [this, minutes] { sleepTimerPass(minutes); });
        return;
    }
    applySleepLevel(0);
    saveMasterGain(0);
    sleepTimerEndsAt_.reset();
    emit sleepTimerEndsAtChanged();
}

// The fade is heard: the system volume is written with it, in a straight line from where the
// device was. The master shows the fading level, except while Whisper Mode is on: it shows the
// mode's level then, and the fade moves the volume the mode gives back when it ends.
void AppState::applySleepLevel(float level)
{
    if (isWhisperMode_) {
        preWhisperMaster_ = level;
        assignMasterGain(whisperLevel);
    } else {
        assignMasterGain(level);
    }
    writeSystemVolume(level);
}

// ---------------------------------------------------------------------------------------------
// Focus timer

void AppState::startPomodoroFocus()
{
    cancelPomodoro(true);
    setPomodoroPhase(PomodoroPhase::focus(now().addingSeconds(double(pomodoroFocusMinutes_) * 60.0)));
    engageFocusAudio();
    pomodoroTicker_ = deps_.scheduler.after(Duration::zero(), [this] { pomodoroPass(); });
}

void AppState::engageFocusAudio()
{
    settleFades();
    for (auto& a : apps_) {
        // A block started over a running one keeps the gains saved before the first block.
        auto [saved, firstBlock] = preFocusGains_.try_emplace(a.bundleID, a.gain);
        if (pomodoroFocusBundleID_ != a.bundleID) {
            a.gain = 0;
            sendGain(a);
        } else if (!firstBlock && a.gain != saved->second) {
            // The new block's focus application was silenced by the one before: it plays at
            // its own gain again.
            a.gain = saved->second;
            sendGain(a);
        }
    }
    emit appsChanged();
    if (std::find(modeOrder_.begin(), modeOrder_.end(), Mode::Focus) == modeOrder_.end())
        modeOrder_.push_back(Mode::Focus);
}

void AppState::restoreFromFocusAudio()
{
    settleFades();
    for (const auto& [id, gain] : preFocusGains_) {
        if (AudioApp* target = mutableApp(id)) {
            target->gain = gain;
            sendGain(*target);
        }
    }
    emit appsChanged();
    preFocusGains_.clear();
    std::erase(modeOrder_, Mode::Focus);
}

void AppState::pomodoroPass()
{
    pomodoroTicker_ = 0;
    const Date current = now();
    if (pomodoroPhase_.isFocus()) {
        if (current < pomodoroPhase_.endsAt) {
            pomodoroTicker_ = deps_.scheduler.after(std::chrono::seconds(1), [this] { pomodoroPass(); });
            return;
        }
        setPomodoroPhase(PomodoroPhase::breakUntil(current.addingSeconds(double(pomodoroBreakMinutes_) * 60.0)));
        restoreFromFocusAudio();
        deps_.sounds.play("Glass");
    }
    if (!pomodoroPhase_.isBreak())
        return;
    if (now() < pomodoroPhase_.endsAt) {
        pomodoroTicker_ = deps_.scheduler.after(std::chrono::seconds(1), [this] { pomodoroPass(); });
        return;
    }
    setPomodoroPhase(PomodoroPhase::idle());
    deps_.sounds.play("Hero");
}

void AppState::cancelPomodoro(bool silently)
{
    if (pomodoroTicker_)
        deps_.scheduler.cancel(pomodoroTicker_);
    pomodoroTicker_ = 0;
    if (!silently)
        restoreFromFocusAudio();
    setPomodoroPhase(PomodoroPhase::idle());
}

void AppState::skipPomodoroToBreak()
{
    if (pomodoroPhase_.isFocus())
        setPomodoroPhase(PomodoroPhase::focus(now()));
}

void AppState::skipPomodoroToIdle()
{
    if (pomodoroPhase_.isBreak())
        setPomodoroPhase(PomodoroPhase::breakUntil(now()));
}

void AppState::setPomodoroPhase(PomodoroPhase phase)
{
    pomodoroPhase_ = phase;
    emit pomodoroPhaseChanged();
}

} // namespace tw
