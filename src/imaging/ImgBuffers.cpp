// SPDX-License-Identifier: MIT
#include "imaging/ImgBuffers.h"

#include "camera/Camera.h"

ImgBuffers::ImgBuffers(Camera* camera) : mCamera(camera) {}

ImgBuffers::~ImgBuffers() = default;

void ImgBuffers::AllocateBuffer(size_t bufferSize, void** createdBuffer, intptr_t& bufferContext) {
    ImgBuffer* buffer = nullptr;
    for (auto& candidate : mBuffers) {
        if (!candidate->mInUseByPylon) {
            buffer = candidate.get();
            break;
        }
    }
    if (buffer == nullptr) {
        mBuffers.push_back(std::make_unique<ImgBuffer>());
        buffer = mBuffers.back().get();
    }
    buffer->Init(static_cast<int32_t>(bufferSize));
    buffer->mInUseByPylon = true;
    *createdBuffer = buffer->mMemory;
    bufferContext = reinterpret_cast<intptr_t>(buffer);
}

void ImgBuffers::FreeBuffer(void* createdBuffer, intptr_t bufferContext) {
    auto* buffer = reinterpret_cast<ImgBuffer*>(bufferContext);
    if (buffer == nullptr || buffer->mMemory != createdBuffer)
        throw std::runtime_error("ImgBuffers::FreeBuffer pointer mismatch");
    buffer->mInUseByPylon = false;
}

void ImgBuffers::DestroyBufferFactory() {}

void ImgBuffers::Init() {}

bool ImgBuffers::Convert(const sdk::GrabResultPtr& /*result*/) { return false; }

uint8_t* ImgBuffers::GetLine(int32_t /*line*/) { return nullptr; }
