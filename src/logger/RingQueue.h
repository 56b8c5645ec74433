// SPDX-License-Identifier: MIT
#pragma once
// A double-ended FIFO on one growable ring of slots. Pushing and popping move elements in and
// out of pre-sized storage, so a queue that stays within its capacity never allocates; it grows
// (doubling) only when it is full. Not thread-safe: the owner guards it.

#include <cstddef>
#include <utility>
#include <vector>

namespace Logger_1_3 {

template <typename T> class RingQueue {
public:
    explicit RingQueue(size_t capacity = 16) : mSlots(RoundUp(capacity)) {}

    bool empty() const { return mSize == 0; }
    size_t size() const { return mSize; }
    size_t capacity() const { return mSlots.size(); }

    void reserve(size_t capacity) {
        if (capacity > mSlots.size()) {
            Regrow(RoundUp(capacity));
        }
    }

    void push_back(T value) {
        if (mSize == mSlots.size()) {
            Regrow(mSlots.size() * 2);
        }
        mSlots[Index(mSize)] = std::move(value);
        ++mSize;
    }

    T& front() { return mSlots[mHead]; }
    T& back() { return mSlots[Index(mSize - 1)]; }

    // Moves the front element out.
    T pop_front() {
        T value = std::move(mSlots[mHead]);
        mSlots[mHead] = T{};
        mHead = (mHead + 1) & (mSlots.size() - 1);
        --mSize;
        return value;
    }

    // Moves the back element out.
    T pop_back() {
        T& slot = mSlots[Index(mSize - 1)];
        T value = std::move(slot);
        slot = T{};
        --mSize;
        return value;
    }

    void clear() {
        while (!empty()) {
            pop_front();
        }
        mHead = 0;
    }

private:
    static size_t RoundUp(size_t n) {
        size_t capacity = 1;
        while (capacity < n) {
            capacity *= 2;
        }
        return capacity;
    }
    size_t Index(size_t offset) const { return (mHead + offset) & (mSlots.size() - 1); }

    void Regrow(size_t capacity) {
        std::vector<T> slots(capacity);
        for (size_t i = 0; i < mSize; ++i) {
            slots[i] = std::move(mSlots[Index(i)]);
        }
        mSlots.swap(slots);
        mHead = 0;
    }

    std::vector<T> mSlots; // size is a power of two
    size_t mHead = 0;
    size_t mSize = 0;
};

} // namespace Logger_1_3
