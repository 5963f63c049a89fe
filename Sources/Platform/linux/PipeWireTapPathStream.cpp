#include "Platform/linux/PipeWireTapPathInternal.h"

#include "Platform/linux/SavedStreamTargets.h"

#include <algorithm>
#include <limits>

namespace tw {

// The record the path keeps of each stream, and its one transition (enter()).

using namespace tapPath;

std::vector<uint64_t> PipeWireTapPath::streamsIn(std::initializer_list<Stream::Phase> phases) const
{
    std::vector<uint64_t> serials;
    for (const auto& [serial, stream] : streams_)
        if (Stream::among(stream.phase, phases))
            serials.push_back(serial);
    return serials;
}

const char* PipeWireTapPath::Stream::nameOf(Phase phase)
{
    switch (phase) {
    case Phase::waiting:
        return "waiting";
    case Phase::heldBack:
        return "heldBack";
    case Phase::movingIn:
        return "movingIn";
    case Phase::takingOver:
        return "takingOver";
    case Phase::held:
        return "held";
    case Phase::takenOver:
        return "takenOver";
    case Phase::carriedIn:
        return "carriedIn";
    case Phase::carriedInQuiet:
        return "carriedInQuiet";
    case Phase::carriedOut:
        return "carriedOut";
    case Phase::turnedAway:
        return "turnedAway";
    case Phase::givenBack:
        return "givenBack";
    }
    return "?";
}

void PipeWireTapPath::holdStripSilent(const Stream* holder, bool hold, std::int64_t playFrom)
{
    if (!holder)
        stripSilencedBy_.clear();
    else if (hold)
        stripSilencedBy_.insert(holder);
    else
        stripSilencedBy_.erase(holder);
    if (!strip_ || (!hold && !stripSilencedBy_.empty()))
        return;
    strip_->silenceUntil(hold ? std::numeric_limits<std::int64_t>::max() : playFrom);
}

void PipeWireTapPath::enter(uint64_t serial, std::optional<Stream::Phase> phase, const std::string& home)
{
    using Phase = Stream::Phase;
    auto found = streams_.find(serial);
    std::optional<Phase> from;
    if (found != streams_.end())
        from = found->second.phase;
    // Only a change the table allows (see Stream::moves): any other is a fault of the path's,
    // and the record stays as it is.
    if (!Stream::mayFollow(from, phase)) {
        logger_.error("stream (serial " + std::to_string(serial) + ") may not go from " + (from ? Stream::nameOf(*from) : "nothing")
            + " to " + Stream::nameOf(*phase) + "; it stays as it is");
        return;
    }
    if (from == Phase::carriedOut && phase != Phase::carriedOut)
        closeGate(found->second);
    // Let go before its switch: the strip plays for the others at once. (Carried in on, it
    // plays from when hearQuiet() says.)
    if (from == Phase::carriedInQuiet && phase != Phase::carriedInQuiet && phase != Phase::carriedIn)
        holdStripSilent(&found->second, false);
    if (!phase) {
        // Its end: the path's links of it go, and its claim.
        if (!from)
            return;
        // Gone while it held the strip silent (before its links carried, or before its switch):
        // the strip plays on for the others.
        if (stripSilencedBy_.count(&found->second))
            holdStripSilent(&found->second, false);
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
                + (!Stream::among(from, Stream::heldPhases) ? awayOutput(*node) : stream.nodeName.empty() ? stream.objectName : stream.nodeName)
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
        if (from == Phase::takingOver)
            holdStripSilent(&stream, false);
        break;
    case Phase::takingOver:
        stream.since = std::chrono::steady_clock::now();
        holdStripSilent(&stream, true);
        for (const auto& [out, in] : handOverPorts(*node))
            stream.links.push_back(makeLink(*out, *in, false));
        break;
    case Phase::held:
    case Phase::takenOver: {
        // Taken over, its own links went with the path's objects (see removeFromServer()): it is
        // held by the metadata written when it was taken over.
        if (from == Phase::takenOver) {
            stream.links.clear();
            break;
        }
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
        // at once.) By name, which the session manager links by as it does by serial, but saves
        // as no output (it looks a target.object up by serial only): by serial it would keep the
        // capture sink as the output of the stream's key (its application, or a media role
        // other applications share) until the stream's own target is written after, and restore
        // it on a stream of that key that starts meanwhile; one that refuses moves would end
        // with the capture sink.
        metadata->set(stream.node, targetObjectKey, PipeWireMetadata::Value { "Spa:String", config_.uid });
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
        if (*phase == Phase::held) {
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
        if (toCut.empty())
            holdStripSilent(&stream, false, fromNextCycle(*strip_));
        logger_.info("linked stream " + describe(*node) + " into " + config_.uid + " itself");
        break;
    }
    case Phase::carriedIn:
    case Phase::carriedInQuiet:
        // Its quiet over (see hearQuiet()), it goes on over the links it has.
        if (from == Phase::carriedInQuiet && *phase == Phase::carriedIn)
            break;
        // Marked, so that a next run links it back home should this one end without doing so
        // (see giveBackLeftovers()).
        if (!Stream::among(from, Stream::carriedInPhases)) {
            // Quiet: the strip is silent from before its own links are made.
            if (*phase == Phase::carriedInQuiet)
                holdStripSilent(&stream, true);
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
        // One that refuses moves goes through its gate (see Stream::Gate), or, where no strip
        // can be had, straight to the output as the others.
        const PipeWireNode* output = outputSink();
        const bool refuses = propertyIsTrue(node->properties(), PW_KEY_NODE_DONT_RECONNECT);
        const bool gated = output && refuses && (stream.gate.strip || stream.links.empty()) && takeGate(stream);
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
        if (Stream::among(from, Stream::heldPhases)) {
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
            stream.givingBack.awaitsRelink = true;
        } else if (Stream::among(from, Stream::carriedInPhases) || from == Phase::heldBack) {
            // The session manager takes it for linked at home still: linked there again by links
            // that stay after this program, until the stream or the sink goes. Its home gone, the
            // session manager ends it, as it would without this program. (Held back, it has no
            // home while its link there was not made or cut yet: it plays on where it is.)
            const PipeWireNode* homeSink = stream.home.empty() ? nullptr : graph_.nodeNamed(stream.home, sinkClass);
            stream.givingBack.homeDue = true;
            // Mixed for the capture sink's layout, it goes home in its home's, as it played there.
            if (homeSink && stream.shape)
                stream.shape = channelsOf(graph_, homeSink->id(), false);
            linkHome(stream, *node);
            stream.givingBack.awaitsRelink = homeSink != nullptr;
        } else if (from == Phase::takingOver) {
            // Not switched yet: it plays on where it played.
            stream.links.clear();
        }
        break;
    }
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

} // namespace tw
