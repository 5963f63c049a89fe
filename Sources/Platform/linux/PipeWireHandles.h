#pragma once

#include <pipewire/pipewire.h>

#include <memory>

namespace tw {

// Owners of the PipeWire C handles, so that no handle outlives the object that holds it.
// Like every PipeWire call, constructing, resetting and destroying them happens on the
// connection's loop thread or with its loop lock held (PipeWireConnection::Lock).

// A listener hook. PipeWire keeps a pointer to it, so it never moves; destroying it removes
// the listener, which is what makes it safe to destroy the listening object before the
// object it listens to.
class SpaHook {
public:
    SpaHook() { spa_zero(hook_); }
    ~SpaHook() { remove(); }

    SpaHook(const SpaHook&) = delete;
    SpaHook& operator=(const SpaHook&) = delete;

    spa_hook* get() { return &hook_; }
    // Called after the hook was handed to an add_listener call.
    void markAdded() { added_ = true; }
    void remove()
    {
        if (added_)
            spa_hook_remove(&hook_);
        added_ = false;
        spa_zero(hook_);
    }

private:
    spa_hook hook_;
    bool added_ = false;
};

struct ProxyDeleter {
    void operator()(pw_proxy* proxy) const { pw_proxy_destroy(proxy); }
};
// A proxy we created or bound. Destroying it destroys the proxy and, for an object this
// client created without object.linger, the object on the server.
using ProxyHandle = std::unique_ptr<pw_proxy, ProxyDeleter>;

// Binds a global of the registry and adds `hook` as the listener of its events (pw_node_events,
// pw_client_events, ...); empty when the bind fails. The hook must be declared after the
// handle that holds the result, so that it is removed first.
template <class Events>
ProxyHandle bindGlobal(pw_registry* registry, uint32_t id, const char* type, uint32_t version, SpaHook& hook,
    const Events& events, void* data)
{
    ProxyHandle proxy(static_cast<pw_proxy*>(pw_registry_bind(registry, id, type, version, 0)));
    if (proxy) {
        pw_proxy_add_object_listener(proxy.get(), hook.get(), &events, data);
        hook.markAdded();
    }
    return proxy;
}

struct PropertiesDeleter {
    void operator()(pw_properties* properties) const { pw_properties_free(properties); }
};
using PropertiesHandle = std::unique_ptr<pw_properties, PropertiesDeleter>;

} // namespace tw
