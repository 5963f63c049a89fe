#pragma once

#include "Platform/AudioHardware.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/SerialQueue.h"
#include "Tonewarden/engine/CoreAudioUtils.h"
#include "Tonewarden/engine/ProcessSnapshot.h"
#include "Tonewarden/engine/ProcessTapSubgraph.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// Decides, per application, whether it has a process tap subgraph, on which output device that
// plays and at which gain. An application without a route whose gain is within 0.005 of 1 plays
// on its normal path, untapped; any other application whose process objects are known has a
// subgraph. Applications are keyed by bundle ID, a helper process counting for the part of its
// bundle ID before the first ".helper" (any case).
//
// A routed application whose device is not present plays on the system default output with its
// gain, its route kept; it moves to the device when the device appears. Subgraphs follow the
// system default output and the device list by themselves: the engine listens to both, and a
// subgraph is rebuilt only when the device it plays on is no longer the one it should.
//
// Threads: all state lives on one serial queue, "app.tonewarden.engine". The four commands
// (updateProcessMap, applyGain, applyRouting, refreshUnroutedSubgraphsForNewSystemDefault) may
// be called from any thread: each is enqueued at once and returns, and they run in the order
// they were enqueued. activeBundleIDs() answers from what the queue last published and never
// waits for it, so the main thread may call it while a subgraph is being built. stop() and
// subgraphStates() run on the queue while the caller waits; they may be called from any thread
// but the queue itself. Building a subgraph waits up to 2 s (on the clock) for its aggregate
// device, delaying every later command and synchronous call by as much. Subgraphs' IO callbacks
// run on the hardware's audio thread.
//
// In the application one engine lives for the whole process (shared(), set by the composition
// root); tests build their own. Destroying it drops commands not yet run and tears every
// subgraph down.
class ProcessTapEngine {
public:
    static constexpr const char* queueLabel = "app.tonewarden.engine";

    // What a subgraph looks like from outside: for diagnostics and tests.
    struct SubgraphState {
        std::vector<AudioObjectID> processObjectIDs;
        float targetGain = 1.0f;
        std::string outputUID;
        bool operator==(const SubgraphState&) const = default;
    };

    // The hardware, the clock and the sink must outlive the engine. Logs go to `logSink`, or to
    // the shared sink when it is null, as category "ProcessTapEngine".
    ProcessTapEngine(AudioHardware& hardware, Clock& clock, LogSink* logSink = nullptr);
    ~ProcessTapEngine();

    ProcessTapEngine(const ProcessTapEngine&) = delete;
    ProcessTapEngine& operator=(const ProcessTapEngine&) = delete;

    // The application's engine, once the composition root has set it; null before.
    static ProcessTapEngine* shared();
    static void setShared(ProcessTapEngine* engine);

    // --- Commands: enqueued, run in call order.

    // The process objects of one poll of the process list. Applications routed (or given a gain)
    // that have no subgraph get one in the update where processes of theirs appear that the
    // previous update did not list (first seen, relaunched, or back with a restarted audio
    // server); a subgraph whose application now has processes it does not tap is rebuilt over
    // the current ones at its current target.
    void updateProcessMap(std::vector<ProcessSnapshot> snapshots);
    // Gain 0...1 (clamped; not a number gives 1). A gain sent before the application's processes
    // are known is kept and applied when they appear.
    void applyGain(float gain, std::string bundleID);
    // Plays the application on this device; absent or empty: on the system default output.
    void applyRouting(std::optional<std::string> deviceUID, std::string bundleID);
    // Moves every unrouted subgraph that is not on the current system default output there,
    // keeping its gain (one already there is left alone, so a change heard twice costs nothing).
    void refreshUnroutedSubgraphsForNewSystemDefault();

    // The applications whose tapped input peaked above 0.001 recently, over the subgraphs the
    // queue last published; a peak falls by 0.9 a call also while its path is not called (its
    // streams stopped). Never waits for the queue.
    std::set<std::string> activeBundleIDs() const;
    // The outputs (bundle ID -> device UID) the audio system moved applications' subgraphs onto
    // since the last call (the user sent them there in another mixer): each is their route now.
    // Never waits for the queue.
    std::map<std::string, std::string> takeOutputsChosenElsewhere();

    // --- Synchronous: the caller waits for the queue.

    // Tears every subgraph down. Routes, remembered gains and the process map stay.
    void stop();
    std::map<std::string, SubgraphState> subgraphStates();

private:
    using ProcessMap = std::map<std::string, std::set<AudioObjectID>>;

    // Runs `command` on the queue unless the engine is being destroyed by then.
    template <class Command>
    void enqueue(Command command);

    void updateProcessMapLocked(const std::vector<ProcessSnapshot>& snapshots);
    void applyGainLocked(float gain, const std::string& bundleID);
    void applyRoutingLocked(std::optional<std::string> deviceUID, const std::string& bundleID);
    // Rebuilds each subgraph whose output device is not the one wantedOutputLocked() names, or
    // whose aggregate device is gone (the audio server restarted). One the audio system moved
    // onto another output is routed there first (see takeOutputsChosenElsewhere()).
    void followOutputsLocked();
    // Hears when the audio system moves the subgraph's aggregate device onto another output.
    void listenToAggregateLocked(const std::string& bundleID, AudioObjectID aggregate);
    void stopListeningToAggregatesLocked();
    // Routes the application where the audio system moved its subgraph's aggregate device, if
    // it did (see takeOutputsChosenElsewhere()).
    void followOutputChosenElsewhereLocked(ProcessTapSubgraph& subgraph);
    // The device the application should play on now: its route while that device is present,
    // else the system default output (`defaultUID`, empty when there is none).
    std::string wantedOutputLocked(const std::string& bundleID, const std::string& defaultUID) const;
    // Makes the current subgraphs readable by activeBundleIDs(); after every change of subgraphs_.
    void publishLocked();
    void listenToOutputs();
    // What a listener on the outputs or an aggregate device runs on the queue: follows the
    // outputs and publishes the holds, unless the engine is closing.
    PropertyListener outputsHeard();
    // Builds a subgraph for the application's current process objects. Keeps the gain for later
    // when none comes live, so the application's gain survives until its processes appear.
    void spawnSubgraphLocked(const std::string& bundleID, float initialGain);
    // Removes and tears down the application's subgraph; its target gain, when it had one.
    std::optional<float> removeSubgraphLocked(const std::string& bundleID);
    bool coversCurrentProcessesLocked(const ProcessTapSubgraph& subgraph) const;
    // Tells the hardware which applications want a level or route of their own, so it can keep
    // them there from their first sample on, before a subgraph exists and while one is rebuilt.
    void publishHoldsLocked();

    AudioHardware& hardware_;
    const Logger log_;
    const CoreAudioUtils utils_;
    // Queue state.
    ProcessMap processMap_;
    std::map<std::string, std::unique_ptr<ProcessTapSubgraph>> subgraphs_;
    std::map<std::string, std::string> routingMap_; // bundle ID -> output device UID
    // Gains wanted for applications that have no subgraph yet (their processes were not known,
    // or the build failed), applied when their processes appear.
    std::map<std::string, float> pendingGains_;
    std::map<std::string, ApplicationHold> publishedHolds_;
    std::atomic<bool> closing_ { false };
    std::vector<PropertyListenerToken> listenerTokens_;
    std::map<std::string, PropertyListenerToken> aggregateListeners_; // by bundle ID
    std::mutex chosenMutex_;
    std::map<std::string, std::string> chosenElsewhere_; // see takeOutputsChosenElsewhere(); under chosenMutex_
    // What the queue last published of subgraphs_: each one's IO state, whose peak is an atomic.
    using Published = std::map<std::string, std::shared_ptr<const ProcessTapSubgraph::IOState>>;
    mutable std::mutex publishedMutex_; // held only to swap or copy the pointer
    std::shared_ptr<const Published> published_ = std::make_shared<const Published>();
    // Last, so it is destroyed first: its thread is joined while the state above still exists.
    SerialQueue queue_ { queueLabel };
};

} // namespace tw
