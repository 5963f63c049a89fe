#include "Platform/linux/PipeWireTapPath.h"

#include "Platform/linux/SavedStreamTargets.h"

#include <spa/utils/result.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <thread>
#include <utility>

namespace tw {

namespace {
    // The class of outputs, and of the capture sink, which is an ordinary sink: PulseAudio
    // clients (through pipewire-pulse) play into no other. A stream moved into a node of another
    // class stays linked and "running" there, but the PulseAudio server never feeds it, and the
    // client waits for ever to drain it.
    constexpr const char* sinkClass = "Audio/Sink";
    constexpr const char* outputStreamClass = "Stream/Output/Audio";
    constexpr const char* targetObjectKey = "target.object";
    constexpr const char* targetNodeKey = "target.node";

    const char* const stereo[2] = { "FL", "FR" };

    // A target that names no node: the session manager links the stream by its other target, or
    // by default, and keeps no output for its application.
    const PipeWireMetadata::Value noTarget { "Spa:Id", "-1" };

    nlohmann::json targetJSON(const std::optional<PipeWireMetadata::Value>& target)
    {
        if (!target)
            return nullptr;
        return { { "type", target->type }, { "value", target->value } };
    }

    std::optional<PipeWireMetadata::Value> targetFromJSON(const nlohmann::json& json)
    {
        if (!json.is_object())
            return std::nullopt;
        auto type = json.find("type");
        auto value = json.find("value");
        if (type == json.end() || value == json.end() || !type->is_string() || !value->is_string())
            return std::nullopt;
        return PipeWireMetadata::Value { type->get<std::string>(), value->get<std::string>() };
    }

    const PipeWireGraph::Port* monitorPort(const PipeWireGraph& graph, uint32_t node, const std::string& channel)
    {
        for (const auto* port : graph.ports(node, true, true))
            if (port->channel == channel)
                return port;
        for (const auto* port : graph.ports(node, true, false))
            if (port->channel == channel && port->name.rfind("monitor_", 0) == 0)
                return port;
        return nullptr;
    }

    const PipeWireGraph::Port* playbackPort(const PipeWireGraph& graph, uint32_t node, const std::string& channel)
    {
        return graph.port(node, false, false, channel);
    }

    // A node's channels as its output (or input) ports show them; empty while one has no position.
    ChannelLayout channelsOf(const PipeWireGraph& graph, uint32_t node, bool output)
    {
        ChannelLayout layout;
        for (const auto* port : graph.ports(node, output, false)) {
            if (port->channel.empty())
                return {};
            layout.push_back(port->channel);
        }
        return layout;
    }

    // Channel positions as a node's audio.position property writes them: "[ FL FR ]", "FL,FR".
    ChannelLayout parsePositions(const std::string& text)
    {
        ChannelLayout layout;
        std::string word;
        for (char c : text + " ") {
            if (std::isalnum(static_cast<unsigned char>(c)))
                word += c;
            else if (!word.empty())
                layout.push_back(std::exchange(word, {}));
        }
        return layout;
    }

    std::string describe(const PipeWireNode& stream)
    {
        return "\"" + stream.name() + "\" (serial " + std::to_string(stream.serial()) + ")";
    }
}

struct PipeWireTapPath::OwnLink {
    ProxyHandle proxy;
    SpaHook listener;
    SpaHook linkListener;
    PipeWireConnection* connection = nullptr;
    bool failed = false;
    bool removed = false;
    bool active = false;

    static void onRemoved(void* data) { static_cast<OwnLink*>(data)->removed = true; }
    static void onError(void* data, int, int, const char*) { static_cast<OwnLink*>(data)->failed = true; }
    static void onInfo(void* data, const pw_link_info* info)
    {
        auto* self = static_cast<OwnLink*>(data);
        bool active = info && info->state == PW_LINK_STATE_ACTIVE;
        if (active != self->active) {
            self->active = active;
            self->connection->requestCoalesced();
        }
    }

    ~OwnLink()
    {
        linkListener.remove();
        listener.remove();
    }
};

namespace {
    // The hold: the captured audio times the hold's gain, speaker by speaker: the capture sink
    // has the output's layout, so the server mixed it for those speakers already. A mono tap
    // plays on the first two (or the one), as the engine's block plays it. Real-time: no lock,
    // no allocation.
    void playAtGain(const std::atomic<float>& level, std::span<const AudioBuffer> input, std::span<AudioBuffer> output)
    {
        if (input.empty() || output.empty() || !input[0].data || !output[0].data)
            return;
        const float gain = level.load(std::memory_order_relaxed);
        const std::uint32_t ci = std::max<std::uint32_t>(input[0].numberChannels, 1);
        const std::uint32_t co = std::max<std::uint32_t>(output[0].numberChannels, 1);
        const std::size_t frames = std::min(input[0].dataByteSize / (4 * ci), output[0].dataByteSize / (4 * co));
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const float* in = input[0].data + frame * ci;
            float* out = output[0].data + frame * co;
            for (std::uint32_t channel = 0; channel < co; ++channel)
                out[channel] = (ci == co ? in[channel] : channel < 2 ? in[0] : 0.0f) * gain;
        }
    }
}

// A capture sink made anew in the layout its output has now, with a strip of that layout linked
// from its monitor to the output: it plays (silence) beside the capture sink in use until the
// session manager has taken it up and its links run, and then takes its place. Gone with its
// sink first, then its links and strip.
struct PipeWireTapPath::Standby {
    explicit Standby(PipeWireIOFilterPool& filters)
        : filters(filters)
    {
    }
    ~Standby()
    {
        sink.reset();
        links.clear();
        filters.release(strip);
    }
    Standby(const Standby&) = delete;
    Standby& operator=(const Standby&) = delete;

    PipeWireIOFilterPool& filters;
    std::string name;
    std::string outputUID;
    ChannelLayout layout;
    ProxyHandle sink;
    PipeWireIOFilter::Strip* strip = nullptr;
    LinkMap links;
};

PipeWireTapPath::PipeWireTapPath(PipeWireConnection& connection, PipeWireGraph& graph, PipeWireIOFilterPool& filters,
    Config config, LogSink* logSink)
    : holdBlock_([this](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) { playAtGain(holdGain_, input, output); })
    , gateBlock_([](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
        static const std::atomic<float> unity { 1.0f };
        playAtGain(unity, input, output);
    })
    , connection_(connection)
    , graph_(graph)
    , filters_(filters)
    , config_(std::move(config))
    , firstUID_(config_.uid)
    , logger_("PipeWire", logSink)
{
    if (isOwnName(config_.outputUID))
        config_.outputUID.clear();
}

PipeWireTapPath::~PipeWireTapPath()
{
    if (cycleTimer_)
        pw_loop_destroy_source(connection_.loop(), cycleTimer_);
    removeFromServer();
    for (const auto& [serial, stream] : streams_)
        if (stream.claimed())
            releaseClaim(serial);
}

// The capture sink goes first, its links into the strip with it. Unlinked from an output that
// runs (either half of the path, the strip kept or not), it leaves that output's graph as a
// driver of its own, which costs the output one graph cycle of silence for everything playing
// there; destroyed, it leaves without a sound, and the strip's links after it too.
void PipeWireTapPath::removeFromServer()
{
    sink_.reset();
    links_.clear();
    // Carried streams go with the path's links; taken-over ones are held by their metadata alone.
    for (auto serial : streamsIn(Stream::Phase::carriedOut))
        enter(serial, std::nullopt);
    for (auto& [serial, stream] : streams_) {
        stream.links.clear();
        stream.takenOver = false;
        stream.cut.clear();
        stream.switchAsked.reset();
    }
    filters_.release(strip_);
    strip_ = nullptr;
}

void PipeWireTapPath::releaseClaim(uint64_t serial)
{
    if (!claims_)
        return;
    if (auto found = claims_->find(serial); found != claims_->end() && found->second == this)
        claims_->erase(found);
}

void PipeWireTapPath::enter(State state)
{
    if (state == this->state())
        return;
    if (state == State::live)
        goLive();
    else
        goParked();
}

void PipeWireTapPath::goLive()
{
    if (config_.outputUID.empty())
        return;
    layout_ = layoutToMake();
    sink_ = makeCaptureSink(config_.uid, layout_);
    if (!sink_) {
        logger_.error("could not create the capture sink " + config_.uid);
        return;
    }
    for (const auto& [id, node] : graph_.nodes())
        lastSerialBefore_ = std::max(lastSerialBefore_, node->serial());
    strip_ = filters_.acquire(config_.outputUID, config_.inputChannels, layout_);
    firstCycleAwaited_.reset();
    if (!strip_)
        logger_.error("no filter for " + config_.uid);
    else
        strip_->setBlock(block_);
    // Pointed there once the session manager has taken it up (see reconcile()).
    repointDue_ = true;
}

ProxyHandle PipeWireTapPath::makeCaptureSink(const std::string& name, const ChannelLayout& layout)
{
    // In the output's layout, the server mixes each stream it plays here for the output's
    // speakers, with the stream's own settings, as it would mix it there untouched; the strip
    // then only passes each speaker on at the level.
    std::string positions;
    for (const auto& channel : layout)
        positions += (positions.empty() ? "" : ",") + channel;
    PropertiesHandle props(pw_properties_new("factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, name.c_str(),
        PW_KEY_NODE_DESCRIPTION, config_.name.c_str(), PW_KEY_MEDIA_CLASS, sinkClass, "audio.position", positions.c_str(),
        PW_KEY_OBJECT_LINGER, "false", PW_KEY_PRIORITY_SESSION, "-1000", PW_KEY_NODE_VIRTUAL, "true",
        "monitor.channel-volumes", "false",
        // The session manager keeps the volume of every sink without device routes in its
        // restore-stream state, under the sink's name, for ever (it reads state.restore-props
        // as a boolean, so that key has no effect). A sink that says it has routes is left out.
        "device.routes", "1", nullptr));
    return ProxyHandle(static_cast<pw_proxy*>(
        pw_core_create_object(connection_.core(), "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0)));
}

ChannelLayout PipeWireTapPath::outputLayout() const
{
    const PipeWireNode* output = outputSink();
    return output ? channelsOf(graph_, output->id(), false) : ChannelLayout();
}

ChannelLayout PipeWireTapPath::layoutToMake() const
{
    // Until the session manager has configured the output (its ports), the output's own word
    // for its channels; without that, stereo, made anew in the output's layout once it shows.
    if (auto layout = outputLayout(); !layout.empty())
        return layout;
    const PipeWireNode* output = outputSink();
    if (auto layout = parsePositions(output ? output->property("audio.position") : std::string()); !layout.empty())
        return layout;
    return { "FL", "FR" };
}

void PipeWireTapPath::goParked()
{
    standby_.reset();
    keptSinks_.clear();
    // The streams it holds stay pointed at it, and nothing is written about them: parked with
    // streams, the path lost its outputs (its applications gone, it holds none). Any target
    // written now would name a node that is gone, which the session manager would keep as no
    // target at all for the application, losing the output chosen for it elsewhere. They are
    // pointed at the capture sink made anew when an output is back.
    dropPendingHandOvers();
    for (auto& [serial, stream] : streams_)
        stream.awaitsRelink = false;
    sendRefusedHome();
    removeFromServer();
    presence_.reset();
}

std::optional<std::chrono::steady_clock::time_point> PipeWireTapPath::followPresence(bool present,
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration grace)
{
    if (present) {
        presence_.reset();
        unpark();
        return std::nullopt;
    }
    if (isParked())
        return std::nullopt;
    auto look = presence_.follow(false, now, grace);
    if (!look.ended)
        return look.graceEnd;
    park();
    return std::nullopt;
}

void PipeWireTapPath::hold(float gain)
{
    holdGain_.store(gain, std::memory_order_relaxed);
    setBlock(&holdBlock_);
}

void PipeWireTapPath::setBlock(const IOBlock* block)
{
    block_ = block;
    if (strip_)
        strip_->setBlock(block);
    if (standby_ && standby_->strip)
        standby_->strip->setBlock(block);
}

void PipeWireTapPath::setOutput(const std::string& outputUID)
{
    if (isOwnName(outputUID) || (outputUID == config_.outputUID && (strip_ || !sink_)))
        return;
    config_.outputUID = outputUID;
    if (!sink_)
        return; // taken when the path goes live
    // The strip's links go with it: a freed strip that kept them would hand them to the next
    // path that gets it.
    links_.clear();
    dropPendingHandOvers();
    // In the capture sink's layout: a capture sink in the new output's is made by
    // followOutputLayout().
    auto* previous = strip_;
    strip_ = filters_.acquire(config_.outputUID, config_.inputChannels, layout_);
    firstCycleAwaited_.reset();
    if (strip_)
        strip_->setBlock(block_);
    filters_.release(previous);
}

const PipeWireNode* PipeWireTapPath::captureSink() const
{
    return graph_.nodeNamed(config_.uid, sinkClass);
}

const PipeWireGraph::Port* PipeWireTapPath::stripPort(const PipeWireIOFilter::Strip* strip, bool output,
    const std::string& channel) const
{
    uint32_t node = strip ? strip->filter().nodeID() : 0;
    if (!node)
        return nullptr;
    return graph_.portNamed(node, output, output ? strip->outputPortName(channel) : strip->inputPortName(channel));
}

const PipeWireNode* PipeWireTapPath::outputSink() const
{
    // Never one of ours: a capture sink would play back into a path (its own: a loop).
    if (config_.outputUID.empty() || isOwnName(config_.outputUID))
        return nullptr;
    return graph_.nodeNamed(config_.outputUID, sinkClass);
}

void PipeWireTapPath::dropPendingHandOvers()
{
    for (auto serial : streamsIn(Stream::Phase::takingOver))
        enter(serial, Stream::Phase::movingIn);
}

std::vector<uint64_t> PipeWireTapPath::streamsIn(Stream::Phase phase) const
{
    std::vector<uint64_t> serials;
    for (const auto& [serial, stream] : streams_)
        if (stream.phase == phase)
            serials.push_back(serial);
    return serials;
}

void PipeWireTapPath::followGivenBack()
{
    // Linked into another sink by the session manager: given back, or sent elsewhere by the
    // user in another mixer (its links here would play it twice). The links cut at the
    // take-over may still show for a moment; a recorder or meter of the stream is no output.
    const PipeWireNode* sink = captureSink();
    for (auto& [serial, stream] : streams_)
        if (const PipeWireNode* node = graph_.nodeWithSerial(serial); node && stream.phase == Stream::Phase::givenBack && stream.homeDue)
            linkHome(stream, *node);
    // A link sent home outlives this program; its proxy is needed only until the server made it.
    std::erase_if(sentHome_, [](const auto& link) { return link->active || link->failed || link->removed; });
    for (auto& [serial, stream] : streams_) {
        const bool follows = stream.phase == Stream::Phase::givenBack || (stream.phase == Stream::Phase::held && stream.takenOver);
        if (!follows || stream.links.empty() || !graph_.node(stream.node))
            continue;
        for (const auto& [id, link] : graph_.links()) {
            if (link.outputNode != stream.node || stream.cut.count(link.serial) || (sink && link.inputNode == sink->id())
                || !isSink(graph_, link.inputNode))
                continue;
            stream.links.clear();
            break;
        }
    }
}

void PipeWireTapPath::reconcile(const std::map<uint32_t, std::string>& clientApplications, StreamClaims& claims)
{
    claims_ = &claims;
    forgetGoneStreams();
    followGivenBack();
    if (isParked()) {
        // (Live, it runs below, after this reconcile's moves.)
        unlinkElsewhere();
        return;
    }
    finishSwitches();
    followSentElsewhere();
    // Another application's stream in the capture sink would be heard at this path's level.
    sendOutForeignStreams(clientApplications, claims);
    reconcileLinks();
    // Made anew (the outputs were gone): the streams it holds are pointed at it once the session
    // manager has it. Until then they stay pointed at the one that went, and a link the session
    // manager gives them meanwhile is cut (see unlinkElsewhere()).
    if (repointDue_ && takenUp()) {
        repointDue_ = false;
        repointMoved();
    }
    if (isCapturing()) {
        const bool carries = isAlive() && linksCarry();
        for (const auto& [id, node] : graph_.nodes()) {
            if (node->mediaClass() != outputStreamClass)
                continue;
            // (One taken over goes on where it is; one held, carried in or let go stays.)
            auto known = streams_.find(node->serial());
            const bool handingOver = known != streams_.end()
                && (known->second.phase == Stream::Phase::movingIn || known->second.phase == Stream::Phase::takingOver);
            if (known != streams_.end() && known->second.claimed() && !handingOver && known->second.phase != Stream::Phase::givenBack
                && known->second.phase != Stream::Phase::heldBack)
                continue;
            // A stream that played before the path went live keeps playing where it is until the
            // path can carry it on: moved into a capture sink that nothing reads yet, it would
            // fall silent meanwhile. Later streams go in at once, as said above.
            const bool playedBefore = node->serial() <= lastSerialBefore_ && !linkedSinks(id).empty();
            if (!carries && playedBefore)
                continue;
            auto application = clientApplications.find(node->clientID());
            if (application == clientApplications.end() || !capturedApplications_.count(application->second))
                continue;
            auto claim = claims.find(node->serial());
            if (claim != claims.end() && claim->second != this)
                continue;
            // A stream goes in once its info says whether it refuses moves (node.dont-reconnect):
            // the session manager destroys such a stream once the sink it linked it to goes, so
            // one is never pointed here (see carryRefusedIn()). The info comes a round trip after
            // the stream, before the session manager, which needs more of the stream, links it.
            if (!node->hasInfo())
                continue;
            // Sinks before streams: the session manager finds only sinks it has taken up. (One
            // that refuses moves is never pointed here; one that played before waits above.)
            if (!takenUp() && !propertyIsTrue(node->properties(), PW_KEY_NODE_DONT_RECONNECT)) {
                enter(node->serial(), Stream::Phase::heldBack);
                continue;
            }
            // One that only just started goes in at once: being at its level from its first
            // cycles on comes first.
            // (One whose application's output is away is carried in instead, see awayOutput().)
            if (handingOver || (playedBefore && !justStarted(*node) && awayOutput(*node).empty()))
                takeOver(*node);
            else
                moveIn(*node);
        }
        unlinkElsewhere();
        carryRefusedIn();
        keepLateTargets();
        keepOwnTargets();
    }
}

std::optional<std::int64_t> PipeWireTapPath::untilEarlyInCycle(std::int64_t now, std::optional<PipeWireIOFilter::Cycle> cycle)
{
    constexpr std::int64_t window = 2'000'000; // ns after the output ran a cycle
    constexpr std::int64_t margin = 300'000; // ns to look again after the next cycle's start
    // Without a running output there is no cycle to miss.
    if (!cycle || cycle->lengthNanoseconds <= 0 || now < cycle->startNanoseconds
        || now - cycle->startNanoseconds > 4 * cycle->lengthNanoseconds)
        return std::nullopt;
    const std::int64_t sinceStart = now - cycle->startNanoseconds;
    // The next cycle is due and has not run yet: a graph can run a cycle some milliseconds after
    // its start, and a move asked before it ran would be done in it.
    if (sinceStart >= cycle->lengthNanoseconds)
        return margin;
    if (now - std::max(cycle->ranNanoseconds, cycle->startNanoseconds) <= window)
        return std::nullopt;
    return cycle->lengthNanoseconds - sinceStart + margin;
}

std::int64_t PipeWireTapPath::fromNextCycle(const PipeWireIOFilter::Strip& strip)
{
    auto cycle = strip.filter().lastCycle();
    return cycle ? cycle->startNanoseconds + cycle->lengthNanoseconds / 2 : 0;
}

bool PipeWireTapPath::justStarted(const PipeWireNode& stream)
{
    return stream.appeared() && std::chrono::steady_clock::now() - *stream.appeared() < justStartedFor;
}

bool PipeWireTapPath::earlyInCycle()
{
    // The session manager moves a stream by unlinking it and linking it anew some milliseconds
    // later; a graph cycle of the output that runs in between misses the stream. Asked just
    // after the output ran a cycle, the move is mostly done before the next one.
    auto left = untilEarlyInCycle(PipeWireIOFilter::clockNanoseconds(), strip_ ? strip_->filter().lastCycle() : std::nullopt);
    if (!left)
        return true;
    return !lookAgainIn(std::chrono::nanoseconds(*left));
}

bool PipeWireTapPath::lookAgainIn(std::chrono::nanoseconds delay)
{
    if (!cycleTimer_) {
        cycleTimer_ = pw_loop_add_timer(
            connection_.loop(), [](void* data, uint64_t) { static_cast<PipeWireConnection*>(data)->requestCoalesced(); },
            &connection_);
        if (!cycleTimer_)
            return false;
    }
    // One timer for every stream that waits: the earliest look wins.
    const std::int64_t now = PipeWireIOFilter::clockNanoseconds();
    if (lookDue_ > now && lookDue_ <= now + delay.count())
        return true;
    lookDue_ = now + delay.count();
    connection_.armTimer(cycleTimer_, delay);
    return true;
}

void PipeWireTapPath::takeOver(const PipeWireNode& stream)
{
    // The session manager moves a stream by unlinking it and linking it anew some milliseconds
    // later, and a graph cycle that starts in between misses the stream: a click. Where the
    // stream plays on the path's output already and nothing else plays through the path, the
    // path links it into the capture sink itself first, with its strip silent; just after the
    // output ran a cycle, its old links go and the strip plays from the next cycle on, so that
    // every cycle hears it once. The session manager, pointed here as well, cannot link it a
    // second time and leaves it on these links. Elsewhere the session manager moves it, asked
    // just after a cycle ran so that the move is mostly done before the next one.
    const uint64_t serial = stream.serial();
    auto found = streams_.find(serial);
    if (found == streams_.end() || (found->second.phase != Stream::Phase::takingOver && found->second.phase != Stream::Phase::movingIn)) {
        // The strip's first cycle tells when cycles run. It comes as soon as the path carries,
        // if the output runs; a path whose strip never runs leaves the move to the session manager.
        if (strip_ && !strip_->filter().lastCycle()) {
            constexpr auto patience = std::chrono::milliseconds(200);
            const auto now = std::chrono::steady_clock::now();
            if (!firstCycleAwaited_)
                firstCycleAwaited_ = now;
            if (now - *firstCycleAwaited_ < patience && lookAgainIn(std::chrono::milliseconds(5)))
                return;
        }
        enter(serial, handOverPorts(stream).empty() ? Stream::Phase::movingIn : Stream::Phase::takingOver);
        found = streams_.find(serial);
        if (found == streams_.end() || found->second.phase == Stream::Phase::takingOver)
            return;
    }
    auto& record = found->second;
    const bool failed = std::any_of(record.links.begin(), record.links.end(),
        [](const auto& link) { return link->failed || link->removed; });
    if (failed) {
        logger_.log("could not link stream " + describe(stream) + " into " + config_.uid + " itself; the session manager moves it");
        dropPendingHandOvers();
    } else if (!record.links.empty() && othersPlayHere(stream)) {
        // Another stream came in meanwhile (a new one of the application): the strip plays for it.
        dropPendingHandOvers();
    }
    if (!std::all_of(record.links.begin(), record.links.end(), [](const auto& link) { return link->active; })) {
        constexpr auto patience = std::chrono::milliseconds(500);
        const auto waited = std::chrono::steady_clock::now() - record.since;
        if (waited < patience && lookAgainIn(patience - waited))
            return;
        logger_.log("the links of stream " + describe(stream) + " into " + config_.uid + " did not start; the session manager moves it");
        dropPendingHandOvers();
    }
    if (!earlyInCycle())
        return;
    if (record.phase == Stream::Phase::takingOver)
        enter(serial, Stream::Phase::held);
    else
        moveIn(stream);
}

bool PipeWireTapPath::othersPlayHere(const PipeWireNode& stream) const
{
    const PipeWireNode* sink = captureSink();
    if (!sink)
        return false;
    for (const auto& [id, link] : graph_.links())
        if (link.inputNode == sink->id() && link.outputNode != stream.id())
            return true;
    return false;
}

std::vector<std::pair<const PipeWireGraph::Port*, const PipeWireGraph::Port*>> PipeWireTapPath::handOverPorts(
    const PipeWireNode& stream) const
{
    const PipeWireNode* sink = captureSink();
    const PipeWireNode* output = outputSink();
    if (!sink || !output || !strip_ || !strip_->filter().lastCycle())
        return {};
    // It plays on the output and on no other sink; what else reads it (a recorder) reads on.
    auto sinks = linkedSinks(stream.id());
    if (sinks.size() != 1 || sinks.front() != output->id() || propertyIsTrue(stream.properties(), PW_KEY_NODE_DONT_RECONNECT))
        return {};
    // The strip is silent until the switch: only while it carries nothing else.
    if (othersPlayHere(stream))
        return {};
    // Channel by channel, as the session manager links it: with the capture sink in the
    // output's layout, the stream is mixed for it already. (While the capture sink has another
    // layout, the session manager moves it, mixing it anew.)
    if (layout_ != outputLayout())
        return {};
    std::vector<std::pair<const PipeWireGraph::Port*, const PipeWireGraph::Port*>> pairs;
    for (const auto* out : graph_.ports(stream.id(), true, false)) {
        const auto* in = playbackPort(graph_, sink->id(), out->channel);
        if (!in)
            return {};
        pairs.emplace_back(out, in);
    }
    return pairs;
}

void PipeWireTapPath::followSentElsewhere()
{
    // Another mixer sent a held stream to another output (it wrote the stream's target.object,
    // as pavucontrol does): that is the user's choice of output for it, which the session
    // manager keeps for the application. The path plays there from now on, and the stream goes
    // in again as a new one, its new target kept as its own, so that it plays there at its level
    // from the next moments on, and the session manager keeps that output for the application.
    auto* metadata = graph_.defaultMetadata();
    if (!metadata)
        return;
    for (auto serial : streamsIn(Stream::Phase::held)) {
        const PipeWireNode* stream = graph_.nodeWithSerial(serial);
        auto object = stream ? metadata->find(stream->id(), targetObjectKey) : std::nullopt;
        const PipeWireNode* chosen = object ? graph_.targetNode(object->value, false) : nullptr;
        // (The target it had when it was moved in shows until the server tells of the path's own.)
        if (!chosen || chosen->mediaClass() != sinkClass || isOwnName(chosen->name()) || chosen->name() == placeholderName
            || object == streams_.at(serial).saved.targetObject)
            continue;
        logger_.log("stream " + describe(*stream) + " was sent to \"" + chosen->name() + "\" in another mixer; "
            + config_.uid + " plays there from now on");
        sentTo_ = chosen->name();
        enter(serial, std::nullopt);
    }
    if (!sentTo_.empty() && graph_.nodeNamed(sentTo_, sinkClass))
        setOutput(sentTo_);
}

void PipeWireTapPath::keepLateTargets()
{
    // The session manager gives a new stream its application's saved target (target.node) when
    // it sees the stream, which can be after the move. That target is the stream's own: it
    // goes back with the stream, and is written again after the move, which the session manager
    // would otherwise keep as the application's.
    auto* metadata = graph_.defaultMetadata();
    if (!metadata)
        return;
    for (auto& [serial, stream] : streams_) {
        if (stream.phase != Stream::Phase::held)
            continue;
        auto current = metadata->find(stream.node, targetNodeKey);
        // (One that names no node is an old value that this path's own write is about to replace.)
        if (!current || pointsHere(current, true) || current == stream.saved.writtenNode
            || !pointsHere(metadata->find(stream.node, targetObjectKey), false) || targetName(current, true).empty())
            continue;
        stream.saved.targetNode = current;
        stream.saved.writtenNode = current;
        stream.nodeName = targetName(current, true);
        metadata->set(stream.node, markerKey, PipeWireMetadata::Value { "Spa:String:JSON", makeMarker(config_.uid, stream.saved) });
        writeHeard(*metadata, stream.node, targetNodeKey, current);
    }
}

void PipeWireTapPath::reconcileLinks()
{
    followOutputLayout();
    linkThrough(captureSink(), strip_, layout_, links_);
}

void PipeWireTapPath::linkThrough(const PipeWireNode* sink, const PipeWireIOFilter::Strip* strip, const ChannelLayout& layout,
    LinkMap& links)
{
    // Position to position: the capture sink has the output's layout.
    std::set<std::pair<uint32_t, uint32_t>> wanted;
    const PipeWireNode* output = outputSink();
    for (const auto& channel : layout) {
        if (sink)
            wantLink(wanted, monitorPort(graph_, sink->id(), channel), stripPort(strip, false, channel));
        if (output && !output->isInError())
            wantLink(wanted, stripPort(strip, true, channel), playbackPort(graph_, output->id(), channel));
    }
    for (auto it = links.begin(); it != links.end();)
        it = wanted.count(it->first) && !it->second->removed ? std::next(it) : links.erase(it);
    for (const auto& ports : wanted)
        if (!links.count(ports))
            links.emplace(ports, makeLink(graph_.ports().at(ports.first), graph_.ports().at(ports.second), true));
}

void PipeWireTapPath::followOutputLayout()
{
    std::erase_if(keptSinks_, [&](const KeptSink& kept) {
        return std::none_of(kept.streams.begin(), kept.streams.end(), [&](uint64_t serial) { return graph_.nodeWithSerial(serial); });
    });
    const ChannelLayout wanted = outputLayout();
    if (standby_ && (standby_->layout != wanted || standby_->outputUID != config_.outputUID))
        standby_.reset();
    if (!sink_ || wanted.empty() || wanted == layout_)
        return;
    if (!standby_ && !(standby_ = makeStandby(wanted)))
        return;
    const PipeWireNode* made = graph_.nodeNamed(standby_->name, sinkClass);
    linkThrough(made, standby_->strip, standby_->layout, standby_->links);
    // Once the session manager has taken it up (it configured its ports, so it links a stream
    // pointed there at once) and the new links run, so that a stream moved there is heard from
    // its first cycle in it.
    if (!made || graph_.ports(made->id(), false, false).size() != wanted.size()
        || standby_->links.size() != 2 * wanted.size() || !carries(standby_->links))
        return;
    switchToStandby();
}

std::unique_ptr<PipeWireTapPath::Standby> PipeWireTapPath::makeStandby(const ChannelLayout& layout)
{
    // Under a name of its own: the session manager finds a sink by name, and the capture sink
    // in use keeps its own until the streams left it.
    auto standby = std::make_unique<Standby>(filters_);
    standby->name = (isOwnName(firstUID_) ? firstUID_ : std::string(ownNamePrefix) + firstUID_) + "." + std::to_string(++remade_);
    standby->outputUID = config_.outputUID;
    standby->layout = layout;
    standby->sink = makeCaptureSink(standby->name, layout);
    if (!standby->sink) {
        logger_.error("could not create the capture sink " + standby->name);
        return nullptr;
    }
    standby->strip = filters_.acquire(config_.outputUID, config_.inputChannels, layout);
    if (standby->strip)
        standby->strip->setBlock(block_);
    return standby;
}

void PipeWireTapPath::switchToStandby()
{
    std::unique_ptr<Standby> standby = std::move(standby_);
    // The session manager ends a stream that refuses moves once the sink it linked it into
    // goes, also after that link was cut: the old sink stays, silent, until every such stream
    // that is linked into it or picked it ends. One the path carries in over its own links
    // (see carryRefusedIn()) is known linked at its home sink, and follows the path into the new
    // capture sink.
    std::set<uint64_t> refusing;
    if (const PipeWireNode* previous = captureSink()) {
        for (const auto& [id, node] : graph_.nodes()) {
            if (node->mediaClass() != outputStreamClass || !propertyIsTrue(node->properties(), PW_KEY_NODE_DONT_RECONNECT))
                continue;
            if (auto record = streams_.find(node->serial()); record != streams_.end() && record->second.phase == Stream::Phase::carriedIn)
                continue;
            const auto picked = pickedSinks(*node);
            if (graph_.isLinked(id, previous->id()) || std::find(picked.begin(), picked.end(), previous) != picked.end())
                refusing.insert(node->serial());
        }
    }
    logger_.log("made the capture sink " + config_.uid + " anew as " + standby->name + ", in the "
        + std::to_string(standby->layout.size()) + " channels of \"" + config_.outputUID + "\"");
    dropPendingHandOvers();
    // The streams are pointed at the new sink before the old one goes, so that the session
    // manager never finds them pointed at nothing (it would play them on the default output, at
    // full): it moves them, as it moves a stream between outputs.
    config_.uid = standby->name;
    repointMoved();
    if (!refusing.empty())
        keptSinks_.push_back({ std::move(sink_), std::move(refusing) });
    // The old sink goes first, its links into the strip with it, then the strip's links and the
    // strip (see removeFromServer()). A sink kept for such a stream is unlinked while it stays,
    // which costs the output one graph cycle.
    sink_ = std::move(standby->sink);
    links_ = std::move(standby->links);
    filters_.release(std::exchange(strip_, std::exchange(standby->strip, nullptr)));
    layout_ = standby->layout;
    firstCycleAwaited_.reset();
}

std::unique_ptr<PipeWireTapPath::OwnLink> PipeWireTapPath::makeLink(const PipeWireGraph::Port& out, const PipeWireGraph::Port& in,
    bool passive, bool lingers)
{
    return createLink(connection_, out, in, passive, lingers);
}

std::unique_ptr<PipeWireTapPath::OwnLink> PipeWireTapPath::createLink(PipeWireConnection& connection, const PipeWireGraph::Port& out,
    const PipeWireGraph::Port& in, bool passive, bool lingers)
{
    PropertiesHandle props(pw_properties_new(PW_KEY_OBJECT_LINGER, lingers ? "true" : "false", PW_KEY_LINK_PASSIVE,
        passive ? "true" : "false", nullptr));
    pw_properties_setf(props.get(), PW_KEY_LINK_OUTPUT_NODE, "%u", out.node);
    pw_properties_setf(props.get(), PW_KEY_LINK_OUTPUT_PORT, "%u", out.id);
    pw_properties_setf(props.get(), PW_KEY_LINK_INPUT_NODE, "%u", in.node);
    pw_properties_setf(props.get(), PW_KEY_LINK_INPUT_PORT, "%u", in.id);
    auto link = std::make_unique<OwnLink>();
    link->proxy.reset(static_cast<pw_proxy*>(pw_core_create_object(connection.core(), "link-factory",
        PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0)));
    if (!link->proxy) {
        link->failed = true;
        return link;
    }
    static const pw_proxy_events events = [] {
        pw_proxy_events e {};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.removed = &OwnLink::onRemoved;
        e.error = &OwnLink::onError;
        return e;
    }();
    pw_proxy_add_listener(link->proxy.get(), link->listener.get(), &events, link.get());
    link->listener.markAdded();
    static const pw_link_events linkEvents = [] {
        pw_link_events e {};
        e.version = PW_VERSION_LINK_EVENTS;
        e.info = &OwnLink::onInfo;
        return e;
    }();
    link->connection = &connection;
    pw_link_add_listener(reinterpret_cast<pw_link*>(link->proxy.get()), link->linkListener.get(), &linkEvents, link.get());
    link->linkListener.markAdded();
    return link;
}

void PipeWireTapPath::wantLink(std::set<std::pair<uint32_t, uint32_t>>& wanted, const PipeWireGraph::Port* from,
    const PipeWireGraph::Port* to)
{
    if (from && to)
        wanted.insert({ from->id, to->id });
}

void PipeWireTapPath::forgetGoneStreams()
{
    std::vector<uint64_t> gone;
    for (const auto& [serial, stream] : streams_)
        if (!graph_.nodeWithSerial(serial))
            gone.push_back(serial);
    for (auto serial : gone)
        enter(serial, std::nullopt);
}

std::size_t PipeWireTapPath::rememberedStreams() const
{
    return streams_.size();
}

bool PipeWireTapPath::isAlive() const
{
    const PipeWireNode* sink = captureSink();
    const PipeWireNode* output = outputSink();
    if (!sink || !output || output->isInError() || !strip_ || strip_->filter().failed()
        || strip_->filter().nodeID() == 0 || links_.size() < 2)
        return false;
    for (const auto& [ports, link] : links_) {
        if (link->failed || link->removed)
            return false;
        bool present = false;
        for (const auto& [id, existing] : graph_.links())
            present = present || (existing.outputPort == ports.first && existing.inputPort == ports.second);
        if (!present)
            return false;
    }
    // Both halves: monitor to filter and filter to output.
    bool fromSink = false;
    bool toOutput = false;
    for (const auto& [ports, link] : links_) {
        const auto& out = graph_.ports().find(ports.first);
        if (out == graph_.ports().end())
            return false;
        fromSink = fromSink || out->second.node == sink->id();
        toOutput = toOutput || out->second.node == strip_->filter().nodeID();
    }
    return fromSink && toOutput;
}

bool PipeWireTapPath::linksCarry() const
{
    return carries(links_);
}

bool PipeWireTapPath::carries(const LinkMap& links) const
{
    // Made is not enough: a stream moved in while the links still negotiate is left unlinked
    // until they are done, and the output it played on loses a cycle or more. A link into an
    // output that does not run may stay inactive until something plays there; nothing is
    // heard there to lose then.
    const PipeWireNode* output = outputSink();
    if (!output || !output->isRunning())
        return true;
    return std::all_of(links.begin(), links.end(), [](const auto& entry) { return entry.second->active; });
}

void PipeWireTapPath::moveIn(const PipeWireNode& stream)
{
    const bool refuses = propertyIsTrue(stream.properties(), PW_KEY_NODE_DONT_RECONNECT);
    enter(stream.serial(), refuses || !awayOutput(stream).empty() ? Stream::Phase::waiting : Stream::Phase::held);
}

std::string PipeWireTapPath::awayOutput(const PipeWireNode& stream) const
{
    // A capture sink kept (a stream of the application ended while it played there) is no
    // choice of the user's, and the session manager restores nothing of a gone one.
    std::string kept = config_.savedTargets ? config_.savedTargets->outputOf(SavedStreamTargets::keyOf(stream.properties())) : "";
    return isOwnName(kept) || graph_.nodeNamed(kept, sinkClass) ? std::string() : kept;
}

void PipeWireTapPath::enter(uint64_t serial, std::optional<Stream::Phase> phase, const std::string& home)
{
    using Phase = Stream::Phase;
    auto found = streams_.find(serial);
    std::optional<Phase> from;
    if (found != streams_.end())
        from = found->second.phase;
    // Another take-over still waits for its switch behind the silent strip.
    const auto othersTakingOver = [&] {
        return std::any_of(streams_.begin(), streams_.end(),
            [&](const auto& entry) { return entry.first != serial && entry.second.phase == Phase::takingOver; });
    };
    if (from == Phase::carriedOut && phase != Phase::carriedOut)
        closeGate(found->second);
    // Let go before its switch: the strip plays for the others.
    if (from == Phase::carriedIn && phase != Phase::carriedIn && found->second.quiet)
        hearQuiet(found->second, 0);
    if (!phase) {
        // Its end: the path's links of it go, and its claim.
        if (!from)
            return;
        // Gone before its links carried, or before its switch: the strip plays on for the others.
        const bool switching = from == Phase::held && found->second.switchAsked;
        if (((from == Phase::takingOver && !found->second.links.empty()) || switching) && strip_ && !othersTakingOver())
            strip_->silenceUntil(0);
        if (found->second.claimed())
            releaseClaim(serial);
        streams_.erase(found);
        return;
    }
    const PipeWireNode* node = graph_.nodeWithSerial(serial);
    auto* metadata = graph_.defaultMetadata();
    const PipeWireNode* sink = captureSink();
    if (!node)
        return;
    Stream& stream = streams_[serial];
    stream.node = node->id();
    stream.phase = *phase;
    if (stream.claimed() && claims_)
        (*claims_)[serial] = this;
    switch (*phase) {
    case Phase::waiting:
        if (propertyIsTrue(node->properties(), PW_KEY_NODE_DONT_RECONNECT))
            logger_.log("stream " + describe(*node) + " does not allow moves (node.dont-reconnect); it is not moved");
        else
            logger_.log("stream " + describe(*node) + " is not moved: the session manager keeps \""
                + (from != Phase::held ? awayOutput(*node) : stream.nodeName.empty() ? stream.objectName : stream.nodeName)
                + "\" for its application, which is away, and would forget it for any target written");
        break;
    case Phase::heldBack:
        if (from != Phase::heldBack)
            logger_.log("held stream " + describe(*node) + " back until the session manager has taken up " + config_.uid);
        cutLinksToOutputs(stream, *node);
        break;
    case Phase::movingIn:
        // The session manager moves it instead; the strip plays for the others.
        stream.links.clear();
        if (from == Phase::takingOver && strip_ && !othersTakingOver())
            strip_->silenceUntil(0);
        break;
    case Phase::takingOver:
        stream.since = std::chrono::steady_clock::now();
        if (strip_)
            strip_->silenceUntil(std::numeric_limits<std::int64_t>::max());
        for (const auto& [out, in] : handOverPorts(*node))
            stream.links.push_back(makeLink(*out, *in, false));
        break;
    case Phase::held: {
        if (!metadata)
            break;
        stream.saved.targetObject = metadata->find(stream.node, targetObjectKey);
        stream.saved.targetNode = metadata->find(stream.node, targetNodeKey);
        // A stream found pointing here already was moved by this path before (a restart).
        if (pointsHere(stream.saved.targetObject, false))
            stream.saved.targetObject.reset();
        if (pointsHere(stream.saved.targetNode, true))
            stream.saved.targetNode.reset();
        // Sent to an output by target.object (another mixer), it plays there whatever its
        // target.node says: that output is its own, which the session manager is to keep.
        if (stream.saved.targetObject && stream.saved.targetNode && !targetName(stream.saved.targetObject, false).empty()
            && targetName(stream.saved.targetNode, true) != targetName(stream.saved.targetObject, false))
            stream.saved.targetNode.reset();
        stream.saved.writtenNode = applicationTarget(stream.saved);
        stream.objectName = targetName(stream.saved.targetObject, false);
        stream.nodeName = targetName(stream.saved.targetNode, true);
        // A stream that played on before is moved by the session manager from the link it has
        // (see movingIn); one that only just started, or was held back, has no link of its own
        // yet: one the session manager made for it is to the default output, cut as soon as seen.
        stream.linksBefore = 0;
        if (from ? from != Phase::heldBack : !justStarted(*node))
            for (const auto& [id, link] : graph_.links())
                stream.linksBefore = std::max(stream.linksBefore, link.serial);
        metadata->set(stream.node, markerKey, PipeWireMetadata::Value { "Spa:String:JSON", makeMarker(config_.uid, stream.saved) });
        // The capture sink is taken up (see reconcile()): the session manager links the stream
        // there at once. (It finds only sinks it has taken up: pointed at one it has not, a stream
        // is linked to the default output after one more look, which the session manager does
        // at once.)
        metadata->set(stream.node, targetObjectKey,
            sink ? PipeWireMetadata::Value { "Spa:Id", std::to_string(sink->serial()) } : PipeWireMetadata::Value { "Spa:String", config_.uid });
        stream.pointedAt = std::chrono::steady_clock::now();
        // The session manager keeps the target written last as the application's own, for its
        // next streams, also after this program quits. The stream's own target goes in after ours
        // (target.object leads, so the stream stays here): the application keeps the output
        // chosen for it elsewhere, also when this stream ends while moved.
        if (stream.saved.writtenNode)
            writeHeard(*metadata, stream.node, targetNodeKey, stream.saved.writtenNode);
        // New: a link it has to an output is the session manager's, to the default, and goes now.
        if (stream.linksBefore == 0)
            cutLinksToOutputs(stream, *node);
        stream.ownTargetKept = configured(stream.saved.writtenNode);
        // The session manager may have given a stream that just appeared its application's target
        // before this program heard of the stream; the server did not tell it then. Asked again,
        // it does, and keepLateTargets() takes it.
        if (!stream.saved.targetNode)
            metadata->refresh();
        logger_.info("moved stream " + describe(*node) + " into " + config_.uid);
        if (from != Phase::takingOver || stream.links.empty()) {
            stream.links.clear();
            break;
        }
        // Taken over: only its link to the output it played on goes; another program's recorder
        // or meter of the stream keeps its own. The strip plays from the cycle after that link
        // is seen gone (see finishSwitches()).
        const PipeWireNode* output = outputSink();
        std::vector<uint32_t> toCut;
        for (const auto& [id, link] : graph_.links())
            if (link.outputNode == stream.node && output && link.inputNode == output->id())
                toCut.push_back(id);
        for (uint32_t id : toCut)
            cutForSwitch(stream, id);
        stream.takenOver = true;
        if (toCut.empty())
            strip_->silenceUntil(fromNextCycle(*strip_));
        logger_.info("linked stream " + describe(*node) + " into " + config_.uid + " itself");
        break;
    }
    case Phase::carriedIn:
        // Marked, so that a next run links it back home should this one end without doing so
        // (see giveBackLeftovers()).
        if (from != Phase::carriedIn) {
            stream.home = home;
            if (metadata && !home.empty()) {
                SavedTargets marked;
                marked.home = home;
                metadata->set(stream.node, markerKey, PipeWireMetadata::Value { "Spa:String:JSON", makeMarker(config_.uid, marked) });
            }
        }
        if (sink && fitsLayout(stream, *node, layout_) && linkOwn(stream, *node, *sink))
            logger_.log("linked stream " + describe(*node) + ", which does not allow moves, into " + config_.uid + " itself"
                + (stream.home.empty() ? std::string() : " (it played on \"" + stream.home + "\")"));
        break;
    case Phase::carriedOut: {
        // One that refuses moves goes through its gate (see Stream::gate), or, where no strip
        // can be had, straight to the output as the others.
        const PipeWireNode* output = outputSink();
        const bool refuses = propertyIsTrue(node->properties(), PW_KEY_NODE_DONT_RECONNECT);
        const bool gated = output && refuses && (stream.gate || stream.links.empty()) && takeGate(stream);
        if (output && (gated ? linkThroughGate(stream, *node, *output) : linkOwn(stream, *node, *output)))
            logger_.log("sent stream " + describe(*node) + " of another application out of " + config_.uid + " to \""
                + output->name() + "\"");
        break;
    }
    case Phase::turnedAway:
        // Linked here for no target of its own: the capture sink was the default output for a
        // moment, and the stream goes back with the default. Or it has a target this copy never
        // heard of (the server leaves out metadata events about objects this client did not know
        // yet): asked again, the metadata tells, and the stream is sent out then.
        stream.links.clear();
        if (metadata)
            metadata->refresh();
        logger_.log("cut the link of stream " + describe(*node) + " of another application into " + config_.uid);
        break;
    case Phase::givenBack:
        if (from == Phase::held) {
            // While an output it names is gone, any target written or cleared would make the
            // session manager forget the application's own: the stream stays pointed at the
            // capture sink that goes (a serial is never used again), and the session manager
            // sends it to the default. The marker goes either way: nothing of this program is
            // left to clean up after it.
            auto saved = currentTargets(stream);
            if (metadata) {
                if (saved)
                    giveBackTargets(*metadata, stream.node, *saved, pointsHere(metadata->find(stream.node, targetNodeKey), true) || isParked());
                metadata->set(stream.node, markerKey, std::nullopt);
            }
            stream.awaitsRelink = true;
        } else if (from == Phase::carriedIn || from == Phase::heldBack) {
            // The session manager takes it for linked at home still: linked there again by links
            // that stay after this program, until the stream or the sink goes. Its home gone, the
            // session manager ends it, as it would without this program. (Held back, it has no
            // home while its link there was not made or cut yet: it plays on where it is.)
            const PipeWireNode* homeSink = stream.home.empty() ? nullptr : graph_.nodeNamed(stream.home, sinkClass);
            stream.homeDue = true;
            // Mixed for the capture sink's layout, it goes home in its home's, as it played there.
            if (homeSink && stream.shape)
                stream.shape = channelsOf(graph_, homeSink->id(), false);
            linkHome(stream, *node);
            stream.awaitsRelink = homeSink != nullptr;
        } else if (from == Phase::takingOver) {
            // Not switched yet: it plays on where it played.
            stream.links.clear();
        }
        break;
    }
}

void PipeWireTapPath::cutLinksToOutputs(Stream& record, const PipeWireNode& stream)
{
    // The session manager's links of a new stream to outputs, made for no target of ours (it
    // linked the stream before this program saw it, or while the capture sink was not taken up):
    // cut as soon as they are seen, before they carry many cycles at full level, if any.
    for (const auto& [id, link] : graph_.links()) {
        const PipeWireNode* target = graph_.node(link.inputNode);
        if (link.outputNode != record.node || !target || target->mediaClass() != sinkClass || isOwnName(target->name())
            || target->name() == placeholderName || !mayCut(stream, id))
            continue;
        graph_.destroyObject(id);
        record.home = target->name();
        if (!record.cutElsewhere)
            logger_.log("cut the link of new stream " + describe(stream) + " to \"" + target->name()
                + "\", which the session manager made before it was pointed at " + config_.uid);
        record.cutElsewhere = true;
    }
}

bool PipeWireTapPath::cutNewFallbackLink(const PipeWireGraph::Link& link, const std::map<uint32_t, std::string>& clientApplications)
{
    const PipeWireNode* stream = graph_.node(link.outputNode);
    const PipeWireNode* target = graph_.node(link.inputNode);
    if (isParked() || !isCapturing() || !stream || !target || stream->mediaClass() != outputStreamClass
        || !justStarted(*stream) || propertyIsTrue(stream->properties(), PW_KEY_NODE_DONT_RECONNECT)
        || target->mediaClass() != sinkClass || isOwnName(target->name()) || target->name() == placeholderName)
        return false;
    auto application = clientApplications.find(stream->clientID());
    if (application == clientApplications.end() || !capturedApplications_.count(application->second))
        return false;
    if (claims_ && claims_->count(stream->serial()) && claims_->at(stream->serial()) != this)
        return false;
    // New to the path, held back, or moved in with no link of its own yet and still pointed here.
    auto known = streams_.find(stream->serial());
    if (known != streams_.end()) {
        auto& record = known->second;
        if (record.phase != Stream::Phase::heldBack
            && (record.phase != Stream::Phase::held || record.linksBefore != 0 || record.takenOver || !pointedHereOrNowhere(record)))
            return false;
        record.home = target->name();
    }
    // Until its info came it may refuse moves: the session manager ends such a stream whose link
    // goes before it is established, and takes no notice of one cut after. (Looked at again once
    // established; cut then, such a stream plays over the path's own links, see carryRefusedIn().)
    if (!stream->hasInfo() && !graph_.linkEstablished(link.id))
        return false;
    graph_.destroyObject(link.id);
    logger_.log("cut the link of new stream " + describe(*stream) + " to \"" + target->name() + "\" as it was made, before it played in "
        + config_.uid);
    return true;
}

void PipeWireTapPath::unlinkElsewhere()
{
    // The session manager sometimes keeps a stream's old link when it is moved in soon after it
    // was moved out: the application then plays at its full level beside the tap's. And it
    // links a stream pointed at a sink it does not know to the default output: with the outputs
    // back after an unplug, that is the one that came back, some milliseconds before it has
    // taken up the capture sink made anew. Nothing keeps it from doing so; cut as soon as it is
    // seen, the link plays the application at full for a few milliseconds at most.
    const PipeWireNode* sink = captureSink();
    for (auto& [serial, moved] : streams_) {
        // Not one the path linked itself: the session manager has no link of its here, and the
        // path's own follow the stream (see followGivenBack()).
        if (moved.phase != Stream::Phase::held || moved.takenOver)
            continue;
        const bool linkedHere = sink && graph_.isLinked(moved.node, sink->id());
        const PipeWireNode* stream = graph_.node(moved.node);
        const bool fallsBack = !linkedHere && stream && pointedHereOrNowhere(moved);
        if (!linkedHere && !fallsBack)
            continue;
        for (const auto& [id, link] : graph_.links()) {
            const PipeWireNode* target = graph_.node(link.inputNode);
            if (link.outputNode != moved.node || (sink && link.inputNode == sink->id()) || !isSink(graph_, link.inputNode)
                || target->name() == placeholderName || (fallsBack && link.serial <= moved.linksBefore))
                continue;
            if (stream && !mayCut(*stream, id))
                continue;
            graph_.destroyObject(id);
            if (!moved.cutElsewhere)
                logger_.log("cut the link of moved stream (serial " + std::to_string(serial) + ") to \"" + target->name()
                    + "\", which the session manager " + (linkedHere ? "left" : "made while " + config_.uid + " was not there"));
            moved.cutElsewhere = true;
        }
    }
}

bool PipeWireTapPath::pointedHereOrNowhere(const Stream& stream) const
{
    // A capture sink's serial is never used again: one of a capture sink gone names no node.
    const auto* metadata = graph_.defaultMetadata();
    auto object = metadata ? metadata->find(stream.node, targetObjectKey) : std::nullopt;
    if (object && (object->value == config_.uid || pointsHere(object, false) || !graph_.targetNode(object->value, false)))
        return true;
    // The metadata's copy shows a write of the path's own once the server sent it back, which
    // on a busy machine is some cycles later: until then what it shows is older than that write.
    return stream.pointedAt && std::chrono::steady_clock::now() - *stream.pointedAt < writeEchoPatience;
}

void PipeWireTapPath::restoreStreams()
{
    capturedApplications_.clear();
    // Given back just after the output ran a graph cycle, as they are taken over (see
    // earlyInCycle()). The wait is about a cycle, and the loop thread, which would hold up every
    // other event, does not wait.
    if (!streamsIn(Stream::Phase::held).empty() && strip_ && !connection_.inLoopThread()) {
        // Bounded: without a cycle for four cycles' time the output counts as stopped.
        for (int look = 0; look < 1000; ++look) {
            auto left = untilEarlyInCycle(PipeWireIOFilter::clockNanoseconds(), strip_->filter().lastCycle());
            if (!left)
                break;
            std::this_thread::sleep_for(std::chrono::nanoseconds(*left));
        }
    }
    // A take-over not yet switched stops here: the stream still plays where it played. The
    // path's own links of the others stay until the session manager linked them anew (see
    // followGivenBack()), as its own link into the capture sink would.
    for (auto& [serial, stream] : streams_)
        if (stream.claimed() && stream.phase != Stream::Phase::givenBack)
            enter(serial, Stream::Phase::givenBack);
    if (strip_)
        strip_->silenceUntil(0);
}

bool PipeWireTapPath::restoredStreamsRelinked() const
{
    const PipeWireNode* sink = captureSink();
    for (const auto& [serial, stream] : streams_) {
        const PipeWireNode* node = graph_.node(stream.node);
        if (stream.phase != Stream::Phase::givenBack || !stream.awaitsRelink || !node || node->serial() != serial)
            continue;
        bool elsewhere = false;
        for (uint32_t target : linkedSinks(stream.node))
            elsewhere = elsewhere || !sink || target != sink->id();
        if (!elsewhere)
            return false;
    }
    return true;
}

void PipeWireTapPath::sendOutForeignStreams(const std::map<uint32_t, std::string>& clientApplications,
    const StreamClaims& claims)
{
    auto* metadata = graph_.defaultMetadata();
    const PipeWireNode* sink = captureSink();
    if (!metadata || !sink)
        return;
    std::set<uint64_t> here;
    for (const auto& [id, node] : graph_.nodes()) {
        // (Until its info came it may refuse moves: its link here could not be cut yet anyway.)
        if (node->mediaClass() != outputStreamClass || !node->hasInfo())
            continue;
        if (auto claim = claims.find(node->serial()); claim != claims.end()) {
            // Its application has a path of its own now, which claimed it. Until that path's own
            // links of it run (it refuses moves), it plays on here rather than not at all.
            auto known = streams_.find(node->serial());
            if (claim->second != this && known != streams_.end() && known->second.phase == Stream::Phase::carriedOut
                && claim->second->isLinkingIn(node->serial()))
                here.insert(node->serial());
            continue;
        }
        // Only a stream known to be another application's: a new one of ours may get here
        // before its process is known.
        auto application = clientApplications.find(node->clientID());
        if (application == clientApplications.end() || capturedApplications_.count(application->second))
            continue;
        auto targetObject = metadata->find(id, targetObjectKey);
        auto targetNode = metadata->find(id, targetNodeKey);
        const bool linkedHere = graph_.isLinked(id, sink->id());
        // Its program's own choice (a device picked by name in its settings) counts while no
        // metadata target overrides it.
        const bool ownHere = !targetObject && !targetNode
            && (pointsHere(propertyTarget(*node, PW_KEY_TARGET_OBJECT), false)
                || pointsHere(propertyTarget(*node, PW_KEY_NODE_TARGET), true));
        const bool refusesMoves = propertyIsTrue(node->properties(), PW_KEY_NODE_DONT_RECONNECT);
        const bool pickedHere = pointsHere(targetObject, false) || (!targetObject && pointsHere(targetNode, true)) || ownHere;
        if (!pickedHere && !linkedHere)
            continue;
        auto known = streams_.find(node->serial());
        if (!pickedHere && !refusesMoves && !targetObject && !targetNode
            && (known == streams_.end() || known->second.phase != Stream::Phase::turnedAway))
            enter(node->serial(), Stream::Phase::turnedAway);
        if (pickedHere || refusesMoves) {
            // Picked as an output, by the user, its program or the session manager's memory
            // of either (or linked here for good: it refuses moves): it plays where this path
            // plays, at its own level, over links of the path's own. The session manager
            // sees nothing written, so it keeps for the application what it kept. One that
            // moves is linked out once its link here is gone: made at once, its own links and
            // that link could carry a cycle together (the server now and then acts on a cut a
            // cycle late), and it would be heard twice. (One that refuses moves waits behind its
            // gate.)
            here.insert(node->serial());
            // Just started and linked nowhere yet, it is about to be linked here by the session
            // manager: linked out now, it would be carried out and heard here at once until that
            // link is seen and cut. So it waits for that link, or for its first moments to pass.
            const bool linkDue = !refusesMoves && justStarted(*node) && linkedSinks(id).empty()
                && (known == streams_.end() || known->second.phase != Stream::Phase::carriedOut);
            if (linkDue) {
                lookAgainIn(justStartedFor);
                continue;
            }
            if (refusesMoves || !linkedHere)
                enter(node->serial(), Stream::Phase::carriedOut);
        }
        // Its link here goes at once, before it carries a cycle at this path's level. One that
        // refuses moves keeps it for a moment (see mayCut()), and goes just after the output ran
        // a cycle once its gate's links run: the gate plays from the next cycle on.
        // Its gate opens from the cycle after that link is seen gone (see finishSwitches()). A
        // turned-away stream is handed to the session manager once its link here is seen gone.
        auto record = streams_.find(node->serial());
        Stream* closed = record != streams_.end() && record->second.gate && !record->second.gateOpen ? &record->second : nullptr;
        if (closed && closed->switchAsked)
            continue;
        Stream* turnedAway = record != streams_.end() && record->second.phase == Stream::Phase::turnedAway ? &record->second : nullptr;
        const bool switchable = closed && carries(closed->gateLinks);
        bool kept = false;
        std::vector<uint32_t> toCut;
        for (const auto& [linkID, link] : graph_.links()) {
            if (link.outputNode != id || link.inputNode != sink->id())
                continue;
            if (!mayCut(*node, linkID) || (closed && (!switchable || !earlyInCycle()))) {
                kept = true;
                continue;
            }
            toCut.push_back(linkID);
        }
        // A gate's switch waits for all of them (one link a channel): one cut after it opened
        // would play its channel twice.
        if (closed && kept)
            toCut.clear();
        for (uint32_t linkID : toCut) {
            if (closed || turnedAway)
                cutForSwitch(closed ? *closed : *turnedAway, linkID);
            else
                graph_.destroyObject(linkID);
        }
        // Not linked here (yet): the session manager may still do so in its first moments. One
        // it linked to another sink plays there.
        if (!switchable || kept || !toCut.empty())
            continue;
        if (!justStarted(*node) && linkedSinks(id).empty())
            openGate(*closed);
        else if (justStarted(*node))
            lookAgainIn(justStartedFor);
    }
    // Carried out of a capture sink this path made anew since for another output shape: that
    // sink stays while it plays (see switchToStandby()), unlinked, and it is carried on from
    // there (its gate open: the sink plays nowhere).
    for (const auto& kept : keptSinks_)
        for (auto serial : kept.streams) {
            auto record = streams_.find(serial);
            if (claims.count(serial) || here.count(serial) || record == streams_.end()
                || record->second.phase != Stream::Phase::carriedOut || !graph_.nodeWithSerial(serial))
                continue;
            here.insert(serial);
            enter(serial, Stream::Phase::carriedOut);
            if (record->second.gate && !record->second.gateOpen)
                openGate(record->second);
        }
    // Sent elsewhere since (another mixer moved it on): the session manager links it there.
    for (auto serial : streamsIn(Stream::Phase::carriedOut))
        if (!here.count(serial))
            enter(serial, std::nullopt);
}

bool PipeWireTapPath::takeGate(Stream& record)
{
    // A strip of the output's layout; on another output, or the output in another layout, a
    // gate of the new one takes over, open if this one was.
    const ChannelLayout layout = outputLayout();
    if (record.gate && record.gate->layout() == layout && record.into == config_.outputUID)
        return true;
    const bool open = record.gateOpen;
    closeGate(record);
    if (layout.empty() || !(record.gate = filters_.acquire(config_.outputUID, 2, layout)))
        return false;
    record.gate->silenceUntil(open ? 0 : std::numeric_limits<std::int64_t>::max());
    record.gate->setBlock(&gateBlock_);
    record.gateOpen = open;
    return true;
}

bool PipeWireTapPath::linkThroughGate(Stream& record, const PipeWireNode& stream, const PipeWireNode& output)
{
    // Port by port as it would be linked to the output itself (see outputPorts()), with the
    // gate's port of the output's channel between.
    std::set<std::pair<uint32_t, uint32_t>> wanted;
    for (const auto& [out, in] : outputPorts(graph_, stream, output)) {
        wantLink(wanted, out, stripPort(record.gate, false, in->channel));
        wantLink(wanted, stripPort(record.gate, true, in->channel), in);
    }
    auto& links = record.gateLinks;
    for (auto it = links.begin(); it != links.end();)
        it = wanted.count(it->first) && !it->second->removed && !it->second->failed ? std::next(it) : links.erase(it);
    for (const auto& ports : wanted)
        if (!links.count(ports))
            links.emplace(ports, makeLink(graph_.ports().at(ports.first), graph_.ports().at(ports.second), false));
    record.links.clear();
    const bool made = record.into != output.name() && !links.empty();
    if (!links.empty())
        record.into = output.name();
    return made;
}

void PipeWireTapPath::openGate(Stream& record)
{
    record.gate->silenceUntil(fromNextCycle(*record.gate));
    record.gateOpen = true;
}

void PipeWireTapPath::closeGate(Stream& record)
{
    record.gateLinks.clear();
    filters_.release(std::exchange(record.gate, nullptr));
    record.gateOpen = false;
    record.into.clear();
}

bool PipeWireTapPath::linkOwn(Stream& record, const PipeWireNode& stream, const PipeWireNode& into)
{
    const bool broken = std::any_of(record.links.begin(), record.links.end(),
        [](const auto& link) { return link->failed || link->removed; });
    if (record.into == into.name() && !record.links.empty() && !broken)
        return false;
    record.links.clear();
    for (const auto& [out, in] : outputPorts(graph_, stream, into))
        record.links.push_back(makeLink(*out, *in, false));
    record.into = record.links.empty() ? std::string() : into.name(); // none while its ports are not known
    return !record.links.empty();
}

void PipeWireTapPath::carryRefusedIn()
{
    const PipeWireNode* sink = captureSink();
    if (!sink)
        return;
    // The session manager destroys a stream that refuses moves once the sink it linked it to
    // goes. So such a stream is never pointed here (see reconcile()): it plays into the capture
    // sink over links of the path's own, while the session manager knows it linked where it
    // would play without this program, and goes back there when the path lets go of it.
    for (uint64_t serial : streamsIn(Stream::Phase::waiting)) {
        const PipeWireNode* stream = graph_.nodeWithSerial(serial);
        if (!stream)
            continue;
        // Picked by name into another application's capture sink, it plays there, or on that
        // path's output over that path's links while its application had no level: those go
        // once this path plays it. Otherwise a link to a real output is the session manager's.
        const PipeWireNode* picked = nullptr;
        for (const PipeWireNode* node : pickedSinks(*stream))
            if (!picked && node != sink && node->mediaClass() == sinkClass && isOwnName(node->name()))
                picked = node;
        bool linked = false;
        bool linkedHere = false;
        const auto elsewhere = refusedLinksElsewhere(*stream, picked, linked, linkedHere);
        // Linked here by the session manager (picked here by name): it plays here, and ends with
        // the capture sink as with any sink it is in.
        if (linkedHere)
            continue;
        // For its first moments the session manager may not have linked it yet. A link of the
        // path's own that the session manager then makes too fails it, and a stream that refuses
        // moves is destroyed for that; linked elsewhere as well, it would be heard twice. So
        // nothing is done until its links show where it went, or it has waited that long.
        if (!linked && justStarted(*stream)) {
            lookAgainIn(justStartedFor);
            continue;
        }
        // Heard twice it would be louder than at either level: its own links go in once the
        // session manager's elsewhere may be cut (it is heard where it is until then).
        if (!std::all_of(elsewhere.begin(), elsewhere.end(), [&](const auto& into) { return mayCut(*stream, into.first); }))
            continue;
        auto home = std::find_if(elsewhere.begin(), elsewhere.end(), [](const auto& into) { return !isOwnName(into.second->name()); });
        // Its ports in another layout than the capture sink's (stereo into a one-channel output,
        // 5.1 into stereo), joined channel by channel it would be summed or lose speakers: its
        // own adapter mixes it for the capture sink's layout instead, as the server mixes a
        // stream for the sink it links it to. The adapter takes a new layout only while the
        // stream runs nowhere, so its links elsewhere go first (a gap of some cycles, never
        // heard twice). One that something else reads too (a recorder) is joined by names. So is
        // one into channels without names (AUX0...): the session manager links a stream there
        // port by port, unmixed.
        const auto links = std::count_if(graph_.links().begin(), graph_.links().end(),
            [&](const auto& entry) { return entry.second.outputNode == stream->id(); });
        const bool unnamed = std::any_of(layout_.begin(), layout_.end(), [](const auto& channel) { return channel.starts_with("AUX"); });
        const bool reshape = !unnamed && channelsOf(graph_, stream->id(), true) != layout_ && std::size_t(links) == elsewhere.size();
        if (reshape) {
            for (const auto& [id, target] : elsewhere)
                graph_.destroyObject(id);
            streams_.at(serial).shape = layout_;
        }
        // With nothing else playing here, the strip is silent until those links go, just after
        // the output ran a cycle, as a take-over's: its own links and those would otherwise play
        // it twice for the cycles in between.
        const bool quiet = !reshape && !elsewhere.empty() && strip_ && strip_->filter().lastCycle() && !othersPlayHere(*stream);
        if (quiet)
            strip_->silenceUntil(std::numeric_limits<std::int64_t>::max());
        enter(serial, Stream::Phase::carriedIn,
            picked ? picked->name() : home != elsewhere.end() ? home->second->name() : config_.outputUID);
        if (auto record = streams_.find(serial); record != streams_.end())
            record->second.quiet = quiet;
    }
    for (uint64_t serial : streamsIn(Stream::Phase::carriedIn)) {
        const PipeWireNode* stream = graph_.nodeWithSerial(serial);
        if (!stream)
            continue;
        // Linked anew where its links broke; the session manager's links elsewhere are cut once
        // it plays here: until then it is heard where it is rather than not at all.
        enter(serial, Stream::Phase::carriedIn);
        auto& record = streams_.at(serial);
        // Another stream came in meanwhile: the strip plays for it.
        if (record.quiet && othersPlayHere(*stream))
            hearQuiet(record, 0);
        // Its links elsewhere were asked cut: the strip plays once they are seen gone.
        if (record.switchAsked || !ownLinksRun(record))
            continue;
        bool linked = false;
        bool linkedHere = false;
        const PipeWireNode* home = graph_.nodeNamed(record.home, sinkClass);
        const bool pickedOther = home && isOwnName(home->name());
        const auto elsewhere = refusedLinksElsewhere(*stream, pickedOther ? home : nullptr, linked, linkedHere);
        if (!std::all_of(elsewhere.begin(), elsewhere.end(), [&](const auto& into) { return mayCut(*stream, into.first); })
            || (record.quiet && !earlyInCycle()))
            continue;
        // Quiet, the strip plays from the cycle after they are seen gone (see finishSwitches()).
        for (const auto& [id, target] : elsewhere) {
            if (record.quiet)
                cutForSwitch(record, id);
            else
                graph_.destroyObject(id);
        }
        if (record.quiet && !record.switchAsked)
            hearQuiet(record, fromNextCycle(*strip_));
    }
}

void PipeWireTapPath::cutForSwitch(Stream& record, uint32_t link)
{
    auto found = graph_.links().find(link);
    if (found == graph_.links().end())
        return;
    record.cut.insert(found->second.serial);
    record.switchAsked = std::chrono::steady_clock::now();
    graph_.destroyObject(link);
}

void PipeWireTapPath::finishSwitches()
{
    using Phase = Stream::Phase;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [serial, record] : streams_) {
        if (!record.switchAsked)
            continue;
        const bool gone = std::none_of(graph_.links().begin(), graph_.links().end(),
            [&](const auto& entry) { return record.cut.count(entry.second.serial); });
        const auto waited = now - *record.switchAsked;
        if (!gone && waited < switchPatience) {
            lookAgainIn(switchPatience - waited);
            continue;
        }
        if (!gone)
            logger_.error("the links of stream (serial " + std::to_string(serial) + ") asked cut still show after "
                + std::to_string(switchPatience.count()) + " ms; it is switched all the same");
        record.switchAsked.reset();
        // Seen gone after the server ran a cycle without them, the switch costs that cycle;
        // never one heard twice.
        if (record.phase == Phase::held && strip_)
            strip_->silenceUntil(fromNextCycle(*strip_));
        else if (record.phase == Phase::carriedIn && record.quiet)
            hearQuiet(record, strip_ ? fromNextCycle(*strip_) : 0);
        else if (record.phase == Phase::carriedOut && record.gate && !record.gateOpen)
            openGate(record);
        if (record.phase != Phase::held)
            record.cut.clear();
        const PipeWireNode* node = graph_.node(record.node);
        auto* metadata = graph_.defaultMetadata();
        const PipeWireNode* sink = captureSink();
        if (record.phase != Phase::turnedAway || !node || !linkedSinks(node->id()).empty() || !metadata || !sink)
            continue;
        // The session manager links it anew only when it looks at its streams again (the
        // default output or a target changes, a node comes or goes), and not at all when it was
        // still waiting for its link here to start. A target written and taken back on the
        // capture sink, which is no stream, makes it look, and it keeps nothing of it.
        metadata->set(sink->id(), targetObjectKey, PipeWireMetadata::Value { "Spa:Id", "-1" });
        metadata->set(sink->id(), targetObjectKey, std::nullopt);
        logger_.log("asked the session manager to link stream " + describe(*node) + " of another application anew");
    }
}

std::vector<const PipeWireNode*> PipeWireTapPath::pickedSinks(const PipeWireNode& stream) const
{
    const auto* metadata = graph_.defaultMetadata();
    std::vector<const PipeWireNode*> picked;
    auto add = [&](const std::optional<PipeWireMetadata::Value>& target, bool byNodeID) {
        if (const PipeWireNode* node = target ? graph_.targetNode(target->value, byNodeID) : nullptr)
            picked.push_back(node);
    };
    add(metadata ? metadata->find(stream.id(), targetObjectKey) : std::nullopt, false);
    add(propertyTarget(stream, PW_KEY_TARGET_OBJECT), false);
    add(propertyTarget(stream, PW_KEY_NODE_TARGET), true);
    return picked;
}

std::vector<std::pair<uint32_t, const PipeWireNode*>> PipeWireTapPath::refusedLinksElsewhere(const PipeWireNode& stream,
    const PipeWireNode* picked, bool& linked, bool& linkedHere) const
{
    // The session manager's links that go once the path's own run: into another capture sink,
    // or to the real output it would play on without this program (its home). Picked into
    // another capture sink, its links to real outputs are that path's, which go by themselves.
    const PipeWireNode* sink = captureSink();
    auto record = streams_.find(stream.serial());
    const bool carriedIn = record != streams_.end() && record->second.phase == Stream::Phase::carriedIn;
    std::vector<std::pair<uint32_t, const PipeWireNode*>> elsewhere;
    linked = linkedHere = false;
    for (const auto& [id, link] : graph_.links()) {
        const PipeWireNode* target = graph_.node(link.inputNode);
        if (link.outputNode != stream.id() || !target)
            continue;
        // Through another path's gate (see Stream::gate), it plays on that path's output.
        if (target->mediaClass() != sinkClass) {
            linked = linked || isOwnName(target->name());
            continue;
        }
        if (carriedIn && target == sink)
            continue; // the path's own
        linked = true;
        if (target == sink)
            linkedHere = true;
        else if (target->name() != placeholderName && (isOwnName(target->name()) || !picked))
            elsewhere.emplace_back(id, target);
    }
    return elsewhere;
}

bool PipeWireTapPath::fitsLayout(Stream& record, const PipeWireNode& stream, const ChannelLayout& layout)
{
    if (!record.shape)
        return true;
    record.shape = layout;
    if (channelsOf(graph_, stream.id(), true) == layout)
        return true;
    record.links.clear();
    record.into.clear();
    if (stream.isRunning() || !graph_.linkedTargets(stream.id()).empty())
        return false;
    // Asked once per layout, and again should the adapter have refused (it ran still).
    const auto now = std::chrono::steady_clock::now();
    if (record.askedShape == layout && now - record.askedAt < justStartedFor)
        return false;
    if (!stream.setOutputChannels(layout, graph_.sampleRate())) {
        logger_.error("could not give stream " + describe(stream) + " other channels; it is linked by their names");
        record.shape.reset();
        return true;
    }
    record.askedShape = layout;
    record.askedAt = now;
    lookAgainIn(justStartedFor);
    logger_.log("asked stream " + describe(stream) + ", which does not allow moves, to mix itself for "
        + std::to_string(layout.size()) + " channels");
    return false;
}

void PipeWireTapPath::linkHome(Stream& record, const PipeWireNode& stream)
{
    const PipeWireNode* homeSink = record.home.empty() ? nullptr : graph_.nodeNamed(record.home, sinkClass);
    // Its home gone, the session manager ends it, as it would without this program.
    if (homeSink) {
        const auto shape = record.shape;
        if (shape && !fitsLayout(record, stream, *shape))
            return;
        if (!graph_.isLinked(stream.id(), homeSink->id())) {
            linkLingering(connection_, graph_, stream, *homeSink, sentHome_);
            const bool refuses = propertyIsTrue(stream.properties(), PW_KEY_NODE_DONT_RECONNECT);
            logger_.log("sent stream " + describe(stream) + (refuses ? ", which does not allow moves," : "") + " back to \""
                + homeSink->name() + "\"");
        }
    }
    if (auto* metadata = graph_.defaultMetadata())
        metadata->set(record.node, markerKey, std::nullopt);
    record.links.clear();
    record.homeDue = false;
}

void PipeWireTapPath::sendRefusedHome()
{
    for (auto serial : streamsIn(Stream::Phase::carriedIn))
        enter(serial, Stream::Phase::givenBack);
}

void PipeWireTapPath::hearQuiet(Stream& record, std::int64_t from)
{
    record.quiet = false;
    if (strip_)
        strip_->silenceUntil(from);
}

bool PipeWireTapPath::ownLinksRun(const Stream& record) const
{
    // (The path's own links on to the output run too: a path made just now may not play yet.)
    const auto& links = record.links;
    return !links.empty() && std::all_of(links.begin(), links.end(), [](const auto& link) { return link->active; }) && isAlive()
        && linksCarry();
}

bool PipeWireTapPath::holdsRefusingPlayers() const
{
    const PipeWireNode* sink = captureSink();
    return sink && std::any_of(graph_.links().begin(), graph_.links().end(), [&](const auto& entry) {
        const PipeWireNode* stream = graph_.node(entry.second.outputNode);
        return entry.second.inputNode == sink->id() && stream && propertyIsTrue(stream->properties(), PW_KEY_NODE_DONT_RECONNECT);
    });
}

bool PipeWireTapPath::isLinkingIn(uint64_t serial) const
{
    auto found = streams_.find(serial);
    if (found == streams_.end())
        return false;
    // Claimed, not linked in yet (this path may not have its capture sink yet): unless the
    // session manager linked it here, it plays nowhere else.
    if (found->second.phase == Stream::Phase::waiting) {
        const PipeWireNode* sink = captureSink();
        return !sink || !graph_.isLinked(found->second.node, sink->id());
    }
    if (found->second.phase != Stream::Phase::carriedIn)
        return false;
    return !ownLinksRun(found->second) || found->second.quiet;
}

bool PipeWireTapPath::mayCut(const PipeWireNode& stream, uint32_t link)
{
    const bool refuses = propertyIsTrue(stream.properties(), PW_KEY_NODE_DONT_RECONNECT);
    if (!refuses && stream.hasInfo())
        return true;
    if (!refuses) {
        // Before its info came it may refuse moves; that matters for the session manager's links
        // into a capture sink (where it was picked). A link it made to an output while the
        // capture sink was not there goes at once: it plays the stream at full.
        const auto found = graph_.links().find(link);
        const PipeWireNode* target = found != graph_.links().end() ? graph_.node(found->second.inputNode) : nullptr;
        if (!target || !isOwnName(target->name()))
            return true;
    }
    // The session manager hears that its link is done when this program does, and takes it for
    // done some moments later: cut in between, it is a failure all the same.
    auto established = graph_.linkEstablished(link);
    if (!established)
        return false;
    const auto settled = *established + linkSettlesIn;
    const auto now = std::chrono::steady_clock::now();
    if (now >= settled)
        return true;
    lookAgainIn(settled - now);
    return false;
}

std::vector<std::pair<const PipeWireGraph::Port*, const PipeWireGraph::Port*>> PipeWireTapPath::outputPorts(
    const PipeWireGraph& graph, const PipeWireNode& stream, const PipeWireNode& output)
{
    std::vector<std::pair<const PipeWireGraph::Port*, const PipeWireGraph::Port*>> pairs;
    const auto* mono = playbackPort(graph, output.id(), "MONO");
    for (const auto* out : graph.ports(stream.id(), true, false)) {
        if (const auto* in = playbackPort(graph, output.id(), out->channel.c_str()))
            pairs.emplace_back(out, in);
        else if (out->channel == "MONO")
            for (const char* channel : stereo) {
                if (const auto* in = playbackPort(graph, output.id(), channel))
                    pairs.emplace_back(out, in);
            }
        else if (mono)
            pairs.emplace_back(out, mono);
    }
    // Into channels without names (AUX0...), port by port, as the session manager links a stream there.
    if (pairs.empty()) {
        const auto outs = graph.ports(stream.id(), true, false);
        const auto ins = graph.ports(output.id(), false, false);
        for (std::size_t i = 0; i < std::min(outs.size(), ins.size()); ++i)
            pairs.emplace_back(outs[i], ins[i]);
    }
    return pairs;
}

void PipeWireTapPath::repointMoved()
{
    auto* metadata = graph_.defaultMetadata();
    if (!metadata)
        return;
    for (auto serial : streamsIn(Stream::Phase::held)) {
        auto& moved = streams_.at(serial);
        if (!graph_.node(moved.node))
            continue;
        // Its own output is away (a profile switch of it, or unplugged with the others): any
        // target written now would make the session manager forget it. It stays pointed at the
        // capture sink that went, which the session manager plays on the default output, and is
        // carried in from there by the path's own links.
        if (!currentTargets(moved)) {
            enter(serial, Stream::Phase::waiting);
            continue;
        }
        metadata->set(moved.node, targetObjectKey, PipeWireMetadata::Value { "Spa:String", config_.uid });
        moved.pointedAt = std::chrono::steady_clock::now();
        moved.saved.writtenNode.reset(); // written by keepOwnTargets() once its node is there
        moved.ownTargetKept = false;
        logger_.info("pointed stream (serial " + std::to_string(serial) + ") at " + config_.uid + " again");
    }
    keepOwnTargets();
}

void PipeWireTapPath::keepOwnTargets()
{
    // Written after the path's own target, the stream's own is what the session manager keeps
    // for the application. Its node may come back after the path did (outputs plugged in one by
    // one): it is written then, under the node's new ID. The session manager keeps a target by
    // the name of the node it finds under that ID, and none when it does not know the node yet,
    // which a node that just came back may be: written again once the session manager has
    // configured the node, the last write, which is the one kept, names it.
    auto* metadata = graph_.defaultMetadata();
    if (!metadata)
        return;
    for (auto& [serial, moved] : streams_) {
        if (moved.phase != Stream::Phase::held)
            continue;
        auto saved = currentTargets(moved);
        const PipeWireNode* stream = graph_.node(moved.node);
        if (!saved || !stream)
            continue;
        auto written = applicationTarget(*saved);
        if (!written) {
            // None of its own: the session manager would keep this capture sink as the
            // application's output, for good if the stream ends while it is here, and point the
            // application's next streams here by it (one that refuses moves would then end with
            // the capture sink). "No target" is written after ours once the session manager has
            // had its moment to restore one as the stream appeared (it does before it links the
            // stream; keepLateTargets() takes that as its own instead): it then keeps none for
            // the application, as before.
            if (justStarted(*stream) && graph_.linkedTargets(stream->id()).empty()) {
                lookAgainIn(justStartedFor);
                continue;
            }
            written = noTarget;
        }
        if (written != moved.saved.writtenNode) {
            moved.saved = *saved;
            moved.saved.writtenNode = written;
            metadata->set(moved.node, markerKey, PipeWireMetadata::Value { "Spa:String:JSON", makeMarker(config_.uid, moved.saved) });
            writeHeard(*metadata, moved.node, targetNodeKey, written);
            moved.ownTargetKept = *written == noTarget || configured(written);
        } else if (!moved.ownTargetKept && configured(written)) {
            writeHeard(*metadata, moved.node, targetNodeKey, written);
            moved.ownTargetKept = true;
        }
    }
}

bool PipeWireTapPath::configured(const std::optional<PipeWireMetadata::Value>& targetNode) const
{
    return configured(targetNode ? graph_.targetNode(targetNode->value, true) : nullptr);
}

bool PipeWireTapPath::configured(const PipeWireNode* sink) const
{
    // An adapter sink (every sink the session manager takes up) gets its ports only when the
    // session manager configured it, while it takes it up.
    return sink && !graph_.ports(sink->id(), false, false).empty();
}

std::optional<PipeWireTapPath::SavedTargets> PipeWireTapPath::currentTargets(const Stream& moved) const
{
    SavedTargets saved = moved.saved;
    auto current = [&](std::optional<PipeWireMetadata::Value>& target, const std::string& name, bool byNodeID) {
        if (name.empty())
            return true;
        const PipeWireNode* node = graph_.nodeNamed(name, sinkClass);
        if (!node)
            return false;
        target = PipeWireMetadata::Value { "Spa:Id", byNodeID ? std::to_string(node->id()) : std::to_string(node->serial()) };
        return true;
    };
    if (!current(saved.targetObject, moved.objectName, false) || !current(saved.targetNode, moved.nodeName, true))
        return std::nullopt;
    return saved;
}

std::string PipeWireTapPath::targetName(const std::optional<PipeWireMetadata::Value>& target, bool byNodeID) const
{
    const PipeWireNode* node = target ? graph_.targetNode(target->value, byNodeID) : nullptr;
    return node && node->mediaClass() == sinkClass ? node->name() : std::string();
}

std::optional<PipeWireMetadata::Value> PipeWireTapPath::propertyTarget(const PipeWireNode& stream, const char* key)
{
    std::string value = stream.property(key);
    if (value.empty())
        return std::nullopt;
    return PipeWireMetadata::Value { "", value };
}

bool PipeWireTapPath::isSink(const PipeWireGraph& graph, uint32_t node)
{
    const PipeWireNode* found = graph.node(node);
    return found && found->mediaClass() == sinkClass;
}

std::vector<uint32_t> PipeWireTapPath::linkedSinks(uint32_t node) const
{
    return linkedSinks(graph_, node);
}

std::vector<uint32_t> PipeWireTapPath::linkedSinks(const PipeWireGraph& graph, uint32_t node)
{
    auto targets = graph.linkedTargets(node);
    std::erase_if(targets, [&](uint32_t target) { return !isSink(graph, target); });
    return targets;
}

std::optional<PipeWireMetadata::Value> PipeWireTapPath::applicationTarget(const SavedTargets& saved) const
{
    if (saved.targetNode)
        return saved.targetNode;
    if (!saved.targetObject)
        // None known: the session manager may be about to restore one, which must not be
        // overwritten. It keeps this path's name then, which leads nowhere once the path is gone.
        return std::nullopt;
    const PipeWireNode* target = graph_.targetNode(saved.targetObject->value, false);
    if (!target)
        return std::nullopt;
    return PipeWireMetadata::Value { "Spa:Id", std::to_string(target->id()) };
}

// The server tells nobody of a value written again unchanged: cleared first, it is heard.
void PipeWireTapPath::writeHeard(PipeWireMetadata& metadata, uint32_t node, const char* key,
    const std::optional<PipeWireMetadata::Value>& value)
{
    metadata.set(node, key, std::nullopt);
    if (value)
        metadata.set(node, key, value);
}

void PipeWireTapPath::giveBackTargets(PipeWireMetadata& metadata, uint32_t node, const SavedTargets& saved, bool staleNode)
{
    auto current = metadata.find(node, targetNodeKey);
    bool ours = staleNode || (saved.writtenNode && current && current->value == saved.writtenNode->value);
    auto targetNode = ours ? saved.targetNode : current;
    // The session manager keeps the last target written as the application's: the one that
    // leads goes last.
    if (saved.targetObject) {
        metadata.set(node, targetNodeKey, targetNode);
        metadata.set(node, targetObjectKey, saved.targetObject);
    } else if (!targetNode) {
        // Neither: "no target" written beside the move goes first, so that the stream is moved
        // once, when target.object goes.
        metadata.set(node, targetNodeKey, std::nullopt);
        metadata.set(node, targetObjectKey, std::nullopt);
    } else {
        metadata.set(node, targetObjectKey, std::nullopt);
        writeHeard(metadata, node, targetNodeKey, targetNode);
    }
}

void PipeWireTapPath::linkLingering(PipeWireConnection& connection, const PipeWireGraph& graph, const PipeWireNode& stream,
    const PipeWireNode& sink, std::vector<std::unique_ptr<OwnLink>>& links)
{
    for (const auto& [out, in] : outputPorts(graph, stream, sink))
        links.push_back(createLink(connection, *out, *in, false, true));
}

void PipeWireTapPath::giveBackLeftovers(PipeWireConnection& connection, PipeWireGraph& graph, const Logger& logger)
{
    auto* metadata = graph.defaultMetadata();
    if (!metadata)
        return;
    // A target that names no node any more (the ended run's capture sink) gets the value it
    // had before; one that names a live node was set since, by someone else, and stays.
    auto pointsNowhere = [&](const std::optional<PipeWireMetadata::Value>& target, bool byNodeID) {
        return target && !graph.targetNode(target->value, byNodeID);
    };
    auto properties = metadata->properties(); // a copy: the loop writes
    for (const auto& [key, value] : properties) {
        if (key.second != markerKey)
            continue;
        uint32_t stream = key.first;
        auto marker = parseMarker(value.value);
        if (marker && graph.nodeNamed(marker->first, sinkClass))
            continue; // its path still lives, in another instance of the program
        const PipeWireNode* node = graph.node(stream);
        const std::string name = node ? "\"" + node->name() + "\"" : std::to_string(stream);
        if (marker && !marker->second.home.empty()) {
            // Carried in while it refuses moves: the run's links of it went with the run, and the
            // session manager, which takes it for linked at home still, links it nowhere. Linked
            // back there, unless it was linked somewhere since (or home is gone: then the session
            // manager ends it, as it would without this program).
            metadata->set(stream, markerKey, std::nullopt);
            const PipeWireNode* home = graph.nodeNamed(marker->second.home, sinkClass);
            if (node && home && linkedSinks(graph, stream).empty()) {
                std::vector<std::unique_ptr<OwnLink>> links; // they outlive their proxies
                linkLingering(connection, graph, *node, *home, links);
                logger.log("linked stream " + name + ", which does not allow moves and an earlier run left linked nowhere, back to \""
                    + home->name() + "\"");
            }
            continue;
        }
        // A stream moved on since (by the user) keeps its new target.
        if (marker && pointsNowhere(metadata->find(stream, targetObjectKey), false))
            giveBackTargets(*metadata, stream, marker->second, pointsNowhere(metadata->find(stream, targetNodeKey), true));
        metadata->set(stream, markerKey, std::nullopt);
        logger.log("restored the targets of stream " + name + ", which an earlier run left moved");
    }
}

bool PipeWireTapPath::pointsHere(const std::optional<PipeWireMetadata::Value>& target, bool byNodeID) const
{
    const PipeWireNode* sink = captureSink();
    if (!target || !sink)
        return false;
    if (target->value == config_.uid)
        return true;
    return target->value == std::to_string(byNodeID ? uint64_t(sink->id()) : sink->serial());
}

std::optional<std::pair<std::string, PipeWireTapPath::SavedTargets>> PipeWireTapPath::parseMarker(const std::string& marker)
{
    auto json = nlohmann::json::parse(marker, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto device = json.find("device");
    if (device == json.end() || !device->is_string())
        return std::nullopt;
    SavedTargets saved;
    if (auto found = json.find(targetObjectKey); found != json.end())
        saved.targetObject = targetFromJSON(*found);
    if (auto found = json.find(targetNodeKey); found != json.end())
        saved.targetNode = targetFromJSON(*found);
    if (auto found = json.find("written"); found != json.end())
        saved.writtenNode = targetFromJSON(*found);
    if (auto found = json.find("home"); found != json.end() && found->is_string())
        saved.home = found->get<std::string>();
    return std::make_pair(device->get<std::string>(), saved);
}

std::string PipeWireTapPath::makeMarker(const std::string& deviceUID, const SavedTargets& saved)
{
    nlohmann::json json {
        { "device", deviceUID },
        { targetObjectKey, targetJSON(saved.targetObject) },
        { targetNodeKey, targetJSON(saved.targetNode) },
        { "written", targetJSON(saved.writtenNode) },
    };
    if (!saved.home.empty())
        json["home"] = saved.home;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tw
