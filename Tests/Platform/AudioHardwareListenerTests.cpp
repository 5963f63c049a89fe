/*
 * Checks how the simulated audio hardware delivers property-listener callbacks. A listener fires
 * on the executor it was registered with, and a queuing executor is not run inline. Listeners fire
 * only on real changes, and never after their token is removed. The fixture owns an AudioWorld
 * whose hardware the tests drive directly, two ManualExecutors that hold posted work until
 * drained, and a log of listener names, from which each test reads which notifications came and in
 * what order. Batching with changeTogether, a chosen notification order and registration errors
 * are covered too.
 */
#include "AudioWorld.h"
#include "Support/ManualExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::test {
namespace {

    using ::testing::ElementsAre;
    using ::testing::IsEmpty;

    // Addresses on the system object for the default output and for the device list, shared by
    // most tests.
    constexpr auto defaultOutput = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    constexpr auto deviceList = globalAddress(kAudioHardwarePropertyDevices);

    // Builds the output-scope volume address for one element. In this world the speakers answer
    // only element 0, so volume(1) on them is an unknown property.
    constexpr AudioObjectPropertyAddress volume(AudioObjectPropertyElement element)
    {
        return { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element };
    }

    class AudioHardwareListeners : public ::testing::Test {
    protected:
        // Registers a listener on `executor` that appends "<name>" to `calls`.
        PropertyListenerToken listen(
            AudioObjectID object, AudioObjectPropertyAddress address, Executor& executor, std::string name)
        {
            // The token starts at zero, so the EXPECT_NE below shows that registration wrote one.
            PropertyListenerToken token = 0;
            EXPECT_EQ(
                hw.addPropertyListener(
                    object, address, executor,
                    [this, name](AudioObjectID, const AudioObjectPropertyAddress&) { calls.push_back(name); }, token),
                0);
            EXPECT_NE(token, 0u);
            return token;
        }

        AudioWorld world;
        // The reference must be declared after `world`, because members are initialised in
        // declaration order and it binds to world.hardware.
        SimulatedAudioHardware& hw = world.hardware;
        ManualExecutor main;
        ManualExecutor other;
        std::vector<std::string> calls;
    };

    TEST_F(AudioHardwareListeners, FireOnTheExecutorTheyWereRegisteredWith)
    {
        AudioObjectID firedObject = 0;
        AudioObjectPropertyAddress firedAddress;
        PropertyListenerToken token = 0;
        ASSERT_EQ(hw.addPropertyListener(
                      kAudioObjectSystemObject, defaultOutput, other,
                      [&](AudioObjectID object, const AudioObjectPropertyAddress& address) {
                          firedObject = object;
                          firedAddress = address;
                      },
                      token),
            0);

        hw.setDefaultOutputDevice(world.headphones);
        EXPECT_EQ(main.pending(), 0u);
        // The change only posts to `other`; the callback runs when that executor is drained.
        EXPECT_EQ(firedObject, 0u); // not called inline
        EXPECT_EQ(other.drain(), 1);
        EXPECT_EQ(firedObject, kAudioObjectSystemObject);
        EXPECT_EQ(firedAddress, defaultOutput);

        hw.setDefaultOutputDevice(world.headphones); // no change, no call
        EXPECT_EQ(other.pending(), 0u);
    }

    TEST_F(AudioHardwareListeners, NeverRunAfterRemovalEvenWhenAlreadyPosted)
    {
        auto token = listen(kAudioObjectSystemObject, defaultOutput, main, "default");
        hw.setDefaultOutputDevice(world.headphones);
        ASSERT_EQ(main.pending(), 1u);

        // The callback is already queued on main; removing the token now must still keep it from
        // running.
        EXPECT_EQ(hw.removePropertyListener(token), 0);
        main.drain();
        hw.setDefaultOutputDevice(world.speakers);
        EXPECT_EQ(main.pending(), 0u);
        EXPECT_THAT(calls, IsEmpty());

        // A second removal of the same token reports a bad-object error, and no listener stays
        // registered.
        EXPECT_EQ(hw.removePropertyListener(token), kAudioHardwareBadObjectError);
        EXPECT_EQ(hw.liveCounts().listeners, 0);
    }

    TEST_F(AudioHardwareListeners, VolumeListenersFirePerElementOnOutsideAndOwnChanges)
    {
        listen(world.headphones, volume(1), main, "channel 1");
        listen(world.headphones, volume(2), main, "channel 2");
        listen(world.speakers, volume(0), main, "speakers");

        // setVolume stands for outside changes. Channel 1 is set to the value it already has, so
        // it does not fire.
        hw.setVolume(world.headphones, 2, 0.2f); // volume keys
        hw.setVolume(world.headphones, 1, 0.5f); // unchanged
        // The program's own write through setFloat32 notifies too, so channel 1 fires after
        // channel 2, in the order of the changes. The speakers' listener never fires.
        EXPECT_EQ(hw.setFloat32(world.headphones, volume(1), 0.7f), 0); // the program's own write
        main.drain();
        EXPECT_THAT(calls, ElementsAre("channel 2", "channel 1"));
    }

    TEST_F(AudioHardwareListeners, DeviceListFiresForDevicesAndAggregatesComingAndGoing)
    {
        listen(kAudioObjectSystemObject, deviceList, main, "devices");
        SimulatedAudioHardware::DeviceDescription usb;
        usb.uid = "usb";
        auto added = hw.addDevice(usb);
        auto tap = TapDescription::stereoMixdownOfProcesses({ world.music });
        AudioObjectID aggregate = 0;
        // Creating and destroying an aggregate each change the device list, as adding and removing
        // a device do, which gives the four notifications counted below.
        ASSERT_EQ(hw.createAggregateDevice(AudioWorld::aggregateFor(tap, "speakers"), aggregate), 0);
        ASSERT_EQ(hw.destroyAggregateDevice(aggregate), 0);
        hw.removeDevice(added);
        EXPECT_EQ(main.drain(), 4);
        EXPECT_EQ(calls.size(), 4u);
    }

    TEST_F(AudioHardwareListeners, TestsChooseTheOrderOfOneChangesNotifications)
    {
        listen(kAudioObjectSystemObject, defaultOutput, main, "default");
        listen(kAudioObjectSystemObject, deviceList, main, "devices");

        // With no order set, the device-list notification comes before the default-output one for
        // the same change.
        hw.removeDevice(world.speakers); // the default goes: both fire
        main.drain();
        EXPECT_THAT(calls, ElementsAre("devices", "default"));

        calls.clear();
        // Naming the default-output selector makes it notify first for later changes.
        hw.setNotificationOrder({ kAudioHardwarePropertyDefaultOutputDevice });
        hw.removeDevice(world.headphones);
        main.drain();
        EXPECT_THAT(calls, ElementsAre("default", "devices"));
    }

    TEST_F(AudioHardwareListeners, ChangesMadeTogetherFireEachPropertyOnce)
    {
        listen(kAudioObjectSystemObject, defaultOutput, main, "default");
        listen(kAudioObjectSystemObject, deviceList, main, "devices");
        hw.setNotificationOrder({ kAudioHardwarePropertyDefaultOutputDevice });

        // Nothing is posted inside the batch. At its end, each changed property notifies once, in
        // the chosen order, although the device list changed twice.
        hw.changeTogether([&] {
            hw.removeDevice(world.headphones);
            SimulatedAudioHardware::DeviceDescription usb;
            usb.uid = "usb";
            hw.setDefaultOutputDevice(hw.addDevice(usb));
            EXPECT_EQ(main.pending(), 0u);
        });
        main.drain();
        EXPECT_THAT(calls, ElementsAre("default", "devices"));
    }

    TEST_F(AudioHardwareListeners, ProcessFlagsFireOnlyWhenTheyChange)
    {
        listen(world.voice, globalAddress(kAudioProcessPropertyIsRunningOutput), main, "output");
        listen(world.voice, globalAddress(kAudioProcessPropertyIsRunningInput), main, "input");
        listen(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), main, "processes");

        // Output was already running, so only the input flag fires, and adding a process fires the
        // process list.
        hw.setProcessRunning(world.voice, true, true); // output was already on
        hw.addProcess({ "org.example.new", 300 });
        main.drain();
        EXPECT_THAT(calls, ElementsAre("input", "processes"));
    }

    TEST_F(AudioHardwareListeners, RegistrationNeedsAnObjectThatHasTheProperty)
    {
        PropertyListenerToken token = 0;
        auto ignore = [](AudioObjectID, const AudioObjectPropertyAddress&) {};
        // No object has ID 999 in this world, so registration fails with a bad-object error.
        EXPECT_EQ(hw.addPropertyListener(999, deviceList, main, ignore, token), kAudioHardwareBadObjectError);
        EXPECT_EQ(
            hw.addPropertyListener(world.speakers, volume(1), main, ignore, token), kAudioHardwareUnknownPropertyError);
        // Failed registrations leave the token untouched and register nothing.
        EXPECT_EQ(token, 0u);
        EXPECT_EQ(hw.liveCounts().listeners, 0);
    }

    TEST_F(AudioHardwareListeners, AnInlineListenerMayUseTheHardwareAndRemoveItself)
    {
        // ImmediateExecutor runs the listener inside the change, so the listener reads the new
        // default and removes itself before the second change.
        ImmediateExecutor inline_;
        PropertyListenerToken token = 0;
        std::vector<std::uint32_t> seen;
        ASSERT_EQ(hw.addPropertyListener(
                      kAudioObjectSystemObject, defaultOutput, inline_,
                      [&](AudioObjectID, const AudioObjectPropertyAddress&) {
                          std::uint32_t id = 0;
                          hw.getUInt32(kAudioObjectSystemObject, defaultOutput, id);
                          seen.push_back(id);
                          hw.removePropertyListener(token);
                      },
                      token),
            0);
        hw.setDefaultOutputDevice(world.headphones);
        hw.setDefaultOutputDevice(world.speakers);
        // The switch back to the speakers records nothing, because the listener had already
        // removed itself.
        EXPECT_THAT(seen, ElementsAre(world.headphones));
    }

} // namespace
} // namespace tw::test
