// The smallest node a tapped path can have: a PipeWire filter with a left and right input and
// output that multiplies by one half. It is linked where a tap's filter would be, so its CPU time
// is what one wake-up per graph cycle costs on this machine, before any of Tonewarden's own work.
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

pw_main_loop* loop = nullptr;
void* inputs[2];
void* outputs[2];

void process(void*, spa_io_position* position)
{
    const std::uint32_t frames = position->clock.duration;
    for (int channel = 0; channel < 2; ++channel) {
        auto* in = static_cast<float*>(pw_filter_get_dsp_buffer(inputs[channel], frames));
        auto* out = static_cast<float*>(pw_filter_get_dsp_buffer(outputs[channel], frames));
        if (!out)
            continue;
        if (!in) {
            std::memset(out, 0, frames * sizeof(float));
            continue;
        }
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] = in[i] * 0.5f;
    }
}

void quit(int) { pw_main_loop_quit(loop); }

} // namespace

int main(int argc, char** argv)
{
    pw_init(&argc, &argv);
    loop = pw_main_loop_new(nullptr);
    std::signal(SIGTERM, quit);
    std::signal(SIGINT, quit);
    pw_filter_events events {};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.process = process;
    // A context of its own with the real-time configuration, as Tonewarden's connection has, so
    // the graph thread gets the same scheduling.
    pw_context* context = pw_context_new(
        pw_main_loop_get_loop(loop), pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (!core) {
        std::fprintf(stderr, "tw-nodefloor: no PipeWire server\n");
        return 1;
    }
    pw_filter* filter = pw_filter_new(core, "tw-nodefloor",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Filter", PW_KEY_MEDIA_ROLE, "DSP",
            PW_KEY_NODE_NAME, "tw-nodefloor", PW_KEY_NODE_AUTOCONNECT, "false", nullptr));
    spa_hook listener {};
    pw_filter_add_listener(filter, &listener, &events, nullptr);
    const char* names[] = { "in_FL", "in_FR", "out_FL", "out_FR" };
    for (int port = 0; port < 4; ++port) {
        void* handle = pw_filter_add_port(filter, port < 2 ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
            PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
            pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, names[port], nullptr),
            nullptr, 0);
        (port < 2 ? inputs[port] : outputs[port - 2]) = handle;
    }
    pw_filter_connect(filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0);
    pw_main_loop_run(loop);
    pw_filter_destroy(filter);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    pw_deinit();
}
