#include "Platform/linux/PipeWireTapPath.h"

#include "Platform/linux/PipeWireTapPathInternal.h"

#include <spa/utils/result.h>

#include <algorithm>

namespace tw {

// The path's state (parked or live), its presence, its timers and the pass that brings it in
// line with the graph (reconcile()).

using namespace tapPath;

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
    for (auto serial : streamsIn(Stream::Phase::takenOver))
        enter(serial, Stream::Phase::held);
    for (auto& [serial, stream] : streams_) {
        stream.links.clear();
        stream.switching = {};
    }
    // The strip goes, and nothing holds it silent.
    stripSilencedBy_.clear();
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
        stream.givingBack.awaitsRelink = false;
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

} // namespace tw
