// The process list as each poll sees it, read failures per object, and the 150 ms stream.
#include "Tonewarden/engine/CoreAudioProcessMonitor.h"

#include "Platform/simulated/SimulatedAudioHardware.h"
#include "engine/AudioWorldBuilders.h"
#include "engine/StreamRecorder.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

namespace tw::test {

using Snapshot = CoreAudioProcessMonitor::Snapshot;
using Op = SimulatedAudioHardware::Operation;

// The hardware is declared before the monitor, so it exists when the monitor is built with a
// reference to it. SetUp adds, in order, music (output running), an idle Chrome renderer helper,
// and a call running both output and input. It keeps their object IDs for later changes and
// expected snapshots.
struct CoreAudioProcessMonitorTest : testing::Test {
    SimulatedAudioHardware hardware;
    CoreAudioProcessMonitor monitor { hardware };
    AudioObjectID music = 0;
    AudioObjectID renderer = 0;
    AudioObjectID call = 0;

    void SetUp() override
    {
        hardware.addDevice({ .uid = "speakers", .name = "Speakers" });
        music = hardware.addProcess(process("com.spotify.client", 410, true));
        renderer = hardware.addProcess(process("com.google.Chrome.helper.Renderer", 522));
        call = hardware.addProcess(process("us.zoom.xos", 630, true, true));
    }
};

TEST_F(CoreAudioProcessMonitorTest, ListsEveryProcessObjectInSystemOrderWithHelpersUncut)
{
    // Snapshot fields: bundle ID, PID, object, running output, running input. The helper's
    // identifier stays whole here; cutting it is the detector's job.
    EXPECT_THAT(monitor.snapshot(), ElementsAre(
        Snapshot { "com.spotify.client", 410, music, true, false },
        Snapshot { "com.google.Chrome.helper.Renderer", 522, renderer, false, false },
        Snapshot { "us.zoom.xos", 630, call, true, true }));
    EXPECT_EQ(monitor.snapshot(), monitor.snapshot()) << "unchanged activity gives equal lists";

    hardware.setProcessRunning(renderer, true, false);
    hardware.removeProcess(call);
    // The renderer's new output and the call's removal both show up on the very next poll.
    EXPECT_THAT(monitor.snapshot(), ElementsAre(
        Snapshot { "com.spotify.client", 410, music, true, false },
        Snapshot { "com.google.Chrome.helper.Renderer", 522, renderer, true, false })) << "nothing is cached";
}

TEST_F(CoreAudioProcessMonitorTest, AFailedReadAffectsOnlyItsOwnObject)
{
    // Input is turned on too, so each running flag has a true value that a failed read visibly
    // loses.
    hardware.setProcessRunning(music, true, true);
    struct Case {
        const char* name;
        AudioObjectPropertySelector selector;
        OSStatus status;
        std::optional<Snapshot> music; // absent: left out
    } cases[] = {
        { "bundle ID unreadable", kAudioProcessPropertyBundleID, kAudioHardwareUnspecifiedError, std::nullopt },
        { "bundle ID null", kAudioProcessPropertyBundleID, kAudioHardwareNoError, std::nullopt },
        { "PID unreadable", kAudioProcessPropertyPID, kAudioHardwareUnspecifiedError,
            Snapshot { "com.spotify.client", 0, music, true, true } },
        { "running output unreadable", kAudioProcessPropertyIsRunningOutput, kAudioHardwareUnspecifiedError,
            Snapshot { "com.spotify.client", 410, music, false, true } },
        { "running input unreadable", kAudioProcessPropertyIsRunningInput, kAudioHardwareUnspecifiedError,
            Snapshot { "com.spotify.client", 410, music, true, false } },
    };
    const Snapshot others[] = {
        { "com.google.Chrome.helper.Renderer", 522, renderer, false, false },
        { "us.zoom.xos", 630, call, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared first, so each case has only its own fault active.
        hardware.clearFaults();
        hardware.injectFault(readFault(music, c.selector, c.status));
        CoreAudioProcessMonitor::Snapshots expected;
        if (c.music)
            expected.push_back(*c.music);
        // Music comes first in system order, so it leads the expected list when it is kept.
        expected.insert(expected.end(), std::begin(others), std::end(others));
        EXPECT_EQ(monitor.snapshot(), expected);
    }
}

TEST_F(CoreAudioProcessMonitorTest, AnEmptyBundleIDIsKept)
{
    // An empty bundle ID, unlike an unreadable or null one, keeps the object. Added last, it
    // appears last.
    AudioObjectID anonymous = hardware.addProcess(process("", 77, true));
    EXPECT_EQ(monitor.snapshot().back(), (Snapshot { "", 77, anonymous, true, false }));
}

TEST_F(CoreAudioProcessMonitorTest, AProcessListThatCannotBeReadGivesAnEmptyPoll)
{
    // Faults on both the size query and the data read of the system object's process list, whether
    // they report an error or no error, must each give an empty poll.
    const SimulatedAudioHardware::Fault faults[] = {
        fault(Op::GetPropertyDataSize, kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList),
        fault(Op::GetPropertyDataSize, kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
            kAudioHardwareNoError),
        readFault(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList),
        readFault(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList, kAudioHardwareNoError),
    };
    for (const auto& fault : faults) {
        hardware.clearFaults();
        hardware.injectFault(fault);
        EXPECT_THAT(monitor.snapshot(), IsEmpty());
    }
}

TEST_F(CoreAudioProcessMonitorTest, StreamsAPollAtOnceThenEvery150Milliseconds)
{
    StreamRecorder<CoreAudioProcessMonitor::Snapshots> recorder;
    // The stream polls once at the start: three processes.
    auto stream = recorder.start(monitor, &CoreAudioProcessMonitor::stream);
    ASSERT_THAT(recorder.delivered, SizeIs(1));
    EXPECT_THAT(recorder.delivered[0], SizeIs(3));

    hardware.removeProcess(music);
    hardware.removeProcess(renderer);
    hardware.removeProcess(call);
    recorder.scheduler.advance(149ms);
    EXPECT_THAT(recorder.delivered, SizeIs(1));
    recorder.scheduler.advance(1ms);
    ASSERT_THAT(recorder.delivered, SizeIs(2));
    // The poll at 150 ms finds all three processes gone, and the empty list is still delivered.
    EXPECT_THAT(recorder.delivered[1], IsEmpty()) << "an empty poll is recorder.delivered too";
    // 300 ms past the 150 ms mark brings polls at 300 and 450 ms, making 4 in total.
    recorder.scheduler.advance(300ms);
    EXPECT_THAT(recorder.delivered, SizeIs(4)) << "and polling goes on";

    stream.reset();
    recorder.scheduler.advance(1s);
    EXPECT_THAT(recorder.delivered, SizeIs(4)) << "ending the stream stops the polling";
    // No work is left scheduled, so resetting cancelled the pending poll rather than leaving it to
    // fire.
    EXPECT_EQ(recorder.scheduler.scheduledCount(), 0u);
}

} // namespace tw::test
