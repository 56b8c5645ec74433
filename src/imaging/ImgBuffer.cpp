// SPDX-License-Identifier: MIT
#include "imaging/ImgBuffer.h"

#include <stdexcept>

ImgBuffer::~ImgBuffer() { Release(); }

void ImgBuffer::Init(int32_t size) {
    if (mInUseByPylon)
        throw std::runtime_error("ImgBuffer::Init ERROR: in use by pylon");
    if (size == 0)
        throw std::runtime_error("ImgBuffer::Init size==0");
    if (mSize >= size)
        return;
    Release();
    mMemory = new uint8_t[static_cast<size_t>(size)];
    mSize = size;
    mInUseByPylon = false;
}

void ImgBuffer::Release() {
    delete[] mMemory;
    mMemory = nullptr;
    mSize = 0;
    mInUseByPylon = false;
}
