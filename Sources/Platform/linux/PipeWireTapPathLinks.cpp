#include "Platform/linux/PipeWireTapPathInternal.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tw {

// The path's own objects on the server: its capture sinks, made anew for another output
// layout, and its links through the strip to the output.

using namespace tapPath;

namespace {
    const char* const stereo[2] = { "FL", "FR" };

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
            if (auto record = streams_.find(node->serial()); record != streams_.end() && record->second.isCarriedIn())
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

} // namespace tw
