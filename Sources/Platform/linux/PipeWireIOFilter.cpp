/*
 * Runs many taps through one pw_filter node. acquire() adds a Strip with one mono float input and
 * one output port per layout channel, or reuses a free strip with the same layout, and publishes a
 * new strip to the data thread by growing count_. onProcess, on PipeWire's real-time thread,
 * stamps the cycle's timing. For each strip in use, it fetches the DSP buffers and runs the
 * strip's current block through its IOBlockRunner, zeroing the outputs during a silence window.
 * Control threads swap or release a strip's block with atomics, then spin in waitForCallback()
 * until busy_ drops. PipeWireIOFilterPool groups filters by output UID, creates one when none can
 * give a strip, and destroys a filter once it is unused.
 */
#include "Platform/linux/PipeWireIOFilter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <thread>

namespace tw {

namespace {
    // Set only while onProcess runs on this thread, so the static stopCurrentBlock() and
    // insideProcessCallback() can find the strip and filter being run.
    thread_local PipeWireIOFilter::Strip* currentStrip = nullptr;
    thread_local const PipeWireIOFilter* currentFilter = nullptr;

    std::string portName(bool input, std::size_t strip, const std::string& channel)
    {
        // Input, strip 2, "FL" gives "input_2_FL"; the strip index keeps names unique across
        // strips that share a channel.
        return std::string(input ? "input_" : "output_") + std::to_string(strip) + "_" + channel;
    }

    void* addPort(pw_filter* filter, pw_direction direction, const std::string& name, const std::string& channel)
    {
        // Each port is a single-channel 32-bit float DSP port with mapped buffers; the returned
        // port data is null on failure.
        return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
            pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, name.c_str(),
                PW_KEY_AUDIO_CHANNEL, channel.c_str(), nullptr),
            nullptr, 0);
    }
}

// --- Strip

PipeWireIOFilter::Strip::Strip(PipeWireIOFilter& filter, std::size_t index, std::uint32_t inputChannels, ChannelLayout layout)
    : filter_(&filter)
    , index_(index)
    , layout_(std::move(layout))
    , runner_(std::make_unique<IOBlockRunner>(std::uint32_t(layout_.size()), inputChannels == 1))
    , inputPorts_(layout_.size(), nullptr)
    , outputPorts_(layout_.size(), nullptr)
    , inputBuffers_(layout_.size(), nullptr)
    , outputBuffers_(layout_.size(), nullptr)
{
}

void PipeWireIOFilter::Strip::setBlock(const IOBlock* block)
{
    // The store comes first, then the wait: once waitForCallback() returns, any cycle that might
    // have loaded the previous block has finished.
    block_.store(block);
    filter_->waitForCallback();
}

std::string PipeWireIOFilter::Strip::inputPortName(const std::string& channel) const
{
    return portName(true, index_, channel);
}

std::string PipeWireIOFilter::Strip::outputPortName(const std::string& channel) const
{
    return portName(false, index_, channel);
}

// --- Filter

PipeWireIOFilter::PipeWireIOFilter(PipeWireConnection& connection, const std::string& nodeName,
    const std::string& description, LogSink* logSink)
    : logger_("PipeWire", logSink)
{
    // Autoconnect is off, so the node is linked only by whoever links its ports.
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
    // RT_PROCESS makes onProcess run on the data thread. A failure sets failed_, so acquire()
    // returns null from then on.
    if (pw_filter_connect(filter_, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        logger_.error("could not connect the filter " + nodeName);
        failed_ = true;
    }
}

PipeWireIOFilter::~PipeWireIOFilter()
{
    // Clearing every block first means any cycle still to come runs no block while the filter is
    // being torn down.
    for (std::size_t i = 0; i < count_.load(); ++i)
        strips_[i]->block_.store(nullptr);
    listener_.remove();
    if (filter_)
        pw_filter_destroy(filter_); // also waits for the data thread to leave the callback
}

uint32_t PipeWireIOFilter::nodeID() const
{
    if (!filter_)
        return 0;
    uint32_t id = pw_filter_get_node_id(filter_);
    // SPA_ID_INVALID means the server has not assigned the node yet.
    return id == SPA_ID_INVALID ? 0 : id;
}

PipeWireIOFilter::Strip* PipeWireIOFilter::acquire(std::uint32_t inputChannels, const ChannelLayout& layout)
{
    if (failed_ || !filter_ || layout.empty() || layout.size() > IOBlockRunner::maxChannels)
        return nullptr;
    const std::size_t count = count_.load();
    for (std::size_t i = 0; i < count; ++i) {
        Strip& strip = *strips_[i];
        // Only a free strip with an identical layout is reused: a free {"FL","FR"} strip serves a
        // new {"FL","FR"} tap, but never a {"FL","FR","FC"} one.
        if (strip.inUse_.load() || strip.layout_ != layout)
            continue;
        // Free strips are not run, so their runner can be replaced here.
        if (strip.runner_->monoTap() != (inputChannels == 1))
            strip.runner_ = std::make_unique<IOBlockRunner>(std::uint32_t(layout.size()), inputChannels == 1);
        strip.block_.store(nullptr);
        strip.inUse_.store(true);
        return &strip;
    }
    // All 64 slots are taken; strips are never removed, so the filter stays full.
    if (count == maxStrips)
        return nullptr;
    auto strip = std::unique_ptr<Strip>(new Strip(*this, count, inputChannels, layout));
    for (std::size_t channel = 0; channel < layout.size(); ++channel) {
        strip->inputPorts_[channel] = addPort(filter_, PW_DIRECTION_INPUT, portName(true, count, layout[channel]), layout[channel]);
        strip->outputPorts_[channel]
            = addPort(filter_, PW_DIRECTION_OUTPUT, portName(false, count, layout[channel]), layout[channel]);
        if (!strip->inputPorts_[channel] || !strip->outputPorts_[channel]) {
            logger_.error("could not add ports to the filter");
            failed_ = true;
            return nullptr; // the ports that were added stay unused
        }
    }
    // The strip is complete and stored before count_ grows, so a data thread that loads the new
    // count sees its ports and runner.
    strip->inUse_.store(true);
    strips_[count] = std::move(strip);
    count_.store(count + 1); // publishes the strip to the data thread
    return strips_[count].get();
}

void PipeWireIOFilter::release(Strip* strip)
{
    // A strip of another filter is ignored.
    if (!strip || &strip->filter() != this)
        return;
    // The block and silence are cleared before inUse_ drops, and waitForCallback() then ensures
    // that no cycle still runs the old block.
    strip->block_.store(nullptr);
    strip->silentUntil_.store(0);
    strip->inUse_.store(false);
    waitForCallback();
}

bool PipeWireIOFilter::unused() const
{
    for (std::size_t i = 0; i < count_.load(); ++i)
        if (strips_[i]->inUse_.load())
            return false;
    return true;
}

void PipeWireIOFilter::waitForCallback() const
{
    // From inside the callback this returns at once, since waiting on its own busy_ would never
    // end.
    if (currentFilter == this)
        return;
    // The callback marks itself busy before it reads anything of a strip (both sequentially
    // consistent), so once it is seen idle here it can only read what was stored before.
    while (busy_.load())
        std::this_thread::yield();
}

bool PipeWireIOFilter::insideProcessCallback()
{
    return currentFilter != nullptr;
}

void PipeWireIOFilter::stopCurrentBlock()
{
    if (currentStrip)
        currentStrip->block_.store(nullptr);
}

void PipeWireIOFilter::onProcess(void* data, spa_io_position* position)
{
    auto* self = static_cast<PipeWireIOFilter*>(data);
    if (!position)
        return;
    std::uint32_t frames = std::uint32_t(position->clock.duration);
    setIOCycleTime(MonotonicTime(std::chrono::nanoseconds(position->clock.nsec)));
    // Cycle length = duration × 1e9 × num / denom: 1024 frames at 1/48000 gives 21,333,333 ns.
    // cycleStart_ is stored last with release, pairing with the acquire in lastCycle().
    if (position->clock.rate.denom) {
        self->cycleLength_.store(std::int64_t(position->clock.duration) * 1'000'000'000 * position->clock.rate.num
                / position->clock.rate.denom,
            std::memory_order_relaxed);
        self->cycleRan_.store(clockNanoseconds(), std::memory_order_relaxed);
        self->cycleStart_.store(std::int64_t(position->clock.nsec), std::memory_order_release);
    }
    // currentFilter is set before busy_, so a setBlock() from within this callback returns at once
    // instead of spinning.
    currentFilter = self;
    self->busy_.store(true);
    // The count is loaded once per cycle; a strip published meanwhile is first run in the next
    // cycle.
    const std::size_t count = self->count_.load();
    for (std::size_t i = 0; i < count; ++i) {
        Strip& strip = *self->strips_[i];
        if (!strip.inUse_.load())
            continue;
        auto& inputs = strip.inputBuffers_;
        auto& outputs = strip.outputBuffers_;
        for (std::size_t channel = 0; channel < inputs.size(); ++channel) {
            inputs[channel] = static_cast<const float*>(pw_filter_get_dsp_buffer(strip.inputPorts_[channel], frames));
            outputs[channel] = static_cast<float*>(pw_filter_get_dsp_buffer(strip.outputPorts_[channel], frames));
        }
        currentStrip = &strip;
        strip.runner_->process(strip.block_.load(), inputs, outputs, frames);
        // The block still ran; only its output is overwritten. A silentUntil_ of 0 is never
        // reached by a positive cycle start.
        if (std::int64_t(position->clock.nsec) < strip.silentUntil_.load())
            for (float* output : outputs)
                if (output)
                    std::fill(output, output + frames, 0.0f);
        currentStrip = nullptr;
    }
    self->busy_.store(false);
    currentFilter = nullptr;
}

std::int64_t PipeWireIOFilter::clockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<PipeWireIOFilter::Cycle> PipeWireIOFilter::lastCycle() const
{
    Cycle cycle;
    cycle.startNanoseconds = cycleStart_.load(std::memory_order_acquire);
    cycle.lengthNanoseconds = cycleLength_.load(std::memory_order_relaxed);
    cycle.ranNanoseconds = cycleRan_.load(std::memory_order_relaxed);
    // There is no value until a cycle with a nonzero rate denominator has run.
    if (!cycle.startNanoseconds || cycle.lengthNanoseconds <= 0)
        return std::nullopt;
    return cycle;
}

void PipeWireIOFilter::onStateChanged(void* data, pw_filter_state, pw_filter_state state, const char* error)
{
    auto* self = static_cast<PipeWireIOFilter*>(data);
    // Once the filter has failed, acquire() refuses new strips.
    if (state == PW_FILTER_STATE_ERROR) {
        self->failed_ = true;
        self->logger_.error(std::string("filter failed: ") + (error ? error : "unknown error"));
    }
}

// --- Pool

PipeWireIOFilterPool::PipeWireIOFilterPool(PipeWireConnection& connection, LogSink* logSink)
    : connection_(connection)
    , logSink_(logSink)
{
}

PipeWireIOFilterPool::~PipeWireIOFilterPool() = default;

PipeWireIOFilter::Strip* PipeWireIOFilterPool::acquire(const std::string& outputUID, std::uint32_t inputChannels,
    const ChannelLayout& layout)
{
    // Existing filters for this output are tried in insertion order.
    auto [first, last] = filters_.equal_range(outputUID);
    for (auto it = first; it != last; ++it)
        if (auto* strip = it->second->acquire(inputChannels, layout))
            return strip;
    // The process ID and a running counter make node names differ between processes and within
    // one.
    std::string nodeName = "app.tonewarden.io." + std::to_string(::getpid()) + "." + std::to_string(++made_);
    auto filter = std::make_unique<PipeWireIOFilter>(connection_, nodeName, "Tonewarden", logSink_);
    auto* strip = filter->acquire(inputChannels, layout);
    // A new filter that gives no strip is not kept, and it is destroyed on return.
    if (!strip)
        return nullptr;
    filters_.emplace(outputUID, std::move(filter));
    return strip;
}

void PipeWireIOFilterPool::release(PipeWireIOFilter::Strip* strip)
{
    if (!strip)
        return;
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
        if (it->second.get() != &strip->filter())
            continue;
        it->second->release(strip);
        // An unused filter is erased, destroying its node.
        if (it->second->unused())
            filters_.erase(it);
        return;
    }
}

} // namespace tw
