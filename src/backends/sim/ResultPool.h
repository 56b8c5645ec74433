// SPDX-License-Identifier: MIT
#pragma once
// Recycled storage for grab results, so that handing a result to the driver allocates nothing in
// steady state. A result (object and shared-pointer control block) is made with
// std::allocate_shared and PoolAllocator: blocks come from a free list and go back to it when the
// last holder lets go. The allocator keeps the pool alive until its last block is back.
//
// Thread use: any thread (a mutex guards the free list).

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace camsim::detail {

class ResultPool {
public:
    static constexpr size_t kBlockSize = 256;

    ResultPool() = default;
    ~ResultPool() {
        for (void* block : mFree) {
            ::operator delete(block, std::align_val_t{alignof(std::max_align_t)});
        }
    }
    ResultPool(const ResultPool&) = delete;
    ResultPool& operator=(const ResultPool&) = delete;

    void* Take(size_t bytes) {
        if (bytes > kBlockSize) {
            return ::operator new(bytes, std::align_val_t{alignof(std::max_align_t)});
        }
        {
            std::lock_guard lock(mMutex);
            if (!mFree.empty()) {
                void* block = mFree.back();
                mFree.pop_back();
                return block;
            }
        }
        return ::operator new(kBlockSize, std::align_val_t{alignof(std::max_align_t)});
    }

    void Give(void* block, size_t bytes) {
        if (bytes <= kBlockSize) {
            std::lock_guard lock(mMutex);
            if (mFree.size() < mFree.capacity()) {
                mFree.push_back(block); // capacity reserved up front: no allocation here
                return;
            }
        }
        ::operator delete(block, std::align_val_t{alignof(std::max_align_t)});
    }

    // Reserves room for `count` blocks in the free list.
    void Reserve(size_t count) {
        std::lock_guard lock(mMutex);
        mFree.reserve(count);
    }

private:
    std::mutex mMutex;
    std::vector<void*> mFree;
};

template <typename T> class PoolAllocator {
public:
    using value_type = T;

    explicit PoolAllocator(std::shared_ptr<ResultPool> pool) : mPool(std::move(pool)) {}
    template <typename U> PoolAllocator(const PoolAllocator<U>& other) : mPool(other.Pool()) {}

    T* allocate(size_t n) { return static_cast<T*>(mPool->Take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { mPool->Give(p, n * sizeof(T)); }

    const std::shared_ptr<ResultPool>& Pool() const { return mPool; }
    template <typename U> bool operator==(const PoolAllocator<U>& other) const {
        return mPool == other.Pool();
    }

private:
    std::shared_ptr<ResultPool> mPool;
};

} // namespace camsim::detail
