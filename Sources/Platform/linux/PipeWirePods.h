#pragma once

#include <spa/pod/builder.h>
#include <spa/pod/pod.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The few PipeWire parameter objects the audio layer reads and writes: the channel volumes of a
// node's Props and of a device's Route. Parsing is checked: anything of another shape is absent.
struct PipeWirePods {
    // One active route of a device (its Route parameter).
    struct Route {
        std::int32_t index = -1; // the route's index among the device's routes
        std::int32_t device = -1; // the route device; a sink names it in "card.profile.device"
        bool output = false;
        std::vector<float> channelVolumes; // linear; empty when the route reports none
    };

    // The channel volumes of a Props object; absent when it has none.
    static std::optional<std::vector<float>> channelVolumes(const spa_pod* props);
    static std::optional<Route> route(const spa_pod* param);

    // Props with exactly these channel volumes, for a node's Props parameter.
    static const spa_pod* buildProps(spa_pod_builder& builder, const std::vector<float>& volumes);
    // A Route parameter that sets the route's channel volumes and asks the session manager to
    // save them, as desktop volume controls do.
    static const spa_pod* buildRouteVolumes(spa_pod_builder& builder, const Route& route,
        const std::vector<float>& volumes);
    // The PortConfig that gives an output node's adapter one port per channel of `channels` (their
    // position names: "FL", "MONO", "AUX0"), as the session manager configures a stream for the
    // sink it links it to: the adapter then mixes what it plays for those channels, at `rate` (the
    // graph's; the adapter takes none without). Null when a name is no channel position.
    static const spa_pod* buildOutputPortConfig(spa_pod_builder& builder, const std::vector<std::string>& channels,
        std::uint32_t rate);
};

} // namespace tw
