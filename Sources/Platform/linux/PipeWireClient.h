#pragma once

#include "Platform/linux/PipeWireHandles.h"
#include "Platform/linux/PipeWireNode.h"

#include <functional>

namespace tw {

// A client of the server (one connection of one process), bound because the registry does not
// announce the properties that name its process (application.process.id, .binary).
//
// Threads: the loop thread, or any thread with the connection's lock held. `changed` runs on
// the loop thread after every update.
class PipeWireClient {
public:
    PipeWireClient(pw_registry* registry, uint32_t id, const spa_dict* globalProperties, std::function<void()> changed);
    ~PipeWireClient();

    PipeWireClient(const PipeWireClient&) = delete;
    PipeWireClient& operator=(const PipeWireClient&) = delete;

    uint32_t id() const { return id_; }
    uint64_t serial() const { return serial_; }
    const PipeWireProperties& properties() const { return properties_; }
    // Whether the server sent the client's info (all of its properties) yet.
    bool hasInfo() const { return hasInfo_; }
    std::string property(const std::string& key) const { return propertyText(properties_, key); }
    // The process behind the client: the process ID it reports (for clients that connect
    // through a proxy such as the PulseAudio server, the socket's peer is the proxy), except for
    // a sandboxed peer, whose own report is of its sandbox; 0 when neither is known.
    int processID() const;

private:
    static void onInfo(void* data, const pw_client_info* info);

    uint32_t id_;
    uint64_t serial_ = 0;
    PipeWireProperties properties_;
    bool hasInfo_ = false;
    std::function<void()> changed_;
    ProxyHandle proxy_;
    SpaHook listener_;
};

} // namespace tw
