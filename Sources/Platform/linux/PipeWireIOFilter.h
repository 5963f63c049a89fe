#pragma once

#include "Platform/linux/IOBlockRunner.h"
#include "Platform/linux/PipeWireConnection.h"

#include <pipewire/filter.h>

#include <atomic>
#include <string>

namespace tw {

// A pw_filter without a media class (so the session manager leaves it alone) with input and
// output ports for left and right, whose real-time process callback runs the current IO block
// through an IOBlockRunner. Without a block it plays silence.
//
// Threads: constructed and destroyed with the connection's lock held; nodeID() likewise.
// setBlock() on any thread (no lock needed). The process callback runs on PipeWire's data
// thread; it reads two atomics and takes no lock.
class PipeWireIOFilter {
public:
    PipeWireIOFilter(PipeWireConnection& connection, const std::string& nodeName, const std::string& description,
        std::uint32_t inputChannels, LogSink* logSink);
    ~PipeWireIOFilter();

    PipeWireIOFilter(const PipeWireIOFilter&) = delete;
    PipeWireIOFilter& operator=(const PipeWireIOFilter&) = delete;

    // The filter's node in the graph, or 0 until the server made it.
    uint32_t nodeID() const;
    bool failed() const { return failed_; }

    // The block the process callback runs from its next cycle on (null: none). This returns
    // only once the callback no longer runs the previous block, so that one may go at once,
    // except when called from inside the callback, which cannot wait for itself. A block must
    // stay valid until it is replaced.
    void setBlock(const IOBlock* block);
    // Whether the calling thread is inside some filter's process callback.
    static bool insideProcessCallback();
    // From inside a process callback: that filter runs no block from its next cycle on.
    static void stopCurrentBlock();

private:
    static void onProcess(void* data, spa_io_position* position);
    static void onStateChanged(void* data, pw_filter_state old, pw_filter_state state, const char* error);

    Logger logger_;
    IOBlockRunner runner_;
    pw_filter* filter_ = nullptr;
    SpaHook listener_;
    void* inputPorts_[IOBlockRunner::planarChannels] {};
    void* outputPorts_[IOBlockRunner::planarChannels] {};
    std::atomic<const IOBlock*> block_ { nullptr };
    std::atomic<bool> busy_ { false };
    bool failed_ = false;
};

} // namespace tw
