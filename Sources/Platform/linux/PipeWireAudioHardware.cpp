#include "Platform/linux/PipeWireAudioHardware.h"

#include "Platform/ApplicationBundleID.h"
#include "Platform/Logger.h"
#include "Platform/SerialQueue.h"
#include "Platform/linux/AudioPropertyTable.h"
#include "Platform/linux/CubicVolume.h"
#include "Platform/linux/PipeWireApplicationPaths.h"
#include "Platform/linux/PipeWireConnection.h"
#include "Platform/linux/PipeWireGraph.h"
#include "Platform/linux/PipeWireTapPath.h"
#include "Platform/linux/SavedStreamTargets.h"
#include "Platform/linux/SinkTransport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace tw {

namespace {
    using Address = AudioObjectPropertyAddress;
    using Lock = PipeWireConnection::Lock;

    constexpr const char* defaultSinkKey = "default.audio.sink";
    constexpr const char* configuredSinkKey = "default.configured.audio.sink";
    // The Flatpak application ID the desktop portal vouches for.
    constexpr const char* portalAppIDKey = "pipewire.access.portal.app_id";
    // The longest the passes wait for a new stream's info: a round trip, normally well under a
    // millisecond.
    constexpr auto streamInfoWait = std::chrono::milliseconds(50);

    constexpr Address volumeAddress(AudioObjectPropertyElement element)
    {
        return { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element };
    }

    constexpr Address streamsAddress(AudioObjectPropertyScope scope)
    {
        return { kAudioDevicePropertyStreams, scope, kAudioObjectPropertyElementMain };
    }

    std::optional<std::string> someText(const std::string& text)
    {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }

    int routeDeviceOf(const PipeWireNode& node)
    {
        auto text = node.property("card.profile.device");
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        return text.empty() || *end != '\0' ? -1 : int(value);
    }

    // The volume scalars of a sink with these linear channel volumes.
    void setVolumeScalars(AudioPropertyTable& table, AudioObjectID sink, const std::vector<float>& channels, bool settable)
    {
        table.set(sink, volumeAddress(0), CubicVolume::mainScalar(channels), settable);
        table.set(sink, volumeAddress(1), CubicVolume::scalar(channels[0]), settable);
        if (channels.size() >= 2)
            table.set(sink, volumeAddress(2), CubicVolume::scalar(channels[1]), settable);
    }

    bool sameVolumes(const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-4f)
                return false;
        return true;
    }
}

struct PipeWireAudioHardware::Impl {
    struct Sink {
        AudioObjectID id = 0;
        AudioObjectID stream = 0;
    };
    struct Process {
        ApplicationIdentity::Process facts;
        std::string bundleID;
        std::string displayName; // as the desktop names the application
        bool resolved = false;
        bool hasStreams = false;
        bool runningOutput = false;
        bool runningInput = false;
        std::set<std::string> outputRoles; // media.role of its output streams ("" for none)
    };
    struct Tap {
        TapDescription description;
        AudioStreamBasicDescription format;
    };
    struct Aggregate {
        AggregateDescription description;
        std::unique_ptr<PipeWireTapPath> path;
        std::vector<AudioObjectID> inputStreams; // one per tap
        AudioObjectID outputStream = 0;
    };
    struct IOProc {
        AudioDeviceIOProcID id = 0;
        AudioObjectID device = 0;
        IOQueue queue;
        IOBlock block;
        bool running = false;
    };
    struct Listener {
        PropertyListenerToken token = 0;
        AudioObjectID object = 0;
        Address address;
        Executor* executor = nullptr;
        PropertyListener callback;
        std::atomic<bool> active { true };
    };

    Impl(ApplicationIdentity& identity, Options options)
        : options(std::move(options))
        , identity(identity)
        , logger("PipeWireAudioHardware", this->options.logSink)
        , table(std::make_shared<AudioPropertyTable>())
    {
    }

    bool open();
    void close();
    // --- Server restarts: the reconnect thread's work.
    void reconnectWhenLost();
    // Destroys everything made on the lost connection; the lock held.
    void dropGraph(std::vector<std::unique_ptr<IOProc>>& released);
    // One attempt at a new connection with a fresh graph; the lock held.
    bool tryReconnect();
    // A fresh copy of the server's graph and filter pool on the connection; the lock held.
    void makeGraph();
    // Cuts a link the session manager just made that would play a new held stream at full.
    void cutNewFallbackLink(const PipeWireGraph::Link& link);

    // --- Everything below runs with the loop lock held (or on the loop thread).
    // placeStreams(), then publish().
    void refresh();
    // Names the processes and lets every path place its applications' streams.
    void placeStreams();
    // True (and the pass left to the info's arrival, or to a timer that asks for it again) while
    // the info of a stream that has just appeared is awaited.
    bool awaitStreamInfo();
    // Builds the table from the server's graph and publishes what changed.
    void publish();
    std::map<uint32_t, int> clientProcessIDs() const;
    void updateProcesses(const std::map<uint32_t, int>& clientPids);
    // The bundle ID of each client whose process has streams.
    std::map<uint32_t, std::string> clientApplications(const std::map<uint32_t, int>& clientPids) const;
    // Names every client's process from the graph as it is now (updateProcesses()) and returns
    // the bundle ID of each client whose process has streams.
    std::map<uint32_t, std::string> nameClients();
    // The process object of an application (one per bundle ID, kept for the connection's life).
    AudioObjectID applicationObject(const std::string& bundleID);
    // The table as the server reports it; `volumes` gets each sink's linear channel volumes
    // (empty for a sink without any).
    AudioPropertyTable buildTable(std::map<AudioObjectID, std::vector<float>>& volumes);
    void addSink(AudioPropertyTable& table, const PipeWireNode& node, const Sink& sink,
        std::map<AudioObjectID, std::vector<float>>& volumes);
    void addAggregate(AudioPropertyTable& table, AudioObjectID id, const Aggregate& aggregate);
    std::optional<std::vector<float>> sinkVolumes(const PipeWireNode& node) const;
    std::optional<PipeWirePods::Route> sinkRoute(const PipeWireNode& node) const;
    const PipeWireNode* sinkNode(AudioObjectID device) const;
    bool deviceUIDInUse(const std::string& uid) const;
    // Whether the sink is a capture sink of ours (or of another run's): no output device.
    bool isCaptureSink(const PipeWireNode& node) const;
    // A sink that plays somewhere: not a capture sink, nor the placeholder the PulseAudio server
    // makes while no sink exists (its "Dummy Output" plays nowhere).
    bool isRealOutput(const PipeWireNode& node) const;
    AudioObjectID allocateID() { return nextObjectID++; }
    void cleanUpAfterCrashedRun();
    // --- Writes of the default output and of volumes: the caller's thread queues them and
    // returns; the loop thread sends them in order. Until the server confirms a volume (or its
    // time runs out) the published table shows the written value; the default output is only
    // ever the server's.
    OSStatus writeDefaultOutput(AudioObjectID device);
    OSStatus writeVolume(AudioObjectID device, AudioObjectPropertyElement element, float value);
    // Loop thread: sends the queued writes.
    void sendWrites();
    // Shows the written volumes that await confirmation in `built` (the server's values),
    // forgetting those confirmed and overridden since or out of time, and forgets a default
    // output write once `built` has it or it is out of time; publishedMutex held.
    void applyWrites(AudioPropertyTable& built);
    // Publishes `next` and reports what changed; publishedMutex held.
    void publishLocked(std::shared_ptr<const AudioPropertyTable> next);
    // The proc for a call on `device`, or the status that says why it cannot be used.
    OSStatus findProc(AudioObjectID device, AudioDeviceIOProcID procID, IOProc*& proc);
    // Stops the proc (moves its streams back first); the lock is released while waiting.
    void stopLocked(AudioDeviceIOProcID procID);
    std::set<std::string> tappedApplications(const Aggregate& aggregate) const;
    // --- The paths' life: PipeWireApplicationPaths has every move; these feed it.
    // Brings every path in line with the applications on the server (`clientBundles`).
    void followPaths(const std::map<uint32_t, std::string>& clientBundles);
    // Hands a stopping aggregate's path over to the hold of its application (the streams stay
    // where they are); false when its applications are not held.
    bool holdInsteadOfStopping(Aggregate& aggregate, AudioObjectID device);
    // How the desktop names the application's capture sink.
    std::string captureSinkName(const std::string& application) const;
    // Keeps capture sinks from being the default output: one chosen as the configured default
    // is replaced by the last real default output (logged). Returns the real default output
    // paths play on: the server's, else the last real one while it exists, else "".
    std::string guardDefaultOutput();

    // --- Published state, read without the loop lock.
    std::shared_ptr<const AudioPropertyTable> currentTable() const
    {
        std::lock_guard lock(publishedMutex);
        return table;
    }
    void dispatch(const std::vector<AudioPropertyTable::Change>& changes);

    Options options;
    ApplicationIdentity& identity;
    Logger logger;
    SavedStreamTargets savedTargets { options.savedTargetsFile ? *options.savedTargetsFile : SavedStreamTargets::userFile() };
    std::unique_ptr<PipeWireConnection> connection;
    std::unique_ptr<PipeWireGraph> graph;
    std::unique_ptr<PipeWireIOFilterPool> filters; // after the paths that hold its strips

    // Guarded by the loop lock.
    AudioObjectID nextObjectID = kAudioObjectSystemObject + 1;
    AudioDeviceIOProcID nextProcID = 1;
    std::map<uint64_t, Sink> sinks; // by node serial
    std::map<int, Process> processes; // by process ID
    std::map<std::string, AudioObjectID> applications; // process objects, by bundle ID
    std::shared_ptr<const DesktopEntryIndex::Snapshot> resolvedWith; // the entries the names come from
    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, Aggregate> aggregates;
    std::map<AudioDeviceIOProcID, std::unique_ptr<IOProc>> procs;
    StreamClaims claims;
    PipeWireApplicationPaths paths { options.grace, &savedTargets };
    std::string lastRealDefault; // the last default output that was not one of ours
    std::string revertedDefault; // the capture sink last put back from the configured default
    // Loop thread: refreshes when the grace of an absent application's path ends.
    spa_source* graceExpiry = nullptr;
    bool disconnected = false;

    mutable std::mutex publishedMutex;
    std::shared_ptr<const AudioPropertyTable> table;
    // Guarded by publishedMutex: what the writes are checked and shown against.
    struct VolumeWrite {
        std::vector<float> wanted; // linear, per channel
        bool confirmed = false;
        std::chrono::steady_clock::time_point deadline;
    };
    struct DefaultOutputWrite {
        AudioObjectID device = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    struct QueuedWrite {
        AudioObjectID device = 0;
        std::optional<std::vector<float>> volumes; // none: a default output write
    };
    std::map<AudioObjectID, std::vector<float>> serverVolumes; // by sink, as the server reports them
    bool hasDefaultMetadata = false;
    std::vector<QueuedWrite> queuedWrites;
    std::map<AudioObjectID, VolumeWrite> volumeWrites;
    std::optional<DefaultOutputWrite> defaultOutputWrite;
    // Loop thread: refreshes once the oldest unconfirmed write is out of time.
    spa_source* writeExpiry = nullptr;
    // Loop thread: asks for the pass again once its wait for a new stream's info is over.
    spa_source* streamInfoExpiry = nullptr;
    // Loop thread: publishes in the loop's next turn, after a pass that placed streams.
    spa_source* publishSoon = nullptr;
    std::shared_ptr<const std::vector<ApplicationIdentity::Process>> publishedProcesses
        = std::make_shared<const std::vector<ApplicationIdentity::Process>>();

    // The reconnect thread waits on `reconnectWake` for a lost connection or for the end.
    std::mutex reconnectMutex;
    std::condition_variable reconnectWake;
    bool connectionLost = false; // guarded by reconnectMutex
    bool closing = false; // guarded by reconnectMutex
    std::thread reconnector;

    // Recursive: a listener that runs inline (ImmediateExecutor) may add or remove listeners.
    std::recursive_mutex listenersMutex;
    std::vector<std::shared_ptr<Listener>> listeners;
    PropertyListenerToken nextToken = 1;
    // Last, so it is joined first: its work uses everything above.
    std::unique_ptr<SerialQueue> events = std::make_unique<SerialQueue>("app.tonewarden.pipewire.events");
};

// ---------------------------------------------------------------------------------------------
// Connection and tear-down

bool PipeWireAudioHardware::Impl::open()
{
    connection = PipeWireConnection::connect(options.clientName, options.logSink);
    if (!connection)
        return false;
    Lock lock(*connection);
    // The session manager links a new stream a millisecond or two after it appears, to the
    // default output unless a target of the path's is there by then: what the paths write for
    // it goes out in the loop's next turn, before the table (the slower half of a pass, whose
    // time on a busy machine held that write and the next events back) is built. A link the
    // session manager made meanwhile is then seen and cut sooner as well.
    connection->setCoalescedCallback([this] {
        sendWrites();
        if (awaitStreamInfo())
            return;
        placeStreams();
        if (publishSoon)
            pw_loop_signal_event(connection->loop(), publishSoon);
        else
            publish();
    });
    publishSoon = pw_loop_add_event(
        connection->loop(), [](void* data, uint64_t) { static_cast<Impl*>(data)->publish(); }, this);
    streamInfoExpiry = pw_loop_add_timer(
        connection->loop(), [](void* data, uint64_t) { static_cast<Impl*>(data)->connection->requestCoalesced(); }, this);
    writeExpiry = pw_loop_add_timer(
        connection->loop(), [](void* data, uint64_t) { static_cast<Impl*>(data)->refresh(); }, this);
    graceExpiry = pw_loop_add_timer(
        connection->loop(), [](void* data, uint64_t) { static_cast<Impl*>(data)->refresh(); }, this);
    connection->setDisconnectCallback([this] {
        disconnected = true;
        connection->requestCoalesced();
        {
            std::lock_guard wake(reconnectMutex);
            connectionLost = true;
        }
        reconnectWake.notify_all();
    });
    makeGraph();
    // The first roundtrip brings the registry, the second what the bound objects report.
    if (!connection->roundtrip(std::chrono::seconds(2)) || !connection->roundtrip(std::chrono::seconds(2))) {
        logger.error("the PipeWire server did not send its graph");
        graph.reset();
        return false;
    }
    graph->settle();
    cleanUpAfterCrashedRun();
    refresh();
    reconnector = std::thread([this] { reconnectWhenLost(); });
    return true;
}

void PipeWireAudioHardware::Impl::reconnectWhenLost()
{
    constexpr auto firstDelay = std::chrono::milliseconds(100);
    constexpr auto longestDelay = std::chrono::milliseconds(1000);
    std::unique_lock wait(reconnectMutex);
    while (true) {
        reconnectWake.wait(wait, [this] { return closing || connectionLost; });
        if (closing)
            return;
        wait.unlock();
        std::vector<std::unique_ptr<IOProc>> released;
        {
            Lock lock(*connection);
            dropGraph(released);
        }
        released.clear();
        // Tries again after a growing pause while the server is away, at most a second apart,
        // so a server that comes back is found within about a second.
        auto delay = firstDelay;
        bool back = false;
        while (!back) {
            wait.lock();
            if (reconnectWake.wait_for(wait, delay, [this] { return closing; }))
                return;
            wait.unlock();
            Lock lock(*connection);
            back = tryReconnect();
            delay = std::min(delay * 2, std::chrono::duration_cast<std::chrono::milliseconds>(longestDelay));
        }
        logger.log("reconnected to the PipeWire server");
        wait.lock();
        connectionLost = !connection->isConnected();
    }
}

void PipeWireAudioHardware::Impl::dropGraph(std::vector<std::unique_ptr<IOProc>>& released)
{
    // The objects died with the server; their proxies go before the connection does. What
    // the callers hold (aggregate devices, IO procs) is gone too: their calls fail at once.
    disconnected = true;
    for (auto& [id, proc] : procs)
        released.push_back(std::move(proc));
    procs.clear();
    std::vector<const PipeWireTapPath*> tapped;
    for (const auto& [id, aggregate] : aggregates)
        if (aggregate.path)
            tapped.push_back(aggregate.path.get());
    paths.drop(tapped);
    aggregates.clear();
    filters.reset();
    claims.clear();
    refresh(); // every list empty
    graph.reset();
    // New objects get new IDs, so callers see every device and application as new and rebuild.
    sinks.clear();
    processes.clear();
    applications.clear();
}

void PipeWireAudioHardware::Impl::makeGraph()
{
    graph = std::make_unique<PipeWireGraph>(*connection, [this] { connection->requestCoalesced(); });
    graph->setLinkAdded([this](const PipeWireGraph::Link& link) { cutNewFallbackLink(link); });
    filters = std::make_unique<PipeWireIOFilterPool>(*connection, options.logSink);
}

void PipeWireAudioHardware::Impl::cutNewFallbackLink(const PipeWireGraph::Link& link)
{
    // The session manager may link a new stream to the default output before the refresh after
    // it (late on a busy machine) pointed it at its capture sink. Looked at as the link appears:
    // only the links of new streams to real outputs, which are few.
    const PipeWireNode* stream = graph->node(link.outputNode);
    const PipeWireNode* sink = graph->node(link.inputNode);
    if (disconnected || !filters || !stream || !sink || !isRealOutput(*sink) || !PipeWireTapPath::justStarted(*stream))
        return;
    const auto clientBundles = nameClients();
    for (auto& [id, aggregate] : aggregates)
        if (aggregate.path && aggregate.path->cutNewFallbackLink(link, clientBundles))
            return;
    paths.cutNewFallbackLink(link, clientBundles);
}

bool PipeWireAudioHardware::Impl::tryReconnect()
{
    filters.reset();
    graph.reset();
    if (!connection->reconnect())
        return false;
    makeGraph();
    if (!connection->roundtrip(std::chrono::seconds(2)) || !connection->roundtrip(std::chrono::seconds(2)))
        return false;
    graph->settle();
    disconnected = false;
    cleanUpAfterCrashedRun();
    refresh();
    return true;
}

void PipeWireAudioHardware::Impl::close()
{
    {
        std::lock_guard wake(reconnectMutex);
        closing = true;
    }
    reconnectWake.notify_all();
    if (reconnector.joinable())
        reconnector.join();
    if (!connection)
        return;
    std::vector<std::unique_ptr<IOProc>> stopped;
    {
        Lock lock(*connection);
        auto released = paths.releaseAll(); // every stream goes back now
        std::vector<AudioDeviceIOProcID> running;
        for (const auto& [id, proc] : procs)
            if (proc->running)
                running.push_back(id);
        for (auto id : running)
            stopLocked(id);
        for (auto& [id, proc] : procs)
            stopped.push_back(std::move(proc));
        procs.clear();
        aggregates.clear();
        PipeWireTapPath::waitUntilGivenBack(*connection, [&] { return paths.stillReleasing(released); }, options.relinkTimeout);
        paths.drop();
        filters.reset();
        if (connection->isConnected())
            connection->roundtrip(std::chrono::milliseconds(500)); // the restored targets reach the server
        connection->setCoalescedCallback(nullptr);
        connection->setDisconnectCallback(nullptr);
        for (auto** timer : { &writeExpiry, &graceExpiry, &streamInfoExpiry, &publishSoon }) {
            if (*timer)
                pw_loop_destroy_source(connection->loop(), *timer);
            *timer = nullptr;
        }
        graph.reset();
    }
    connection.reset();
    events.reset();
    std::lock_guard lock(listenersMutex);
    for (auto& listener : listeners)
        listener->active = false;
    listeners.clear();
}

void PipeWireAudioHardware::Impl::cleanUpAfterCrashedRun()
{
    PipeWireTapPath::giveBackLeftovers(*connection, *graph, logger);
}

// ---------------------------------------------------------------------------------------------
// The property table

void PipeWireAudioHardware::Impl::refresh()
{
    placeStreams();
    publish();
}

bool PipeWireAudioHardware::Impl::awaitStreamInfo()
{
    // A new stream's info (whether it refuses moves, its application) comes a round trip after
    // it appears, and the session manager links it a millisecond or two later: a pass run in
    // between places nothing new and only holds that info back, on a busy machine long enough
    // for the session manager to link the stream first. Passes wait for it, a while at most
    // (the info then comes with the pass it starts).
    const auto since = disconnected || !graph ? std::nullopt : graph->streamInfoAwaitedSince();
    const auto now = std::chrono::steady_clock::now();
    const bool waits = since && now - *since < streamInfoWait;
    connection->armTimer(streamInfoExpiry, waits ? std::optional(*since + streamInfoWait - now) : std::nullopt);
    return waits;
}

void PipeWireAudioHardware::Impl::placeStreams()
{
    if (!graph)
        return;
    const auto clientBundles = nameClients();
    if (!disconnected) {
        followPaths(clientBundles);
        for (auto& [id, aggregate] : aggregates)
            aggregate.path->reconcile(clientBundles, claims);
        paths.reconcile(clientBundles, claims);
    }
}

void PipeWireAudioHardware::Impl::publish()
{
    if (!graph)
        return;
    std::map<AudioObjectID, std::vector<float>> volumes;
    AudioPropertyTable built = buildTable(volumes);
    std::vector<ApplicationIdentity::Process> listed;
    for (const auto& [pid, process] : processes)
        if (process.hasStreams && !disconnected)
            listed.push_back(process.facts);
    std::lock_guard lock(publishedMutex);
    serverVolumes = std::move(volumes);
    hasDefaultMetadata = !disconnected && graph->defaultMetadata() != nullptr;
    applyWrites(built);
    if (listed != *publishedProcesses)
        publishedProcesses = std::make_shared<const std::vector<ApplicationIdentity::Process>>(std::move(listed));
    publishLocked(std::make_shared<const AudioPropertyTable>(std::move(built)));
}

void PipeWireAudioHardware::Impl::publishLocked(std::shared_ptr<const AudioPropertyTable> next)
{
    std::shared_ptr<const AudioPropertyTable> previous = table;
    table = next;
    auto changes = AudioPropertyTable::changes(*previous, *next);
    // Lists first, as the audio system reports a device that goes: the device list, then
    // the default output that moved away from it.
    std::stable_partition(changes.begin(), changes.end(), [](const AudioPropertyTable::Change& change) {
        return change.second.selector == kAudioHardwarePropertyDevices
            || change.second.selector == kAudioHardwarePropertyProcessObjectList;
    });
    if (!changes.empty() && events)
        events->post([this, changes] { dispatch(changes); });
}

std::map<uint32_t, std::string> PipeWireAudioHardware::Impl::nameClients()
{
    const auto clientPids = clientProcessIDs();
    updateProcesses(clientPids);
    return clientApplications(clientPids);
}

std::map<uint32_t, int> PipeWireAudioHardware::Impl::clientProcessIDs() const
{
    std::map<uint32_t, int> pids;
    // A client is named only once all its properties are known: named from the few the
    // registry announced, its streams would count for another application for a moment.
    for (const auto& [id, client] : graph->clients())
        if (int pid = client->processID(); pid != 0 && client->hasInfo())
            pids[id] = pid;
    return pids;
}

void PipeWireAudioHardware::Impl::updateProcesses(const std::map<uint32_t, int>& clientPids)
{
    std::set<int> alive;
    for (const auto& [client, pid] : clientPids)
        alive.insert(pid);
    std::erase_if(processes, [&](const auto& entry) { return !alive.count(entry.first); });
    for (auto& [pid, process] : processes) {
        process.hasStreams = process.runningOutput = process.runningInput = false;
        process.outputRoles.clear();
    }
    // New desktop entries may name processes differently, as the workspace will.
    if (auto snapshot = identity.index().snapshot(); snapshot != resolvedWith) {
        resolvedWith = snapshot;
        for (auto& [pid, process] : processes)
            process.resolved = false;
    }

    // What names each process: its client's properties, else those of its stream nodes (a
    // player may announce its application only on its streams).
    std::map<int, ApplicationIdentity::Process> seen;
    auto fill = [](std::string& field, const std::string& value) {
        if (field.empty())
            field = value;
    };
    auto fillFromClient = [&](ApplicationIdentity::Process& facts, const PipeWireClient& client) {
        fill(facts.program, client.property(PW_KEY_APP_PROCESS_BINARY));
        fill(facts.applicationID, client.property(PW_KEY_APP_ID));
        fill(facts.applicationName, client.property(PW_KEY_APP_NAME));
        // Without one, resolving reads the process's own sandbox information.
        fill(facts.flatpakID, client.property(portalAppIDKey));
    };
    for (const auto& [id, node] : graph->nodes()) {
        bool output = node->mediaClass() == outputStreamClass;
        if (!output && node->mediaClass() != inputStreamClass)
            continue;
        auto found = clientPids.find(node->clientID());
        if (found == clientPids.end())
            continue;
        const PipeWireClient* client = graph->client(node->clientID());
        ApplicationIdentity::Process& facts = seen[found->second];
        facts.pid = found->second;
        fillFromClient(facts, *client);
        fill(facts.applicationID, node->property(PW_KEY_APP_ID));
        fill(facts.applicationName, node->property(PW_KEY_APP_NAME));
        fill(facts.flatpakID, node->property(portalAppIDKey));
        Process& process = processes[found->second];
        process.hasStreams = true;
        (output ? process.runningOutput : process.runningInput) |= node->isRunning();
        if (output)
            process.outputRoles.insert(node->property(PW_KEY_MEDIA_ROLE));
    }
    // A client without streams yet is named from its own properties, so that the path of a
    // held application is ready before its first stream.
    for (const auto& [id, pid] : clientPids) {
        if (seen.count(pid))
            continue;
        const PipeWireClient* client = graph->client(id);
        ApplicationIdentity::Process& facts = seen[pid];
        facts.pid = pid;
        fillFromClient(facts, *client);
    }
    for (auto& [pid, facts] : seen) {
        Process& process = processes[pid];
        if (process.resolved && facts.program == process.facts.program && facts.applicationID == process.facts.applicationID
            && facts.applicationName == process.facts.applicationName && facts.flatpakID == process.facts.flatpakID)
            continue;
        process.facts = facts;
        auto resolved = identity.resolve(facts);
        process.bundleID = resolved.bundleID;
        process.displayName = resolved.entry && !resolved.entry->name.empty() ? resolved.entry->name : facts.applicationName;
        process.resolved = true;
    }
}

std::map<uint32_t, std::string> PipeWireAudioHardware::Impl::clientApplications(const std::map<uint32_t, int>& clientPids) const
{
    std::map<uint32_t, std::string> bundles;
    for (const auto& [client, pid] : clientPids)
        if (auto found = processes.find(pid); found != processes.end() && found->second.resolved)
            bundles[client] = found->second.bundleID;
    return bundles;
}

AudioObjectID PipeWireAudioHardware::Impl::applicationObject(const std::string& bundleID)
{
    AudioObjectID& id = applications[bundleID];
    if (id == 0)
        id = allocateID();
    return id;
}

AudioPropertyTable PipeWireAudioHardware::Impl::buildTable(std::map<AudioObjectID, std::vector<float>>& volumes)
{
    AudioPropertyTable built;
    std::vector<AudioObjectID> devices;
    std::vector<AudioObjectID> processList;
    AudioObjectID defaultOutput = kAudioObjectUnknown;
    built.set(kAudioObjectSystemObject, globalAddress(kAudioObjectPropertyName), std::optional<std::string>("PipeWire"));

    std::set<uint64_t> present;
    std::optional<std::string> defaultName;
    if (const auto* metadata = graph->defaultMetadata())
        if (auto value = metadata->find(0, defaultSinkKey))
            defaultName = PipeWireMetadata::nameInJSON(value->value);
    // A capture sink the session manager made the default for a moment is not an output: the
    // real one stays the default meanwhile (a headphone does not read as lost).
    if (defaultName && PipeWireTapPath::isOwnName(*defaultName) && !lastRealDefault.empty())
        defaultName = lastRealDefault;
    if (!disconnected) {
        for (const auto& [nodeID, node] : graph->nodes()) {
            if (node->mediaClass() != sinkClass || isCaptureSink(*node))
                continue;
            present.insert(node->serial());
            Sink& sink = sinks[node->serial()];
            if (sink.id == 0) {
                sink.id = allocateID();
                sink.stream = allocateID();
            }
            addSink(built, *node, sink, volumes);
            devices.push_back(sink.id);
            if (defaultName && *defaultName == node->name() && defaultOutput == kAudioObjectUnknown)
                defaultOutput = sink.id;
        }
        for (const auto& [id, aggregate] : aggregates) {
            addAggregate(built, id, aggregate);
            devices.push_back(id);
        }
        // One process object per application: the processes of one bundle ID (a player that
        // starts a process per sound) are one object, so a tap of it takes every new stream in
        // at once, and the object's PID is its first process.
        struct Listed {
            int pid = 0;
            bool runningOutput = false;
            bool runningInput = false;
            std::set<std::string> roles;
        };
        std::map<std::string, Listed> listed;
        for (const auto& [pid, process] : processes) {
            if (!process.hasStreams)
                continue;
            Listed& entry = listed[process.bundleID];
            if (entry.pid == 0)
                entry.pid = pid;
            entry.runningOutput |= process.runningOutput;
            entry.runningInput |= process.runningInput;
            entry.roles.insert(process.outputRoles.begin(), process.outputRoles.end());
        }
        for (const auto& [bundleID, entry] : listed) {
            AudioObjectID id = applicationObject(bundleID);
            processList.push_back(id);
            std::string role = entry.roles.size() == 1 ? *entry.roles.begin() : std::string();
            built.set(id, globalAddress(kAudioProcessPropertyBundleID), std::optional<std::string>(bundleID));
            built.set(id, globalAddress(kAudioProcessPropertyPID), std::int32_t(entry.pid));
            built.set(id, globalAddress(kAudioProcessPropertyIsRunningOutput), std::uint32_t(entry.runningOutput));
            built.set(id, globalAddress(kAudioProcessPropertyIsRunningInput), std::uint32_t(entry.runningInput));
            built.set(id, globalAddress(kAudioProcessPropertyMediaRole), std::optional<std::string>(role));
        }
        for (const auto& [id, tap] : taps) {
            built.set(id, globalAddress(kAudioTapPropertyUID), std::optional<std::string>(tap.description.uuid.string()));
            built.set(id, globalAddress(kAudioTapPropertyFormat), tap.format);
            built.set(id, globalAddress(kAudioObjectPropertyName), std::optional<std::string>(tap.description.name));
        }
    }
    std::erase_if(sinks, [&](const auto& entry) { return !present.count(entry.first); });
    std::sort(devices.begin(), devices.end());
    std::sort(processList.begin(), processList.end());
    built.set(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), devices);
    built.set(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice),
        std::uint32_t(defaultOutput), true);
    built.set(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), processList);
    return built;
}

void PipeWireAudioHardware::Impl::addSink(AudioPropertyTable& built, const PipeWireNode& node, const Sink& sink,
    std::map<AudioObjectID, std::vector<float>>& volumes)
{
    AudioObjectID id = sink.id;
    std::string name = node.property(PW_KEY_NODE_DESCRIPTION);
    if (name.empty())
        name = node.property(PW_KEY_NODE_NICK);
    built.set(id, globalAddress(kAudioDevicePropertyDeviceUID), someText(node.name()));
    built.set(id, globalAddress(kAudioObjectPropertyName), someText(name.empty() ? node.name() : name));
    built.set(id, streamsAddress(kAudioObjectPropertyScopeGlobal), std::vector<AudioObjectID> { sink.stream });
    built.set(id, streamsAddress(kAudioObjectPropertyScopeOutput), std::vector<AudioObjectID> { sink.stream });
    built.set(id, streamsAddress(kAudioObjectPropertyScopeInput), std::vector<AudioObjectID> {});
    built.set(id, globalAddress(kAudioDevicePropertyDeviceIsAlive), std::uint32_t(node.isInError() ? 0 : 1));
    built.set(id, globalAddress(kAudioDevicePropertyDeviceIsRunning), std::uint32_t(node.isRunning() ? 1 : 0));
    const PipeWireDevice* device = graph->device(node.deviceID());
    built.set(id, globalAddress(kAudioDevicePropertyTransportType),
        SinkTransport::of(node.properties(), device ? device->properties() : PipeWireProperties {}));
    built.addObject(sink.stream);
    std::vector<float>& channels = volumes[id];
    if (auto reported = sinkVolumes(node)) {
        auto route = sinkRoute(node);
        bool settable = route ? graph->device(node.deviceID())->routeWritable() : node.volumeWritable();
        channels = *reported;
        setVolumeScalars(built, id, channels, settable);
    }
}

void PipeWireAudioHardware::Impl::addAggregate(AudioPropertyTable& built, AudioObjectID id, const Aggregate& aggregate)
{
    const auto& description = aggregate.description;
    bool running = std::any_of(procs.begin(), procs.end(),
        [&](const auto& entry) { return entry.second->device == id && entry.second->running; });
    bool hasOutput = graph->nodeNamed(aggregate.path->config().outputUID, sinkClass) != nullptr;
    std::vector<AudioObjectID> outputs;
    if (hasOutput)
        outputs.push_back(aggregate.outputStream);
    std::vector<AudioObjectID> all = aggregate.inputStreams;
    all.insert(all.end(), outputs.begin(), outputs.end());
    built.set(id, globalAddress(kAudioDevicePropertyDeviceUID), std::optional<std::string>(description.uid));
    built.set(id, globalAddress(kAudioObjectPropertyName), std::optional<std::string>(description.name));
    built.set(id, streamsAddress(kAudioObjectPropertyScopeGlobal), all);
    built.set(id, streamsAddress(kAudioObjectPropertyScopeOutput), outputs);
    built.set(id, streamsAddress(kAudioObjectPropertyScopeInput), aggregate.inputStreams);
    // A parked path is ready: it goes live as soon as its applications are back.
    bool alive = aggregate.path->isParked() ? !aggregate.path->config().outputUID.empty() : aggregate.path->isAlive();
    built.set(id, globalAddress(kAudioDevicePropertyDeviceIsAlive), std::uint32_t(alive ? 1 : 0));
    built.set(id, globalAddress(kAudioDevicePropertyDeviceIsRunning), std::uint32_t(running ? 1 : 0));
    built.set(id, globalAddress(kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeAggregate);
    // Its path's output, which follows a stream the user sends elsewhere in another mixer.
    built.set(id, globalAddress(kAudioAggregateDevicePropertyMainSubDevice), std::optional<std::string>(aggregate.path->config().outputUID));
    for (auto stream : all)
        built.addObject(stream);
}

std::optional<PipeWirePods::Route> PipeWireAudioHardware::Impl::sinkRoute(const PipeWireNode& node) const
{
    const PipeWireDevice* device = graph->device(node.deviceID());
    int routeDevice = routeDeviceOf(node);
    if (!device || routeDevice < 0)
        return std::nullopt;
    return device->outputRoute(routeDevice);
}

std::optional<std::vector<float>> PipeWireAudioHardware::Impl::sinkVolumes(const PipeWireNode& node) const
{
    // A card keeps the volume the desktop shows in its route; other sinks in their Props.
    if (auto route = sinkRoute(node); route && !route->channelVolumes.empty())
        return route->channelVolumes;
    if (!node.channelVolumes().empty())
        return node.channelVolumes();
    return std::nullopt;
}

const PipeWireNode* PipeWireAudioHardware::Impl::sinkNode(AudioObjectID device) const
{
    for (const auto& [serial, sink] : sinks)
        if (sink.id == device)
            return graph->nodeWithSerial(serial);
    return nullptr;
}

bool PipeWireAudioHardware::Impl::deviceUIDInUse(const std::string& uid) const
{
    if (graph->nodeNamed(uid, sinkClass))
        return true;
    return std::any_of(aggregates.begin(), aggregates.end(),
        [&](const auto& entry) { return entry.second.description.uid == uid; });
}

bool PipeWireAudioHardware::Impl::isCaptureSink(const PipeWireNode& node) const
{
    // Held paths are always named so; an aggregate device's path takes the device's UID.
    return node.name().starts_with(PipeWireTapPath::ownNamePrefix)
        || std::any_of(aggregates.begin(), aggregates.end(),
            [&](const auto& entry) { return entry.second.description.uid == node.name(); });
}

bool PipeWireAudioHardware::Impl::isRealOutput(const PipeWireNode& node) const
{
    // Known by name from the moment it appears, before its properties arrive.
    return node.mediaClass() == sinkClass && !isCaptureSink(node) && node.name() != PipeWireTapPath::placeholderName;
}

std::set<std::string> PipeWireAudioHardware::Impl::tappedApplications(const Aggregate& aggregate) const
{
    std::set<std::string> bundles;
    for (const auto& listed : aggregate.description.taps) {
        for (const auto& [id, tap] : taps) {
            if (tap.description.uuid.string() != listed.uid)
                continue;
            for (AudioObjectID processID : tap.description.processes)
                for (const auto& [bundleID, object] : applications)
                    if (object == processID)
                        bundles.insert(bundleID);
        }
    }
    return bundles;
}

// ---------------------------------------------------------------------------------------------
// Paths

void PipeWireAudioHardware::Impl::followPaths(const std::map<uint32_t, std::string>& clientBundles)
{
    if (!filters)
        return; // closing: the paths are gone already
    std::vector<PipeWireApplicationPaths::Tapped> tapped;
    for (auto& [id, aggregate] : aggregates)
        tapped.push_back({ aggregate.path.get(), tappedApplications(aggregate) });
    PipeWireApplicationPaths::Outputs outputs { guardDefaultOutput(), [this](const std::string& name) {
                                                   return graph->nodeNamed(name, sinkClass) != nullptr;
                                               } };
    outputs.any = std::any_of(graph->nodes().begin(), graph->nodes().end(),
        [&](const auto& entry) { return isRealOutput(*entry.second); });
    const auto now = std::chrono::steady_clock::now();
    auto next = paths.follow({ *connection, *graph, *filters, options.logSink }, clientBundles, tapped, outputs,
        [this](const std::string& application) { return captureSinkName(application); }, now);
    connection->armTimer(graceExpiry, next ? std::optional(std::chrono::nanoseconds(*next - now)) : std::nullopt);
}

std::string PipeWireAudioHardware::Impl::captureSinkName(const std::string& application) const
{
    std::string name;
    for (const auto& [pid, process] : processes)
        if (name.empty() && process.resolved && applicationBundleID(process.bundleID) == application)
            name = process.displayName;
    return (name.empty() ? application : name) + " (through Tonewarden)";
}

std::string PipeWireAudioHardware::Impl::guardDefaultOutput()
{
    auto* metadata = graph->defaultMetadata();
    if (!metadata)
        return {};
    auto nameAt = [&](const char* key) {
        auto value = metadata->find(0, key);
        auto name = value ? PipeWireMetadata::nameInJSON(value->value) : std::nullopt;
        return name.value_or("");
    };
    auto isReal = [&](const std::string& name) {
        const PipeWireNode* node = name.empty() ? nullptr : graph->nodeNamed(name, sinkClass);
        return node && isRealOutput(*node);
    };
    std::string current = nameAt(defaultSinkKey);
    if (isReal(current))
        lastRealDefault = current;
    std::string configured = nameAt(configuredSinkKey);
    if (PipeWireTapPath::isOwnName(configured)) {
        if (configured != revertedDefault) {
            revertedDefault = configured;
            logger.log("the capture sink " + configured + " was chosen as the default output; put back "
                + (lastRealDefault.empty() ? std::string("the session manager's choice") : "\"" + lastRealDefault + "\"")
                + ": whatever played into it would be heard at its application's level");
            metadata->set(0, configuredSinkKey,
                lastRealDefault.empty() ? std::nullopt
                                        : std::optional(PipeWireMetadata::Value {
                                            "Spa:String:JSON", PipeWireMetadata::jsonWithName(lastRealDefault) }));
        }
    } else {
        revertedDefault.clear();
    }
    if (isReal(current))
        return current;
    return isReal(lastRealDefault) ? lastRealDefault : std::string();
}

bool PipeWireAudioHardware::Impl::holdInsteadOfStopping(Aggregate& aggregate, AudioObjectID device)
{
    auto level = paths.holdLevel(*aggregate.path);
    if (!level)
        return false;
    aggregate.path->hold(*level);
    for (auto& [id, proc] : procs)
        if (proc->device == device)
            proc->running = false;
    return true;
}

void PipeWireAudioHardware::setApplicationHolds(const std::map<std::string, ApplicationHold>& holds)
{
    Lock lock(*impl_->connection);
    Impl& impl = *impl_;
    auto released = impl.paths.setHolds(holds);
    // The released paths keep playing at their level until their streams are linked back on
    // their normal path, so giving them back leaves no gap. The lock is released meanwhile: if
    // the server goes, the paths go with everything else made on it.
    if (!released.empty() && impl.options.whileHoldsAreGivenBack) {
        PipeWireConnection::Unlock unlocked(*impl.connection);
        impl.options.whileHoldsAreGivenBack();
    }
    PipeWireTapPath::waitUntilGivenBack(*impl.connection, [&] { return impl.paths.stillReleasing(released); }, impl.options.relinkTimeout);
    impl.paths.forgetReleased(released);
    impl.refresh();
}

// ---------------------------------------------------------------------------------------------
// Listeners

void PipeWireAudioHardware::Impl::dispatch(const std::vector<AudioPropertyTable::Change>& changes)
{
    // Held while posting, so that a listener removed on another thread is never posted to
    // after its removal returned (its executor may be gone by then).
    std::lock_guard lock(listenersMutex);
    for (const auto& [object, address] : changes) {
        for (const auto& listener : listeners) {
            if (listener->object != object || listener->address != address || !listener->active)
                continue;
            listener->executor->post([listener, object, address] {
                if (listener->active)
                    listener->callback(object, address);
            });
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writes

OSStatus PipeWireAudioHardware::Impl::writeDefaultOutput(AudioObjectID device)
{
    if (!connection->isConnected())
        return kAudioHardwareNotRunningError;
    {
        std::lock_guard lock(publishedMutex);
        if (!serverVolumes.count(device))
            return kAudioHardwareBadDeviceError;
        if (!hasDefaultMetadata)
            return kAudioHardwareNotRunningError;
        queuedWrites.push_back({ device, std::nullopt });
        defaultOutputWrite = DefaultOutputWrite { device, std::chrono::steady_clock::now() + options.defaultOutputTimeout };
    }
    connection->requestCoalesced();
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::Impl::writeVolume(AudioObjectID device, AudioObjectPropertyElement element, float value)
{
    if (!connection->isConnected())
        return kAudioHardwareNotRunningError;
    {
        std::lock_guard lock(publishedMutex);
        auto reported = serverVolumes.find(device);
        if (reported == serverVolumes.end() || reported->second.empty())
            return kAudioHardwareUnknownPropertyError;
        // Builds on the last write not yet confirmed, so one channel after another adds up.
        auto pending = volumeWrites.find(device);
        std::vector<float> wanted = pending != volumeWrites.end() && pending->second.wanted.size() == reported->second.size()
            ? pending->second.wanted
            : reported->second;
        float linear = CubicVolume::linear(value);
        if (element == 0)
            std::fill(wanted.begin(), wanted.end(), linear);
        else if (element - 1 < wanted.size())
            wanted[element - 1] = linear;
        else
            return kAudioHardwareUnknownPropertyError;
        queuedWrites.push_back({ device, wanted });
        volumeWrites[device] = VolumeWrite { wanted, false, std::chrono::steady_clock::now() + options.volumeTimeout };
        auto next = std::make_shared<AudioPropertyTable>(*table);
        applyWrites(*next);
        publishLocked(std::move(next));
    }
    connection->requestCoalesced();
    return kAudioHardwareNoError;
}

void PipeWireAudioHardware::Impl::sendWrites()
{
    std::vector<QueuedWrite> writes;
    {
        std::lock_guard lock(publishedMutex);
        writes.swap(queuedWrites);
    }
    if (writes.empty())
        return;
    auto forget = [&](const QueuedWrite& write) {
        std::lock_guard lock(publishedMutex);
        if (write.volumes)
            volumeWrites.erase(write.device);
        else if (defaultOutputWrite && defaultOutputWrite->device == write.device)
            defaultOutputWrite.reset();
    };
    for (const auto& write : writes) {
        const PipeWireNode* node = disconnected || !graph ? nullptr : sinkNode(write.device);
        if (!write.volumes) {
            auto* metadata = node ? graph->defaultMetadata() : nullptr;
            if (!metadata) {
                logger.log("could not make the device " + std::to_string(write.device) + " the default output: it is gone");
                forget(write);
                continue;
            }
            metadata->set(0, configuredSinkKey,
                PipeWireMetadata::Value { "Spa:String:JSON", PipeWireMetadata::jsonWithName(node->name()) });
            continue;
        }
        auto current = node ? sinkVolumes(*node) : std::nullopt;
        bool sent = false;
        if (current && current->size() == write.volumes->size()) {
            if (auto route = sinkRoute(*node))
                sent = graph->device(node->deviceID())->setRouteVolumes(*route, *write.volumes);
            else
                sent = graph->node(node->id())->setChannelVolumes(*write.volumes);
        }
        if (!sent) {
            logger.log("could not write the volume of the device " + std::to_string(write.device));
            forget(write);
        }
    }
    // Shows the server's values again if it never confirms.
    auto timeout = std::max(options.defaultOutputTimeout, options.volumeTimeout) + std::chrono::milliseconds(10);
    connection->armTimer(writeExpiry, timeout);
}

void PipeWireAudioHardware::Impl::applyWrites(AudioPropertyTable& built)
{
    auto now = std::chrono::steady_clock::now();
    const Address defaultAddress = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    for (auto it = volumeWrites.begin(); it != volumeWrites.end();) {
        auto& [device, write] = *it;
        auto reported = serverVolumes.find(device);
        if (reported == serverVolumes.end() || reported->second.size() != write.wanted.size()) {
            it = volumeWrites.erase(it);
            continue;
        }
        // Once confirmed, the written value stays shown while the server keeps it (its echo
        // may differ in the last bits) and goes when someone else changes the volume.
        if (sameVolumes(reported->second, write.wanted))
            write.confirmed = true;
        else if (write.confirmed || now >= write.deadline) {
            it = volumeWrites.erase(it);
            continue;
        }
        OSStatus status = kAudioHardwareNoError;
        const auto* entry = built.find(device, volumeAddress(0), status);
        setVolumeScalars(built, device, write.wanted, entry && entry->settable);
        ++it;
    }
    if (defaultOutputWrite) {
        std::uint32_t reported = kAudioObjectUnknown;
        OSStatus status = kAudioHardwareNoError;
        if (const auto* entry = built.find(kAudioObjectSystemObject, defaultAddress, status))
            if (const auto* id = std::get_if<std::uint32_t>(&entry->value))
                reported = *id;
        if (!serverVolumes.count(defaultOutputWrite->device) || reported == defaultOutputWrite->device)
            defaultOutputWrite.reset();
        else if (now >= defaultOutputWrite->deadline) {
            std::optional<std::string> name;
            if (const auto* entry = built.find(defaultOutputWrite->device, globalAddress(kAudioDevicePropertyDeviceUID), status))
                if (const auto* text = std::get_if<std::optional<std::string>>(&entry->value))
                    name = *text;
            logger.log("the session manager did not make " + name.value_or(std::to_string(defaultOutputWrite->device))
                + " the default output within " + std::to_string(options.defaultOutputTimeout.count()) + " ms");
            defaultOutputWrite.reset();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// IO

OSStatus PipeWireAudioHardware::Impl::findProc(AudioObjectID device, AudioDeviceIOProcID procID, IOProc*& proc)
{
    if (!aggregates.count(device))
        return kAudioHardwareBadDeviceError;
    auto found = procs.find(procID);
    if (found == procs.end() || found->second->device != device)
        return kAudioHardwareIllegalOperationError;
    proc = found->second.get();
    return kAudioHardwareNoError;
}

void PipeWireAudioHardware::Impl::stopLocked(AudioDeviceIOProcID procID)
{
    auto found = procs.find(procID);
    if (found == procs.end() || !found->second->running)
        return;
    AudioObjectID device = found->second->device;
    auto aggregate = aggregates.find(device);
    if (aggregate == aggregates.end())
        return;
    // A held application stays in its path at its level while its tap is rebuilt.
    if (holdInsteadOfStopping(aggregate->second, device)) {
        refresh();
        return;
    }
    // The streams go back first and the block keeps playing what is still in the capture sink
    // until they are relinked, so the hand-over leaves no gap.
    PipeWireTapPath* path = aggregate->second.path.get();
    path->restoreStreams();
    PipeWireTapPath::waitUntilGivenBack(
        *connection,
        [&] {
            auto still = aggregates.find(device);
            return still == aggregates.end() ? std::vector<const PipeWireTapPath*>()
                                             : std::vector<const PipeWireTapPath*> { still->second.path.get() };
        },
        options.relinkTimeout);
    // The lock was released while waiting: look everything up again.
    found = procs.find(procID);
    aggregate = aggregates.find(device);
    if (found != procs.end() && aggregate != aggregates.end()) {
        aggregate->second.path->setBlock(nullptr);
        found->second->running = false;
    }
    refresh();
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<PipeWireAudioHardware> PipeWireAudioHardware::create(ApplicationIdentity& identity, Options options)
{
    auto impl = std::make_unique<Impl>(identity, std::move(options));
    if (!impl->open()) {
        impl->close();
        return nullptr;
    }
    return std::unique_ptr<PipeWireAudioHardware>(new PipeWireAudioHardware(std::move(impl)));
}

std::unique_ptr<PipeWireAudioHardware> PipeWireAudioHardware::create(ApplicationIdentity& identity)
{
    return create(identity, Options {});
}

PipeWireAudioHardware::PipeWireAudioHardware(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

PipeWireAudioHardware::~PipeWireAudioHardware()
{
    impl_->close();
}

std::shared_ptr<const std::vector<ApplicationIdentity::Process>> PipeWireAudioHardware::audioProcesses() const
{
    std::lock_guard lock(impl_->publishedMutex);
    return impl_->publishedProcesses;
}

bool PipeWireAudioHardware::isConnected() const
{
    return impl_->connection->isConnected();
}

bool PipeWireAudioHardware::writesSettled() const
{
    std::lock_guard lock(impl_->publishedMutex);
    return impl_->queuedWrites.empty()
        && std::all_of(impl_->volumeWrites.begin(), impl_->volumeWrites.end(),
            [](const auto& entry) { return entry.second.confirmed; })
        && !impl_->defaultOutputWrite;
}

std::size_t PipeWireAudioHardware::rememberedStreams() const
{
    Lock lock(*impl_->connection);
    std::size_t count = impl_->claims.size() + impl_->paths.rememberedStreams();
    for (const auto& [id, aggregate] : impl_->aggregates)
        count += aggregate.path->rememberedStreams();
    return count;
}

// --- Reads

bool PipeWireAudioHardware::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) const
{
    OSStatus status;
    return impl_->currentTable()->find(object, address, status) != nullptr;
}

OSStatus PipeWireAudioHardware::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
    bool& settable) const
{
    OSStatus status;
    auto table = impl_->currentTable(); // keeps the entry alive while it is read
    if (const auto* entry = table->find(object, address, status))
        settable = entry->settable;
    return status;
}

OSStatus PipeWireAudioHardware::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::uint32_t& dataSize) const
{
    OSStatus status;
    auto table = impl_->currentTable(); // keeps the entry alive while it is read
    if (const auto* entry = table->find(object, address, status))
        dataSize = AudioPropertyTable::dataSize(entry->value);
    return status;
}

OSStatus PipeWireAudioHardware::getObjectIDs(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::span<AudioObjectID> ids) const
{
    if (ids.empty())
        return kAudioHardwareBadPropertySizeError;
    std::vector<AudioObjectID> list;
    OSStatus status = impl_->currentTable()->read(object, address, list);
    if (status == kAudioHardwareNoError)
        std::copy_n(list.begin(), std::min(list.size(), ids.size()), ids.begin());
    return status;
}

OSStatus PipeWireAudioHardware::getUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::uint32_t& value) const
{
    return impl_->currentTable()->read(object, address, value);
}

OSStatus PipeWireAudioHardware::getInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::int32_t& value) const
{
    return impl_->currentTable()->read(object, address, value);
}

OSStatus PipeWireAudioHardware::getFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    float& value) const
{
    return impl_->currentTable()->read(object, address, value);
}

OSStatus PipeWireAudioHardware::getString(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::optional<std::string>& value) const
{
    return impl_->currentTable()->read(object, address, value);
}

OSStatus PipeWireAudioHardware::getStreamFormat(AudioObjectID object, const AudioObjectPropertyAddress& address,
    AudioStreamBasicDescription& value) const
{
    return impl_->currentTable()->read(object, address, value);
}

// --- Writes

namespace {
    // The status a write gets from the table before it reaches the server: unknown objects and
    // properties, properties that cannot be set, and values of the wrong type.
    template <class T>
    OSStatus checkWrite(const AudioPropertyTable& table, AudioObjectID object, const AudioObjectPropertyAddress& address)
    {
        OSStatus status;
        const auto* entry = table.find(object, address, status);
        if (!entry)
            return status;
        if (!entry->settable)
            return kAudioHardwareIllegalOperationError;
        if (!std::holds_alternative<T>(entry->value))
            return kAudioHardwareBadPropertySizeError;
        return kAudioHardwareNoError;
    }
}

OSStatus PipeWireAudioHardware::setUInt32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::uint32_t value)
{
    if (auto status = checkWrite<std::uint32_t>(*impl_->currentTable(), object, address))
        return status;
    if (object == kAudioObjectSystemObject && address.selector == kAudioHardwarePropertyDefaultOutputDevice)
        return impl_->writeDefaultOutput(value);
    return kAudioHardwareIllegalOperationError;
}

OSStatus PipeWireAudioHardware::setFloat32(AudioObjectID object, const AudioObjectPropertyAddress& address,
    float value)
{
    if (auto status = checkWrite<float>(*impl_->currentTable(), object, address))
        return status;
    if (address.selector == kAudioDevicePropertyVolumeScalar)
        return impl_->writeVolume(object, address.element, value);
    return kAudioHardwareIllegalOperationError;
}

// --- Listeners

OSStatus PipeWireAudioHardware::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    Executor& executor, PropertyListener listener, PropertyListenerToken& token)
{
    OSStatus status;
    if (!impl_->currentTable()->find(object, address, status))
        return status;
    if (!listener)
        return kAudioHardwareIllegalOperationError;
    auto record = std::make_shared<Impl::Listener>();
    record->object = object;
    record->address = address;
    record->executor = &executor;
    record->callback = std::move(listener);
    std::lock_guard lock(impl_->listenersMutex);
    record->token = impl_->nextToken++;
    impl_->listeners.push_back(record);
    token = record->token;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::removePropertyListener(PropertyListenerToken token)
{
    std::lock_guard lock(impl_->listenersMutex);
    auto found = std::find_if(impl_->listeners.begin(), impl_->listeners.end(),
        [&](const auto& listener) { return listener->token == token; });
    if (found == impl_->listeners.end())
        return kAudioHardwareBadObjectError;
    (*found)->active = false;
    impl_->listeners.erase(found);
    return kAudioHardwareNoError;
}

// --- Taps and aggregate devices

OSStatus PipeWireAudioHardware::createProcessTap(const TapDescription& description, AudioObjectID& tapID)
{
    if (description.isExclusive || !description.isMixdown
        || description.muteBehavior != TapDescription::MuteBehavior::MutedWhenTapped) {
        impl_->logger.error("only mixdown taps of the listed processes, muted while tapped, are supported");
        return kAudioHardwareUnsupportedOperationError;
    }
    Lock lock(*impl_->connection);
    if (impl_->disconnected)
        return kAudioHardwareNotRunningError;
    Impl::Tap tap;
    tap.description = description;
    tap.format = AudioStreamBasicDescription::float32(impl_->graph->sampleRate(), description.isMono ? 1 : 2);
    AudioObjectID id = impl_->allocateID();
    impl_->taps.emplace(id, std::move(tap));
    impl_->refresh();
    tapID = id;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyProcessTap(AudioObjectID tap)
{
    Lock lock(*impl_->connection);
    if (!impl_->taps.erase(tap))
        return kAudioHardwareBadObjectError;
    impl_->refresh();
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createAggregateDevice(const AggregateDescription& description, AudioObjectID& deviceID)
{
    if (description.taps.size() > 1) {
        impl_->logger.error("an aggregate device takes at most one tap here");
        return kAudioHardwareUnsupportedOperationError;
    }
    Lock lock(*impl_->connection);
    Impl& impl = *impl_;
    if (impl.disconnected)
        return kAudioHardwareNotRunningError;
    if (description.uid.empty() || impl.deviceUIDInUse(description.uid))
        return kAudioHardwareIllegalOperationError;
    PipeWireTapPath::Config config;
    config.uid = description.uid;
    config.name = description.name;
    config.outputUID = description.mainSubDevice;
    config.savedTargets = &impl.savedTargets;
    if (config.outputUID.empty() && !description.subDevices.empty())
        config.outputUID = description.subDevices.front().uid;
    for (const auto& [id, tap] : impl.taps)
        if (!description.taps.empty() && tap.description.uuid.string() == description.taps.front().uid)
            config.inputChannels = tap.format.channelsPerFrame;
    Impl::Aggregate aggregate;
    aggregate.description = description;
    auto tapped = impl.tappedApplications(aggregate);
    for (const auto& bundleID : tapped)
        config.name = impl.captureSinkName(applicationBundleID(bundleID));
    // A path that holds the tapped application already becomes the new device's: its streams
    // stay where they are, and it plays at the hold's level until the device's IO proc starts.
    // One whose streams the user sent elsewhere in another mixer stays there (the device's
    // main sub-device says so).
    aggregate.path = impl.paths.adopt(tapped, config.inputChannels);
    if (aggregate.path) {
        const std::string& chosen = aggregate.path->outputChosenElsewhere();
        aggregate.path->setOutput(!chosen.empty() && impl.graph->nodeNamed(chosen, sinkClass) ? chosen : config.outputUID);
    }
    else
        aggregate.path = std::make_unique<PipeWireTapPath>(*impl.connection, *impl.graph, *impl.filters, config, impl.options.logSink);
    AudioObjectID id = impl.allocateID();
    for (std::size_t i = 0; i < description.taps.size(); ++i)
        aggregate.inputStreams.push_back(impl.allocateID());
    aggregate.outputStream = impl.allocateID();
    impl.aggregates.emplace(id, std::move(aggregate));
    impl.refresh();
    deviceID = id;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyAggregateDevice(AudioObjectID device)
{
    std::vector<std::unique_ptr<Impl::IOProc>> released;
    std::unique_ptr<PipeWireTapPath> path;
    {
        Lock lock(*impl_->connection);
        Impl& impl = *impl_;
        if (!impl.aggregates.count(device))
            return kAudioHardwareBadDeviceError;
        if (PipeWireIOFilter::insideProcessCallback())
            return kAudioHardwareIllegalOperationError;
        std::vector<AudioDeviceIOProcID> owned;
        for (const auto& [id, proc] : impl.procs)
            if (proc->device == device)
                owned.push_back(id);
        for (auto id : owned)
            impl.stopLocked(id);
        for (auto id : owned) {
            auto found = impl.procs.find(id);
            if (found != impl.procs.end()) {
                released.push_back(std::move(found->second));
                impl.procs.erase(found);
            }
        }
        auto found = impl.aggregates.find(device);
        if (found == impl.aggregates.end())
            return kAudioHardwareBadDeviceError; // destroyed by another thread while stopping
        path = impl.paths.giveBack(std::move(found->second.path));
        if (path)
            path->restoreStreams();
        impl.aggregates.erase(found);
        path.reset();
        impl.refresh();
    }
    released.clear(); // blocks are released without the lock
    return kAudioHardwareNoError;
}

// --- IO procs

OSStatus PipeWireAudioHardware::createIOProc(AudioObjectID device, const IOQueue& queue, IOBlock block,
    AudioDeviceIOProcID& procID)
{
    Lock lock(*impl_->connection);
    Impl& impl = *impl_;
    if (!impl.aggregates.count(device))
        return impl.sinkNode(device) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadDeviceError;
    if (!block)
        return kAudioHardwareIllegalOperationError;
    for (const auto& [id, proc] : impl.procs)
        if (proc->device == device)
            return kAudioHardwareUnsupportedOperationError;
    auto proc = std::make_unique<Impl::IOProc>();
    proc->id = impl.nextProcID++;
    proc->device = device;
    proc->queue = queue;
    proc->block = std::move(block);
    procID = proc->id;
    impl.procs.emplace(proc->id, std::move(proc));
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID procID)
{
    std::unique_ptr<Impl::IOProc> released;
    {
        Lock lock(*impl_->connection);
        Impl& impl = *impl_;
        Impl::IOProc* proc = nullptr;
        if (auto status = impl.findProc(device, procID, proc))
            return status;
        if (PipeWireIOFilter::insideProcessCallback())
            return kAudioHardwareIllegalOperationError;
        impl.stopLocked(procID);
        auto found = impl.procs.find(procID);
        if (found != impl.procs.end()) {
            released = std::move(found->second);
            impl.procs.erase(found);
        }
        impl.refresh();
    }
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::startDevice(AudioObjectID device, AudioDeviceIOProcID procID)
{
    Lock lock(*impl_->connection);
    Impl& impl = *impl_;
    Impl::IOProc* proc = nullptr;
    if (auto status = impl.findProc(device, procID, proc))
        return status;
    if (impl.disconnected)
        return kAudioHardwareNotRunningError;
    auto& aggregate = impl.aggregates.at(device);
    aggregate.path->setBlock(&proc->block); // also after the block stopped itself
    if (proc->running)
        return kAudioHardwareNoError;
    proc->running = true;
    aggregate.path->setCapture(impl.tappedApplications(aggregate));
    impl.refresh();
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::stopDevice(AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (PipeWireIOFilter::insideProcessCallback()) {
        // A block stopping itself: the loop lock may be held by a thread that waits for this
        // very callback, so it only keeps further cycles from calling the block.
        PipeWireIOFilter::stopCurrentBlock();
        return kAudioHardwareNoError;
    }
    Lock lock(*impl_->connection);
    Impl::IOProc* proc = nullptr;
    if (auto status = impl_->findProc(device, procID, proc))
        return status;
    impl_->stopLocked(procID);
    return kAudioHardwareNoError;
}

} // namespace tw
