/*
 * Reads and builds the SPA pods the audio layer exchanges with nodes and devices: the channel
 * volumes of a Props object, a device's Route, a Props or Route carrying new volumes, and an
 * output PortConfig. Readers check the object type and each value's type, and give nullopt on any
 * mismatch; route() reuses channelVolumes() for its nested props. Builders write into the caller's
 * spa_pod_builder and return the object they closed, which lives in the builder's buffer.
 */
#include "Platform/linux/PipeWirePods.h"

#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/raw.h>
#include <spa/param/audio/type-info.h>
#include <spa/param/port-config.h>
#include <spa/param/param.h>
#include <spa/param/props.h>
#include <spa/param/route.h>
#include <spa/pod/iter.h>
#include <spa/utils/defs.h>

#include <cmath>

namespace tw {

namespace {
    const spa_pod* findValue(const spa_pod* object, uint32_t key)
    {
        // A null pod or one that is not an object gives null, so callers need one check.
        if (!object || !spa_pod_is_object(object))
            return nullptr;
        const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
        // The returned pointer is into `object` and lives only as long as it does.
        return prop ? &prop->value : nullptr;
    }

    void addVolumes(spa_pod_builder& builder, const std::vector<float>& volumes)
    {
        spa_pod_builder_prop(&builder, SPA_PROP_channelVolumes, 0);
        // A float array with one element per volume, right after its key.
        spa_pod_builder_array(&builder, sizeof(float), SPA_TYPE_Float, uint32_t(volumes.size()), volumes.data());
    }
}

std::optional<std::vector<float>> PipeWirePods::channelVolumes(const spa_pod* props)
{
    if (!props || !spa_pod_is_object_type(props, SPA_TYPE_OBJECT_Props))
        return std::nullopt;
    const spa_pod* value = findValue(props, SPA_PROP_channelVolumes);
    if (!value || !spa_pod_is_array(value))
        return std::nullopt;
    float buffer[SPA_AUDIO_MAX_CHANNELS];
    // At most SPA_AUDIO_MAX_CHANNELS floats are copied, the rest dropped; an array of another type
    // gives 0.
    uint32_t count = spa_pod_copy_array(value, SPA_TYPE_Float, buffer, SPA_AUDIO_MAX_CHANNELS);
    if (count == 0)
        return std::nullopt;
    std::vector<float> volumes(buffer, buffer + count);
    // {0.5, -1, NaN} becomes {0.5, 0, 0}.
    for (float& volume : volumes)
        if (!std::isfinite(volume) || volume < 0)
            volume = 0;
    return volumes;
}

std::optional<PipeWirePods::Route> PipeWirePods::route(const spa_pod* param)
{
    if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_ParamRoute))
        return std::nullopt;
    Route route;
    uint32_t direction = 0;
    const spa_pod* index = findValue(param, SPA_PARAM_ROUTE_index);
    const spa_pod* device = findValue(param, SPA_PARAM_ROUTE_device);
    const spa_pod* directionValue = findValue(param, SPA_PARAM_ROUTE_direction);
    // Index, device and direction are all required: any one missing or of another type gives
    // nullopt.
    if (!index || spa_pod_get_int(index, &route.index) < 0 || !device || spa_pod_get_int(device, &route.device) < 0
        || !directionValue || spa_pod_get_id(directionValue, &direction) < 0)
        return std::nullopt;
    // Any direction but output counts as input.
    route.output = direction == SPA_DIRECTION_OUTPUT;
    // Props are optional: without volumes, channelVolumes stays empty.
    if (auto volumes = channelVolumes(findValue(param, SPA_PARAM_ROUTE_props)))
        route.channelVolumes = std::move(*volumes);
    return route;
}

const spa_pod* PipeWirePods::buildProps(spa_pod_builder& builder, const std::vector<float>& volumes)
{
    spa_pod_frame frame;
    // Every push needs the matching pop, which writes the object's final size.
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    addVolumes(builder, volumes);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

const spa_pod* PipeWirePods::buildRouteVolumes(spa_pod_builder& builder, const Route& route,
    const std::vector<float>& volumes)
{
    spa_pod_frame routeFrame;
    spa_pod_frame propsFrame;
    spa_pod_builder_push_object(&builder, &routeFrame, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route);
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_index, 0);
    spa_pod_builder_int(&builder, route.index);
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_device, 0);
    spa_pod_builder_int(&builder, route.device);
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_props, 0);
    // Props nested under the route's props key; this inner pop must come before the outer one.
    spa_pod_builder_push_object(&builder, &propsFrame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    addVolumes(builder, volumes);
    spa_pod_builder_pop(&builder, &propsFrame);
    // Asks the session manager to store the volumes.
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_save, 0);
    spa_pod_builder_bool(&builder, true);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &routeFrame));
}

const spa_pod* PipeWirePods::buildOutputPortConfig(spa_pod_builder& builder, const std::vector<std::string>& channels,
    std::uint32_t rate)
{
    // Checked before anything is written, so the builder stays untouched on failure.
    if (channels.empty() || channels.size() > SPA_AUDIO_MAX_CHANNELS)
        return nullptr;
    spa_audio_info_raw info {};
    // Planar float, one port per channel.
    info.format = SPA_AUDIO_FORMAT_F32P;
    info.rate = rate;
    info.channels = uint32_t(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Looked up by short name, such as "FL"; an unknown name gives SPA_ID_INVALID, and UNKNOWN
        // is refused as well.
        info.position[i] = spa_debug_type_find_type_short(spa_type_audio_channel, channels[i].c_str());
        if (info.position[i] == SPA_ID_INVALID || info.position[i] == SPA_AUDIO_CHANNEL_UNKNOWN)
            return nullptr;
    }
    spa_pod_frame frame;
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_ParamPortConfig, SPA_PARAM_PortConfig);
    spa_pod_builder_add(&builder, SPA_PARAM_PORT_CONFIG_direction, SPA_POD_Id(SPA_DIRECTION_OUTPUT),
        SPA_PARAM_PORT_CONFIG_mode, SPA_POD_Id(SPA_PARAM_PORT_CONFIG_MODE_dsp), 0);
    spa_pod_builder_prop(&builder, SPA_PARAM_PORT_CONFIG_format, 0);
    // The raw audio format is written as a nested object under the format key.
    spa_format_audio_raw_build(&builder, SPA_PARAM_Format, &info);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

} // namespace tw
