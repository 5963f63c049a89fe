/*
 * Builds and tears down the fixture every PipeWire case runs in, and gives the cases helpers that
 * poll the hardware layer rather than sleep. SetUp skips without a server, writes a desktop entry
 * for the tone player into a temporary folder, and builds the desktop index, the application
 * identity and the hardware layer over it. It then makes A the default output, sets both sinks to
 * full volume and waits for the server to hold those writes before it starts the two monitor
 * recorders. TearDown frees these in reverse order, then checks the captured log for refused phase
 * changes.
 */
#include "PipeWireWorldTest.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tw::test {

void PipeWireWorldTest::SetUp()
{
    if (auto why = pipeWireUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    // The process ID in the folder's name keeps test processes that run at once from sharing a
    // folder.
    folder_ = fs::temp_directory_path() / ("tw-pipewire-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "applications");
    std::ofstream(folder_ / "applications" / (std::string(playerBundleID) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test Tone Player\nIcon=audio-x-generic\n"
           "Exec=tw-toneplayer --frequency 440\n";
    // The index looks only at the temporary applications folder, so the player is known only by
    // the entry written above.
    index_ = std::make_unique<DesktopEntryIndex>(std::vector<std::string> { (folder_ / "applications").string() }, "");
    identity_ = std::make_unique<ApplicationIdentity>(*index_, ::getpid());
    PipeWireAudioHardware::Options options;
    options.logSink = &log_;
    hardware_ = PipeWireAudioHardware::create(*identity_, options);
    ASSERT_TRUE(hardware_) << "the test PipeWire server answers but the hardware layer could not connect";
    a_ = deviceWithUID(*hardware_, sinkA);
    b_ = deviceWithUID(*hardware_, sinkB);
    ASSERT_NE(a_, 0u);
    ASSERT_NE(b_, 0u);
    // The scenarios rely on a player with no target playing on A.
    ASSERT_EQ(hardware_->setUInt32(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), a_),
        kAudioHardwareNoError);
    for (auto device : { a_, b_ })
        ASSERT_EQ(hardware_->setFloat32(device, { kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, 0 }, 1.0f),
            kAudioHardwareNoError);
    // Writes return before the server has them: every scenario starts from the server's state.
    ASSERT_TRUE(pollUntil([&] { return hardware_->writesSettled(); }));
    recordA_ = std::make_unique<MonitorRecorder>(sinkA);
    recordB_ = std::make_unique<MonitorRecorder>(sinkB);
}

void PipeWireWorldTest::TearDown()
{
    recordA_.reset();
    recordB_.reset();
    // The hardware goes before the log is checked, so that the messages it logs while shutting
    // down are checked too.
    hardware_.reset();
    // Whatever a case looked at, a stream's record changed phase only as the path's table of
    // phases allows, its end included (a refused change is logged and not made).
    for (const auto& message : log_.messages())
        EXPECT_EQ(message.find(" may not go from "), std::string::npos) << message;
    // A failure here comes with what the hardware logged last, the only account of what the
    // graph did when it runs on a machine out of reach (CI).
    if (HasFailure())
        std::fprintf(stderr, "the hardware's last log lines:%s\n", logTail(150).c_str());
    identity_.reset();
    index_.reset();
    if (!folder_.empty())
        fs::remove_all(folder_);
}

std::pair<std::unique_ptr<TonePlayer>, AudioObjectID> PipeWireWorldTest::startPlayer(TonePlayer::Options options)
{
    auto player = std::make_unique<TonePlayer>(options);
    AudioObjectID process = 0;
    // A process that is not listed yet, or whose running state cannot be read, counts as not there
    // yet, and the poll goes on.
    bool running = pollUntil([&] {
        auto found = processWithPID(*hardware_, player->pid());
        std::uint32_t running = 0;
        if (!found
            || hardware_->getUInt32(*found, globalAddress(kAudioProcessPropertyIsRunningOutput), running) != kAudioHardwareNoError)
            return false;
        // This is kept even while the process is not running yet, so that the failure message can
        // tell "not running" from "not listed at all".
        process = *found;
        return running == 1;
    });
    if (!running) {
        ADD_FAILURE() << "the player (pid " << player->pid() << ") never showed up running output"
                      << (process ? "" : ", nor as a process");
        // Callers then get 0 on failure, even when the process was listed.
        process = 0;
    }
    return { std::move(player), process };
}

std::optional<AudioObjectID> PipeWireWorldTest::ownProcess()
{
    std::optional<AudioObjectID> own;
    // This yields nullopt when the poll times out (after 5 s by default).
    pollUntil([&] { return (own = processWithPID(*hardware_, ::getpid())).has_value(); });
    return own;
}

bool PipeWireWorldTest::peaksAre(float expectedA, float expectedB)
{
    auto near = [](MonitorRecorder& recorder, float expected) {
        // For example, an expected 0.5 accepts peaks in [0.49, 0.51], and an expected 0 accepts
        // [0, 0.001].
        float low = expected == 0 ? 0 : expected * (1 - tolerance);
        float high = expected == 0 ? silence : expected * (1 + tolerance);
        return recorder.waitForPeak(low, high);
    };
    // Both waits run on separate lines, so B is waited on even when A already failed; `near(A) &&
    // near(B)` would skip B's wait.
    bool a = near(*recordA_, expectedA);
    bool b = near(*recordB_, expectedB);
    return a && b;
}

bool PipeWireWorldTest::logged(const std::function<bool(const std::string&)>& matches) const
{
    auto messages = log_.messages();
    return std::any_of(messages.begin(), messages.end(), matches);
}

std::string PipeWireWorldTest::logTail(std::size_t count) const
{
    const auto messages = log_.messages();
    std::string text;
    // For example, with 200 messages and a count of 150 this starts at the 51st message; with
    // fewer messages than the count it starts at the first.
    for (auto it = messages.size() > count ? messages.end() - std::ptrdiff_t(count) : messages.begin(); it != messages.end(); ++it)
        text += "\n  " + *it;
    return text;
}

std::string PipeWireWorldTest::peaks() const
{
    return recordA_->describe() + ", " + recordB_->describe();
}

} // namespace tw::test
