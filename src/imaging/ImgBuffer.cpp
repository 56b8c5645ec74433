// SPDX-License-Identifier: MIT
#include "imaging/ImgBuffer.h"

#include "logger/Logger.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {
constexpr int kSource = Logger_1_3::kDriverSource;
} // namespace

// Hex digits are produced lowest first into a scratch array, then copied back in reverse after
// "0x": 0x1a0 yields '0', 'a', '1', read back as "0x1a0". The scratch holds one digit per nibble
// of a pointer, so with "0x" and the terminator it fills text exactly.
AddressText::AddressText(const void* address) {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto value = reinterpret_cast<uintptr_t>(address);
    text[0] = '0';
    text[1] = 'x';
    // Leading zeros are dropped; a null address is "0x0".
    char digits[2 * sizeof(void*)];
    size_t count = 0;
    do {
        digits[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    size_t at = 2;
    while (count > 0) {
        text[at++] = digits[--count];
    }
    text[at] = '\0';
}

ImgBuffer::~ImgBuffer() {
    try {
        if (mInUseBySdk) {
            LOG_ERR(kSource, "ImgBuffer::~ImgBuffer", "ImgBuffer dtor WARNING: still in use by the SDK");
        }
        Release();
    } catch (...) {
        // A failing log statement must not keep the memory.
        delete[] mMemory;
    }
}

void ImgBuffer::Init(int32_t size) {
    if (mInUseBySdk) {
        throw std::runtime_error("ImgBuffer::Init ERROR: in use by the SDK");
    }
    if (size == 0) {
        throw std::runtime_error("ImgBuffer::Init size==0");
    }
    // A block that is already large enough is kept as it is, with its pointer and its larger
    // capacity. A negative size also returns here, since mSize is never below 0.
    if (mSize >= size) {
        return;
    }
    // Releasing first leaves an empty buffer (null, size 0) if the allocation below throws.
    Release();
    mMemory = new uint8_t[static_cast<size_t>(size)];
    mSize = size;
    LOG_TRACE(kSource, "ImgBuffer::Init",
              ">>> buffer init with larger memory required memory reallocation, size=", size,
              ", ptr=", AddressText(mMemory).c_str());
    mInUseBySdk = false;
}

void ImgBuffer::Release() {
    if (mMemory != nullptr) {
        LOG_TRACE(kSource, "ImgBuffer::Release",
                  "<<<Deleting buffer memory, ptr=", AddressText(mMemory).c_str());
        delete[] mMemory;
    }
    // Reset even without a block, so a second Release or the destructor never deletes again.
    mMemory = nullptr;
    mSize = 0;
    mInUseBySdk = false;
}
