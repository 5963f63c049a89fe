// tw-toneplayer: plays a sine tone on PipeWire until SIGTERM or SIGINT.
//
//   tw-toneplayer [--name NAME] [--frequency HZ] [--right-frequency HZ] [--amplitude A] [--target SINK]
//                 [--prop KEY=VALUE]... [--duration SECONDS] [--connect-first SECONDS] [--exit-with-parent]
//
// NAME is the stream's application.name and node.name (default "tw-toneplayer"); SINK becomes
// the stream's target.object; each --prop adds a stream property (node.dont-reconnect=true,
// media.role=Music); --right-frequency gives the right channel a tone of its own, so that a
// listener tells the channels apart (both play --frequency without it). Prints "streaming"
// once the stream runs. It also ends when the server goes away, with --exit-with-parent when
// the process that started it ends, and with --duration once it has played that much tone
// (then one quantum of silence, so the tone is heard whole).
// With --connect-first the player connects to the server (its client carrying the stream's
// application.* properties) that long before it makes its stream, as desktop applications do.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <sys/prctl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int channels = 2;

struct Player {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    double frequency = 440;
    float amplitude = 0.5f;
    double phase = 0;
    double rightFrequency = 0; // 0: the right channel plays the left one's tone
    double rightPhase = 0;
    bool announced = false;
    long long framesLeft = -1; // of tone; -1: no end
    spa_source* finished = nullptr; // signalled from the data thread when the tone is done
    pw_context* context = nullptr;
    pw_core* core = nullptr; // with --connect-first
    spa_source* start = nullptr; // with --connect-first
    std::string name;
    pw_properties* props = nullptr;
};

void onProcess(void* data)
{
    auto* player = static_cast<Player*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(player->stream);
    if (!buffer)
        return;
    spa_buffer* spa = buffer->buffer;
    auto* samples = static_cast<float*>(spa->datas[0].data);
    if (!samples)
        return;
    uint32_t stride = sizeof(float) * channels;
    uint32_t frames = spa->datas[0].maxsize / stride;
    if (buffer->requested > 0 && buffer->requested < frames)
        frames = uint32_t(buffer->requested);
    if (player->framesLeft == 0) {
        pw_loop_signal_event(pw_main_loop_get_loop(player->loop), player->finished);
        player->framesLeft = -2;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        bool playing = player->framesLeft != 0 && player->framesLeft != -2;
        if (player->framesLeft > 0)
            --player->framesLeft;
        auto next = [&](double& phase, double frequency) {
            float sample = playing ? player->amplitude * float(std::sin(2 * M_PI * phase)) : 0.0f;
            phase += frequency / rate;
            phase -= std::floor(phase);
            return sample;
        };
        samples[i * channels] = next(player->phase, player->frequency);
        samples[i * channels + 1]
            = player->rightFrequency > 0 ? next(player->rightPhase, player->rightFrequency) : samples[i * channels];
    }
    spa->datas[0].chunk->offset = 0;
    spa->datas[0].chunk->stride = int32_t(stride);
    spa->datas[0].chunk->size = frames * stride;
    pw_stream_queue_buffer(player->stream, buffer);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* player = static_cast<Player*>(data);
    if (state == PW_STREAM_STATE_STREAMING && !player->announced) {
        player->announced = true;
        std::printf("streaming\n");
        std::fflush(stdout);
    }
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && player->announced)) {
        std::fprintf(stderr, "tw-toneplayer: the stream ended: %s\n", error ? error : "disconnected");
        pw_main_loop_quit(player->loop);
    }
}

void startStream(Player& player)
{
    static const pw_stream_events events = [] {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = onProcess;
        e.state_changed = onStateChanged;
        return e;
    }();
    if (player.core) {
        player.stream = pw_stream_new(player.core, player.name.c_str(), player.props);
        static spa_hook listener;
        pw_stream_add_listener(player.stream, &listener, &events, &player);
    } else {
        player.stream = pw_stream_new_simple(pw_main_loop_get_loop(player.loop), player.name.c_str(), player.props, &events, &player);
    }

    uint8_t buffer[1024];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = channels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = { spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info) };
    pw_stream_connect(player.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
}

void onSignal(void* data, int)
{
    pw_main_loop_quit(static_cast<Player*>(data)->loop);
}

} // namespace

int main(int argc, char** argv)
{
    Player player;
    std::string name = "tw-toneplayer";
    std::string target;
    std::vector<std::pair<std::string, std::string>> extra;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--exit-with-parent") {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            continue;
        }
        if (arg == "--name")
            name = value;
        else if (arg == "--frequency")
            player.frequency = std::atof(value.c_str());
        else if (arg == "--right-frequency")
            player.rightFrequency = std::atof(value.c_str());
        else if (arg == "--amplitude")
            player.amplitude = float(std::atof(value.c_str()));
        else if (arg == "--duration")
            player.framesLeft = (long long)(std::atof(value.c_str()) * rate);
        else if (arg == "--connect-first")
            ; // read below
        else if (arg == "--target")
            target = value;
        else if (arg == "--prop" && value.find('=') != std::string::npos)
            extra.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
        else {
            std::fprintf(stderr, "usage: tw-toneplayer [--name N] [--frequency HZ] [--right-frequency HZ] [--amplitude A] [--target SINK] [--prop K=V]... [--duration S] [--connect-first S]\n");
            return 2;
        }
        ++i;
    }

    pw_init(&argc, &argv);
    player.loop = pw_main_loop_new(nullptr);
    pw_loop_add_signal(pw_main_loop_get_loop(player.loop), SIGINT, onSignal, &player);
    pw_loop_add_signal(pw_main_loop_get_loop(player.loop), SIGTERM, onSignal, &player);
    player.finished = pw_loop_add_event(pw_main_loop_get_loop(player.loop),
        [](void* data, uint64_t) { pw_main_loop_quit(static_cast<Player*>(data)->loop); }, &player);

    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_APP_NAME, name.c_str(), PW_KEY_NODE_NAME, name.c_str(), nullptr);
    if (!target.empty())
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
    for (const auto& [key, value] : extra)
        pw_properties_set(props, key.c_str(), value.c_str());

    player.name = name;
    player.props = props;
    double connectFirst = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--connect-first")
            connectFirst = std::atof(argv[i + 1]);
    if (connectFirst > 0) {
        player.context = pw_context_new(pw_main_loop_get_loop(player.loop), nullptr, 0);
        pw_properties* client = pw_properties_new(PW_KEY_APP_NAME, name.c_str(), nullptr);
        for (const auto& [key, value] : extra)
            if (key.rfind("application.", 0) == 0)
                pw_properties_set(client, key.c_str(), value.c_str());
        player.core = pw_context_connect(player.context, client, 0);
        if (!player.core) {
            std::fprintf(stderr, "tw-toneplayer: no PipeWire server\n");
            return 1;
        }
        player.start = pw_loop_add_timer(
            pw_main_loop_get_loop(player.loop), [](void* data, uint64_t) { startStream(*static_cast<Player*>(data)); }, &player);
        timespec delay { time_t(connectFirst), long((connectFirst - std::floor(connectFirst)) * 1e9) };
        pw_loop_update_timer(pw_main_loop_get_loop(player.loop), player.start, &delay, nullptr, false);
    } else {
        startStream(player);
    }

    pw_main_loop_run(player.loop);
    if (player.stream)
        pw_stream_destroy(player.stream);
    if (player.core)
        pw_core_disconnect(player.core);
    if (player.context)
        pw_context_destroy(player.context);
    pw_main_loop_destroy(player.loop);
    pw_deinit();
    return 0;
}
