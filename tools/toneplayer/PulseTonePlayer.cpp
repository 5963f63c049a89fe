// tw-pulse-toneplayer: plays a sine tone over the PulseAudio protocol with a stream that refuses
// moves (PA_STREAM_DONT_MOVE), as a player that pins its device does; paplay has no such flag.
//
//   tw-pulse-toneplayer NAME LEFT-HZ RIGHT-HZ AMPLITUDE SECONDS [DEVICE]
//
// The client's properties come from $PULSE_PROP, as with any libpulse program. Prints
// "streaming" once the stream plays. Ends with status 0 after SECONDS of tone, on SIGTERM or
// SIGINT, and when the process that started it ends; with status 3 when the server ends the
// stream or the connection (a player killed under it).
#include <pulse/pulseaudio.h>

#include <sys/prctl.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The sample rate serves both the stream's sample spec and the per-frame phase step.
constexpr int rate = 48000;

// One Player is shared by main and every libpulse callback, reached through their userdata
// pointer.
struct Player {
    pa_mainloop* loop = nullptr;
    pa_stream* stream = nullptr;
    std::string name;
    std::string device;
    double frequency[2] = { 440, 440 };
    // Phases are in cycles and kept within [0, 1).
    double phase[2] = { 0, 0 };
    float amplitude = 0.5f;
    // Tone frames still to play. Once it reaches 0, output turns to silence and the drain starts.
    long long framesLeft = 0;
    bool announced = false;
    bool draining = false;
    bool quitting = false;
};

// Only the first call sets the exit status, so a termination reported after a clean drain does not
// turn 0 into 3.
void quit(Player& player, int status)
{
    if (player.quitting)
        return;
    player.quitting = true;
    pa_mainloop_quit(player.loop, status);
}

void onWrite(pa_stream* stream, size_t bytes, void* data)
{
    auto& player = *static_cast<Player*>(data);
    // Each frame is two interleaved float32 samples, 8 bytes; a request for 4096 bytes gives 512
    // frames.
    const size_t frames = bytes / (2 * sizeof(float));
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // After framesLeft reaches 0, the rest of the buffer is silence while the phases keep
        // advancing.
        const bool playing = player.framesLeft > 0;
        if (playing)
            --player.framesLeft;
        for (int channel = 0; channel < 2; ++channel) {
            samples[2 * i + channel] = playing ? player.amplitude * float(std::sin(2 * M_PI * player.phase[channel])) : 0.0f;
            // At 440 Hz the phase advances 440/48000 ≈ 0.00917 cycle per frame; subtracting the
            // floor keeps the sine argument small.
            player.phase[channel] += player.frequency[channel] / rate;
            player.phase[channel] -= std::floor(player.phase[channel]);
        }
    }
    pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    // The drain is requested once. Its completion quits with status 0 after the server has played
    // everything written. A SECONDS of 0 drains at the first write request.
    if (player.framesLeft == 0 && !player.draining) {
        player.draining = true;
        pa_operation_unref(pa_stream_drain(stream, [](pa_stream*, int, void* data) { quit(*static_cast<Player*>(data), 0); }, data));
    }
}

void onStreamState(pa_stream* stream, void* data)
{
    auto& player = *static_cast<Player*>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // The line is printed only the first time the stream reaches READY.
        if (!player.announced) {
            player.announced = true;
            std::printf("streaming\n");
            std::fflush(stdout);
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // The message is left out once a quit has been requested.
        if (!player.quitting)
            std::fprintf(stderr, "tw-pulse-toneplayer: the stream was ended\n");
        quit(player, 3);
        break;
    default:
        break;
    }
}

void onContextState(pa_context* context, void* data)
{
    auto& player = *static_cast<Player*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // Float32 little-endian at 48000 Hz in stereo, with the default channel map.
        pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, rate, 2 };
        // The stream is made only once the context is READY; earlier context states fall through
        // to default.
        player.stream = pa_stream_new(context, player.name.c_str(), &spec, nullptr);
        if (!player.stream) {
            quit(player, 3);
            return;
        }
        pa_stream_set_state_callback(player.stream, onStreamState, data);
        pa_stream_set_write_callback(player.stream, onWrite, data);
        // A null device lets the server choose the sink. DONT_MOVE pins the stream wherever it
        // lands.
        pa_stream_connect_playback(player.stream, player.device.empty() ? nullptr : player.device.c_str(), nullptr,
            pa_stream_flags_t(PA_STREAM_DONT_MOVE), nullptr, nullptr);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        quit(player, 3);
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "usage: tw-pulse-toneplayer NAME LEFT-HZ RIGHT-HZ AMPLITUDE SECONDS [DEVICE]\n");
        return 2;
    }
    // When the parent dies, the kernel sends SIGTERM, which the handlers below turn into a clean
    // exit with status 0.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    Player player;
    player.name = argv[1];
    player.frequency[0] = std::atof(argv[2]);
    player.frequency[1] = std::atof(argv[3]);
    player.amplitude = float(std::atof(argv[4]));
    // SECONDS is converted to frames, for example 2.5 s gives 120000.
    player.framesLeft = static_cast<long long>(std::atof(argv[5]) * rate);
    if (argc == 7)
        player.device = argv[6];

    player.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(player.loop);
    // Ignoring both signals first keeps their default action, ending the process, from applying
    // before the libpulse handlers are installed.
    for (int signal : { SIGTERM, SIGINT })
        ::signal(signal, SIG_IGN);
    pa_signal_init(api);
    for (int signal : { SIGTERM, SIGINT })
        pa_signal_new(signal, [](pa_mainloop_api*, pa_signal_event*, int, void* data) { quit(*static_cast<Player*>(data), 0); }, &player);
    pa_context* context = pa_context_new(api, player.name.c_str());
    pa_context_set_state_callback(context, onContextState, &player);
    // Only an immediate connect failure returns here; later failures arrive through onContextState
    // and quit with status 3.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return 3;
    int status = 0;
    // status receives the value passed to pa_mainloop_quit.
    pa_mainloop_run(player.loop, &status);
    // stream is still null when the context never became READY.
    if (player.stream)
        pa_stream_unref(player.stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_signal_done();
    pa_mainloop_free(player.loop);
    return status;
}
