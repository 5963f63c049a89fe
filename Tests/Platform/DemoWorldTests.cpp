/*
 * Checks that installing the demo world on a simulated hardware and workspace produces the
 * expected devices, processes and running applications. It also checks that running audio cycles
 * drives the scripted activity. Device properties are read through the hardware's property calls.
 * Process activity and peaks are read through its convenience queries after runCycles advances the
 * simulation. One test routes property-change notifications through a manual executor and counts
 * them when the executor is drained.
 */
#include "Platform/simulated/DemoWorld.h"
#include "Support/ManualExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace tw::test {
namespace {

    using ::testing::ElementsAre;
    using ::testing::UnorderedElementsAre;

    class DemoWorldTest : public ::testing::Test {
    protected:
        // Fails the test on any non-zero status but still returns whatever was read, so one broken
        // property does not stop the other checks.
        std::optional<std::string> string(AudioObjectID object, AudioObjectPropertySelector selector)
        {
            std::optional<std::string> value;
            EXPECT_EQ(hw.getString(object, globalAddress(selector), value), 0);
            return value;
        }

        SimulatedAudioHardware hw;
        SimulatedWorkspace workspace;
        // Declared after hw and workspace, since members initialize in declaration order and
        // install needs both to exist already.
        DemoWorld demo = DemoWorld::install(hw, workspace);
    };

    TEST_F(DemoWorldTest, DevicesCarryTheirNamesTransportsAndVolumes)
    {
        struct Case {
            AudioObjectID device;
            const char* uid;
            const char* name;
            std::uint32_t transport;
            std::uint32_t outputBytes;
            // Whether volume elements 0, 1 and 2 exist, in that order.
            std::array<bool, 3> volume;
        };
        for (const auto& c : {
                 Case { demo.builtInOutput, DemoWorld::builtInOutputUID, "Built-in Audio Analog Stereo",
                     kAudioDeviceTransportTypeBuiltIn, 4, { true, false, false } },
                 Case { demo.headset, DemoWorld::headsetUID, "WH-1000XM4", kAudioDeviceTransportTypeBluetooth, 4,
                     { false, true, true } },
                 Case { demo.hdmi, DemoWorld::hdmiUID, DemoWorld::hdmiName, kAudioDeviceTransportTypeHDMI, 4,
                     { false, false, false } },
                 Case { demo.microphone, DemoWorld::microphoneUID, DemoWorld::microphoneName,
                     kAudioDeviceTransportTypeBuiltIn, 0, { false, false, false } },
             }) {
            EXPECT_EQ(string(c.device, kAudioDevicePropertyDeviceUID), c.uid);
            EXPECT_EQ(string(c.device, kAudioObjectPropertyName), c.name);
            // bytes starts at 9 so that the microphone's expected 0 proves the size was written.
            std::uint32_t transport = 0, bytes = 9;
            hw.getUInt32(c.device, globalAddress(kAudioDevicePropertyTransportType), transport);
            hw.getPropertyDataSize(
                c.device, { kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0 }, bytes);
            EXPECT_EQ(transport, c.transport) << c.name;
            EXPECT_EQ(bytes, c.outputBytes) << c.name;
            for (AudioObjectPropertyElement e = 0; e < 3; ++e)
                EXPECT_EQ(
                    hw.hasProperty(c.device, { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, e }),
                    c.volume[e])
                    << c.name << e;
        }
        EXPECT_EQ(hw.defaultOutputDevice(), demo.builtInOutput);
    }

    TEST_F(DemoWorldTest, ProcessesMatchTheWorkspacesRunningApplications)
    {
        std::vector<std::string> bundles;
        for (auto process :
            { demo.music, demo.browser, demo.browserRenderers[0], demo.browserRenderers[1], demo.call, demo.daemon })
            bundles.push_back(string(process, kAudioProcessPropertyBundleID).value_or("?"));
        EXPECT_THAT(bundles,
            ElementsAre("com.spotify.client", "com.google.Chrome", "com.google.Chrome.helper.Renderer",
                "com.google.Chrome.helper.Renderer", "us.zoom.xos", "com.apple.CoreSpeech"));

        // The workspace lists applications, not audio processes: the renderer helpers and the
        // daemon are absent, and one listed application has no audio process.
        std::set<std::string> running;
        for (const auto& app : workspace.runningApplications())
            running.insert(app.bundleIdentifier.value_or(""));
        EXPECT_THAT(running,
            UnorderedElementsAre("org.gnome.Nautilus", "com.google.Chrome", "com.spotify.client", "us.zoom.xos"));
        EXPECT_EQ(workspace.urlForApplication("com.spotify.client"), "/usr/share/applications/spotify.desktop");

        EXPECT_TRUE(hw.isRunningOutput(demo.music));
        EXPECT_TRUE(hw.isRunningOutput(demo.browserRenderers[0]));
        EXPECT_FALSE(hw.isRunningOutput(demo.browserRenderers[1]));
        EXPECT_FALSE(hw.isRunningOutput(demo.daemon));
        EXPECT_TRUE(hw.isRunningInput(demo.daemon));
    }

    // The listener posts its callback to the main executor, so changes only advance when main is
    // drained, and drain reports how many callbacks ran.
    TEST_F(DemoWorldTest, TheCallTakesTheMicrophoneFromSecondTwentyToFortyOfEveryMinute)
    {
        ManualExecutor main;
        int changes = 0;
        PropertyListenerToken token = 0;
        hw.addPropertyListener(
            demo.call, globalAddress(kAudioProcessPropertyIsRunningInput), main, [&](auto, auto&) { ++changes; },
            token);
        constexpr int cyclesPer20s = 1875; // 20 s × 48000 / 512
        EXPECT_FALSE(hw.isRunningInput(demo.call));
        // After exactly 1875 cycles the clock sits at 20 s and the call is still idle. The next
        // single cycle crosses into the twentieth second and turns its input on.
        hw.runCycles(cyclesPer20s);
        EXPECT_FALSE(hw.isRunningInput(demo.call));
        EXPECT_EQ(main.drain(), 0);

        hw.runCycles(1);
        EXPECT_TRUE(hw.isRunningInput(demo.call));
        EXPECT_TRUE(hw.isRunningOutput(demo.call));
        // Measured over that one cycle, the call plays at about 0.4 on the built-in output while
        // it holds the microphone.
        EXPECT_NEAR(hw.peak(demo.builtInOutput, demo.call, 1), 0.4f, 0.01f);
        main.drain();
        EXPECT_EQ(changes, 1);

        // Another 1875 cycles reaches the fortieth second, when the input turns off again and a
        // second notification is posted.
        hw.runCycles(cyclesPer20s);
        EXPECT_FALSE(hw.isRunningInput(demo.call));
        main.drain();
        EXPECT_EQ(changes, 2);
    }

    TEST_F(DemoWorldTest, MusicAndTheBrowserPlayOnTheBuiltInOutput)
    {
        hw.runCycles(4);
        EXPECT_NEAR(hw.peak(demo.builtInOutput, demo.music, 4), 0.5f, 1e-3);
        EXPECT_NEAR(hw.peak(demo.builtInOutput, demo.browserRenderers[0], 4), 0.3f, 1e-3);
        // The daemon only records, so it contributes no output peak. Nothing plays on the headset,
        // queried here with kAudioObjectUnknown as the process.
        EXPECT_EQ(hw.peak(demo.builtInOutput, demo.daemon, 4), 0.0f);
        EXPECT_EQ(hw.peak(demo.headset, kAudioObjectUnknown, 4), 0.0f);
    }

} // namespace
} // namespace tw::test
