/*
 * Checks the simulated audio hardware's property interface against a small fixture world of
 * speakers, headphones, an input-only microphone and two processes. Each test reads or writes
 * properties by object ID and property address through the hardware's typed getters and setters.
 * It compares both the returned OSStatus and the value left in the caller's variable. Failing
 * calls must leave that variable unchanged, so most tests seed it with a sentinel first.
 * Time-dependent behaviour is driven by advancing the world's manual clock, never by sleeping.
 */
#include "AudioWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::test {
namespace {

    using namespace std::chrono_literals;
    using ::testing::ElementsAre;

    // Output-scope volume address for one channel element; the speakers only have element 0 (the
    // main element), while the headphones have elements 1 and 2.
    constexpr AudioObjectPropertyAddress volume(AudioObjectPropertyElement element)
    {
        return { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element };
    }

    // Stream-list address for a scope at the main element; its data size holds one 4-byte ID per
    // stream, so a device with a single stream in that scope reports 4.
    constexpr AudioObjectPropertyAddress streams(AudioObjectPropertyScope scope)
    {
        return { kAudioDevicePropertyStreams, scope, kAudioObjectPropertyElementMain };
    }

    // Every fixed test gets a freshly built world, so a device removal, a new default output or an
    // added tap never carries over into another test.
    class AudioHardwareProperties : public ::testing::Test {
    protected:
        AudioWorld world;
        // Declared after world on purpose: members initialize in declaration order, so this
        // reference binds to hardware that has already been constructed.
        SimulatedAudioHardware& hw = world.hardware;
    };

    // The first character lands in the most significant byte. fourCharCodeText prints a code as
    // quoted text, while a small value such as 7 prints as a plain decimal.
    TEST(FourCharCode, PacksTheFirstCharacterHighAndPrintsCodesAndNumbers)
    {
        EXPECT_EQ(fourCharCode("dev#"), 0x64657623u);
        EXPECT_EQ(kAudioDeviceTransportTypeBluetooth, 0x626C7565u);
        EXPECT_EQ(kAudioDeviceTransportTypeFireWire, 0x31333934u);
        EXPECT_EQ(fourCharCodeText(kAudioHardwarePropertyProcessObjectList), "'prs#'");
        EXPECT_EQ(fourCharCodeText(std::uint32_t(kAudioHardwareUnknownPropertyError)), "'who?'");
        EXPECT_EQ(fourCharCodeText(7), "7");
    }

    // The fixture adds devices in the order speakers, headphones, microphone, and the list keeps
    // that order.
    TEST_F(AudioHardwareProperties, SystemObjectListsDevicesDefaultOutputAndProcesses)
    {
        std::uint32_t size = 0;
        ASSERT_EQ(
            hw.getPropertyDataSize(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), size), 0);
        // Three devices at 4 bytes per AudioObjectID gives 12, so size / 4 sizes the buffer to
        // exactly three IDs.
        EXPECT_EQ(size, 12u);
        std::vector<AudioObjectID> devices(size / 4);
        ASSERT_EQ(hw.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), devices), 0);
        EXPECT_THAT(devices, ElementsAre(world.speakers, world.headphones, world.microphone));

        std::uint32_t defaultOutput = 0;
        EXPECT_EQ(hw.getUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice),
                      defaultOutput),
            0);
        EXPECT_EQ(defaultOutput, world.speakers);

        // Sized by hand to the two processes the world adds, music and then voice.
        std::vector<AudioObjectID> processes(2);
        EXPECT_EQ(hw.getObjectIDs(
                      kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), processes),
            0);
        EXPECT_THAT(processes, ElementsAre(world.music, world.voice));
    }

    // A buffer larger than the list is filled from the front and the tail keeps its old contents.
    // The caller must use the count it expects rather than assume the whole span was written.
    TEST_F(AudioHardwareProperties, AnIDListThatShrankSinceTheSizeQueryLeavesTheRestOfTheSpan)
    {
        // 77 marks slots the call should not touch: only two process IDs exist, so slots 2 and 3
        // must still read 77 afterwards.
        std::vector<AudioObjectID> ids(4, 77);
        ASSERT_EQ(
            hw.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyProcessObjectList), ids), 0);
        EXPECT_THAT(ids, ElementsAre(world.music, world.voice, 77u, 77u));

        // An empty span cannot hold even one ID, so the call refuses with a size error instead of
        // reporting success with nothing written.
        std::span<AudioObjectID> none;
        EXPECT_EQ(hw.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), none),
            kAudioHardwareBadPropertySizeError);
    }

    TEST_F(AudioHardwareProperties, DeviceStringsNumbersAndStreamsPerScope)
    {
        std::optional<std::string> text;
        // Reading the UID and then the name into the same optional shows that each successful read
        // replaces the previous value.
        EXPECT_EQ(hw.getString(world.headphones, globalAddress(kAudioDevicePropertyDeviceUID), text), 0);
        EXPECT_EQ(text, "headphones");
        EXPECT_EQ(hw.getString(world.headphones, globalAddress(kAudioObjectPropertyName), text), 0);
        EXPECT_EQ(text, "Headphones");

        std::uint32_t transport = 0;
        EXPECT_EQ(hw.getUInt32(world.headphones, globalAddress(kAudioDevicePropertyTransportType), transport), 0);
        EXPECT_EQ(transport, kAudioDeviceTransportTypeBluetooth);

        struct Case {
            AudioObjectID device;
            AudioObjectPropertyScope scope;
            std::uint32_t bytes;
        };
        // The microphone has no output stream, so its output scope reports 0 bytes. Its global
        // scope reports the single input stream's 4 bytes, the same as its input scope.
        for (auto [device, scope, bytes] : {
                 Case { world.speakers, kAudioObjectPropertyScopeOutput, 4 },
                 Case { world.speakers, kAudioObjectPropertyScopeInput, 0 },
                 Case { world.microphone, kAudioObjectPropertyScopeOutput, 0 },
                 Case { world.microphone, kAudioObjectPropertyScopeInput, 4 },
                 Case { world.microphone, kAudioObjectPropertyScopeGlobal, 4 },
             }) {
            // 99 is a sentinel: a case expecting 0 bytes only passes if the call actually wrote
            // the size.
            std::uint32_t size = 99;
            EXPECT_EQ(hw.getPropertyDataSize(device, streams(scope), size), 0);
            EXPECT_EQ(size, bytes) << device << " " << fourCharCodeText(scope);
        }
    }

    // One sentinel per case proves that no failure path writes a partial result. The status says
    // why: an unknown object, a property the object lacks, or a value of the wrong type.
    TEST_F(AudioHardwareProperties, FailedReadsReportWhyAndLeaveTheValueAlone)
    {
        struct Case {
            const char* what;
            AudioObjectID object;
            AudioObjectPropertyAddress address;
            OSStatus status;
        };
        // The last three cases read values that exist but hold a float, a string or an Int32. The
        // Int32 is also 4 bytes, so the check is on the stored type, not just its size.
        const Case cases[] = {
            { "object 0", kAudioObjectUnknown, globalAddress(kAudioDevicePropertyDeviceIsAlive),
                kAudioHardwareBadObjectError },
            { "no such object", 999, globalAddress(kAudioDevicePropertyDeviceIsAlive), kAudioHardwareBadObjectError },
            { "process property of a device", world.speakers, globalAddress(kAudioProcessPropertyIsRunningOutput),
                kAudioHardwareUnknownPropertyError },
            { "device property of a process", world.music, globalAddress(kAudioDevicePropertyDeviceIsAlive),
                kAudioHardwareUnknownPropertyError },
            { "element that is not main", world.speakers,
                { kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal, 1 },
                kAudioHardwareUnknownPropertyError },
            { "volume element the device lacks", world.speakers, volume(1), kAudioHardwareUnknownPropertyError },
            { "volume in the input scope", world.speakers,
                { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 0 },
                kAudioHardwareUnknownPropertyError },
            { "float read as UInt32", world.speakers, volume(0), kAudioHardwareBadPropertySizeError },
            { "string read as UInt32", world.speakers, globalAddress(kAudioDevicePropertyDeviceUID),
                kAudioHardwareBadPropertySizeError },
            { "Int32 read as UInt32", world.music, globalAddress(kAudioProcessPropertyPID),
                kAudioHardwareBadPropertySizeError },
        };
        for (const auto& c : cases) {
            std::uint32_t value = 12345;
            EXPECT_EQ(hw.getUInt32(c.object, c.address, value), c.status) << c.what;
            EXPECT_EQ(value, 12345u) << c.what;
        }
        // getString is checked the same way: asking for a string from a UInt32 property fails and
        // keeps the optional's old text.
        std::optional<std::string> text = "untouched";
        EXPECT_EQ(hw.getString(world.speakers, globalAddress(kAudioDevicePropertyDeviceIsAlive), text),
            kAudioHardwareBadPropertySizeError);
        EXPECT_EQ(text, "untouched");
    }

    // Settable is reported per element: the headphones' element 1 can be written, while element 2
    // exists but is read-only, matching the flags the world gives each volume.
    TEST_F(AudioHardwareProperties, HasPropertyAndSettableFollowTheDevice)
    {
        struct Case {
            AudioObjectID object;
            AudioObjectPropertyAddress address;
            bool has;
            bool settable;
        };
        for (const auto& c :
            {
                Case { kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), true, true },
                Case { kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), true, false },
                Case { world.speakers, volume(0), true, true },
                Case { world.speakers, volume(1), false, false },
                Case { world.headphones, volume(0), false, false },
                Case { world.headphones, volume(1), true, true },
                Case { world.headphones, volume(2), true, false },
                Case { world.headphones, globalAddress(kAudioDevicePropertyDeviceUID), true, false },
                Case { world.music, globalAddress(kAudioProcessPropertyBundleID), true, false },
                Case { 999, globalAddress(kAudioDevicePropertyDeviceUID), false, false },
            }) {
            EXPECT_EQ(hw.hasProperty(c.object, c.address), c.has)
                << c.object << " " << fourCharCodeText(c.address.selector) << c.address.element;
            // Seeded with the opposite of the expected answer, so the check only passes if
            // isPropertySettable wrote the flag.
            bool settable = !c.settable;
            OSStatus status = hw.isPropertySettable(c.object, c.address, settable);
            // For a property the object lacks, only a non-zero status is required; the flag's
            // value is then unspecified and not checked.
            if (c.has) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(settable, c.settable)
                    << c.object << " " << fourCharCodeText(c.address.selector) << c.address.element;
            } else {
                EXPECT_NE(status, 0);
            }
        }
    }

    // Writes outside 0 to 1 are clamped rather than refused: 1.5 is stored as 1.0, -0.2 as 0.0,
    // and NaN as 1.0.
    TEST_F(AudioHardwareProperties, VolumeWritesClampAndRefuseWhatCannotBeSet)
    {
        struct Case {
            float written;
            float stored;
        };
        for (auto [written, stored] :
            { Case { 0.3f, 0.3f }, Case { 1.5f, 1.0f }, Case { -0.2f, 0.0f }, Case { NAN, 1.0f } }) {
            EXPECT_EQ(hw.setFloat32(world.speakers, volume(0), written), 0);
            float read = -1;
            EXPECT_EQ(hw.getFloat32(world.speakers, volume(0), read), 0);
            EXPECT_EQ(read, stored) << written;
        }
        // Element 2 exists but is read-only, so the write is an illegal operation; element 0 does
        // not exist on the headphones, so the property is unknown there.
        EXPECT_EQ(hw.setFloat32(world.headphones, volume(2), 0.1f), kAudioHardwareIllegalOperationError);
        EXPECT_EQ(hw.setFloat32(world.headphones, volume(0), 0.1f), kAudioHardwareUnknownPropertyError);
        // Writing a UInt32 to a float property fails on size even though the element is settable.
        EXPECT_EQ(hw.setUInt32(world.headphones, volume(1), 1), kAudioHardwareBadPropertySizeError);
        EXPECT_EQ(hw.setUInt32(world.headphones, globalAddress(kAudioDevicePropertyTransportType), 1),
            kAudioHardwareIllegalOperationError);
        // Both headphone volumes still hold the 0.5 the world gave them, so none of the refused
        // writes changed stored state.
        EXPECT_EQ(hw.volume(world.headphones, 2), 0.5f);
        EXPECT_EQ(hw.volume(world.headphones, 1), 0.5f);
    }

    // Only devices with output streams are accepted: the microphone, which has none, is refused
    // with the same bad-device status as an ID that does not exist.
    TEST_F(AudioHardwareProperties, DefaultOutputTakesOnlyDevicesThatPlay)
    {
        auto address = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
        EXPECT_EQ(hw.setUInt32(kAudioObjectSystemObject, address, world.headphones), 0);
        EXPECT_EQ(hw.defaultOutputDevice(), world.headphones);
        EXPECT_EQ(hw.setUInt32(kAudioObjectSystemObject, address, world.microphone), kAudioHardwareBadDeviceError);
        EXPECT_EQ(hw.setUInt32(kAudioObjectSystemObject, address, 999), kAudioHardwareBadDeviceError);
        EXPECT_EQ(hw.defaultOutputDevice(), world.headphones);

        // The direct setter bypasses the property checks that refused the microphone above, so it
        // can clear the default entirely.
        hw.setDefaultOutputDevice(kAudioObjectUnknown);
        std::uint32_t read = 42;
        EXPECT_EQ(hw.getUInt32(kAudioObjectSystemObject, address, read), 0); // no error, but no device
        EXPECT_EQ(read, 0u);
    }

    // A device's alive value comes from its description: Alive::after(50ms) reads 0 before 50 ms
    // of clock time have passed and 1 from then on, while Alive::never() stays 0 for good.
    TEST_F(AudioHardwareProperties, DevicesComeAliveNowLaterOrNever)
    {
        // The 99 seed makes sure each read really wrote the value; every device here answers with
        // status 0, including the one that never comes alive.
        auto alive = [&](AudioObjectID device) {
            std::uint32_t value = 99;
            EXPECT_EQ(hw.getUInt32(device, globalAddress(kAudioDevicePropertyDeviceIsAlive), value), 0);
            return value;
        };
        SimulatedAudioHardware::DeviceDescription description;
        description.uid = "later";
        description.alive = SimulatedAudioHardware::Alive::after(50ms);
        auto later = hw.addDevice(description);
        description.uid = "never";
        description.alive = SimulatedAudioHardware::Alive::never();
        auto never = hw.addDevice(description);

        EXPECT_EQ(alive(world.speakers), 1u);
        EXPECT_EQ(alive(later), 0u);
        // Advancing 49 ms stays just before the 50 ms threshold; the next 1 ms reaches it exactly,
        // showing the boundary is inclusive.
        world.clock.advance(49ms);
        EXPECT_EQ(alive(later), 0u);
        world.clock.advance(1ms);
        EXPECT_EQ(alive(later), 1u);
        world.clock.advance(1h);
        EXPECT_EQ(alive(never), 0u);

        // setAliveValue stores the raw number, and reads return 2 unchanged instead of folding it
        // to 1.
        hw.setAliveValue(world.speakers, 2);
        EXPECT_EQ(alive(world.speakers), 2u);
    }

    // The world adds voice with PID 200, running output and not input; setProcessRunning takes
    // output first and input second, so the flags swap.
    TEST_F(AudioHardwareProperties, ProcessObjectsReportBundlePidAndRunningFlags)
    {
        std::optional<std::string> bundle;
        std::int32_t pid = 0;
        std::uint32_t output = 9, input = 9;
        EXPECT_EQ(hw.getString(world.voice, globalAddress(kAudioProcessPropertyBundleID), bundle), 0);
        EXPECT_EQ(hw.getInt32(world.voice, globalAddress(kAudioProcessPropertyPID), pid), 0);
        EXPECT_EQ(hw.getUInt32(world.voice, globalAddress(kAudioProcessPropertyIsRunningOutput), output), 0);
        EXPECT_EQ(hw.getUInt32(world.voice, globalAddress(kAudioProcessPropertyIsRunningInput), input), 0);
        EXPECT_EQ(bundle, "org.example.voice");
        EXPECT_EQ(pid, 200);
        EXPECT_EQ(output, 1u);
        EXPECT_EQ(input, 0u);

        hw.setProcessRunning(world.voice, false, true);
        EXPECT_EQ(hw.getUInt32(world.voice, globalAddress(kAudioProcessPropertyIsRunningOutput), output), 0);
        EXPECT_EQ(hw.getUInt32(world.voice, globalAddress(kAudioProcessPropertyIsRunningInput), input), 0);
        EXPECT_EQ(output, 0u);
        EXPECT_EQ(input, 1u);
    }

    TEST_F(AudioHardwareProperties, TapsReportTheirFormatAndUID)
    {
        // The mono tap is a copy of the stereo description with a fresh UUID, so its UID differs
        // from the stereo tap's. It differs otherwise only in isMono.
        auto stereo = TapDescription::stereoMixdownOfProcesses({ world.music });
        auto mono = stereo;
        mono.uuid = Uuid::random();
        mono.isMono = true;
        AudioObjectID stereoTap = 0, monoTap = 0;
        ASSERT_EQ(hw.createProcessTap(stereo, stereoTap), 0);
        ASSERT_EQ(hw.createProcessTap(mono, monoTap), 0);

        AudioStreamBasicDescription format;
        std::uint32_t size = 0;
        EXPECT_EQ(hw.getPropertyDataSize(stereoTap, globalAddress(kAudioTapPropertyFormat), size), 0);
        // 40 bytes is the size of AudioStreamBasicDescription, so getStreamFormat can read the
        // whole struct in one go.
        EXPECT_EQ(size, 40u);
        EXPECT_EQ(hw.getStreamFormat(stereoTap, globalAddress(kAudioTapPropertyFormat), format), 0);
        EXPECT_EQ(format, AudioStreamBasicDescription::float32(48000, 2));
        EXPECT_EQ(hw.getStreamFormat(monoTap, globalAddress(kAudioTapPropertyFormat), format), 0);
        EXPECT_EQ(format.channelsPerFrame, 1u);

        std::optional<std::string> uid;
        EXPECT_EQ(hw.getString(stereoTap, globalAddress(kAudioTapPropertyUID), uid), 0);
        // A tap's UID is the string form of its description's UUID, and the hardware keeps the
        // whole description for tapDescription to return.
        EXPECT_EQ(uid, stereo.uuid.string());
        EXPECT_EQ(hw.tapDescription(stereoTap), stereo);

        // setTapFormat changes the format that taps created afterwards report, as the new tap's
        // 4000 Hz rate shows.
        hw.setTapFormat(AudioStreamBasicDescription::float32(4000, 2));
        AudioObjectID slowTap = 0;
        ASSERT_EQ(hw.createProcessTap(TapDescription::stereoMixdownOfProcesses({ world.music }), slowTap), 0);
        EXPECT_EQ(hw.getStreamFormat(slowTap, globalAddress(kAudioTapPropertyFormat), format), 0);
        EXPECT_EQ(format.sampleRate, 4000);
    }

    // aggregateFor builds the aggregate's UID from the tap's UUID and puts the named output device
    // under it as its main sub-device.
    TEST_F(AudioHardwareProperties, AggregateDevicesAreListedLikeAnyDevice)
    {
        auto tap = TapDescription::stereoMixdownOfProcesses({ world.music });
        auto description = AudioWorld::aggregateFor(tap, "headphones");
        AudioObjectID aggregate = 0;
        ASSERT_EQ(hw.createAggregateDevice(description, aggregate), 0);
        ASSERT_NE(aggregate, 0u);

        // Room for the three fixture devices plus the aggregate, which is appended last.
        std::vector<AudioObjectID> devices(4);
        EXPECT_EQ(hw.getObjectIDs(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), devices), 0);
        EXPECT_EQ(devices.back(), aggregate);
        std::optional<std::string> uid;
        EXPECT_EQ(hw.getString(aggregate, globalAddress(kAudioDevicePropertyDeviceUID), uid), 0);
        EXPECT_EQ(uid, description.uid);
        std::uint32_t transport = 0, outputBytes = 0;
        EXPECT_EQ(hw.getUInt32(aggregate, globalAddress(kAudioDevicePropertyTransportType), transport), 0);
        EXPECT_EQ(transport, kAudioDeviceTransportTypeAggregate);
        EXPECT_EQ(hw.getPropertyDataSize(aggregate, streams(kAudioObjectPropertyScopeOutput), outputBytes), 0);
        EXPECT_EQ(outputBytes, 4u);
        EXPECT_EQ(hw.aggregateDescription(aggregate), description);
        EXPECT_EQ(hw.deviceWithUID(description.uid), aggregate);

        AudioObjectID refused = 77;
        EXPECT_EQ(hw.createAggregateDevice(description, refused), kAudioHardwareIllegalOperationError); // UID in use
        // An aggregate with an empty UID is refused too, and neither refused call writes its
        // output ID, which keeps the 77 seed.
        auto unnamed = description;
        unnamed.uid.clear();
        EXPECT_EQ(hw.createAggregateDevice(unnamed, refused), kAudioHardwareIllegalOperationError);
        EXPECT_EQ(refused, 77u);
    }

    // When the default output is removed, the next device that has output streams becomes the
    // default. Once none remain, the default is kAudioObjectUnknown.
    TEST_F(AudioHardwareProperties, RemovingTheDefaultOutputMovesTheDefaultToAnotherOutput)
    {
        hw.removeDevice(world.speakers);
        EXPECT_EQ(hw.defaultOutputDevice(), world.headphones); // never the input-only microphone
        hw.removeDevice(world.headphones);
        EXPECT_EQ(hw.defaultOutputDevice(), kAudioObjectUnknown);
        // A removed device's ID stops answering, so even its UID property is reported as absent.
        EXPECT_FALSE(hw.hasProperty(world.speakers, globalAddress(kAudioDevicePropertyDeviceUID)));
    }

} // namespace
} // namespace tw::test
