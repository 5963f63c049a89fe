#pragma once

#include "Platform/linux/PipeWireHandles.h"
#include "Platform/linux/PipeWireNode.h"
#include "Platform/linux/PipeWirePods.h"

#include <functional>
#include <optional>
#include <vector>

namespace tw {

// A device of the graph (a sound card, a Bluetooth headset), bound so that its full properties
// (bus, API) and its active routes, where the desktop keeps a card's volume, follow the server.
//
// Threads: the loop thread, or any thread with the connection's lock held. `changed` runs on
// the loop thread after every update.
class PipeWireDevice {
public:
    PipeWireDevice(pw_registry* registry, uint32_t id, const spa_dict* globalProperties, std::function<void()> changed);
    ~PipeWireDevice();

    PipeWireDevice(const PipeWireDevice&) = delete;
    PipeWireDevice& operator=(const PipeWireDevice&) = delete;

    uint32_t id() const { return id_; }
    const PipeWireProperties& properties() const { return properties_; }
    std::string property(const std::string& key) const { return propertyText(properties_, key); }
    // The active output route of this route device, when the device reported it.
    std::optional<PipeWirePods::Route> outputRoute(std::int32_t routeDevice) const;
    bool routeWritable() const { return routeWritable_; }
    // Sets the channel volumes of the route (saved by the session manager). False when the
    // device is not bound.
    bool setRouteVolumes(const PipeWirePods::Route& route, const std::vector<float>& volumes);

private:
    static void onInfo(void* data, const pw_device_info* info);
    static void onParam(void* data, int seq, uint32_t id, uint32_t index, uint32_t next, const spa_pod* param);

    uint32_t id_;
    PipeWireProperties properties_;
    std::vector<PipeWirePods::Route> routes_;
    bool routeWritable_ = false;
    std::function<void()> changed_;
    ProxyHandle proxy_;
    SpaHook listener_;
};

} // namespace tw
