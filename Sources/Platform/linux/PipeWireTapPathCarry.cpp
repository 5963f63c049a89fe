#include "Platform/linux/PipeWireTapPathInternal.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tw {

// Streams carried over links of the path's own: one of its applications' that refuses moves
// carried in, another application's carried out through its gate, and the switches between.

using namespace tapPath;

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
        enter(serial, quiet ? Stream::Phase::carriedInQuiet : Stream::Phase::carriedIn,
            picked ? picked->name() : home != elsewhere.end() ? home->second->name() : config_.outputUID);
    }
    for (uint64_t serial : streamsIn(Stream::carriedInPhases)) {
        const PipeWireNode* stream = graph_.nodeWithSerial(serial);
        if (!stream)
            continue;
        // Linked anew where its links broke; the session manager's links elsewhere are cut once
        // it plays here: until then it is heard where it is rather than not at all.
        auto& record = streams_.at(serial);
        enter(serial, record.phase);
        // Another stream came in meanwhile: the strip plays for it.
        if (record.phase == Stream::Phase::carriedInQuiet && othersPlayHere(*stream))
            hearQuiet(serial, 0);
        const bool quiet = record.phase == Stream::Phase::carriedInQuiet;
        // Its links elsewhere were asked cut: the strip plays once they are seen gone.
        if (record.switching.asked || !ownLinksRun(record))
            continue;
        bool linked = false;
        bool linkedHere = false;
        const PipeWireNode* home = graph_.nodeNamed(record.home, sinkClass);
        const bool pickedOther = home && isOwnName(home->name());
        const auto elsewhere = refusedLinksElsewhere(*stream, pickedOther ? home : nullptr, linked, linkedHere);
        if (!std::all_of(elsewhere.begin(), elsewhere.end(), [&](const auto& into) { return mayCut(*stream, into.first); })
            || (quiet && !earlyInCycle()))
            continue;
        // Quiet, the strip plays from the cycle after they are seen gone (see finishSwitches()).
        for (const auto& [id, target] : elsewhere) {
            if (quiet)
                cutForSwitch(record, id);
            else
                graph_.destroyObject(id);
        }
        if (quiet && !record.switching.asked)
            hearQuiet(serial, fromNextCycle(*strip_));
    }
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
        Stream* closed = record != streams_.end() && record->second.gate.strip && !record->second.gate.open ? &record->second : nullptr;
        if (closed && closed->switching.asked)
            continue;
        Stream* turnedAway = record != streams_.end() && record->second.phase == Stream::Phase::turnedAway ? &record->second : nullptr;
        const bool switchable = closed && carries(closed->gate.links);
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
            if (record->second.gate.strip && !record->second.gate.open)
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
    if (record.gate.strip && record.gate.strip->layout() == layout && record.into == config_.outputUID)
        return true;
    const bool open = record.gate.open;
    closeGate(record);
    if (layout.empty() || !(record.gate.strip = filters_.acquire(config_.outputUID, 2, layout)))
        return false;
    record.gate.strip->silenceUntil(open ? 0 : std::numeric_limits<std::int64_t>::max());
    record.gate.strip->setBlock(&gateBlock_);
    record.gate.open = open;
    return true;
}

bool PipeWireTapPath::linkThroughGate(Stream& record, const PipeWireNode& stream, const PipeWireNode& output)
{
    // Port by port as it would be linked to the output itself (see outputPorts()), with the
    // gate's port of the output's channel between.
    std::set<std::pair<uint32_t, uint32_t>> wanted;
    for (const auto& [out, in] : outputPorts(graph_, stream, output)) {
        wantLink(wanted, out, stripPort(record.gate.strip, false, in->channel));
        wantLink(wanted, stripPort(record.gate.strip, true, in->channel), in);
    }
    auto& links = record.gate.links;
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
    record.gate.strip->silenceUntil(fromNextCycle(*record.gate.strip));
    record.gate.open = true;
}

void PipeWireTapPath::closeGate(Stream& record)
{
    record.gate.links.clear();
    filters_.release(std::exchange(record.gate.strip, nullptr));
    record.gate.open = false;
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

void PipeWireTapPath::cutForSwitch(Stream& record, uint32_t link)
{
    auto found = graph_.links().find(link);
    if (found == graph_.links().end())
        return;
    record.switching.cut.insert(found->second.serial);
    record.switching.asked = std::chrono::steady_clock::now();
    graph_.destroyObject(link);
}

void PipeWireTapPath::finishSwitches()
{
    using Phase = Stream::Phase;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [serial, record] : streams_) {
        if (!record.switching.asked)
            continue;
        const bool gone = std::none_of(graph_.links().begin(), graph_.links().end(),
            [&](const auto& entry) { return record.switching.cut.count(entry.second.serial); });
        const auto waited = now - *record.switching.asked;
        if (!gone && waited < switchPatience) {
            lookAgainIn(switchPatience - waited);
            continue;
        }
        if (!gone)
            logger_.error("the links of stream (serial " + std::to_string(serial) + ") asked cut still show after "
                + std::to_string(switchPatience.count()) + " ms; it is switched all the same");
        record.switching.asked.reset();
        // Seen gone after the server ran a cycle without them, the switch costs that cycle;
        // never one heard twice.
        if (record.isHeld() && strip_)
            holdStripSilent(&record, false, fromNextCycle(*strip_));
        else if (record.phase == Phase::carriedInQuiet)
            hearQuiet(serial, strip_ ? fromNextCycle(*strip_) : 0);
        else if (record.phase == Phase::carriedOut && record.gate.strip && !record.gate.open)
            openGate(record);
        if (!record.isHeld())
            record.switching.cut.clear();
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

void PipeWireTapPath::hearQuiet(uint64_t serial, std::int64_t from)
{
    holdStripSilent(&streams_.at(serial), false, from);
    enter(serial, Stream::Phase::carriedIn);
}

bool PipeWireTapPath::ownLinksRun(const Stream& record) const
{
    // (The path's own links on to the output run too: a path made just now may not play yet.)
    const auto& links = record.links;
    return !links.empty() && std::all_of(links.begin(), links.end(), [](const auto& link) { return link->active; }) && isAlive()
        && linksCarry();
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
    const bool carriedIn = record != streams_.end() && record->second.isCarriedIn();
    std::vector<std::pair<uint32_t, const PipeWireNode*>> elsewhere;
    linked = linkedHere = false;
    for (const auto& [id, link] : graph_.links()) {
        const PipeWireNode* target = graph_.node(link.inputNode);
        if (link.outputNode != stream.id() || !target)
            continue;
        // Through another path's gate (see Stream::Gate), it plays on that path's output.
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
    if (!found->second.isCarriedIn())
        return false;
    return !ownLinksRun(found->second) || found->second.phase == Stream::Phase::carriedInQuiet;
}

} // namespace tw
