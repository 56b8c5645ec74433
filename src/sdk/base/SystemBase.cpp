// SPDX-License-Identifier: MIT
#include "sdk/base/SystemBase.h"

#include "sdk/base/FeatureFile.h"
#include "sdk/base/WaitObject.h"

#include <utility>

namespace sdk {

// Calls nest: each Initialize raises the count by one, and the same number of Terminate calls is
// needed before OnLastTerminate runs.
void SystemBase::Initialize() {
    std::lock_guard lock(mMutex);
    ++mInitCount;
}

void SystemBase::Terminate(bool) {
    {
        std::lock_guard lock(mMutex);
        // A Terminate with the count already at 0 returns here, so the count never goes below zero
        // and OnLastTerminate runs once for each drop from 1 to 0.
        if (mInitCount == 0) {
            return;
        }
        if (--mInitCount > 0) {
            return;
        }
    }
    // This runs after the inner scope has released mMutex, so OnLastTerminate may call
    // IsInitialized or CreateTl without blocking on the non-recursive mutex.
    OnLastTerminate();
}

bool SystemBase::IsInitialized() const {
    std::lock_guard lock(mMutex);
    return mInitCount > 0;
}

void SystemBase::ThrowIfNotInitialized(const char* operation) const {
    if (!IsInitialized()) {
        throw LogicalErrorException(std::string(operation) + ": the SDK is not initialized");
    }
}

// Unlike CreateTl, this does not check whether the SDK is initialized.
std::unique_ptr<IInstantCamera> SystemBase::CreateInstantCamera(const std::string& deviceClass) {
    if (deviceClass == kDeviceClassGigE) {
        return MakeInstantCamera(Transport::GigE);
    }
    if (deviceClass == kDeviceClassUsb) {
        return MakeInstantCamera(Transport::Usb);
    }
    return nullptr;
}

ITransportLayer* SystemBase::CreateTl(const std::string& deviceClass) {
    if (!IsInitialized()) {
        return nullptr;
    }
    // The initialization check and MakeTl run without mMutex; only the push into mLayers is
    // locked.
    std::unique_ptr<ITransportLayer> layer = MakeTl(deviceClass);
    if (!layer) {
        return nullptr;
    }
    std::lock_guard lock(mMutex);
    mLayers.push_back(std::move(layer));
    // The returned pointer stays valid when mLayers grows, because the vector moves the
    // unique_ptrs and not the layers. It stays valid until ReleaseTl erases that entry.
    return mLayers.back().get();
}

void SystemBase::ReleaseTl(ITransportLayer* transportLayer) {
    std::lock_guard lock(mMutex);
    // This is a linear search by address. Erasing the entry destroys the layer. A null pointer, or
    // one that did not come from CreateTl, matches nothing and leaves mLayers unchanged.
    for (auto it = mLayers.begin(); it != mLayers.end(); ++it) {
        if (it->get() == transportLayer) {
            mLayers.erase(it);
            return;
        }
    }
}

std::unique_ptr<IWaitObjectEx> SystemBase::CreateWaitObjectEx(bool manualReset) {
    return std::make_unique<WaitObject>(manualReset);
}

int SystemBase::WaitForAny(const std::vector<const IWaitObject*>& objects, uint32_t timeoutMs) {
    return WaitObject::WaitForAny(objects, timeoutMs);
}

void SystemBase::SaveFeatures(const std::string& fileName, INodeMap& nodeMap) {
    FeatureFile::Save(fileName, nodeMap, ModelName(nodeMap));
}

void SystemBase::LoadFeatures(const std::string& fileName, INodeMap& nodeMap, bool validate) {
    FeatureFile::Load(fileName, nodeMap, ModelName(nodeMap), validate);
}

} // namespace sdk
