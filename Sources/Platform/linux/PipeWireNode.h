#pragma once

#include "Platform/linux/PipeWireHandles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {

using PipeWireProperties = std::map<std::string, std::string>;

// The media classes of the nodes the audio layer follows: outputs (an ordinary sink, which the
// capture sinks are as well), and the streams that play into and record from them.
inline constexpr const char* sinkClass = "Audio/Sink";
inline constexpr const char* outputStreamClass = "Stream/Output/Audio";
inline constexpr const char* inputStreamClass = "Stream/Input/Audio";

// The text of a property, or "" when it is missing.
std::string propertyText(const PipeWireProperties& properties, const std::string& key);
bool propertyIsTrue(const PipeWireProperties& properties, const std::string& key);
PipeWireProperties toProperties(const spa_dict* dict);

// A node of the graph as this client sees it. Nodes the audio layer follows closely (sinks and
// audio streams) are bound: their state, full properties and (for sinks) volumes follow the
// server; other nodes keep the properties the registry announced.
//
// Threads: the loop thread, or any thread with the connection's lock held. `changed` runs on
// the loop thread after every update.
class PipeWireNode {
public:
    PipeWireNode(pw_registry* registry, uint32_t id, const spa_dict* globalProperties, bool bind,
        bool followVolume, std::function<void()> changed);
    ~PipeWireNode();

    PipeWireNode(const PipeWireNode&) = delete;
    PipeWireNode& operator=(const PipeWireNode&) = delete;

    uint32_t id() const { return id_; }
    uint64_t serial() const { return serial_; }
    const std::string& name() const { return name_; }
    const std::string& mediaClass() const { return mediaClass_; }
    const PipeWireProperties& properties() const { return properties_; }
    std::string property(const std::string& key) const { return propertyText(properties_, key); }
    // The client that made the node ("client.id"), or 0.
    uint32_t clientID() const;
    // The device the node belongs to ("device.id"), or 0.
    uint32_t deviceID() const;

    // Whether the server sent the node's info (its state and full properties) yet.
    bool hasInfo() const { return hasInfo_; }
    // Creating until the server sent the node's info.
    pw_node_state state() const { return state_; }
    bool isRunning() const { return state_ == PW_NODE_STATE_RUNNING; }
    bool isInError() const { return state_ == PW_NODE_STATE_ERROR; }

    // When the node appeared on the server, if this client saw it appear (not for the nodes it
    // found when it connected).
    std::optional<std::chrono::steady_clock::time_point> appeared() const { return appeared_; }
    void setAppeared(std::chrono::steady_clock::time_point when) { appeared_ = when; }

    // The linear volume of each channel, empty until known.
    const std::vector<float>& channelVolumes() const { return channelVolumes_; }
    bool volumeWritable() const { return propsWritable_; }
    // Sends new channel volumes as the node's Props. False when the node is not bound.
    bool setChannelVolumes(const std::vector<float>& volumes);
    // Gives an output stream one port per channel of `channels` (position names) at `rate`, mixed for them
    // by its adapter. Its adapter refuses while the node runs: only for one linked nowhere. False
    // when the node is not bound or a name is no channel position.
    bool setOutputChannels(const std::vector<std::string>& channels, std::uint32_t rate) const;

private:
    static void onInfo(void* data, const pw_node_info* info);
    static void onParam(void* data, int seq, uint32_t id, uint32_t index, uint32_t next, const spa_pod* param);

    uint32_t id_;
    uint64_t serial_ = 0;
    std::string name_;
    std::string mediaClass_;
    PipeWireProperties properties_;
    pw_node_state state_ = PW_NODE_STATE_CREATING;
    std::optional<std::chrono::steady_clock::time_point> appeared_;
    bool hasInfo_ = false;
    std::vector<float> channelVolumes_;
    bool propsWritable_ = false;
    std::function<void()> changed_;
    ProxyHandle proxy_; // declared before the hook: the hook goes first
    SpaHook listener_;
};

} // namespace tw
