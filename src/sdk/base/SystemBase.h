// SPDX-License-Identifier: MIT
#pragma once
// What every back end's sdk::ISystem does alike: counting Initialize and Terminate, instant cameras
// per device class, owning the transport layers it hands out, wait objects (WaitObject) and feature
// files (FeatureFile). A back end adds how devices are found and created, and what its cameras,
// transport layers and camera models are.
//
// Thread use: any thread; the initialization count and the transport layers are guarded by mMutex.

#include "sdk/Sdk.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdk {

class SystemBase : public ISystem {
public:
    void Initialize() override;
    // Ends one Initialize (more calls than Initialize are passed over).
    void Terminate(bool shutDownLogging) override;
    bool IsInitialized() const override;

    // A camera of MakeInstantCamera for kDeviceClassGigE or kDeviceClassUsb; null for another class.
    std::unique_ptr<IInstantCamera> CreateInstantCamera(const std::string& deviceClass) override;
    // Null while not initialized or when MakeTl has none for the class. Owned here until ReleaseTl.
    ITransportLayer* CreateTl(const std::string& deviceClass) override;
    // Destroys a layer of CreateTl; anything else is passed over. Takes mMutex.
    void ReleaseTl(ITransportLayer* transportLayer) override;

    std::unique_ptr<IWaitObjectEx> CreateWaitObjectEx(bool manualReset) override;
    int WaitForAny(const std::vector<const IWaitObject*>& objects, uint32_t timeoutMs) override;

    // FeatureFile::Save and Load, for the camera model ModelName gives.
    void SaveFeatures(const std::string& fileName, INodeMap& nodeMap) override;
    void LoadFeatures(const std::string& fileName, INodeMap& nodeMap, bool validate) override;

protected:
    // Throws LogicalErrorException "<operation>: the SDK is not initialized" while not initialized.
    void ThrowIfNotInitialized(const char* operation) const;
    // Called by Terminate, outside mMutex, when it ends the last Initialize.
    virtual void OnLastTerminate() {}

    // A new, unattached camera of the back end for the transport (GigE or USB).
    virtual std::unique_ptr<IInstantCamera> MakeInstantCamera(Transport transport) = 0;
    // The back end's transport layer of the class; null when it has none.
    virtual std::unique_ptr<ITransportLayer> MakeTl(const std::string& deviceClass) = 0;
    // The camera model a feature file of the node map names; empty when unknown. Must not throw.
    virtual std::string ModelName(INodeMap& nodeMap) = 0;

private:
    mutable std::mutex mMutex;
    int mInitCount = 0;
    std::vector<std::unique_ptr<ITransportLayer>> mLayers;
};

} // namespace sdk
