// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into `drovask live` (LD_PRELOAD) to count the heap allocations made inside its JACK
// process callback. It wraps the callback that the program hands to jack_set_process_callback, so
// that counting is armed on the process thread only while that callback runs, and it replaces the
// C allocation functions (which operator new uses too). At exit it writes "cycles N allocations M"
// to the file named by DROVASK_ALLOCATION_REPORT.

#include <jack/jack.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

__thread int armed __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<long> allocations{0};
std::atomic<long> cycles{0};
JackProcessCallback programCallback = nullptr;
void* programArgument = nullptr;

inline void count()
{
    if (armed != 0)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

int countingCallback(jack_nframes_t frames, void*)
{
    armed = 1;
    int result = programCallback(frames, programArgument);
    armed = 0;
    cycles.fetch_add(1, std::memory_order_relaxed);
    return result;
}

struct Report {
    ~Report()
    {
        const char* path = std::getenv("DROVASK_ALLOCATION_REPORT");
        if (path == nullptr)
            return;
        if (FILE* file = std::fopen(path, "w")) {
            std::fprintf(file, "cycles %ld allocations %ld\n", cycles.load(), allocations.load());
            std::fclose(file);
        }
    }
} report;

}  // namespace

extern "C" {

int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* argument)
{
    using Setter = int (*)(jack_client_t*, JackProcessCallback, void*);
    static Setter real = reinterpret_cast<Setter>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
    programCallback = callback;
    programArgument = argument;
    return real(client, countingCallback, nullptr);
}

void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t items, std::size_t size)
{
    count();
    return __libc_calloc(items, size);
}

void* realloc(void* pointer, std::size_t size)
{
    count();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
    count();
    void* result = __libc_memalign(alignment, size);
    if (result == nullptr)
        return ENOMEM;
    *pointer = result;
    return 0;
}

}  // extern "C"
