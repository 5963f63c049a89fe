// tw-crashing-tap PLAYER-PID OUTPUT-UID: a run of the program that taps the player (gain 0.25,
// on the output), prints "TAP-READY" and waits to be killed, leaving its moves behind.
#include "../PipeWireTestSupport.h"

#include "Platform/linux/PipeWireAudioHardware.h"
#include "Platform/simulated/CapturingLogSink.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace tw;
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw-crashing-tap PLAYER-PID OUTPUT-UID\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test that started it
    CapturingLogSink log;
    DesktopEntryIndex index({});
    ApplicationIdentity identity(index, ::getpid());
    PipeWireAudioHardware::Options options;
    options.logSink = &log;
    auto hardware = PipeWireAudioHardware::create(identity, options);
    if (!hardware)
        return 1;
    auto process = test::processWithPID(*hardware, std::atoi(argv[1]));
    if (!process)
        return 1;
    test::TapChain chain(*hardware, { *process }, "org.tonewarden.TestTonePlayer", argv[2], 0.25f);
    if (!chain.live()) {
        std::fprintf(stderr, "tw-crashing-tap: %s\n", chain.failure().c_str());
        return 1;
    }
    std::printf("TAP-READY\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
