// SPDX-License-Identifier: MIT
#pragma once
// A simulated camera opened for the parameter tests: its node map, a parameter owner bound to it,
// and a pause hook that records the pauses of the feature walk instead of sleeping.

#include "parameters/CameraParameters.h"
#include "parameters/ParameterOwner.h"
#include "sdk/NodeMap.h"
#include "sdk/Sdk.h"
#include "camsim/CamSim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace paramtest {

inline constexpr const char* kSimSerial = "31000001";

// Opens the only camera of a set made of one model; closes it and restores the default set at
// the end.
class SimCamera : public Parameter_1_12::ParameterOwner {
public:
    explicit SimCamera(const camsim::CameraModel& model) {
        camsim::SetCameras({{model, kSimSerial, "", ""}});
        sdk::ISystem& system = camsim::System();
        system.Initialize();
        sdk::DeviceInfoList devices;
        system.EnumerateDevices(devices, {});
        if (devices.size() != 1) {
            ADD_FAILURE() << "the simulated camera is not enumerated";
            return;
        }
        mInfo = devices.front();
        mCamera = system.CreateInstantCamera(mInfo.deviceClass);
        mCamera->Attach(system.CreateDevice(mInfo));
        mCamera->Open();
    }
    ~SimCamera() {
        if (mCamera) {
            if (mCamera->IsGrabbing()) {
                mCamera->StopGrabbing();
            }
            mCamera->Close();
            mCamera->DestroyDevice();
            mCamera.reset();
        }
        camsim::System().Terminate(true);
        camsim::ResetToDefault();
    }
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    sdk::INodeMap& NodeMap() { return mCamera->GetNodeMap(); }
    sdk::IInstantCamera& Camera() { return *mCamera; }
    sdk::INode& Node(const std::string& name) {
        sdk::INode* node = NodeMap().GetNode(name);
        if (node == nullptr) {
            throw std::runtime_error("no node " + name);
        }
        return *node;
    }
    std::string Text(const std::string& name) { return Node(name).ToString(); }
    void Set(const std::string& name, const std::string& text) { Node(name).FromString(text); }

    std::string OwnerName() const override { return mInfo.friendlyName; }
    int OwnerPort() const override { return 0; }
    bool WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>& use) override {
        if (mDetached) {
            return false;
        }
        use(mCamera->GetNodeMap());
        return true;
    }
    int OwnerLogSource() const override { return 0; }

    bool mDetached = false; // the owner answers no node map (a closed camera)

private:
    sdk::DeviceInfo mInfo;
    std::unique_ptr<sdk::IInstantCamera> mCamera;
};

// Records the pauses of the parameter operations while it lives; nothing sleeps.
class PauseRecorder {
public:
    PauseRecorder() {
        Store().clear();
        mOld = Parameter_1_12::CameraParameters::sPause;
        Parameter_1_12::CameraParameters::sPause = &Record;
    }
    ~PauseRecorder() { Parameter_1_12::CameraParameters::sPause = mOld; }
    std::vector<uint32_t> Pauses() const { return Store(); }
    size_t Count(uint32_t ms) const {
        size_t n = 0;
        for (uint32_t p : Store()) {
            n += p == ms ? 1 : 0;
        }
        return n;
    }
    void Clear() { Store().clear(); }

private:
    static std::vector<uint32_t>& Store() {
        static std::vector<uint32_t> pauses;
        return pauses;
    }
    static void Record(uint32_t ms) { Store().push_back(ms); }
    Parameter_1_12::CameraParameters::PauseFunction mOld;
};

} // namespace paramtest
