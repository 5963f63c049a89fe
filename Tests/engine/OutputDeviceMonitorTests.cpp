// Which devices the output list holds, their order, and the 3 s stream.
#include "Tonewarden/engine/OutputDeviceMonitor.h"

#include "Platform/simulated/DemoWorld.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "engine/AudioWorldBuilders.h"
#include "engine/StreamRecorder.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

namespace tw::test {

using Op = SimulatedAudioHardware::Operation;

namespace {
    // "uid:name" with a leading "*" for the default device, in list order.
    std::vector<std::string> rows(const OutputDeviceMonitor::Devices& devices)
    {
        std::vector<std::string> rows;
        for (const auto& device : devices)
            rows.push_back((device.isDefault ? "*" : "") + device.uid + ":" + device.name);
        return rows;
    }
}

// Fixture whose names mix upper and lower case, to show the sort ignores case. The default, zeta,
// would sort last by name. The microphone has no output streams and must never be listed.
struct OutputDeviceMonitorTest : testing::Test {
    SimulatedAudioHardware hardware;
    OutputDeviceMonitor monitor { hardware };
    AudioObjectID zeta = 0;

    void SetUp() override
    {
        auto microphone = device("mic", "A Microphone");
        microphone.outputStreams = 0;
        microphone.inputStreams = 1;
        hardware.addDevice(microphone);
        hardware.addDevice(device("hdmi", "C HDMI", kAudioDeviceTransportTypeHDMI));
        zeta = hardware.addDevice(device("zeta", "Zeta Speakers"));
        hardware.addDevice(device("usb", "b USB", kAudioDeviceTransportTypeUSB));
        hardware.setDefaultOutputDevice(zeta);
    }
};

TEST_F(OutputDeviceMonitorTest, ListsOutputDevicesDefaultFirstThenByNameIgnoringCase)
{
    auto devices = monitor.devices();
    // The default comes first. Then "b USB" precedes "C HDMI" because case is ignored. The
    // microphone is absent.
    EXPECT_THAT(rows(devices), ElementsAre("*zeta:Zeta Speakers", "usb:b USB", "hdmi:C HDMI"));
    EXPECT_EQ(devices[0].id, zeta);
    EXPECT_EQ(monitor.devices(), devices) << "unchanged hardware gives equal lists";
}

TEST_F(OutputDeviceMonitorTest, LeavesOutDevicesWithoutOutputStreamsOrUIDAndNamesUnnamedOnesByUID)
{
    AudioObjectID nameless = hardware.addDevice(device("nameless", "Nameless"));
    AudioObjectID anonymous = hardware.addDevice(device("anonymous", "Anonymous"));
    AudioObjectID mute = hardware.addDevice(device("mute", "Mute"));
    // A failed name read falls back to the UID as the name. A UID read that succeeds without a
    // value drops the device, and so does a failed output-stream size read, which is taken as no
    // output streams.
    hardware.injectFault(readFault(nameless, kAudioObjectPropertyName));
    hardware.injectFault(readFault(anonymous, kAudioDevicePropertyDeviceUID, kAudioHardwareNoError));
    hardware.injectFault(fault(Op::GetPropertyDataSize, mute,
        AudioObjectPropertyAddress { kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0 }));
    EXPECT_THAT(rows(monitor.devices()),
        ElementsAre("*zeta:Zeta Speakers", "usb:b USB", "hdmi:C HDMI", "nameless:nameless"));
}

TEST_F(OutputDeviceMonitorTest, LeavesOutTheProgramsOwnAggregateDevicesButNotOthers)
{
    // Only the UID carrying the program's aggregate prefix is left out. The other aggregate sorts
    // by its name, "aggregate …", ahead of "b USB".
    for (const char* uid : { "app.tonewarden.aggregate.6F1D2C1E-0000-4000-8000-000000000001", "org.other.aggregate" }) {
        AggregateDescription description;
        description.uid = uid;
        description.name = std::string("aggregate ") + uid;
        description.mainSubDevice = "zeta";
        description.subDevices = { { "zeta" } };
        AudioObjectID aggregate = 0;
        ASSERT_EQ(hardware.createAggregateDevice(description, aggregate), kAudioHardwareNoError);
    }
    EXPECT_THAT(rows(monitor.devices()), ElementsAre("*zeta:Zeta Speakers",
        "org.other.aggregate:aggregate org.other.aggregate", "usb:b USB", "hdmi:C HDMI"));
}

TEST_F(OutputDeviceMonitorTest, EqualNamesKeepTheSystemsOrder)
{
    // These names are equal when case is ignored, so the order they were added in decides, which
    // means the sort keeps ties stable.
    hardware.addDevice(device("second", "b usb"));
    hardware.addDevice(device("third", "B USB"));
    EXPECT_THAT(rows(monitor.devices()),
        ElementsAre("*zeta:Zeta Speakers", "usb:b USB", "second:b usb", "third:B USB", "hdmi:C HDMI"));
}

TEST_F(OutputDeviceMonitorTest, WithoutADefaultOutputAllAreSortedByName)
{
    // Whether the default read fails or the default is unknown, no row is marked. Zeta then sorts
    // last by name.
    hardware.injectFault(readFault(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice));
    EXPECT_THAT(rows(monitor.devices()), ElementsAre("usb:b USB", "hdmi:C HDMI", "zeta:Zeta Speakers"));
    hardware.clearFaults();
    hardware.setDefaultOutputDevice(kAudioObjectUnknown);
    EXPECT_THAT(rows(monitor.devices()), ElementsAre("usb:b USB", "hdmi:C HDMI", "zeta:Zeta Speakers"));
}

TEST_F(OutputDeviceMonitorTest, AnUnreadableDeviceListGivesAnEmptyList)
{
    const SimulatedAudioHardware::Fault faults[] = {
        fault(Op::GetPropertyDataSize, kAudioObjectSystemObject, kAudioHardwarePropertyDevices),
        fault(Op::GetPropertyDataSize, kAudioObjectSystemObject, kAudioHardwarePropertyDevices, kAudioHardwareNoError),
        readFault(kAudioObjectSystemObject, kAudioHardwarePropertyDevices),
    };
    // Faults are cleared on each pass, so each list is built under exactly one fault.
    for (const auto& f : faults) {
        hardware.clearFaults();
        hardware.injectFault(f);
        EXPECT_THAT(monitor.devices(), IsEmpty());
    }
}

TEST(OutputDeviceMonitor, TheDemoWorldOffersItsThreeOutputs)
{
    SimulatedAudioHardware hardware;
    SimulatedWorkspace workspace;
    DemoWorld::install(hardware, workspace);
    EXPECT_THAT(rows(OutputDeviceMonitor(hardware).devices()),
        ElementsAre(std::string("*") + DemoWorld::builtInOutputUID + ":" + DemoWorld::builtInOutputName,
            std::string(DemoWorld::hdmiUID) + ":" + DemoWorld::hdmiName,
            std::string(DemoWorld::headsetUID) + ":" + DemoWorld::headsetName));
}

TEST_F(OutputDeviceMonitorTest, StreamsAListAtOnceThenEveryThreeSeconds)
{
    StreamRecorder<OutputDeviceMonitor::Devices> recorder;
    // The stream delivers the three current outputs at once. A device added afterwards appears
    // only at the 3000 ms tick, not at 2999 ms. Releasing the handle stops any later delivery.
    auto stream = recorder.start(monitor, &OutputDeviceMonitor::stream);
    ASSERT_THAT(recorder.delivered, SizeIs(1));
    EXPECT_THAT(recorder.delivered[0], SizeIs(3));

    hardware.addDevice(device("new", "New"));
    recorder.scheduler.advance(2999ms);
    EXPECT_THAT(recorder.delivered, SizeIs(1));
    recorder.scheduler.advance(1ms);
    ASSERT_THAT(recorder.delivered, SizeIs(2));
    EXPECT_THAT(recorder.delivered[1], SizeIs(4));

    stream.reset();
    recorder.scheduler.advance(10s);
    EXPECT_THAT(recorder.delivered, SizeIs(2));
}

} // namespace tw::test
