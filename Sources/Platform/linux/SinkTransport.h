#pragma once

#include "Platform/linux/PipeWireNode.h"

#include <cstdint>

namespace tw {

// How a sink is attached, as a transport type code (kAudioDeviceTransportType...): from the
// node's and its device's API and bus (Bluetooth and Bluetooth LE audio, USB, FireWire,
// network speakers as AirPlay, HDMI and DisplayPort outputs, built-in cards, virtual sinks); 0
// when nothing tells.
struct SinkTransport {
    static std::uint32_t of(const PipeWireProperties& node, const PipeWireProperties& device);
};

} // namespace tw
