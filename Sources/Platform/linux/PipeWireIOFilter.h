#pragma once

#include "Platform/linux/IOBlockRunner.h"
#include "Platform/linux/PipeWireConnection.h"

#include <pipewire/filter.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The channels of an output, by position ("FL", "FR", "FC", "LFE", "AUX0", "MONO", ...), in the
// order of its ports.
using ChannelLayout = std::vector<std::string>;

// One pw_filter node without a media class (so the session manager leaves it alone) that
// carries many taps: each tap gets a strip of its own, an input and an output port for each
// channel of its output's layout, and the IO block it runs through an IOBlockRunner (silence
// without a block). However many applications are tapped, PipeWire's data thread then wakes
// once per graph cycle for all of them instead of once per tap.
//
// Strips are added while the node runs and reused when their tap goes: a port is never
// removed from a running node, because PipeWire does not keep its data thread out of a port
// that goes away. So a free strip is taken again only for its own layout; a tap on an output
// of another shape gets a strip added. The ports of a free strip are unlinked and not processed.
//
// Threads: constructed, destroyed, acquire() and release() with the connection's lock held;
// nodeID() and the strips' port names likewise. Strip::setBlock() on any thread (no lock
// needed). The process callback runs on PipeWire's data thread; it reads atomics and takes no
// lock.
class PipeWireIOFilter {
public:
    static constexpr std::size_t maxStrips = 64;

    class Strip {
    public:
        // The block the strip runs from its next cycle on (null: none). This returns only once
        // the callback no longer runs the previous block, so that one may go at once, except
        // when called from inside the callback, which cannot wait for itself. A block must stay
        // valid until it is replaced.
        void setBlock(const IOBlock* block);
        // Plays silence in the cycles that start before `nanoseconds` (monotonic clock; 0: none).
        // The block runs on meanwhile.
        void silenceUntil(std::int64_t nanoseconds) { silentUntil_.store(nanoseconds); }
        // The channels it has ports for, as they were asked for.
        const ChannelLayout& layout() const { return layout_; }
        // The port.name of its input / output port for a channel of its layout ("FL", "AUX0").
        std::string inputPortName(const std::string& channel) const;
        std::string outputPortName(const std::string& channel) const;
        PipeWireIOFilter& filter() const { return *filter_; }

    private:
        friend class PipeWireIOFilter;
        Strip(PipeWireIOFilter& filter, std::size_t index, std::uint32_t inputChannels, ChannelLayout layout);

        PipeWireIOFilter* filter_;
        std::size_t index_;
        const ChannelLayout layout_;
        std::unique_ptr<IOBlockRunner> runner_;
        std::vector<void*> inputPorts_;
        std::vector<void*> outputPorts_;
        // The cycle's buffers, one per channel: filled by the process callback, allocated here.
        std::vector<const float*> inputBuffers_;
        std::vector<float*> outputBuffers_;
        std::atomic<const IOBlock*> block_ { nullptr };
        std::atomic<bool> inUse_ { false };
        std::atomic<std::int64_t> silentUntil_ { 0 };
    };

    PipeWireIOFilter(PipeWireConnection& connection, const std::string& nodeName, const std::string& description,
        LogSink* logSink);
    ~PipeWireIOFilter();

    PipeWireIOFilter(const PipeWireIOFilter&) = delete;
    PipeWireIOFilter& operator=(const PipeWireIOFilter&) = delete;

    // The filter's node in the graph, or 0 until the server made it.
    uint32_t nodeID() const;
    bool failed() const { return failed_; }

    // A free strip with ports for `layout` (1 to IOBlockRunner::maxChannels channels) for a tap
    // of `inputChannels` (1: mono, the block gets the channels' mean; else every channel),
    // without a block; null when all maxStrips are taken or the filter failed.
    Strip* acquire(std::uint32_t inputChannels, const ChannelLayout& layout);
    // Gives the strip back: it runs no block from the next cycle on (waiting as setBlock()
    // does). Its links must be gone first, or the next tap to get it would inherit them.
    void release(Strip* strip);
    // Whether no strip is in use.
    bool unused() const;

    // The graph cycle the filter ran in last: its start on the monotonic clock, its length, and
    // when the filter ran it (a graph can run a cycle some milliseconds after its start; 0: at
    // its start).
    struct Cycle {
        std::int64_t startNanoseconds = 0;
        std::int64_t lengthNanoseconds = 0;
        std::int64_t ranNanoseconds = 0;
    };
    std::optional<Cycle> lastCycle() const;
    // The clock graph cycles are stamped with (monotonic), in nanoseconds.
    static std::int64_t clockNanoseconds();

    // Whether the calling thread is inside some filter's process callback.
    static bool insideProcessCallback();
    // From inside a process callback: the strip being run runs no block from its next cycle on.
    static void stopCurrentBlock();

private:
    static void onProcess(void* data, spa_io_position* position);
    static void onStateChanged(void* data, pw_filter_state old, pw_filter_state state, const char* error);
    // Returns once the process callback is not running (at once from inside it).
    void waitForCallback() const;

    Logger logger_;
    pw_filter* filter_ = nullptr;
    SpaHook listener_;
    // Written only before `count_` grows past the index, so the data thread reads them freely.
    std::array<std::unique_ptr<Strip>, maxStrips> strips_;
    std::atomic<std::size_t> count_ { 0 };
    std::atomic<bool> busy_ { false };
    std::atomic<std::int64_t> cycleStart_ { 0 };
    std::atomic<std::int64_t> cycleLength_ { 0 };
    std::atomic<std::int64_t> cycleRan_ { 0 };
    bool failed_ = false;
};

// The filters of every tap path on one connection: one per output sink (a node linked to two
// sinks would put both devices under one driver), a further one when a filter is full. A
// filter goes with its last strip.
//
// Threads: everything with the connection's lock held.
class PipeWireIOFilterPool {
public:
    PipeWireIOFilterPool(PipeWireConnection& connection, LogSink* logSink);
    ~PipeWireIOFilterPool();

    PipeWireIOFilterPool(const PipeWireIOFilterPool&) = delete;
    PipeWireIOFilterPool& operator=(const PipeWireIOFilterPool&) = delete;

    // A strip with ports for `layout` on a filter for `outputUID`; null when no filter could be made.
    PipeWireIOFilter::Strip* acquire(const std::string& outputUID, std::uint32_t inputChannels, const ChannelLayout& layout);
    void release(PipeWireIOFilter::Strip* strip);

private:
    PipeWireConnection& connection_;
    LogSink* logSink_;
    std::multimap<std::string, std::unique_ptr<PipeWireIOFilter>> filters_; // by output sink
    std::uint64_t made_ = 0;
};

} // namespace tw
