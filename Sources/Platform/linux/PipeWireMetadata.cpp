/*
 * Keeps a local copy of one metadata object's properties, keyed by subject and key, filled by the
 * server's property events and passed on through `changed` after each one. set() only sends a
 * request: the copy changes when the server's event comes back. refresh() binds a second proxy
 * with the same event table, so the server sends every property again into the same map, and a
 * sync on that proxy marks when the resend is complete. A refresh asked while one is under way
 * becomes one more round. Two static helpers read and write the {"name": ...} JSON carried as
 * values.
 */
#include "Platform/linux/PipeWireMetadata.h"

#include <pipewire/extensions/metadata.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace tw {

const pw_metadata_events& PipeWireMetadata::events()
{
    // Built once and shared by every instance and by both bindings: the instance arrives as the
    // listener's data pointer.
    static const pw_metadata_events events = [] {
        pw_metadata_events e {};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = &PipeWireMetadata::onProperty;
        return e;
    }();
    return events;
}

PipeWireMetadata::PipeWireMetadata(pw_registry* registry, uint32_t id, std::function<void()> changed)
    : registry_(registry)
    , id_(id)
    , changed_(std::move(changed))
{
    // A failed bind leaves proxy_ null, which set() checks.
    proxy_ = bindGlobal(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, listener_,
        events(), this);
}

PipeWireMetadata::~PipeWireMetadata()
{
    // Members are destroyed after this body, so both listeners go while their proxies still exist.
    refresh_.reset();
    listener_.remove();
}

void PipeWireMetadata::refresh()
{
    if (refresh_) {
        refreshAgain_ = true; // the answer under way may have been sent before what is asked for now
        return;
    }
    // A new binding is told every property, and these land in properties_ through the same
    // onProperty as the main binding's.
    refresh_ = std::make_unique<Refresh>();
    refresh_->proxy = bindGlobal(registry_, id_, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, refresh_->listener,
        events(), this);
    if (!refresh_->proxy) {
        // Nothing is awaited: refreshing() stays false and changed_ is not called.
        refresh_.reset();
        return;
    }
    static const pw_proxy_events proxyEvents = [] {
        pw_proxy_events e {};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.done = &PipeWireMetadata::onRefreshed;
        return e;
    }();
    pw_proxy_add_listener(refresh_->proxy.get(), refresh_->proxyListener.get(), &proxyEvents, this);
    refresh_->proxyListener.markAdded();
    // The server answers the sync after the properties it sends this binding, so done means the
    // resend is complete.
    pw_proxy_sync(refresh_->proxy.get(), 0);
}

void PipeWireMetadata::onRefreshed(void* data, int)
{
    // Every property came before this answer. The proxy may go here: PipeWire holds on to it
    // until the event is handled.
    auto* self = static_cast<PipeWireMetadata*>(data);
    self->refresh_.reset();
    // Two refresh() calls during one round give a second round and a single changed_ call, after
    // the second answer.
    if (std::exchange(self->refreshAgain_, false))
        self->refresh();
    else if (self->changed_)
        self->changed_(); // what waited for the answer looks again, whether or not it changed anything
}

std::optional<PipeWireMetadata::Value> PipeWireMetadata::find(uint32_t subject, const std::string& key) const
{
    // A missing (subject, key) pair gives nullopt, not an empty Value.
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
    // A null type and value asks the server to delete the property.
    if (value)
        pw_metadata_set_property(metadata, subject, key.c_str(), value->type.c_str(), value->value.c_str());
    else
        pw_metadata_set_property(metadata, subject, key.c_str(), nullptr, nullptr);
}

std::optional<std::string> PipeWireMetadata::nameInJSON(const std::string& json)
{
    // Read on every pass, of the few values (the default outputs) that seldom change.
    struct Parsed {
        std::string json;
        std::optional<std::string> name;
    };
    // Per thread, so no lock is needed; holds up to 8 distinct strings, oldest dropped first.
    thread_local std::vector<Parsed> recent;
    for (const auto& entry : recent)
        if (entry.json == json)
            return entry.name;
    constexpr std::size_t kept = 8;
    // The ninth distinct string erases the first entry, then is appended.
    if (recent.size() == kept)
        recent.erase(recent.begin());
    recent.push_back({ json, parseNameInJSON(json) });
    return recent.back().name;
}

std::optional<std::string> PipeWireMetadata::parseNameInJSON(const std::string& json)
{
    // With exceptions off, malformed text gives a discarded value instead of throwing.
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
    // Compact output; invalid UTF-8 in `name` is replaced rather than making dump() throw.
    return nlohmann::json { { "name", name } }.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PipeWireMetadata::forget(uint32_t subject)
{
    // Only the local copy changes: nothing is sent to the server.
    std::erase_if(properties_, [&](const auto& entry) { return entry.first.first == subject; });
}

int PipeWireMetadata::onProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value)
{
    auto* self = static_cast<PipeWireMetadata*>(data);
    if (!key) {
        // Everything of the subject (of all subjects, for the invalid ID) was cleared.
        std::erase_if(self->properties_, [&](const auto& entry) {
            // PW_ID_ANY clears every subject.
            return subject == PW_ID_ANY || entry.first.first == subject;
        });
    } else if (!value) {
        // A null value deletes one key; erasing a pair not held does nothing.
        self->properties_.erase({ subject, key });
    } else {
        // A missing type is stored as "".
        self->properties_[{ subject, key }] = { type ? type : "", value };
    }
    // Runs once per event, so a resend of n properties calls it n times.
    if (self->changed_)
        self->changed_();
    return 0;
}

} // namespace tw
