/*
 * Tests for the simulated hardware's fault injection and its audit trail. A fault names an
 * operation and a status. It can also name an object, an address and a number of hits. The next
 * matching call then returns that status instead of doing its work. A fault carrying
 * kAudioHardwareNoError reports success but gives back zero IDs, zero sizes or null strings, and
 * nothing is created or notified. The audit records every call in call order, and a failed call
 * gets a " failed" suffix with the status's four-character code. Each test gets a fresh
 * AudioWorld, and hw is only an alias for its hardware.
 */
#include "AudioWorld.h"
#include "Support/ManualExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::test {
namespace {

    using Operation = SimulatedAudioHardware::Operation;
    using Fault = SimulatedAudioHardware::Fault;
    using LiveCounts = SimulatedAudioHardware::LiveCounts;
    using ::testing::ElementsAre;

    // Property address of the system's default output device, shared by the listener and
    // property-write tests.
    constexpr auto defaultOutput = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    // Status injected whenever a test wants an operation to fail, so a returned status can be told
    // apart from an ordinary error.
    constexpr OSStatus what = kAudioHardwareUnspecifiedError;

    class SimulatedAudioFaults : public ::testing::Test {
    protected:
        AudioWorld world;
        // Bound in the initializer, so it relies on world being declared first and therefore built
        // first.
        SimulatedAudioHardware& hw = world.hardware;
    };

    TEST_F(SimulatedAudioFaults, TheAuditKeepsCreateStartStopAndDestroyInCallOrder)
    {
        auto path = world.buildPath({ world.music }, "speakers", gainBlock(1.0f));
        // One path creates a tap, an aggregate and a running IO proc, which accounts for each 1;
        // the last field stays at zero because no listener exists.
        EXPECT_EQ(hw.liveCounts(), (LiveCounts { 1, 1, 1, 1, 0 }));
        // Teardown runs in reverse order: stop, destroy the proc, destroy the aggregate, destroy
        // the tap.
        world.tearDown(path);

        // Audit entries name objects by numeric ID, with IO procs written as "aggregate/proc", so
        // the expected texts are built from the path's own IDs.
        auto t = std::to_string(path.tap), a = std::to_string(path.aggregate), p = std::to_string(path.proc);
        EXPECT_THAT(hw.auditTexts(),
            ElementsAre("createProcessTap " + t, "createAggregateDevice " + a, "createIOProc " + a + "/" + p,
                "startDevice " + a + "/" + p, "stopDevice " + a + "/" + p, "destroyIOProc " + a + "/" + p,
                "destroyAggregateDevice " + a, "destroyProcessTap " + t));
        EXPECT_EQ(hw.liveCounts(), LiveCounts {});
    }

    // Destroying the aggregate alone also removes its IO proc. Later calls on the removed objects
    // then fail and are still audited.
    TEST_F(SimulatedAudioFaults, DestroyingAnAggregateTakesItsRunningIOProcsWithIt)
    {
        auto path = world.buildPath({ world.music }, "speakers", gainBlock(1.0f));
        // Clears the build entries so that only the calls below are compared.
        hw.clearAudit();
        EXPECT_EQ(hw.destroyAggregateDevice(path.aggregate), 0);
        EXPECT_EQ(hw.liveCounts(), (LiveCounts { 1, 0, 0, 0, 0 })); // the tap leaks until destroyed
        // The proc's aggregate is already gone, so the call reports a bad device rather than a bad
        // proc.
        EXPECT_EQ(hw.destroyIOProc(path.aggregate, path.proc), kAudioHardwareBadDeviceError);
        EXPECT_EQ(hw.destroyProcessTap(path.tap), 0);
        // A second destroy of the same tap fails with a bad-object status and still lands in the
        // audit.
        EXPECT_EQ(hw.destroyProcessTap(path.tap), kAudioHardwareBadObjectError);
        EXPECT_THAT(hw.auditTexts(),
            ElementsAre("destroyAggregateDevice " + std::to_string(path.aggregate),
                "destroyIOProc " + std::to_string(path.aggregate) + "/" + std::to_string(path.proc) + " failed '!dev'",
                "destroyProcessTap " + std::to_string(path.tap),
                "destroyProcessTap " + std::to_string(path.tap) + " failed '!obj'"));
    }

    TEST_F(SimulatedAudioFaults, EachOperationFailsWithTheInjectedStatusAndCreatesNothing)
    {
        // The tap description and aggregate description are built once, and each case reuses them.
        auto tap = TapDescription::stereoMixdownOfProcesses({ world.music });
        auto aggregate = AudioWorld::aggregateFor(tap, "speakers");
        struct Case {
            Operation operation;
            // Each call writes the ID it creates into the matching member of the Path it is given.
            std::function<OSStatus(AudioWorld::Path&)> call;
        };
        const Case cases[] = {
            { Operation::CreateProcessTap, [&](auto& p) { return hw.createProcessTap(tap, p.tap); } },
            { Operation::CreateAggregateDevice,
                [&](auto& p) { return hw.createAggregateDevice(aggregate, p.aggregate); } },
            { Operation::CreateIOProc,
                [&](auto& p) { return hw.createIOProc(world.speakers, { "io" }, gainBlock(1.0f), p.proc); } },
        };
        // Every creation step is failed on its own from an empty world, so each case tests one
        // operation in isolation.
        for (const auto& c : cases) {
            hw.injectFault({ c.operation, what });
            AudioWorld::Path path;
            // The operation number is streamed so a failure names the case that broke.
            EXPECT_EQ(c.call(path), what) << int(c.operation);
            // All three IDs start at zero, so a zero sum shows the failing call wrote none of
            // them.
            EXPECT_EQ(path.tap + path.aggregate + path.proc, 0u);
            EXPECT_EQ(hw.liveCounts(), LiveCounts {});
            // Faults are removed before the next case, so each case sees only its own injected
            // fault.
            hw.clearFaults();
        }

        auto path = world.buildPath({ world.music }, "speakers", gainBlock(1.0f));
        // Runs against a built, running path. Start comes last, because the failed stop leaves the
        // device running and start is then tested on a running proc.
        const std::pair<Operation, std::function<OSStatus()>> teardown[] = {
            { Operation::StopDevice, [&] { return hw.stopDevice(path.aggregate, path.proc); } },
            { Operation::DestroyIOProc, [&] { return hw.destroyIOProc(path.aggregate, path.proc); } },
            { Operation::DestroyAggregateDevice, [&] { return hw.destroyAggregateDevice(path.aggregate); } },
            { Operation::DestroyProcessTap, [&] { return hw.destroyProcessTap(path.tap); } },
            { Operation::StartDevice, [&] { return hw.startDevice(path.aggregate, path.proc); } },
        };
        for (const auto& [operation, call] : teardown) {
            hw.injectFault({ operation, what });
            EXPECT_EQ(call(), what) << int(operation);
            hw.clearFaults();
        }
        EXPECT_EQ(hw.liveCounts(), (LiveCounts { 1, 1, 1, 1, 0 })); // every failed call left things as they were
    }

    // A no-error fault on each creation call gives success with ID zero. The IDs are preset to 5,
    // so a write of zero can be seen.
    TEST_F(SimulatedAudioFaults, NoErrorButIDZero)
    {
        hw.injectFault({ Operation::CreateProcessTap, kAudioHardwareNoError });
        hw.injectFault({ Operation::CreateAggregateDevice, kAudioHardwareNoError });
        hw.injectFault({ Operation::CreateIOProc, kAudioHardwareNoError });
        auto tap = TapDescription::stereoMixdownOfProcesses({ world.music });
        AudioObjectID tapID = 5, aggregate = 5;
        AudioDeviceIOProcID proc = 5;
        EXPECT_EQ(hw.createProcessTap(tap, tapID), 0);
        EXPECT_EQ(hw.createAggregateDevice(AudioWorld::aggregateFor(tap, "speakers"), aggregate), 0);
        EXPECT_EQ(hw.createIOProc(world.speakers, { "io" }, gainBlock(1.0f), proc), 0);
        EXPECT_EQ(tapID, 0u);
        EXPECT_EQ(aggregate, 0u);
        EXPECT_EQ(proc, 0u);
        EXPECT_EQ(hw.liveCounts(), LiveCounts {});
        // The IO proc entry still shows the device it was asked for, paired with proc 0.
        EXPECT_THAT(hw.auditTexts(),
            ElementsAre("createProcessTap 0", "createAggregateDevice 0",
                "createIOProc " + std::to_string(world.speakers) + "/0"));
    }

    // A no-error fault on the default-output write accepts the write but keeps the old device and
    // queues no notification.
    TEST_F(SimulatedAudioFaults, ADefaultOutputWriteCanSucceedWhileTheSystemKeepsItsDevice)
    {
        ManualExecutor main;
        int fired = 0;
        PropertyListenerToken token = 0;
        // The listener runs on the manual executor, so nothing fires until drain is called.
        hw.addPropertyListener(
            kAudioObjectSystemObject, defaultOutput, main, [&](auto, auto&) { ++fired; }, token);
        hw.injectFault({ Operation::SetPropertyData, kAudioHardwareNoError, kAudioObjectSystemObject, defaultOutput });

        EXPECT_EQ(hw.setUInt32(kAudioObjectSystemObject, defaultOutput, world.headphones), 0);
        std::uint32_t now = 0;
        EXPECT_EQ(hw.getUInt32(kAudioObjectSystemObject, defaultOutput, now), 0);
        EXPECT_EQ(now, world.speakers);
        // Runs every queued callback; fired staying at zero shows none was queued.
        main.drain();
        EXPECT_EQ(fired, 0);
    }

    // Faults match on both object and address. A call that differs in either one goes through
    // normally.
    TEST_F(SimulatedAudioFaults, PropertyFaultsHitOnlyTheirObjectAndAddress)
    {
        auto uid = globalAddress(kAudioDevicePropertyDeviceUID);
        auto bundle = globalAddress(kAudioProcessPropertyBundleID);
        auto devices = globalAddress(kAudioHardwarePropertyDevices);
        // The speakers' UID read fails with what, while the music process's bundle ID reads as a
        // null string with no error.
        hw.injectFault({ Operation::GetPropertyData, what, world.speakers, uid });
        hw.injectFault({ Operation::GetPropertyData, kAudioHardwareNoError, world.music, bundle });

        std::optional<std::string> text = "untouched";
        // A failed read leaves the caller's string as it was.
        EXPECT_EQ(hw.getString(world.speakers, uid, text), what);
        EXPECT_EQ(text, "untouched");
        // Same object but a different address, so the fault does not hit; text is overwritten here
        // and checked after the next call.
        EXPECT_EQ(hw.getString(world.speakers, globalAddress(kAudioObjectPropertyName), text), 0);
        EXPECT_EQ(hw.getString(world.headphones, uid, text), 0);
        EXPECT_EQ(text, "headphones");

        EXPECT_EQ(hw.getString(world.music, bundle, text), 0); // no error, null string
        EXPECT_EQ(text, std::nullopt);
        // The voice process has the same address but is a different object, so it returns its real
        // bundle ID.
        EXPECT_EQ(hw.getString(world.voice, bundle, text), 0);
        EXPECT_EQ(text, "org.example.voice");

        // A no-error fault on the device list zero-fills the caller's vector at the size the
        // caller gave, here three entries preset to 9.
        hw.injectFault({ Operation::GetPropertyData, kAudioHardwareNoError, kAudioObjectSystemObject, devices });
        std::vector<AudioObjectID> ids(3, 9);
        EXPECT_EQ(hw.getObjectIDs(kAudioObjectSystemObject, devices, ids), 0);
        EXPECT_THAT(ids, ElementsAre(0u, 0u, 0u));
    }

    TEST_F(SimulatedAudioFaults, SizeSettableHasAndListenerFaults)
    {
        auto devices = globalAddress(kAudioHardwarePropertyDevices);
        auto volume
            = AudioObjectPropertyAddress { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0 };
        // The trailing 1 limits the fault to a single hit, which the second call below proves.
        hw.injectFault({ Operation::GetPropertyDataSize, what, kAudioObjectSystemObject, devices, 1 });
        std::uint32_t size = 7;
        EXPECT_EQ(hw.getPropertyDataSize(kAudioObjectSystemObject, devices, size), what);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(hw.getPropertyDataSize(kAudioObjectSystemObject, devices, size), 0); // hit once only
        // Twelve bytes is room for three 4-byte object IDs.
        EXPECT_EQ(size, 12u);
        // With no hit count this no-error fault applies to the next read, which gives size zero.
        hw.injectFault({ Operation::GetPropertyDataSize, kAudioHardwareNoError, kAudioObjectSystemObject, devices });
        EXPECT_EQ(hw.getPropertyDataSize(kAudioObjectSystemObject, devices, size), 0);
        EXPECT_EQ(size, 0u);

        hw.injectFault({ Operation::HasProperty, what, world.speakers, volume });
        hw.injectFault({ Operation::IsPropertySettable, what, world.speakers, volume });
        bool settable = true;
        // hasProperty returns only a bool, so its fault shows up as false.
        EXPECT_FALSE(hw.hasProperty(world.speakers, volume));
        EXPECT_EQ(hw.isPropertySettable(world.speakers, volume, settable), what);

        // This fault gives an empty address for the headphones. It still hits the volume at
        // element 1, and the no-error status reads as not settable.
        hw.injectFault({ Operation::IsPropertySettable, kAudioHardwareNoError, world.headphones, {} });
        volume.element = 1;
        EXPECT_EQ(hw.isPropertySettable(world.headphones, volume, settable), 0);
        EXPECT_FALSE(settable);

        ManualExecutor main;
        PropertyListenerToken deaf = 0, refused = 0;
        // A no-error fault on adding a listener gives a token but leaves the callback deaf. The
        // FAIL inside the callback would catch any call.
        hw.injectFault({ Operation::AddPropertyListener, kAudioHardwareNoError, world.headphones, volume, 1 });
        // This refused add is matched by object alone, since its address is empty.
        hw.injectFault({ Operation::AddPropertyListener, what, world.speakers, {}, 1 });
        EXPECT_EQ(hw.addPropertyListener(
                      world.headphones, volume, main, [](auto, auto&) { FAIL(); }, deaf),
            0);
        EXPECT_EQ(hw.addPropertyListener(
                      world.speakers, volume, main, [](auto, auto&) {}, refused),
            what);
        EXPECT_NE(deaf, 0u);
        // The refused listener never gets a token.
        EXPECT_EQ(refused, 0u);
        // Changing the watched volume queues nothing for the deaf listener.
        hw.setVolume(world.headphones, 1, 0.1f);
        EXPECT_EQ(main.pending(), 0u);
        // A fault with no object or address hits the next removal, whatever its token.
        hw.injectFault({ Operation::RemovePropertyListener, what });
        EXPECT_EQ(hw.removePropertyListener(deaf), what);
    }

} // namespace
} // namespace tw::test
