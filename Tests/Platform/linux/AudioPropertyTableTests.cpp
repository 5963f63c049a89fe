/*
 * Tests a table of audio object properties keyed by object ID and property address: lookups that
 * report a status, typed reads that check the stored size, byte sizes per value type, and the diff
 * between two tables. sample builds the shared fixture, device 7 with a UID, an output-scoped
 * volume and a stream list, plus a bare object 8, and each test starts from a fresh copy of it.
 */
#include "Platform/linux/AudioPropertyTable.h"

#include <gmock/gmock.h>

namespace tw::test {

namespace {
    constexpr AudioObjectID device = 7;
    // A scoped address, at element 0.
    constexpr AudioObjectPropertyAddress outputVolume { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0 };
    constexpr AudioObjectPropertyAddress inputStreams { kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, 0 };

    AudioPropertyTable sample()
    {
        AudioPropertyTable table;
        table.set(device, globalAddress(kAudioDevicePropertyDeviceUID), std::optional<std::string>("sink"));
        table.set(device, outputVolume, 0.5f, true);
        table.set(device, globalAddress(kAudioDevicePropertyStreams), std::vector<AudioObjectID> { 8 });
        // Object 8 exists but has no properties, so a lookup on it is an unknown property, while
        // the unregistered object 9 is a bad object.
        table.addObject(8);
        return table;
    }
}

TEST(AudioPropertyTable, ReadsAnswerWithTheValueOrSayWhyNot)
{
    auto table = sample();
    struct Case {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        OSStatus status;
    } cases[] = {
        { device, globalAddress(kAudioDevicePropertyDeviceUID), kAudioHardwareNoError },
        { device, { kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeOutput, 0 }, kAudioHardwareNoError }, // any scope
        { device, { kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, 1 }, kAudioHardwareUnknownPropertyError },
        { device, outputVolume, kAudioHardwareNoError },
        { device, globalAddress(kAudioDevicePropertyVolumeScalar), kAudioHardwareUnknownPropertyError }, // scoped
        { device, inputStreams, kAudioHardwareUnknownPropertyError }, // scoped, not stored
        { 8, globalAddress(kAudioObjectPropertyName), kAudioHardwareUnknownPropertyError }, // an object without properties
        { 9, globalAddress(kAudioObjectPropertyName), kAudioHardwareBadObjectError },
    };
    for (const auto& c : cases) {
        // The status starts at a value no case expects, so every case proves that find wrote it.
        OSStatus status = 12345;
        table.find(c.object, c.address, status);
        EXPECT_EQ(status, c.status) << c.object << " " << fourCharCodeText(c.address.selector);
    }
    float volume = 0;
    std::uint32_t wrongType = 99;
    EXPECT_EQ(table.read(device, outputVolume, volume), kAudioHardwareNoError);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    // A 4-byte integer has the same size as the float, yet the read is still refused as a bad
    // size.
    EXPECT_EQ(table.read(device, outputVolume, wrongType), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(wrongType, 99u) << "a failed read leaves the value alone";
}

TEST(AudioPropertyTable, DataSizesFollowTheTypes)
{
    // Three 4-byte object IDs give 12 bytes, and even an empty optional string counts 8.
    EXPECT_EQ(AudioPropertyTable::dataSize(std::vector<AudioObjectID> { 1, 2, 3 }), 12u);
    EXPECT_EQ(AudioPropertyTable::dataSize(std::uint32_t(1)), 4u);
    EXPECT_EQ(AudioPropertyTable::dataSize(std::int32_t(1)), 4u);
    EXPECT_EQ(AudioPropertyTable::dataSize(1.0f), 4u);
    EXPECT_EQ(AudioPropertyTable::dataSize(std::optional<std::string>()), 8u);
    EXPECT_EQ(AudioPropertyTable::dataSize(AudioStreamBasicDescription {}), 40u);
}

TEST(AudioPropertyTable, ChangesAreTheDifferingValuesOfObjectsThatExistedBefore)
{
    auto before = sample();
    auto after = sample();
    after.set(device, outputVolume, 0.25f, true);
    after.set(device, globalAddress(kAudioObjectPropertyName), std::optional<std::string>("new property"));
    after.set(20, globalAddress(kAudioDevicePropertyDeviceUID), std::optional<std::string>("a new device"));
    // Only objects that exist in before are compared: the new property on device 7 counts as a
    // change, but object 20, which did not exist, is left out.
    EXPECT_THAT(AudioPropertyTable::changes(before, after),
        testing::ElementsAre(AudioPropertyTable::Change { device, globalAddress(kAudioObjectPropertyName) },
            AudioPropertyTable::Change { device, outputVolume }));
    // Two tables built the same way show no changes.
    EXPECT_TRUE(AudioPropertyTable::changes(before, sample()).empty());
    // Reversed, the vanished property and object 20 drop out, and only the volume, whose value
    // differs, stays.
    EXPECT_THAT(AudioPropertyTable::changes(after, before),
        testing::ElementsAre(AudioPropertyTable::Change { device, outputVolume }))
        << "a property or an object that went is no change of a value";
}

} // namespace tw::test
