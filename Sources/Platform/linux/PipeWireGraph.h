#pragma once

#include "Platform/linux/PipeWireClient.h"
#include "Platform/linux/PipeWireConnection.h"
#include "Platform/linux/PipeWireDevice.h"
#include "Platform/linux/PipeWireMetadata.h"
#include "Platform/linux/PipeWireNode.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// This client's copy of the server's graph: nodes, ports, links, clients, devices and the
// "default" and "settings" metadata, kept current by registry, info, param and metadata events.
// Sinks, audio streams, clients and audio devices are bound so their details follow the server.
//
// Threads: constructed, read and destroyed on the loop thread or with the connection's lock
// held. `changed` runs on the loop thread after every update.
class PipeWireGraph {
public:
    struct Port {
        uint32_t id = 0;
        uint32_t node = 0;
        bool output = false;
        bool monitor = false;
        std::string channel; // "FL", "FR", "MONO", ...
        std::string name;
        uint32_t index = 0; // its place among the node's ports of its direction (port.id)
    };
    struct Link {
        uint32_t id = 0;
        uint64_t serial = 0; // never reused, unlike the id
        uint32_t outputNode = 0;
        uint32_t outputPort = 0;
        uint32_t inputNode = 0;
        uint32_t inputPort = 0;
    };

    PipeWireGraph(PipeWireConnection& connection, std::function<void()> changed);
    ~PipeWireGraph();

    PipeWireGraph(const PipeWireGraph&) = delete;
    PipeWireGraph& operator=(const PipeWireGraph&) = delete;

    const std::map<uint32_t, std::unique_ptr<PipeWireNode>>& nodes() const { return nodes_; }
    // The graph as the server sent it when this client connected is complete: nodes that come
    // after it are known to have just appeared.
    void settle() { settled_ = true; }
    const PipeWireNode* node(uint32_t id) const;
    PipeWireNode* node(uint32_t id);
    const PipeWireNode* nodeWithSerial(uint64_t serial) const;
    // The node a stream target names (target.object by serial, target.node by id, either by
    // node name), or null.
    const PipeWireNode* targetNode(const std::string& value, bool byNodeID) const;
    // The first node (lowest ID) with this node.name and media class.
    const PipeWireNode* nodeNamed(const std::string& name, const std::string& mediaClass) const;
    const std::map<uint32_t, std::unique_ptr<PipeWireClient>>& clients() const { return clients_; }
    const PipeWireClient* client(uint32_t id) const;
    PipeWireDevice* device(uint32_t id);
    const PipeWireDevice* device(uint32_t id) const;
    const std::map<uint32_t, Port>& ports() const { return ports_; }
    const std::map<uint32_t, Link>& links() const { return links_; }
    // The node's port in that direction for that channel: a monitor port when `monitor`.
    const Port* port(uint32_t node, bool output, bool monitor, const std::string& channel) const;
    // The node's port in that direction with this port.name.
    const Port* portNamed(uint32_t node, bool output, const std::string& name) const;
    // The node's ports in that direction, in their order on the node (monitor ports when `monitor`).
    std::vector<const Port*> ports(uint32_t node, bool output, bool monitor) const;
    // The nodes `node` sends to (its output links), each once.
    std::vector<uint32_t> linkedTargets(uint32_t node) const;
    // Whether a link goes from node `from` to node `to`.
    bool isLinked(uint32_t from, uint32_t to) const;
    // Asks the server to destroy an object of another client (a link, say).
    void destroyObject(uint32_t id);
    // Runs as each new link is announced, before `changed` (on the loop thread), for an output
    // stream's links once its info came, and for a link asked about (linkEstablished()) once it is
    // established: a link that must not carry a graph cycle can be cut as soon as it exists and
    // what it links is known.
    void setLinkAdded(std::function<void(const Link&)> linkAdded) { linkAdded_ = std::move(linkAdded); }
    // When the link was seen done (its ends agreed on a format and buffers: paused or active),
    // if it is. The session manager takes a link of its own destroyed before that for a failure,
    // and a stream that refuses moves is then destroyed with it. The link is bound on the first
    // ask (so the first answer is none), and `changed` runs when the answer changes.
    std::optional<std::chrono::steady_clock::time_point> linkEstablished(uint32_t id);
    PipeWireMetadata* defaultMetadata() { return defaultMetadata_.get(); }
    const PipeWireMetadata* defaultMetadata() const { return defaultMetadata_.get(); }
    // When the earliest output stream that appeared since the graph settled and whose info the
    // server has not sent yet appeared, if one is awaited.
    std::optional<std::chrono::steady_clock::time_point> streamInfoAwaitedSince() const;
    // The graph's sample rate: a forced rate, else the configured one, else 48000.
    uint32_t sampleRate() const;

private:
    static void onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
        const spa_dict* props);
    static void onGlobalRemove(void* data, uint32_t id);
    void notify();
    struct LinkWatch;

    PipeWireConnection& connection_;
    std::function<void()> changed_;
    std::function<void(const Link&)> linkAdded_;
    std::map<uint32_t, std::unique_ptr<PipeWireNode>> nodes_;
    std::map<uint32_t, std::unique_ptr<PipeWireClient>> clients_;
    std::map<uint32_t, std::unique_ptr<PipeWireDevice>> devices_;
    std::map<uint32_t, Port> ports_;
    std::map<uint32_t, Link> links_;
    std::map<uint32_t, std::unique_ptr<LinkWatch>> linkWatches_;
    std::unique_ptr<PipeWireMetadata> defaultMetadata_;
    std::unique_ptr<PipeWireMetadata> settingsMetadata_;
    ProxyHandle registry_;
    SpaHook registryListener_;
    bool settled_ = false;
};

} // namespace tw
