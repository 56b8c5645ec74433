// SPDX-License-Identifier: MIT
// Replaces the global operator new and delete of the test program to count allocations per thread
// and the bytes held by the whole process.
#include "support/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t tAllocations = 0;
std::atomic<int64_t> gLiveBytes{0};

int64_t BlockSize(void* p) {
#if defined(_WIN32)
    return static_cast<int64_t>(_msize(p));
#else
    return static_cast<int64_t>(malloc_usable_size(p));
#endif
}

void Release(void* p) noexcept {
    if (p != nullptr) {
        gLiveBytes.fetch_sub(BlockSize(p), std::memory_order_relaxed);
        std::free(p);
    }
}
} // namespace

uint64_t testsupport::ThreadAllocations() {
    return tAllocations;
}

int64_t testsupport::LiveHeapBytes() {
    return gLiveBytes.load();
}

// (GCC takes the pairing of the replaced operators with malloc/free for a mismatch once they are
// inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        gLiveBytes.fetch_add(BlockSize(p), std::memory_order_relaxed);
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
