#include "Platform/linux/PipeWireTapPathInternal.h"

#include <algorithm>

namespace tw {

// Moving its applications' streams in: the take-over of a stream that plays already, and the
// cuts of the session manager's links of a stream pointed here (or held back) to outputs.

using namespace tapPath;

void PipeWireTapPath::dropPendingHandOvers()
{
    for (auto serial : streamsIn(Stream::Phase::takingOver))
        enter(serial, Stream::Phase::movingIn);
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
        enter(serial, record.links.empty() ? Stream::Phase::held : Stream::Phase::takenOver);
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
            && (record.phase != Stream::Phase::held || record.linksBefore != 0 || !pointedHereOrNowhere(record)))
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
        if (moved.phase != Stream::Phase::held)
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

} // namespace tw
