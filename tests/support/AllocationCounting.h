// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the program's allocations: the global allocation functions are replaced by counting ones,
// which the modules a test loads reach as well, since they take operator new from the program.
// Include it in one source file of a test program only (it defines the replacements).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counted_heap {

// Routes the replaced operator new and delete forms through three helpers built on malloc,
// aligned_alloc and free, which bump two atomic counters while a shared flag is set. An
// AllocationWindow zeroes the counters and sets the flag; stop() or the destructor clears it, and
// the totals stay readable after that. This state is global, so windows must not overlap: opening
// a second one wipes the first one's totals, and allocations on other threads are counted as well.
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
inline std::atomic<long> releases{0};

inline void* allocate(std::size_t size)
{
    // Counted before malloc runs, so a request that ends in bad_alloc is included.
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so a zero size asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

inline void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    // Rounded up to a multiple of the alignment for aligned_alloc: 20 bytes at 64 give 83 / 64 *
    // 64 = 64. Size 0 rounds to 0 and takes one whole alignment unit instead.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

inline void release(void* p)
{
    // Deleting null is legal and frees nothing, so it must not count as a release.
    if (p == nullptr)
        return;
    if (counting.load(std::memory_order_relaxed))
        releases.fetch_add(1, std::memory_order_relaxed);
    // free accepts blocks from both malloc and aligned_alloc, so one release serves every form of
    // delete.
    std::free(p);
}

}  // namespace counted_heap

namespace drovask_test {

// Counts the allocations and releases made while it lives.
class AllocationWindow {
public:
    AllocationWindow()
    {
        counted_heap::allocations = 0;
        counted_heap::releases = 0;
        // Set after both counters are zeroed, so that no counted call is wiped by the reset.
        counted_heap::counting = true;
    }
    ~AllocationWindow() { stop(); }
    void stop() { counted_heap::counting = false; }
    long allocated() const { return counted_heap::allocations.load(); }
    long released() const { return counted_heap::releases.load(); }
};

}  // namespace drovask_test

void* operator new(std::size_t size) { return counted_heap::allocate(size); }
void* operator new[](std::size_t size) { return counted_heap::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program, so bad_alloc becomes
    // null here.
    try {
        return counted_heap::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return counted_heap::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return counted_heap::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return counted_heap::allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { counted_heap::release(p); }
void operator delete[](void* p) noexcept { counted_heap::release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_heap::release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_heap::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_heap::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_heap::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_heap::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_heap::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_heap::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_heap::release(p); }
