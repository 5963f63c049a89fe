// Device lookup, default-output changes with their read-back, and waiting for a device to live.
#include "Tonewarden/engine/CoreAudioUtils.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualClock.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::ElementsAre;

namespace tw::test {

// Fixture in which one manual clock drives both the simulated hardware and the utilities, so any
// wait the utilities perform moves simulated time, never real time. The log sink records each line
// they write. SetUp adds a wired speaker and a Bluetooth headset and makes the speakers the
// default output.
struct CoreAudioUtilsTest : testing::Test {
    ManualClock clock;
    SimulatedAudioHardware hardware { clock };
    CapturingLogSink log;
    // Declared after hardware, clock and log because members are built in declaration order and
    // utils is handed references to them.
    CoreAudioUtils utils { hardware, clock, &log };
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;

    void SetUp() override
    {
        speakers = hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
        headset = hardware.addDevice({ .uid = "headset", .name = "Headset",
            .transportType = kAudioDeviceTransportTypeBluetooth });
        hardware.setDefaultOutputDevice(speakers);
    }

    // The status defaults to a generic error. Passing kAudioHardwareNoError makes the operation
    // report success without doing its usual work. The cases below rely on this for a size read
    // that gives 0 and for a write that succeeds while the default stays put.
    SimulatedAudioHardware::Fault fault(SimulatedAudioHardware::Operation operation, AudioObjectPropertySelector selector,
        OSStatus status = kAudioHardwareUnspecifiedError)
    {
        return SimulatedAudioHardware::Fault(operation, status, kAudioObjectSystemObject, globalAddress(selector));
    }
};

TEST_F(CoreAudioUtilsTest, FindsDevicesByExactUIDAndTheFirstOfTwinsWins)
{
    // A later device reuses the speakers' UID. The lookup must still return the first one added,
    // so the search settles on the earliest match in the system's order.
    AudioObjectID twin = hardware.addDevice({ .uid = "speakers", .name = "Second speakers" });
    EXPECT_EQ(utils.deviceID("speakers"), speakers);
    EXPECT_NE(twin, speakers);
    EXPECT_EQ(utils.deviceID("headset"), headset);
    // Matching is on the UID and is case-sensitive. "Headset" is only the device's name and finds
    // nothing.
    EXPECT_EQ(utils.deviceID("Headset"), std::nullopt);
    EXPECT_EQ(utils.deviceID(""), std::nullopt);
}

TEST_F(CoreAudioUtilsTest, ADeviceListThatCannotBeReadFindsNothing)
{
    using Op = SimulatedAudioHardware::Operation;
    // Each of the two reads needed to fetch the device list is failed in turn. Faults are cleared
    // after each pass, so every read is tested on its own.
    for (auto op : { Op::GetPropertyDataSize, Op::GetPropertyData }) {
        hardware.injectFault(fault(op, kAudioHardwarePropertyDevices));
        EXPECT_EQ(utils.deviceID("speakers"), std::nullopt);
        hardware.clearFaults();
    }
    // The size read succeeds but yields 0, so the list is empty and the lookup finds nothing.
    hardware.injectFault(fault(Op::GetPropertyDataSize, kAudioHardwarePropertyDevices, kAudioHardwareNoError));
    EXPECT_EQ(utils.deviceID("speakers"), std::nullopt) << "a size of 0";
}

TEST_F(CoreAudioUtilsTest, ADeviceWhoseUIDCannotBeReadIsSkipped)
{
    // Only the speakers' UID read fails. That device is skipped, and the headset is still found,
    // so one unreadable device does not end the search.
    hardware.injectFault(SimulatedAudioHardware::Fault(SimulatedAudioHardware::Operation::GetPropertyData,
        kAudioHardwareUnspecifiedError, speakers, globalAddress(kAudioDevicePropertyDeviceUID)));
    EXPECT_EQ(utils.deviceID("speakers"), std::nullopt);
    EXPECT_EQ(utils.deviceID("headset"), headset);
}

TEST_F(CoreAudioUtilsTest, SettingTheDefaultOutputReportsWhetherTheSystemTookIt)
{
    using Op = SimulatedAudioHardware::Operation;
    // In "taken, not yet made" the write succeeds but the default stays on the speakers, and the
    // result is still true. The return value follows the write's status, and the read-back only
    // shapes the log line.
    struct Case {
        const char* name;
        std::string uid;
        std::optional<SimulatedAudioHardware::Fault> fault;
        bool result;
        AudioObjectID defaultAfter;
        std::string logLine;
        LogLevel level;
    } cases[] = {
        { "accepted", "headset", {}, true, headset,
            "setSystemDefaultOutput: requested headset, system now reports headset", LogLevel::Info },
        { "unknown UID", "nowhere", {}, false, speakers,
            "setSystemDefaultOutput: no AudioObjectID for UID nowhere", LogLevel::Error },
        { "write fails", "headset", fault(Op::SetPropertyData, kAudioHardwarePropertyDefaultOutputDevice), false, speakers,
            "setSystemDefaultOutput failed (" + std::to_string(kAudioHardwareUnspecifiedError) + ") for UID headset",
            LogLevel::Error },
        { "taken, not yet made", "headset",
            fault(Op::SetPropertyData, kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwareNoError), true, speakers,
            "setSystemDefaultOutput: requested headset, system now reports speakers", LogLevel::Info },
        { "read-back unavailable", "headset", fault(Op::GetPropertyData, kAudioHardwarePropertyDefaultOutputDevice),
            true, headset, "setSystemDefaultOutput: set headset (read-back unavailable)", LogLevel::Info },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared and the default reset first, so no case inherits state from the one
        // before.
        hardware.clearFaults();
        hardware.setDefaultOutputDevice(speakers);
        log.clear();
        if (c.fault)
            hardware.injectFault(*c.fault);
        EXPECT_EQ(utils.setSystemDefaultOutput(c.uid), c.result);
        // Faults are cleared again before the default is read, so the check sees the real hardware
        // state and not a faulted read.
        hardware.clearFaults();
        EXPECT_EQ(hardware.defaultOutputDevice(), c.defaultAfter);
        auto entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.logLine);
        EXPECT_EQ(entries[0].level, c.level);
        EXPECT_EQ(entries[0].category, "CoreAudioUtils");
        EXPECT_EQ(entries[0].subsystem, "app.tonewarden.host");
    }
}

TEST_F(CoreAudioUtilsTest, WaitingForADeviceToLiveUsesTheClock)
{
    // With a 0.01 s poll, a device that goes alive after 35 ms is seen at the fifth check, at 40
    // ms, after failing at 0, 10, 20 and 30. A raw alive value of 2 does not count as alive. A
    // timeout of 0 returns false without a single wait, even for a device already alive.
    struct Case {
        const char* name;
        SimulatedAudioHardware::Alive alive;
        std::optional<std::uint32_t> rawValue;
        double timeout;
        bool result;
        Duration waited;
    } cases[] = {
        { "alive at once", SimulatedAudioHardware::Alive::now(), {}, 2.0, true, 0ms },
        { "alive mid-wait", SimulatedAudioHardware::Alive::after(35ms), {}, 2.0, true, 40ms },
        { "never alive", SimulatedAudioHardware::Alive::never(), {}, 2.0, false, 2000ms },
        { "reads 2", SimulatedAudioHardware::Alive::now(), 2u, 0.5, false, 500ms },
        { "no time to wait", SimulatedAudioHardware::Alive::now(), {}, 0.0, false, 0ms },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device with a UID built from the case name. The clock is never
        // reset, so elapsed time is measured from a per-case start; the 0.0101 tolerance allows
        // about one poll of drift.
        AudioObjectID device = hardware.addDevice({ .uid = std::string("late-") + c.name, .name = c.name, .alive = c.alive });
        if (c.rawValue)
            hardware.setAliveValue(device, *c.rawValue);
        Duration before = clock.elapsed();
        EXPECT_EQ(utils.waitUntilAlive(device, c.timeout, 0.01), c.result);
        EXPECT_NEAR(std::chrono::duration<double>(clock.elapsed() - before).count(),
            std::chrono::duration<double>(c.waited).count(), 0.0101);
    }
}

} // namespace tw::test
