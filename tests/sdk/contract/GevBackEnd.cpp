// SPDX-License-Identifier: MIT
// Our own GigE Vision client in the SDK interface suite: a fake GigE camera (arv-fake-gv-camera) in
// the program's private network namespace, found by unicast discovery, lost by killing it and
// restored by starting it again.
#include "sdk/contract/BackEnd.h"

#include "backends/aravis/PrivateNetwork.h"
#include "backends/gev/GevSystem.h"

namespace sdkcontract {
namespace {

constexpr uint32_t kFakeAddress = (127u << 24) | 6u; // 127.0.0.6

camdrv_gev::DiscoveryOptions FakeDiscovery() {
    camdrv_gev::DiscoveryOptions options;
    options.unicast = {kFakeAddress};
    options.timeoutMs = 300;
    return options;
}

class GevBackEnd : public BackEnd {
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
    aravistest::FakeCamera mFake{"127.0.0.6", "SDK0106"};
    camdrv_gev::GevSystem mSystem{FakeDiscovery()};
};

INSTANTIATE_TEST_SUITE_P(Gev, SdkContractTest,
                         ::testing::Values(BackEndFactory{"Gev", [] {
                             return std::unique_ptr<BackEnd>(std::make_unique<GevBackEnd>());
                         }}),
                         BackEndName);

} // namespace
} // namespace sdkcontract
