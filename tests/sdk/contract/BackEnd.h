// SPDX-License-Identifier: MIT
#pragma once
// The interface suite of the SDK back ends (ContractTest.cpp): the same cases run on every back
// end that can run here. A back end takes part with one BackEnd implementation and one
// INSTANTIATE_TEST_SUITE_P(Name, SdkContractTest, ::testing::Values(BackEndFactory{...})) line.
#include "sdk/Sdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace sdkcontract {

// One back end with one Mono8 GigE camera that runs free (it makes frames without a trigger).
class BackEnd {
public:
    virtual ~BackEnd() = default;
    // Why the back end cannot run here; empty when it can. Asked before Start.
    virtual std::string SkipReason() const { return {}; }
    // Makes the camera present and initialises the system; false when that failed.
    virtual bool Start() = 0;
    // Terminates the system and removes what Start made.
    virtual void Stop() = 0;
    virtual sdk::ISystem& System() = 0;
    virtual std::string Serial() const = 0;
    // The camera goes away as if its cable were pulled; Replug brings it back (false: it did not).
    virtual void Unplug() = 0;
    virtual bool Replug() = 0;
};

struct BackEndFactory {
    const char* name;
    std::unique_ptr<BackEnd> (*make)();
};

inline std::string BackEndName(const ::testing::TestParamInfo<BackEndFactory>& info) {
    return info.param.name;
}
// Test names and logs show the back end's name, not the factory's bytes.
inline void PrintTo(const BackEndFactory& factory, std::ostream* out) {
    *out << factory.name;
}

class SdkContractTest : public ::testing::TestWithParam<BackEndFactory> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A filter for the camera under test: its device class and serial number.
    sdk::DeviceInfoList CameraFilter() const;
    // Enumerates the camera, makes an instant camera of its class and attaches the device.
    std::unique_ptr<sdk::IInstantCamera> Attach();
    // Attach and Open.
    std::unique_ptr<sdk::IInstantCamera> OpenCamera();

    std::unique_ptr<BackEnd> mBackEnd;
    bool mStarted = false;
};

} // namespace sdkcontract
