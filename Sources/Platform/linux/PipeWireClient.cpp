/*
 * Binds one client object of the server as a proxy, keeps its properties current from the server's
 * info events, and works out the process behind it. The constructor starts from the registry's
 * global properties and serial, then binds with a shared event table whose info handler replaces
 * the properties, keeps the serial, sets hasInfo_ and runs `changed`. processID compares the
 * reported and the socket's process IDs, both parsed by positiveNumber.
 */
#include "Platform/linux/PipeWireClient.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace tw {

namespace {
    // Parses a whole decimal string into a positive int and gives 0 for anything else: "1234"
    // gives 1234, while "12x", "0", "-5" and "3000000000" all give 0.
    int positiveNumber(const std::string& text)
    {
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        return text.empty() || *end != '\0' || value <= 0 || value > 0x7fffffff ? 0 : int(value);
    }
}

PipeWireClient::PipeWireClient(pw_registry* registry, uint32_t id, const spa_dict* globalProperties,
    std::function<void()> changed)
    : id_(id)
    , properties_(toProperties(globalProperties))
    , changed_(std::move(changed))
{
    // A missing or non-numeric serial leaves 0, because strtoull stops at the first non-digit.
    serial_ = std::strtoull(property(PW_KEY_OBJECT_SERIAL).c_str(), nullptr, 10);
    // One event table, built once, serves every instance; only the info handler is set.
    static const pw_client_events events = [] {
        pw_client_events e {};
        e.version = PW_VERSION_CLIENT_EVENTS;
        e.info = &PipeWireClient::onInfo;
        return e;
    }();
    // `this` is passed as the listener's data, which is how onInfo finds this object.
    proxy_ = bindGlobal(registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, listener_, events, this);
}

PipeWireClient::~PipeWireClient()
{
    listener_.remove();
}

int PipeWireClient::processID() const
{
    int reported = positiveNumber(property(PW_KEY_APP_PROCESS_ID));
    int peer = positiveNumber(property(PW_KEY_SEC_PID));
    // A sandboxed client reports its process ID inside the sandbox; the socket's is the real one.
    if (reported != 0 && peer != 0 && reported != peer
        && ::access(("/proc/" + std::to_string(peer) + "/root/.flatpak-info").c_str(), F_OK) == 0)
        return peer;
    // For example, reported 0 and peer 4321 give 4321, and both 0 give 0.
    return reported != 0 ? reported : peer;
}

void PipeWireClient::onInfo(void* data, const pw_client_info* info)
{
    auto* self = static_cast<PipeWireClient*>(data);
    if ((info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) && info->props) {
        self->hasInfo_ = true;
        // The serial is saved before the map is replaced, so the registry's serial survives even
        // when the info's properties do not carry one.
        auto serial = self->property(PW_KEY_OBJECT_SERIAL);
        self->properties_ = toProperties(info->props);
        if (!serial.empty())
            self->properties_[PW_KEY_OBJECT_SERIAL] = serial;
    }
    // `changed` runs on every info event, including one with no property change.
    if (self->changed_)
        self->changed_();
}

} // namespace tw
