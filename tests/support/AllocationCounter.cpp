// SPDX-License-Identifier: MIT
// Replaces the global operator new of the test program to count allocations per thread.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t tAllocations = 0;
} // namespace

uint64_t testsupport::ThreadAllocations() {
    return tAllocations;
}

// (GCC takes the pairing of the replaced operators with malloc/free for a mismatch once they are
// inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
