#pragma once

#include "Platform/linux/PipeWireHandles.h"

#include <pipewire/extensions/metadata.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tw {

// A metadata object of the session ("default": default devices and stream targets; "settings":
// the graph's clock), bound so that its properties follow the server.
//
// Threads: the loop thread, or any thread with the connection's lock held. `changed` runs on
// the loop thread after every update.
class PipeWireMetadata {
public:
    struct Value {
        std::string type;
        std::string value;
        bool operator==(const Value&) const = default;
    };

    PipeWireMetadata(pw_registry* registry, uint32_t id, std::function<void()> changed);
    ~PipeWireMetadata();

    PipeWireMetadata(const PipeWireMetadata&) = delete;
    PipeWireMetadata& operator=(const PipeWireMetadata&) = delete;

    uint32_t id() const { return id_; }
    std::optional<Value> find(uint32_t subject, const std::string& key) const;
    const std::map<std::pair<uint32_t, std::string>, Value>& properties() const { return properties_; }
    // Sets the property, or deletes it when `value` is absent. The change shows in properties()
    // when the server echoes it.
    void set(uint32_t subject, const std::string& key, const std::optional<Value>& value);
    // Has the server tell every property again. The server leaves out events about objects
    // this client had not heard of yet when they were sent, such as a target the session
    // manager gives a stream as it appears; properties() holds them once the answer is in.
    void refresh();
    // Whether the answer to refresh() is still awaited: until then a property the server left
    // out may be missing from properties(). `changed` runs when the answer is in.
    bool refreshing() const { return refresh_ != nullptr; }
    // Drops this copy's entries about an object that left the server (the server drops its own).
    void forget(uint32_t subject);

    // The string under "name" of a JSON object such as {"name": "alsa_output.pci"}.
    static std::optional<std::string> nameInJSON(const std::string& json);
    // {"name": "<name>"}, escaped for JSON.
    static std::string jsonWithName(const std::string& name);

private:
    static std::optional<std::string> parseNameInJSON(const std::string& json);
    static const pw_metadata_events& events();
    static int onProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value);
    static void onRefreshed(void* data, int seq);

    // A second binding: the server tells a new binding every property.
    struct Refresh {
        ProxyHandle proxy;
        SpaHook listener;
        SpaHook proxyListener;
    };

    pw_registry* registry_;
    uint32_t id_;
    std::unique_ptr<Refresh> refresh_;
    bool refreshAgain_ = false;
    std::map<std::pair<uint32_t, std::string>, Value> properties_;
    std::function<void()> changed_;
    ProxyHandle proxy_;
    SpaHook listener_;
};

} // namespace tw
