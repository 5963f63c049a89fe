#include "Platform/linux/PipeWireTapPathInternal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace tw {

// The streams' targets in the metadata: the marker, the saved targets written back at
// give-back, the stream's own target kept after ours, and the clean-up after a crashed run.

using namespace tapPath;

namespace {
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
}

void PipeWireTapPath::followGivenBack()
{
    // Linked into another sink by the session manager: given back, or sent elsewhere by the
    // user in another mixer (its links here would play it twice). The links cut at the
    // take-over may still show for a moment; a recorder or meter of the stream is no output.
    const PipeWireNode* sink = captureSink();
    for (auto& [serial, stream] : streams_)
        if (const PipeWireNode* node = graph_.nodeWithSerial(serial); node && stream.phase == Stream::Phase::givenBack && stream.givingBack.homeDue)
            linkHome(stream, *node);
    // A link sent home outlives this program; its proxy is needed only until the server made it.
    for (auto& [serial, stream] : streams_)
        std::erase_if(stream.givingBack.homeLinks, [](const auto& link) { return link->active || link->failed || link->removed; });
    for (auto& [serial, stream] : streams_) {
        const bool follows = stream.phase == Stream::Phase::givenBack || stream.phase == Stream::Phase::takenOver;
        if (!follows || stream.links.empty() || !graph_.node(stream.node))
            continue;
        for (const auto& [id, link] : graph_.links()) {
            if (link.outputNode != stream.node || stream.switching.cut.count(link.serial) || (sink && link.inputNode == sink->id())
                || !isSink(graph_, link.inputNode))
                continue;
            stream.links.clear();
            break;
        }
    }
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
    for (auto serial : streamsIn(Stream::heldPhases)) {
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
        if (!stream.isHeld())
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

void PipeWireTapPath::restoreStreams()
{
    capturedApplications_.clear();
    // Given back just after the output ran a graph cycle, as they are taken over (see
    // earlyInCycle()). The wait is about a cycle, and the loop thread, which would hold up every
    // other event, does not wait.
    if (!streamsIn(Stream::heldPhases).empty() && strip_ && !connection_.inLoopThread()) {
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
    holdStripSilent(nullptr, false);
}

bool PipeWireTapPath::restoredStreamsRelinked() const
{
    const PipeWireNode* sink = captureSink();
    for (const auto& [serial, stream] : streams_) {
        const PipeWireNode* node = graph_.node(stream.node);
        if (stream.phase != Stream::Phase::givenBack || !stream.givingBack.awaitsRelink || !node || node->serial() != serial)
            continue;
        bool elsewhere = false;
        for (uint32_t target : linkedSinks(stream.node))
            elsewhere = elsewhere || !sink || target != sink->id();
        if (!elsewhere)
            return false;
    }
    return true;
}

bool PipeWireTapPath::waitUntilGivenBack(PipeWireConnection& connection,
    const std::function<std::vector<const PipeWireTapPath*>()>& givingBack, Duration timeout)
{
    return connection.waitUntil(
        [&] {
            const auto paths = givingBack();
            return std::all_of(paths.begin(), paths.end(), [](const PipeWireTapPath* path) { return path->restoredStreamsRelinked(); });
        },
        timeout);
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
            linkLingering(connection_, graph_, stream, *homeSink, record.givingBack.homeLinks);
            const bool refuses = propertyIsTrue(stream.properties(), PW_KEY_NODE_DONT_RECONNECT);
            logger_.log("sent stream " + describe(stream) + (refuses ? ", which does not allow moves," : "") + " back to \""
                + homeSink->name() + "\"");
        }
    }
    if (auto* metadata = graph_.defaultMetadata())
        metadata->set(record.node, markerKey, std::nullopt);
    record.links.clear();
    record.givingBack.homeDue = false;
}

void PipeWireTapPath::sendRefusedHome()
{
    for (auto serial : streamsIn(Stream::carriedInPhases))
        enter(serial, Stream::Phase::givenBack);
}

void PipeWireTapPath::repointMoved()
{
    auto* metadata = graph_.defaultMetadata();
    if (!metadata)
        return;
    for (auto serial : streamsIn(Stream::heldPhases)) {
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
        if (!moved.isHeld())
            continue;
        auto saved = currentTargets(moved);
        const PipeWireNode* stream = graph_.node(moved.node);
        if (!saved || !stream)
            continue;
        auto written = applicationTarget(*saved);
        if (!written) {
            // None of its own: "no target" is written after ours, so that the session manager
            // keeps none for the application, as before, whatever ends first (were it to keep
            // this capture sink, it would point the application's next streams here by it, and
            // one that refuses moves would end with the capture sink). It is written once the
            // session manager has had its moment to restore one as the stream appeared (it does
            // before it links the stream; keepLateTargets() takes that as its own instead). A
            // target it restored before this program heard of the stream shows only once the
            // metadata's refresh is answered (see enter()): written over before, the
            // application's output would be lost, which a slow machine, on which the session
            // manager links the stream first, would otherwise do.
            if (metadata->refreshing())
                continue;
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
