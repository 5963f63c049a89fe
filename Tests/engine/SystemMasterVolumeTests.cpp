// The system output volume over the element layouts devices have, and following outside changes.
#include "Tonewarden/engine/SystemMasterVolume.h"

#include "Platform/simulated/CapturingLogSink.h"
#include "Platform/simulated/SimulatedAudioHardware.h"
#include "Support/ManualExecutor.h"
#include "engine/AudioWorldBuilders.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using testing::ElementsAre;
using testing::IsEmpty;

namespace tw::test {

namespace {
    using Element = SimulatedAudioHardware::VolumeElement;
    using Layout = std::array<Element, 3>;

    // settable and readOnly differ only in the second flag, and absent value-initialises every
    // field, so each layout below combines these three shapes, one per element 0, 1 and 2.
    constexpr Element settable(float value) { return { true, true, value }; }
    constexpr Element readOnly(float value) { return { true, false, value }; }
    constexpr Element absent() { return {}; }
    constexpr std::nullopt_t none = std::nullopt;
}

// The volume posts to main, a manual executor, so listener callbacks and change reports run only
// when a test runs or drains it; changes collects every value passed to onSystemChange.
struct SystemMasterVolumeTest : testing::Test {
    ManualExecutor main;
    SimulatedAudioHardware hardware;
    CapturingLogSink log;
    std::vector<float> changes;

    // The uid doubles as the device name; the table test passes each case's name, so every case
    // gets its own device, which becomes the default output.
    AudioObjectID addDefaultDevice(Layout layout, const std::string& uid = "speakers")
    {
        AudioObjectID device = hardware.addDevice({ .uid = uid, .name = uid, .volume = layout });
        hardware.setDefaultOutputDevice(device);
        return device;
    }

    // Each call builds a new SystemMasterVolume, which binds to whatever device is the default
    // output at that moment, as the listenedDeviceID checks show.
    std::unique_ptr<SystemMasterVolume> makeVolume()
    {
        auto volume = std::make_unique<SystemMasterVolume>(hardware, main, &log);
        volume->onSystemChange = [this](float value) { changes.push_back(value); };
        return volume;
    }

    // Reads elements 0, 1 and 2 straight from the hardware, with absent elements as nullopt, so a
    // write can be checked element by element.
    std::array<std::optional<float>, 3> elementsOf(AudioObjectID device) const
    {
        return { hardware.volume(device, 0), hardware.volume(device, 1), hardware.volume(device, 2) };
    }
};

// Reading prefers the main element, then the mean of both channels, then channel 1 alone; for
// example, 0.25 and 0.75 read as 0.5, and channel 2 alone gives no reading. A write goes to the
// main element when it is settable, otherwise to each settable channel, and fails only when no
// element is settable.
TEST_F(SystemMasterVolumeTest, ReadsAndWritesEveryElementLayout)
{
    struct Case {
        const char* name;
        Layout layout;
        std::optional<float> read;
        bool written;
        // What elements 0, 1 and 2 hold after write(0.4); read-only and absent elements keep their
        // starting state.
        std::array<std::optional<float>, 3> afterWriting; // after write(0.4)
    } cases[] = {
        { "main element only", { settable(0.7f), absent(), absent() }, 0.7f, true, { 0.4f, none, none } },
        { "both channels", { absent(), settable(0.25f), settable(0.75f) }, 0.5f, true, { none, 0.4f, 0.4f } },
        { "first channel only", { absent(), settable(0.3f), absent() }, 0.3f, true, { none, 0.4f, none } },
        { "main wins over channels", { settable(0.9f), settable(0.1f), settable(0.1f) }, 0.9f, true, { 0.4f, 0.1f, 0.1f } },
        { "read-only main, settable channels", { readOnly(0.9f), settable(0.1f), settable(0.3f) }, 0.9f, true,
            { 0.9f, 0.4f, 0.4f } },
        { "one settable channel of two", { absent(), readOnly(0.25f), settable(0.75f) }, 0.5f, true, { none, 0.25f, 0.4f } },
        { "second channel alone is not read", { absent(), absent(), settable(0.6f) }, none, true, { none, none, 0.4f } },
        { "no volume at all", { absent(), absent(), absent() }, none, false, { none, none, none } },
        { "nothing settable", { readOnly(0.5f), readOnly(0.5f), absent() }, 0.5f, false, { 0.5f, 0.5f, none } },
    };
    // Earlier cases' devices stay in the hardware but lose the default-output role to the new one;
    // clearing the log leaves only this case's messages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        AudioObjectID device = addDefaultDevice(c.layout, c.name);
        auto volume = makeVolume();
        EXPECT_EQ(volume->read(), c.read);
        EXPECT_EQ(volume->write(0.4f), c.written);
        EXPECT_EQ(elementsOf(device), c.afterWriting);
        // A successful write logs nothing at all, and a failed one logs exactly one line under the
        // SystemMasterVolume category, naming the device id.
        if (c.written)
            EXPECT_THAT(log.messages(), IsEmpty());
        else
            EXPECT_THAT(log.messages("SystemMasterVolume"),
                ElementsAre("could not write volume on device " + std::to_string(device)));
    }
}

// Only writes to the main element fail, so write still returns true by setting both channels to
// 0.8, while the main element keeps 0.5.
TEST_F(SystemMasterVolumeTest, AFailedWriteOfTheMainElementFallsBackToTheChannels)
{
    AudioObjectID device = addDefaultDevice({ settable(0.5f), settable(0.5f), settable(0.5f) });
    hardware.injectFault(fault(SimulatedAudioHardware::Operation::SetPropertyData, device,
        AudioObjectPropertyAddress { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0 }));
    auto volume = makeVolume();
    EXPECT_TRUE(volume->write(0.8f));
    EXPECT_EQ(elementsOf(device), (std::array<std::optional<float>, 3> { 0.5f, 0.8f, 0.8f }));
}

// Values are clamped into 0 to 1: 1.5 stores 1.0, -0.2 stores 0.0, and NaN stores 1.0. Resetting
// to 0.5 before each write makes every stored value the result of that write alone.
TEST_F(SystemMasterVolumeTest, WritesAreClampedAndNotANumberCountsAsFull)
{
    AudioObjectID device = addDefaultDevice({ settable(0.5f), absent(), absent() });
    auto volume = makeVolume();
    const std::pair<float, float> cases[] = {
        { 1.5f, 1.0f }, { -0.2f, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 1.0f }, { 0.25f, 0.25f },
    };
    for (auto [written, stored] : cases) {
        hardware.setVolume(device, 0, 0.5f);
        EXPECT_TRUE(volume->write(written));
        EXPECT_EQ(hardware.volume(device, 0), stored) << written;
    }
}

// A device exists but is not the default output, so nothing is bound, no listener is added, and
// read and write fail without the log line a failed write on a bound device would give.
TEST_F(SystemMasterVolumeTest, WithoutADefaultOutputNothingIsReadWrittenOrLogged)
{
    hardware.addDevice({ .uid = "speakers", .name = "Speakers", .volume = { settable(0.5f) } });
    auto volume = makeVolume();
    EXPECT_EQ(volume->listenedDeviceID(), kAudioObjectUnknown);
    EXPECT_EQ(volume->read(), std::nullopt);
    EXPECT_FALSE(volume->write(0.3f));
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_EQ(hardware.liveCounts().listeners, 0);

    hardware.injectFault(readFault(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice));
    EXPECT_EQ(volume->read(), std::nullopt) << "an unreadable default output counts as none";
}

// Each of the three settable elements gets its own listener. A change runs the listener on main,
// and the listener posts the report as a separate task, which reads the volume only when it runs.
TEST_F(SystemMasterVolumeTest, OutsideChangesAreReportedWithAFreshReadOneTurnLater)
{
    AudioObjectID device = addDefaultDevice({ settable(0.5f), settable(0.5f), settable(0.5f) });
    auto volume = makeVolume();
    EXPECT_EQ(hardware.liveCounts().listeners, 3) << "one listener per element";

    hardware.setVolume(device, 0, 0.3f);
    EXPECT_TRUE(main.runOne()) << "the listener";
    EXPECT_THAT(changes, IsEmpty()) << "the report waits for the next turn";
    main.drain();
    EXPECT_THAT(changes, ElementsAre(0.3f));

    // All three changes land before draining, so every report reads the final state and yields
    // 0.8, one report per element changed.
    changes.clear();
    for (AudioObjectPropertyElement element : { 0u, 1u, 2u })
        hardware.setVolume(device, element, 0.8f);
    main.drain();
    EXPECT_THAT(changes, ElementsAre(0.8f, 0.8f, 0.8f)) << "each element's change reads afresh";
}

// A device with no volume elements is still the listened device but gets no listeners. After
// rebinding to the headset, property reads on it are made to fail, so its channel change produces
// no report.
TEST_F(SystemMasterVolumeTest, ADeviceWithoutVolumeGetsNoListenersAndChangesWithoutAReadableVolumeAreNotReported)
{
    addDefaultDevice({ absent(), absent(), absent() });
    auto volume = makeVolume();
    EXPECT_EQ(volume->listenedDeviceID(), hardware.defaultOutputDevice());
    EXPECT_EQ(hardware.liveCounts().listeners, 0);

    AudioObjectID second
        = hardware.addDevice({ .uid = "headset", .name = "Headset", .volume = { absent(), settable(0.5f) } });
    hardware.setDefaultOutputDevice(second);
    volume->rebindToDefaultOutput();
    hardware.injectFault(fault(SimulatedAudioHardware::Operation::GetPropertyData, second, std::nullopt));
    hardware.setVolume(second, 1, 0.2f);
    main.drain();
    EXPECT_THAT(changes, IsEmpty());
}

// Rebinding drops the speakers' single listener and adds one for each of the headset's two
// settable channels; after the change the mean of 0.75 and 0.25 is reported as 0.5. Rebinding with
// no default output leaves no listeners and listenedDeviceID at kAudioObjectUnknown.
TEST_F(SystemMasterVolumeTest, RebindingMovesTheListenersToTheNewDefaultOutput)
{
    AudioObjectID speakers = addDefaultDevice({ settable(0.5f), absent(), absent() });
    AudioObjectID headset = hardware.addDevice({ .uid = "headset", .name = "Headset",
        .volume = { absent(), settable(0.75f), settable(0.75f) } });
    auto volume = makeVolume();
    EXPECT_EQ(volume->listenedDeviceID(), speakers);

    hardware.setDefaultOutputDevice(headset);
    volume->rebindToDefaultOutput();
    EXPECT_EQ(volume->listenedDeviceID(), headset);
    EXPECT_EQ(hardware.liveCounts().listeners, 2);
    EXPECT_EQ(volume->read(), 0.75f);

    hardware.setVolume(speakers, 0, 0.1f);
    main.drain();
    EXPECT_THAT(changes, IsEmpty()) << "the old device is no longer heard";

    hardware.setVolume(headset, 2, 0.25f);
    main.drain();
    EXPECT_THAT(changes, ElementsAre(0.5f)) << "the mean of both channels";

    hardware.setDefaultOutputDevice(kAudioObjectUnknown);
    volume->rebindToDefaultOutput();
    EXPECT_EQ(volume->listenedDeviceID(), kAudioObjectUnknown);
    EXPECT_EQ(hardware.liveCounts().listeners, 0);
}

// The report is already queued on main when the volume is destroyed; destruction removes the
// listeners, and the queued report must then run without calling onSystemChange.
TEST_F(SystemMasterVolumeTest, AChangeHeardJustBeforeDestructionReportsNothing)
{
    AudioObjectID device = addDefaultDevice({ settable(0.5f), absent(), absent() });
    auto volume = makeVolume();
    hardware.setVolume(device, 0, 0.3f);
    EXPECT_TRUE(main.runOne()) << "the listener, which posts the report";
    volume.reset();
    EXPECT_EQ(hardware.liveCounts().listeners, 0);
    main.drain();
    EXPECT_THAT(changes, IsEmpty());
}

} // namespace tw::test
