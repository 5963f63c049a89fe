/*
 * Holds what the client knows of one graph node: the properties the registry announced and, when
 * the node is bound, the state, full properties, Props writability and channel volumes its info
 * and param events bring. Each event updates the fields, then runs `changed`. The two setters
 * build a parameter pod on the stack and send it through the bound proxy, returning false without
 * one. Free helpers turn a spa_dict into a string map and read text, booleans and IDs from it.
 */
#include "Platform/linux/PipeWireNode.h"

#include "Platform/linux/PipeWirePods.h"

#include <spa/param/param.h>
#include <spa/utils/dict.h>

#include <cstdlib>

namespace tw {

std::string propertyText(const PipeWireProperties& properties, const std::string& key)
{
    auto found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
}

bool propertyIsTrue(const PipeWireProperties& properties, const std::string& key)
{
    auto value = propertyText(properties, key);
    // Only these two spellings count: "yes" or "TRUE" give false.
    return value == "true" || value == "1";
}

PipeWireProperties toProperties(const spa_dict* dict)
{
    PipeWireProperties properties;
    // A null dictionary gives an empty map.
    if (!dict)
        return properties;
    const spa_dict_item* item;
    spa_dict_for_each(item, dict)
    {
        // Items with a null key or value are skipped; a repeated key keeps its last value.
        if (item->key && item->value)
            properties[item->key] = item->value;
    }
    return properties;
}

namespace {
    uint32_t idProperty(const PipeWireProperties& properties, const char* key)
    {
        auto text = propertyText(properties, key);
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str(), &end, 10);
        // "42" gives 42; "", "42x" or a missing key give 0, the same as no ID.
        return text.empty() || *end != '\0' ? 0 : uint32_t(value);
    }
}

PipeWireNode::PipeWireNode(pw_registry* registry, uint32_t id, const spa_dict* globalProperties, bool bind,
    bool followVolume, std::function<void()> changed)
    : id_(id)
    , properties_(toProperties(globalProperties))
    , changed_(std::move(changed))
{
    // Missing or non-numeric text gives serial 0.
    serial_ = std::strtoull(property(PW_KEY_OBJECT_SERIAL).c_str(), nullptr, 10);
    name_ = property(PW_KEY_NODE_NAME);
    mediaClass_ = property(PW_KEY_MEDIA_CLASS);
    // Unbound, the node keeps the registry's properties: hasInfo() stays false and the state stays
    // creating.
    if (!bind)
        return;
    static const pw_node_events events = [] {
        pw_node_events e {};
        e.version = PW_VERSION_NODE_EVENTS;
        e.info = &PipeWireNode::onInfo;
        e.param = &PipeWireNode::onParam;
        return e;
    }();
    // A failed bind leaves proxy_ null, so both setters return false.
    proxy_ = bindGlobal(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, listener_, events, this);
    if (proxy_ && followVolume) {
        uint32_t ids[] = { SPA_PARAM_Props };
        // The server then sends the current Props and later changes through onParam.
        pw_node_subscribe_params(reinterpret_cast<pw_node*>(proxy_.get()), ids, 1);
    }
}

PipeWireNode::~PipeWireNode()
{
    // The hook goes before proxy_, which is declared earlier and so destroyed later.
    listener_.remove();
}

uint32_t PipeWireNode::clientID() const
{
    return idProperty(properties_, PW_KEY_CLIENT_ID);
}

uint32_t PipeWireNode::deviceID() const
{
    return idProperty(properties_, PW_KEY_DEVICE_ID);
}

bool PipeWireNode::setChannelVolumes(const std::vector<float>& volumes)
{
    if (!proxy_ || volumes.empty())
        return false;
    // The built pod points into this buffer, so it is sent before the function returns.
    uint8_t buffer[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* props = PipeWirePods::buildProps(builder, volumes);
    // True only means the request went out: channelVolumes() changes when onParam brings the new
    // Props back.
    return pw_node_set_param(reinterpret_cast<pw_node*>(proxy_.get()), SPA_PARAM_Props, 0, props) >= 0;
}

bool PipeWireNode::setOutputChannels(const std::vector<std::string>& channels, std::uint32_t rate) const
{
    if (!proxy_)
        return false;
    uint8_t buffer[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* config = PipeWirePods::buildOutputPortConfig(builder, channels, rate);
    // A null config (an unknown channel name, or none or too many) returns false without sending.
    return config && pw_node_set_param(reinterpret_cast<pw_node*>(proxy_.get()), SPA_PARAM_PortConfig, 0, config) >= 0;
}

void PipeWireNode::onInfo(void* data, const pw_node_info* info)
{
    auto* self = static_cast<PipeWireNode*>(data);
    self->hasInfo_ = true;
    // Only the fields flagged in change_mask are taken; the others keep their values.
    if (info->change_mask & PW_NODE_CHANGE_MASK_STATE)
        self->state_ = info->state;
    if ((info->change_mask & PW_NODE_CHANGE_MASK_PROPS) && info->props) {
        // The full properties; the registry only announced a few of them.
        auto serial = self->property(PW_KEY_OBJECT_SERIAL);
        self->properties_ = toProperties(info->props);
        if (!serial.empty())
            self->properties_[PW_KEY_OBJECT_SERIAL] = serial;
        self->name_ = self->property(PW_KEY_NODE_NAME);
        self->mediaClass_ = self->property(PW_KEY_MEDIA_CLASS);
    }
    if (info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) {
        // A Props entry's WRITE flag sets writability; without such an entry the old value stays.
        for (uint32_t i = 0; i < info->n_params; ++i)
            if (info->params[i].id == SPA_PARAM_Props)
                self->propsWritable_ = (info->params[i].flags & SPA_PARAM_INFO_WRITE) != 0;
    }
    if (self->changed_)
        self->changed_();
}

void PipeWireNode::onParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
{
    auto* self = static_cast<PipeWireNode*>(data);
    // Other parameters are ignored, and Props without volumes neither clear the old ones nor run
    // changed_.
    if (id != SPA_PARAM_Props)
        return;
    auto volumes = PipeWirePods::channelVolumes(param);
    if (!volumes)
        return;
    self->channelVolumes_ = std::move(*volumes);
    if (self->changed_)
        self->changed_();
}

} // namespace tw
