#include "Platform/linux/SinkTransport.h"

#include "Platform/AudioHardware.h"

#include <algorithm>
#include <cctype>

namespace tw {

namespace {
    std::string lowered(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    bool contains(const std::string& text, const char* part)
    {
        return lowered(text).find(part) != std::string::npos;
    }

    // A speaker reached over the network: an AirPlay receiver (PipeWire's RAOP sink, named
    // "raop_sink.<host>..." or "raop-sink-<id>" and carrying the receiver's "raop.*" keys), or any
    // sink the server marks as on the network (a PulseAudio tunnel, ROC, RTP). The RAOP sinks of
    // older servers say nothing of the network, only that they are virtual.
    bool isNetworkSink(const PipeWireProperties& node)
    {
        if (propertyIsTrue(node, PW_KEY_NODE_NETWORK) || propertyText(node, "sess.media") == "raop")
            return true;
        const std::string name = propertyText(node, PW_KEY_NODE_NAME);
        if (name.starts_with("raop_sink.") || name.starts_with("raop-sink-"))
            return true;
        auto raop = node.lower_bound("raop.");
        return raop != node.end() && raop->first.starts_with("raop.");
    }
}

std::uint32_t SinkTransport::of(const PipeWireProperties& node, const PipeWireProperties& device)
{
    auto either = [&](const char* key) {
        auto value = propertyText(node, key);
        return value.empty() ? propertyText(device, key) : value;
    };
    std::string api = either("device.api");
    std::string bus = either("device.bus");
    if (api == "bluez5" || bus == "bluetooth") {
        // LE audio uses the Basic Audio Profile ("bap-sink"); everything else is classic.
        return propertyText(node, "api.bluez5.profile").rfind("bap", 0) == 0 ? kAudioDeviceTransportTypeBluetoothLE
                                                                             : kAudioDeviceTransportTypeBluetooth;
    }
    if (bus == "usb")
        return kAudioDeviceTransportTypeUSB;
    if (bus == "firewire" || api == "ffado")
        return kAudioDeviceTransportTypeFireWire;
    // What a Mac calls AirPlay: it counts as headphone-like, so leaving it pauses playback. Before
    // the display tests, since a receiver's name may well mention its television.
    if (isNetworkSink(node))
        return kAudioDeviceTransportTypeAirPlay;
    std::string profile = either("device.profile.name") + " " + propertyText(node, "api.alsa.path") + " "
        + propertyText(node, PW_KEY_NODE_NAME);
    std::string description = propertyText(node, PW_KEY_NODE_DESCRIPTION) + " " + either("device.profile.description");
    if (contains(profile, "displayport") || (contains(description, "displayport") && !contains(description, "hdmi")))
        return kAudioDeviceTransportTypeDisplayPort;
    if (contains(profile, "hdmi") || contains(description, "hdmi"))
        return kAudioDeviceTransportTypeHDMI;
    if (api == "alsa" || bus == "pci" || bus == "isa" || either("device.form-factor") == "internal")
        return kAudioDeviceTransportTypeBuiltIn;
    if (propertyText(node, "factory.name") == "support.null-audio-sink" || propertyIsTrue(node, PW_KEY_NODE_VIRTUAL))
        return kAudioDeviceTransportTypeVirtual;
    return kAudioDeviceTransportTypeUnknown;
}

} // namespace tw
