/*
 * Owns one PipeWire thread loop with its context and core, and lets other threads work under the
 * loop's lock. connect creates the object; open builds the loop, context, coalescing event source
 * and core and waits for a first roundtrip; raiseLoopThread then lowers the loop thread's nice
 * value. Waiting threads block in waitUntil on the loop's condition. The loop thread wakes them
 * from onCoreDone for an awaited sync, from onCoreError for a lost connection, and from
 * onCoalesced. roundtrip and onCoreDone share awaitedSyncs_ and completedSyncs_ under that lock.
 * close tears down in reverse order, stopping the loop before the context goes.
 */
#include "Platform/linux/PipeWireConnection.h"

#include "Platform/linux/ThreadNice.h"

#include <unistd.h>

#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace tw {

namespace {
    void initializePipeWire()
    {
        // pw_init is cheap after the first call, but pw_deinit would tear down what other
        // connections of the process still use, so the library stays initialised.
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
    }

    constexpr Duration connectTimeout = std::chrono::seconds(2);
    constexpr int loopThreadNice = -11;
}

PipeWireConnection::Lock::Lock(const PipeWireConnection& connection)
    : loop_(connection.threadLoop_)
{
    pw_thread_loop_lock(loop_);
}

PipeWireConnection::Lock::~Lock()
{
    pw_thread_loop_unlock(loop_);
}

// The inverse of Lock: it releases on construction and retakes on destruction, so it only makes
// sense nested inside a Lock this thread holds.
PipeWireConnection::Unlock::Unlock(const PipeWireConnection& connection)
    : loop_(connection.threadLoop_)
{
    pw_thread_loop_unlock(loop_);
}

PipeWireConnection::Unlock::~Unlock()
{
    pw_thread_loop_lock(loop_);
}

PipeWireConnection::PipeWireConnection(LogSink* logSink)
    : logger_("PipeWire", logSink)
{
}

std::unique_ptr<PipeWireConnection> PipeWireConnection::connect(const std::string& clientName, LogSink* logSink)
{
    // Plain new is used because the constructor is private, which make_unique cannot reach.
    std::unique_ptr<PipeWireConnection> connection(new PipeWireConnection(logSink));
    // On failure the unique_ptr's destruction runs close(), which frees whatever open managed to
    // create.
    if (!connection->open(clientName))
        return nullptr;
    connection->raiseLoopThread();
    return connection;
}

bool PipeWireConnection::open(const std::string& clientName)
{
    initializePipeWire();
    threadLoop_ = pw_thread_loop_new("tw-pipewire", nullptr);
    if (!threadLoop_) {
        logger_.error("could not create the PipeWire loop");
        return false;
    }
    context_ = pw_context_new(pw_thread_loop_get_loop(threadLoop_),
        pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context_) {
        logger_.error("could not create the PipeWire context");
        return false;
    }
    if (pw_thread_loop_start(threadLoop_) < 0) {
        logger_.error("could not start the PipeWire loop");
        return false;
    }
    // The loop thread is running from here on and may run callbacks, so every later step runs with
    // the lock held.
    Lock lock(*this);
    clientName_ = clientName;
    coalescedSource_ = pw_loop_add_event(pw_thread_loop_get_loop(threadLoop_), &PipeWireConnection::onCoalesced, this);
    core_ = connectCore();
    if (!core_) {
        // pw_context_connect leaves the reason in errno; spa_strerror expects it negated.
        logger_.log(std::string("no PipeWire server answers: ") + spa_strerror(-errno));
        return false;
    }
    // Only a finished sync proves a server is there; after connectTimeout (2 s) the open fails.
    if (!roundtrip(connectTimeout)) {
        logger_.log("the PipeWire server did not answer");
        return false;
    }
    return true;
}

void PipeWireConnection::raiseLoopThread()
{
    // The loop thread answers the graph's changes as the session manager does, which runs at
    // nice -11: at nice 0 a busy machine gives it a ninth of the session manager's time, and a
    // new stream is linked by the session manager before this side has heard of it. The loop
    // has answered a roundtrip, so the call below runs on its thread (before it first runs,
    // PipeWire would run it on the calling thread). PipeWire gives the loop's lock up and takes
    // it back while it waits for the call, so it must be held.
    pid_t thread = 0;
    Lock lock(*this);
    pw_loop_invoke(
        pw_thread_loop_get_loop(threadLoop_),
        [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* data) {
            *static_cast<pid_t*>(data) = gettid();
            return 0;
        },
        0, nullptr, 0, true, &thread);
    // Destruction runs in reverse: `unlocked` retakes the lock first, then `lock` releases it, so
    // the lock count is balanced while the nice change runs without the lock.
    Unlock unlocked(*this);
    std::string why;
    // `thread` stays 0 if the invoked function never ran; then the priority is left alone and
    // nothing is logged.
    if (thread && !raiseThreadNice(thread, loopThreadNice, why))
        logger_.log("the PipeWire thread keeps its ordinary priority (" + why
            + "): on a busy machine a new stream may be heard at full for a moment");
}

pw_core* PipeWireConnection::connectCore()
{
    pw_core* core = pw_context_connect(context_, pw_properties_new(PW_KEY_APP_NAME, clientName_.c_str(), nullptr), 0);
    if (!core)
        return nullptr;
    static const pw_core_events events = [] {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &PipeWireConnection::onCoreDone;
        e.error = &PipeWireConnection::onCoreError;
        return e;
    }();
    pw_core_add_listener(core, coreListener_.get(), &events, this);
    // Records the hook as added, so the remove() calls in reconnect and close detach it.
    coreListener_.markAdded();
    // connected_ turns true only here, and false on a lost connection or in reconnect.
    connected_ = true;
    return core;
}

bool PipeWireConnection::reconnect()
{
    // reconnect ends in a roundtrip, which cannot wait on the loop thread.
    if (inLoopThread())
        return false;
    // The listener is detached before the old core is disconnected, so that core's events stop
    // reaching this object.
    coreListener_.remove();
    if (core_)
        pw_core_disconnect(core_);
    core_ = nullptr;
    connected_ = false;
    // Sync numbers of the old core are dropped so that they cannot match sequence numbers of the
    // new core.
    awaitedSyncs_.clear();
    completedSyncs_.clear();
    core_ = connectCore();
    return core_ && roundtrip(connectTimeout);
}

PipeWireConnection::~PipeWireConnection()
{
    close();
}

void PipeWireConnection::close()
{
    if (!threadLoop_)
        return;
    {
        // The loop thread is still running, so the core and the event source are removed under the
        // lock.
        Lock lock(*this);
        coreListener_.remove();
        if (core_)
            pw_core_disconnect(core_);
        core_ = nullptr;
        if (coalescedSource_)
            pw_loop_destroy_source(pw_thread_loop_get_loop(threadLoop_), coalescedSource_);
        coalescedSource_ = nullptr;
    }
    // The loop thread is stopped before the context is destroyed, so no callback runs while the
    // context is freed.
    pw_thread_loop_stop(threadLoop_);
    if (context_)
        pw_context_destroy(context_);
    context_ = nullptr;
    pw_thread_loop_destroy(threadLoop_);
    threadLoop_ = nullptr;
}

pw_loop* PipeWireConnection::loop() const
{
    return pw_thread_loop_get_loop(threadLoop_);
}

void PipeWireConnection::armTimer(spa_source* timer, std::optional<std::chrono::nanoseconds> after) const
{
    timespec value {}; // all zero: stopped
    if (after) {
        // Clamped to 1 ns because an all-zero value would stop the timer instead of firing it. For
        // example, 2.5 s gives tv_sec 2 and tv_nsec 500000000.
        auto left = std::max(*after, std::chrono::nanoseconds(1));
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        value.tv_sec = time_t(seconds.count());
        value.tv_nsec = long((left - seconds).count());
    }
    // Relative (not absolute) time and no interval, so the timer fires once.
    pw_loop_update_timer(loop(), timer, &value, nullptr, false);
}

bool PipeWireConnection::inLoopThread() const
{
    return pw_thread_loop_in_thread(threadLoop_);
}

bool PipeWireConnection::roundtrip(Duration timeout)
{
    // Without a connection no done event would ever arrive, so the call fails at once.
    if (!connected_ || inLoopThread())
        return false;
    int seq = pw_core_sync(core_, PW_ID_CORE, 0);
    // The seq is registered before waiting because onCoreDone ignores unknown seqs; once erased
    // below, a late done for a timed-out sync is dropped rather than kept.
    awaitedSyncs_.insert(seq);
    bool done = waitUntil([&] { return completedSyncs_.count(seq) > 0; }, timeout);
    // Both sets are cleaned whether the sync finished or timed out.
    awaitedSyncs_.erase(seq);
    completedSyncs_.erase(seq);
    return done;
}

bool PipeWireConnection::waitUntil(const std::function<bool()>& condition, Duration timeout)
{
    if (condition())
        return true;
    if (inLoopThread())
        return false;
    timespec deadline {};
    // The deadline is fixed once, so wake-ups that leave the condition false do not lengthen the
    // total wait.
    pw_thread_loop_get_time(threadLoop_, &deadline, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
    while (connected_) {
        // The condition is checked once more on timeout, since it may have become true just as
        // time ran out.
        if (pw_thread_loop_timed_wait_full(threadLoop_, &deadline) == -ETIMEDOUT)
            return condition();
        if (condition())
            return true;
    }
    // Reached when onCoreError cleared connected_ and woke this waiter.
    return false;
}

void PipeWireConnection::wakeWaiters()
{
    pw_thread_loop_signal(threadLoop_, false);
}

void PipeWireConnection::setCoalescedCallback(std::function<void()> callback)
{
    coalesced_ = std::move(callback);
}

void PipeWireConnection::requestCoalesced()
{
    // Several signals before the loop's next turn are merged into one onCoalesced call.
    if (coalescedSource_)
        pw_loop_signal_event(pw_thread_loop_get_loop(threadLoop_), coalescedSource_);
}

void PipeWireConnection::setDisconnectCallback(std::function<void()> callback)
{
    disconnected_ = std::move(callback);
}

void PipeWireConnection::onCoreDone(void* data, uint32_t id, int seq)
{
    auto* self = static_cast<PipeWireConnection*>(data);
    // Only done events for syncs on the core object that a roundtrip awaits are stored.
    if (id != PW_ID_CORE || !self->awaitedSyncs_.count(seq))
        return;
    self->completedSyncs_.insert(seq);
    self->wakeWaiters();
}

void PipeWireConnection::onCoreError(void* data, uint32_t id, int seq, int res, const char* message)
{
    auto* self = static_cast<PipeWireConnection*>(data);
    std::string text = message ? message : "";
    // EPIPE on the core object means the server went away.
    if (id == PW_ID_CORE && res == -EPIPE) {
        // The error is logged only on the first loss; on repeats connected_ is already false.
        if (self->connected_)
            self->logger_.error("lost the connection to the PipeWire server");
        self->connected_ = false;
        if (self->disconnected_)
            self->disconnected_();
        // Woken waiters see connected_ false and return false.
        self->wakeWaiters();
        return;
    }
    // Requests about objects that went meanwhile (a stream that ended while it was being moved)
    // fail with ENOENT in the normal course of things.
    std::string line = "PipeWire error on object " + std::to_string(id) + " (seq " + std::to_string(seq)
        + "): " + spa_strerror(res) + (text.empty() ? "" : ": " + text);
    if (res == -ENOENT)
        self->logger_.info(line);
    else
        self->logger_.log(line);
}

void PipeWireConnection::onCoalesced(void* data, uint64_t)
{
    auto* self = static_cast<PipeWireConnection*>(data);
    if (self->coalesced_)
        self->coalesced_();
    // Waiters are woken after the callback, so they recheck conditions it may have changed.
    self->wakeWaiters();
}

} // namespace tw
