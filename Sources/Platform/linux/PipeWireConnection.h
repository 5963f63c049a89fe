#pragma once

#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/linux/PipeWireHandles.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tw {

// One connection to the PipeWire server, served by one pw_thread_loop. Every PipeWire call of
// the program goes through a connection: on its loop thread (inside PipeWire's callbacks) or
// from another thread while holding its Lock.
//
// Threads: connect() and the destructor on any thread but the loop thread. Lock may be taken
// on any thread (it is recursive). The waits (roundtrip, waitUntil) need the lock held exactly
// once and must not run on the loop thread, which they would block; there they return false at
// once. The coalesced callback and the disconnect callback run on the loop thread.
class PipeWireConnection {
public:
    class Lock {
    public:
        explicit Lock(const PipeWireConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* loop_;
    };
    // Gives up a Lock this thread holds until it goes, for a call that must run without it.
    class Unlock {
    public:
        explicit Unlock(const PipeWireConnection& connection);
        ~Unlock();
        Unlock(const Unlock&) = delete;
        Unlock& operator=(const Unlock&) = delete;

    private:
        pw_thread_loop* loop_;
    };

    // Connects to the server the environment names (PIPEWIRE_REMOTE, else "pipewire-0" in the
    // runtime directory). `clientName` becomes the client's application.name. Null (with a log
    // line) when no server answers.
    static std::unique_ptr<PipeWireConnection> connect(const std::string& clientName, LogSink* logSink = nullptr);
    ~PipeWireConnection();

    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    pw_core* core() const { return core_; }
    pw_loop* loop() const;
    bool inLoopThread() const;
    // Arms `timer`, a timer source of this loop, to fire once `after` from now (absent: not at
    // all). On the loop thread or with the lock held.
    void armTimer(spa_source* timer, std::optional<std::chrono::nanoseconds> after) const;
    // False from the moment the server went away until reconnect() succeeds.
    bool isConnected() const { return connected_; }
    // Drops the old connection to the server and connects anew on the same loop, waiting for
    // the server's first answer; false (quietly) when no server answers yet. With the lock
    // held, not on the loop thread, after every proxy of the old connection was destroyed.
    bool reconnect();

    // Waits until the server has handled every request sent before. With the lock held.
    bool roundtrip(Duration timeout);
    // Waits until `condition` holds. It is checked at once and again each time the loop thread
    // wakes the waiters (after every coalesced callback, a finished roundtrip or a lost
    // connection). With the lock held; false when the time runs out or the connection is lost.
    bool waitUntil(const std::function<bool()>& condition, Duration timeout);
    // Loop thread: wakes the threads in waitUntil.
    void wakeWaiters();

    // `callback` runs on the loop thread once after one or more requestCoalesced() calls, at the
    // loop's next turn, so a burst of server events is handled once. Set before the first
    // request; requestCoalesced() on any thread, with or without the lock.
    void setCoalescedCallback(std::function<void()> callback);
    void requestCoalesced();
    // Runs on the loop thread when the server goes away.
    void setDisconnectCallback(std::function<void()> callback);

private:
    PipeWireConnection(LogSink* logSink);
    bool open(const std::string& clientName);
    void close();

    static void onCoreDone(void* data, uint32_t id, int seq);
    static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);
    static void onCoalesced(void* data, uint64_t count);

    pw_core* connectCore();
    // Runs the loop thread at the session manager's priority.
    void raiseLoopThread();

    Logger logger_;
    std::string clientName_;
    pw_thread_loop* threadLoop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    SpaHook coreListener_;
    spa_source* coalescedSource_ = nullptr;
    std::function<void()> coalesced_;
    std::function<void()> disconnected_;
    std::atomic<bool> connected_ { false };
    std::set<int> awaitedSyncs_;
    std::set<int> completedSyncs_;
};

} // namespace tw
