/*
 * Keeps, on one serial queue, per-application maps of process objects, routes and gains waiting
 * for processes, and builds or tears down one ProcessTapSubgraph per application to match them.
 * Public commands only post closures through enqueue(), which republishes the hardware holds after
 * each one; stop() and subgraphStates() wait for the queue. Listeners on the default output, the
 * device list and each aggregate's main sub-device run outputsHeard() on the same queue, which
 * rebuilds subgraphs whose output no longer matches. After each change to subgraphs_,
 * publishLocked() swaps in a fresh map of IO states that activeBundleIDs() reads under a mutex
 * without waiting for the queue.
 */
#include "Tonewarden/engine/ProcessTapEngine.h"

#include "Tonewarden/engine/AudioAppDetector.h"

#include "TonewardenCore/Mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tw {

namespace {
    // Plain global behind shared() and setShared(); the engine neither sets nor clears it by
    // itself.
    ProcessTapEngine* sharedEngine = nullptr;

    // Gains within this of 1 count as unity: 0.996 does, 0.99 does not.
    constexpr float unityTolerance = 0.005f;
    constexpr float activityThreshold = 0.001f;

    bool isUnity(float gain) { return std::fabs(gain - 1.0f) < unityTolerance; }

    // For log lines only: 0.5 becomes "0.50".
    std::string twoDecimals(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", double(value));
        return text;
    }

    // Keys only, in map order: {"a", "b"} gives "a, b", an empty map gives "".
    std::string joinedKeys(const std::map<std::string, std::set<AudioObjectID>>& map)
    {
        std::string joined;
        for (auto it = map.begin(); it != map.end(); ++it)
            joined += (it == map.begin() ? "" : ", ") + it->first;
        return joined;
    }

    // Whether the application has process objects that `previous` did not list. One whose build
    // failed while its processes stayed is not retried on every poll.
    bool hasNewProcesses(const std::string& bundleID, const std::map<std::string, std::set<AudioObjectID>>& previous,
        const std::map<std::string, std::set<AudioObjectID>>& current)
    {
        // An application absent from the current poll has nothing new.
        auto now = current.find(bundleID);
        if (now == current.end())
            return false;
        auto before = previous.find(bundleID);
        // includes() is true when every current ID was listed before: previous {10, 11}, current
        // {10, 12} gives true (12 is new); current {10} gives false.
        return before == previous.end() || !std::ranges::includes(before->second, now->second);
    }

    bool sameKeys(const std::map<std::string, std::set<AudioObjectID>>& a,
        const std::map<std::string, std::set<AudioObjectID>>& b)
    {
        // Compares keys only, so the log line fires when applications come or go, not when their
        // process IDs change.
        return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.first == y.first; });
    }
}

ProcessTapEngine::ProcessTapEngine(AudioHardware& hardware, Clock& clock, LogSink* logSink)
    : hardware_(hardware)
    , log_("ProcessTapEngine", logSink)
    , utils_(hardware, clock, logSink)
{
    // Registered before any command can run, so an output change is heard from the start.
    listenToOutputs();
}

ProcessTapEngine::~ProcessTapEngine()
{
    // Set first, so any listener callback or command that reaches the queue from now on returns at
    // once.
    closing_ = true;
    for (auto token : listenerTokens_)
        hardware_.removePropertyListener(token);
    // Waits for commands already queued; they see closing_ and do nothing.
    queue_.sync([this] {
        stopListeningToAggregatesLocked();
        subgraphs_.clear();
    });
}

PropertyListener ProcessTapEngine::outputsHeard()
{
    // Runs on queue_, the executor the listener was registered with, so it may touch queue state.
    return [this](AudioObjectID, const AudioObjectPropertyAddress&) {
        if (closing_)
            return;
        followOutputsLocked();
        publishHoldsLocked();
    };
}

// A new default output, or a device that came or went, is followed at once on the queue instead
// of waiting for someone to notice it.
void ProcessTapEngine::listenToOutputs()
{
    // Each selector is registered on its own; only successful tokens are kept for removal in the
    // destructor.
    for (AudioObjectPropertySelector selector : { kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyDevices }) {
        const AudioObjectPropertyAddress address = globalAddress(selector);
        PropertyListenerToken token = 0;
        if (hardware_.addPropertyListener(kAudioObjectSystemObject, address, queue_, outputsHeard(), token) == kAudioHardwareNoError)
            listenerTokens_.push_back(token);
        else
            log_.error("cannot follow output device changes; taps move only when told");
    }
}

ProcessTapEngine* ProcessTapEngine::shared() { return sharedEngine; }

void ProcessTapEngine::setShared(ProcessTapEngine* engine) { sharedEngine = engine; }

template <class Command>
void ProcessTapEngine::enqueue(Command command)
{
    // mutable lets the moved-in command be called as a non-const object.
    queue_.post([this, command = std::move(command)]() mutable {
        if (closing_)
            return;
        command();
        // Every command is followed by a holds update, so the hardware sees each route or gain
        // change.
        publishHoldsLocked();
    });
}

// --- Commands

void ProcessTapEngine::updateProcessMap(std::vector<ProcessSnapshot> snapshots)
{
    enqueue([this, snapshots = std::move(snapshots)] { updateProcessMapLocked(snapshots); });
}

void ProcessTapEngine::applyGain(float gain, std::string bundleID)
{
    enqueue([this, gain, bundleID = std::move(bundleID)] { applyGainLocked(gain, bundleID); });
}

void ProcessTapEngine::applyRouting(std::optional<std::string> deviceUID, std::string bundleID)
{
    enqueue([this, deviceUID = std::move(deviceUID), bundleID = std::move(bundleID)] {
        applyRoutingLocked(deviceUID, bundleID);
    });
}

void ProcessTapEngine::refreshUnroutedSubgraphsForNewSystemDefault()
{
    // A routed subgraph is off its wanted device only when that device came or went, so
    // following every subgraph moves the unrouted ones to a new default and leaves the rest.
    enqueue([this] { followOutputsLocked(); });
}

std::set<std::string> ProcessTapEngine::activeBundleIDs() const
{
    std::shared_ptr<const Published> published;
    {
        std::lock_guard lock(publishedMutex_);
        // Only the pointer copy happens under the lock; the snapshot stays alive while it is read
        // even if the queue publishes a new one meanwhile.
        published = published_;
    }
    std::set<std::string> active;
    // Read once, so every application is judged at the same instant.
    const MonotonicTime now = utils_.clock().now();
    for (const auto& [bundleID, io] : *published) {
        if (io->peakAt(now) > activityThreshold)
            active.insert(bundleID);
    }
    return active;
}

std::map<std::string, std::string> ProcessTapEngine::takeOutputsChosenElsewhere()
{
    std::lock_guard lock(chosenMutex_);
    // Hands back everything gathered and leaves the map empty, so each move is reported once.
    return std::exchange(chosenElsewhere_, {});
}

void ProcessTapEngine::stop()
{
    queue_.sync([this] {
        for (auto& [bundleID, subgraph] : subgraphs_)
            subgraph->invalidate();
        stopListeningToAggregatesLocked();
        subgraphs_.clear();
        // Publishes the now empty set so activeBundleIDs() stops reporting torn-down subgraphs.
        publishLocked();
    });
}

std::map<std::string, ProcessTapEngine::SubgraphState> ProcessTapEngine::subgraphStates()
{
    std::map<std::string, SubgraphState> states;
    // Capturing by reference is sound because the caller waits for the queue.
    queue_.sync([&] {
        for (const auto& [bundleID, subgraph] : subgraphs_)
            states[bundleID] = { subgraph->processObjectIDs(), subgraph->targetGain(), subgraph->outputUID() };
    });
    return states;
}

// --- On the queue

void ProcessTapEngine::updateProcessMapLocked(const std::vector<ProcessSnapshot>& snapshots)
{
    ProcessMap next;
    for (const auto& snapshot : snapshots) {
        // Empty bundle IDs are dropped; helpers fold into their application's key, so its IDs
        // merge into one set.
        if (!snapshot.bundleID.empty())
            next[AudioAppDetector::applicationBundleID(snapshot.bundleID)].insert(snapshot.audioObjectID);
    }
    if (!sameKeys(next, processMap_))
        log_.info("processMap = [" + joinedKeys(next) + "]");
    // The previous map is kept for hasNewProcesses() below.
    const ProcessMap previous = std::exchange(processMap_, std::move(next));

    // A new helper process or a relaunch would otherwise play past the user's gain.
    std::set<std::string> hadSubgraph;
    std::vector<std::string> uncovered;
    // Collected first: removing while iterating subgraphs_ would invalidate the loop.
    for (const auto& [bundleID, subgraph] : subgraphs_) {
        hadSubgraph.insert(bundleID);
        if (!coversCurrentProcessesLocked(*subgraph))
            uncovered.push_back(bundleID);
    }
    for (const auto& bundleID : uncovered) {
        // Rebuilt over the current process map at the old target gain; a failed build leaves that
        // gain pending.
        if (auto target = removeSubgraphLocked(bundleID))
            spawnSubgraphLocked(bundleID, *target);
    }

    // Routes and gains sent before the processes were known take effect as they appear. So do
    // those of an application whose path went with the audio server: its processes come back
    // as new objects, also when no poll fell inside the outage to show them gone.
    std::map<std::string, float> waiting;
    // Routed applications wait at 1 unless a pending gain overrides it: routed with pending 0.4
    // gives 0.4, routed alone gives 1.0.
    for (const auto& [bundleID, uid] : routingMap_)
        waiting[bundleID] = 1.0f;
    for (const auto& [bundleID, gain] : pendingGains_)
        waiting[bundleID] = gain;
    for (const auto& [bundleID, gain] : waiting) {
        // Skips applications that had a subgraph when this update began, even one whose rebuild
        // just failed, so none is built twice in one update.
        if (hadSubgraph.contains(bundleID) || subgraphs_.contains(bundleID))
            continue;
        if (hasNewProcesses(bundleID, previous, processMap_))
            spawnSubgraphLocked(bundleID, gain);
    }
}

void ProcessTapEngine::applyGainLocked(float requested, const std::string& bundleID)
{
    // Mixer clamps to 0...1, a value that is not a number giving 1.
    const float gain = Mixer().clampGain(requested);
    const bool routed = routingMap_.contains(bundleID);
    log_.info("applyGain " + bundleID + " → " + twoDecimals(gain) + " (routed=" + (routed ? "true" : "false") + ")");
    // Unrouted at unity needs no tap: the application goes back to its normal path.
    if (!routed && isUnity(gain)) {
        pendingGains_.erase(bundleID);
        removeSubgraphLocked(bundleID);
        return;
    }
    // An existing subgraph only moves its target; its IO callback glides there.
    if (auto found = subgraphs_.find(bundleID); found != subgraphs_.end()) {
        found->second->setTargetGain(gain);
        return;
    }
    // Without processes this only records the gain as pending.
    spawnSubgraphLocked(bundleID, gain);
}

void ProcessTapEngine::applyRoutingLocked(std::optional<std::string> deviceUID, const std::string& bundleID)
{
    // An empty UID means the system default, like no UID.
    if (deviceUID && deviceUID->empty())
        deviceUID.reset();
    auto route = routingMap_.find(bundleID);
    if (!deviceUID) {
        if (route == routingMap_.end())
            return;
        routingMap_.erase(route);
        // Without its route a waiting application at full volume needs no subgraph any more.
        if (auto pending = pendingGains_.find(bundleID); pending != pendingGains_.end() && isUnity(pending->second))
            pendingGains_.erase(pending);
    } else {
        // Same device as before: nothing to rebuild.
        if (route != routingMap_.end() && route->second == *deviceUID)
            return;
        routingMap_[bundleID] = *deviceUID;
    }
    log_.info("applyRouting " + bundleID + " → " + deviceUID.value_or("system-default"));

    // Rebuilt at its old target unless it is now unrouted at unity: route removed at 0.5 rebuilds
    // on the default output, at 1.0 it does not.
    if (auto target = removeSubgraphLocked(bundleID)) {
        if (deviceUID || !isUnity(*target))
            spawnSubgraphLocked(bundleID, *target);
    } else if (deviceUID) {
        auto pending = pendingGains_.find(bundleID);
        spawnSubgraphLocked(bundleID, pending != pendingGains_.end() ? pending->second : 1.0f);
    }
}

void ProcessTapEngine::followOutputsLocked()
{
    // Nothing to follow, and no round trips to the server.
    if (subgraphs_.empty())
        return;
    // Read once for all subgraphs: each read is a round trip to the audio server.
    std::string defaultUID;
    // Stays empty when there is no default output; an unrouted subgraph then only moves if its
    // aggregate is gone.
    if (auto device = utils_.systemDefaultOutputDeviceID())
        defaultUID = utils_.readString(*device, kAudioDevicePropertyDeviceUID).value_or("");
    std::vector<std::string> moved;
    for (const auto& [bundleID, subgraph] : subgraphs_) {
        // Runs first, so a move by the audio system is in routingMap_ before the wanted output is
        // worked out.
        followOutputChosenElsewhereLocked(*subgraph);
        const std::string wanted = wantedOutputLocked(bundleID, defaultUID);
        // A path the audio system dropped is rebuilt, or waits for its processes to come back.
        const bool gone = !hardware_.hasProperty(subgraph->aggregateID(), globalAddress(kAudioDevicePropertyDeviceUID));
        // Example: routed to a present device "B" but playing on "A" moves; unrouted with no
        // default output stays unless gone.
        if (gone || (!wanted.empty() && wanted != subgraph->outputUID()))
            moved.push_back(bundleID);
    }
    // Rebuilt after the loop, since removal erases from subgraphs_.
    for (const auto& bundleID : moved) {
        if (auto target = removeSubgraphLocked(bundleID))
            spawnSubgraphLocked(bundleID, *target);
    }
}

std::string ProcessTapEngine::wantedOutputLocked(const std::string& bundleID, const std::string& defaultUID) const
{
    // A route counts only while its device is present; otherwise the default applies.
    if (auto route = routingMap_.find(bundleID); route != routingMap_.end() && utils_.deviceID(route->second))
        return route->second;
    return defaultUID;
}

void ProcessTapEngine::publishLocked()
{
    // A new map each time: readers holding the old one keep a consistent snapshot.
    auto next = std::make_shared<Published>();
    for (const auto& [bundleID, subgraph] : subgraphs_)
        next->emplace(bundleID, subgraph->ioState());
    std::lock_guard lock(publishedMutex_);
    published_ = std::move(next);
}

void ProcessTapEngine::spawnSubgraphLocked(const std::string& bundleID, float initialGain)
{
    assert(queue_.isCurrent() && "spawnSubgraphLocked runs on the engine queue only");
    auto processes = processMap_.find(bundleID);
    // No known processes: the gain waits in pendingGains_ until updateProcessMapLocked() sees
    // them.
    if (processes == processMap_.end() || processes->second.empty()) {
        log_.log("no CoreAudio process objects for " + bundleID
            + " yet (process must be playing audio for the tap to attach)");
        pendingGains_[bundleID] = initialGain;
        return;
    }
    std::optional<std::string> route;
    if (auto found = routingMap_.find(bundleID); found != routingMap_.end()) {
        // The application keeps its gain and mute meanwhile; followOutputsLocked() moves it
        // when the device appears.
        if (utils_.deviceID(found->second))
            route = found->second;
        else
            log_.log("output device " + found->second + " for " + bundleID
                + " is not present; playing on the system default output until it appears");
    }
    // The set becomes a vector in ascending ID order.
    auto subgraph = std::make_unique<ProcessTapSubgraph>(bundleID,
        std::vector<AudioObjectID>(processes->second.begin(), processes->second.end()), log_, hardware_, utils_);
    // A failed build also keeps the gain pending; it is tried again when new processes of the
    // application appear.
    if (!subgraph->activate(initialGain, route)) {
        log_.error("subgraph activation failed for " + bundleID);
        pendingGains_[bundleID] = initialGain;
        return;
    }
    pendingGains_.erase(bundleID);
    // Checks the new aggregate's main sub-device once before its listener exists.
    followOutputChosenElsewhereLocked(*subgraph);
    listenToAggregateLocked(bundleID, subgraph->aggregateID());
    subgraphs_[bundleID] = std::move(subgraph);
    // subgraphs_ changed, so readers get the new IO state.
    publishLocked();
}

void ProcessTapEngine::followOutputChosenElsewhereLocked(ProcessTapSubgraph& subgraph)
{
    // Moved by the audio system onto another output that is there: the user's newest choice.
    auto current = utils_.readString(subgraph.aggregateID(), kAudioAggregateDevicePropertyMainSubDevice);
    // Nothing to do when the main sub-device is unreadable, empty, already the subgraph's output,
    // or not present.
    if (!current || current->empty() || *current == subgraph.outputUID() || !utils_.deviceID(*current))
        return;
    log_.log("[" + subgraph.bundleID() + "] sent to " + *current + " in another mixer; routed there");
    // The route is updated too, so wantedOutputLocked() keeps the subgraph there.
    routingMap_[subgraph.bundleID()] = *current;
    subgraph.followOutput(*current);
    // Under chosenMutex_, because takeOutputsChosenElsewhere() reads it from other threads.
    std::lock_guard lock(chosenMutex_);
    chosenElsewhere_[subgraph.bundleID()] = *current;
}

void ProcessTapEngine::stopListeningToAggregatesLocked()
{
    for (const auto& [bundleID, token] : aggregateListeners_)
        hardware_.removePropertyListener(token);
    aggregateListeners_.clear();
}

void ProcessTapEngine::listenToAggregateLocked(const std::string& bundleID, AudioObjectID aggregate)
{
    PropertyListenerToken token = 0;
    // On failure no token is stored; the subgraph then is not heard when moved.
    if (hardware_.addPropertyListener(aggregate, globalAddress(kAudioAggregateDevicePropertyMainSubDevice), queue_, outputsHeard(), token)
        == kAudioHardwareNoError)
        aggregateListeners_[bundleID] = token;
}

std::optional<float> ProcessTapEngine::removeSubgraphLocked(const std::string& bundleID)
{
    auto found = subgraphs_.find(bundleID);
    if (found == subgraphs_.end())
        return std::nullopt;
    // Moved out before erasing, so the object lives through listener removal and publishing.
    std::unique_ptr<ProcessTapSubgraph> subgraph = std::move(found->second);
    subgraphs_.erase(found);
    if (auto listener = aggregateListeners_.find(bundleID); listener != aggregateListeners_.end()) {
        hardware_.removePropertyListener(listener->second);
        aggregateListeners_.erase(listener);
    }
    // Published before teardown, so activeBundleIDs() no longer lists it.
    publishLocked();
    // Read before invalidate() tears the subgraph down.
    float target = subgraph->targetGain();
    subgraph->invalidate();
    return target;
}

void ProcessTapEngine::publishHoldsLocked()
{
    std::map<std::string, ApplicationHold> holds;
    // Empty string for an unrouted application.
    auto routeOf = [&](const std::string& bundleID) {
        auto found = routingMap_.find(bundleID);
        return found == routingMap_.end() ? std::string() : found->second;
    };
    // Pending gains first, live subgraphs override them, and try_emplace adds route-only
    // applications at 1 without overwriting either.
    for (const auto& [bundleID, gain] : pendingGains_)
        holds[bundleID] = { gain, routeOf(bundleID) };
    for (const auto& [bundleID, subgraph] : subgraphs_)
        holds[bundleID] = { subgraph->targetGain(), routeOf(bundleID) };
    for (const auto& [bundleID, uid] : routingMap_)
        holds.try_emplace(bundleID, ApplicationHold { 1.0f, uid });
    // Unrouted at unity needs no hold.
    std::erase_if(holds, [](const auto& entry) { return entry.second.outputUID.empty() && isUnity(entry.second.gain); });
    // Unchanged holds skip the hardware call.
    if (holds == publishedHolds_)
        return;
    publishedHolds_ = holds;
    hardware_.setApplicationHolds(holds);
}

bool ProcessTapEngine::coversCurrentProcessesLocked(const ProcessTapSubgraph& subgraph) const
{
    auto current = processMap_.find(subgraph.bundleID());
    // An application missing from the process map counts as covered, so its subgraph is not
    // rebuilt when its processes vanish.
    if (current == processMap_.end())
        return true;
    const auto& tapped = subgraph.processObjectIDs();
    // Every current ID must be tapped: current {5, 7} against tapped {5} is not covered.
    return std::ranges::all_of(current->second,
        [&](AudioObjectID id) { return std::ranges::find(tapped, id) != tapped.end(); });
}

} // namespace tw
