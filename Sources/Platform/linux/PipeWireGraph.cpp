/*
 * Mirrors the server's object graph in maps keyed by global ID, filled from the registry's global
 * and global_remove events that the constructor subscribes to. onGlobal sorts each announced
 * global by its interface type. Nodes, clients, audio devices and the first "default" and
 * "settings" metadata get bound wrapper objects, while ports and links are kept as plain records
 * read from their announced properties. linkEstablished() binds a link lazily through a LinkWatch,
 * whose info events record when the link reached paused or active. Each change ends in notify(),
 * which runs `changed`; linkAdded_ runs for new links, for an output stream's links once its info
 * came, and for watched links once established.
 */
#include "Platform/linux/PipeWireGraph.h"

#include <pipewire/extensions/metadata.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tw {

namespace {
    // A missing key gives 0, and so does text without leading digits, because strtoul then returns
    // 0.
    uint32_t idIn(const spa_dict* props, const char* key)
    {
        const char* text = spa_dict_lookup(props, key);
        return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0;
    }

    // A missing key gives an empty string, so comparisons against expected values simply fail.
    std::string textIn(const spa_dict* props, const char* key)
    {
        const char* text = spa_dict_lookup(props, key);
        return text ? text : "";
    }

    bool isBoundNodeClass(const std::string& mediaClass)
    {
        return mediaClass == sinkClass || mediaClass == outputStreamClass || mediaClass == inputStreamClass;
    }

    // Reads subject 0 of the settings metadata and accepts only 1 to 768000: "44100" gives 44100,
    // while "0", "-1", "1000000", a missing key or missing metadata give 0, which sends
    // sampleRate() on to its next source.
    uint32_t positiveRate(const PipeWireMetadata* settings, const char* key)
    {
        if (!settings)
            return 0;
        auto value = settings->find(0, key);
        if (!value)
            return 0;
        long rate = std::strtol(value->value.c_str(), nullptr, 10);
        return rate > 0 && rate <= 768000 ? uint32_t(rate) : 0;
    }
}

// The proxy is declared before the listener because members are destroyed in reverse order, so the
// listener is removed before its proxy goes.
struct PipeWireGraph::LinkWatch {
    ProxyHandle proxy;
    SpaHook listener; // after the proxy: removed first
    PipeWireGraph* graph = nullptr;
    uint32_t id = 0;
    std::optional<std::chrono::steady_clock::time_point> established;

    static void onInfo(void* data, const pw_link_info* info)
    {
        auto* self = static_cast<LinkWatch*>(data);
        // Null info counts as not established; only a change of that state below touches the
        // stored time, so later info in the same state keeps the first timestamp.
        const bool established = info && (info->state == PW_LINK_STATE_PAUSED || info->state == PW_LINK_STATE_ACTIVE);
        if (established != self->established.has_value()) {
            self->established = established ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
            // linkAdded_ runs only on the transition to established and only while the link is
            // still in links_.
            if (auto link = self->graph->links_.find(self->id); established && link != self->graph->links_.end() && self->graph->linkAdded_)
                self->graph->linkAdded_(link->second);
            self->graph->notify();
        }
    }
};

PipeWireGraph::PipeWireGraph(PipeWireConnection& connection, std::function<void()> changed)
    : connection_(connection)
    , changed_(std::move(changed))
{
    // If the registry cannot be had, the graph stays empty, and destroyObject() and
    // linkEstablished() do nothing because they check registry_.
    registry_.reset(reinterpret_cast<pw_proxy*>(pw_core_get_registry(connection.core(), PW_VERSION_REGISTRY, 0)));
    if (!registry_)
        return;
    // Built once and shared by every graph; each graph tells its own events apart through the
    // `this` passed as data.
    static const pw_registry_events events = [] {
        pw_registry_events e {};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &PipeWireGraph::onGlobal;
        e.global_remove = &PipeWireGraph::onGlobalRemove;
        return e;
    }();
    pw_proxy_add_object_listener(registry_.get(), registryListener_.get(), &events, this);
    registryListener_.markAdded();
}

PipeWireGraph::~PipeWireGraph()
{
    // Removed first so no registry event reaches a graph that is half destroyed.
    registryListener_.remove();
    // Bound proxies go before the registry they came from.
    defaultMetadata_.reset();
    settingsMetadata_.reset();
    linkWatches_.clear();
    nodes_.clear();
    clients_.clear();
    devices_.clear();
}

void PipeWireGraph::notify()
{
    if (changed_)
        changed_();
}

void PipeWireGraph::onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* self = static_cast<PipeWireGraph*>(data);
    // Globals without a type or properties are ignored entirely, without a sync or notify.
    if (!props || !type)
        return;
    // The server sends metadata events about an object only to clients that have sent something
    // since it appeared; without this sync, changes of a new stream's target would be missed.
    pw_core_sync(self->connection_.core(), PW_ID_CORE, 0);
    auto* registry = reinterpret_cast<pw_registry*>(self->registry_.get());
    auto changed = [self] { self->notify(); };
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        std::string mediaClass = textIn(props, PW_KEY_MEDIA_CLASS);
        bool bind = isBoundNodeClass(mediaClass);
        // An output stream's links are looked at again once its info came (whether it refuses
        // moves, see setLinkAdded()).
        std::function<void()> nodeChanged = changed;
        if (mediaClass == outputStreamClass)
            nodeChanged = [self, id, looked = false]() mutable {
                const PipeWireNode* node = self->node(id);
                if (!looked && node && node->hasInfo() && self->linkAdded_) {
                    looked = true;
                    for (const auto& [linkID, link] : self->links_)
                        if (link.outputNode == id)
                            self->linkAdded_(link);
                }
                self->notify();
            };
        auto node = std::make_unique<PipeWireNode>(registry, id, props, bind, mediaClass == sinkClass, nodeChanged);
        // Only nodes announced after settle() get an appearance time, so streamInfoAwaitedSince()
        // never waits on the initial ones.
        if (self->settled_)
            node->setAppeared(std::chrono::steady_clock::now());
        self->nodes_[id] = std::move(node);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        Port port;
        port.id = id;
        port.node = idIn(props, PW_KEY_NODE_ID);
        // Any direction other than "out" counts as input, and a port is a monitor only when the
        // property is exactly "true".
        port.output = textIn(props, PW_KEY_PORT_DIRECTION) == "out";
        port.monitor = textIn(props, PW_KEY_PORT_MONITOR) == "true";
        port.channel = textIn(props, PW_KEY_AUDIO_CHANNEL);
        port.name = textIn(props, PW_KEY_PORT_NAME);
        port.index = idIn(props, PW_KEY_PORT_ID);
        self->ports_[id] = port;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        Link link;
        link.id = id;
        link.serial = std::strtoull(textIn(props, PW_KEY_OBJECT_SERIAL).c_str(), nullptr, 10);
        link.outputNode = idIn(props, PW_KEY_LINK_OUTPUT_NODE);
        link.outputPort = idIn(props, PW_KEY_LINK_OUTPUT_PORT);
        link.inputNode = idIn(props, PW_KEY_LINK_INPUT_NODE);
        link.inputPort = idIn(props, PW_KEY_LINK_INPUT_PORT);
        // Stored before linkAdded_ runs, so the callback can already find this link in links().
        self->links_[id] = link;
        if (self->linkAdded_)
            self->linkAdded_(link);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        self->clients_[id] = std::make_unique<PipeWireClient>(registry, id, props, changed);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
        // Devices of any other media class are not tracked.
        if (textIn(props, PW_KEY_MEDIA_CLASS) == "Audio/Device")
            self->devices_[id] = std::make_unique<PipeWireDevice>(registry, id, props, changed);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        std::string name = textIn(props, PW_KEY_METADATA_NAME);
        // Only the first metadata of each name is kept; another one with the same name is ignored
        // while the first exists.
        if (name == "default" && !self->defaultMetadata_)
            self->defaultMetadata_ = std::make_unique<PipeWireMetadata>(registry, id, changed);
        else if (name == "settings" && !self->settingsMetadata_)
            self->settingsMetadata_ = std::make_unique<PipeWireMetadata>(registry, id, changed);
    }
    self->notify();
}

void PipeWireGraph::onGlobalRemove(void* data, uint32_t id)
{
    auto* self = static_cast<PipeWireGraph*>(data);
    // Global IDs are unique among live objects of every type, so the ID is erased from each map;
    // erasing an absent key does nothing. Erasing a LinkWatch removes its listener and its proxy.
    self->nodes_.erase(id);
    self->ports_.erase(id);
    self->links_.erase(id);
    self->linkWatches_.erase(id);
    self->clients_.erase(id);
    self->devices_.erase(id);
    if (self->defaultMetadata_ && self->defaultMetadata_->id() == id)
        self->defaultMetadata_.reset();
    if (self->settingsMetadata_ && self->settingsMetadata_->id() == id)
        self->settingsMetadata_.reset();
    // The server clears what the metadata held about an object that goes, but does not always
    // tell this client; kept, it would be taken for the entries of the next object under this ID.
    for (auto* metadata : { self->defaultMetadata_.get(), self->settingsMetadata_.get() })
        if (metadata)
            metadata->forget(id);
    self->notify();
}

const PipeWireNode* PipeWireGraph::node(uint32_t id) const
{
    auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : found->second.get();
}

PipeWireNode* PipeWireGraph::node(uint32_t id)
{
    auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : found->second.get();
}

std::optional<std::chrono::steady_clock::time_point> PipeWireGraph::streamInfoAwaitedSince() const
{
    std::optional<std::chrono::steady_clock::time_point> since;
    for (const auto& [id, node] : nodes_)
        if (node->appeared() && !node->hasInfo() && node->mediaClass() == outputStreamClass)
            since = since ? std::min(*since, *node->appeared()) : *node->appeared();
    return since;
}

const PipeWireNode* PipeWireGraph::nodeWithSerial(uint64_t serial) const
{
    // A linear scan in ID order, returning the first match.
    for (const auto& [id, node] : nodes_)
        if (node->serial() == serial)
            return node.get();
    return nullptr;
}

const PipeWireNode* PipeWireGraph::targetNode(const std::string& value, bool byNodeID) const
{
    // The value is tried as a number first, by node ID or by serial, and then as a node name; the
    // first node in ID order whose name equals it wins.
    uint64_t number = std::strtoull(value.c_str(), nullptr, 10);
    if (const PipeWireNode* found = byNodeID ? node(uint32_t(number)) : nodeWithSerial(number))
        return found;
    for (const auto& [id, candidate] : nodes_)
        if (candidate->name() == value)
            return candidate.get();
    return nullptr;
}

const PipeWireNode* PipeWireGraph::nodeNamed(const std::string& name, const std::string& mediaClass) const
{
    for (const auto& [id, node] : nodes_)
        if (node->name() == name && node->mediaClass() == mediaClass)
            return node.get();
    return nullptr;
}

const PipeWireClient* PipeWireGraph::client(uint32_t id) const
{
    auto found = clients_.find(id);
    return found == clients_.end() ? nullptr : found->second.get();
}

PipeWireDevice* PipeWireGraph::device(uint32_t id)
{
    auto found = devices_.find(id);
    return found == devices_.end() ? nullptr : found->second.get();
}

const PipeWireDevice* PipeWireGraph::device(uint32_t id) const
{
    auto found = devices_.find(id);
    return found == devices_.end() ? nullptr : found->second.get();
}

const PipeWireGraph::Port* PipeWireGraph::port(uint32_t node, bool output, bool monitor, const std::string& channel) const
{
    for (const auto& [id, port] : ports_)
        if (port.node == node && port.output == output && port.monitor == monitor && port.channel == channel)
            return &port;
    return nullptr;
}

const PipeWireGraph::Port* PipeWireGraph::portNamed(uint32_t node, bool output, const std::string& name) const
{
    for (const auto& [id, port] : ports_)
        if (port.node == node && port.output == output && port.name == name)
            return &port;
    return nullptr;
}

std::vector<const PipeWireGraph::Port*> PipeWireGraph::ports(uint32_t node, bool output, bool monitor) const
{
    std::vector<const Port*> found;
    for (const auto& [id, port] : ports_)
        if (port.node == node && port.output == output && port.monitor == monitor)
            found.push_back(&port);
    // Global IDs are given out again once freed, so they say nothing of a port's place.
    std::stable_sort(found.begin(), found.end(), [](const Port* a, const Port* b) { return a->index < b->index; });
    return found;
}

std::vector<uint32_t> PipeWireGraph::linkedTargets(uint32_t node) const
{
    // The set drops duplicates and sorts: links 7→12, 7→12 and 7→9 give targets 9 and 12.
    std::set<uint32_t> targets;
    for (const auto& [id, link] : links_)
        if (link.outputNode == node)
            targets.insert(link.inputNode);
    return { targets.begin(), targets.end() };
}

bool PipeWireGraph::isLinked(uint32_t from, uint32_t to) const
{
    return std::any_of(links_.begin(), links_.end(),
        [&](const auto& entry) { return entry.second.outputNode == from && entry.second.inputNode == to; });
}

void PipeWireGraph::destroyObject(uint32_t id)
{
    // The removal comes back as a global_remove event, which erases the object from these maps.
    if (registry_)
        pw_registry_destroy(reinterpret_cast<pw_registry*>(registry_.get()), id);
}

std::optional<std::chrono::steady_clock::time_point> PipeWireGraph::linkEstablished(uint32_t id)
{
    // An unknown link returns no value without creating a watch.
    if (!registry_ || !links_.count(id))
        return std::nullopt;
    // operator[] inserts an empty slot that the first call fills; the first answer is none because
    // info arrives only later, through onInfo.
    auto& watch = linkWatches_[id];
    if (!watch) {
        watch = std::make_unique<LinkWatch>();
        watch->graph = this;
        watch->id = id;
        static const pw_link_events events = [] {
            pw_link_events e {};
            e.version = PW_VERSION_LINK_EVENTS;
            e.info = &LinkWatch::onInfo;
            return e;
        }();
        watch->proxy = bindGlobal(reinterpret_cast<pw_registry*>(registry_.get()), id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
            watch->listener, events, watch.get());
    }
    return watch->established;
}

uint32_t PipeWireGraph::sampleRate() const
{
    // The forced rate takes precedence: a force-rate of "0" with a rate of "44100" gives 44100,
    // and neither set gives 48000.
    if (uint32_t forced = positiveRate(settingsMetadata_.get(), "clock.force-rate"))
        return forced;
    if (uint32_t rate = positiveRate(settingsMetadata_.get(), "clock.rate"))
        return rate;
    return 48000;
}

} // namespace tw
