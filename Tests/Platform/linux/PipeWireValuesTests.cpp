/*
 * Tests plain helpers behind the PipeWire layer: the cubic volume curve, the transport type
 * derived from node and device properties, SPA pods for channel volumes and routes, the JSON
 * marker that keeps a stream's earlier targets, the wait before moving a stream, WirePlumber's
 * stream keys and saved targets, and the JSON of default device metadata. Each test feeds in plain
 * values and checks what comes back, except SavedStreamTargets, which reads a temporary file.
 */
#include "Platform/linux/CubicVolume.h"
#include "Platform/linux/PipeWireMetadata.h"
#include "Platform/linux/PipeWirePods.h"
#include "Platform/linux/PipeWireTapPath.h"
#include "Platform/linux/SavedStreamTargets.h"
#include "Platform/linux/SinkTransport.h"

#include <spa/param/props.h>
#include <spa/pod/parser.h>
#include <spa/param/route.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tw::test {

TEST(CubicVolume, ScalarsAreCubeRootsOfTheLinearVolume)
{
    struct Case {
        float linear;
        float scalar;
    } cases[] = { { 0, 0 }, { 0.125f, 0.5f }, { 1, 1 }, { 1.728f, 1 }, { -0.5f, 0 } };
    // scalar is the cube root of linear, clamped to 0 through 1. For example, 0.125 gives 0.5,
    // 1.728 gives 1.2 and is cut to 1, and a negative volume gives 0.
    for (const auto& c : cases)
        EXPECT_NEAR(CubicVolume::scalar(c.linear), c.scalar, 1e-6f) << c.linear;
    // linear is the inverse, a cube clamped the same way; NaN comes out as 1, full volume.
    EXPECT_NEAR(CubicVolume::linear(0.5f), 0.125f, 1e-7f);
    EXPECT_FLOAT_EQ(CubicVolume::linear(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(CubicVolume::linear(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(CubicVolume::linear(std::nanf("")), 1.0f);
    // mainScalar averages the channels' scalars, not their linear values; no channels give 0.
    EXPECT_NEAR(CubicVolume::mainScalar({ 0.125f, 0.027f }), 0.4f, 1e-6f) << "the mean of 0.5 and 0.3";
    EXPECT_FLOAT_EQ(CubicVolume::mainScalar({}), 0.0f);
}

TEST(SinkTransport, TheKindOfConnectionComesFromTheAPIAndTheBus)
{
    struct Case {
        const char* what;
        PipeWireProperties node;
        PipeWireProperties device;
        std::uint32_t transport;
    } cases[] = {
        { "Bluetooth headphones", { { "device.api", "bluez5" }, { "api.bluez5.profile", "a2dp-sink" } }, {}, kAudioDeviceTransportTypeBluetooth },
        { "LE audio", { { "device.api", "bluez5" }, { "api.bluez5.profile", "bap-sink" } }, {}, kAudioDeviceTransportTypeBluetoothLE },
        { "USB headset", { { "device.api", "alsa" } }, { { "device.bus", "usb" } }, kAudioDeviceTransportTypeUSB },
        { "FireWire interface", {}, { { "device.bus", "firewire" } }, kAudioDeviceTransportTypeFireWire },
        { "HDMI", { { "device.api", "alsa" }, { "node.name", "alsa_output.pci-0000_00_1f.3.hdmi-stereo" } },
            { { "device.bus", "pci" } }, kAudioDeviceTransportTypeHDMI },
        { "DisplayPort", { { "device.api", "alsa" }, { "node.description", "Monitor (DisplayPort 2)" } },
            { { "device.bus", "pci" } }, kAudioDeviceTransportTypeDisplayPort },
        { "built-in speakers", { { "device.api", "alsa" }, { "node.name", "alsa_output.pci-0000_00_1f.3.analog-stereo" } },
            { { "device.bus", "pci" } }, kAudioDeviceTransportTypeBuiltIn },
        { "AirPlay receiver found on the network", { { "node.name", "raop_sink.Kitchen.local.192.168.1.20.7000" },
            { "node.description", "Kitchen HDMI TV" }, { "node.virtual", "true" } }, {}, kAudioDeviceTransportTypeAirPlay },
        { "AirPlay receiver set up by hand", { { "node.name", "raop-sink-41" }, { "node.virtual", "true" } }, {},
            kAudioDeviceTransportTypeAirPlay },
        { "AirPlay receiver named by the user", { { "node.name", "living-room" }, { "raop.hostname", "192.168.1.20" },
            { "node.virtual", "true" } }, {}, kAudioDeviceTransportTypeAirPlay },
        { "AirPlay receiver over an RTP session", { { "node.name", "rtp-sink-kitchen" }, { "sess.media", "raop" },
            { "node.virtual", "true" } }, {}, kAudioDeviceTransportTypeAirPlay },
        { "RTP session of plain audio", { { "node.name", "rtp-sink" }, { "sess.media", "audio" },
            { "node.virtual", "true" } }, {}, kAudioDeviceTransportTypeVirtual },
        { "PulseAudio tunnel to another machine", { { "node.name", "tunnel.desk.local" }, { "node.network", "true" },
            { "node.virtual", "true" } }, {}, kAudioDeviceTransportTypeAirPlay },
        { "null sink", { { "factory.name", "support.null-audio-sink" } }, {}, kAudioDeviceTransportTypeVirtual },
        { "virtual sink with a raop-like name", { { "node.name", "raopish" }, { "node.virtual", "true" } }, {},
            kAudioDeviceTransportTypeVirtual },
        { "nothing known", {}, {}, kAudioDeviceTransportTypeUnknown },
    };
    // A bluez5 node is split by profile: a2dp gives classic Bluetooth and bap gives LE. Otherwise
    // device.bus decides, and on pci the node name or description tells HDMI, DisplayPort and
    // built-in apart. A virtual node is set apart from plain virtual only by a raop_sink or
    // raop-sink name, a raop.hostname, sess.media raop or node.network, and its raop name
    // outweighs an HDMI description. A merely raop-like name stays virtual, the null sink factory
    // is virtual, and empty properties give unknown.
    for (const auto& c : cases)
        EXPECT_EQ(SinkTransport::of(c.node, c.device), c.transport) << c.what;
}

TEST(PipeWirePods, ChannelVolumesSurviveTheirOwnPropsAndRoutes)
{
    uint8_t buffer[1024];
    spa_pod_builder builder;
    // buildProps writes into the caller's builder and returns the pod in that buffer;
    // channelVolumes reads the volumes back in order.
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* props = PipeWirePods::buildProps(builder, { 0.25f, 0.5f });
    EXPECT_THAT(PipeWirePods::channelVolumes(props), testing::Optional(testing::ElementsAre(0.25f, 0.5f)));

    // What a card reports: its active output route with the route's own volumes.
    uint8_t reported[1024];
    spa_pod_builder_init(&builder, reported, sizeof reported);
    spa_pod_frame frame;
    // Builds a Route object by hand with index 3, output direction, device 7, and a props field
    // whose value is the Props pod that buildProps appends next.
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route);
    spa_pod_builder_add(&builder, SPA_PARAM_ROUTE_index, SPA_POD_Int(3), SPA_PARAM_ROUTE_direction,
        SPA_POD_Id(SPA_DIRECTION_OUTPUT), SPA_PARAM_ROUTE_device, SPA_POD_Int(7), 0);
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_props, 0);
    PipeWirePods::buildProps(builder, { 0.5f });
    // Popping the frame closes the Route object, so the Props written inside it become its props
    // field.
    auto route = PipeWirePods::route(static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame)));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->index, 3);
    EXPECT_EQ(route->device, 7);
    EXPECT_TRUE(route->output);
    EXPECT_THAT(route->channelVolumes, testing::ElementsAre(0.5f));

    // The write names the same route and carries the new volumes, to be saved.
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    // buildRouteVolumes takes index and device from the parsed route and sets save.
    const spa_pod* write = PipeWirePods::buildRouteVolumes(builder, *route, { 0.125f, 0.125f });
    int32_t index = -1;
    int32_t device = -1;
    bool save = false;
    const spa_pod* writtenProps = nullptr;
    // spa_pod_parse_object returns a negative value when the object type or a listed property does
    // not match.
    ASSERT_GE(spa_pod_parse_object(write, SPA_TYPE_OBJECT_ParamRoute, nullptr, SPA_PARAM_ROUTE_index, SPA_POD_Int(&index),
                  SPA_PARAM_ROUTE_device, SPA_POD_Int(&device), SPA_PARAM_ROUTE_save, SPA_POD_Bool(&save),
                  SPA_PARAM_ROUTE_props, SPA_POD_Pod(&writtenProps)),
        0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(device, 7);
    EXPECT_TRUE(save);
    EXPECT_THAT(PipeWirePods::channelVolumes(writtenProps), testing::Optional(testing::ElementsAre(0.125f, 0.125f)));

    EXPECT_FALSE(PipeWirePods::route(props)) << "Props are no route";
    EXPECT_FALSE(PipeWirePods::channelVolumes(nullptr));
}

TEST(PipeWireTapPath, TheMarkerKeepsTheTargetsAStreamHadBeforeItWasMoved)
{
    PipeWireTapPath::SavedTargets saved;
    saved.targetObject = PipeWireMetadata::Value { "Spa:Id", "42" };
    saved.writtenNode = PipeWireMetadata::Value { "Spa:Id", "37" };
    // The marker keeps the device name and whichever SavedTargets fields are set; unset fields
    // come back unset and home comes back empty.
    auto marker = PipeWireTapPath::makeMarker("app.tonewarden.aggregate.X", saved);
    auto parsed = PipeWireTapPath::parseMarker(marker);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, "app.tonewarden.aggregate.X");
    EXPECT_EQ(parsed->second.targetObject, saved.targetObject);
    EXPECT_FALSE(parsed->second.targetNode);
    EXPECT_EQ(parsed->second.writtenNode, saved.writtenNode);
    EXPECT_EQ(parsed->second.home, "");
    // One carried in rather than moved keeps where it goes back to.
    PipeWireTapPath::SavedTargets carried;
    carried.home = "alsa_output.usb-headset";
    auto home = PipeWireTapPath::parseMarker(PipeWireTapPath::makeMarker("app.tonewarden.hold.X", carried));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->second.home, carried.home);
    EXPECT_FALSE(home->second.targetObject);

    // None of these is a JSON object with a device string, and each is rejected as a whole.
    for (const char* malformed : { "", "[]", "{\"device\": 3}", "{\"target.object\": null}", "not json" })
        EXPECT_FALSE(PipeWireTapPath::parseMarker(malformed)) << malformed;
    // A field of the wrong shape is dropped on its own while the rest of the marker still parses.
    auto odd = PipeWireTapPath::parseMarker(R"({"device": "d", "target.object": {"type": 1, "value": "x"}})");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->second.targetObject) << "a target of the wrong shape is dropped, not trusted";
    auto oddHome = PipeWireTapPath::parseMarker(R"({"device": "d", "home": 3})");
    ASSERT_TRUE(oddHome);
    EXPECT_EQ(oddHome->second.home, "");
}

TEST(PipeWireTapPath, APlayingStreamIsMovedJustAfterTheOutputRanACycle)
{
    constexpr std::int64_t ms = 1'000'000;
    constexpr std::int64_t margin = 300'000;
    // Times are in nanoseconds: the cycle starts at 1000 ms and lasts 20 ms, and ranLate's third
    // value is the 1006 ms at which it ran.
    const PipeWireIOFilter::Cycle cycle { 1000 * ms, 20 * ms };
    const PipeWireIOFilter::Cycle ranLate { 1000 * ms, 20 * ms, 1006 * ms };
    struct Case {
        const char* name;
        std::int64_t now;
        std::optional<PipeWireIOFilter::Cycle> cycle;
        // An empty result asks for no wait.
        std::optional<std::int64_t> wait;
    } cases[] = {
        { "as the cycle ran", 1000 * ms, cycle, std::nullopt },
        { "within 2 ms after it ran", 1002 * ms, cycle, std::nullopt },
        { "later in the cycle: just after the next one starts", 1005 * ms, cycle, 15 * ms + margin },
        { "a cycle run late: within 2 ms after it ran", 1007 * ms, ranLate, std::nullopt },
        { "a cycle run late: later", 1009 * ms, ranLate, 11 * ms + margin },
        { "the next cycle due and not run yet", 1021 * ms, cycle, margin },
        { "cycles due and not run", 1061 * ms, cycle, margin },
        { "the output stopped running", 1200 * ms, cycle, std::nullopt },
        { "no cycle yet", 1005 * ms, std::nullopt, std::nullopt },
        { "a clock read before the cycle's start", 999 * ms, cycle, std::nullopt },
        { "a cycle without length", 1005 * ms, PipeWireIOFilter::Cycle { 1000 * ms, 0 }, std::nullopt },
    };
    // Within 2 ms after the cycle ran, inclusive as 1002 shows, there is no wait. Later in the
    // cycle the wait runs to the next start plus the 0.3 ms margin, so 1020 - 1005 = 15 ms. For
    // ranLate the 2 ms count from 1006, so 1009 waits 11 ms. Once the next start has passed
    // without a run, only the margin is waited, until the output has been quiet long enough to
    // count as stopped.
    for (const auto& c : cases)
        EXPECT_EQ(PipeWireTapPath::untilEarlyInCycle(c.now, c.cycle), c.wait) << c.name;
}

// WirePlumber keeps a stream's settings under its class and the first of five properties it
// has, and writes keys with its own escapes for characters a key file reserves.
TEST(SavedStreamTargets, AStreamsKeyAndItsKeptOutputAreReadAsWirePlumberWritesThem)
{
    struct Case {
        const char* what;
        PipeWireProperties stream;
        std::string key;
    } cases[] = {
        { "an application ID", { { "media.class", "Stream/Output/Audio" }, { "application.id", "org.example.Player" }, { "node.name", "n" } },
            "Output/Audio:application.id:org.example.Player" },
        { "a media role first", { { "media.class", "Stream/Output/Audio" }, { "media.role", "Music" }, { "application.id", "a" } },
            "Output/Audio:media.role:Music" },
        { "only a node name", { { "media.class", "Stream/Output/Audio" }, { "node.name", "paplay" } }, "Output/Audio:node.name:paplay" },
        { "its target kept nothing of", { { "media.class", "Stream/Output/Audio" }, { "application.id", "a" }, { "state.restore-target", "false" } }, "" },
        { "not a stream", { { "media.class", "Audio/Sink" }, { "node.name", "sink" } }, "" },
    };
    // The class loses its Stream/ prefix and the key takes the first property found in a fixed
    // order, media.role before application.id before node.name. state.restore-target false, or a
    // class that is not a stream, gives an empty key.
    for (const auto& c : cases)
        EXPECT_EQ(SavedStreamTargets::keyOf(c.stream), c.key) << c.what;

    // The pid in the file name keeps parallel test processes apart.
    const auto file = std::filesystem::temp_directory_path() / ("tw-restore-stream-" + std::to_string(::getpid()));
    // Entries take the form key:target=value in the restore-stream group. \s and \e in a key stand
    // for a space and an equals sign, as the lookup of "Web Browser=1" shows, and a volume entry
    // does not count as a target.
    std::ofstream(file) << "[restore-stream]\n"
                           "Output/Audio:application.id:org.example.Player:target=alsa_output.usb\n"
                           "Output/Audio:application.name:Web\\sBrowser\\e1:target=bluez_output.a2dp\n"
                           "Output/Audio:application.id:org.example.Player:volume=0.5\n";
    SavedStreamTargets targets(file);
    EXPECT_EQ(targets.outputOf("Output/Audio:application.id:org.example.Player"), "alsa_output.usb");
    EXPECT_EQ(targets.outputOf("Output/Audio:application.name:Web Browser=1"), "bluez_output.a2dp");
    EXPECT_EQ(targets.outputOf("Output/Audio:application.id:org.example.Unknown"), "");
    // outputOf goes back to the file rather than keeping what it read at construction.
    std::filesystem::remove(file);
    EXPECT_EQ(targets.outputOf("Output/Audio:application.id:org.example.Player"), "") << "the file gone: nothing kept";
}

TEST(PipeWireMetadata, DefaultDevicesAreJSONObjectsWithAName)
{
    EXPECT_EQ(PipeWireMetadata::nameInJSON(R"({"name":"alsa_output.pci"})"), "alsa_output.pci");
    // jsonWithName escapes the quotes in the name, so nameInJSON returns it unchanged.
    EXPECT_EQ(PipeWireMetadata::nameInJSON(PipeWireMetadata::jsonWithName("a \"quoted\" sink")), "a \"quoted\" sink");
    // Only an object whose name is a string counts; a bare name, a number, an array or an empty
    // object give nullopt.
    for (const char* malformed : { "", "{}", R"({"name": 5})", "alsa_output.pci", "[\"name\"]" })
        EXPECT_FALSE(PipeWireMetadata::nameInJSON(malformed)) << malformed;
}

} // namespace tw::test
