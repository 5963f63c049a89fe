/*
 * Binds a device as a proxy, follows its properties and its Route params, and sends route volumes
 * back to it. The constructor binds with info and param handlers and subscribes to Route params.
 * onInfo empties the route cache whenever the Route param is announced as changed, and onParam
 * then refills it, keeping one route for each pair of route device and direction. outputRoute
 * reads that cache, and setRouteVolumes builds a Route pod for the device.
 */
#include "Platform/linux/PipeWireDevice.h"

#include <spa/param/param.h>

namespace tw {

PipeWireDevice::PipeWireDevice(pw_registry* registry, uint32_t id, const spa_dict* globalProperties,
    std::function<void()> changed)
    : id_(id)
    , properties_(toProperties(globalProperties))
    , changed_(std::move(changed))
{
    static const pw_device_events events = [] {
        pw_device_events e {};
        e.version = PW_VERSION_DEVICE_EVENTS;
        e.info = &PipeWireDevice::onInfo;
        e.param = &PipeWireDevice::onParam;
        return e;
    }();
    proxy_ = bindGlobal(registry, id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, listener_, events, this);
    // Without a proxy there is nothing to subscribe on, and routes_ stays empty.
    if (!proxy_)
        return;
    uint32_t ids[] = { SPA_PARAM_Route };
    // The subscription makes the server send the Route params now and again after each change;
    // they arrive in onParam.
    pw_device_subscribe_params(reinterpret_cast<pw_device*>(proxy_.get()), ids, 1);
}

PipeWireDevice::~PipeWireDevice()
{
    listener_.remove();
}

std::optional<PipeWirePods::Route> PipeWireDevice::outputRoute(std::int32_t routeDevice) const
{
    for (const auto& route : routes_)
        if (route.output && route.device == routeDevice)
            return route;
    return std::nullopt;
}

bool PipeWireDevice::setRouteVolumes(const PipeWirePods::Route& route, const std::vector<float>& volumes)
{
    // An empty volume list is refused before any pod is built.
    if (!proxy_ || volumes.empty())
        return false;
    uint8_t buffer[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* param = PipeWirePods::buildRouteVolumes(builder, route, volumes);
    // True means only that the request was sent, not that the device applied it.
    return pw_device_set_param(reinterpret_cast<pw_device*>(proxy_.get()), SPA_PARAM_Route, 0, param) >= 0;
}

void PipeWireDevice::onInfo(void* data, const pw_device_info* info)
{
    auto* self = static_cast<PipeWireDevice*>(data);
    if ((info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) && info->props)
        self->properties_ = toProperties(info->props);
    if (info->change_mask & PW_DEVICE_CHANGE_MASK_PARAMS) {
        for (uint32_t i = 0; i < info->n_params; ++i) {
            if (info->params[i].id != SPA_PARAM_Route)
                continue;
            // Records whether the server allows setting routes, for routeWritable().
            self->routeWritable_ = (info->params[i].flags & SPA_PARAM_INFO_WRITE) != 0;
            // The subscription sends the routes again; the old ones are stale from now on.
            self->routes_.clear();
        }
    }
    if (self->changed_)
        self->changed_();
}

void PipeWireDevice::onParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
{
    auto* self = static_cast<PipeWireDevice*>(data);
    if (id != SPA_PARAM_Route)
        return;
    auto route = PipeWirePods::route(param);
    if (!route)
        return;
    // A newer route replaces the one of the same route device and direction. An output route of
    // device 1 replaces the old output route of device 1, but an input route of device 1 is kept.
    std::erase_if(self->routes_, [&](const PipeWirePods::Route& known) {
        return known.device == route->device && known.output == route->output;
    });
    self->routes_.push_back(std::move(*route));
    // `changed` runs after every Route param, so a device with several routes reports once per
    // route.
    if (self->changed_)
        self->changed_();
}

} // namespace tw
