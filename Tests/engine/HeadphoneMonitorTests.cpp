// Headphones leaving the default output, devices coming and going, and what must not count.
#include "Tonewarden/engine/HeadphoneMonitor.h"

#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualExecutor.h"
#include "engine/AudioWorldBuilders.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace tw::test {

// Fixture that watches simulated hardware through a monitor whose callbacks run on a manual main
// executor. Nothing is heard until main.drain() runs the queued work. The three callbacks append
// text to one events vector, so each test compares a single ordered list. The monitor is held by
// pointer so a test can destroy it while the hardware stays alive.
struct HeadphoneMonitorTest : testing::Test {
    ManualExecutor main;
    SimulatedAudioHardware hardware;
    std::unique_ptr<HeadphoneMonitor> monitor = std::make_unique<HeadphoneMonitor>(hardware, main);
    std::vector<std::string> events; // "disconnect <uid or none>", "removed <uid>", "added <uid>"
    AudioObjectID speakers = 0;

    void SetUp() override
    {
        speakers = hardware.addDevice(device("speakers", "Speakers"));
        hardware.setDefaultOutputDevice(speakers);
        monitor->onDisconnect = [this](const std::optional<std::string>& uid) {
            events.push_back("disconnect " + uid.value_or("none"));
        };
        monitor->onDeviceRemoved = [this](const std::string& uid) { events.push_back("removed " + uid); };
        monitor->onDeviceAdded = [this](const std::string& uid) { events.push_back("added " + uid); };
    }

    // Starts with `from` as the default output, then makes `to` the default.
    void move(AudioObjectID from, AudioObjectID to)
    {
        // The old default is set before start, so the monitor's baseline is `from`. Events raised
        // while starting are drained and cleared, so only the switch to `to` is checked.
        hardware.setDefaultOutputDevice(from);
        monitor->start();
        main.drain();
        events.clear();
        hardware.setDefaultOutputDevice(to);
        main.drain();
    }

    // Every aggregate built here shares the same name. Only the UID can therefore decide whether
    // the monitor treats it as the program's own.
    AggregateDescription aggregate(std::string uid)
    {
        AggregateDescription description;
        description.uid = std::move(uid);
        description.name = "tonewarden-com.spotify.client";
        description.mainSubDevice = "speakers";
        description.subDevices = { { "speakers" } };
        return description;
    }
};

TEST_F(HeadphoneMonitorTest, ReportsHeadphonesLeavingTheDefaultOutput)
{
    // Per the table, leaving a Bluetooth, Bluetooth LE, USB, AirPlay or FireWire default counts as
    // a disconnect when the new default is built-in, HDMI, virtual or aggregate. Moving Bluetooth
    // to USB does not count, nor does leaving built-in or Thunderbolt.
    struct Case {
        const char* name;
        std::uint32_t from;
        std::uint32_t to;
        bool disconnect;
    } cases[] = {
        { "Bluetooth to built-in", kAudioDeviceTransportTypeBluetooth, kAudioDeviceTransportTypeBuiltIn, true },
        { "Bluetooth LE to HDMI", kAudioDeviceTransportTypeBluetoothLE, kAudioDeviceTransportTypeHDMI, true },
        { "USB to built-in", kAudioDeviceTransportTypeUSB, kAudioDeviceTransportTypeBuiltIn, true },
        { "AirPlay to built-in", kAudioDeviceTransportTypeAirPlay, kAudioDeviceTransportTypeBuiltIn, true },
        { "FireWire to virtual", kAudioDeviceTransportTypeFireWire, kAudioDeviceTransportTypeVirtual, true },
        { "Bluetooth to aggregate", kAudioDeviceTransportTypeBluetooth, kAudioDeviceTransportTypeAggregate, true },
        { "Bluetooth to USB", kAudioDeviceTransportTypeBluetooth, kAudioDeviceTransportTypeUSB, false },
        { "built-in to Bluetooth", kAudioDeviceTransportTypeBuiltIn, kAudioDeviceTransportTypeBluetooth, false },
        { "built-in to HDMI", kAudioDeviceTransportTypeBuiltIn, kAudioDeviceTransportTypeHDMI, false },
        { "Thunderbolt to built-in", kAudioDeviceTransportTypeThunderbolt, kAudioDeviceTransportTypeBuiltIn, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own hardware and monitor, so devices and the remembered default
        // never carry over. Only onDisconnect is copied, which sends the reports into the shared
        // events vector.
        SimulatedAudioHardware world;
        HeadphoneMonitor fresh(world, main);
        fresh.onDisconnect = monitor->onDisconnect;
        AudioObjectID from = world.addDevice(device("from", "From", c.from));
        AudioObjectID to = world.addDevice(device("to", "To", c.to));
        world.setDefaultOutputDevice(from);
        fresh.start();
        events.clear();
        world.setDefaultOutputDevice(to);
        main.drain();
        EXPECT_EQ(events, c.disconnect ? std::vector<std::string> { "disconnect from" } : std::vector<std::string> {});
        // Whether or not a disconnect fires, the monitor records the new default's transport type
        // and UID.
        EXPECT_EQ(fresh.lastTransportType(), c.to);
        EXPECT_EQ(fresh.lastDefaultUID(), "to");
    }
}

TEST_F(HeadphoneMonitorTest, AnUnreadableNewDeviceCountsAsNotHeadphones)
{
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    AudioObjectID mystery = hardware.addDevice(device("mystery", "Mystery", kAudioDeviceTransportTypeUSB));
    // The new default's transport type cannot be read. It is stored as 0 and treated as not
    // headphones, so leaving the headset is still reported.
    hardware.injectFault(readFault(mystery, kAudioDevicePropertyTransportType));
    move(headset, mystery);
    EXPECT_THAT(events, ElementsAre("disconnect headset"));
    EXPECT_EQ(monitor->lastTransportType(), 0u);

    hardware.setDefaultOutputDevice(headset);
    main.drain();
    events.clear();
    // No default output at all also counts as leaving the headset, and the remembered UID becomes
    // empty.
    hardware.setDefaultOutputDevice(kAudioObjectUnknown);
    main.drain();
    EXPECT_THAT(events, ElementsAre("disconnect headset")) << "no default output at all";
    EXPECT_EQ(monitor->lastDefaultUID(), std::nullopt);
}

TEST_F(HeadphoneMonitorTest, ALeftDeviceWithoutAReadableUIDIsReportedAsNone)
{
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    // The headset's UID cannot be read. The disconnect still fires, with no UID, which the
    // callback prints as "none".
    hardware.injectFault(readFault(headset, kAudioDevicePropertyDeviceUID));
    move(headset, speakers);
    EXPECT_THAT(events, ElementsAre("disconnect none"));
}

// The owner asks for the speakers while the headset is the default: only the change that lands
// on the speakers passes silently, whatever comes first, and only once. Every change is reported.
TEST_F(HeadphoneMonitorTest, ASuppressedChangeIsFollowedSilentlyAndOthersAreJudgedNormally)
{
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    hardware.addDevice(device("hdmi", "HDMI", kAudioDeviceTransportTypeHDMI));
    std::vector<std::string> reported;
    // The reported list must equal the moves made, so onDefaultChange fires on every change,
    // suppressed or not.
    monitor->onDefaultChange = [&](const std::optional<std::string>& uid) { reported.push_back(uid.value_or("none")); };
    struct Case {
        const char* name;
        std::vector<std::string> moves; // after the suppression, from the headset
        std::vector<std::string> events;
    } cases[] = {
        { "the change asked for", { "speakers" }, {} },
        { "a loss on the way, then the change asked for", { "hdmi", "headset", "speakers" }, { "disconnect headset" } },
        { "used once", { "speakers", "headset", "speakers" }, { "disconnect headset" } },
    };
    // move() calls start on every pass. A repeated start is expected to add nothing, as the
    // start-once test checks. clearSuppression at the end of a pass keeps any unused suppression
    // out of the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        move(speakers, headset);
        reported.clear();
        monitor->suppressChangeTo("speakers");
        for (const auto& uid : c.moves) {
            hardware.setDefaultOutputDevice(hardware.deviceWithUID(uid));
            main.drain();
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(reported, c.moves);
        EXPECT_EQ(monitor->lastTransportType(), kAudioDeviceTransportTypeBuiltIn);
        EXPECT_EQ(monitor->lastDefaultUID(), "speakers");
        monitor->clearSuppression();
    }
}

TEST_F(HeadphoneMonitorTest, AWithdrawnSuppressionLetsTheNextLossThrough)
{
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    AudioObjectID speakers = hardware.deviceWithUID("speakers");
    hardware.setDefaultOutputDevice(headset);
    monitor->start();
    // The suppression is withdrawn before the system changes anything.
    monitor->suppressChangeTo("speakers"); // the owner's own change was refused by the system
    monitor->clearSuppression();
    hardware.setDefaultOutputDevice(speakers);
    main.drain();
    EXPECT_THAT(events, ElementsAre("disconnect headset"));
}

TEST_F(HeadphoneMonitorTest, ReportsRemovalsBeforeAdditions)
{
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    AudioObjectID hdmi = hardware.addDevice(device("hdmi", "HDMI", kAudioDeviceTransportTypeHDMI));
    monitor->start();
    // Changes that land before the main thread turns are heard as one.
    hardware.addDevice(device("dock", "Dock", kAudioDeviceTransportTypeUSB));
    hardware.removeDevice(headset);
    hardware.addDevice(device("tv", "TV", kAudioDeviceTransportTypeHDMI));
    hardware.removeDevice(hdmi);
    main.drain();
    EXPECT_THAT(events, ElementsAre("removed hdmi", "removed headset", "added dock", "added tv"));
    EXPECT_THAT(monitor->knownDeviceUIDs(), ElementsAre("dock", "speakers", "tv"));
}

TEST_F(HeadphoneMonitorTest, InputOnlyDevicesCount)
{
    monitor->start();
    auto microphone = device("mic", "Microphone");
    // The microphone has no output streams, yet it is still reported when added and when removed.
    microphone.outputStreams = 0;
    microphone.inputStreams = 1;
    AudioObjectID mic = hardware.addDevice(microphone);
    main.drain();
    hardware.removeDevice(mic);
    main.drain();
    EXPECT_THAT(events, ElementsAre("added mic", "removed mic"));
}

TEST_F(HeadphoneMonitorTest, TheProgramsOwnAggregateDevicesNeverComeOrGo)
{
    monitor->start();
    AudioObjectID own = 0;
    AudioObjectID other = 0;
    // Both aggregates share a name; only this UID's program prefix keeps the device out of the
    // known list and out of the add and remove events.
    ASSERT_EQ(hardware.createAggregateDevice(aggregate("app.tonewarden.aggregate.0B0C0D0E-0000-4000-8000-000000000000"), own),
        kAudioHardwareNoError);
    ASSERT_EQ(hardware.createAggregateDevice(aggregate("org.other.aggregate"), other), kAudioHardwareNoError);
    main.drain();
    EXPECT_THAT(monitor->knownDeviceUIDs(), ElementsAre("org.other.aggregate", "speakers"));
    hardware.destroyAggregateDevice(own);
    hardware.destroyAggregateDevice(other);
    main.drain();
    EXPECT_THAT(events, ElementsAre("added org.other.aggregate", "removed org.other.aggregate"));
}

TEST_F(HeadphoneMonitorTest, AnUnreadableDeviceListChangesNothing)
{
    using Op = SimulatedAudioHardware::Operation;
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    monitor->start();
    for (auto op : { Op::GetPropertyDataSize, Op::GetPropertyData }) {
        SCOPED_TRACE(int(op));
        // The list read fails, so the dock's arrival is neither reported nor recorded. The cast
        // gives the trace a printable label for the failing operation.
        hardware.injectFault(fault(op, kAudioObjectSystemObject, kAudioHardwarePropertyDevices));
        AudioObjectID dock = hardware.addDevice(device("dock", "Dock"));
        main.drain();
        EXPECT_THAT(events, IsEmpty());
        EXPECT_THAT(monitor->knownDeviceUIDs(), ElementsAre("headset", "speakers"));

        hardware.clearFaults();
        // Removing the dock brings the list back to the last good snapshot, so no event fires.
        hardware.removeDevice(dock);
        main.drain();
        EXPECT_THAT(events, IsEmpty()) << "the next readable change reports only what changed since the last look";
    }
    hardware.removeDevice(headset);
    main.drain();
    EXPECT_THAT(events, ElementsAre("removed headset"));
}

TEST_F(HeadphoneMonitorTest, AnUnreadableFirstListIsNoInformation)
{
    using Op = SimulatedAudioHardware::Operation;
    hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    // The list read fails during start, so there is no baseline. The first list that can be read
    // becomes the baseline silently.
    hardware.injectFault(fault(Op::GetPropertyData, kAudioObjectSystemObject, kAudioHardwarePropertyDevices));
    monitor->start();
    hardware.clearFaults();
    AudioObjectID dock = hardware.addDevice(device("dock", "Dock"));
    main.drain();
    EXPECT_THAT(events, IsEmpty()) << "the first readable list is the baseline, not news";
    EXPECT_THAT(monitor->knownDeviceUIDs(), ElementsAre("dock", "headset", "speakers"));

    hardware.removeDevice(dock);
    main.drain();
    EXPECT_THAT(events, ElementsAre("removed dock")) << "changes after it are reported";
}

TEST_F(HeadphoneMonitorTest, StartsOnceAndKeepsStateWithoutCallbacks)
{
    AudioObjectID headset = hardware.addDevice(device("headset", "Headset", kAudioDeviceTransportTypeBluetooth));
    hardware.setDefaultOutputDevice(headset);
    EXPECT_FALSE(monitor->listenerInstalled());
    EXPECT_EQ(monitor->lastTransportType(), 0u);
    monitor->start();
    // The second start is expected to be a no-op, so the two live listeners come from the one real
    // start.
    monitor->start();
    EXPECT_TRUE(monitor->listenerInstalled());
    EXPECT_EQ(hardware.liveCounts().listeners, 2);
    EXPECT_EQ(monitor->lastDefaultUID(), "headset");
    EXPECT_EQ(monitor->lastTransportType(), kAudioDeviceTransportTypeBluetooth);

    // With callbacks cleared, changes still update the default, the transport type and the known
    // devices. onDeviceRemoved stays set, but nothing is removed.
    monitor->onDisconnect = nullptr;
    monitor->onDeviceAdded = nullptr;
    hardware.setDefaultOutputDevice(speakers);
    hardware.addDevice(device("dock", "Dock"));
    main.drain();
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(monitor->lastDefaultUID(), "speakers");
    EXPECT_THAT(monitor->knownDeviceUIDs(), ElementsAre("dock", "headset", "speakers"));
    EXPECT_EQ(monitor->lastTransportType(), kAudioDeviceTransportTypeBuiltIn);

    // Destroying the monitor must remove every listener. The later change and drain check that
    // nothing calls into the destroyed monitor.
    monitor.reset();
    EXPECT_EQ(hardware.liveCounts().listeners, 0);
    hardware.setDefaultOutputDevice(headset);
    main.drain();
}

} // namespace tw::test
