// SPDX-License-Identifier: MIT
// The Aravis back end in the SDK interface suite: a fake GigE camera (arv-fake-gv-camera) in the
// program's private network namespace, lost by killing it and restored by starting it again.
#include "sdk/contract/BackEnd.h"

#include "backends/aravis/AravisSystem.h"
#include "backends/aravis/PrivateNetwork.h"

namespace sdkcontract {
namespace {

class AravisBackEnd : public BackEnd {
public:
    std::string SkipReason() const override { return aravistest::NetworkSkipReason(); }
    bool Start() override {
        if (!mFake.Start()) {
            return false;
        }
        mSystem.Initialize();
        return true;
    }
    void Stop() override {
        mSystem.Terminate(true);
        mFake.Stop(SIGTERM);
    }
    sdk::ISystem& System() override { return mSystem; }
    std::string Serial() const override { return mFake.Serial(); }
    void Unplug() override { mFake.Stop(SIGKILL); }
    bool Replug() override { return mFake.Start(); }

private:
    aravistest::FakeCamera mFake{"127.0.0.5", "SDK0105"};
    camdrv_aravis::AravisSystem mSystem;
};

INSTANTIATE_TEST_SUITE_P(Aravis, SdkContractTest,
                         ::testing::Values(BackEndFactory{"Aravis", [] {
                             return std::unique_ptr<BackEnd>(std::make_unique<AravisBackEnd>());
                         }}),
                         BackEndName);

} // namespace
} // namespace sdkcontract
