#include "Platform/linux/PipeWireIOFilter.h"

#include <thread>

namespace tw {

namespace {
    thread_local PipeWireIOFilter* currentFilter = nullptr;

    const char* const channels[IOBlockRunner::planarChannels] = { "FL", "FR" };

    void* addPort(pw_filter* filter, pw_direction direction, const char* channel)
    {
        std::string name = std::string(direction == PW_DIRECTION_INPUT ? "input_" : "output_") + channel;
        return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
            pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, name.c_str(),
                PW_KEY_AUDIO_CHANNEL, channel, nullptr),
            nullptr, 0);
    }
}

PipeWireIOFilter::PipeWireIOFilter(PipeWireConnection& connection, const std::string& nodeName,
    const std::string& description, std::uint32_t inputChannels, LogSink* logSink)
    : logger_("PipeWire", logSink)
    , runner_(inputChannels)
{
    filter_ = pw_filter_new(connection.core(), nodeName.c_str(),
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Filter", PW_KEY_MEDIA_ROLE, "DSP",
            PW_KEY_NODE_NAME, nodeName.c_str(), PW_KEY_NODE_DESCRIPTION, description.c_str(),
            PW_KEY_NODE_AUTOCONNECT, "false", nullptr));
    if (!filter_) {
        failed_ = true;
        return;
    }
    static const pw_filter_events events = [] {
        pw_filter_events e {};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = &PipeWireIOFilter::onProcess;
        e.state_changed = &PipeWireIOFilter::onStateChanged;
        return e;
    }();
    pw_filter_add_listener(filter_, listener_.get(), &events, this);
    listener_.markAdded();
    for (std::uint32_t channel = 0; channel < IOBlockRunner::planarChannels; ++channel) {
        inputPorts_[channel] = addPort(filter_, PW_DIRECTION_INPUT, channels[channel]);
        outputPorts_[channel] = addPort(filter_, PW_DIRECTION_OUTPUT, channels[channel]);
    }
    if (pw_filter_connect(filter_, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        logger_.error("could not connect the filter " + nodeName);
        failed_ = true;
    }
}

PipeWireIOFilter::~PipeWireIOFilter()
{
    setBlock(nullptr);
    listener_.remove();
    if (filter_)
        pw_filter_destroy(filter_); // also waits for the data thread to leave the callback
}

uint32_t PipeWireIOFilter::nodeID() const
{
    if (!filter_)
        return 0;
    uint32_t id = pw_filter_get_node_id(filter_);
    return id == SPA_ID_INVALID ? 0 : id;
}

void PipeWireIOFilter::setBlock(const IOBlock* block)
{
    block_.store(block);
    if (currentFilter)
        return;
    // The callback marks itself busy before it reads the block (both sequentially
    // consistent), so once it is seen idle here it can only read the new value.
    while (busy_.load())
        std::this_thread::yield();
}

bool PipeWireIOFilter::insideProcessCallback()
{
    return currentFilter != nullptr;
}

void PipeWireIOFilter::stopCurrentBlock()
{
    if (currentFilter)
        currentFilter->block_.store(nullptr);
}

void PipeWireIOFilter::onProcess(void* data, spa_io_position* position)
{
    auto* self = static_cast<PipeWireIOFilter*>(data);
    if (!position)
        return;
    std::uint32_t frames = std::uint32_t(position->clock.duration);
    const float* inputs[IOBlockRunner::planarChannels];
    float* outputs[IOBlockRunner::planarChannels];
    for (std::uint32_t channel = 0; channel < IOBlockRunner::planarChannels; ++channel) {
        inputs[channel] = static_cast<const float*>(pw_filter_get_dsp_buffer(self->inputPorts_[channel], frames));
        outputs[channel] = static_cast<float*>(pw_filter_get_dsp_buffer(self->outputPorts_[channel], frames));
    }
    currentFilter = self;
    self->busy_.store(true);
    self->runner_.process(self->block_.load(), inputs, outputs, frames);
    self->busy_.store(false);
    currentFilter = nullptr;
}

void PipeWireIOFilter::onStateChanged(void* data, pw_filter_state, pw_filter_state state, const char* error)
{
    auto* self = static_cast<PipeWireIOFilter*>(data);
    if (state == PW_FILTER_STATE_ERROR) {
        self->failed_ = true;
        self->logger_.error(std::string("filter failed: ") + (error ? error : "unknown error"));
    }
}

} // namespace tw
