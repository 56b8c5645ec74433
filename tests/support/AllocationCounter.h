// SPDX-License-Identifier: MIT
#pragma once
// Counts the heap allocations (global operator new) made on the calling thread, and the bytes that
// operator new has handed out and delete has not yet taken back in the whole process. A test program
// that uses it links tests/support/AllocationCounter.cpp, which replaces the global operator new.

#include <cstdint>

namespace testsupport {

// Allocations made on this thread since it started.
uint64_t ThreadAllocations();

// Bytes of the blocks from operator new not yet deleted, all threads together. Unlike the resident
// size, it does not move when the allocator keeps or returns memory of its own.
int64_t LiveHeapBytes();

// The allocations made on this thread while the object lives.
class AllocationScope {
public:
    AllocationScope() : mStart(ThreadAllocations()) {}
    uint64_t Count() const { return ThreadAllocations() - mStart; }

private:
    uint64_t mStart;
};

} // namespace testsupport
