#include "Platform/linux/PipeWireMetadata.h"

#include <pipewire/extensions/metadata.h>

#include <nlohmann/json.hpp>

namespace tw {

PipeWireMetadata::PipeWireMetadata(pw_registry* registry, uint32_t id, std::function<void()> changed)
    : id_(id)
    , changed_(std::move(changed))
{
    static const pw_metadata_events events = [] {
        pw_metadata_events e {};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = &PipeWireMetadata::onProperty;
        return e;
    }();
    proxy_ = bindGlobal(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, listener_, events, this);
}

PipeWireMetadata::~PipeWireMetadata()
{
    listener_.remove();
}

std::optional<PipeWireMetadata::Value> PipeWireMetadata::find(uint32_t subject, const std::string& key) const
{
    auto found = properties_.find({ subject, key });
    if (found == properties_.end())
        return std::nullopt;
    return found->second;
}

void PipeWireMetadata::set(uint32_t subject, const std::string& key, const std::optional<Value>& value)
{
    if (!proxy_)
        return;
    auto* metadata = reinterpret_cast<pw_metadata*>(proxy_.get());
    if (value)
        pw_metadata_set_property(metadata, subject, key.c_str(), value->type.c_str(), value->value.c_str());
    else
        pw_metadata_set_property(metadata, subject, key.c_str(), nullptr, nullptr);
}

std::optional<std::string> PipeWireMetadata::nameInJSON(const std::string& json)
{
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    auto name = parsed.find("name");
    if (name == parsed.end() || !name->is_string())
        return std::nullopt;
    return name->get<std::string>();
}

std::string PipeWireMetadata::jsonWithName(const std::string& name)
{
    return nlohmann::json { { "name", name } }.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int PipeWireMetadata::onProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value)
{
    auto* self = static_cast<PipeWireMetadata*>(data);
    if (!key) {
        // Everything of the subject (of all subjects, for the invalid ID) was cleared.
        std::erase_if(self->properties_, [&](const auto& entry) {
            return subject == PW_ID_ANY || entry.first.first == subject;
        });
    } else if (!value) {
        self->properties_.erase({ subject, key });
    } else {
        self->properties_[{ subject, key }] = { type ? type : "", value };
    }
    if (self->changed_)
        self->changed_();
    return 0;
}

} // namespace tw
