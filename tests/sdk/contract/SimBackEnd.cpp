// SPDX-License-Identifier: MIT
// The simulated camera platform in the SDK interface suite: its default GigE mono camera, unplugged
// and replugged through its control API.
#include "sdk/contract/BackEnd.h"

#include "camsim/CamSim.h"

namespace sdkcontract {
namespace {

class SimBackEnd : public BackEnd {
public:
    bool Start() override {
        camsim::ResetToDefault();
        System().Initialize();
        return true;
    }
    void Stop() override {
        System().Terminate(true);
        camsim::ResetToDefault();
    }
    sdk::ISystem& System() override { return camsim::System(); }
    std::string Serial() const override { return "21000001"; }
    void Unplug() override { camsim::Unplug(Serial()); }
    bool Replug() override { return camsim::Replug(Serial()); }
};

INSTANTIATE_TEST_SUITE_P(Sim, SdkContractTest,
                         ::testing::Values(BackEndFactory{"Sim", [] {
                             return std::unique_ptr<BackEnd>(std::make_unique<SimBackEnd>());
                         }}),
                         BackEndName);

} // namespace
} // namespace sdkcontract
