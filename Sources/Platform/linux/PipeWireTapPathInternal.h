#pragma once

// What the tap path's source files share: the names of the server's classes and keys it
// matches, a few graph lookups, and the objects of its own it keeps on the server. Only the
// tap path's files include this.

#include "Platform/linux/PipeWireTapPath.h"

#include <string>

namespace tw {

namespace tapPath {

// The capture sink is of the outputs' class (sinkClass, an ordinary sink): PulseAudio clients
// (through pipewire-pulse) play into no other. A stream moved into a node of another class
// stays linked and "running" there, but the PulseAudio server never feeds it, and the client
// waits for ever to drain it.
inline constexpr const char* targetObjectKey = "target.object";
inline constexpr const char* targetNodeKey = "target.node";

inline const PipeWireGraph::Port* playbackPort(const PipeWireGraph& graph, uint32_t node, const std::string& channel)
{
    return graph.port(node, false, false, channel);
}

// A node's channels as its output (or input) ports show them; empty while one has no position.
inline ChannelLayout channelsOf(const PipeWireGraph& graph, uint32_t node, bool output)
{
    ChannelLayout layout;
    for (const auto* port : graph.ports(node, output, false)) {
        if (port->channel.empty())
            return {};
        layout.push_back(port->channel);
    }
    return layout;
}

inline std::string describe(const PipeWireNode& stream)
{
    return "\"" + stream.name() + "\" (serial " + std::to_string(stream.serial()) + ")";
}

} // namespace tapPath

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

} // namespace tw
