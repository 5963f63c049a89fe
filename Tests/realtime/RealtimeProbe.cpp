// The hooks: this program's own malloc, free and pthread_mutex_lock, which the libraries it
// loads call in place of the C library's (as an executable's definitions come first), each
// passing on to the C library's own entry points. Never built under a sanitizer, which hooks
// them itself.
#include "RealtimeProbe.h"

#include "Platform/linux/PipeWireIOFilter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
    thread_local int guards = 0;
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };

    bool watched() { return guards > 0 || tw::PipeWireIOFilter::insideProcessCallback(); }

    void allocating()
    {
        if (watched())
            allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

extern "C" {
void* malloc(std::size_t size)
{
    allocating();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    allocating();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    allocating();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    allocating();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    allocating();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    allocating();
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void free(void* pointer)
{
    if (pointer)
        allocating();
    __libc_free(pointer);
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> next { nullptr };
    Lock lock = next.load(std::memory_order_relaxed);
    if (!lock) {
        lock = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        next.store(lock, std::memory_order_relaxed);
    }
    if (watched())
        locks.fetch_add(1, std::memory_order_relaxed);
    return lock(mutex);
}
}

namespace tw::test::realtime {

Counts counts()
{
    return { allocations.load(), locks.load() };
}

void resetCounts()
{
    allocations = 0;
    locks = 0;
}

Guard::Guard() { ++guards; }

Guard::~Guard() { --guards; }

} // namespace tw::test::realtime
