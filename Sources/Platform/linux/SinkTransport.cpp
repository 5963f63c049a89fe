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
