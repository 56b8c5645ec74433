// SPDX-License-Identifier: MIT
#pragma once
// One block of image memory: an SDK grab buffer or the conversion buffer. It owns its block.
// Blocks grow when a larger size is asked for and never shrink.
//
// Thread use: the SDK's threads (allocate, free) and the camera's delivery thread; the in-use
// flag tells who holds it. ImgBuffers serialises the flag's changes for its stack.
//
// Log lines carry the driver-level source 99: a buffer has no camera.

#include <array>
#include <cstdint>

class ImgBuffer final {
public:
    ImgBuffer() = default;
    ~ImgBuffer(); // warns when the SDK still holds the block, then releases it
    ImgBuffer(const ImgBuffer&) = delete;
    ImgBuffer& operator=(const ImgBuffer&) = delete;

    // Makes sure the block holds at least size bytes (reallocating to exactly size when it does
    // not). Throws std::runtime_error "ImgBuffer::Init ERROR: in use by the SDK" while the SDK holds
    // the block and "ImgBuffer::Init size==0" for size 0.
    virtual void Init(int32_t size);
    // Frees the block; afterwards there is none and the flag is clear.
    void Release();

    int32_t mSize = 0;          // capacity in bytes; 0 without a block
    uint8_t* mMemory = nullptr; // the block
    bool mInUseBySdk = false; // held by the SDK between AllocateBuffer and FreeBuffer
};

// An address as log text ("0x" and hexadecimal digits), formatted without allocating.
struct AddressText {
    explicit AddressText(const void* address);
    const char* c_str() const { return text.data(); }
    std::array<char, 2 + 2 * sizeof(void*) + 1> text{};
};
