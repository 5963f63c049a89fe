#pragma once

#include "PipeWireTestSupport.h"

#include "Platform/linux/ApplicationIdentity.h"
#include "Platform/linux/PipeWireAudioHardware.h"
#include "Platform/simulated/CapturingLogSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace tw::test {

// The world every PipeWire case runs in: the private server of scripts/test with WirePlumber,
// the null sinks A and B (A the default output, both at full volume when a case starts), a
// hardware layer that names the tone player "org.tonewarden.TestTonePlayer" (a desktop entry
// of its own), and recorders on both sinks' monitors. Skips when there is no such server.
//
// Cases through the engine derive from it too: build the engine over `hardware_` and play
// the tone player as the application.
class PipeWireWorldTest : public testing::Test {
protected:
    static constexpr const char* playerBundleID = "org.tonewarden.TestTonePlayer";
    // The application of a player through the PulseAudio protocol (paplay, as most desktop
    // applications play), named by its application.id.
    static constexpr const char* pulseBundleID = "org.tonewarden.PulsePlayer";
    // The application each protocol's player is (the native player is named by its desktop entry).
    static const char* bundleOf(bool pulse) { return pulse ? pulseBundleID : playerBundleID; }
    static constexpr float tolerance = 0.02f; // of the expected peak
    static constexpr float silence = 0.001f;

    void SetUp() override;
    void TearDown() override;

    // Starts a player and waits until the hardware lists its process running output; a failure
    // of the case and 0 when it never does.
    std::pair<std::unique_ptr<TonePlayer>, AudioObjectID> startPlayer(TonePlayer::Options options = {});
    // This process, once its recorders show in the process list.
    std::optional<AudioObjectID> ownProcess();
    // Waits until the recent peaks on A and B are the expected ones (within `tolerance`; an
    // expected 0 means silence).
    bool peaksAre(float expectedA, float expectedB);
    std::string peaks() const;
    // Whether the hardware layer logged a message that `matches`.
    bool logged(const std::function<bool(const std::string&)>& matches) const;
    // The last `count` messages logged, a line each, for a failure's message.
    std::string logTail(std::size_t count = 40) const;
    // Whether a message says that a playing stream was taken over by links of a path's own, not
    // moved by the session manager.
    static bool linkedItself(const std::string& message)
    {
        return message.starts_with("linked stream") && message.ends_with("itself");
    }

    CapturingLogSink log_;
    std::filesystem::path folder_;
    std::unique_ptr<DesktopEntryIndex> index_;
    std::unique_ptr<ApplicationIdentity> identity_;
    std::unique_ptr<PipeWireAudioHardware> hardware_;
    std::unique_ptr<MonitorRecorder> recordA_;
    std::unique_ptr<MonitorRecorder> recordB_;
    AudioObjectID a_ = 0;
    AudioObjectID b_ = 0;
};

} // namespace tw::test
